/*
 * Manages the reference recording a mix is compared with: finding it, loading it, switching
 * between it and the mix, and giving the audio to play. The caller owns the ReferenceListening
 * state, which the load, clear and switch calls change and heard_reference reads. A reference has
 * to be loaded before it can be switched to.
 */
#include "app/project/metering.h"

#include "core/logger.h"
#include "engine/audio_engine.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

namespace vireon::app::project {

namespace {

constexpr const char* kMeteringCategory = "project";

std::string oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

} // namespace

std::string reference_file(const std::string& references_dir, const std::string& path) {
    if (path.empty()) return references_dir;
    if (std::filesystem::path(path).is_absolute()) return path;
    return (std::filesystem::path(references_dir) / path).string();
}

Result<> load_reference(ReferenceListening& listening, const std::string& file,
                        ReferenceOutput output, double mix_lufs, const PathCheck& check,
                        core::Logger& logger) {
    // An output without a known rate is taken as 48000 Hz, and any channel count other than 1 as
    // stereo.
    const double rate = output.sampleRate > 0.0 ? output.sampleRate : 48000.0;
    const int channels = output.channels == 1 ? 1 : 2;
    // Loaded into a local first, so a failed load leaves the earlier reference and what is being
    // heard as they were.
    services::ReferenceTrack loaded;
    std::string error = check(file);
    if (!error.empty() ||
        !services::load_reference_track(file, rate, channels, mix_lufs, loaded, &error)) {
        logger.warn(kMeteringCategory, "the reference could not be loaded: " + error);
        return refused("That recording could not be used: " + error);
    }
    listening.track = std::move(loaded);
    listening.loaded = true;
    // A new reference is heard at once, without a call to set_ab_source.
    listening.hearing = true;

    // A copy, so the level sentence added below does not end up among the track's own notes.
    std::vector<std::string> parts = listening.track.notes;
    if (listening.track.levelMatched)
        parts.push_back("level-matched to the mix by " + oneDecimal(listening.track.gainDb) +
                        " dB");
    std::string sentence;
    for (const std::string& part : parts) sentence += (sentence.empty() ? "" : "; ") + part;
    return done(sentence.empty() ? "Reference loaded." : sentence);
}

Result<> clear_reference(ReferenceListening& listening) {
    if (!listening.loaded) return refused();
    listening = ReferenceListening{};
    return done("Reference cleared.");
}

Result<> set_ab_source(ReferenceListening& listening, const std::string& source) {
    // Any text other than "reference" selects the mix.
    const bool toReference = source == "reference";
    if (toReference && !listening.loaded) return refused("Load a reference recording first.");
    if (toReference == listening.hearing) return refused();
    listening.hearing = toReference;
    return done(toReference ? "Hearing the reference." : "Hearing your mix.");
}

std::shared_ptr<engine::BackingTrack> heard_reference(const ReferenceListening& listening) {
    // Null stands for hearing the mix, also while a reference stays loaded.
    if (!listening.loaded || !listening.hearing) return nullptr;
    auto track = std::make_shared<engine::BackingTrack>();
    track->samples = listening.track.audio.samples;
    track->channels = listening.track.audio.channels;
    track->frames = listening.track.audio.frames;
    return track;
}

std::vector<std::string> reference_files(const std::string& references_dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error code forms do not throw: a folder that cannot be opened gives an empty list, and
    // an error midway ends the loop with the names found so far.
    for (std::filesystem::directory_iterator it(references_dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code status;
        const bool wav = name.size() > 4 && (name.ends_with(".wav") || name.ends_with(".WAV"));
        if (wav && !name.starts_with('.') && std::filesystem::is_regular_file(it->path(), status))
            names.push_back(name);
    }
    // Directory order is unspecified. The sort goes by character code, so "B.wav" comes before
    // "a.wav".
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace vireon::app::project
