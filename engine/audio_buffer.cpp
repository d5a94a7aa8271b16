#include "engine/audio_buffer.h"

#include "engine/rounding.h"

#include <algorithm>
#include <array>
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

// Waveform-similarity overlap-add: segments of kSegment sound frames, kHop
// apart in the sound, go ratio * kHop apart into the output, each shifted by up
// to kSearch frames to where the sound best continues the output's last kFade
// frames (channel 0 against the sound's mono mix), and faded in over them.
constexpr int kHop = 256;
constexpr int kSegment = 512;
constexpr int kFade = 256;
constexpr int kSearch = 64;
// The stretcher's windows: the sound a segment reaches plus kReadAhead frames
// read at once; the output from the last overlap on, room for segments of the
// widest hop (4 * kHop) and more.
constexpr int kReadAhead = 4096;
constexpr int64_t kInFrames = kSearch + kSegment + kSearch + kReadAhead;
constexpr int64_t kOutFrames = kFade + kSegment + 4096;

const std::array<float, kFade>& fade_in() {
    static const std::array<float, kFade> table = [] {
        std::array<float, kFade> w{};
        const double pi = std::acos(-1.0);
        for (int j = 0; j < kFade; ++j)
            w[static_cast<size_t>(j)] = static_cast<float>(
                (1.0 - std::cos(static_cast<double>(j) * (1.0 / kFade) * pi)) * 0.5);
        return w;
    }();
    return table;
}

// The shift k in [-kSearch, kSearch] whose guide frames [k, k + overlap) best
// match the output's last `overlap` frames of channel 0 (`tail`, frames
// `width` apart): the highest normalised cross-correlation, the first of equals.
// Each k's sums run in frame order as one k at a time would add them; several
// k run side by side only to hide the additions' latency.
int best_shift(const float* tail, size_t width, int64_t overlap, const float* guide) {
    constexpr int kSide = 8; // shifts summed side by side
    std::array<double, kFade> out{};
    double outSq = 0.0;
    for (int64_t j = 0; j < overlap; ++j) {
        const double o = tail[static_cast<size_t>(j) * width];
        out[static_cast<size_t>(j)] = o;
        outSq += o * o;
    }
    std::array<double, 2 * kSearch + kFade + kSide> g{};
    for (int64_t i = 0; i < 2 * kSearch + overlap; ++i)
        g[static_cast<size_t>(i)] = guide[i - kSearch];

    double best = -1.0;
    int bestK = 0;
    for (int k0 = -kSearch; k0 <= kSearch; k0 += kSide) {
        std::array<double, kSide> product{};
        std::array<double, kSide> guideSq{};
        const double* gk = g.data() + (k0 + kSearch);
        for (int64_t j = 0; j < overlap; ++j) {
            const double o = out[static_cast<size_t>(j)];
            for (size_t u = 0; u < kSide; ++u) {
                const double gv = gk[static_cast<size_t>(j) + u];
                product[u] += o * gv;
                guideSq[u] += gv * gv;
            }
        }
        for (int u = 0; u < kSide && k0 + u <= kSearch; ++u) {
            const double d = std::sqrt(outSq * guideSq[static_cast<size_t>(u)]);
            if (d > 1e-12) {
                const double score = product[static_cast<size_t>(u)] / d;
                if (score > best) {
                    best = score;
                    bestK = k0 + u;
                }
            }
        }
    }
    return bestK;
}

class WholeSound final : public StretchInput {
public:
    explicit WholeSound(const AudioData& sound) : sound_(sound) {}
    void read(int64_t first, int64_t count, float* out) override {
        const auto width = static_cast<size_t>(sound_.channels);
        std::copy_n(sound_.samples.data() + static_cast<size_t>(first) * width,
                    static_cast<size_t>(count) * width, out);
    }

private:
    const AudioData& sound_;
};

} // namespace

AudioData time_stretch(const AudioData& in, double ratio) {
    AudioData out;
    if (in.frames < 1 || in.channels < 1) return out;
    if (std::abs(ratio - 1.0) < 1e-6) return in;
    TimeStretcher stretcher;
    stretcher.prepare(in.channels, in.frames, ratio);
    out.channels = in.channels;
    out.sampleRate = in.sampleRate;
    out.frames = stretcher.frames();
    out.samples.assign(static_cast<size_t>(out.frames) * static_cast<size_t>(in.channels), 0.0f);
    WholeSound whole(in);
    stretcher.play(whole, 0, out.frames, out.samples.data());
    return out;
}

void TimeStretcher::prepare(int channels, int64_t frames, double ratio) {
    channels_ = std::max(0, channels);
    inFrames_ = std::max<int64_t>(0, frames);
    outFrames_ = 0;
    copy_ = false;
    if (inFrames_ < 1 || channels_ < 1) return;
    if (std::abs(ratio - 1.0) < 1e-6) {
        copy_ = true;
        outFrames_ = inFrames_;
        return;
    }
    ratio = std::clamp(ratio, 0.25, 4.0);
    outFrames_ = std::max<int64_t>(1, round_half_away(static_cast<double>(inFrames_) * ratio));
    synthesisHop_ = std::max<int64_t>(1, round_half_away(ratio * kHop));
    const auto width = static_cast<size_t>(channels_);
    in_.assign(static_cast<size_t>(kInFrames) * width, 0.0f);
    guide_.assign(static_cast<size_t>(kInFrames), 0.0f);
    out_.assign(static_cast<size_t>(kOutFrames) * width, 0.0f);
    restart();
}

