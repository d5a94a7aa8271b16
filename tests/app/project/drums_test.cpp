/*
 * Exercises drum pads, kit files, slicing and Sampler settings through the functions that edit a
 * project via the editor. The fixture prepares a Drum Rack, a Sampler and an audio track plus two
 * sounds; tests then call one function and look at the stored config, the message, the samples
 * folder and the undo history. Kit tests go the whole way round, from pads to a kit file and back,
 * with sounds copied into the samples folder where needed. Refusals and edits that change nothing
 * must add no undo step, and undoSteps undoes the edits it counts, so state has to be checked
 * before it is called.
 */
#include "app/project/drums.h"
#include "app/project/kits.h"

#include "model/records.h"
#include "services/audio_files/audio_writers.h"
#include "services/content/kit_manifest.h"
#include "services/render/track_instrument.h"
#include "tests/app/project/feature_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace vireon::app::project {
namespace {

using nlohmann::json;
using testing::kNaN;

// The sounds a.wav and b.wav have equal length but different levels, so they are different sounds
// in files of the same size; one test uses that size to notice an overwritten file.
class DrumsFeatureTest : public ::testing::Test, protected testing::FeatureFixture {
protected:
    // The tests expect a change count of zero and an empty undo history on entry, even though
    // tracks are added here. The rewrite after addTrack provides that, so keep it last among the
    // project edits.
    DrumsFeatureTest() {
        samples = root.file("samples");
        std::filesystem::create_directories(samples);
        drums = addTrack("Drums");
        sampler = addTrack("Sampler");
        audio = addTrack("Audio", model::TrackKind::Audio);
        rewrite([&](model::Project& doc) {
            play(doc, drums, "Drum Rack", json{{"pads", json::array()}});
            play(doc, sampler, "Sampler", services::default_instrument_config("Sampler"));
        });
        writeSound(samplePath("a.wav"), 0.1);
        writeSound(samplePath("b.wav"), 0.1, 0.25f);
    }

    // Sets a track's instrument directly in the document, past the functions under test. An id
    // that matches no track changes nothing, and the config is moved into the match, so ids must
    // be unique.
    static void play(model::Project& doc, const std::string& id, const std::string& name,
                     json config) {
        for (model::Track& track : doc.tracks)
            if (model::to_string(track.id) == id) {
                track.instrumentPatch = name;
                track.instrumentConfig = std::move(config);
            }
    }
    static void writeSound(const std::string& path, double seconds, float value = 0.5f) {
        // Adding a half rounds to the nearest frame, since the cast just cuts off and a product a
        // hair below a whole number would lose one. For 0.1 seconds, 4800.5 becomes 4800.
        const auto frames = static_cast<std::size_t>(seconds * 48000.0 + 0.5);
        const std::vector<float> data(frames, value);
        std::string error;
        // Reports without stopping, so the constructor can finish and the test shows the write
        // error next to whatever fails because of it.
        if (!services::write_wav(path, data, 1, 48000, engine::SampleFormat::float32, &error))
            ADD_FAILURE() << "could not write " << path << ": " << error;
    }
    std::string samplePath(const std::string& name) const {
        return (std::filesystem::path(samples) / name).string();
    }
    const json& config(const std::string& id) { return trackOf(id).instrumentConfig.get(); }
    // A const json needs the key to be there for operator[], so this relies on the empty "pads"
    // array that the constructor stores. It returns a reference; copy it to compare across edits.
    const json& pads() { return config(drums)["pads"]; }
    // Answers whether anything changed, not how much, because one step may raise the change count
    // several times. Use undoSteps for the real number.
    int stepsAfter(const std::function<void()>& action) {
        const int before = changes;
        action();
        return changes == before ? 0 : 1;
    }
    std::set<std::string> sampleFiles() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(samples))
            names.insert(entry.path().filename().string());
        return names;
    }

    // The facade's sound check, in short: a file of the samples folder.
    SoundCheck soundCheck() const {
        // An empty string means the sound is accepted, and other text becomes the refusal message.
        // The lambda holds this fixture's pointer, so it must not outlive the test.
        return [this](const std::string& name) {
            return std::filesystem::is_regular_file(samplePath(name))
                       ? std::string()
                       : "The sound file " + name + " could not be read.";
        };
    }
    // Stands for a caller who accepts any path; tests of the path checks pass their own function
    // instead.
    static std::string anyPath(const std::string&) { return {}; }
    Result<int> loadKit(const std::string& track, const std::string& path) {
        return load_kit_file(editor(), track, path, samples, anyPath, anyPath);
    }
    Result<> saveKit(const std::string& track, const std::string& path,
                     const std::string& name = {}) {
        return save_kit_file(editor(), track, path, name, samples, anyPath);
    }

    testing::FeatureFolder root;
    std::string samples;
    std::string drums, sampler, audio;
};

