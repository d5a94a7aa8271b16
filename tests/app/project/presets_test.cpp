/*
 * Tests applying, listing, saving, removing and importing instrument presets against a real editor
 * and a presets folder on disk. The fixture supplies tracks, bank files and thin wrappers that
 * pass in the editor, folder and logger, so a test names just the track, source and preset. A
 * typical test writes banks, runs an edit, then checks the returned Result, the track's settings
 * and the counter of document changes. That counter matters as much as the result, because a
 * refused or repeated edit must leave it alone. Files are written before the call that reads them,
 * and expected source lists are compared in order.
 */
#include "app/project/presets.h"

#include "app/project/instruments.h"
#include "engine/instruments/factory/presets/patch_preset.h"
#include "engine/instruments/factory/presets/preset_bank.h"
#include "engine/instruments/factory/presets/preset_bank_file.h"
#include "model/records.h"
#include "tests/app/project/feature_fixture.h"
#include "tests/app/project/file_documents.h"
#include "tests/core/log_capture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vireon::app::project {
namespace {

using nlohmann::json;
using testing::FeatureFolder;
namespace fs = std::filesystem;

// The first built-in preset of `instrument` that sets knobs.
const engine::PatchPreset& presetVariantOf(const std::string& instrument) {
    // The loop binds by reference, so the caller gets the list's own element and not a copy that
    // dies on return.
    for (const engine::PatchPreset& preset : engine::builtin_presets())
        if (preset.patch == instrument && !preset.knobs.empty()) return preset;
    // There is no reference to hand back when nothing matches. The exception fails the calling
    // test under GoogleTest instead of letting it go on with a wrong preset.
    throw std::logic_error("no variant");
}

// Builds the settings a track should hold after the preset is put on it: an object with the single
// key "params", which maps knob ids to values. Comparing it with the whole config also catches
// settings left over from before.
json presetParamsOf(const engine::PatchPreset& preset) {
    json params = json::object();
    for (const auto& [id, value] : preset.knobs) params[id] = value;
    return {{"params", params}};
}

// Adds a presets folder and a log capture to the shared editor fixture. Tests reach both through
// the helpers below.
class PresetsFeatureTest : public ::testing::Test, protected testing::FeatureFixture {
protected:
    // The folder member is already built when this body runs, so presets() can be used here. That
    // call just forms a path, so the directory has to be created before a bank can be written into
    // it.
    PresetsFeatureTest() : sink(std::make_shared<core::testing::CaptureSink>()) {
        logger.addSink(sink);
        fs::create_directories(presets());
    }

    std::string instrumentOf(const std::string& id) { return trackOf(id).instrumentPatch; }
    // Returns a copy, so settings taken before an edit can still be compared after the edit, an
    // undo or a redo.
    json configOf(const std::string& id) { return trackOf(id).instrumentConfig.get(); }
    std::string presets() const { return folder.file("presets"); }
    std::string presetFile(const std::string& name) const {
        return (fs::path(presets()) / name).string();
    }

    // Uses EXPECT and not ASSERT because the function returns a value, and GoogleTest's ASSERT
    // macros need a void function. If the instrument is refused, the test is marked failed but
    // still gets the track id.
    std::string trackWith(const std::string& instrument) {
        const std::string id = addTrack();
        EXPECT_TRUE(set_track_instrument(editor(), id, instrument).ok());
        return id;
    }

    // A bank of one preset "Warm" for `instrument` setting one knob.
    void writeBank(const std::string& fileName, const std::string& instrument,
                   const std::string& knob, double value, const std::string& name = "Mine") {
        engine::PresetBank bank;
        bank.instrument = instrument;
        bank.name = name;
        bank.author = "Someone";
        bank.presets.push_back(
            engine::make_patch_preset(instrument.c_str(), "Warm", {"soft"}, {{knob, value}}));
        // Saving goes straight through the engine, so a bank with an unusable knob or value can
        // still reach the disk. A failed ASSERT leaves this helper, not the test that called it.
        std::string error;
        ASSERT_TRUE(engine::save_bank_file(presetFile(fileName), bank, &error)) << error;
    }

    Result<> applyBank(const std::string& id, const std::string& source,
                       const std::string& preset) {
        return apply_bank_preset(editor(), id, source, preset, presets());
    }
    Result<> saveBank(const std::string& id, const std::string& name) {
        return save_instrument_preset_bank(editor(), id, name, presets());
    }
    // Passes the fixture's logger, so warnings about files that were passed over land in the sink.
    std::vector<PresetBankRow> banksOf(const std::string& instrument) {
        return preset_banks(instrument, presets(), logger);
    }
    // Keeps the row order, so comparing the result with a list checks the sorting as well as the
    // membership.
    static std::vector<std::string> sourcesOf(const std::vector<PresetBankRow>& rows) {
        std::vector<std::string> sources;
        for (const PresetBankRow& row : rows) sources.push_back(row.source);
        return sources;
    }

