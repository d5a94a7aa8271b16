/*
 * Checks the limits of the planar sample buffer and the exact output of time stretching. The
 * stretch tests make a synthetic sound, run it through a plain whole-sound reference, and compare
 * that with time_stretch() and with a TimeStretcher that pulls its input through a checking
 * reader. Pieces played one after another are joined and compared with the reference, so a
 * stretcher's result may not depend on piece size, starting frame or earlier use. A stretcher is
 * prepared with channels, length and ratio before it plays.
 */
#include "engine/audio_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vireon::engine {
namespace {

TEST(AudioBuffer, ResizeTreatsNegativeAsZeroAndFillsWithZero) {
    AudioBuffer b;
    b.resize(-3, 100);
    // Only the negative count becomes zero; the frame count is kept although there are no samples.
    EXPECT_EQ(b.channels, 0);
    EXPECT_EQ(b.frames, 100);
    EXPECT_TRUE(b.samples.empty());
    AudioBuffer c;
    c.resize(2, 4);
    ASSERT_EQ(c.samples.size(), 8u);
    for (float s : c.samples) EXPECT_EQ(s, 0.0f);
}

TEST(AudioBuffer, ClearStopsAtTheBufferLength) {
    AudioBuffer b(2, 512);
    std::fill(b.samples.begin(), b.samples.end(), 1.0f);
    // Clearing zero frames must leave even the first sample alone, and a count beyond the 512
    // frames must stop at the end.
    b.clear(0);
    EXPECT_EQ(b.samples[0], 1.0f);
    b.clear(10000);
    for (float s : b.samples) EXPECT_EQ(s, 0.0f);
    std::fill(b.samples.begin(), b.samples.end(), 1.0f);
    b.clear(3);
    // The count applies to each channel: frames 0 to 2 of the second channel are cleared too, and
    // frame 3 keeps its value.
    EXPECT_EQ(b.channel(1)[2], 0.0f);
    EXPECT_EQ(b.channel(1)[3], 1.0f);
}

TEST(AudioBuffer, CopyFromCopiesTheOverlapOnly) {
    AudioBuffer src(2, 512);
    for (size_t i = 0; i < src.samples.size(); ++i) src.samples[i] = static_cast<float>(i + 1);
    AudioBuffer dst(1, 4096);
    std::fill(dst.samples.begin(), dst.samples.end(), -1.0f);
    // 1024 frames are asked for but the source has 512, and only its first channel has a
    // counterpart. Sample 512 must keep its -1: the source's second channel, which starts with
    // 513, must not run on into it.
    dst.copy_from(src, 1024);
    EXPECT_EQ(dst.samples[0], 1.0f);
    EXPECT_EQ(dst.samples[511], 512.0f);
    EXPECT_EQ(dst.samples[512], -1.0f);
}

// AudioData is interleaved, unlike AudioBuffer: channel c of frame f lies at f * channels + c.
// Every channel gets the same wave, with a peak of 0.5.
AudioData sine(int64_t frames, int channels, double freq) {
    AudioData d;
    d.channels = channels;
    d.sampleRate = 48000.0;
    d.frames = frames;
    d.samples.resize(static_cast<size_t>(frames * channels));
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            d.samples[static_cast<size_t>(f * channels + c)] =
                static_cast<float>(0.5 * std::sin(2.0 * M_PI * freq * f / 48000.0));
    return d;
}

TEST(TimeStretch, EmptyInputGivesTheDefaultSound) {
    AudioData in;
    in.channels = 1;
    in.sampleRate = 22050.0;
    const AudioData out = time_stretch(in, 2.0);
    // These are the values of a default AudioData, not the input's one channel and 22050 Hz.
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.sampleRate, 48000.0);
    EXPECT_EQ(out.frames, 0);
}

