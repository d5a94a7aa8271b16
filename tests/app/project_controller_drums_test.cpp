/*
 * Exercises the controller's Drum Rack pads, kit files, slicing and Sampler knobs on a real
 * document with real sound files. The fixture builds three tracks and installs its starting state
 * through `rewrite`, which leaves an empty undo history. Tests then call the controller and read
 * the result back from the track's instrument JSON, the controller's message and the samples
 * folder. Edits are counted in two ways: `stepsAfter` compares revisions and leaves the document
 * alone, while `undoSteps` undoes the edits it counts. An `undoSteps` call therefore comes after
 * the checks on the edited state, and what follows it sees the restored document.
 */
#include "app/project_controller.h"

#include "model/records.h"
#include "services/content/kit_manifest.h"
#include "services/render/track_instrument.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/qml_values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <limits>

namespace vireon::app {
namespace {

using nlohmann::json;
using vireon::testing::ProjectFixture;

using vireon::testing::kNaN;

// Gives each test an empty Drum Rack, a Sampler with its default settings and an audio track, plus
// two short sounds in the samples folder. Tests refer to tracks by id text, which stays valid
// across `rewrite` because the copied document keeps its ids.
class DrumsTest : public ::testing::Test, protected ProjectFixture {
protected:
    DrumsTest() {
        drums = project->addTrack();
        sampler = project->addTrack();
        audio = project->addAudioTrack();
        // Installing the instruments through a document reset, after the tracks are added, also
        // drops the steps those additions made. Tests can then expect `canUndo()` to be false
        // until they make an edit of their own.
        rewrite([&](model::Project& doc) {
            play(doc, drums, "Drum Rack", json{{"pads", json::array()}});
            play(doc, sampler, "Sampler", services::default_instrument_config("Sampler"));
        });
        writeSound("a.wav", 0.1);
        writeSound("b.wav", 0.1, 0.25f);
    }

    // Ids are compared as text because the tests hold them as QString. An id that matches no track
    // leaves the document as it was. The config is moved out at the match, so this relies on track
    // ids being unique.
    static void play(model::Project& doc, const QString& id, const std::string& name, json config) {
        for (model::Track& track : doc.tracks)
            if (QString::fromStdString(model::to_string(track.id)) == id) {
                track.instrumentPatch = name;
                track.instrumentConfig = std::move(config);
            }
    }
    // Installs a copy of the document changed by `edit` as a fresh document.
    template <typename Edit>
    void rewrite(Edit edit) {
        // The edit works on a private copy, so the live document changes in one go when the copy
        // is installed, and the edit itself is not an undo step.
        model::Project copy = project->document();
        edit(copy);
        project->resetDocument(std::move(copy), QString());
    }
    // The id must belong to a track in the current document, since the lookup result is
    // dereferenced without a check.
    const model::Track& trackOf(const QString& id) { return *project->findTrack(id); }
    const json& config(const QString& id) { return trackOf(id).instrumentConfig.get(); }
    // The const `[]` of the JSON library needs the key to exist. That is why the constructor gives
    // the Drum Rack an empty "pads" array instead of an empty config.
    const json& pads() { return config(drums)["pads"]; }
    QString samplePath(const QString& name) {
        return QDir(project->samplesDirectory()).filePath(name);
    }
    // Reports 1 for any change of revision, however large, so it proves that an action did nothing
    // but not that it made exactly one step. Use `undoSteps` for exact counts.
    int stepsAfter(const std::function<void()>& action) {
        const int before = project->revision();
        action();
        return project->revision() == before ? 0 : 1;
    }

