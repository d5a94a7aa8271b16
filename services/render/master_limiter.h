#pragma once

#include "engine/dsp/true_peak_limiter.h"
#include "services/render/render_records.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vireon::services {

// The master safety limiter (engine/dsp/true_peak_limiter.h) over a whole
// song of interleaved samples, in place: the look-ahead is taken out, so the
// song keeps its length and its frames their places.
void limit_master(const RenderSettings& settings, std::uint32_t channels,
                  std::vector<float>& samples);

// Frames over which a rendered song's end fades out.
std::int64_t song_end_fade_frames(double sampleRate, std::int64_t songFrames);

// Fades out the song's last song_end_fade_frames() frames, so that a tail
// still sounding where the length worked out from the tracks ends does not
// stop dead. The project renders fade the finished song, after the limiter;
// a length the caller gives, or a mix without the limiter, is cut exactly. `samples`
// are interleaved frames from song frame `first` of a song `songFrames` long.
void fade_song_end(std::span<float> samples, std::uint32_t channels, std::int64_t first,
                   std::int64_t songFrames, double sampleRate);

// The same limiter fed piece by piece: the frames it hands out, joined, equal
// limit_master's result.
class StreamedMasterLimiter {
public:
    StreamedMasterLimiter(const RenderSettings& settings, std::uint32_t channels);

    // Takes the next interleaved frames; appends the frames that are final to `out`.
    void push(std::span<const float> in, std::vector<float>& out);
    // The song has ended: appends the frames still held.
    void finish(std::vector<float>& out);
    // Frames taken but not yet handed out once the song has gone past them.
    int held_frames() const { return limiter_.latency(); }

private:
    std::uint32_t channels_ = 2;
    engine::dsp::TruePeakLimiter limiter_;
    std::int64_t toDrop_ = 0; // frames of the look-ahead still to leave out at the start
};

} // namespace vireon::services
