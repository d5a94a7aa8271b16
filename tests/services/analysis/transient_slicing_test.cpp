/*
 * Cuts a sound into drum pads, evenly with slice_evenly or at its hits with slice_at_transients,
 * and tests the onset search, detect_onsets, by itself. The `hits` helper builds sounds whose
 * onset times are known, and expect_pad compares a pad with its expected span and default
 * settings. Pads are numbered from note 36 and point at the sound they were cut from. With fewer
 * than two onsets the expected result is the even slicing.
 */
#include "services/analysis/transient_slicing.h"

#include "tests/services/analysis/signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vireon::services {
namespace {

// The time is in seconds from the start of the sound; the level scales the noise burst.
struct Hit {
    double time;
    double level;
    int channel = -1; // -1: every channel
};

// Decaying noise bursts in an otherwise silent sound.
std::shared_ptr<const engine::AudioData> hits(double seconds, std::vector<Hit> list,
                                              int channels = 1, double rate = 48000) {
    auto sound = std::make_shared<engine::AudioData>();
    sound->channels = channels;
    sound->sampleRate = rate;
    sound->frames = std::llround(seconds * rate);
    sound->samples.assign(size_t(sound->frames) * size_t(channels), 0.0f);
    const auto noise = testing::white_noise(size_t(0.1 * rate), 1.0, 17);
    for (const Hit& h : list) {
        const size_t start = size_t(std::llround(h.time * rate));
        // A burst is 100 ms long and is cut off where the sound ends.
        for (size_t i = 0; i < noise.size() && start + i < size_t(sound->frames); ++i) {
            // The burst falls by a factor of e every 10 ms, so it is down to about 0.00005 of its
            // start when it stops.
            const float x = float(h.level * noise[i] * std::exp(-double(i) / (0.01 * rate)));
            // Samples are set, not added, so where two bursts overlap the later one replaces the
            // tail of the earlier. Hits 80 ms apart overlap in this way for 20 ms.
            for (int c = 0; c < channels; ++c)
                if (h.channel < 0 || h.channel == c)
                    sound->samples[(start + i) * size_t(channels) + size_t(c)] = x;
        }
    }
    return sound;
}

void expect_pad(const engine::DrumPad& pad, int note, double start, double end, double tolerance,
                const std::shared_ptr<const engine::AudioData>& sound) {
    EXPECT_EQ(pad.note, note);
    EXPECT_NEAR(pad.start, start, tolerance) << note;
    EXPECT_NEAR(pad.end, end, tolerance) << note;
    // Compares pointers: the pad must share the sound, not hold a copy with equal samples.
    EXPECT_EQ(pad.sound, sound);
    EXPECT_EQ(pad.gain, 1.0);
    EXPECT_EQ(pad.tuneCents, 0.0);
    EXPECT_EQ(pad.releaseMs, 40.0);
    EXPECT_EQ(pad.choke, 0);
}

TEST(TransientSlicing, EvenSlices) {
    const auto sound = hits(2.0, {});
    const auto pads = slice_evenly(sound, 4);
    ASSERT_EQ(pads.size(), 4u);
    for (int i = 0; i < 4; ++i)
        expect_pad(pads[size_t(i)], 36 + i, 0.5 * i, 0.5 * (i + 1), 1e-12, sound);
    EXPECT_EQ(pads.back().end, 2.0);

    // The count is held between 1 and 16, so 0 and negative counts give one pad and 17 gives
    // sixteen.
    EXPECT_EQ(slice_evenly(sound, 0).size(), 1u);
    EXPECT_EQ(slice_evenly(sound, -3).size(), 1u);
    EXPECT_EQ(slice_evenly(sound, 17).size(), 16u);
    // No sound: pads of length 0 sharing the empty pointer.
    const auto none = slice_evenly(nullptr, 3);
    ASSERT_EQ(none.size(), 3u);
    for (const auto& p : none) {
        EXPECT_EQ(p.sound, nullptr);
        EXPECT_EQ(p.start, 0.0);
        EXPECT_EQ(p.end, 0.0);
    }
}

TEST(TransientSlicing, SlicesAtHits) {
    const auto sound = hits(3.0, {{0.0, 0.9}, {0.5, 0.8}, {1.2, 0.9}});
    const auto pads = slice_at_transients(sound, 8);
    ASSERT_EQ(pads.size(), 3u);
    // Onsets land on the 5 ms window grid, at most one hop early.
    expect_pad(pads[0], 36, 0.0, 0.5, 0.0051, sound);
    expect_pad(pads[1], 37, 0.5, 1.2, 0.0051, sound);
    expect_pad(pads[2], 38, 1.2, 1.35, 0.0051, sound);
    // The last pad has no following onset to end at. It stops 0.15 s after its start, far before
    // the end of the 3 s sound.
    EXPECT_DOUBLE_EQ(pads[2].end - pads[2].start, 0.15);
    EXPECT_EQ(pads[0].end, pads[1].start);
}

TEST(TransientSlicing, TooFewHitsFallBackToEvenSlices) {
    for (const auto& sound : {hits(2.0, {}), hits(2.0, {{0.3, 0.9}})}) {
        const auto pads = slice_at_transients(sound, 4);
        ASSERT_EQ(pads.size(), 4u);
        // The start at 0.5 s shows that the cut is even: the lone hit at 0.3 s was not used.
        EXPECT_EQ(pads[1].start, 0.5);
    }
    EXPECT_EQ(slice_at_transients(nullptr, 5).size(), 5u);
    EXPECT_EQ(slice_at_transients(hits(2.0, {}), 0).size(), 1u);
}

TEST(TransientSlicing, OnsetRules) {
    struct Case {
        const char* name;
        std::shared_ptr<const engine::AudioData> sound;
        // Hits 80 ms apart count as one, at the time of the first. A level of 0.3 is under half of
        // 0.9, which is 0.45, so that hit is dropped. The stereo case has its second hit on the
        // right channel alone, which would be missed if just the left were examined.
        std::vector<double> onsets;
    } cases[] = {
        {"hits 80 ms apart merge", hits(2.0, {{0.2, 0.9}, {0.28, 0.9}, {1.0, 0.9}}), {0.2, 1.0}},
        {"a hit under half the loudest is no onset", hits(2.0, {{0.2, 0.9}, {1.0, 0.3}}), {0.2}},
        {"stereo: a hit on the right channel counts",
         hits(2.0, {{0.2, 0.9}, {1.0, 0.9, 1}}, 2),
         {0.2, 1.0}},
        {"mono at 44.1 kHz", hits(2.0, {{0.1, 0.5}, {0.9, 0.5}}, 1, 44100), {0.1, 0.9}},
    };
    for (const Case& c : cases) {
        // The old entry must be gone afterwards: detect_onsets replaces the contents of the vector
        // instead of adding to them.
        std::vector<double> out = {42.0};
        detect_onsets(*c.sound, out, 16);
        ASSERT_EQ(out.size(), c.onsets.size()) << c.name;
        // A window that holds the start of a hit may already be an onset: up
        // to one 10 ms window early, never late.
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_LE(out[i], c.onsets[i] + 1e-9) << c.name;
            EXPECT_GT(out[i], c.onsets[i] - 0.01) << c.name;
        }
    }
}