    FeatureFolder folder;
    std::shared_ptr<core::testing::CaptureSink> sink;
};

TEST_F(PresetsFeatureTest, BuiltInPresetsPutTheInstrumentWithItsValues) {
    const engine::PatchPreset& variant = presetVariantOf("Modular Lead");
    const std::string id = trackWith("Modular Pad");
    // Gives the pad a setting of its own. Without it, undo could restore the instrument name, lose
    // the settings and still pass.
    ASSERT_TRUE(set_instrument_parameter(editor(), id, "cutoff_hz", 300.0, "").ok());
    const json padSettings = configOf(id);

    EXPECT_TRUE(set_instrument_preset(editor(), id, "Modular Lead", variant.name).ok());
    EXPECT_EQ(instrumentOf(id), "Modular Lead");
    // Equality with the preset's own values shows that the pad's cutoff_hz of 300 was replaced,
    // not merged in.
    EXPECT_EQ(configOf(id), presetParamsOf(variant));
    EXPECT_EQ(undoText(), "Set instrument preset");
    history->undo(); // name and settings in one step
    EXPECT_EQ(instrumentOf(id), "Modular Pad");
    EXPECT_EQ(configOf(id), padSettings);
    // Puts the lead and its preset values back, which the no-change check below depends on.
    history->redo();

    // The same instrument and values: no step.
    const int before = changes;
    // A repeat is reported as not ok here, while apply_bank_preset reports ok for the same
    // situation. Callers cannot treat the two results alike.
    EXPECT_FALSE(set_instrument_preset(editor(), id, "Modular Lead", variant.name).ok());
    EXPECT_EQ(changes, before);

    // "Default", an empty name and an unknown name all clear the settings. The variant is put back
    // at the start of each pass, since clearing settings that are already empty would be a repeat
    // and return not ok.
    for (const char* name : {"Default", "", "No such preset"}) {
        (void)set_instrument_preset(editor(), id, "Modular Lead", variant.name);
        EXPECT_TRUE(set_instrument_preset(editor(), id, "Modular Lead", name).ok());
        EXPECT_EQ(configOf(id), json::object()) << name;
    }
    // The rack is the exception to the empty default: its "Default" brings a config with layers.
    EXPECT_TRUE(set_instrument_preset(editor(), id, "Instrument Rack", "Default").ok());
    EXPECT_TRUE(configOf(id).contains("layers"));

    const std::string audio = addTrack("Audio", model::TrackKind::Audio);
    // Read after the audio track is added, so that whatever adding a track counts is not blamed on
    // the refused calls.
    const int first = changes;
    for (const std::string& other : {audio, std::string("nope")})
        EXPECT_FALSE(set_instrument_preset(editor(), other, "Modular Lead", "Default").ok());
    EXPECT_FALSE(set_instrument_preset(editor(), id, "", "Default").ok());
    // Differs from the real name in one capital letter, so instrument names must match exactly.
    EXPECT_FALSE(set_instrument_preset(editor(), id, "Modular lead", "Default").ok());
    EXPECT_EQ(changes, first);
    EXPECT_EQ(instrumentOf(id), "Instrument Rack");
}

TEST_F(PresetsFeatureTest, BankPresetsAndTheirRefusals) {
    const engine::PatchPreset& variant = presetVariantOf("Modular Lead");
    const std::string lead = trackWith("Modular Lead");
    // Both banks hold a preset called "Warm", but for different instruments. Asking the lead track
    // for the pad bank's "Warm" therefore fails on the instrument, not on the preset name.
    writeBank("pad.virpresetbank", "Modular Pad", "cutoff_hz", 500.0);
    writeBank("lead.virpresetbank", "Modular Lead", "cutoff_hz", 500.0);

    struct Case {
        std::string track;
        std::string source;
        std::string preset;
        std::string error;
    };
    // Building this table adds two tracks, so the change counter is read after it. The last row's
    // path leads to the real lead bank, yet it is refused: a source has to be the plain file name,
    // not a path to the file.
    const Case refusedCases[] = {
        {"nope", "factory", "Default", "this track has no instrument"},
        {addTrack("Audio", model::TrackKind::Audio), "factory", "Default",
         "this track has no instrument"},
        {addTrack(), "factory", "Default", "this track has an unknown instrument"},
        {lead, "factory", "Nope", "this bank has no preset named \"Nope\""},
        {lead, "factory", "", "this bank has no preset named \"\""},
        {lead, "pad.virpresetbank", "Warm", "this bank has no preset named \"Warm\""},
        {lead, "lead.virpresetbank", "Cold", "this bank has no preset named \"Cold\""},
        {lead, "../presets/lead.virpresetbank", "Warm", "this bank has no preset named \"Warm\""},
    };
    const int before = changes;
    for (const Case& c : refusedCases) {
        const Result<> applied = applyBank(c.track, c.source, c.preset);
        EXPECT_FALSE(applied.ok());
        EXPECT_EQ(applied.message(), c.error);
    }
    EXPECT_EQ(changes, before);

    EXPECT_TRUE(applyBank(lead, "factory", variant.name).ok());
    EXPECT_EQ(configOf(lead), presetParamsOf(variant));
    // The same values again: done, without a step.
    const int applied = changes;
    // Repeating an applied preset counts as success, but the counter shows that no edit was made.
    EXPECT_TRUE(applyBank(lead, "factory", variant.name).ok());
    EXPECT_EQ(changes, applied);
    EXPECT_TRUE(applyBank(lead, "lead.virpresetbank", "Warm").ok());
    // The factory preset's knobs are gone: applying a bank preset replaces the settings, leaving
    // just the one knob that "Warm" sets.
    EXPECT_EQ(configOf(lead), json({{"params", {{"cutoff_hz", 500.0}}}}));
    EXPECT_EQ(undoText(), "Set instrument preset");
}

// A bank reached through a link that leaves the presets folder is neither
// listed nor read; one linked from inside the folder still is.
TEST_F(PresetsFeatureTest, BanksLinkedFromOutsideTheFolderAreLeftOut) {
    const std::string lead = trackWith("Modular Lead");
    writeBank("lead.virpresetbank", "Modular Lead", "cutoff_hz", 500.0);
    FeatureFolder outside;
    const std::string elsewhere = outside.file("elsewhere.virpresetbank");
    // The outside file is a copy of a healthy bank for the right instrument, so its location is
    // the one reason to leave it out.
    fs::copy_file(presetFile("lead.virpresetbank"), elsewhere);
    fs::create_symlink(elsewhere, presetFile("linked.virpresetbank"));
    fs::create_symlink(presetFile("lead.virpresetbank"), presetFile("alias.virpresetbank"));
    // Both links sit in the presets folder and differ in where they lead. The alias is listed
    // under its own name and sorts before "lead".
    EXPECT_EQ(sourcesOf(banksOf("Modular Lead")),
              (std::vector<std::string>{"factory", "alias.virpresetbank", "lead.virpresetbank"}));
    // The reading for all instruments must apply the same rule as the one for a single instrument.
    const auto all = all_preset_banks(presets(), logger);
    EXPECT_EQ(sourcesOf(all.at("Modular Lead")),
              (std::vector<std::string>{"factory", "alias.virpresetbank", "lead.virpresetbank"}));
    // The refusal holds when the link is named directly, not just when the folder is listed.
    EXPECT_FALSE(applyBank(lead, "linked.virpresetbank", "Warm").ok());
    EXPECT_EQ(configOf(lead), json::object());
    // The file is not dropped silently: a warning with its name must reach the log.
    EXPECT_TRUE(std::any_of(sink->records.begin(), sink->records.end(), [](const auto& record) {
        return record.level == core::LogLevel::Warn &&
               record.message.find("linked.virpresetbank") != std::string::npos;
    }));
}

TEST_F(PresetsFeatureTest, UnhealthyBanksAreNeitherListedNorApplied) {
    const std::string lead = trackWith("Modular Lead");
    // One bank has a value far too large for a real knob, the other a knob the instrument lacks.
    // Both files are saved without complaint, so their health is judged when they are read.
    writeBank("wild.virpresetbank", "Modular Lead", "cutoff_hz", 1e9);
    writeBank("nowhere.virpresetbank", "Modular Lead", "no_such_knob", 1.0);
    EXPECT_EQ(sourcesOf(banksOf("Modular Lead")), std::vector<std::string>{"factory"});

    for (const char* source : {"wild.virpresetbank", "nowhere.virpresetbank"}) {
        const Result<> applied = applyBank(lead, source, "Warm");
        EXPECT_FALSE(applied.ok());
        // Just the start of the message is fixed. The rest gives the reason, which differs from
        // bank to bank.
        EXPECT_TRUE(applied.message().starts_with("this bank cannot be used: "))
            << applied.message();
        EXPECT_EQ(configOf(lead), json::object());
    }
}

TEST_F(PresetsFeatureTest, SavedBanksHoldTheFactoryPresets) {
    const std::string lead = trackWith("Modular Lead");
    // The bank keeps the name with its outer spaces trimmed, "a/b:c". The file name cannot hold
    // the slash or colon, so they become dashes and the file ends in "a-b-c".
    ASSERT_TRUE(saveBank(lead, " a/b:c ").ok());
    const std::string saved = presetFile("Modular Lead - a-b-c.virpresetbank");
    engine::PresetBank bank;
    ASSERT_TRUE(engine::load_bank_file(saved, bank, nullptr, nullptr));
    const engine::PresetBank factory = engine::factory_bank("Modular Lead");
    EXPECT_EQ(bank.name, "a/b:c");
    EXPECT_EQ(bank.instrument, "Modular Lead");
    EXPECT_EQ(bank.author, "Vireon");
    EXPECT_EQ(bank.tags, std::vector<std::string>{"factory"});
    ASSERT_EQ(bank.presets.size(), factory.presets.size());
    for (std::size_t i = 0; i < bank.presets.size(); ++i) {
        // Name, knobs and tags are compared at the same index, so the saved order has to match the
        // factory order too.
        EXPECT_EQ(bank.presets[i].name, factory.presets[i].name);
        EXPECT_EQ(bank.presets[i].knobs, factory.presets[i].knobs);
        EXPECT_EQ(bank.presets[i].tags, factory.presets[i].tags);
    }

    // The first save had outer spaces and this one has none. Both come down to the same bank, so
    // the second is refused and not written over the first.
    EXPECT_EQ(saveBank(lead, "a/b:c").message(), "a bank named \"a/b:c\" already exists");
    ASSERT_TRUE(saveBank(lead, "   ").ok());
    // A name of nothing but spaces is trimmed to empty. The file is then called "My bank", while
    // the name stored inside stays empty.
    const std::string blank = presetFile("Modular Lead - My bank.virpresetbank");
    ASSERT_TRUE(engine::load_bank_file(blank, bank, nullptr, nullptr));
    EXPECT_EQ(bank.name, "");

    // The factory row first and without an author; files by name after it.
    const std::vector<PresetBankRow> rows = banksOf("Modular Lead");
    // The factory row plus the two files saved above. The refused save added none.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].bankName, "Factory");
    EXPECT_FALSE(rows[0].author);
    EXPECT_EQ(rows[0].presets.size(), factory.presets.size());
    // "My bank" sorts before "a-b-c": capitals come first. Without a name of
    // its own a bank is called after its file, up to the first dot.
    EXPECT_EQ(rows[1].bankName, "Modular Lead - My bank");
    EXPECT_EQ(rows[1].source, "Modular Lead - My bank.virpresetbank");
    EXPECT_EQ(rows[1].author, "Vireon");
    EXPECT_EQ(rows[2].bankName, "a/b:c");

    // Three tracks that have no factory presets to save: the sampler, a track with no instrument
    // chosen, and a custom instrument. The audio track below gets a different message, as it can
    // hold no instrument.
    for (const std::string& id : {trackWith("Sampler"), addTrack(), trackWith("Custom: x")})
        EXPECT_EQ(saveBank(id, "x").message(), "this instrument has no factory presets to save");
    EXPECT_EQ(saveBank(addTrack("Audio", model::TrackKind::Audio), "x").message(),
              "this track has no instrument");
}

TEST_F(PresetsFeatureTest, RemovingRefusesAnythingButABankFileOfTheFolder) {
    writeBank("keep.VIRPRESETBANK", "Modular Lead", "cutoff_hz", 500.0);
    writeBank("gone.virpresetbank", "Modular Lead", "cutoff_hz", 500.0);
    const std::string outside = folder.file("outside.virpresetbank");
    // Placed one level above the presets folder, so the relative and the absolute path in the
    // table both point at a file that could really be deleted.
    fs::copy_file(presetFile("keep.VIRPRESETBANK"), outside);

    struct Case {
        std::string source;
        std::string error;
    };
    const std::string notABank = "that is not a preset-bank file in the presets folder";
    // The name is checked before the disk: malformed names get the general message, and a
    // well-formed name with no file gets the one that quotes it. The upper-case extension is
    // refused although that file exists, and backslashes are refused on every platform.
    const Case refusedCases[] = {
        {"factory", "the built-in factory bank cannot be deleted"},
        {"", notABank},
        {"..", notABank},
        {"../outside.virpresetbank", notABank},
        {"/", notABank},
        {outside, notABank},
        {"\\", notABank},
        {"sub\\gone.virpresetbank", notABank},
        {"keep.VIRPRESETBANK", notABank},
        {"missing.virpresetbank",
         "no bank called \"missing.virpresetbank\" is in the presets folder"},
    };
    for (const Case& c : refusedCases) {
        const Result<> removed = remove_preset_bank(presets(), c.source);
        EXPECT_FALSE(removed.ok()) << c.source;
        EXPECT_EQ(removed.message(), c.error);
    }
    // A refusal message alone would not prove that nothing was deleted, so the files are checked
    // as well.
    EXPECT_TRUE(fs::exists(presetFile("keep.VIRPRESETBANK")));
    EXPECT_TRUE(fs::exists(outside));

    EXPECT_TRUE(remove_preset_bank(presets(), "gone.virpresetbank").ok());
    EXPECT_FALSE(fs::exists(presetFile("gone.virpresetbank")));
    // A second removal finds no file and is an error, not a quiet success.
    EXPECT_FALSE(remove_preset_bank(presets(), "gone.virpresetbank").ok());

    // A link that leads nowhere is removed itself.
    fs::create_symlink(folder.file("nothing"), presetFile("dangling.virpresetbank"));
    EXPECT_TRUE(remove_preset_bank(presets(), "dangling.virpresetbank").ok());
    // Asks for the link itself. fs::exists follows links, so it would be false for a dangling link
    // whether or not it had been removed.
    EXPECT_FALSE(fs::is_symlink(presetFile("dangling.virpresetbank")));
}

TEST_F(PresetsFeatureTest, ImportCountsHealthyAndSkippedFiles) {
    const std::string none = "No preset-bank files in the presets folder yet. Put a .virpresetbank "
                             "file there, then import again.";
    EXPECT_EQ(import_preset_banks(presets(), logger), none);
    // Not valid JSON, but it has the bank extension, so it is counted as skipped and the "no
    // files" message no longer applies.
    ASSERT_TRUE(testing::writeFileBytes(presetFile("broken.virpresetbank"), "{ not a bank"));
    EXPECT_EQ(import_preset_banks(presets(), logger),
              "Imported 0 preset bank(s); 1 file(s) were skipped (wrong instrument or unhealthy).");
    writeBank("good.virpresetbank", "Modular Lead", "cutoff_hz", 500.0);
    EXPECT_EQ(import_preset_banks(presets(), logger),
              "Imported 1 preset bank(s); 1 file(s) were skipped (wrong instrument or unhealthy).");
    // With nothing skipped, the message loses its second half and ends differently.
    fs::remove(presetFile("broken.virpresetbank"));
    EXPECT_EQ(import_preset_banks(presets(), logger),
              "Imported 1 preset bank(s) from the presets folder.");

    // A folder that is missing is made.
    fs::remove_all(presets());
    EXPECT_EQ(import_preset_banks(presets(), logger), none);
    EXPECT_TRUE(fs::is_directory(presets()));
}

// Mixes healthy banks with three files that must not show up: one for an unknown instrument, one
// with a leading dot, and one that is valid JSON but not a bank.
TEST_F(PresetsFeatureTest, AllBanksComeFromOneReading) {
    writeBank("b.virpresetbank", "Modular Pad", "cutoff_hz", 500.0, "");
    writeBank("a.virpresetbank", "Modular Pad", "cutoff_hz", 400.0);
    writeBank("unknown.virpresetbank", "No Such Synth", "cutoff_hz", 500.0);
    writeBank(".hidden.virpresetbank", "Modular Pad", "cutoff_hz", 300.0);
    ASSERT_TRUE(testing::writeFileBytes(presetFile("junk.virpresetbank"), "[]"));
    const auto all = all_preset_banks(presets(), logger);
    // The size is pinned exactly, so a change in the number of instruments in the map has to be
    // matched here.
    EXPECT_EQ(all.size(), 289u);
    const std::vector<PresetBankRow>& pad = all.at("Modular Pad");
    // "b" was written first but is listed second, so rows follow the file name and not the order
    // of writing.
    EXPECT_EQ(sourcesOf(pad),
              (std::vector<std::string>{"factory", "a.virpresetbank", "b.virpresetbank"}));
    // This bank was saved with an empty name, so it is shown under its file name without the
    // extension.
    EXPECT_EQ(pad[2].bankName, "b");
    EXPECT_EQ(sourcesOf(banksOf("Modular Pad")), sourcesOf(pad));
    // An instrument without bank files still has an entry, holding the factory row alone.
    EXPECT_EQ(all.at("Modular Lead").size(), 1u);
}

} // namespace
} // namespace vireon::app::project
