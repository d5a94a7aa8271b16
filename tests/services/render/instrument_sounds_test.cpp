/*
 * Checks how a sound file named in an instrument's configuration becomes sample data in memory,
 * and how a drum pad's JSON becomes a DrumPad. Tests that need a file write a small WAV into a
 * temporary folder and pass the loader a bare name plus that folder. A failed load gives a null
 * pointer and a warning that starts with the owner named by the caller. The pad tests go through
 * the same loading path, with the pad's note as the owner.
 */
#include "services/render/instrument_sounds.h"

#include "tests/core/temp_folder.h"
#include "tests/engine/instruments/wav_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vireon::services {
namespace {

using core::testing::TempFolder;
using engine::testing::write_test_wav;

// Both separators and the drive colon are refused, so a name cannot lead out of the samples
// folder. Single dots pass, as in "a.b-c_d 1.wav", but two in a row do not, even inside a name
// such as "a..b.wav".
TEST(InstrumentSounds, PlainFileNames) {
    const struct {
        const char* name;
        bool plain;
    } cases[] = {
        {"Kick.wav", true},    {"Mute Triangle.wav", true}, {"a.b-c_d 1.wav", true},
        {"", false},           {"sub/kick.wav", false},     {"sub\\kick.wav", false},
        {"C:kick.wav", false}, {"a..b.wav", false},         {"..", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_plain_file_name(c.name), c.plain) << c.name;
}

TEST(InstrumentSounds, LoadsTheFileAtItsOwnRate) {
    TempFolder folder;
    write_test_wav(folder / "Kick.wav", 1200, 44100);
    std::vector<std::string> warnings;
    const auto sound = load_instrument_sample("Kick.wav", folder.path(), "the Sampler", &warnings);
    ASSERT_TRUE(sound);
    // The count stays 1200: converting to 48000 Hz while loading would give about 1306 frames.
    EXPECT_EQ(sound->frames, 1200);
    EXPECT_EQ(sound->channels, 1);
    EXPECT_DOUBLE_EQ(sound->sampleRate, 44100.0);
    EXPECT_TRUE(warnings.empty());
}

// A sound read again while an instrument still holds it is the same sound, so
// that a rebuilt instrument keeps its sampler nodes; a changed file is read
// anew, and a sound nobody holds any more is not kept.
TEST(InstrumentSounds, ASoundStillHeldIsSharedUntilItsFileChanges) {
    TempFolder folder;
    write_test_wav(folder / "Kick.wav", 1200, 44100);
    auto first = load_instrument_sample("Kick.wav", folder.path(), "the Sampler", nullptr);
    ASSERT_TRUE(first);
    // Compares addresses, so a second copy with equal contents would fail. `first` must still be
    // held at this point.
    EXPECT_EQ(load_instrument_sample("Kick.wav", folder.path(), "the Sampler", nullptr), first);

    // `first` is still held here, so a lookup by name alone would return the old 1200 frames.
    write_test_wav(folder / "Kick.wav", 1500, 44100);
    auto changed = load_instrument_sample("Kick.wav", folder.path(), "the Sampler", nullptr);
    ASSERT_TRUE(changed);
    EXPECT_NE(changed, first);
    EXPECT_EQ(changed->frames, 1500);

    // The weak pointer watches without owning. Once both strong pointers are reset, it expires
    // only if the loader keeps no strong reference of its own.
    const std::weak_ptr<const engine::AudioData> watched = changed;
    first.reset();
    changed.reset();
    EXPECT_TRUE(watched.expired()) << "kept alive by no instrument";
}

TEST(InstrumentSounds, UnusableSoundsWarnOnce) {
    TempFolder folder;
    write_test_wav(folder / "Kick.wav", 100);
    // A file in the working folder must not be found without a samples folder.
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    const struct {
        const char* name;
        std::filesystem::path folder;
        // Null means that no warning is expected: an empty name counts as no sound chosen and
        // gives a null result silently.
        const char* warning;
    } cases[] = {
        {"", folder.path(), nullptr},
        {"../kick.wav", folder.path(),
         "the Sampler: the sound file \"../kick.wav\" could not be used (not a plain file name); "
         "skipped"},
        {"Kick.wav",
         {},
         "the Sampler: the sound file \"Kick.wav\" could not be used (no samples folder); skipped"},
        {"Snare.wav", folder.path(),
         "the Sampler: the sound file \"Snare.wav\" could not be used (the file \"Snare.wav\" "
         "could not be opened); skipped"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> warnings;
        EXPECT_FALSE(load_instrument_sample(c.name, c.folder, "the Sampler", &warnings)) << c.name;
        EXPECT_EQ(warnings,
                  c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{})
            << c.name;
        // The list is optional, so the same call without one must fail in the same way.
        EXPECT_FALSE(load_instrument_sample(c.name, c.folder, "the Sampler", nullptr));
    }
    // The working directory belongs to the whole process, so it is put back for later tests. The
    // loop uses EXPECT because a failing ASSERT would return before this line.
    std::filesystem::current_path(here);
}

TEST(InstrumentSounds, NotAWavFileGivesTheReadersReason) {
    TempFolder folder;
    core::testing::write_file(folder / "notes.wav", "not a wave file at all");
    std::vector<std::string> warnings;
    EXPECT_FALSE(load_instrument_sample("notes.wav", folder.path(), "pad 38", &warnings));
    ASSERT_EQ(warnings.size(), 1u);
    // The text in the brackets comes from the WAV reader. Only the wording around it is pinned, so
    // the reader's message can change freely.
    EXPECT_TRUE(warnings[0].starts_with("pad 38: the sound file \"notes.wav\" could not be used ("))
        << warnings[0];
    EXPECT_TRUE(warnings[0].ends_with("); skipped"));
}

TEST(DrumPads, ReadFromConfiguration) {
    TempFolder folder;
    write_test_wav(folder / "Hat.wav", 300);
    // `note` and `choke` are given as fractional numbers on purpose: whole-number fields accept
    // any JSON number and drop the fraction, so 1.9 becomes choke 1.
    const nlohmann::json config = {{"note", 42.0},      {"sample", "Hat.wav"}, {"gain", 0.5},
                                   {"tune_cents", -20}, {"release_ms", 60},    {"start", 0.01},
                                   {"end", 0.2},        {"choke", 1.9}};
    std::vector<std::string> warnings;
    const DrumPad pad = read_drum_pad(config, folder.path(), &warnings);
    EXPECT_EQ(pad.note, 42);
    ASSERT_TRUE(pad.sound);
    EXPECT_EQ(pad.sound->frames, 300);
    EXPECT_DOUBLE_EQ(pad.gain, 0.5);
    EXPECT_DOUBLE_EQ(pad.tuneCents, -20.0);
    EXPECT_DOUBLE_EQ(pad.releaseMs, 60.0);
    EXPECT_DOUBLE_EQ(pad.start, 0.01);
    EXPECT_DOUBLE_EQ(pad.end, 0.2);
    EXPECT_EQ(pad.choke, 1);
    EXPECT_TRUE(warnings.empty());
}

// A note is cut towards zero (36.9 gives 36, -0.5 gives 0) and limited to the int range, so 1e30
// gives 2147483647. Text and booleans are not converted and leave the default of -1, the same as a
// missing note.
TEST(DrumPads, NotesAndDefaults) {
    const struct {
        const char* config;
        int note;
        const char* warning; // for "sample": "x/y.wav"
    } cases[] = {
        {R"({})", -1, "pad -1"},
        {R"({"note": 36.9})", 36, "pad 36"},
        {R"({"note": -0.5})", 0, "pad 0"},
        {R"({"note": "36"})", -1, "pad -1"},
        {R"({"note": true})", -1, "pad -1"},
        {R"({"note": 1e30})", 2147483647, "pad 2147483647"},
    };
    for (const auto& c : cases) {
        nlohmann::json config = nlohmann::json::parse(c.config);
        // The separator makes the name unusable, so each case yields exactly one warning, and its
        // prefix shows the note that was read.
        config["sample"] = "x/y.wav";
        std::vector<std::string> warnings;
        const DrumPad pad = read_drum_pad(config, {}, &warnings);
        EXPECT_EQ(pad.note, c.note) << c.config;
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_TRUE(warnings[0].starts_with(std::string(c.warning) + ": the sound file"))
            << warnings[0];
        EXPECT_FALSE(pad.sound);
        EXPECT_DOUBLE_EQ(pad.gain, 1.0);
        EXPECT_DOUBLE_EQ(pad.releaseMs, 80.0);
        EXPECT_EQ(pad.choke, 0);
    }
    std::vector<std::string> warnings;
    EXPECT_FALSE(read_drum_pad({{"note", 36}, {"sample", ""}}, {}, &warnings).sound);
    EXPECT_TRUE(warnings.empty());
}

} // namespace
} // namespace vireon::services
