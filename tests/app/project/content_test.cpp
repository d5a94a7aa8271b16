/*
 * Exercises loading from the Content Library: items are looked up by category and key in
 * index.json, their files are found inside the content folder, and sounds are copied into the
 * samples folder before a track is edited to use them. The fixture gives each test its own content
 * and samples folders, and the tests write sounds, kits and the index there before calling the
 * load functions. Results are judged by exact message, by the ok and problem flags, by the bytes
 * and names in the samples folder, and by the editor's change count, so a refused load must leave
 * both folder and project as they were.
 */
#include "app/project/content.h"
#include "app/project/kits.h"

#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/patch.h"
#include "engine/instruments/patch_file.h"
#include "engine/sample_format.h"
#include "model/project_file.h"
#include "model/records.h"
#include "services/audio_files/audio_writers.h"
#include "services/content/kit_manifest.h"
#include "tests/app/project/feature_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace vireon::app::project {
namespace {

using nlohmann::json;

// Reads a whole file so that two sounds can be compared byte for byte. A file that can't be opened
// gives a marker text instead of an empty string, so it can't be mistaken for an empty file.
std::string contentBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the parent folders first, because an ofstream doesn't create them and would fail without
// a word. The stream is a temporary, so the file is flushed and closed by the time this returns.
void writeContentText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A short mono sound whose content depends on `level`.
void writeLevelSound(const std::string& path, float level) {
    // Other helpers may rely on the folder this makes: the symlink tests put a link beside a sound
    // written here.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // 480 samples at 48000 per second make 10 ms. Equal levels give equal files and different
    // levels give different ones, which is how the tests set up "the same sound" and "a different
    // namesake".
    const std::vector<float> samples(480, level);
    // A fatal assertion leaves only this helper, not the test that called it, so a failed write is
    // reported here and the test still runs on.
    ASSERT_TRUE(services::write_wav(path, samples, 1, 48000, engine::SampleFormat::pcm16, nullptr));
}

// Holds the two folders that the load functions take and wraps those functions so that tests pass
// only a key and, for kits, a track. No index.json exists until a test calls writeIndex, and the
// first test depends on that.
class ContentFeatureTest : public ::testing::Test, protected testing::FeatureFixture {
protected:
    ContentFeatureTest() {
        std::filesystem::create_directories(root.path() / "content");
        std::filesystem::create_directories(root.path() / "samples");
        contentDir = root.file("content");
        samplesDir = root.file("samples");
    }
    std::string lib(const std::string& name) const { return root.file("content/" + name); }
    std::string sample(const std::string& name) const { return root.file("samples/" + name); }
    // Replaces the whole index, so a test has to list all the items it needs in one call.
    void writeIndex(const json& index) { writeContentText(lib("index.json"), index.dump()); }
    // Collects names only. Comparing the set before and after a load shows that no file was added,
    // removed or renamed; a changed sound has to be caught with contentBytes.
    std::set<std::string> sampleFiles() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(samplesDir))
            names.insert(entry.path().filename().string());
        return names;
    }
    // A kit "808" in kits/808/ whose pads play the given sounds.
    void writeKit(const std::vector<std::pair<int, std::string>>& pads) {
        // Each pad gets gain 0.5 and choke group 2 but no tuning, release, start or end, so the
        // loaded pads show which defaults the loader fills in.
        json list = json::array();
        for (const auto& [note, file] : pads)
            list.push_back({{"note", note}, {"sample", file}, {"gain", 0.5}, {"choke_group", 2}});
        writeContentText(
            lib("kits/808/808.virkit"),
            json{{"format", "vireon-kit"}, {"format_version", 1}, {"pads", list}}.dump());
    }
    // Returns a reference into the track's stored config, so take a copy if the pads are needed
    // after a further edit. A track without pads makes at() throw, which fails the test.
    const json& padsOf(const std::string& track) {
        return trackOf(track).instrumentConfig.get().at("pads");
    }
    // The bool tells whether a file was copied: true for a new copy, false when the same sound was
    // already there. Both count as success.
    Result<bool> loadSample(const std::string& key) {
        return load_content_sample(contentDir, samplesDir, key);
    }
    Result<> loadKit(const std::string& track, const std::string& key) {
        return load_content_kit(editor(), track, key, contentDir, samplesDir);
    }

    testing::FeatureFolder root;
    // A second folder beside root, for files that really exist but lie outside the library. A
    // refusal then can't be explained by a missing file.
    testing::FeatureFolder outside;
    std::string contentDir, samplesDir;
};