// The pads cover notes 36 to 51, so 35 and 52 are the nearest notes outside. A Sampler track has
// no pads and is refused even for a valid note.
TEST_F(DrumsFeatureTest, PadsTakeSoundsOnlyOnTheirSixteenNotes) {
    EXPECT_FALSE(set_pad(editor(), drums, 35, "a.wav", soundCheck()).ok());
    EXPECT_FALSE(set_pad(editor(), drums, 52, "a.wav", soundCheck()).ok());
    EXPECT_FALSE(set_pad(editor(), sampler, 36, "a.wav", soundCheck()).ok());
    EXPECT_TRUE(pads().empty());
    EXPECT_EQ(changes, 0);

    EXPECT_TRUE(set_pad(editor(), drums, 36, "a.wav", soundCheck()).ok());
    ASSERT_EQ(pads().size(), 1u);
    // A new pad stores just these five fields. Its release is 80, whereas a pad from a kit file
    // that gives no release gets 100 in the content tests. The outer parentheses keep the commas
    // in the braces from splitting the macro's arguments.
    EXPECT_EQ(pads()[0], (json{{"note", 36},
                               {"sample", "a.wav"},
                               {"gain", 1.0},
                               {"tune_cents", 0.0},
                               {"release_ms", 80.0}}));
    EXPECT_TRUE(set_pad_parameter(editor(), drums, 36, "gain", 0.5).ok());
    EXPECT_TRUE(set_pad(editor(), drums, 36, "b.wav", soundCheck()).ok());
    EXPECT_EQ(pads()[0]["sample"], "b.wav");
    EXPECT_EQ(pads()[0]["gain"], 0.5) << "only the sound changes";
    // The same sound again changes nothing and adds no step.
    const Result<> again = set_pad(editor(), drums, 36, "b.wav", soundCheck());
    // Not ok and yet not a problem: the call did nothing, but there is nothing to tell the user. A
    // missing sound, below, is a problem.
    EXPECT_FALSE(again.ok());
    EXPECT_FALSE(again.problem());

    const Result<> missing = set_pad(editor(), drums, 37, "missing.wav", soundCheck());
    EXPECT_TRUE(missing.problem());
    EXPECT_EQ(missing.message(), "The sound file missing.wav could not be read.");
    EXPECT_EQ(pads().size(), 1u);
    // The three steps are the first sound, the gain and the change to b.wav. The refused calls and
    // the repeated one add none.
    EXPECT_EQ(undoSteps(), 3);
}

// Two pads share note 40, one stored as an integer and one as 40.0. Both must go, so notes are
// compared by value and not by how the number is stored.
TEST_F(DrumsFeatureTest, ClearingRemovesEveryPadOfTheNote) {
    rewrite([&](model::Project& doc) {
        play(doc, drums, "Drum Rack",
             json{{"pads",
                   {{{"note", 40}, {"sample", "a.wav"}},
                    {{"note", 38}, {"sample", "b.wav"}},
                    {{"note", 40.0}, {"sample", "b.wav"}}}}});
    });
    // Clearing a note without a pad must not leave an empty step in the undo history.
    EXPECT_EQ(stepsAfter([&] { (void)clear_pad(editor(), drums, 41); }), 0);
    EXPECT_TRUE(clear_pad(editor(), drums, 40).ok());
    EXPECT_EQ(pads(), (json{{{"note", 38}, {"sample", "b.wav"}}}));
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_FALSE(clear_pad(editor(), sampler, 40).ok());
}