TEST(TimeStretch, NearUnityIsAnExactCopyAndRatiosAreClamped) {
    const AudioData in = sine(1000, 2, 440.0);
    // The ratio is 5e-7 away from 1, inside the 1e-6 band in which the input is returned as it is.
    EXPECT_EQ(time_stretch(in, 1.0000005), in);
    // Ratios are held to 0.25 to 4, so 10 gives 1000 * 4 frames and 0.1 gives 1000 * 0.25.
    EXPECT_EQ(time_stretch(in, 10.0).frames, 4000);
    EXPECT_EQ(time_stretch(in, 0.1).frames, 250);
    AudioData one = sine(1, 1, 440.0);
    // A quarter of a frame would round to 0; the length is held to at least 1.
    EXPECT_EQ(time_stretch(one, 0.25).frames, 1);
}

TEST(TimeStretch, SilenceStaysSilentAndASineKeepsItsLevel) {
    AudioData silent = sine(4800, 1, 0.0);
    for (float s : time_stretch(silent, 1.5).samples) EXPECT_EQ(s, 0.0f);

    const AudioData in = sine(48000, 1, 441.0);
    const AudioData out = time_stretch(in, 1.5);
    ASSERT_EQ(out.frames, 72000);
    double sum = 0.0;
    // Leaves out 4800 frames at each end, where fades and missing input would change the level. A
    // sine with peak 0.5 has an RMS of about 0.354.
    for (int64_t f = 4800; f < 67200; ++f) sum += out.samples[f] * out.samples[f];
    const double rms = std::sqrt(sum / (67200 - 4800));
    EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.05);
    // Zero crossings per second stay those of 441 Hz (pitch unchanged).
    int crossings = 0;
    // The range spans about one second, and a sine crosses zero twice a period, hence about 882.
    // Plain resampling by 1.5 would lower the tone to 294 Hz and give about 588.
    for (int64_t f = 4801; f < 52800; ++f)
        if ((out.samples[f - 1] < 0) != (out.samples[f] < 0)) ++crossings;
    EXPECT_NEAR(crossings, 2 * 441, 30);
}

