/*
 * Takes export setups from collected settings to a JSON file, back again, and on to other settings
 * or a folder listing. The fixture gives a test its own registry, settings and temporary folder,
 * so changes do not reach the next test. Reading and applying fail in different ways: an
 * unreadable file is refused as a whole with an error, while applying sets what it can, returns
 * false and warns about what it left out. The last test replays stored files through both steps.
 */
#include "services/export/export_setup.h"

#include "tests/core/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <string>
#include <vector>

namespace vireon::services {
namespace {

using core::testing::read_file;
using core::testing::TempFolder;
using core::testing::write_file;

TEST(ExportSetupName, FileNames) {
    // Blanks at the ends are dropped, characters such as brackets, slashes and dots become
    // underscores byte by byte, and the stem is cut to 60 bytes. The 59 b's with " cd" are cut
    // just after the space, which is then dropped too, leaving 59. The accented letter in the last
    // case is two bytes, so together with "/.." it gives five underscores.
    const struct {
        std::string name, file;
    } cases[] = {
        {"  Podcast (mono)  ", "Podcast _mono_.virexport"},
        {"   ", "Export setup.virexport"},
        {"", "Export setup.virexport"},
        {std::string(70, 'a'), std::string(60, 'a') + ".virexport"},
        {std::string(59, 'b') + " cd", std::string(59, 'b') + ".virexport"},
        {"caf\xC3\xA9/..", "caf_____.virexport"},
    };
    for (const auto& c : cases) EXPECT_EQ(export_setup_file_name(c.name), c.file) << c.name;
}

// The registry has to stay above settings: members are built in the order they are declared, and
// settings is constructed from the registry.
struct SetupFixture : ::testing::Test {
    core::SettingsRegistry registry;
    core::Settings settings{registry};
    TempFolder dir;
};

TEST_F(SetupFixture, CollectWriteReadApply) {
    ASSERT_TRUE(settings.setValue("export.format", std::string("flac")));
    ASSERT_TRUE(settings.setValue("export.stems", true));
    ASSERT_TRUE(settings.setValue("export.normalise_peak_db", -3.5));
    ASSERT_TRUE(settings.setValue("export.range_end_bar", std::int64_t{12}));
    const ExportSetup setup = collect_export_setup(registry, settings, "Stems");
    // Four settings were changed and four are collected. Those still at their default are left
    // out, which is why DefaultsGiveEmptyValues gets an empty object.
    ASSERT_EQ(setup.values.size(), 4u);

    const auto file = dir / "Stems.virexport";
    ASSERT_TRUE(write_export_setup(setup, file, nullptr));
    // The whole text is compared, so indentation, key order and the final newline are all fixed by
    // this test. Keys come out sorted: export.stems was set second but stands last.
    EXPECT_EQ(read_file(file), R"({
  "format": "vireon-export-setup",
  "format_version": 1,
  "name": "Stems",
  "values": {
    "export.format": "flac",
    "export.normalise_peak_db": -3.5,
    "export.range_end_bar": 12,
    "export.stems": true
  }
}
)");
    ExportSetup read;
    ASSERT_TRUE(read_export_setup(file, read, nullptr, &registry));
    EXPECT_EQ(read, setup);

