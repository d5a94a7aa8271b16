#include "engine/audio_buffer.h"

#include "engine/rounding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vireon::engine {

void AudioBuffer::resize(int channelCount, int frameCount) {
    channels = std::max(0, channelCount);
    frames = std::max(0, frameCount);
    samples.resize(static_cast<size_t>(channels) * static_cast<size_t>(frames), 0.0f);
}

void AudioBuffer::clear(int count) {
    const int n = std::min(count, frames);
    if (channels <= 0 || n <= 0) return;
    for (int c = 0; c < channels; ++c) std::fill_n(channel(c), n, 0.0f);
}

void AudioBuffer::copy_from(const AudioBuffer& src, int count) {
    const int chans = std::min(src.channels, channels);
    const int n = std::min({count, frames, src.frames});
    if (chans < 1 || n < 1) return;
    for (int c = 0; c < chans; ++c)
        std::memmove(channel(c), src.channel(c), static_cast<size_t>(n) * sizeof(float));
}

namespace {

constexpr int kHop = 256;
constexpr int kSegment = 512;
constexpr int kFade = 256;
constexpr int kSearch = 64;

} // namespace

AudioData time_stretch(const AudioData& in, double ratio) {
    AudioData out;
    if (in.frames < 1 || in.channels < 1) return out;
    if (std::abs(ratio - 1.0) < 1e-6) return in;

    ratio = std::clamp(ratio, 0.25, 4.0);
    const int64_t inFrames = in.frames;
    const int chans = in.channels;
    const int64_t outFrames =
        std::max<int64_t>(1, round_half_away(static_cast<double>(inFrames) * ratio));
    out.channels = chans;
    out.sampleRate = in.sampleRate;
    out.frames = outFrames;
    out.samples.assign(static_cast<size_t>(outFrames) * chans, 0.0f);

    // Mono guide for the similarity search.
    std::vector<float> guide(static_cast<size_t>(inFrames));
    const float norm = 1.0f / static_cast<float>(chans);
    for (int64_t f = 0; f < inFrames; ++f) {
        float sum = 0.0f;
        for (int c = 0; c < chans; ++c) sum += in.samples[static_cast<size_t>(f * chans + c)];
        guide[static_cast<size_t>(f)] = sum * norm;
    }
    auto guideAt = [&](int64_t f) -> double {
        return (f >= 0 && f < inFrames) ? static_cast<double>(guide[static_cast<size_t>(f)]) : 0.0;
    };

    const int64_t synthesisHop = std::max<int64_t>(1, round_half_away(ratio * kHop));
    const double pi = std::acos(-1.0);
    int64_t outPos = 0;
    int64_t inPos = 0;
    while (outPos < outFrames) {
        const int64_t overlap = std::min<int64_t>(outPos, kFade);
        int64_t source = inPos;
        if (overlap > 0) {
            double best = -1.0;
            int bestK = 0;
            for (int k = -kSearch; k <= kSearch; ++k) {
                double product = 0.0, outSq = 0.0, guideSq = 0.0;
                for (int64_t j = 0; j < overlap; ++j) {
                    const double o =
                        out.samples[static_cast<size_t>((outPos - overlap + j) * chans)];
                    const double g = guideAt(inPos + k + j);
                    product += o * g;
                    outSq += o * o;
                    guideSq += g * g;
                }
                const double d = std::sqrt(outSq * guideSq);
                if (d > 1e-12) {
                    const double score = product / d;
                    if (score > best) {
                        best = score;
                        bestK = k;
                    }
                }
            }
            source = inPos + bestK;
        }
        for (int c = 0; c < chans; ++c) {
            for (int64_t j = 0; outPos + j < outFrames && j < kSegment; ++j) {
                const int64_t sf = source + j;
                const float x = (sf >= 0 && sf < inFrames)
                                    ? in.samples[static_cast<size_t>(sf * chans + c)]
                                    : 0.0f;
                float& o = out.samples[static_cast<size_t>((outPos + j) * chans + c)];
                if (j < kFade) {
                    const float w = static_cast<float>(
                        (1.0 - std::cos(static_cast<double>(j) * (1.0 / kFade) * pi)) * 0.5);
                    o = (1.0f - w) * o + w * x;
                } else {
                    o = x;
                }
            }
        }
        outPos += synthesisHop;
        inPos += kHop;
    }
    return out;
}

} // namespace vireon::engine