void TimeStretcher::restart() {
    outPos_ = 0;
    inPos_ = 0;
    outBase_ = 0;
    std::fill(out_.begin(), out_.end(), 0.0f);
    inBase_ = -kSearch;
    inEnd_ = inBase_;
}

void TimeStretcher::play(StretchInput& input, int64_t first, int64_t count, float* out) {
    if (outFrames_ < 1 || count < 1) return;
    if (copy_) {
        input.read(first, count, out);
        return;
    }
    const auto width = static_cast<size_t>(channels_);
    while (count > 0) {
        if (first < outBase_) restart();
        const int64_t ready = std::min(outPos_, outFrames_);
        if (first >= ready) {
            next_segment(input);
            continue;
        }
        const int64_t n = std::min(count, ready - first);
        std::copy_n(out_.data() + static_cast<size_t>(first - outBase_) * width,
                    static_cast<size_t>(n) * width, out);
        out += static_cast<size_t>(n) * width;
        first += n;
        count -= n;
    }
}

// Sound frames up to `to` into the window, dropping those before the next
// segment's reach when the window is full.
void TimeStretcher::load_input(StretchInput& input, int64_t to) {
    if (to <= inEnd_) return;
    const auto width = static_cast<size_t>(channels_);
    if (to > inBase_ + kInFrames) {
        const int64_t base = inPos_ - kSearch;
        const auto drop = static_cast<size_t>(base - inBase_);
        const auto kept = static_cast<size_t>(inEnd_ - base);
        std::copy_n(in_.begin() + static_cast<std::ptrdiff_t>(drop * width), kept * width,
                    in_.begin());
        std::copy_n(guide_.begin() + static_cast<std::ptrdiff_t>(drop), kept, guide_.begin());
        inBase_ = base;
    }
    const int64_t end = inBase_ + kInFrames;
    float* samples = in_.data() + static_cast<size_t>(inEnd_ - inBase_) * width;
    float* guide = guide_.data() + (inEnd_ - inBase_);
    // Silence before the sound's first frame and after its last.
    std::fill_n(samples, static_cast<size_t>(end - inEnd_) * width, 0.0f);
    const int64_t lo = std::clamp<int64_t>(inEnd_, 0, inFrames_);
    const int64_t hi = std::clamp<int64_t>(end, 0, inFrames_);
    if (hi > lo) input.read(lo, hi - lo, samples + static_cast<size_t>(lo - inEnd_) * width);
    const float norm = 1.0f / static_cast<float>(channels_);
    for (int64_t f = 0; f < end - inEnd_; ++f) {
        float sum = 0.0f;
        for (size_t c = 0; c < width; ++c) sum += samples[static_cast<size_t>(f) * width + c];
        guide[f] = sum * norm;
    }
    inEnd_ = end;
}

void TimeStretcher::next_segment(StretchInput& input) {
    const auto width = static_cast<size_t>(channels_);
    // The frames up to the next segment are final once this one is written
    // (silent past its end at ratios above two): room for them too.
    if (outPos_ + std::max<int64_t>(kSegment, synthesisHop_) > outBase_ + kOutFrames) {
        const int64_t base = outPos_ - kFade;
        const auto drop = static_cast<ptrdiff_t>(static_cast<size_t>(base - outBase_) * width);
        std::copy(out_.begin() + drop, out_.end(), out_.begin());
        std::fill(out_.end() - drop, out_.end(), 0.0f);
        outBase_ = base;
    }
    load_input(input, inPos_ + kSearch + kSegment);

    const int64_t overlap = std::min<int64_t>(outPos_, kFade);
    int64_t source = inPos_;
    if (overlap > 0) {
        const float* tail = out_.data() + static_cast<size_t>(outPos_ - overlap - outBase_) * width;
        source = inPos_ + best_shift(tail, width, overlap, guide_.data() + (inPos_ - inBase_));
    }

    const std::array<float, kFade>& fade = fade_in();
    const float* x = in_.data() + static_cast<size_t>(source - inBase_) * width;
    float* y = out_.data() + static_cast<size_t>(outPos_ - outBase_) * width;
    const int64_t n = std::min<int64_t>(kSegment, outFrames_ - outPos_);
    for (size_t c = 0; c < width; ++c) {
        for (int64_t j = 0; j < n; ++j) {
            const size_t at = static_cast<size_t>(j) * width + c;
            if (j < kFade) {
                const float w = fade[static_cast<size_t>(j)];
                y[at] = (1.0f - w) * y[at] + w * x[at];
            } else {
                y[at] = x[at];
            }
        }
    }
    outPos_ += synthesisHop_;
    inPos_ += kHop;
}

} // namespace vireon::engine
