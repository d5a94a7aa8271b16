/*
 * Feeds synthesized tones, glides and noise to estimate_pitch, which judges one frame, and to
 * track_sung_notes, which joins frames into notes. The tests pin down the frame grid, the shortest
 * note, the silence and noise rules, and when a run of frames splits in two. Expected pitches are
 * MIDI note numbers, and note_to_hz turns such numbers into the frequencies to synthesize.
 */
#include "services/analysis/pitch_tracking.h"

#include "tests/services/analysis/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vireon::services {
namespace {

// At this rate a 40 ms frame is 1764 samples and a hop of 20 ms is 882, the two numbers the
// expected note ends are built from.
constexpr int kRate = 44100;

std::vector<float> tone(double hz, double seconds, double amplitude = 0.5) {
    // The length is cut down to whole samples: 0.039 s gives 1719, just short of one 1764-sample
    // frame.
    std::vector<float> out(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / kRate));
    return out;
}

// Equal temperament around note 69 = 440 Hz. Note 57 is twelve semitones lower, so 220 Hz;
// fractions are allowed, which vibrato and glides rely on.
double note_to_hz(double note) {
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

TEST(PitchTracking, FrameEstimates) {
    const auto a440 = tone(440, 0.04);
    EXPECT_NEAR(estimate_pitch(a440.data(), a440.size(), kRate), 440.0, 5.0);
    const auto low = tone(110, 0.04);
    EXPECT_NEAR(estimate_pitch(low.data(), low.size(), kRate), 110.0, 1.0);
    // Outside 60..900 Hz a tone is not reported at its own frequency.
    for (double hz : {50.0, 1000.0}) {
        const auto t = tone(hz, 0.04);
        // A tone also repeats at multiples of its period, so 1000 Hz could be answered with 500.
        // The check accepts that, or 0, and rules out only the tone's own frequency.
        EXPECT_GT(std::fabs(estimate_pitch(t.data(), t.size(), kRate) - hz), 5.0) << hz;
    }
    // An amplitude of 0.01 is 40 dB below full scale and counts as silence, so the answer is 0.
    const auto quiet = tone(440, 0.04, 0.01);
    EXPECT_EQ(estimate_pitch(quiet.data(), quiet.size(), kRate), 0.0);
    EXPECT_EQ(estimate_pitch(a440.data(), 0, kRate), 0.0);
    EXPECT_EQ(estimate_pitch(nullptr, 10, kRate), 0.0);
    EXPECT_EQ(estimate_pitch(a440.data(), a440.size(), 0), 0.0);
    const auto noise = testing::white_noise(1764, 0.5, 3);
    EXPECT_EQ(estimate_pitch(noise.data(), noise.size(), kRate), 0.0);
}

TEST(PitchTracking, SteadyToneIsOneNote) {
    const auto a440 = tone(440, 1.0);
    const auto notes = track_sung_notes(a440.data(), a440.size(), kRate);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].pitch, 69);
    EXPECT_EQ(notes[0].startSample, 0);
    // Frame 48 starts at 42336 and ends at 44100, so the frames fill the second exactly.
    EXPECT_EQ(notes[0].endSample, 48 * 882 + 1764); // the last whole frame
    EXPECT_EQ(notes[0].strength, 1.0f);
}

TEST(PitchTracking, VibratoStaysOneNote) {
    // A sung-like A3: 5.5 Hz vibrato of +-0.3 semitone, a slow swell.
    std::vector<float> sung(kRate);
    double phase = 0.0;
    for (size_t i = 0; i < sung.size(); ++i) {
        const double t = double(i) / kRate;
        const double note = 57.0 + 0.3 * std::sin(2 * std::numbers::pi * 5.5 * t);
        // The phase is summed step by step because the frequency changes with each sample; sin(2
        // pi f t) with a moving f would sound at a different pitch.
        phase += 2 * std::numbers::pi * note_to_hz(note) / kRate;
        const double swell = 0.2 + 0.3 * std::sin(std::numbers::pi * t);
        sung[i] = float(swell * (std::sin(phase) + 0.3 * std::sin(2 * phase)));
    }
    const auto notes = track_sung_notes(sung.data(), sung.size(), kRate);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].pitch, 57);
}

TEST(PitchTracking, NothingFromNoiseSilenceOrTooLittle) {
    const auto noise = testing::white_noise(kRate, 0.5, 9);
    EXPECT_TRUE(track_sung_notes(noise.data(), noise.size(), kRate).empty());
    const std::vector<float> quiet(kRate, 0.0f);
    EXPECT_TRUE(track_sung_notes(quiet.data(), quiet.size(), kRate).empty());
    const auto shortTone = tone(440, 0.039);
    EXPECT_TRUE(track_sung_notes(shortTone.data(), shortTone.size(), kRate).empty());
    // Two joined frames (60 ms) are still under 70 ms.
    const auto twoFrames = tone(440, 0.06);
    EXPECT_TRUE(track_sung_notes(twoFrames.data(), twoFrames.size(), kRate).empty());
    // 3528 samples hold three frames, starting at 0, 882 and 1764, and their 80 ms pass the
    // minimum.
    const auto threeFrames = tone(440, 0.08);
    EXPECT_EQ(track_sung_notes(threeFrames.data(), threeFrames.size(), kRate).size(), 1u);
    EXPECT_TRUE(track_sung_notes(threeFrames.data(), threeFrames.size(), 0).empty());
}

TEST(PitchTracking, SeparateNotesStaySeparate) {
    // A4 then C5 with a short silent gap.
    auto take = tone(440, 0.3);
    // 1000 samples are about 23 ms, less than a frame, so no frame is wholly silent and the split
    // must come from less than a full frame of silence.
    const std::vector<float> gap(1000, 0.0f);
    take.insert(take.end(), gap.begin(), gap.end());
    const auto c5 = tone(note_to_hz(72), 0.3);
    take.insert(take.end(), c5.begin(), c5.end());
    const auto notes = track_sung_notes(take.data(), take.size(), kRate);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].pitch, 69);
    EXPECT_EQ(notes[1].pitch, 72);
    // Frames overlap, so the first note may end after the second starts, by one frame length at
    // most.
    EXPECT_LE(notes[0].endSample, notes[1].startSample + 1764);
}

TEST(PitchTracking, GlideSplitsWhereItLeavesTheRunsMean) {
    // Two semitones up over one second.
    std::vector<float> glide(kRate);
    double phase = 0.0;
    for (size_t i = 0; i < glide.size(); ++i) {
        phase += 2 * std::numbers::pi * note_to_hz(60.0 + 2.0 * double(i) / kRate) / kRate;
        glide[i] = float(0.5 * std::sin(phase));
    }
    const auto notes = track_sung_notes(glide.data(), glide.size(), kRate);
    // A run follows its moving mean until a frame is more than 0.55 away:
    // runs of about a semitone each.
    ASSERT_EQ(notes.size(), 2u);
    // On a steady rise the mean lies halfway along the run, so a frame is 0.55 away once the run
    // has climbed about 1.1. The first run covers 60 to 61.1 with mean 60.55, which rounds to 61;
    // the second covers the rest up to 62 with mean about 61.55, which rounds to 62.
    EXPECT_EQ(notes[0].pitch, 61);
    EXPECT_EQ(notes[1].pitch, 62);
    for (size_t i = 1; i < notes.size(); ++i)
        EXPECT_GE(notes[i].startSample, notes[i - 1].startSample);
}

} // namespace
} // namespace vireon::services