// One reason, naming the full index path, has to come back through listing, sample loading, kit
// loading and lookup alike.
TEST_F(ContentFeatureTest, WithoutAnIndexEveryOperationSaysWhy) {
    const std::string expected =
        "No Content Library is set up (the Content Library folder has no index.json (" +
        lib("index.json") + ")).";
    const Result<std::vector<services::ContentItem>> items = content_items(contentDir);
    EXPECT_FALSE(items.ok());
    EXPECT_EQ(items.message(), expected);
    EXPECT_EQ(loadSample("kick").message(), expected);
    EXPECT_TRUE(loadSample("kick").problem());
    EXPECT_EQ(loadKit(addTrack(), "808").message(), expected);
    // The last argument is the text for a key that isn't found. Without an index that text must
    // not be used, since the index error is the real cause.
    EXPECT_EQ(
        find_content_item(contentDir, {services::ContentCategory::DemoProjects}, "demo", "missing")
            .message(),
        expected);
}

// Covers ordering and tolerance of malformed entries: one bad entry or category is skipped and the
// rest of the index still loads.
TEST_F(ContentFeatureTest, ItemsGoByCategoryThenKey) {
    // Five entries go in and three come out. The presets category is an array instead of an object
    // and "bad" is a string instead of an object, so both are dropped.
    writeIndex({{"kits",
                 {{"zebra", {{"name", "A kit"}, {"files", {"z.virkit", 3}}}},
                  {"alpha", {{"name", ""}, {"license", "CC0"}, {"tags", {"dry", 1, "808"}}}}}},
                {"presets", json::array({{{"name", "p"}}})},
                {"one-shots", {{"kick", {{"name", "Kick"}}}, {"bad", "not an object"}}}});
    const Result<std::vector<services::ContentItem>> items = content_items(contentDir);
    ASSERT_TRUE(items.ok());
    ASSERT_EQ(items.value().size(), 3u);
    // Sorting is by key, not by displayed name: "zebra" is called "A kit", which would come first
    // if names decided.
    EXPECT_EQ(items.value()[0].key, "alpha");
    // The index gives this item an empty name, so its key stands in.
    EXPECT_EQ(items.value()[0].name, "alpha");
    EXPECT_EQ(items.value()[1].key, "zebra");
    // The file list held "z.virkit" and the number 3; only the string is kept.
    EXPECT_EQ(items.value()[1].files, std::vector<std::string>{"z.virkit"});
    EXPECT_EQ(items.value()[2].category, services::ContentCategory::OneShots);
    // "kick" exists, but as a one-shot. A lookup limited to presets has to miss it and return the
    // caller's text unchanged.
    const Result<services::ContentItem> missing = find_content_item(
        contentDir, {services::ContentCategory::Presets}, "kick", "No such preset.");
    EXPECT_EQ(missing.message(), "No such preset.") << "another category's key";
    EXPECT_EQ(find_content_item(contentDir, {services::ContentCategory::OneShots}, "kick", "")
                  .value()
                  .name,
              "Kick");
}

// Four entries point at sounds that exist yet must be refused, each for its own reason: an
// upper-case extension, a path that climbs out, a symlink that leads out and an absolute path.
TEST_F(ContentFeatureTest, OneShotFilesMustBeWavsInsideTheLibrary) {
    writeLevelSound(outside.file("x.wav"), 0.5f);
    writeLevelSound(lib("sounds/KICK.WAV"), 0.5f);
    // The sounds folder must exist before the link is made, so this has to follow the write of
    // KICK.WAV.
    std::filesystem::create_symlink(outside.file("x.wav"), lib("sounds/link.wav"));
    // Climbing out of the library to the outside folder.
    const std::string climb = "a/../../../" + outside.path().filename().string() + "/x.wav";
    writeIndex({{"one-shots",
                 {{"upper", {{"name", "Upper"}, {"files", {"sounds/KICK.WAV"}}}},
                  {"climb", {{"name", "Climb"}, {"files", {climb}}}},
                  {"link", {{"name", "Link"}, {"files", {"sounds/link.wav"}}}},
                  {"absolute", {{"name", "Absolute"}, {"files", {outside.file("x.wav")}}}}}}});
    // Taken before the loads so that the final comparison shows that no refusal left a file
    // behind.
    const std::set<std::string> before = sampleFiles();
    for (const char* key : {"upper", "climb", "link", "absolute"}) {
        std::string name = key;
        // Turns the key into the name given in the index, "upper" into "Upper", because the
        // refusal quotes the name and not the key.
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
        const Result<bool> loaded = loadSample(key);
        EXPECT_EQ(loaded.message(), "The sound \"" + name + "\" has no usable .wav file.");
        EXPECT_TRUE(loaded.problem());
    }
    // An unknown key has no name to quote, so here the key itself appears. The wording covers both
    // categories that sounds are loaded from.
    EXPECT_EQ(loadSample("nope").message(),
              "The Content Library has no one-shot or loop named \"nope\".");
    EXPECT_EQ(loadSample("").message(), "Pick a sound to add.");
    EXPECT_EQ(sampleFiles(), before);
}

