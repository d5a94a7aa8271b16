/*
 * Writes small WAV files and loads them with load_reference_track, which brings a reference to the
 * project's rate and channel count and matches its loudness to the mix. Mix loudness is given
 * relative to what lufs_of measures on the reference, so the expected gain follows from the
 * difference. The tests cover the gain, its limit, the notes meant for the user and the failures.
 * The fixture must have made its folder before write_wav can be used. The last test calls
 * convert_channels directly, without a file.
 */
#include "services/analysis/reference_track.h"

#include "services/analysis/loudness.h"
#include "tests/services/analysis/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace vireon::services {
namespace {

using testing::Signal;
using testing::sine;

// A folder of its own for each test, removed afterwards.
class ReferenceTrackTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vireon-reference-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer; afterwards `pattern` holds the real folder name.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // 32-bit float WAV of the signal.
    std::filesystem::path write_wav(const Signal& s, const std::string& name) {
        // The numbers are appended in the machine's byte order, which is the order WAV needs on a
        // little-endian machine.
        auto put32 = [](std::string& b, uint32_t v) { b.append(reinterpret_cast<char*>(&v), 4); };
        auto put16 = [](std::string& b, uint16_t v) { b.append(reinterpret_cast<char*>(&v), 2); };
        const uint32_t dataBytes = uint32_t(s.samples.size() * 4);
        std::string b = "RIFF";
        // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk
        // and 8 for the data chunk's header make 36, plus the samples.
        put32(b, 36 + dataBytes);
        b += "WAVEfmt ";
        put32(b, 16);
        // Format code 3 means floating-point samples, so the loader gets the signal's values
        // without rounding.
        put16(b, 3);
        put16(b, uint16_t(s.channels));
        put32(b, uint32_t(s.rate));
        // Bytes per second, then bytes per frame below: stereo at 48 kHz gives 384000 and 8.
        put32(b, uint32_t(s.rate) * uint32_t(s.channels) * 4);
        put16(b, uint16_t(s.channels * 4));
        put16(b, 32);
        b += "data";
        put32(b, dataBytes);
        b.append(reinterpret_cast<const char*>(s.samples.data()), dataBytes);
        const auto path = folder_ / name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::binary) << b;
        return path;
    }

    std::filesystem::path folder_;
};

double lufs_of(const Signal& s) {
    return measure_loudness(s.samples, s.frames, s.channels, s.rate).integratedLufs;
}

TEST_F(ReferenceTrackTest, QuieterReferenceIsRaisedToTheMix) {
    // The reference peaks at 0.25 (-12 dB); the mix is 6 dB louder.
    const Signal ref = sine(1000, -12.04, 2, 48000, 2);
    const double refLufs = lufs_of(ref);
    ReferenceTrack out;
    std::string error;
    ASSERT_TRUE(
        load_reference_track(write_wav(ref, "ref.wav"), 48000, 2, refLufs + 6.0, out, &error))
        << error;
    EXPECT_TRUE(out.levelMatched);
    EXPECT_FALSE(out.resampled);
    EXPECT_TRUE(out.notes.empty());
    // 6 dB is a factor of 1.995, within the tolerance of 2. It lifts the peak from 0.25 to about
    // 0.5, so the clipping limit plays no part here.
    EXPECT_NEAR(out.gain, 2.0, 0.01);
    EXPECT_NEAR(out.gainDb, 6.0, 0.01);
    EXPECT_NEAR(out.lufs, refLufs, 1e-9);
    EXPECT_EQ(out.mixLufs, refLufs + 6.0);
    EXPECT_EQ(out.audio.channels, 2);
    EXPECT_EQ(out.audio.sampleRate, 48000.0);
    // The matched audio measures as loud as the mix.
    EXPECT_NEAR(
        measure_loudness(out.audio.samples, size_t(out.audio.frames), 2, 48000).integratedLufs,
        refLufs + 6.0, 0.01);
}

TEST_F(ReferenceTrackTest, MatchIsLimitedToKeepTheReferenceFromClipping) {
    // A phase of a quarter turn starts the sine at its crest, so the first sample already has the
    // peak value 0.9.
    const Signal ref = sine(1000, 20 * std::log10(0.9), 2, 48000, 2, M_PI / 2);
    ReferenceTrack out;
    ASSERT_TRUE(load_reference_track(write_wav(ref, "ref.wav"), 48000, 2, lufs_of(ref) + 6.0, out,
                                     nullptr));
    // The full 6 dB would take the peak to about 1.8. The gain stops at 1 / 0.9 = 1.11, or 0.9 dB,
    // where the peak just reaches full scale.
    EXPECT_NEAR(out.gain, 1.0 / 0.9, 1e-6);
    ASSERT_EQ(out.notes.size(), 1u);
    EXPECT_EQ(out.notes[0], "the level match was reduced to keep the reference from clipping "
                            "(the mix is louder than the reference can be)");
    float peak = 0.0f;
    for (float x : out.audio.samples) peak = std::max(peak, std::fabs(x));
    EXPECT_LE(peak, 1.0f + 1e-6f);

    // Turning a louder reference down is never limited.
    ReferenceTrack down;
    ASSERT_TRUE(load_reference_track(write_wav(ref, "ref.wav"), 48000, 2, lufs_of(ref) - 10.0, down,
                                     nullptr));
    EXPECT_NEAR(down.gainDb, -10.0, 0.01);
    EXPECT_TRUE(down.notes.empty());
}

