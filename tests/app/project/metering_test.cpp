/*
 * Tests loading a reference recording, matching its level to the mix, switching it in and out of
 * hearing, and clearing it. The fixture writes WAV files and keeps one ReferenceListening that
 * load_reference, set_ab_source and clear_reference change in turn, so the steps of a test build
 * on each other. Outcomes are judged by ok(), problem() and the message, and a capturing log sink
 * shows what a failed load logged.
 */
#include "app/project/metering.h"

#include "core/logger.h"
#include "engine/audio_engine.h"
#include "services/audio_files/audio_writers.h"
#include "tests/app/project/feature_fixture.h"
#include "tests/app/project/file_documents.h"
#include "tests/core/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace vireon::app::project {
namespace {

using testing::FeatureFolder;
namespace fs = std::filesystem;

// A stereo 1 kHz sine of `seconds` at `rate`.
std::vector<float> referenceSine(double amplitude, int rate, double seconds) {
    // Two seconds at 48000 give 96000 frames, so the buffer holds 192000 floats, left and right
    // interleaved.
    const auto frames = static_cast<std::size_t>(rate * seconds);
    std::vector<float> out(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        out[2 * i] = out[2 * i + 1] = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / rate));
    return out;
}

// A path check that refuses nothing: an empty answer lets the path through, while a text is the
// reason for a refusal.
std::string anyReferencePath(const std::string&) {
    return {};
}

class MeteringFeatureTest : public ::testing::Test {
protected:
    MeteringFeatureTest() : sink(std::make_shared<core::testing::CaptureSink>()) {
        logger.addSink(sink);
        fs::create_directories(references());
    }

    std::string references() const { return folder.file("references"); }
    std::string reference(const std::string& name) const {
        return (fs::path(references()) / name).string();
    }
    // Returns the samples it wrote, so a test can compare them with what is heard; float32 keeps
    // them exact, where an integer format would round.
    std::vector<float> writeReference(const std::string& name, double amplitude = 0.25,
                                      int rate = 48000) {
        std::vector<float> samples = referenceSine(amplitude, rate, 2.0);
        std::string error;
        EXPECT_TRUE(services::write_wav(reference(name), samples, 2, rate,
                                        engine::SampleFormat::float32, &error))
            << error;
        return samples;
    }
    // The default of -120 LUFS counts as a mix not yet measured, so no level matching takes place.
    Result<> load(const std::string& name, double mix_lufs = -120.0, ReferenceOutput output = {}) {
        return load_reference(listening, reference_file(references(), name), output, mix_lufs,
                              anyReferencePath, logger);
    }

    FeatureFolder folder;
    core::Logger logger;
    std::shared_ptr<core::testing::CaptureSink> sink;
    ReferenceListening listening;
};

TEST_F(MeteringFeatureTest, NamesLieInTheReferencesFolderUnlessAbsolute) {
    EXPECT_EQ(reference_file("/refs", "song.wav"), "/refs/song.wav");
    EXPECT_EQ(reference_file("/refs", "sub/song.wav"), "/refs/sub/song.wav");
    EXPECT_EQ(reference_file("/refs", "/elsewhere/song.wav"), "/elsewhere/song.wav");
    EXPECT_EQ(reference_file("/refs", ""), "/refs");
}

TEST_F(MeteringFeatureTest, BeforeAnyMixTheReferenceKeepsItsOwnLevelAndIsHeard) {
    const std::vector<float> source = writeReference("song.wav");
    const Result<> loaded = load("song.wav");
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_FALSE(loaded.problem());
    EXPECT_NE(loaded.message().find("plays at its own level"), std::string::npos)
        << loaded.message();
    EXPECT_TRUE(listening.loaded);
    EXPECT_TRUE(listening.hearing);
    EXPECT_FALSE(listening.track.levelMatched);
    EXPECT_EQ(listening.track.gainDb, 0.0);

    const std::shared_ptr<engine::BackingTrack> heard = heard_reference(listening);
    ASSERT_NE(heard, nullptr);
    EXPECT_EQ(heard->channels, 2);
    EXPECT_EQ(heard->frames, static_cast<std::int64_t>(source.size() / 2));
    // Exact equality is meant: with a float32 file, a gain of 0 dB and no change of rate, nothing
    // may alter the samples on the way.
    EXPECT_EQ(heard->samples, source);
}

TEST_F(MeteringFeatureTest, AgainstAMeasuredMixTheSentenceGivesTheMatchingGain) {
    writeReference("song.wav", 0.9, 44100);
    // A sine of amplitude 0.9 is far louder than -30 LUFS, so matching must turn it down and the
    // gain is negative. The rate of 0.0 falls back to 48 kHz.
    const Result<> loaded = load("song.wav", -30.0, {0.0, 1}); // no device rate yet, mono
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    ASSERT_TRUE(listening.track.levelMatched);
    EXPECT_LT(listening.track.gainDb, 0.0);
    EXPECT_TRUE(listening.track.resampled) << "44.1 kHz played at 48 kHz";
    char gain[32];
    // The message shows one decimal, so the expected text is made from the stored gain in the same
    // format.
    std::snprintf(gain, sizeof gain, "%.1f", listening.track.gainDb);
    EXPECT_TRUE(
        loaded.message().ends_with(std::string("level-matched to the mix by ") + gain + " dB"))
        << loaded.message();
    EXPECT_EQ(heard_reference(listening)->channels, 1);
}

