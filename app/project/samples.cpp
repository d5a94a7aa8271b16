/*
 * Lists the WAV files of a folder and loads a sound when it is first asked for, keeping its length
 * and a peak overview instead of its samples. sound() remembers successes in sounds_ and failures
 * in failed_, and check() goes through it, so both share one load. refresh() empties both and
 * thereby ends the life of every SoundFile handed out before.
 */
#include "app/project/samples.h"

#include "engine/wav_reader.h"
#include "services/content/folder_paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vireon::app::project {

namespace {

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool isWavName(const std::string& name) {
    // The size test comes first, so front() has a character and a bare ".wav" is left out;
    // "Kick.WAV" passes.
    return name.size() > 4 && name.front() != '.' &&
           asciiLower(name.substr(name.size() - 4)) == ".wav";
}

} // namespace

std::vector<std::string> wav_file_names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder, ec);
    if (ec) return names;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (isWavName(name) && entry.is_regular_file(ec)) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string lowerA = asciiLower(a), lowerB = asciiLower(b);
        // Names that differ only in case fall back to byte order, "Kick.wav" before "kick.wav", so
        // the order does not depend on the directory.
        return lowerA != lowerB ? lowerA < lowerB : a < b;
    });
    return names;
}

std::vector<std::string> SampleShelf::refresh() {
    sounds_.clear();
    failed_.clear();
    return wav_file_names(folder_);
}

Result<const SoundFile*> SampleShelf::sound(const std::string& file_name) {
    if (auto cached = sounds_.find(file_name); cached != sounds_.end()) return &cached->second;
    auto fail = [&](std::string sentence) -> Result<const SoundFile*> {
        failed_.insert(file_name);
        return refused(std::move(sentence));
    };
    // A file that failed once is not read again until refresh(); later requests get this sentence
    // without the first reason.
    if (failed_.count(file_name) != 0)
        return fail("The sound file " + file_name + " could not be read.");
    // Tested before the join below, where an absolute path would replace folder_ altogether.
    if (!services::is_plain_file_name(file_name))
        return fail(file_name + " is not a plain file name.");
    engine::AudioData data;
    std::string readError;
    if (!engine::load_wav_file(std::filesystem::path(folder_) / file_name, data, &readError))
        return fail("The sound file " + file_name + " could not be read: " + readError);
    SoundFile sound;
    sound.seconds =
        data.sampleRate > 0.0 ? static_cast<double>(data.frames) / data.sampleRate : 0.0;
    sound.peaks = engine::peak_overview(data, kSoundPeaks);
    return &sounds_.emplace(file_name, std::move(sound)).first->second;
}

std::string SampleShelf::check(const std::string& file_name) {
    const Result<const SoundFile*> found = sound(file_name);
    return found ? std::string() : found.message();
}

} // namespace vireon::app::project
