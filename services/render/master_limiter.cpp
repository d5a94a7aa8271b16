/*
 * Runs a song's interleaved samples through a true-peak limiter and removes the delay its
 * look-ahead adds, so output frames line up with input frames. push limits each piece at the tail
 * of the caller's vector and discards the first latency frames; finish feeds silence to bring out
 * what is still held, so it comes once, after the last push. limit_master is the same path with
 * the whole song as one piece. The end fade is separate and works from song positions.
 */
#include "services/render/master_limiter.h"

#include <algorithm>
#include <cmath>

namespace vireon::services {

void limit_master(const RenderSettings& settings, std::uint32_t channels,
                  std::vector<float>& samples) {
    StreamedMasterLimiter limiter(settings, channels);
    std::vector<float> out;
    out.reserve(samples.size());
    limiter.push(samples, out);
    limiter.finish(out);
    samples = std::move(out);
}

std::int64_t song_end_fade_frames(double sampleRate, std::int64_t songFrames) {
    constexpr double kFadeSeconds = 0.1;
    // At 48000 Hz this is 4800 frames; a song of 1000 frames fades over all 1000, and a length of
    // zero or less gives 0.
    return std::clamp<std::int64_t>(std::llround(kFadeSeconds * sampleRate), 0,
                                    std::max<std::int64_t>(songFrames, 0));
}

void fade_song_end(std::span<float> samples, std::uint32_t channels, std::int64_t first,
                   std::int64_t songFrames, double sampleRate) {
    channels = std::max<std::uint32_t>(channels, 1);
    const std::int64_t fade = song_end_fade_frames(sampleRate, songFrames);
    if (fade == 0) return;
    const auto frames = static_cast<std::int64_t>(samples.size() / channels);
    // The gain depends on the song position alone, so a song faded in pieces matches one faded
    // whole. With 100000 frames and a fade of 4800, a piece at 96000 starts inside the fade, which
    // began at 95200.
    const std::int64_t from = std::max(first, songFrames - fade);
    const std::int64_t to = std::min(first + frames, songFrames);
    for (std::int64_t f = from; f < to; ++f) {
        // A squared raised cosine from 1 to 0: no corner where it starts, and
        // its last tenth lies more than 60 dB down.
        const double left = static_cast<double>(songFrames - f) / static_cast<double>(fade);
        // Halfway through the fade, left is 0.5, rise 0.5 and the gain 0.25.
        const double rise = 0.5 - 0.5 * std::cos(M_PI * left);
        const auto gain = static_cast<float>(rise * rise);
        float* frame = samples.data() + static_cast<std::size_t>(f - first) * channels;
        for (std::uint32_t c = 0; c < channels; ++c) frame[c] *= gain;
    }
}

StreamedMasterLimiter::StreamedMasterLimiter(const RenderSettings& settings, std::uint32_t channels)
    : channels_(std::max<std::uint32_t>(channels, 1)) {
    limiter_.prepare(static_cast<int>(channels_), settings.sampleRate);
    limiter_.setup(settings.limiterThresholdDb, settings.limiterCeilingDb,
                   settings.limiterReleaseMs);
    // Read after prepare and setup, once the limiter is configured.
    toDrop_ = limiter_.latency();
}

void StreamedMasterLimiter::push(std::span<const float> in, std::vector<float>& out) {
    const std::size_t base = out.size();
    const std::size_t frames = in.size() / channels_;
    out.insert(out.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(frames * channels_));
    float* at[engine::dsp::TruePeakLimiter::kMaxChannels];
    const int count = std::min(static_cast<int>(channels_), limiter_.channels());
    // Pointers are taken after the insert, which may move the buffer.
    for (int c = 0; c < count; ++c) at[c] = out.data() + base + static_cast<std::size_t>(c);
    limiter_.process(at, count, static_cast<int>(channels_), static_cast<int>(frames));
    // The first frames out are the look-ahead's silence.
    const auto drop = static_cast<std::size_t>(
        std::min<std::int64_t>(toDrop_, static_cast<std::int64_t>(frames)));
    // The count carries over between calls: with a latency of 64, pushes of 40 frames drop 40,
    // then 24, then none.
    toDrop_ -= static_cast<std::int64_t>(drop);
    const auto first = out.begin() + static_cast<std::ptrdiff_t>(base);
    out.erase(first, first + static_cast<std::ptrdiff_t>(drop * channels_));
}

void StreamedMasterLimiter::finish(std::vector<float>& out) {
    // Silence after the song pushes out the frames still held (of a song
    // shorter than the look-ahead, just its own).
    const std::vector<float> tail(static_cast<std::size_t>(limiter_.latency()) * channels_, 0.0f);
    // For 10 frames and a latency of 64, push dropped 10; this drops the other 54 and leaves 10.
    push(tail, out);
}

} // namespace vireon::services