// Copying depends on content, not just on the name: the same sound is reused, while a different
// sound under a taken name gets the next free number.
TEST_F(ContentFeatureTest, AOneShotIsCopiedOnceAndADifferentNamesakeTakesAFreeName) {
    writeLevelSound(lib("sounds/Riser.wav"), 0.5f);
    writeLevelSound(lib("loops/Kick.wav"), 0.125f);
    writeLevelSound(sample("Kick.wav"), 0.75f); // another Kick.wav is there already
    writeIndex({{"one-shots", {{"riser", {{"name", "Riser"}, {"files", {"sounds/Riser.wav"}}}}}},
                {"loops", {{"kick", {{"name", "Kick loop"}, {"files", {"loops/Kick.wav"}}}}}}});
    // Remembers the user's own file so that the test can show that it was not overwritten.
    const std::string theirKick = contentBytes(sample("Kick.wav"));

    Result<bool> loaded = loadSample("riser");
    EXPECT_EQ(loaded.message(), "Added “Riser.wav” to your samples folder.");
    EXPECT_TRUE(loaded.value()) << "copied";
    EXPECT_FALSE(loaded.problem());
    EXPECT_EQ(contentBytes(sample("Riser.wav")), contentBytes(lib("sounds/Riser.wav")));
    // The second load finds an identical Riser.wav and reports success with the value false, so
    // callers can tell "already there" from "added" without treating it as a problem.
    loaded = loadSample("riser");
    EXPECT_EQ(loaded.message(), "“Riser.wav” is already in your samples folder.");
    EXPECT_FALSE(loaded.value()) << "nothing copied";
    EXPECT_FALSE(loaded.problem());

    EXPECT_EQ(loadSample("kick").message(),
              "Added “Kick (2).wav” to your samples folder; a different “Kick.wav” is already "
              "there.");
    EXPECT_EQ(contentBytes(sample("Kick.wav")), theirKick);
    EXPECT_EQ(contentBytes(sample("Kick (2).wav")), contentBytes(lib("loops/Kick.wav")));
    // Kick.wav still differs, but Kick (2).wav now holds the same sound, so it is reused and no
    // Kick (3).wav appears.
    EXPECT_EQ(loadSample("kick").message(), "“Kick (2).wav” is already in your samples folder.");
}

// When the plain name is taken by a different sound, the kit's copy is first given the pad's note
// as a prefix: Kick.wav on note 36 becomes 36_Kick.wav.
TEST_F(ContentFeatureTest, AKitNextToADifferentNamesakeArrivesPrefixedAndIsReusedNextTime) {
    writeLevelSound(lib("kits/808/Kick.wav"), 0.5f);
    writeLevelSound(lib("kits/808/Clave.wav"), 0.25f);
    writeLevelSound(sample("Kick.wav"), 0.75f);
    writeKit({{36, "Kick.wav"}, {37, "Clave.wav"}});
    writeIndex({{"kits", {{"808", {{"name", "Eight"}, {"files", {"kits/808/808.virkit"}}}}}}});
    const std::string track = addTrack();
    const std::string theirKick = contentBytes(sample("Kick.wav"));
    // Read after addTrack, which itself raises the count.
    const int before = changes;

    const Result<> loaded = loadKit(track, "808");
    EXPECT_EQ(loaded.message(), "The track now plays the “Eight” kit.");
    EXPECT_FALSE(loaded.problem());
    // The count rises by more than one for a single undoable step, so compare it with the value
    // before and don't read it as a number of steps.
    EXPECT_EQ(changes, before + 4); // one transaction of two commands
    EXPECT_EQ(undoText(), "Set drum kit");
    EXPECT_EQ(trackOf(track).instrumentPatch, "Drum Rack");
    // The kit file gave only note, sample, gain and choke group. The rest are defaults filled in
    // on loading, and the file's "choke_group" is stored on the track as "choke".
    const json expected = json::array({{{"note", 36},
                                        {"sample", "36_Kick.wav"},
                                        {"gain", 0.5},
                                        {"tune_cents", 0.0},
                                        {"release_ms", 100.0},
                                        {"start", 0.0},
                                        {"end", 0.0},
                                        {"choke", 2}},
                                       {{"note", 37},
                                        {"sample", "Clave.wav"},
                                        {"gain", 0.5},
                                        {"tune_cents", 0.0},
                                        {"release_ms", 100.0},
                                        {"start", 0.0},
                                        {"end", 0.0},
                                        {"choke", 2}}});
    EXPECT_EQ(padsOf(track), expected);
    EXPECT_EQ(contentBytes(sample("Kick.wav")), theirKick);
    EXPECT_EQ(contentBytes(sample("36_Kick.wav")), contentBytes(lib("kits/808/Kick.wav")));

    // Again: the copies are the same sounds, so nothing is copied or renamed.
    const std::set<std::string> files = sampleFiles();
    // A fresh track makes the pads come from the second load alone and not from what the first one
    // left on the track.
    const std::string other = addTrack();
    EXPECT_EQ(loadKit(other, "808").message(), "The track now plays the “Eight” kit.");
    EXPECT_EQ(padsOf(other), expected);
    EXPECT_EQ(sampleFiles(), files);
}