TEST_F(ReferenceTrackTest, ResamplesAndConvertsChannels) {
    const Signal ref = sine(440, -20, 1, 44100, 2);
    ReferenceTrack out;
    ASSERT_TRUE(load_reference_track(write_wav(ref, "ref.wav"), 48000, 1, -119.0, out, nullptr));
    EXPECT_TRUE(out.resampled);
    EXPECT_EQ(out.audio.sampleRate, 48000.0);
    EXPECT_EQ(out.audio.channels, 1);
    EXPECT_NEAR(double(out.audio.frames), 48000.0, 1.0);
    // Resampling is noted before the level match, and the fold from stereo to mono adds no note.
    ASSERT_EQ(out.notes.size(), 2u);
    EXPECT_EQ(out.notes[0],
              "the reference was at 44100 Hz and was resampled to the project's rate");
    // -119 counts as not measured.
    EXPECT_EQ(out.notes[1], "no level match: the mix is silent (or has not been measured), so the "
                            "reference plays at its own level");
    EXPECT_FALSE(out.levelMatched);
    EXPECT_EQ(out.gain, 1.0);
    EXPECT_EQ(out.gainDb, 0.0);
}

TEST_F(ReferenceTrackTest, SilentSides) {
    const Signal silent = testing::silence(1, 48000, 2);
    ReferenceTrack out;
    ASSERT_TRUE(load_reference_track(write_wav(silent, "s.wav"), 48000, 2, -14.0, out, nullptr));
    // Silence reads as the -120 dB floor. Matching that to -14 would ask for 106 dB of gain, so
    // the gain stays at 1.
    EXPECT_EQ(out.lufs, -120.0);
    EXPECT_EQ(out.gain, 1.0);
    EXPECT_EQ(out.notes, (std::vector<std::string>{"no level match: the reference is silent"}));

    // Both silent: only the mix note.
    ReferenceTrack both;
    ASSERT_TRUE(load_reference_track(write_wav(silent, "s.wav"), 48000, 2, -120.0, both, nullptr));
    ASSERT_EQ(both.notes.size(), 1u);
    EXPECT_NE(both.notes[0].find("the mix is silent"), std::string::npos);
}

TEST_F(ReferenceTrackTest, FailuresLeaveTheResultAlone) {
    ReferenceTrack out;
    // A marker value: it must survive the four failed loads below, which share this object.
    out.gain = 7.0;
    std::string error;
    EXPECT_FALSE(load_reference_track(folder_ / "missing.wav", 48000, 2, -14, out, &error));
    EXPECT_NE(error.find("missing.wav"), std::string::npos);
    // The file is missing here as well, yet the error speaks of the rate, so the rate is checked
    // first.
    EXPECT_FALSE(load_reference_track(folder_ / "missing.wav", 0, 2, -14, out, &error));
    EXPECT_EQ(error, "the project's sample rate is not known yet");
    // A well-formed header with an empty data chunk, so it is the lack of audio that makes the
    // load fail.
    const Signal empty = testing::silence(0, 48000, 2);
    EXPECT_FALSE(load_reference_track(write_wav(empty, "e.wav"), 48000, 2, -14, out, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(load_reference_track(folder_ / "missing.wav", 48000, 2, -14, out, nullptr));
    EXPECT_EQ(out.gain, 7.0);
}

TEST(ConvertChannels, FoldsAndSpreads) {
    engine::AudioData stereo;
    stereo.channels = 2;
    stereo.frames = 2;
    stereo.samples = {1.0f, 0.0f, 0.5f, -0.5f};
    const auto mono = convert_channels(stereo, 1);
    EXPECT_EQ(mono.channels, 1);
    EXPECT_EQ(mono.samples, (std::vector<float>{0.5f, 0.0f}));
    const auto back = convert_channels(mono, 2);
    EXPECT_EQ(back.samples, (std::vector<float>{0.5f, 0.5f, 0.0f, 0.0f}));
    // Two channels become three by way of the average: frame 0 is (1 + 0) / 2 = 0.5 on all three,
    // and frame 1 is (0.5 - 0.5) / 2 = 0.
    const auto wide = convert_channels(stereo, 3);
    EXPECT_EQ(wide.samples, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(convert_channels(stereo, 2), stereo);
    // A channel count of 0 leaves the audio as it was, like asking for the count it already has.
    EXPECT_EQ(convert_channels(stereo, 0), stereo);
}

} // namespace
} // namespace vireon::services
