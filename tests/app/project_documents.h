#pragma once

// Documents and files for the project controller's file tests.

#include "model/records.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vireon::app::test_documents {

// Ids that stay the same from run to run (and in child processes).
inline model::Uuid fixedId(int n) {
    model::Uuid id;
    model::parse_uuid(
        QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')).toStdString(),
        id);
    return id;
}

// A song with three notes on a keys track, one audio clip per sound on a
// drums track and, when there are sounds, a sampler on the first of them.
inline model::Project song(const std::string& name, const std::vector<std::string>& sounds) {
    model::Project song;
    song.id = fixedId(1);
    song.name = name;
    song.tempoBpm = 96.0;
    song.tempoEvents = {{0, 96.0}};
    song.loopEnabled = true;
    song.loopEndBeats = 8.0;

    model::Track keys;
    keys.id = fixedId(2);
    keys.name = "Keys";
    keys.volume = 0.8;
    model::Clip chords;
    chords.id = fixedId(3);
    chords.name = "Chords";
    for (int i = 0; i < 3; ++i) {
        model::Note note;
        note.id = fixedId(10 + i);
        note.pitch = 60 + 4 * i;
        note.startBeats = i;
        chords.notes.push_back(note);
    }
    keys.clips.push_back(chords);
    song.tracks.push_back(keys);

    model::Track drums;
    drums.id = fixedId(4);
    drums.kind = "audio";
    drums.name = "Drums";
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        model::Clip clip;
        clip.id = fixedId(20 + static_cast<int>(i));
        clip.name = sounds[i];
        clip.startBeats = 4.0 * static_cast<double>(i);
        clip.audioSource = sounds[i];
        drums.clips.push_back(clip);
    }
    song.tracks.push_back(drums);

    if (!sounds.empty()) {
        model::Track sampler;
        sampler.id = fixedId(5);
        sampler.instrumentPatch = "Sampler";
        sampler.instrumentConfig = model::JsonValue(nlohmann::json{{"sample", sounds.front()}});
        song.tracks.push_back(sampler);
    }
    return song;
}

// Bytes that differ with the seed and do not repeat within a block.
inline QByteArray patterned(qint64 size, char seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    char* out = bytes.data();
    for (qint64 i = 0; i < size; ++i) out[i] = static_cast<char>(seed + i * 7 + (i >> 9));
    return bytes;
}

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace vireon::app::test_documents