// Here both the plain name and the note-prefixed name are taken by other sounds, so the loader
// must fall through to a numbered name and say so in its message.
TEST_F(ContentFeatureTest, AKitNeverPlaysADifferentSoundUnderItsName) {
    writeLevelSound(lib("kits/808/Kick.wav"), 0.5f);
    writeLevelSound(lib("kits/808/Clave.wav"), 0.25f);
    writeKit({{36, "Kick.wav"}, {37, "Clave.wav"}});
    writeIndex({{"kits", {{"808", {{"name", "Eight"}, {"files", {"kits/808/808.virkit"}}}}}}});
    writeLevelSound(sample("Kick.wav"), 0.9f);     // a different Kick.wav
    writeLevelSound(sample("36_Kick.wav"), 0.75f); // another kit's kick on that name
    // The same level as the library's clave, so it is used where it is: it isn't counted as
    // renamed and no 37_Clave.wav is made.
    writeLevelSound(sample("Clave.wav"), 0.25f);   // the same clave, already there
    const std::string theirs = contentBytes(sample("36_Kick.wav"));
    const std::string track = addTrack();

    // Only the numbered name is reported. In the previous test a note prefix alone added nothing
    // to the message.
    EXPECT_EQ(loadKit(track, "808").message(),
              "The track now plays the “Eight” kit. 1 sound(s) took new names: different files "
              "of their names are already in your samples folder.");
    EXPECT_EQ(padsOf(track)[0]["sample"], "Kick (2).wav");
    EXPECT_EQ(padsOf(track)[1]["sample"], "Clave.wav");
    EXPECT_EQ(contentBytes(sample("36_Kick.wav")), theirs);
    EXPECT_EQ(contentBytes(sample("Kick (2).wav")), contentBytes(lib("kits/808/Kick.wav")));
    EXPECT_FALSE(std::filesystem::exists(sample("37_Clave.wav")));
}

