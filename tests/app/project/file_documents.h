#pragma once

// Documents and files for the file-side features' tests, without Qt.

#include "model/records.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vireon::app::project::testing {

// Ids that stay the same from run to run.
inline model::Uuid fixedFileId(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    model::Uuid id;
    model::parse_uuid(text, id);
    return id;
}

// A song with three notes on a keys track, one audio clip per sound on a
// drums track and, when there are sounds, a sampler on the first of them.
inline model::Project fileSong(const std::string& name, const std::vector<std::string>& sounds) {
    model::Project song;
    song.id = fixedFileId(1);
    song.name = name;
    song.tempoBpm = 96.0;
    song.tempoEvents = {{0, 96.0}};
    song.loopEnabled = true;
    song.loopEndBeats = 8.0;

    model::Track keys;
    keys.id = fixedFileId(2);
    keys.name = "Keys";
    keys.volume = 0.8;
    model::Clip chords;
    chords.id = fixedFileId(3);
    chords.name = "Chords";
    for (int i = 0; i < 3; ++i) {
        model::Note note;
        note.id = fixedFileId(10 + i);
        note.pitch = 60 + 4 * i;
        note.startBeats = i;
        chords.notes.push_back(note);
    }
    keys.clips.push_back(chords);
    song.tracks.push_back(keys);

    model::Track drums;
    drums.id = fixedFileId(4);
    drums.kind = model::TrackKind::Audio;
    drums.name = "Drums";
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        model::Clip clip;
        clip.id = fixedFileId(20 + static_cast<int>(i));
        clip.name = sounds[i];
        clip.startBeats = 4.0 * static_cast<double>(i);
        clip.audioSource = sounds[i];
        drums.clips.push_back(clip);
    }
    song.tracks.push_back(drums);

    if (!sounds.empty()) {
        model::Track sampler;
        sampler.id = fixedFileId(5);
        sampler.instrumentPatch = "Sampler";
        sampler.instrumentConfig = model::JsonValue(nlohmann::json{{"sample", sounds.front()}});
        song.tracks.push_back(sampler);
    }
    return song;
}

// Bytes that differ with the seed and do not repeat within a block.
inline std::string patternedBytes(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(static_cast<std::size_t>(seed) + i * 7 + (i >> 9));
    return bytes;
}

inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

inline bool writeFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace vireon::app::project::testing