// Values outside a knob's range are pulled to its nearest end, not refused; only a value that
// isn't a finite number, or a key that isn't a knob, is ignored.
TEST_F(DrumsFeatureTest, PadParametersAreClampedToTheSamplerKnobs) {
    ASSERT_TRUE(set_pad(editor(), drums, 36, "a.wav", soundCheck()).ok());
    struct Case {
        const char* key;
        double value;
        double stored;
    };
    // Choke is rounded and then limited: 2.4 gives 2, 2.6 gives 3 and 20 gives 16. Tuning keeps
    // its fraction, release stops at 1 and end at 180.
    const Case cases[] = {
        {"choke", 2.4, 2.0},      {"choke", 2.6, 3.0},   {"choke", 20.0, 16.0},
        {"gain", -1.0, 0.0},      {"tune_cents", 30.4, 30.4},
        {"release_ms", 0.0, 1.0}, {"end", 500.0, 180.0},
    };
    for (const auto& c : cases) {
        (void)set_pad_parameter(editor(), drums, 36, c.key, c.value);
        // Even the rounded choke value is stored as a float. The type needs its own check because
        // json treats 2 and 2.0 as equal.
        ASSERT_TRUE(pads()[0][c.key].is_number_float()) << c.key;
        EXPECT_EQ(pads()[0][c.key].get<double>(), c.stored) << c.key;
    }
    const json before = pads();
    // "sample" is a real pad field but not a numeric knob. NaN needs a check of its own, since it
    // is unequal to itself and so would look like a new value each time.
    for (auto [key, value] : {std::pair{"sample", 1.0},
                              {"nonsense", 1.0},
                              {"gain", kNaN},
                              {"gain", std::numeric_limits<double>::infinity()}})
        EXPECT_EQ(stepsAfter([&, key = key, value = value] {
                      (void)set_pad_parameter(editor(), drums, 36, key, value);
                  }),
                  0)
            << key;
    EXPECT_EQ(stepsAfter([&] { (void)set_pad_parameter(editor(), drums, 37, "gain", 1.0); }), 0)
        << "no pad on 37";
    // The table last set choke to 20, stored as 16, so asking for 16 again is no change.
    EXPECT_EQ(stepsAfter([&] { (void)set_pad_parameter(editor(), drums, 36, "choke", 16.0); }), 0)
        << "the value it holds";
    EXPECT_EQ(pads(), before);
}

// With the kit beside its sounds, the sample entries are plain file names, and loading finds the
// files in place instead of copying them.
TEST_F(DrumsFeatureTest, AKitSavedIntoTheSamplesFolderLoadsBackWithoutCopies) {
    ASSERT_TRUE(set_pad(editor(), drums, 36, "a.wav", soundCheck()).ok());
    ASSERT_TRUE(set_pad(editor(), drums, 38, "b.wav", soundCheck()).ok());
    ASSERT_TRUE(set_pad_parameter(editor(), drums, 38, "choke", 2.0).ok());
    const std::string kit = samplePath("Beat.virkit");
    const Result<> saved = saveKit(drums, kit);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved.message(), "Saved 2 pad(s) to " + kit + ".");
    EXPECT_TRUE(is_kit_file(kit, samples));
    std::vector<services::KitPad> written;
    ASSERT_TRUE(services::read_kit(kit, written, nullptr));
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].sample, "a.wav");
    // The pad's "choke", held as a float on the track, is written to the kit as the whole number
    // choke_group.
    EXPECT_EQ(written[1].choke_group, 2);
    EXPECT_EQ(written[0].name, "") << "named after the track: " << written[0].name;

    const std::set<std::string> filesBefore = sampleFiles();
    // Removing a pad first means that the load has something to restore; two pads afterwards come
    // from the file.
    ASSERT_TRUE(clear_pad(editor(), drums, 36).ok());
    const Result<int> loaded = loadKit(drums, kit);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded.value(), 2);
    EXPECT_EQ(loaded.message(), "Loaded 2 pad(s) onto \"Drums\".");
    EXPECT_FALSE(loaded.problem());
    EXPECT_EQ(sampleFiles(), filesBefore);
    EXPECT_EQ(pads().size(), 2u);
    EXPECT_EQ(pads()[0]["sample"], "a.wav");
    EXPECT_EQ(pads()[1]["choke"], 2);
    EXPECT_EQ(undoText(), "Load drum kit");
}