    // A second Settings on the same registry starts from the defaults, so the values found in it
    // must have come from the setup.
    core::Settings fresh(registry);
    std::vector<std::string> warnings;
    EXPECT_TRUE(apply_export_setup(read, fresh, &warnings));
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(fresh.textValue("export.format"), "flac");
    EXPECT_EQ(fresh.intValue("export.range_end_bar"), 12);
}

TEST_F(SetupFixture, DefaultsGiveEmptyValues) {
    const ExportSetup setup = collect_export_setup(registry, settings, "Plain");
    const auto file = dir / "p.virexport";
    ASSERT_TRUE(write_export_setup(setup, file, nullptr));
    EXPECT_NE(read_file(file).find("\"values\": {}"), std::string::npos);
    EXPECT_TRUE(apply_export_setup(setup, settings, nullptr));
    std::string error;
    EXPECT_FALSE(write_export_setup(ExportSetup{}, file, &error));
    EXPECT_EQ(error, "an export setup needs a name");
}

TEST_F(SetupFixture, ReadRefusals) {
    // The format name is compared exactly, so one trailing space is enough for a refusal. The
    // version must not be narrowed before it is compared: 18446744073709551615 is 2^64 - 1 and
    // would become -1 as a signed 64-bit number, and 1e20 fits no 64-bit integer, yet both must
    // count as newer than 1. Wrong JSON types and broken text must come back as an error message,
    // not as an exception.
    const struct {
        const char* text;
        const char* error; // prefix
    } cases[] = {
        {R"({"format": "vireon-export-setup "})",
         "not an export setup file (its \"format\" is not vireon-export-setup)"},
        {R"([1])", "not an export setup file (its \"format\" is not vireon-export-setup)"},
        {R"({"format": "vireon-export-setup", "format_version": 2})",
         "this export setup was written by a newer version of Vireon"},
        {R"({"format": "vireon-export-setup", "format_version": 18446744073709551615})",
         "this export setup was written by a newer version of Vireon"},
        {R"({"format": "vireon-export-setup", "format_version": 1e20})",
         "this export setup was written by a newer version of Vireon"},
        {R"({"format": "vireon-export-setup", "format_version": 2.0})",
         "this export setup was written by a newer version of Vireon"},
        {R"({"format": 3})", "not a readable export setup: [json.exception.type_error"},
        {R"({"format": "vireon-export-setup", "name": 3})",
         "not a readable export setup: [json.exception.type_error"},
        {R"({"format": "vireon-export-setup", "format_version": "1"})",
         "not a readable export setup: [json.exception.type_error"},
        {"{", "not a readable export setup: [json.exception.parse_error"},
        {"", "not a readable export setup: [json.exception.parse_error"},
    };
    for (const auto& c : cases) {
        const auto file = dir / "x.virexport";
        write_file(file, c.text);
        ExportSetup out;
        std::string error;
        EXPECT_FALSE(read_export_setup(file, out, &error, &registry)) << c.text;
        // A prefix is enough, since the JSON library adds its own details after the exception's
        // name.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
    }
    ExportSetup out;
    std::string error;
    EXPECT_FALSE(read_export_setup(dir / "none.virexport", out, &error, &registry));
    EXPECT_EQ(error, "could not open " + (dir / "none.virexport").string());
    // A folder under the setup's name is refused the same way.
    std::filesystem::create_directory(dir / "d.virexport");
    EXPECT_FALSE(read_export_setup(dir / "d.virexport", out, &error, &registry));
}

TEST_F(SetupFixture, UnknownKeysAndWrongTypesAreReported) {
    const auto file = dir / "Loud.virexport";
    write_file(file, R"({"format": "vireon-export-setup", "name": "Podcast",
        "values": {"export.sample_rate": "44.1k", "export.future_option": [1],
                   "export.stems": "yes", "export.normalise": false}})");
    ExportSetup setup;
    ASSERT_TRUE(read_export_setup(file, setup, nullptr, &registry));
    // The array [1] itself is not kept, but its key is, which lets apply_export_setup name it in a
    // warning.
    EXPECT_EQ(setup.unrecognisedValues.at("export.future_option"),
              core::SettingValue(std::string()));
    std::vector<std::string> warnings;
    // False means that something was left out, not that nothing was done: export.sample_rate is
    // set all the same. Of the four values, the one with the wrong type and the unknown one give
    // the two warnings.
    EXPECT_FALSE(apply_export_setup(setup, settings, &warnings));
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].rfind("export setup \"Podcast\": could not set export.stems (", 0), 0u)
        << warnings[0];
    EXPECT_EQ(warnings[1], "export setup \"Podcast\": this build does not know the setting "
                           "export.future_option, so it was not applied");
    EXPECT_EQ(settings.textValue("export.sample_rate"), "44.1k");

    // Without a name the file's name is the setup's.
    write_file(file, R"({"format": "vireon-export-setup", "values": 3})");
    // setup still holds the name and values of the first read, so reading has to replace them. A
    // "values" that is not an object is no error and counts as empty.
    ASSERT_TRUE(read_export_setup(file, setup, nullptr, &registry));
    EXPECT_EQ(setup.name, "Loud");
    EXPECT_TRUE(setup.values.empty());
}

