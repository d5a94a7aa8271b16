#pragma once

#include "app/project/result.h"
#include "model/records.h"
#include "services/analysis/pitch_tracking.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vireon::app::project {

// A sung take: the microphone's samples gathered while listening, at most a
// given number of seconds long. Its samples may be read by a worker thread
// while the take grows: a grown take is a new vector, never the one handed
// out. Every change gives the take a new generation.
class SungTake {
public:
    SungTake();

    // Empties the take; it is read at `sample_rate` from now on.
    void restart(int sample_rate);
    int sampleRate() const { return sampleRate_; }
    void setSampleRate(int sample_rate);
    std::size_t size() const { return samples_->size(); }
    bool empty() const { return samples_->empty(); }
    std::uint64_t generation() const { return generation_; }
    // The samples as they are now, to be read elsewhere.
    std::shared_ptr<const std::vector<float>> samples() const { return samples_; }

    // Adds what fits of `block` under `limit_seconds`; false when some of it
    // did not fit.
    bool append(const std::vector<float>& block, int limit_seconds);
    // The pitch sung in the take's last 0.3 s, after a block of `block_size`
    // samples; none while listening after a block shorter than 220 samples
    // (it only grows the take), or when nothing is sung there.
    std::optional<int> pitchAtEnd(std::size_t block_size, bool listening) const;

private:
    int sampleRate_ = 44100;
    std::shared_ptr<std::vector<float>> samples_;
    std::uint64_t generation_ = 0;
};

// "Listening stopped: a take is at most 10 minutes long." (whole minutes) or
// "... 90 seconds long."
std::string take_limit_sentence(int limit_seconds);

// A note in beats from the start of the take (or of the clip).
struct BeatNote {
    int pitch = 0;
    double startBeats = 0.0;
    double lengthBeats = 0.0;
};

inline constexpr int kSungNoteVelocity = 100;

// The tracked notes in beats at `tempo` (at least 1 BPM), read at `sample_rate`.
std::vector<BeatNote> sung_notes_in_beats(const std::vector<services::SungNote>& notes,
                                          double tempo, int sample_rate);
// The notes as they are written into a clip: snapped to the scale `scale_id`
// from `scale_root` when it is known, and at least a quarter beat long.
std::vector<BeatNote> sung_notes_to_write(const std::vector<BeatNote>& notes,
                                          const std::string& scale_id, int scale_root);
// The sentence after `written` notes went into the clip, snapped to
// `scale_id` when it is known.
std::string sung_notes_written_sentence(int written, const std::string& scale_id);

// The key a clip's notes (or, for an audio clip, the notes sung in its sound,
// a file of `samples_dir`) are most likely in.
struct ClipKey {
    std::string scaleId;
    int root = 0;
    int inScale = 0;
    int total = 0;
    std::string name; // "C Major (Ionian)"
};
// Refused with the reason: no such clip, a sound that cannot be read, or no
// notes.
Result<ClipKey> clip_key(const model::Project& project, const std::string& track_id,
                         const std::string& clip_id, const std::string& samples_dir);

} // namespace vireon::app::project
