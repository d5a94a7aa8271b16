/*
 * Exercises the store of user settings in memory and on disk. Values are checked against the
 * registry and kept only when they differ from the default, and saving writes them as JSON
 * together with unknown keys from the loaded file. Loading sorts files into missing, damaged and
 * unreadable ones: a missing file changes nothing, a damaged one is moved aside, and one that
 * cannot be read stays in place and is protected from later saves. Tests that depend on file
 * permissions run in a child process without root rights.
 */
#include "core/settings.h"

#include "temp_folder.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <variant>

namespace vireon::core {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

// Members are initialised in this order, and it matters: settings refers to the registry, and both
// paths are built from the folder.
struct SettingsTest : ::testing::Test {
    SettingsRegistry registry;
    Settings settings{registry};
    TempFolder folder;
    fs::path file = folder / "settings.json";
    fs::path bad = folder / "settings.json.bad";

    // Wraps raw JSON members in a settings file and loads it. The extra text goes in front of
    // "values", so it has to end with a comma.
    LoadReport load_values(const std::string& values, const std::string& extra = "") {
        write_file(file, "{" + extra + "\"values\": {" + values + "}}");
        return settings.load(file);
    }
};

TEST_F(SettingsTest, OnlyValuesOtherThanTheDefaultAreStored) {
    int calls = 0;
    std::string changed;
    settings.addListener([&](const std::string& key) {
        ++calls;
        changed = key;
    });
    // 512 is the default, so the call succeeds but stores nothing and no listener hears of it.
    EXPECT_TRUE(settings.setValue("audio.buffer_size", std::string("512")));
    EXPECT_TRUE(settings.isDefault("audio.buffer_size"));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(settings.setValue("audio.buffer_size", std::string("1024")));
    EXPECT_FALSE(settings.isDefault("audio.buffer_size"));
    EXPECT_EQ(settings.textValue("audio.buffer_size"), "1024");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(changed, "audio.buffer_size");
    // Going back to the default removes the stored value. That is still a change from 1024, so the
    // listener is called a second time.
    EXPECT_TRUE(settings.setValue("audio.buffer_size", std::string("512")));
    EXPECT_TRUE(settings.isDefault("audio.buffer_size"));
    EXPECT_EQ(calls, 2);
    EXPECT_NE(settings.toJson().find("\"values\": {}"), std::string::npos);
}

TEST_F(SettingsTest, IntegerForARealSettingIsStoredAsDouble) {
    EXPECT_TRUE(settings.setValue("transport.tempo", std::int64_t{100}));
    // The integer was converted on the way in, so the typed read finds a double.
    EXPECT_EQ(settings.realValue("transport.tempo"), 100.0);
}

TEST_F(SettingsTest, RejectedValuesKeepTheStoredOne) {
    ASSERT_TRUE(settings.setValue("api.port", std::int64_t{9000}));
    std::string message;
    EXPECT_FALSE(settings.setValue("api.port", std::int64_t{80}, &message));
    EXPECT_EQ(message, "api.port must be between 1024 and 65535");
    // The refused 80 left the earlier 9000 in place.
    EXPECT_EQ(settings.intValue("api.port"), 9000);
    // Setting an unknown key reports failure through the result and the message, whereas the
    // reading functions in the next test throw.
    EXPECT_FALSE(settings.setValue("no.such", true, &message));
    EXPECT_EQ(message, "unknown setting: no.such");
}

TEST_F(SettingsTest, UnknownKeysAndWrongAlternativesThrow) {
    EXPECT_THROW(settings.value("no.such"), std::out_of_range);
    try {
        settings.boolValue("no.such");
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "unknown setting: no.such");
    }
    // The key exists but holds a bool. Reading it as another type throws a different exception
    // than an unknown key does, so callers can tell the two apart.
    EXPECT_THROW(settings.intValue("api.enabled"), std::bad_variant_access);
    EXPECT_EQ(settings.intValue("api.port"), 8642);
    // Unlike the readers, isDefault accepts an unknown key and answers true.
    EXPECT_TRUE(settings.isDefault("no.such"));
}