// time_stretch() as it was first written, over the whole sound at once: the
// stretcher must give its floats to the bit.
AudioData stretch_whole_as_first_written(const AudioData& in, double ratio) {
    // Input advances by kHop for each segment of kSegment frames. The first kFade frames of a
    // segment are blended into the output, and its source may shift by up to kSearch frames either
    // way.
    constexpr int kHop = 256;
    constexpr int kSegment = 512;
    constexpr int kFade = 256;
    constexpr int kSearch = 64;
    AudioData out;
    if (in.frames < 1 || in.channels < 1) return out;
    if (std::abs(ratio - 1.0) < 1e-6) return in;

    ratio = std::clamp(ratio, 0.25, 4.0);
    const int64_t inFrames = in.frames;
    const int chans = in.channels;
    const int64_t outFrames =
        std::max<int64_t>(1, std::llround(static_cast<double>(inFrames) * ratio));
    out.channels = chans;
    out.sampleRate = in.sampleRate;
    out.frames = outFrames;
    out.samples.assign(static_cast<size_t>(outFrames) * chans, 0.0f);

    // All channels share one mono average for the search, so they get the same shift and stay in
    // step with each other.
    std::vector<float> guide(static_cast<size_t>(inFrames));
    const float norm = 1.0f / static_cast<float>(chans);
    for (int64_t f = 0; f < inFrames; ++f) {
        float sum = 0.0f;
        for (int c = 0; c < chans; ++c) sum += in.samples[static_cast<size_t>(f * chans + c)];
        guide[static_cast<size_t>(f)] = sum * norm;
    }
    // Segments and search shifts may reach before the first frame or past the last; such frames
    // count as silence.
    auto guideAt = [&](int64_t f) -> double {
        return (f >= 0 && f < inFrames) ? static_cast<double>(guide[static_cast<size_t>(f)]) : 0.0;
    };

    // The stretch comes from unequal hops: at ratio 1.3 the output moves on by 333 frames (332.8
    // rounded) for every 256 of input. The clamped ratio keeps this hop between 64 and 1024.
    const int64_t synthesisHop = std::max<int64_t>(1, std::llround(ratio * kHop));
    const double pi = std::acos(-1.0);
    int64_t outPos = 0;
    int64_t inPos = 0;
    while (outPos < outFrames) {
        // Zero for the first segment, which is therefore taken from the start without a search. At
        // ratio 0.25 the hop is 64, so the overlap grows 64, 128, 192 and then stays at 256.
        const int64_t overlap = std::min<int64_t>(outPos, kFade);
        int64_t source = inPos;
        if (overlap > 0) {
            double best = -1.0;
            int bestK = 0;
            for (int k = -kSearch; k <= kSearch; ++k) {
                // The search reads output already written, so segments must be made in order.
                // Frames before outPos are final, since later segments write only from their own,
                // higher outPos on.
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
                // If either side is silent there is nothing to compare and the division would be
                // by zero. When no shift qualifies, bestK stays 0; on equal scores the lowest
                // shift wins, because only a higher score replaces it.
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
                    // Raised cosine weight: 0 at j = 0, 0.5 at j = 128 and nearly 1 at j = 255.
                    // The old output gets the rest, so the weights always add up to 1.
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

// Noise over a slow wave, different on each channel, with a silent stretch,
// so that the similarity search has real choices to make.
AudioData stretch_test_sound(int64_t frames, int channels) {
    AudioData d;
    d.channels = channels;
    d.frames = frames;
    d.samples.resize(static_cast<size_t>(frames * channels));
    // Seeded from the length, so a given length gives the same sound on every run.
    uint32_t state = 12345u + static_cast<uint32_t>(frames);
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            // Unsigned arithmetic wraps, as the generator needs. The upper 24 bits fit a float
            // exactly and give noise from -0.5 up to just below 0.5.
            state = state * 1664525u + 1013904223u;
            const float noise = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
            // Silences frames 7001 to 8999 of every 9000, so only sounds longer than 7001 frames
            // contain a hush.
            const bool hush = f % 9000 > 7000;
            d.samples[static_cast<size_t>(f * channels + c)] =
                hush
                    ? 0.0f
                    : 0.4f * static_cast<float>(std::sin(0.01 * static_cast<double>(f * (c + 2)))) +
                          0.2f * noise;
        }
    return d;
}

// Hands the stretcher the sound in the pieces it asks for, checking that it
// asks in order, inside the sound, and not far ahead of what it plays.
class CheckedInput final : public StretchInput {
public:
    // Keeps a reference, so the sound must outlive this reader.
    explicit CheckedInput(const AudioData& sound) : sound_(sound) {}
    void read(int64_t first, int64_t count, float* out) override {
        EXPECT_GE(first, 0);
        EXPECT_GE(count, 1);
        EXPECT_LE(first + count, sound_.frames);
        // Counts reads that do not begin where the last one ended. As next_ starts at 0, a first
        // read from elsewhere counts as well.
        if (first != next_) ++restarts;
        next_ = first + count;
        furthest = std::max(furthest, next_);
        const auto width = static_cast<size_t>(sound_.channels);
        std::copy_n(sound_.samples.data() + static_cast<size_t>(first) * width,
                    static_cast<size_t>(count) * width, out);
    }
    int restarts = 0;
    int64_t furthest = 0;

private:
    const AudioData& sound_;
    int64_t next_ = 0;
};

// The stretch played in pieces of `piece` frames from output frame `from` on.
std::vector<float> play_in_pieces(TimeStretcher& stretcher, CheckedInput& input, int64_t from,
                                  int64_t piece, double ratio) {
    std::vector<float> out;
    std::vector<float> block(static_cast<size_t>(piece * stretcher.channels()));
    for (int64_t f = from; f < stretcher.frames(); f += piece) {
        // The last piece may be shorter: 700 frames in pieces of 512 are played as 512 and 188,
        // and only those n frames are taken from the block.
        const int64_t n = std::min(piece, stretcher.frames() - f);
        stretcher.play(input, f, n, block.data());
        out.insert(out.end(), block.begin(), block.begin() + n * stretcher.channels());
        // The sound read stays within a few thousand frames of the frames played.
        EXPECT_LE(input.furthest,
                  static_cast<int64_t>(static_cast<double>(f + n) / std::clamp(ratio, 0.25, 4.0)) +
                      6000);
    }
    return out;
}

TEST(TimeStretcher, PiecesGiveTheWholeStretchToTheBit) {
    // 0.1 and 9.0 lie outside the clamp, 1.0 and 1.0000005 take the copy path, and 0.999 and 1.001
    // are close to 1 but still stretched.
    const double ratios[] = {0.1,   0.25, 0.4, 0.77, 0.999, 1.0000005, 1.0,
                             1.001, 1.3,  2.0, 2.6,  3.3,   4.0,       9.0};
    // The shortest sounds end within the first hop of 256 frames, so nearly all of what a segment
    // reads is past their end.
    const int64_t lengths[] = {1, 2, 255, 700, 5000, 23456};
    const int64_t pieces[] = {1, 7, 512, 1031};
    for (const int channels : {1, 2})
        for (const int64_t frames : lengths) {
            const AudioData sound = stretch_test_sound(frames, channels);
            for (const double ratio : ratios) {
                const AudioData whole = stretch_whole_as_first_written(sound, ratio);
                ASSERT_EQ(time_stretch(sound, ratio), whole)
                    << frames << " frames, " << channels << " channels, ratio " << ratio;
                for (const int64_t piece : pieces) {
                    SCOPED_TRACE(::testing::Message()
                                 << frames << " frames, " << channels << " channels, ratio "
                                 << ratio << ", pieces of " << piece);
                    TimeStretcher stretcher;
                    stretcher.prepare(channels, frames, ratio);
                    ASSERT_EQ(stretcher.frames(), whole.frames);
                    CheckedInput input(sound);
                    const std::vector<float> out =
                        play_in_pieces(stretcher, input, 0, piece, ratio);
                    ASSERT_EQ(out.size(), whole.samples.size());
                    // Compares bytes because == would let 0.0 pass for -0.0.
                    EXPECT_EQ(
                        std::memcmp(out.data(), whole.samples.data(), out.size() * sizeof(float)),
                        0);
                    // Played from frame 0 to the end, the input must be read in one unbroken run.
                    EXPECT_EQ(input.restarts, 0);
                }
            }
        }
}

// Entered mid-sound, played on, then taken back to an earlier frame (a render
// played twice), and prepared again for another sound with the same room.
TEST(TimeStretcher, StartsMidSoundAndGoesBackToTheSameFloats) {
    const AudioData sound = stretch_test_sound(30000, 2);
    const AudioData other = stretch_test_sound(4000, 1);
    struct Case {
        double ratio;
        int64_t from; // first output frame played
    };
    for (const Case c : {Case{0.6, 9001}, Case{1.7, 20000}, Case{3.9, 100000}, Case{1.0, 777}}) {
        SCOPED_TRACE(c.ratio);
        const AudioData whole = stretch_whole_as_first_written(sound, c.ratio);
        TimeStretcher stretcher;
        stretcher.prepare(2, sound.frames, c.ratio);
        CheckedInput input(sound);
        const std::vector<float> late = play_in_pieces(stretcher, input, c.from, 300, c.ratio);
        // Interleaved stereo, so skipping c.from frames skips twice as many floats.
        ASSERT_EQ(late.size(), whole.samples.size() - static_cast<size_t>(c.from * 2));
        EXPECT_EQ(std::memcmp(late.data(), whole.samples.data() + c.from * 2,
                              late.size() * sizeof(float)),
                  0);
        // The same stretcher but a new reader: furthest never goes down, so the old one would fail
        // the read-ahead check once playing starts again at frame 0.
        CheckedInput again(sound);
        EXPECT_EQ(play_in_pieces(stretcher, again, 0, 4096, c.ratio), whole.samples);

        // A shorter sound with fewer channels; nothing left from the stereo sound may show in its
        // output.
        stretcher.prepare(1, other.frames, c.ratio);
        CheckedInput otherInput(other);
        EXPECT_EQ(play_in_pieces(stretcher, otherInput, 0, 64, c.ratio),
                  stretch_whole_as_first_written(other, c.ratio).samples);
    }
}

} // namespace
} // namespace vireon::engine