// Checks both directions of the path: saving writes it relative to the kit's folder, and loading
// turns it back into a plain samples folder name.
TEST_F(DrumsFeatureTest, AKitSavedElsewhereNamesItsSoundsInTheSamplesFolder) {
    ASSERT_TRUE(set_pad(editor(), drums, 36, "a.wav", soundCheck()).ok());
    std::filesystem::create_directories(root.file("projects"));
    const std::string kit = root.file("projects/elsewhere.virkit");
    ASSERT_TRUE(saveKit(drums, kit, "Mine").ok());
    std::vector<services::KitPad> written;
    // The samples folder is passed as well, because the kit's entry leaves the kit's own folder.
    // From projects/, "../samples/a.wav" leads to the original file.
    ASSERT_TRUE(services::read_kit(kit, written, nullptr, samples));
    EXPECT_EQ(written[0].sample, "../samples/a.wav");
    ASSERT_TRUE(clear_pad(editor(), drums, 36).ok());
    EXPECT_EQ(loadKit(drums, kit).valueOr(-1), 1);
    // No copy under a new name: the path already leads to the samples folder's own a.wav.
    EXPECT_EQ(pads()[0]["sample"], "a.wav");
}

// Two kinds of clash are tested together: two sounds of one name within the kit, and a kit sound
// whose name the samples folder already uses.
TEST_F(DrumsFeatureTest, KitSoundsKeepApartFromOtherSoundsOfTheSameName) {
    const std::string folder = root.file("kit");
    std::filesystem::create_directories(folder + "/one");
    std::filesystem::create_directories(folder + "/two");
    writeSound(folder + "/one/snare.wav", 0.1, 0.1f);
    writeSound(folder + "/two/snare.wav", 0.1, 0.2f);
    // 0.2 seconds against 0.1 for the samples folder's file, so an overwrite would show up in the
    // file size.
    writeSound(folder + "/a.wav", 0.2, 0.3f); // not the samples folder's a.wav
    const std::string kit = folder + "/k.virkit";
    ASSERT_TRUE(services::write_kit(kit, "",
                                    {{38, "", "one/snare.wav"},
                                     {40, "", "two/snare.wav"},
                                     {41, "", "one/snare.wav"},
                                     {42, "", "a.wav"}},
                                    nullptr));
    const Result<int> loaded = loadKit(drums, kit);
    EXPECT_EQ(loaded.valueOr(-1), 4);
    // Pad 38 takes the free name. Pad 40 brings a different snare.wav, so its note goes in front.
    // Pad 41 names the same source as pad 38 and shares its file.
    EXPECT_EQ(pads()[0]["sample"], "snare.wav");
    EXPECT_EQ(pads()[1]["sample"], "40_snare.wav");
    EXPECT_EQ(pads()[2]["sample"], "snare.wav") << "one source, one file";
    // The samples folder's own a.wav is kept; the kit's lands beside it.
    EXPECT_EQ(pads()[3]["sample"], "a (2).wav");
    EXPECT_NE(loaded.message().find("a.wav as a (2).wav"), std::string::npos)
        << loaded.message();
    // Both files began at 0.1 seconds, so equal sizes mean that the longer kit sound did not
    // replace a.wav.
    EXPECT_EQ(std::filesystem::file_size(samplePath("a.wav")),
              std::filesystem::file_size(samplePath("b.wav")))
        << "the samples folder's own a.wav is untouched";
    // A second load finds every sound in place and copies nothing.
    const std::set<std::string> files = sampleFiles();
    EXPECT_EQ(loadKit(drums, kit).valueOr(-1), 4);
    EXPECT_EQ(pads()[3]["sample"], "a (2).wav");
    EXPECT_EQ(sampleFiles(), files);
}