// Tells two failures apart: a sound that leads out of the library rejects the whole kit as
// unreadable, while sounds that are merely missing leave a readable kit with nothing to copy.
TEST_F(ContentFeatureTest, KitSoundsOutsideTheLibraryAreNeverCopied) {
    writeLevelSound(outside.file("id_key.wav"), 0.5f);
    // writeKit would create this folder too, but it runs later and the link needs it now.
    std::filesystem::create_directories(lib("kits/808"));
    std::filesystem::create_symlink(outside.file("id_key.wav"), lib("kits/808/Key.wav"));
    writeKit({{36, "Key.wav"}, {38, "Missing.wav"}});
    writeIndex({{"kits", {{"808", {{"name", "Eight"}, {"files", {"kits/808/808.virkit"}}}}}}});
    const std::string track = addTrack();
    const std::set<std::string> before = sampleFiles();
    const int changesBefore = changes;

    Result<> loaded = loadKit(track, "808");
    // rfind with position 0 can match only at the start, so this checks the opening of the message
    // and leaves the detailed reason free to change.
    EXPECT_EQ(loaded.message().rfind("Could not read the kit \"Eight\": ", 0), 0u)
        << loaded.message();
    EXPECT_TRUE(loaded.problem());
    EXPECT_EQ(sampleFiles(), before);
    // Rewrites the same kit file without the linked sound, so only the missing one is left to
    // judge.
    writeKit({{38, "Missing.wav"}});
    loaded = loadKit(track, "808");
    EXPECT_EQ(loaded.message(),
              "None of the kit's sounds could be copied in — check the Content Library files.");
    EXPECT_TRUE(loaded.problem());
    EXPECT_EQ(sampleFiles(), before);
    // Has to be checked before the audio track is added below, since that would raise the count as
    // well.
    EXPECT_EQ(changes, changesBefore);
    EXPECT_EQ(trackOf(track).instrumentPatch, "");

    // An audio track and an unknown id get the same answer, so the caller need not tell them
    // apart.
    const std::string audio = addTrack("Audio", model::TrackKind::Audio);
    EXPECT_EQ(loadKit(audio, "808").message(), "Pick a MIDI track to put the kit on.");
    EXPECT_EQ(loadKit("nope", "808").message(), "Pick a MIDI track to put the kit on.");
    EXPECT_EQ(loadKit(track, "909").message(),
              "The Content Library has no drum kit named \"909\".");
}

// Loading from the library and loading the same file directly must store equal pads; otherwise a
// kit would sound different depending on how it was opened.
TEST_F(ContentFeatureTest, BothKitDoorsGiveTheSamePadsStartAndEndIncluded) {
    writeLevelSound(lib("kits/808/Trim.wav"), 0.5f);
    writeLevelSound(lib("kits/808/Whole.wav"), 0.25f);
    const std::string kit = lib("kits/808/808.virkit");
    // The pad values go by position: after gain 0.5 come two more values, then start 0.125, end
    // 0.75 and choke group 1. The second pad stops after its sample, so its other fields keep
    // their defaults.
    ASSERT_TRUE(services::write_kit(
        kit, "Eight",
        {{38, "", "Trim.wav", 0.5, 25.0, 60.0, 0.125, 0.75, 1}, {40, "", "Whole.wav"}}, nullptr));
    writeIndex({{"kits", {{"808", {{"name", "Eight"}, {"files", {"kits/808/808.virkit"}}}}}}});
    const std::string fromLibrary = addTrack();
    const std::string fromFile = addTrack();

    EXPECT_TRUE(loadKit(fromLibrary, "808").ok());
    // An empty string from a path check means "accepted". The first check is for the kit file, the
    // second for its sounds.
    const auto anyPath = [](const std::string&) { return std::string(); };
    // By now the first load has put both sounds in the samples folder, so this one finds identical
    // files and the names agree.
    const Result<int> loaded = load_kit_file(editor(), fromFile, kit, samplesDir, anyPath, anyPath);
    EXPECT_EQ(loaded.valueOr(-1), 2);
    EXPECT_FALSE(loaded.problem()) << loaded.message();
    const json pads = padsOf(fromFile);
    EXPECT_EQ(padsOf(fromLibrary), pads);
    ASSERT_EQ(pads.size(), 2u);
    EXPECT_EQ(pads[0]["start"], 0.125);
    EXPECT_EQ(pads[0]["end"], 0.75);
    EXPECT_EQ(pads[0]["gain"], 0.5);
    EXPECT_EQ(pads[0]["choke"], 1);
    EXPECT_EQ(pads[1]["start"], 0.0);
    EXPECT_EQ(pads[1]["end"], 0.0);
}