TEST_F(SettingsTest, LoadReportMessages) {
    struct Case {
        std::string values;
        std::vector<std::string> messages;
    };
    // A value of the wrong JSON type gets the short message, while one that fails validation adds
    // the reason in brackets. 3.0 counts as the wrong type for a whole number, and
    // 18446744073709551615 does not fit a signed 64-bit integer. Messages come in key order, not
    // file order: api.port is reported before api.token although the file lists it last.
    const Case cases[] = {
        {R"("api.port": 9000, "appearance.ui_scale": 100)", {}},
        {R"("project.backup_count": 3.0)", {"ignored invalid value for project.backup_count"}},
        {R"("appearance.ui_scale": 300)",
         {"ignored invalid value for appearance.ui_scale (appearance.ui_scale must be between 75 "
          "and 200)"}},
        {R"("export.format": "WAV")",
         {"ignored invalid value for export.format ('WAV' is not an option for export.format)"}},
        {R"("api.enabled": 1, "api.token": 5, "transport.tempo": "fast", "api.port": -1)",
         {"ignored invalid value for api.enabled",
          "ignored invalid value for api.port (api.port must be between 1024 and 65535)",
          "ignored invalid value for api.token", "ignored invalid value for transport.tempo"}},
        {R"("api.port": 18446744073709551615)", {"ignored invalid value for api.port"}},
        {R"("transport.tempo": 1e400)", {}},
    };
    for (const Case& c : cases) {
        const LoadReport report = load_values(c.values);
        if (c.values.find("1e400") != std::string::npos) {
            // Out of a double's range: the parser refuses the whole file.
            EXPECT_EQ(report.status, LoadStatus::Unreadable);
            continue;
        }
        EXPECT_EQ(report.status, LoadStatus::Loaded) << c.values;
        EXPECT_EQ(report.messages, c.messages) << c.values;
    }
}

TEST_F(SettingsTest, LoadKeepsValidValuesAndDropsDefaults) {
    // Four kinds of member in one file: a changed value, one equal to its default, an integer for
    // a real setting, and an unknown key. The default is not stored, 90 is read as 90.0, and the
    // unknown key does not keep the file from loading.
    const LoadReport report = load_values(
        R"("api.port": 9000, "appearance.ui_scale": 100, "transport.tempo": 90, "api.port.x": 1)");
    EXPECT_EQ(report.status, LoadStatus::Loaded);
    EXPECT_EQ(settings.intValue("api.port"), 9000);
    EXPECT_TRUE(settings.isDefault("appearance.ui_scale"));
    EXPECT_EQ(settings.realValue("transport.tempo"), 90.0);
}

TEST_F(SettingsTest, WindowsAudioEngineReadsAsPortAudio) {
    // "miniaudio" is not among the options here, so it would normally be reported. Loading maps it
    // to "portaudio" without a message, and as that is the default nothing is stored.
    const LoadReport report = load_values(R"("audio.engine": "miniaudio")");
    EXPECT_TRUE(report.messages.empty());
    EXPECT_EQ(settings.textValue("audio.engine"), "portaudio");
    EXPECT_TRUE(settings.isDefault("audio.engine"));
    load_values(R"("audio.engine": "quiet")");
    EXPECT_EQ(settings.textValue("audio.engine"), "quiet");
}

TEST_F(SettingsTest, NewerFileKeepsUnknownKeysThroughASave) {
    const LoadReport report =
        load_values(R"("future.pair": [1, 2.5], "api.port": 9000, "zz.text": "é")",
                    R"("format_version": 2, "extra": true, )");
    EXPECT_EQ(report.status, LoadStatus::Loaded);
    EXPECT_EQ(report.messages,
              std::vector<std::string>{"settings file was written by a newer version of Vireon; "
                                       "unknown settings are kept as they are"});
    ASSERT_TRUE(settings.save(file));
    // Unknown keys inside "values" survive the save with their structure, sorted among the known
    // ones. The top-level "extra" member is not kept, and the version goes back to 1.
    EXPECT_EQ(read_file(file), "{\n"
                               "  \"app_version\": \"0.3.0-alpha.272\",\n"
                               "  \"format_version\": 1,\n"
                               "  \"values\": {\n"
                               "    \"api.port\": 9000,\n"
                               "    \"future.pair\": [\n"
                               "      1,\n"
                               "      2.5\n"
                               "    ],\n"
                               "    \"zz.text\": \"é\"\n"
                               "  }\n"
                               "}\n");
}