// Tries a path that climbs out with ".." and a link that sits in the kit folder but leads out.
// Checking the text of the path alone would let the link through.
TEST_F(DrumsFeatureTest, KitSoundsOutsideTheKitAndTheSamplesFolderAreRefused) {
    const std::string folder = root.file("kit");
    const std::string secret = root.file("secret");
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(secret);
    writeSound(secret + "/key.wav", 0.1);
    std::filesystem::create_symlink(secret + "/key.wav", folder + "/link.wav");
    for (const char* sample : {"../secret/key.wav", "link.wav"}) {
        const std::string kit = folder + "/k.virkit";
        // Writing the kit succeeds with either entry, so the refusal has to come from the load.
        ASSERT_TRUE(services::write_kit(kit, "", {{36, "", sample}}, nullptr));
        const Result<int> loaded = loadKit(drums, kit);
        EXPECT_FALSE(loaded.ok()) << sample;
        EXPECT_TRUE(loaded.problem());
        // Looks for both possible names, as a copy could have been named after the link or after
        // its target.
        EXPECT_FALSE(std::filesystem::exists(samplePath("key.wav")));
        EXPECT_FALSE(std::filesystem::exists(samplePath("link.wav")));
    }
    EXPECT_EQ(changes, 0);
}

// The two checks act at different levels: refusing the kit path stops the load with the caller's
// own text, while refusing one sound skips that pad and keeps the rest.
TEST_F(DrumsFeatureTest, TheCallersPathChecksRefuseTheKitAndEachSound) {
    const std::string folder = root.file("kit");
    std::filesystem::create_directories(folder);
    writeSound(folder + "/kick.wav", 0.1);
    writeSound(folder + "/snare.wav", 0.1);
    const std::string kit = folder + "/k.virkit";
    ASSERT_TRUE(
        services::write_kit(kit, "", {{36, "", "kick.wav"}, {38, "", "snare.wav"}}, nullptr));
    const auto refuseAll = [](const std::string&) { return std::string("Not yours."); };
    Result<int> loaded = load_kit_file(editor(), drums, kit, samples, refuseAll, anyPath);
    EXPECT_EQ(loaded.message(), "Not yours.");
    EXPECT_TRUE(loaded.problem());
    const auto refuseSnare = [](const std::string& path) {
        return path.ends_with("snare.wav") ? std::string("Not yours.") : std::string();
    };
    loaded = load_kit_file(editor(), drums, kit, samples, anyPath, refuseSnare);
    // ok and problem are separate answers. A partial load succeeds with one pad, yet is flagged so
    // that the user learns which sound is missing.
    EXPECT_EQ(loaded.valueOr(-1), 1);
    EXPECT_TRUE(loaded.problem()) << "a sound went missing";
    EXPECT_EQ(loaded.message(),
              "Loaded 1 pad(s) onto \"Drums\"; 1 sound(s) could not be found: snare.wav.");
    EXPECT_FALSE(std::filesystem::exists(samplePath("snare.wav")));
}

// Changing the instrument and filling its pads must be undone together, or one undo would leave a
// Drum Rack the user didn't ask for.
TEST_F(DrumsFeatureTest, LoadingAKitOntoAnotherInstrumentIsOneStep) {
    const std::string synth = addTrack("Synth");
    rewrite([&](model::Project& doc) { play(doc, synth, "Glass Bell", json{{"x", 1}}); });
    const std::string folder = root.file("kit");
    std::filesystem::create_directories(folder);
    writeSound(folder + "/kick.wav", 0.1);
    const std::string kit = folder + "/k.virkit";
    ASSERT_TRUE(services::write_kit(kit, "", {{36, "", "kick.wav"}}, nullptr));

    const Result<int> refused = loadKit(audio, kit);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "Pick a MIDI track to put the kit on.");
    EXPECT_EQ(loadKit(synth, kit).valueOr(-1), 1);
    EXPECT_EQ(trackOf(synth).instrumentPatch, "Drum Rack");
    // Counting undoes the step, so the two checks below see the old instrument and its config
    // again.
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_EQ(trackOf(synth).instrumentPatch, "Glass Bell");
    EXPECT_EQ(config(synth), (json{{"x", 1}}));
    // Undo covers the project, not the disk, so the copied sound is still there afterwards.
    EXPECT_TRUE(std::filesystem::exists(samplePath("kick.wav"))) << "copied files stay";
}