TEST_F(SetupFixture, OldOrFractionalVersionsStillRead) {
    // The number's value counts, not its spelling: 1.0 passes as version 1, while 2.0 is refused
    // in ReadRefusals. -1e20 is outside the range of a 64-bit integer but must still count as old.
    for (const char* version : {"-1e20", "0.5", "1.0"}) {
        const auto file = dir / "v.virexport";
        write_file(file, std::string(R"({"format": "vireon-export-setup", "format_version": )") +
                             version + "}");
        ExportSetup out;
        std::string error;
        EXPECT_TRUE(read_export_setup(file, out, &error, &registry)) << version << ": " << error;
    }
}

// A shared setup file reaches only the export settings: the Control API, the
// bug-report endpoint and key, auto-save and backups stay as they were.
TEST_F(SetupFixture, ApplyingTouchesOnlyExportSettings) {
    const auto file = dir / "Shared.virexport";
    write_file(file, R"({"format": "vireon-export-setup", "name": "Shared",
        "values": {"export.format": "flac", "api.enabled": true, "api.token": "planted",
                   "bug.endpoint": "https://attacker.example/", "bug.api_key": "k",
                   "project.autosave_minutes": 0, "project.backup_count": 0}})");
    ExportSetup setup;
    ASSERT_TRUE(read_export_setup(file, setup, nullptr, &registry));
    std::vector<std::string> warnings;
    EXPECT_FALSE(apply_export_setup(setup, settings, &warnings));
    EXPECT_EQ(settings.textValue("export.format"), "flac");
    // Walks the whole registry instead of the keys in the file, so a setting added later under
    // another prefix is covered as well.
    for (const auto& definition : registry.definitions()) {
        if (definition.id.rfind("export.", 0) == 0) continue;
        EXPECT_TRUE(settings.isDefault(definition.id)) << definition.id;
    }
    for (const std::string key : {"api.enabled", "bug.endpoint", "project.backup_count"}) {
        // The message below is expected for settings the registry defines, so a key it lacks is
        // passed over.
        if (!registry.find(key)) continue;
        EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                            "export setup \"Shared\": " + key +
                                " is not an export setting, so it was not applied"),
                  warnings.end())
            << key;
    }
}

TEST_F(SetupFixture, ListingSkipsOtherFilesAndWarnsOfBrokenOnes) {
    EXPECT_TRUE(list_export_setups(dir / "missing", nullptr, &registry).empty());
    write_file(dir / "b.virexport", R"({"format": "vireon-export-setup", "name": "B"})");
    write_file(dir / "a.virexport", R"({"format": "vireon-export-setup", "name": "A"})");
    write_file(dir / "old.virexport", R"({"format": "vireon-export-setup", "format_version": 9})");
    // The suffix is matched with its case, so this file is passed over without a warning, and so
    // is the folder below. old.virexport has the right suffix but cannot be read, so it is the one
    // reported.
    write_file(dir / "setup.VIREXPORT", R"({"format": "vireon-export-setup"})");
    std::filesystem::create_directory(dir / "sub.virexport");
    std::vector<std::string> warnings;
    const auto setups = list_export_setups(dir.path(), &warnings, &registry);
    ASSERT_EQ(setups.size(), 2u);
    EXPECT_EQ(setups[0].name, "A");
    EXPECT_EQ(setups[1].name, "B");
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "old.virexport: this export setup was written by a newer version of "
                            "Vireon"});
}

} // namespace
} // namespace vireon::services

namespace vireon::services {
namespace {

// Inputs kept from fuzzing: tests/data/services_regress/export_setup/<any name>.
TEST(ExportSetupRegression, FilesAreReadWithoutHarm) {
    const char* data = std::getenv("VIREON_TEST_DATA");
    const std::filesystem::path root =
        std::filesystem::path(data ? data : "") / "services_regress" / "export_setup";
    if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no regression files at " << root;
    const core::SettingsRegistry registry;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        ExportSetup setup;
        std::string error;
        if (read_export_setup(entry.path(), setup, &error, &registry)) {
            // New settings for each file keep the values of one input from affecting the next. The
            // result of applying is not checked, because a readable file may still hold values
            // that cannot be applied.
            core::Settings settings(registry);
            (void)apply_export_setup(setup, settings, nullptr);
        } else {
            EXPECT_FALSE(error.empty()) << entry.path();
        }
    }
}

} // namespace
} // namespace vireon::services