    QString drums, sampler, audio;
};

TEST_F(DrumsTest, PadsTakeSoundsOnlyOnTheirSixteenNotes) {
    // The rack covers notes 36 to 51, so 35 and 52 are the nearest notes outside it. The third
    // call uses a good note on a track that is not a Drum Rack. All three are ignored.
    project->setPad(drums, 35, "a.wav");
    project->setPad(drums, 52, "a.wav");
    project->setPad(sampler, 36, "a.wav");
    EXPECT_TRUE(pads().empty());
    EXPECT_FALSE(project->canUndo());

    project->setPad(drums, 36, "a.wav");
    ASSERT_EQ(pads().size(), 1u);
    // A new pad is written with its playing settings spelled out, not just note and sound, so
    // later reads find each of these keys.
    EXPECT_EQ(pads()[0], (json{{"note", 36},
                               {"sample", "a.wav"},
                               {"gain", 1.0},
                               {"tune_cents", 0.0},
                               {"release_ms", 80.0}}));
    project->setPadParameter(drums, 36, "gain", 0.5);
    project->setPad(drums, 36, "b.wav");
    EXPECT_EQ(pads()[0]["sample"], "b.wav");
    EXPECT_EQ(pads()[0]["gain"], 0.5) << "only the sound changes";
    // The same sound again changes nothing and adds no step.
    EXPECT_EQ(stepsAfter([&] { project->setPad(drums, 36, "b.wav"); }), 0);
    EXPECT_FALSE(project->problem());

    // A sound that cannot be read is reported through the problem flag and message, and no pad is
    // made for note 37.
    project->setPad(drums, 37, "missing.wav");
    EXPECT_TRUE(project->problem());
    EXPECT_TRUE(project->message().startsWith("The sound file missing.wav could not be read"));
    EXPECT_EQ(pads().size(), 1u);
    // Three steps: the new pad, its gain and the swapped sound. The repeated sound and the missing
    // file add none.
    EXPECT_EQ(undoSteps(), 3);
}

TEST_F(DrumsTest, ClearingRemovesEveryPadOfTheNote) {
    rewrite([&](model::Project& doc) {
        // Two pads share note 40, one stored as an integer and one as 40.0. Clearing must match by
        // numeric value and go on after the first match, or the second would stay behind.
        play(doc, drums, "Drum Rack",
             json{{"pads",
                   {{{"note", 40}, {"sample", "a.wav"}},
                    {{"note", 38}, {"sample", "b.wav"}},
                    {{"note", 40.0}, {"sample", "b.wav"}}}}});
    });
    EXPECT_EQ(stepsAfter([&] { project->clearPad(drums, 41); }), 0);
    project->clearPad(drums, 40);
    // The extra pair of braces makes the expected value an array holding one object, not the
    // object itself.
    EXPECT_EQ(pads(), (json{{{"note", 38}, {"sample", "b.wav"}}}));
    EXPECT_EQ(undoSteps(), 1);
}

TEST_F(DrumsTest, PadParametersAreClampedToTheSamplerKnobs) {
    project->setPad(drums, 36, "a.wav");
    struct Case {
        const char* key;
        double value;
        double stored;
    };
    // Choke is rounded to a whole group and then limited: 2.4 becomes 2, 2.6 becomes 3 and 20
    // becomes 16. Tuning keeps its fraction, so 30.4 stays 30.4, while gain, release and end are
    // only brought to their nearest limit.
    const Case cases[] = {
        {"choke", 2.4, 2.0},      {"choke", 2.6, 3.0},   {"choke", 20.0, 16.0},
        {"gain", -1.0, 0.0},      {"tune_cents", 30.4, 30.4},
        {"release_ms", 0.0, 1.0}, {"end", 500.0, 180.0},
    };
    for (const auto& c : cases) {
        project->setPadParameter(drums, 36, c.key, c.value);
        // The type is checked apart from the value because `get<double>()` also converts integers,
        // so the comparison below would not notice a rounded choke stored as one.
        ASSERT_TRUE(pads()[0][c.key].is_number_float()) << c.key;
        EXPECT_EQ(pads()[0][c.key].get<double>(), c.stored) << c.key;
    }
    const json before = pads();
    // None of these may touch the pad: "sample" is a field but not a knob, "nonsense" is unknown,
    // and NaN and infinity are refused instead of being clamped.
    for (auto [key, value] : {std::pair{"sample", 1.0},
                              {"nonsense", 1.0},
                              {"gain", kNaN},
                              {"gain", std::numeric_limits<double>::infinity()}})
        EXPECT_EQ(stepsAfter([&] { project->setPadParameter(drums, 36, key, value); }), 0) << key;
    EXPECT_EQ(stepsAfter([&] { project->setPadParameter(drums, 37, "gain", 1.0); }), 0)
        << "no pad on 37";
    // The last choke case above asked for 20 and was stored as 16, so asking for 16 now repeats
    // the stored value.
    EXPECT_EQ(stepsAfter([&] { project->setPadParameter(drums, 36, "choke", 16.0); }), 0)
        << "the value it holds";
    EXPECT_EQ(pads(), before);
}

TEST_F(DrumsTest, AKitSavedIntoTheSamplesFolderLoadsBackWithoutCopies) {
    project->setPad(drums, 36, "a.wav");
    project->setPad(drums, 38, "b.wav");
    project->setPadParameter(drums, 38, "choke", 2.0);
    project->renameTrack(drums, "Beat");
    // `kitFilePath` proposes a name not yet taken, so its answer moves from "Beat" to "Beat 2"
    // once the kit is saved. `kitFileTarget` keeps giving the track's own file name whether or not
    // it exists.
    const QString kit = project->kitFilePath(drums);
    EXPECT_EQ(kit, samplePath("Beat.virkit"));
    ASSERT_TRUE(project->saveKitToFile(drums, kit));
    EXPECT_EQ(project->message(), "Saved 2 pad(s) to " + kit + ".");
    EXPECT_EQ(project->kitFilePath(drums), samplePath("Beat 2.virkit")) << "never the saved kit";
    // The card's own file: named after the track, listed with the folder's kits.
    EXPECT_EQ(project->kitFileTarget(drums), kit);
    EXPECT_EQ(project->kitFiles(), QStringList{"Beat.virkit"});
    EXPECT_EQ(project->kitFileTarget("nonsense"), "");
    // Reading the file with the kit service checks what was written without going through the
    // controller's own loader. The pad's "choke" number comes back as the integer `choke_group`.
    std::vector<services::KitPad> written;
    ASSERT_TRUE(services::read_kit(kit.toStdString(), written, nullptr));
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].sample, "a.wav");
    EXPECT_EQ(written[1].choke_group, 2);

