/*
 * Collects microphone audio into a take, turns the notes tracked in it into notes for a clip, and
 * estimates the key of a clip. Audio enters through append, and pitchAtEnd reads the tail of the
 * same buffer for live feedback. Tracked notes then go through sung_notes_in_beats and
 * sung_notes_to_write, in that order, because the second expects lengths in beats. The take shares
 * its samples with readers through a shared pointer, so changes replace the vector whenever
 * someone else holds it. clip_key works apart from the take and reads either a clip's notes or its
 * sound file.
 */
#include "app/project/sung_notes.h"

#include "app/project/editor.h"
#include "app/project/paths.h"
#include "engine/audio_buffer.h"
#include "engine/wav_reader.h"
#include "services/theory/chords.h"
#include "services/theory/scales.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace vireon::app::project {

namespace {

// While listening, shorter blocks only grow the take.
constexpr std::size_t kLiveBlockMin = 220;
// At 44100 Hz this is a window of 13230 samples.
constexpr double kLiveWindowSeconds = 0.3;
// In beats, not seconds.
constexpr double kShortestSungNote = 0.25;

// The sound's first two channels averaged into one.
std::vector<float> monoOfSound(const engine::AudioData& sound) {
    // At least 1, so that the step between frames is never zero.
    const auto channels = static_cast<std::size_t>(std::max(sound.channels, 1));
    const auto frames = static_cast<std::size_t>(std::max<std::int64_t>(sound.frames, 0));
    std::vector<float> mono;
    mono.reserve(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t at = i * channels;
        // The frame count may promise more than the vector holds; the result then ends early
        // instead of reading past it.
        if (at >= sound.samples.size()) break;
        float sample = sound.samples[at];
        // With three or more channels, the rest are skipped by the stride and do not enter the
        // average.
        if (channels > 1 && at + 1 < sound.samples.size())
            sample = 0.5f * (sample + sound.samples[at + 1]);
        mono.push_back(sample);
    }
    return mono;
}

} // namespace

// ---- The take ----

SungTake::SungTake() : samples_(std::make_shared<std::vector<float>>()) {}

// A fresh vector is made instead of clearing the old one, because a reader may still hold that.
void SungTake::restart(int sample_rate) {
    setSampleRate(sample_rate);
    samples_ = std::make_shared<std::vector<float>>();
    ++generation_;
}

// A rate of zero or less leaves the previous one in force, so the sample rate stays positive for
// the arithmetic in append and pitchAtEnd.
void SungTake::setSampleRate(int sample_rate) {
    if (sample_rate > 0) sampleRate_ = sample_rate;
}

bool SungTake::append(const std::vector<float>& block, int limit_seconds) {
    // The limit counted in samples: 600 seconds at 44100 Hz gives 26460000. A negative limit
    // counts as 0.
    const std::size_t limit = static_cast<std::size_t>(sampleRate_) *
                              static_cast<std::size_t>(std::max(limit_seconds, 0));
    // The sizes are unsigned, so a take already longer than the limit must be caught before
    // subtracting, or the room would wrap to a huge number.
    const std::size_t room = limit > samples_->size() ? limit - samples_->size() : 0;
    const std::size_t kept = std::min(room, block.size());
    if (kept > 0) {
        // A reader may still hold the samples it was given: never change those.
        if (samples_.use_count() > 1) samples_ = std::make_shared<std::vector<float>>(*samples_);
        // Takes the front of the block: with room for 100 samples, a block of 256 adds its first
        // 100 and the call returns false.
        samples_->insert(samples_->end(), block.begin(),
                         block.begin() + static_cast<std::ptrdiff_t>(kept));
        ++generation_;
    }
    // An empty block counts as fitting, even when the take is full.
    return kept == block.size();
}

std::optional<int> SungTake::pitchAtEnd(std::size_t block_size, bool listening) const {
    if (listening && block_size < kLiveBlockMin) return std::nullopt;
    const auto window = static_cast<std::size_t>(std::lround(sampleRate_ * kLiveWindowSeconds));
    const std::size_t count = std::min(window, samples_->size());
    if (count == 0) return std::nullopt;
    // Tracks just the tail of the take, or all of it while it is shorter than the window. The last
    // note found is the most recent pitch.
    const std::vector<services::SungNote> found = services::track_sung_notes(
        samples_->data() + (samples_->size() - count), count, sampleRate_);
    if (found.empty()) return std::nullopt;
    return found.back().pitch;
}

