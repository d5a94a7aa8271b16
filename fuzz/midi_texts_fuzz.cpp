#include "app/midi_texts.h"
#include "fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>

using namespace vireon::app;

// The MIDI texts of settings.json: a controller map and the profiles, each
// profile a map's text of its own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QMap<int, QString> bindings;
    const int taken = read_midi_bindings(text, 128, bindings);
    FUZZ_CHECK(taken >= bindings.size());
    for (auto it = bindings.begin(); it != bindings.end(); ++it)
        FUZZ_CHECK(it.key() >= 0 && it.key() <= 128);
    const QMap<QString, QString> profiles = read_midi_profiles(text);
    for (const QString& map : profiles) {
        QMap<int, QString> fromProfile;
        read_midi_bindings(map, 128, fromProfile);
        for (auto it = fromProfile.begin(); it != fromProfile.end(); ++it)
            FUZZ_CHECK(it.key() >= 0 && it.key() <= 128);
    }
    return 0;
}