    // Listed after the save, so the kit file itself is already counted. An equal list after
    // loading then means that no sound was copied.
    const auto filesBefore = QDir(project->samplesDirectory()).entryList(QDir::Files);
    // Removing a pad first gives the load something to bring back; otherwise a load that changed
    // nothing would pass the pad checks.
    project->clearPad(drums, 36);
    EXPECT_EQ(project->loadKitFromFile(drums, kit), 2);
    EXPECT_EQ(project->message(), "Loaded 2 pad(s) onto \"Beat\".");
    EXPECT_FALSE(project->problem());
    EXPECT_EQ(QDir(project->samplesDirectory()).entryList(QDir::Files), filesBefore);
    EXPECT_EQ(pads().size(), 2u);
    EXPECT_EQ(pads()[0]["sample"], "a.wav");
    EXPECT_EQ(pads()[1]["choke"], 2);
    EXPECT_EQ(project->undoText(), "Load drum kit");
}

TEST_F(DrumsTest, AKitSavedElsewhereNamesItsSoundsInTheSamplesFolder) {
    project->setPad(drums, 36, "a.wav");
    const QString kit = QDir(project->projectsDirectory()).filePath("elsewhere.virkit");
    ASSERT_TRUE(project->saveKitToFile(drums, kit, "Mine"));
    std::vector<services::KitPad> written;
    // The kit lies outside the samples folder and names its sound by a path leading back there, so
    // the reader is given that folder as well. Loading turns the path back into the plain name
    // "a.wav".
    ASSERT_TRUE(services::read_kit(kit.toStdString(), written, nullptr,
                                   project->samplesDirectory().toStdString()));
    EXPECT_EQ(written[0].sample, "../samples/a.wav");
    project->clearPad(drums, 36);
    EXPECT_EQ(project->loadKitFromFile(drums, kit), 1);
    EXPECT_EQ(pads()[0]["sample"], "a.wav");
}

TEST_F(DrumsTest, KitSoundsKeepApartFromOtherSoundsOfTheSameName) {
    const QString folder = data.folder("kit");
    QDir().mkpath(folder + "/one");
    QDir().mkpath(folder + "/two");
    writeSound(folder + "/one/snare.wav", 0.1, 0.1f);
    writeSound(folder + "/two/snare.wav", 0.1, 0.2f);
    writeSound(folder + "/a.wav", 0.1, 0.3f); // not the samples folder's a.wav
    const QString kit = folder + "/k.virkit";
    // Two rules for clashing names are at work. Pad 38 takes snare.wav, pad 40 has a different
    // snare.wav and gets its note as a prefix, and pad 41 shares the source of pad 38 and so its
    // file. Pad 42 clashes with a file already in the samples folder and gets a number instead.
    ASSERT_TRUE(services::write_kit(kit.toStdString(), "",
                                    {{38, "", "one/snare.wav"},
                                     {40, "", "two/snare.wav"},
                                     {41, "", "one/snare.wav"},
                                     {42, "", "a.wav"}},
                                    nullptr));
    EXPECT_EQ(project->loadKitFromFile(drums, kit), 4);
    EXPECT_EQ(pads()[0]["sample"], "snare.wav");
    EXPECT_EQ(pads()[1]["sample"], "40_snare.wav");
    EXPECT_EQ(pads()[2]["sample"], "snare.wav") << "one source, one file";
    // The samples folder's own a.wav is kept; the kit's lands beside it.
    EXPECT_EQ(pads()[3]["sample"], "a (2).wav");
    EXPECT_TRUE(project->message().contains("a.wav as a (2).wav"))
        << project->message().toStdString();
    EXPECT_EQ(project->sampleFile("a.wav")->seconds, 0.1);
    // A second load finds every sound in place and copies nothing.
    const auto files = QDir(project->samplesDirectory()).entryList(QDir::Files);
    // Loading again must settle on "a (2).wav", the copy made before, and not go on to a third
    // name.
    EXPECT_EQ(project->loadKitFromFile(drums, kit), 4);
    EXPECT_EQ(pads()[3]["sample"], "a (2).wav");
    EXPECT_EQ(QDir(project->samplesDirectory()).entryList(QDir::Files), files);
}