// Goes through the refusals from an unknown track to the caller's path check. The drums track has
// no pads until one is set near the end, and the empty-kit case needs that.
TEST_F(DrumsFeatureTest, SavingRefusals) {
    const std::string target = samplePath("x.virkit");
    EXPECT_EQ(saveKit("nope", target).message(), "Kit not saved: no track with that id.");
    // Index 1 is the Sampler, the second track that the constructor adds. Renaming it shows that
    // the message takes the name from the track.
    rewrite([&](model::Project& doc) { doc.tracks[1].name = "Keys"; });
    EXPECT_EQ(saveKit(sampler, target).message(),
              "Kit not saved: \"Keys\" is not a Drum Rack — a kit is a set of drum pads.");
    const Result<> empty = saveKit(drums, target);
    EXPECT_EQ(empty.message(), "Kit not saved: this Drum Rack has no pads with a sound on them.");
    EXPECT_TRUE(empty.problem());
    ASSERT_TRUE(set_pad(editor(), drums, 36, "a.wav", soundCheck()).ok());
    // This kit could be saved, so only the caller's check stands in the way; its text is returned
    // as it is and no file may appear.
    const Result<> checked = save_kit_file(editor(), drums, target, "", samples,
                                           [](const std::string&) { return std::string("No."); });
    EXPECT_EQ(checked.message(), "No.");
    EXPECT_FALSE(std::filesystem::exists(target));
}

// Slicing turns the Sampler track itself into a Drum Rack whose pads play parts of the one sound,
// starting at note 36.
TEST_F(DrumsFeatureTest, SlicingMakesADrumRackOfTheSamplersSound) {
    Result<> sliced = slice_to_drum_rack(editor(), sampler, 4, false, samples);
    EXPECT_EQ(sliced.message(), "Drop a sound on the Sampler before slicing it.");
    EXPECT_EQ(changes, 0);
    sliced = slice_to_drum_rack(editor(), drums, 4, false, samples);
    EXPECT_EQ(sliced.message(),
              "Slice to Drum Rack works on a Sampler track that has a sound loaded.");

    // The count is limited to the number of pads: 0 gives 1, 40 gives 16 and 4 stays 4.
    for (auto [count, made] : {std::pair{0, 1}, {40, 16}, {4, 4}}) {
        // Each round needs a Sampler with a sound again, and a fresh history so that the step
        // count at its end is 1.
        rewrite([&](model::Project& doc) {
            json cfg = services::default_instrument_config("Sampler");
            cfg["sample"] = "a.wav";
            play(doc, sampler, "Sampler", cfg);
        });
        ASSERT_TRUE(slice_to_drum_rack(editor(), sampler, count, false, samples).ok());
        EXPECT_EQ(trackOf(sampler).instrumentPatch, "Drum Rack");
        // A reference into the live config, so it may be used only until undoSteps below puts the
        // Sampler back.
        const json& made_pads = config(sampler)["pads"];
        ASSERT_EQ(made_pads.size(), static_cast<std::size_t>(made)) << count;
        EXPECT_EQ(made_pads[0]["note"], 36);
        EXPECT_EQ(made_pads.back()["sample"], "a.wav");
        // The sound lasts 0.1 seconds, so the last slice must end there. Slice ends are in seconds
        // and reach the end of the sound whatever the count.
        EXPECT_NEAR(made_pads.back()["end"].get<double>(), 0.1, 1e-6);
        EXPECT_EQ(undoText(), "Slice to Drum Rack");
        EXPECT_EQ(undoSteps(), 1);
    }
    // A name from the document that leaves the samples folder is never read.
    rewrite([&](model::Project& doc) {
        json cfg = services::default_instrument_config("Sampler");
        cfg["sample"] = "../a.wav";
        play(doc, sampler, "Sampler", cfg);
    });
    sliced = slice_to_drum_rack(editor(), sampler, 4, false, samples);
    EXPECT_EQ(sliced.message(), "Could not read the sound to slice: ../a.wav is not a plain file name.");
}