TEST(TransientSlicing, CountsAreLimited) {
    std::vector<Hit> many;
    // The hits are 0.2 s apart, too far to merge, and the last one at 4.6 s still lies inside the
    // 5 s sound.
    for (int i = 0; i < 24; ++i) many.push_back({0.2 * i, 0.9});
    const auto sound = hits(5.0, many);
    std::vector<double> onsets;
    detect_onsets(*sound, onsets, 48);
    EXPECT_EQ(onsets.size(), 24u);
    // A request for 48 slices stops at 16 pads, although the search by itself finds all 24 onsets.
    EXPECT_EQ(slice_at_transients(sound, 48).size(), 16u);
    detect_onsets(*sound, onsets, 0);
    EXPECT_EQ(onsets.size(), 1u); // the first onset is kept
    detect_onsets(*sound, onsets, 5);
    EXPECT_EQ(onsets.size(), 5u);

    engine::AudioData broken = *sound;
    broken.sampleRate = 0.0;
    // Without a rate no time can be worked out. The five onsets of the previous call must be
    // cleared as well.
    detect_onsets(broken, onsets, 5);
    EXPECT_TRUE(onsets.empty());
    broken = *sound;
    // `frames` still claims 5 s. 1000 mono samples are about 21 ms, which hold the hit at 0 and
    // none of the others.
    broken.samples.resize(1000); // fewer samples than frames: only what is there
    detect_onsets(broken, onsets, 5);
    EXPECT_EQ(onsets.size(), 1u);
}

} // namespace
} // namespace vireon::services