TEST_F(DrumsTest, KitSoundsOutsideTheKitAndTheSamplesFolderAreRefused) {
    const QString folder = data.folder("kit");
    const QString secret = data.folder("secret");
    QDir().mkpath(folder);
    QDir().mkpath(secret);
    writeSound(secret + "/key.wav", 0.1);
    ASSERT_TRUE(QFile::link(secret + "/key.wav", folder + "/link.wav"));
    // Two ways out of the kit's folder: a relative path that climbs above it, and a link that lies
    // inside but points outside. Checking the written path alone would miss the second.
    for (const char* sample : {"../secret/key.wav", "link.wav"}) {
        const QString kit = folder + "/k.virkit";
        ASSERT_TRUE(services::write_kit(kit.toStdString(), "", {{36, "", sample}}, nullptr));
        EXPECT_EQ(project->loadKitFromFile(drums, kit), -1) << sample;
        EXPECT_TRUE(project->problem());
        // Both names are looked for, since a copy could have been named after the link or after
        // the file it points to.
        EXPECT_FALSE(QFileInfo::exists(samplePath("key.wav")));
        EXPECT_FALSE(QFileInfo::exists(samplePath("link.wav")));
    }
    EXPECT_FALSE(project->canUndo());
}

TEST_F(DrumsTest, LoadingAKitOntoAnotherInstrumentIsOneStep) {
    const QString synth = project->addTrack();
    // The reset also drops the step made by adding the track, so the single step counted below is
    // the kit load.
    rewrite([&](model::Project& doc) { play(doc, synth, "Glass Bell", json{{"x", 1}}); });
    const QString folder = data.folder("kit");
    QDir().mkpath(folder);
    writeSound(folder + "/kick.wav", 0.1);
    const QString kit = folder + "/k.virkit";
    ASSERT_TRUE(services::write_kit(kit.toStdString(), "", {{36, "", "kick.wav"}}, nullptr));

    EXPECT_EQ(project->loadKitFromFile(audio, kit), -1);
    EXPECT_EQ(project->message(), "Pick a MIDI track to put the kit on.");
    EXPECT_EQ(project->loadKitFromFile(synth, kit), 1);
    EXPECT_EQ(trackOf(synth).instrumentPatch, "Drum Rack");
    // Counting undoes the load, so the two checks after it see the old instrument and its config
    // together again. The patch, its config and the pads must therefore change in one step.
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_EQ(trackOf(synth).instrumentPatch, "Glass Bell");
    EXPECT_EQ(config(synth), (json{{"x", 1}}));
    EXPECT_TRUE(QFileInfo::exists(samplePath("kick.wav"))) << "copied files stay";
}

TEST_F(DrumsTest, SavingRefusals) {
    EXPECT_FALSE(project->saveKitToFile("nope", samplePath("x.virkit")));
    EXPECT_EQ(project->message(), "Kit not saved: no track with that id.");
    project->renameTrack(sampler, "Keys");
    EXPECT_FALSE(project->saveKitToFile(sampler, samplePath("x.virkit")));
    EXPECT_EQ(project->message(),
              "Kit not saved: \"Keys\" is not a Drum Rack — a kit is a set of drum pads.");
    // The rack exists but is still empty, so this reaches the third reason for refusal, after an
    // unknown track and a wrong instrument. The last check confirms that no refused save left a
    // file.
    EXPECT_FALSE(project->saveKitToFile(drums, samplePath("x.virkit")));
    EXPECT_EQ(project->message(),
              "Kit not saved: this Drum Rack has no pads with a sound on them.");
    EXPECT_FALSE(QFileInfo::exists(samplePath("x.virkit")));
}