TEST_F(MeteringFeatureTest, AFailedLoadIsLoggedAndKeepsTheHeardReference) {
    writeReference("song.wav");
    ASSERT_TRUE(load("song.wav").ok());
    const std::vector<float> kept = listening.track.audio.samples;
    ASSERT_TRUE(testing::writeFileBytes(reference("broken.wav"), "RIFF not really"));
    // One file exists but is no valid WAV, the other does not exist; the user's message and the
    // log entry each have their own prefix.
    for (const char* name : {"broken.wav", "missing.wav"}) {
        const Result<> failed = load(name);
        EXPECT_FALSE(failed.ok());
        EXPECT_TRUE(failed.problem());
        EXPECT_TRUE(failed.message().starts_with("That recording could not be used: "))
            << failed.message();
        ASSERT_FALSE(sink->records.empty());
        EXPECT_TRUE(
            sink->records.back().message.starts_with("the reference could not be loaded: "));
    }
    EXPECT_TRUE(listening.loaded);
    EXPECT_TRUE(listening.hearing);
    EXPECT_EQ(listening.track.audio.samples, kept);

    // A refused path is read from no file, and says why.
    const Result<> checked = load_reference(
        listening, reference("song.wav"), {}, -120.0, [](const std::string&) { return "not here"; },
        logger);
    EXPECT_EQ(checked.message(), "That recording could not be used: not here");
}

TEST_F(MeteringFeatureTest, TheSourceSwitchesOnlyOnTheExactWord) {
    const Result<> early = set_ab_source(listening, "reference");
    EXPECT_EQ(early.message(), "Load a reference recording first.");
    EXPECT_TRUE(early.problem());
    EXPECT_FALSE(listening.hearing);

    writeReference("song.wav");
    ASSERT_TRUE(load("song.wav").ok());
    // Rows run in order, each starting from the state the row before left, and the load has set
    // hearing to true. "Reference" with a capital is not the exact word, so it switches to the
    // mix, and "mix" then changes nothing.
    struct Step {
        const char* source;
        bool hearing;
        bool switched;
        const char* message;
    } steps[] = {{"Reference", false, true, "Hearing your mix."},
                 {"mix", false, false, ""},
                 {"reference", true, true, "Hearing the reference."},
                 {"reference", true, false, ""},
                 {"", false, true, "Hearing your mix."}};
    for (const Step& step : steps) {
        const Result<> set = set_ab_source(listening, step.source);
        // ok() means that something switched; asking for the source already heard is neither ok
        // nor a problem.
        EXPECT_EQ(set.ok(), step.switched) << step.source;
        EXPECT_EQ(set.message(), step.message) << step.source;
        EXPECT_FALSE(set.problem()) << step.source;
        EXPECT_EQ(listening.hearing, step.hearing) << step.source;
        // The recording stays loaded while the mix is heard, yet heard_reference gives null.
        EXPECT_EQ(heard_reference(listening) != nullptr, step.hearing) << step.source;
    }
}

TEST_F(MeteringFeatureTest, ClearingForgetsTheReference) {
    const Result<> nothing = clear_reference(listening);
    EXPECT_FALSE(nothing.ok());
    EXPECT_EQ(nothing.message(), "");
    writeReference("song.wav");
    ASSERT_TRUE(load("song.wav").ok());
    const Result<> cleared = clear_reference(listening);
    EXPECT_EQ(cleared.message(), "Reference cleared.");
    EXPECT_FALSE(cleared.problem());
    EXPECT_FALSE(listening.loaded);
    EXPECT_FALSE(listening.hearing);
    EXPECT_EQ(listening.track.lufs, -120.0);
    EXPECT_EQ(heard_reference(listening), nullptr);
}

TEST_F(MeteringFeatureTest, ReferenceFilesListsWavFilesOnly) {
    EXPECT_TRUE(reference_files(folder.file("missing")).empty());
    EXPECT_FALSE(fs::exists(folder.file("missing"))) << "listing creates nothing";
    // The extension counts in all lower or all upper case, so c.Wav is left out, like the dot
    // file, the text file and the folder made below. b.wav is created before A.WAV, but the result
    // must come sorted.
    for (const char* name : {"b.wav", "A.WAV", "c.Wav", "notes.txt", ".hidden.wav"})
        ASSERT_TRUE(testing::writeFileBytes(reference(name), ""));
    fs::create_directories(reference("folder.wav"));
    EXPECT_EQ(reference_files(references()), (std::vector<std::string>{"A.WAV", "b.wav"}));
}

} // namespace
} // namespace vireon::app::project
