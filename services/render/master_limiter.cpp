#include "services/render/master_limiter.h"

#include <algorithm>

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

StreamedMasterLimiter::StreamedMasterLimiter(const RenderSettings& settings, std::uint32_t channels)
    : channels_(std::max<std::uint32_t>(channels, 1)) {
    limiter_.prepare(static_cast<int>(channels_), settings.sampleRate);
    limiter_.setup(settings.limiterThresholdDb, settings.limiterCeilingDb,
                   settings.limiterReleaseMs);
    toDrop_ = limiter_.latency();
}

void StreamedMasterLimiter::push(std::span<const float> in, std::vector<float>& out) {
    const std::size_t base = out.size();
    const std::size_t frames = in.size() / channels_;
    out.insert(out.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(frames * channels_));
    float* at[engine::dsp::TruePeakLimiter::kMaxChannels];
    const int count = std::min(static_cast<int>(channels_), limiter_.channels());
    for (int c = 0; c < count; ++c) at[c] = out.data() + base + static_cast<std::size_t>(c);
    limiter_.process(at, count, static_cast<int>(channels_), static_cast<int>(frames));
    // The first frames out are the look-ahead's silence.
    const auto drop = static_cast<std::size_t>(
        std::min<std::int64_t>(toDrop_, static_cast<std::int64_t>(frames)));
    toDrop_ -= static_cast<std::int64_t>(drop);
    const auto first = out.begin() + static_cast<std::ptrdiff_t>(base);
    out.erase(first, first + static_cast<std::ptrdiff_t>(drop * channels_));
}

void StreamedMasterLimiter::finish(std::vector<float>& out) {
    // Silence after the song pushes out the frames still held (of a song
    // shorter than the look-ahead, just its own).
    const std::vector<float> tail(static_cast<std::size_t>(limiter_.latency()) * channels_, 0.0f);
    push(tail, out);
}

} // namespace vireon::services
