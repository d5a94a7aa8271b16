/*
 * Pins down the sound of the built-in one-shots and the files made from them. The voice tests
 * compare rendered frames with values worked out here, some from the same seeded noise, and
 * finish_one_shot is tried alone on small buffers. The last three tests run the two writers on
 * temporary folders, some of which already hold files, links or obstacles. Both writers share one
 * rule: what is already there is kept, and what is missing is written.
 */
#include "services/content/one_shot_library.h"
#include "services/content/one_shot_voices.h"

#include "engine/wav_reader.h"
#include "tests/core/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vireon::services {
namespace {

namespace fs = std::filesystem;
using core::testing::read_file;
using core::testing::TempFolder;
using core::testing::write_file;

// A NaN sample compares false in std::max and leaves peak as it was, so finiteness needs a check
// of its own, as fx_boom gets below.
float peak_of(const std::vector<float>& v) {
    float peak = 0;
    for (float x : v) peak = std::max(peak, std::abs(x));
    return peak;
}

TEST(Voices, LengthsAndFirstFrames) {
    EXPECT_EQ(voices::kick(44100).size(), 22050u);
    EXPECT_FLOAT_EQ(voices::kick(44100)[0], 0.57f);
    // 0.35 * 44100 is 15435 and 0.7 * 44100 is 30870, yet one frame less is expected here and for
    // the bell, so these counts also pin how seconds become frames.
    EXPECT_EQ(voices::clap(44100).size(), 15434u);
    EXPECT_EQ(voices::synth_bell(44100).size(), 30869u);
    EXPECT_EQ(voices::hat(false, 48000).size(), 9600u);
    EXPECT_EQ(voices::hat(true, 48000).size(), 28800u);
    EXPECT_EQ(voices::crash(44100).size(), 66150u);
    // 0.00001 s at 44100 Hz is 0.441 of a frame, which has to give an empty buffer rather than one
    // frame.
    EXPECT_TRUE(voices::render_voice(
                    0.00001, [](int, double, double& o) { o = 1; }, 44100)
                    .empty());
}

TEST(Voices, DeterministicNoiseIndependentOfRate) {
    EXPECT_EQ(voices::snare(44100), voices::snare(44100));
    // The same noise values frame by frame at both rates: the sine part
    // differs, so compare the noise through a voice made of noise alone.
    const auto a = voices::foley_click(44100), b = voices::foley_click(48000);
    // The seed must match the one in foley_click, and next() must run once per frame from frame 0,
    // or the two sequences part. Dividing a sample by its decay, exp(-160 t), leaves 0.8 * n at
    // either rate.
    voices::Noise noise{49436};
    for (int i = 0; i < 100; ++i) {
        const double n = noise.next();
        EXPECT_NEAR(a[i] / std::exp(-160.0 * i / 44100.0), 0.8 * n, 1e-6);
        EXPECT_NEAR(b[i] / std::exp(-160.0 * i / 48000.0), 0.8 * n, 1e-6);
    }
    voices::Noise run{12345};
    double sum = 0;
    for (int i = 0; i < 100000; ++i) {
        const double n = run.next();
        ASSERT_TRUE(n >= -1.0 && n < 1.0);
        sum += n;
    }
    EXPECT_NEAR(sum / 100000, 0.0, 0.01);
}

TEST(Voices, GlitchGateAndUnclippedSnare) {
    const auto glitch = voices::fx_glitch(48000);
    // Sample 60 is in the first (positive) half period of 220 Hz, 170 in the second.
    voices::Noise noise{27427};
    // Half a period of 220 Hz at 48000 Hz is about 109 frames, so frame 170 lies in the second
    // half (109 to 218), and 200 noise values reach that far.
    std::vector<double> n(200);
    for (auto& v : n) v = noise.next();
    const auto expect = [&](int i, double gate) {
        const double t = i / 48000.0;
        return 0.4 * (0.6 * std::sin(2 * M_PI * 800 * t) + 0.4 * n[i]) * gate * std::exp(-12 * t);
    };
    EXPECT_NEAR(glitch[60], expect(60, 1.0), 1e-6);
    EXPECT_NEAR(glitch[170], expect(170, -0.3), 1e-6);
    EXPECT_GT(peak_of(voices::snare(48000)), 0.0f);
    for (float v : voices::fx_boom(48000)) ASSERT_TRUE(std::isfinite(v));
}

TEST(OneShots, FinishRemovesDcFadesAndNormalises) {
    std::vector<float> in(1000);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = 0.3f + 0.2f * std::sin(i * 0.1f);
    const auto out = finish_one_shot(in, 48000);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(out.front(), 0.0f);
    EXPECT_EQ(out.back(), 0.0f);
    EXPECT_NEAR(peak_of(out), 0.944f, 1e-6);
    EXPECT_TRUE(finish_one_shot({}, 48000).empty());
    // A constant buffer is zero once its mean is taken out. There is then no peak to scale to
    // 0.944, and the result must stay zero instead of turning into NaN.
    EXPECT_EQ(finish_one_shot(std::vector<float>(10, 0.5f), 48000), std::vector<float>(10, 0.0f));
    // Shorter than the fade: both ramps over the same samples.
    const auto tiny = finish_one_shot({1.0f, -1.0f, 1.0f}, 48000);
    EXPECT_EQ(tiny[0], 0.0f);
    EXPECT_EQ(tiny[2], 0.0f);
}

TEST(OneShots, KitWritesWhatIsMissingAndKeepsTheRest) {
    TempFolder dir;
    const auto folder = dir / "samples";
    fs::create_directories(folder);
    write_file(folder / "Kick.wav", "mine");
    // A link that loops stays as it is, and does not stop the writer.
    fs::create_symlink("Snare.wav", folder / "Snare.wav");
    std::string error;
    ASSERT_TRUE(write_default_kit_samples(folder, &error)) << error;
    EXPECT_EQ(read_file(folder / "Kick.wav"), "mine");
    EXPECT_TRUE(fs::is_symlink(folder / "Snare.wav"));
    const auto& names = default_kit_sample_names();
    ASSERT_EQ(names.size(), 33u);
    EXPECT_EQ(names[4], "Low Tom.wav");
    EXPECT_EQ(names[32], "Guiro.wav");
    // symlink_status looks at the link itself. Following Snare.wav, which points to itself, would
    // end in an error.
    for (const auto& name : names)
        EXPECT_TRUE(fs::exists(fs::symlink_status(folder / name))) << name;

    engine::AudioData crash;
    ASSERT_TRUE(engine::load_wav_file(folder / "Crash.wav", crash, &error)) << error;
    EXPECT_EQ(crash.frames, 66150);
    EXPECT_EQ(crash.channels, 1);
    EXPECT_EQ(crash.sampleRate, 44100);
    // A 44-byte header, then 2 bytes for each 16-bit mono frame.
    EXPECT_EQ(fs::file_size(folder / "Crash.wav"), 44u + 2 * 66150);

    // Determinism: a second folder gets the same bytes; a second run writes nothing.
    const auto before = fs::last_write_time(folder / "Crash.wav");
    ASSERT_TRUE(write_default_kit_samples(folder, nullptr));
    EXPECT_EQ(fs::last_write_time(folder / "Crash.wav"), before);
    ASSERT_TRUE(write_default_kit_samples(dir / "again", nullptr));
    EXPECT_EQ(read_file(dir / "again" / "Clap.wav"), read_file(folder / "Clap.wav"));
}

TEST(OneShots, KitReportsWhatItCannotCheck) {
    TempFolder dir;
    // A folder whose path leaves no room for the file names: the existence
    // test itself fails, and is reported rather than thrown.
    fs::path folder = dir.path();
    while (folder.string().size() < 4000) folder /= std::string(200, 'x');
    folder /= std::string(4090 - folder.string().size(), 'y');
    std::string error;
    ASSERT_NO_THROW(EXPECT_FALSE(write_default_kit_samples(folder, &error)));
    EXPECT_EQ(error, "cannot check Kick.wav: File name too long");

    write_file(dir / "file", "x");
    EXPECT_FALSE(write_default_kit_samples(dir / "file", &error));
    // Only the start of the message is compared, since the reason after the colon is the system's
    // wording.
    EXPECT_EQ(error.rfind("cannot create the samples folder: ", 0), 0u) << error;
    EXPECT_FALSE(export_one_shot_library(dir / "file" / "lib", &error));
    EXPECT_EQ(error.rfind("cannot create the one-shot bundle folder: ", 0), 0u) << error;
}

TEST(OneShots, LibraryTreeLevelsAndRepair) {
    TempFolder dir;
    const auto folder = dir / "lib";
    std::string error;
    ASSERT_TRUE(export_one_shot_library(folder, &error)) << error;
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) files += e.is_regular_file();
    EXPECT_EQ(files, 46);
    engine::AudioData crash;
    ASSERT_TRUE(
        engine::load_wav_file(folder / "drums/cymbals/crash_bright_wash.wav", crash, &error));
    EXPECT_EQ(crash.frames, 72000);
    EXPECT_EQ(crash.sampleRate, 48000);
    // Bytes 34 and 35 of a plain WAV header hold the bits per sample, low byte first, and 0x18 is
    // 24. The length 2 is passed because the second byte is NUL and would otherwise end the
    // string.
    EXPECT_EQ(read_file(folder / "drums/cymbals/crash_bright_wash.wav").substr(34, 2),
              std::string("\x18\0", 2)); // 24-bit
    EXPECT_EQ(crash.samples.front(), 0.0f);
    EXPECT_EQ(crash.samples.back(), 0.0f);
    EXPECT_NEAR(peak_of(crash.samples), 0.944f, 1e-4);

    // The second export has to fill the deleted folder again but leave the replaced file alone,
    // though it is no longer a WAV.
    fs::remove_all(folder / "drums/toms");
    write_file(folder / "fx/fx_zap_laser.wav", "mine");
    ASSERT_TRUE(export_one_shot_library(folder, &error));
    EXPECT_TRUE(fs::exists(folder / "drums/toms/tom_floor_deep.wav"));
    EXPECT_EQ(read_file(folder / "fx/fx_zap_laser.wav"), "mine");

    write_file(dir / "lib2", "");
    fs::remove(dir / "lib2");
    fs::create_directories(dir / "lib2/drums");
    // The parent folder drums is usable, so the failure comes at the subfolder step, whose message
    // carries the full path.
    write_file(dir / "lib2/drums/kicks", "a file where a folder goes");
    EXPECT_FALSE(export_one_shot_library(dir / "lib2", &error));
    EXPECT_EQ(
        error.rfind("cannot create the subfolder " + (dir / "lib2/drums/kicks").string() + ": ", 0),
        0u)
        << error;
}

} // namespace
} // namespace vireon::services