std::string take_limit_sentence(int limit_seconds) {
    // 600 gives "10 minutes", while 90 is not a whole number of minutes and gives "90 seconds".
    const std::string limit = limit_seconds % 60 == 0
                                  ? std::to_string(limit_seconds / 60) + " minutes"
                                  : std::to_string(limit_seconds) + " seconds";
    return "Listening stopped: a take is at most " + limit + " long.";
}

// ---- Notes ----

std::vector<BeatNote> sung_notes_in_beats(const std::vector<services::SungNote>& notes,
                                          double tempo, int sample_rate) {
    // At 120 BPM and 48000 Hz a second holds 2 beats, so a note of 24000 samples is 1 beat long.
    // The lower bounds keep the factor positive and the divisor nonzero.
    const double beatsPerSample = std::max(tempo, 1.0) / 60.0 / std::max(sample_rate, 1);
    std::vector<BeatNote> beats;
    beats.reserve(notes.size());
    for (const services::SungNote& note : notes)
        beats.push_back({note.pitch, note.startSample * beatsPerSample,
                         (note.endSample - note.startSample) * beatsPerSample});
    return beats;
}

std::vector<BeatNote> sung_notes_to_write(const std::vector<BeatNote>& notes,
                                          const std::string& scale_id, int scale_root) {
    // An empty or unknown scale gives null, and the pitches then pass through unchanged.
    const services::Scale* scale = scale_id.empty() ? nullptr : services::find_scale(scale_id);
    std::vector<BeatNote> written;
    written.reserve(notes.size());
    // A note of 0.1 beats becomes 0.25 long but keeps its start, so it can reach past the start of
    // the next one.
    for (const BeatNote& note : notes)
        written.push_back({scale != nullptr
                               ? services::snap_to_scale(note.pitch, *scale, scale_root)
                               : note.pitch,
                           note.startBeats, std::max(note.lengthBeats, kShortestSungNote)});
    return written;
}

std::string sung_notes_written_sentence(int written, const std::string& scale_id) {
    // The same lookup as in sung_notes_to_write, so the sentence claims snapping just when the
    // scale was found.
    const bool snapped = !scale_id.empty() && services::find_scale(scale_id) != nullptr;
    return "wrote " + std::to_string(written) + " sung notes into the clip" +
           (snapped ? ", snapped to the key" : "");
}

// ---- The key of a clip ----

Result<ClipKey> clip_key(const model::Project& project, const std::string& track_id,
                         const std::string& clip_id, const std::string& samples_dir) {
    // An unknown track and an unknown clip end in the same refusal.
    const model::Track* track = item_with_id(project.tracks, track_id);
    const model::Clip* clip = track == nullptr ? nullptr : item_with_id(track->clips, clip_id);
    if (clip == nullptr) return refused("pick a clip first");

    std::vector<int> pitches;
    if (!clip->audioSource.empty()) {
        // A clip source names a file of the samples folder, never one past it.
        const std::filesystem::path path =
            file_inside_folder(path_of_text(samples_dir), path_of_text(clip->audioSource));
        engine::AudioData sound;
        // An empty path means the source was not accepted as a file of the folder, so it is tested
        // before loading.
        if (path.empty() || !engine::load_wav_file(path, sound, nullptr))
            return refused("could not read the clip's sound (" + clip->audioSource + ")");
        const std::vector<float> mono = monoOfSound(sound);
        // A file without a positive rate is read as 44100 Hz; a fractional rate is truncated.
        const int rate = sound.sampleRate > 0.0 ? static_cast<int>(sound.sampleRate) : 44100;
        for (const services::SungNote& note :
             services::track_sung_notes(mono.data(), mono.size(), rate))
            pitches.push_back(note.pitch);
    } else {
        for (const model::Note& note : clip->notes) pitches.push_back(note.pitch);
    }
    // Covers an empty clip as well as a sound in which no notes were tracked.
    if (pitches.empty()) return refused("nothing to read a key from");
    const services::KeyEstimate key = services::detect_key(pitches);
    // When the estimated scale is not in the table, its id stands in for the name.
    const services::Scale* scale = services::find_scale(key.scaleId);
    return ClipKey{key.scaleId, key.root, key.inScale, key.total,
                   services::note_name(key.root) + " " +
                       (scale != nullptr ? scale->name : key.scaleId)};
}

} // namespace vireon::app::project