// Runs the refusals first on one track, so a single change count at the end shows that none of
// them edited it, and then places a working preset.
TEST_F(ContentFeatureTest, APresetBecomesTheTracksCustomInstrumentInOneStep) {
    engine::Patch lead = engine::builtin_patches().front();
    lead.name = "Library Lead";
    // Written only to bring the presets folder into being before patches are saved in it.
    writeContentText(lib("presets/.keep"), "");
    ASSERT_TRUE(engine::save_patch_file(lib("presets/lead.virpatch"), lead, nullptr));
    engine::Patch silent; // no modules: it cannot play
    ASSERT_TRUE(engine::save_patch_file(lib("presets/silent.virpatch"), silent, nullptr));
    writeContentText(lib("presets/broken.virpatch"), "{ nope");
    // "silent" reads well but can't play, "broken" can't be parsed and "none" names a file with
    // another extension, so each is stopped at a different stage with its own message.
    writeIndex({{"presets",
                 {{"lead", {{"name", "Lead"}, {"files", {"presets/lead.virpatch"}}}},
                  {"silent", {{"name", "Silent"}, {"files", {"presets/silent.virpatch"}}}},
                  {"broken", {{"name", "Broken"}, {"files", {"presets/broken.virpatch"}}}},
                  {"none", {{"name", "None"}, {"files", {"presets/lead.zano"}}}}}}});
    const std::string track = addTrack();
    const auto preset = [&](const std::string& id, const std::string& key) {
        return set_content_preset(editor(), id, key, contentDir);
    };
    const int before = changes;
    EXPECT_TRUE(
        preset(track, "silent").message().starts_with("The preset \"Silent\" can't play yet: "));
    EXPECT_TRUE(preset(track, "broken").message().starts_with("Could not load Broken: "));
    EXPECT_EQ(preset(track, "none").message(), "The preset \"None\" has no usable .virpatch file.");
    EXPECT_EQ(preset(track, "nope").message(), "The Content Library has no preset named \"nope\".");
    const Result<> audio = preset(addTrack("Audio", model::TrackKind::Audio), "lead");
    EXPECT_EQ(audio.message(), "Pick a MIDI track to put the preset on.");
    EXPECT_TRUE(audio.problem());
    // Adding the audio track accounts for the one change, so the five refused presets account for
    // none.
    EXPECT_EQ(changes, before + 1); // the audio track only
    EXPECT_EQ(trackOf(track).instrumentPatch, "");

    const Result<> placed = preset(track, "lead");
    EXPECT_EQ(placed.message(), "The track now plays “Lead” from the Content Library.");
    EXPECT_FALSE(placed.problem());
    EXPECT_EQ(undoText(), "Set custom instrument from a patch");
    // The track takes the name stored inside the patch, "Library Lead", while the message uses the
    // index name, "Lead".
    EXPECT_EQ(trackOf(track).instrumentPatch, "Custom: Library Lead");
    EXPECT_TRUE(trackOf(track).instrumentConfig.get().contains("zano"));
}

// Reading a demo takes no editor: it returns a project and leaves the open one alone. Both ways of
// failing, a bad entry and a bad file, give a reason instead of a project.
TEST_F(ContentFeatureTest, ADemoIsReadFromItsProjectFileOrRefusedWithTheReason) {
    model::Project demo;
    demo.name = "Demo Song";
    ASSERT_TRUE(model::save_project_file(lib("demos/song.virproj"), demo, nullptr, {}));
    writeContentText(lib("demos/broken.virproj"), "{ not a project");
    // The "kit" entry points at a valid project file but is listed under kits, which shows that
    // the category decides and not the file's extension.
    writeIndex({{"demo-projects",
                 {{"song", {{"name", "Song"}, {"files", {"demos/song.virproj"}}}},
                  {"broken", {{"name", "Broken"}, {"files", {"demos/broken.virproj"}}}},
                  {"bare", {{"name", "Bare"}, {"files", {"demos/song.txt"}}}}}},
                {"kits", {{"kit", {{"name", "Kit"}, {"files", {"demos/song.virproj"}}}}}}});

    const Result<model::Project> opened = read_content_demo(contentDir, "song", samplesDir, logger);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened.value().name, "Demo Song");
    // The message uses the index name, whereas the returned project keeps its own name, "Demo
    // Song".
    EXPECT_EQ(opened.message(), "Opened Song");
    EXPECT_FALSE(opened.problem());

    struct Case {
        const char* key;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"other", "The Content Library has no demo project named \"other\"."},
        {"kit", "The Content Library has no demo project named \"kit\"."},
        {"bare", "The demo project \"Bare\" has no usable .virproj file."},
    };
    for (const Case& c : cases) {
        const Result<model::Project> refused =
            read_content_demo(contentDir, c.key, samplesDir, logger);
        EXPECT_FALSE(refused) << c.key;
        EXPECT_EQ(refused.message(), c.refusal);
        EXPECT_TRUE(refused.problem()) << c.key;
    }
    // Kept out of the table because the table compares whole messages, and here only the opening
    // is fixed.
    const Result<model::Project> broken =
        read_content_demo(contentDir, "broken", samplesDir, logger);
    EXPECT_FALSE(broken);
    EXPECT_EQ(broken.message().rfind("Could not open Broken: ", 0), 0u) << broken.message();
}

} // namespace
} // namespace vireon::app::project