TEST_F(DrumsTest, SlicingMakesADrumRackOfTheSamplersSound) {
    project->sliceToDrumRack(sampler, 4);
    EXPECT_EQ(project->message(), "Drop a sound on the Sampler before slicing it.");
    EXPECT_FALSE(project->canUndo());
    project->sliceToDrumRack(drums, 4);
    EXPECT_EQ(project->message(),
              "Slice to Drum Rack works on a Sampler track that has a sound loaded.");

    // The slice count is held between 1 and 16, the number of pads a rack has: 0 makes one pad, 40
    // makes sixteen, and 4 is used as it is.
    for (auto [count, made] : {std::pair{0, 1}, {40, 16}, {4, 4}}) {
        // Each round needs a Sampler holding a sound and an empty history, because slicing turns
        // this same track into a Drum Rack.
        rewrite([&](model::Project& doc) {
            json cfg = services::default_instrument_config("Sampler");
            cfg["sample"] = "a.wav";
            play(doc, sampler, "Sampler", cfg);
        });
        project->sliceToDrumRack(sampler, count);
        EXPECT_EQ(trackOf(sampler).instrumentPatch, "Drum Rack");
        const json& made_pads = config(sampler)["pads"];
        ASSERT_EQ(made_pads.size(), static_cast<std::size_t>(made)) << count;
        EXPECT_EQ(made_pads[0]["note"], 36);
        EXPECT_EQ(made_pads.back()["sample"], "a.wav");
        // The last slice runs to the end of the sound, which is 0.1 seconds long.
        EXPECT_NEAR(made_pads.back()["end"].get<double>(), 0.1, 1e-6);
        EXPECT_EQ(project->undoText(), "Slice to Drum Rack");
        EXPECT_EQ(undoSteps(), 1);
    }
}

TEST_F(DrumsTest, SamplerKnobsAreClampedAndConverted) {
    struct Case {
        const char* key;
        double value;
        // Kept as JSON so the comparison covers the type too: a loop stored as the number 1 would
        // not equal `true`.
        json stored;
    };
    // The root note is rounded and held to 0 to 127, so 60.5 becomes 61. Loop becomes a boolean
    // that turns on at 0.5. The others stay numbers, even one_shot at 0.3 and voice at 3.4.
    const Case cases[] = {
        {"root_note", 60.5, 61}, {"root_note", 200.0, 127}, {"root_note", -3.0, 0},
        {"loop", 0.5, true},     {"loop", 0.49, false},     {"loop", 7.0, true},
        {"one_shot", 0.3, 0.3},  {"voice", 3.4, 3.4},       {"release_ms", 0.0, 1.0},
    };
    for (const auto& c : cases) {
        project->setSamplerParameter(sampler, c.key, c.value);
        EXPECT_EQ(config(sampler)[c.key], c.stored) << c.key << " " << c.value;
    }
    const int steps = undoSteps();
    // Counting the steps undid them, so the cases are applied again to bring the Sampler back to
    // its final values before the no-change checks.
    for (const auto& c : cases) project->setSamplerParameter(sampler, c.key, c.value);
    const json settled = config(sampler);
    // Asking for loop at 7.0 converts to `true`, which the last loop case already stored, so it
    // counts as no change. The other three are refused: two values are not finite, and "sample" is
    // not a knob.
    for (auto [key, value] : {std::pair{"root_note", kNaN},
                              {"gain", -std::numeric_limits<double>::infinity()},
                              {"sample", 1.0},
                              {"loop", 7.0}})
        EXPECT_EQ(stepsAfter([&] { project->setSamplerParameter(sampler, key, value); }), 0) << key;
    EXPECT_EQ(config(sampler), settled);
    // Nine cases ran. The lower bound leaves room for one whose result equals the value the
    // Sampler already held.
    EXPECT_GE(steps, 8);
    EXPECT_EQ(stepsAfter([&] { project->setSamplerParameter(drums, "gain", 0.5); }), 0);
}

TEST_F(DrumsTest, TheSamplersSound) {
    project->setSamplerSample(sampler, "a.wav");
    EXPECT_EQ(config(sampler)["sample"], "a.wav");
    EXPECT_EQ(config(sampler)["root_note"],
              services::default_instrument_config("Sampler")["root_note"]);
    project->setSamplerSample(sampler, "../a.wav");
    EXPECT_EQ(project->message(), "../a.wav is not a plain file name.");
    EXPECT_EQ(config(sampler)["sample"], "a.wav");
    project->setSamplerSample(sampler, "");
    EXPECT_EQ(config(sampler)["sample"], "");
    EXPECT_EQ(stepsAfter([&] { project->setSamplerSample(sampler, ""); }), 0);
    EXPECT_EQ(stepsAfter([&] { project->setSamplerSample(drums, "a.wav"); }), 0);
    // Two accepted changes make two steps. The refused path, the repeated value and the call on a
    // Drum Rack add none.
    EXPECT_EQ(undoSteps(), 2);
}

} // namespace
} // namespace vireon::app