// Shows how each kind of setting is stored: root_note as a whole number from 0 to 127, loop as a
// bool, and the others as given, within their limits.
TEST_F(DrumsFeatureTest, SamplerKnobsAreClampedAndConverted) {
    struct Case {
        const char* key;
        double value;
        json stored;
    };
    // 60.5 rounds up to 61, and loop turns on from 0.5, so 0.49 is off. one_shot and voice keep
    // their fractions.
    const Case cases[] = {
        {"root_note", 60.5, 61}, {"root_note", 200.0, 127}, {"root_note", -3.0, 0},
        {"loop", 0.5, true},     {"loop", 0.49, false},     {"loop", 7.0, true},
        {"one_shot", 0.3, 0.3},  {"voice", 3.4, 3.4},       {"release_ms", 0.0, 1.0},
    };
    for (const auto& c : cases) {
        (void)set_sampler_parameter(editor(), sampler, c.key, c.value);
        // json holds 61 and 61.0 equal but true and 1 different, so this proves that loop is
        // stored as a bool, though not that root_note is an integer.
        EXPECT_EQ(config(sampler)[c.key], c.stored) << c.key << " " << c.value;
    }
    // The count undoes all the edits, so the cases are applied once more to give the refused calls
    // below a settled state to be compared with.
    const int steps = undoSteps();
    for (const auto& c : cases) (void)set_sampler_parameter(editor(), sampler, c.key, c.value);
    const json settled = config(sampler);
    // The last pair is a valid setting that changes nothing: 7.0 means on, and loop is on already.
    for (auto [key, value] : {std::pair{"root_note", kNaN},
                              {"gain", -std::numeric_limits<double>::infinity()},
                              {"sample", 1.0},
                              {"loop", 7.0}})
        EXPECT_EQ(stepsAfter([&, key = key, value = value] {
                      (void)set_sampler_parameter(editor(), sampler, key, value);
                  }),
                  0)
            << key;
    EXPECT_EQ(config(sampler), settled);
    // Nine cases were applied and at least eight must have made a step, which leaves room for one
    // that matches the value already stored.
    EXPECT_GE(steps, 8);
    EXPECT_EQ(stepsAfter([&] { (void)set_sampler_parameter(editor(), drums, "gain", 0.5); }), 0);
}

// Choosing a sound changes the sample alone, so root_note must still equal the default. A refused
// file leaves the earlier sound in place.
TEST_F(DrumsFeatureTest, TheSamplersSound) {
    EXPECT_TRUE(set_sampler_sample(editor(), sampler, "a.wav", soundCheck()).ok());
    EXPECT_EQ(config(sampler)["sample"], "a.wav");
    EXPECT_EQ(config(sampler)["root_note"],
              services::default_instrument_config("Sampler")["root_note"]);
    const Result<> refused = set_sampler_sample(editor(), sampler, "gone.wav", soundCheck());
    EXPECT_EQ(refused.message(), "The sound file gone.wav could not be read.");
    EXPECT_EQ(config(sampler)["sample"], "a.wav");
    EXPECT_TRUE(set_sampler_sample(editor(), sampler, "", soundCheck()).ok())
        << "no sound is no file to check";
    EXPECT_EQ(config(sampler)["sample"], "");
    EXPECT_EQ(stepsAfter([&] { (void)set_sampler_sample(editor(), sampler, "", soundCheck()); }),
              0);
    EXPECT_EQ(
        stepsAfter([&] { (void)set_sampler_sample(editor(), drums, "a.wav", soundCheck()); }), 0);
    // Two steps: choosing a.wav and clearing it. The missing file, the second clearing and the
    // call on the Drum Rack track add none.
    EXPECT_EQ(undoSteps(), 2);
}

} // namespace
} // namespace vireon::app::project