TEST_F(SettingsTest, SaveThenLoadRoundTrip) {
    ASSERT_TRUE(settings.setValue("api.enabled", true));
    ASSERT_TRUE(settings.setValue("api.token", std::string("0123456789abcdef0123456789abcdef")));
    ASSERT_TRUE(settings.setValue("export.normalise_peak_db", -3.25));
    ASSERT_TRUE(settings.setValue("project.version_count", std::int64_t{0}));
    ASSERT_TRUE(settings.setValue("instrument.patch", std::string("Glass \"Bell\"\n")));
    std::string message;
    // The folder "new" does not exist yet, so save has to create it.
    ASSERT_TRUE(settings.save(folder / "new/settings.json", &message)) << message;

    // A second store on the same registry makes sure that the values come from the file and not
    // from memory.
    Settings other(registry);
    const LoadReport report = other.load(folder / "new/settings.json");
    EXPECT_EQ(report.status, LoadStatus::Loaded);
    EXPECT_TRUE(report.messages.empty());
    EXPECT_EQ(other.toJson(), settings.toJson());
    EXPECT_EQ(other.realValue("export.normalise_peak_db"), -3.25);
    // Quotes and the newline come back unchanged, so escaping and parsing are each other's inverse
    // here.
    EXPECT_EQ(other.textValue("instrument.patch"), "Glass \"Bell\"\n");
}

