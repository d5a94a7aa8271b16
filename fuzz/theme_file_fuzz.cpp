#include "app/theme_file.h"
#include "fuzz/fuzz_check.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

using namespace vireon::app;

// A theme file the user imports (strict) or one of the built-in kind: a
// theme that reads has every required colour and writes back to a file that
// reads to the same theme.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const bool strict : {true, false}) {
        Theme theme;
        QString error;
        if (!parseTheme(bytes, theme, error, strict)) {
            FUZZ_CHECK(!error.isEmpty());
            continue;
        }
        for (const QString& role : requiredColorRoles()) FUZZ_CHECK(theme.colors.contains(role));
        const QByteArray written = QJsonDocument(themeToJson(theme)).toJson();
        Theme again;
        FUZZ_CHECK(parseTheme(written, again, error, strict));
        FUZZ_CHECK(again.id == theme.id && again.name == theme.name &&
                   again.colors == theme.colors && again.baseSize == theme.baseSize &&
                   again.spacing == theme.spacing && again.radius == theme.radius);
    }
    return 0;
}