TEST_F(SettingsTest, FileIsReadableByItsOwnerOnly) {
    ASSERT_TRUE(settings.setValue("bug.api_key", std::string("secret")));
    ASSERT_TRUE(settings.save(file));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits. 0600 gives reading and writing to the owner and nothing
    // to others, which matters because the file holds the API key as plain text.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, TextThatIsNotUtf8StillSavesAndLoads) {
    ASSERT_TRUE(settings.setValue("audio.output_device", std::string("card \xff\xfe")));
    ASSERT_TRUE(settings.save(file));
    Settings other(registry);
    EXPECT_EQ(other.load(file).status, LoadStatus::Loaded);
    // Each of the two invalid bytes becomes one U+FFFD when written, so the file is valid UTF-8
    // and loads. The original bytes are lost: the loaded text differs from the one that was set.
    EXPECT_EQ(other.textValue("audio.output_device"), "card \xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(SettingsTest, UnusableFilesAreMovedAside) {
    // Each text fails for its own reason: empty, not an object, "values" of the wrong type,
    // "values" absent, a missing closing brace, text after the end, and a byte that is not UTF-8.
    const std::string unusable[] = {
        "",
        "42",
        R"({"values": [1, 2]})",
        R"({"format_version": 1})",
        R"({"values": {"api.port": 9000})",
        "{\"values\": {}} // comment",
        "{\"values\": {\"api.token\": \"\xff\"}}",
    };
    for (const std::string& text : unusable) {
        // A value other than the default is set before each load, so the last check can tell a
        // real reset from a store that was empty anyway.
        ASSERT_TRUE(settings.setValue("api.port", std::int64_t{9001}));
        // An older .bad file is already there and must be replaced by the newly damaged one.
        write_file(bad, "older bad file");
        write_file(file, text);
        const LoadReport report = settings.load(file);
        EXPECT_EQ(report.status, LoadStatus::Unreadable) << text;
        EXPECT_EQ(report.messages, std::vector<std::string>{"settings file was unreadable; kept as "
                                                            "settings.json.bad and defaults were "
                                                            "used"})
            << text;
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(read_file(bad), text);
        EXPECT_TRUE(settings.isDefault("api.port"));
    }
}

// A path that cannot be read is reported and left where it is: only a file
// that was read and found damaged is moved aside.
TEST_F(SettingsTest, FilesThatCannotBeReadAreLeftInPlace) {
    // Opening a FIFO for reading blocks until a writer appears, so load must recognise the file
    // type and not wait on it.
    const fs::path fifo = folder / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = folder / "zero.json";
    // Reading from this device never reaches an end, so a loader without a type check would go on
    // until memory ran out.
    fs::create_symlink("/dev/zero", zero);
    const fs::path sparse = folder / "sparse.json";
    write_file(sparse, "");
    // Extends the file to 2 GiB without writing data, which tests the size limit at almost no cost
    // in disk space.
    ASSERT_EQ(::truncate(sparse.c_str(), std::int64_t{2} << 30), 0);
    const fs::path directory = folder / "settings.json";
    fs::create_directory(directory);

    const std::pair<fs::path, std::string> cases[] = {
        {directory, "Is a directory"},
        {fifo, "not a regular file"},
        {zero, "not a regular file"},
        {sparse, "the file is too large"},
    };
    for (const auto& [path, reason] : cases) {
        ASSERT_TRUE(settings.setValue("api.port", std::int64_t{9001}));
        const LoadReport report = settings.load(path);
        EXPECT_EQ(report.status, LoadStatus::Unreadable) << path;
        EXPECT_EQ(report.messages,
                  std::vector<std::string>{"settings file could not be read (" + reason +
                                           "); it was left in place and "
                                           "defaults were used"});
        // symlink_status looks at the link itself, so this holds only if the link was neither
        // moved nor deleted.
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
        EXPECT_FALSE(fs::exists(path.string() + ".bad")) << path;
        EXPECT_TRUE(settings.isDefault("api.port"));

        // The defaults in use never replace the user's file. Never tried
        // through the link to the machine's /dev/zero: a save that let it
        // through would replace the device itself.
        if (path == zero) continue;
        // The type is compared after the refused save, because replacing the path by a new file
        // would turn the FIFO or the folder into a regular file.
        const fs::file_status before = fs::symlink_status(path);
        ASSERT_TRUE(settings.setValue("api.port", std::int64_t{9002}));
        std::string message;
        EXPECT_FALSE(settings.save(path, &message)) << path;
        EXPECT_EQ(message, "the settings file could not be read at start, so it is not written "
                           "over; changes last until Vireon closes");
        EXPECT_EQ(fs::symlink_status(path).type(), before.type()) << path;
        EXPECT_FALSE(fs::exists(path.string() + ".bad")) << path;
    }
    EXPECT_EQ(fs::file_size(sparse), std::uintmax_t{2} << 30);
    // Another file is written as ever, and a file read well may be saved.
    EXPECT_TRUE(settings.save(folder / "other.json"));
    write_file(sparse, R"({"values": {"api.port": 9000}})");
    // A successful load of the same path lifts the refusal, so the save that follows goes through.
    EXPECT_EQ(settings.load(sparse).status, LoadStatus::Loaded);
    EXPECT_TRUE(settings.save(sparse));
}

TEST_F(SettingsTest, FileWithoutReadPermissionIsLeftInPlace) {
    // The folder is open to everyone, so the child could move the file after giving up root. That
    // it stays is then the loader's decision and not an effect of folder permissions.
    fs::permissions(folder.path(), fs::perms(0777));
    write_file(file, R"({"values": {"api.port": 9000}})");
    fs::permissions(file, fs::perms::none);
    // Privileges are dropped in a child so that the remaining tests keep theirs. Root ignores the
    // mode bits, so without the drop the file would be readable. Code 2 means the drop failed, and
    // 1 means a wrong report.
    const auto child = test_support::run_in_child([&] {
        if (!test_support::drop_root_privileges()) return 2;
        const LoadReport report = settings.load(file);
        const bool reported =
            report.status == LoadStatus::Unreadable &&
            report.messages == std::vector<std::string>{"settings file could not be read "
                                                        "(Permission denied); it was left in "
                                                        "place and defaults were used"};
        return reported ? 0 : 1;
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.code, 0);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(bad));
}

// Nesting that would exhaust the stack when the kept member is written back
// makes the file damaged, as in the project reader.
TEST_F(SettingsTest, DeeplyNestedUnknownMemberIsRefused) {
    // Far deeper than any real settings file; a recursive writer would need one stack frame for
    // each level.
    const int depth = 100000;
    write_file(file, R"({"values": {"future.key": )" + std::string(depth, '[') +
                         std::string(depth, ']') + "}}");
    const LoadReport report = settings.load(file);
    EXPECT_EQ(report.status, LoadStatus::Unreadable);
    EXPECT_TRUE(fs::exists(bad));
    // The member was not kept, so writing the settings afterwards has no deep nesting to walk
    // through.
    EXPECT_NO_THROW(settings.toJson());
}

// A small file saves to a small file, however its kept members nest.
TEST_F(SettingsTest, KeptMembersSaveToASmallMultipleOfTheirSize) {
    // With two spaces a level, elements at depth 500 would each be indented by 1004 spaces, about
    // 20 million characters for 20001 zeros. The limit is 16 times roughly 41000, or about 656000.
    // At depth 11 the indent is 26, and full indentation comes to about 580000, just within the
    // limit of about 641000.
    for (const int depth : {500, 11}) {
        std::string zeros;
        for (int i = 0; i < 20000; ++i) zeros += "0,";
        zeros += "0";
        const std::string text = R"({"values": {"future.key": )" + std::string(depth, '[') + zeros +
                                 std::string(depth, ']') + "}}";
        write_file(file, text);
        ASSERT_EQ(settings.load(file).status, LoadStatus::Loaded);
        const std::string saved = settings.toJson();
        EXPECT_LE(saved.size(), 16 * text.size()) << depth;
        write_file(file, saved);
        ASSERT_EQ(settings.load(file).status, LoadStatus::Loaded);
        // Loading the saved text and writing it again must give the same text, so repeated saves
        // do not make the file grow.
        EXPECT_EQ(settings.toJson(), saved);
    }
}

TEST_F(SettingsTest, IllTypedMembersNeverEndTheProgram) {
    // A version that is text, null, a fraction or a list is passed over without a message, and the
    // values beside it still load.
    const std::string files[] = {
        R"({"format_version": "one", "values": {"api.port": 9000}})",
        R"({"format_version": null, "values": {"api.port": 9000}})",
        R"({"format_version": 1.5, "values": {"api.port": 9000}})",
        R"({"format_version": [2], "values": {"api.port": 9000}})",
    };
    for (const std::string& text : files) {
        write_file(file, text);
        LoadReport report;
        ASSERT_NO_THROW(report = settings.load(file)) << text;
        EXPECT_EQ(report.status, LoadStatus::Loaded) << text;
        EXPECT_TRUE(report.messages.empty()) << text;
        EXPECT_EQ(settings.intValue("api.port"), 9000) << text;
    }
    // 7.0 is written as a fraction but does bring a message. "values" is empty, so the message can
    // only concern the version.
    write_file(file, R"({"format_version": 7.0, "values": {}})");
    EXPECT_EQ(settings.load(file).messages.size(), 1u);
}

TEST_F(SettingsTest, MissingFileChangesNothing) {
    ASSERT_TRUE(settings.setValue("api.port", std::int64_t{9001}));
    const LoadReport report = settings.load(file);
    EXPECT_EQ(report.status, LoadStatus::Missing);
    EXPECT_TRUE(report.messages.empty());
    // A missing file keeps the values in memory, unlike a damaged or unreadable one, which resets
    // them to the defaults.
    EXPECT_EQ(settings.intValue("api.port"), 9001);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(SettingsTest, FailedSavePassesTheMessageOnAndKeepsTheOldFile) {
    write_file(file, "old");
    // Without write permission on the folder no new file can be created in it, so the save fails
    // before it touches the old one.
    fs::permissions(folder.path(), fs::perms(0555));
    const auto child = test_support::run_in_child([&] {
        if (!test_support::drop_root_privileges()) return 2;
        std::string message;
        if (settings.save(file, &message)) return 1;
        // The message names a file beside the target with ".tmp-" added, so the new content goes
        // to a temporary file first.
        const std::string prefix = "cannot create " + file.string() + ".tmp-";
        return message.rfind(prefix, 0) == 0 &&
                       message.find(": Permission denied") == message.size() - 19
                   ? 0
                   : 3;
    });
    // Write permission is given back so that the temporary folder can be emptied and removed.
    fs::permissions(folder.path(), fs::perms(0700));
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.code, 0);
    EXPECT_EQ(read_file(file), "old");
}

TEST_F(SettingsTest, ListenersCanBeRemoved) {
    int calls = 0;
    const auto first = settings.addListener([&](const std::string&) { ++calls; });
    const auto second = settings.addListener([&](const std::string&) { calls += 10; });
    // Ids count up from 1 and are what removeListener expects.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    settings.removeListener(first);
    ASSERT_TRUE(settings.setValue("api.enabled", true));
    // The two listeners add 1 and 10, so the total shows which of them ran: 10 means just the
    // second.
    EXPECT_EQ(calls, 10);
    load_values(R"("api.enabled": false)");
    // Loading does not notify listeners, so code that depends on the values has to read them again
    // after a load.
    EXPECT_EQ(calls, 10);
}

} // namespace
} // namespace vireon::core
