// Preset-bank files: the writer's exact form, the reader's warnings and errors,
// damaged texts and the file operations.
#include "engine/instruments/factory/presets/preset_bank.h"
#include "engine/instruments/factory/presets/preset_bank_file.h"

#include "core/text_cap.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vireon::engine {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Each object owns one folder of its own and deletes it with its contents when it goes out of
// scope, which also happens when a failed ASSERT leaves the test early.
class TempFolder {
public:
    TempFolder() {
        // The process id keeps test programs that run at the same time apart, and the counter
        // keeps the folders of one process apart: the first two objects of process 4711 get names
        // ending in 4711_0 and 4711_1.
        path_ = fs::temp_directory_path() /
                ("vireon_bank_test_" + std::to_string(::getpid()) + "_" + std::to_string(next_++));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        // With an error_code the removal reports trouble through ec instead of throwing. An
        // exception leaving a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    // Shared by all objects of the class and raised without a lock, so folders are to be made from
    // one thread.
    static inline int next_ = 0;
    fs::path path_;
};

// Replaces what the file held. Binary mode keeps the bytes as given, and the stream closes on
// return, so a caller can load the file at once. The parent folder must exist already.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Several tests pass this bank in as the target of a read that must fail, then look for the name
// "Stage" and the two presets to see that nothing was overwritten. The second preset has no tags
// and a very small knob value, so both forms go through every round trip.
PresetBank sample_bank() {
    PresetBank bank;
    bank.instrument = "Modular Lead";
    bank.name = "Stage";
    bank.author = "Ada";
    bank.tags = {"live", "lead"};
    bank.presets.push_back(make_patch_preset("Modular Lead", "Edge", {"lead", "bright"},
                                             {{"cutoff_hz", 1400.0}, {"resonance", 0.125}}));
    bank.presets.push_back(make_patch_preset("Modular Lead", "Tiny", {}, {{"fine", 0.00005}}));
    return bank;
}

// Pins the layout byte for byte: members in alphabetical order, two blanks per level, one list
// entry per line, and a line break at the end. The version is a whole number, while a knob value
// keeps its ".0". A preset's patch and author do not appear.
TEST(PresetBankFile, WriterGivesTheExactText) {
    PresetBank bank = factory_bank("Modular Lead");
    // The factory bank of this instrument holds three presets; dropping "Soft Lead" keeps the
    // expected text short.
    bank.presets.resize(2);
    const std::string expected = R"({
  "author": "Vireon",
  "bank_name": "Factory",
  "format": "vireon-preset-bank",
  "format_version": 1,
  "instrument": "Modular Lead",
  "presets": [
    {
      "knobs": {},
      "name": "Default",
      "tags": [
        "default"
      ]
    },
    {
      "knobs": {
        "cutoff_hz": 1400.0
      },
      "name": "Bright Lead",
      "tags": [
        "lead",
        "bright"
      ]
    }
  ],
  "tags": [
    "factory"
  ]
}
)";
    EXPECT_EQ(bank_to_json(bank), expected);
}

// Looks for single fragments instead of the whole text, so each check concerns one form only.
TEST(PresetBankFile, WriterFormsOfNumbersTextsAndEmptyLists) {
    PresetBank bank;
    bank.instrument = "Modular Lead";
    bank.name = "Quote \" back \\ tab\t bell\x07 é";
    // Small and large values switch to exponent form: 0.00005 becomes 5e-05 and 1e15 becomes
    // 1e+15. The -36 is stored as a double, so it is written as -36.0.
    bank.presets.push_back(make_patch_preset(
        "Modular Lead", "Numbers", {}, {{"a", 0.00005}, {"b", 1e15}, {"c", 0.1}, {"d", -36}}));
    const std::string text = bank_to_json(bank);
    // In a raw string the backslashes stand for themselves, so this is the text as it appears in
    // the file, escapes included.
    EXPECT_NE(text.find(R"("bank_name": "Quote \" back \\ tab\t bell\u0007 é")"), std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("a": 5e-05)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("b": 1e+15)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("c": 0.1)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("d": -36.0)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("tags": [])"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');

    PresetBank empty;
    empty.instrument = "Modular Lead";
    // An empty list stays on one line. The comma belongs to the match because the bank's "tags"
    // member follows "presets".
    EXPECT_NE(bank_to_json(empty).find(R"("presets": [],)"), std::string::npos);
    PresetBank read;
    // A bank without presets is valid input, not an error.
    ASSERT_TRUE(bank_from_json(bank_to_json(empty), read, nullptr, nullptr));
    EXPECT_TRUE(read.presets.empty());
}

TEST(PresetBankFile, RoundTripKeepsEveryStoredField) {
    PresetBank bank = sample_bank();
    // Both fields get values that the reader could not produce by itself, so a writer that stored
    // them would be noticed at the end of the loop.
    bank.presets[1].patch = "Somebody else"; // neither is stored
    bank.presets[1].author = "Someone";
    PresetBank read;
    Strings warnings;
    ASSERT_TRUE(bank_from_json(bank_to_json(bank), read, nullptr, &warnings));
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(read.instrument, bank.instrument);
    EXPECT_EQ(read.name, bank.name);
    EXPECT_EQ(read.author, bank.author);
    EXPECT_EQ(read.tags, bank.tags);
    ASSERT_EQ(read.presets.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read.presets[i].name, bank.presets[i].name);
        EXPECT_EQ(read.presets[i].tags, bank.presets[i].tags);
        // Compares doubles exactly: the written digits must be enough to get the same value back,
        // also for 0.00005.
        EXPECT_EQ(read.presets[i].knobs, bank.presets[i].knobs);
        // The reader fills the patch from the bank's instrument and the author with a fixed text,
        // whatever the preset held before it was written.
        EXPECT_EQ(read.presets[i].patch, "Modular Lead");
        EXPECT_EQ(read.presets[i].author, "Vireon");
    }
}

// A bank's name, its author and its presets' names are cut to a name's
// length when read.
TEST(PresetBankFile, ReaderCutsHugeNames) {
    PresetBank bank = sample_bank();
    // One byte per character, so cutting by bytes with substr below gives the same result as a
    // limit counted in characters.
    const std::string huge(200000, 'n');
    bank.name = bank.author = bank.presets[0].name = huge;
    PresetBank read;
    ASSERT_TRUE(bank_from_json(bank_to_json(bank), read, nullptr, nullptr));
    const std::string cut = huge.substr(0, core::kMaxNameCharacters);
    EXPECT_EQ(read.name, cut);
    EXPECT_EQ(read.author, cut);
    EXPECT_EQ(read.presets.at(0).name, cut);
    // A name within the limit comes through unchanged, also when it follows one that was cut.
    EXPECT_EQ(read.presets.at(1).name, "Tiny");
}

// Texts that read, with the warnings they give.
TEST(PresetBankFile, ReaderSkipsPartsWithWarnings) {
    // An object left open on purpose: each case adds its own members and the closing brace.
    const std::string head = R"({"format": "vireon-preset-bank", "instrument": "Modular Lead")";
    struct Case {
        const char* what;
        std::string text;
        Strings warnings;
        std::vector<std::pair<std::string, size_t>> presets; // name, knob count
    };
    // Two kinds of leniency show here. A preset without a usable name or a knob that is not a
    // number is dropped with one warning each, while a list or object member of the wrong type
    // counts as empty without a warning. In "nameless presets" the number 5, the object without a
    // name and the name 3 give three warnings, and only "Kept" remains. An empty name is still a
    // name. Version 1.9 is cut to 1, so it does not count as newer.
    const std::vector<Case> cases = {
        {"missing version", head + "}", {}, {}},
        {"version cut to 1", head + R"(, "format_version": 1.9})", {}, {}},
        {"newer version",
         head + R"(, "format_version": 2})",
         {"this bank was saved by a newer version of Vireon; unknown parts are ignored"},
         {}},
        {"nameless presets",
         head + R"(, "presets": [5, {"tags": ["x"]}, {"name": "Kept"}, {"name": 3}]})",
         {"a preset is missing a name; skipped", "a preset is missing a name; skipped",
          "a preset is missing a name; skipped"},
         {{"Kept", 0}}},
        {"knob as text",
         head + R"(, "presets": [{"name": "Bright", "knobs": {"cutoff_hz": "1200", "fine": 2}}]})",
         {"knob \"cutoff_hz\" of preset \"Bright\" is not a number; skipped"},
         {{"Bright", 1}}},
        {"other knob values",
         head +
             R"(, "presets": [{"name": "N", "knobs": {"a": true, "b": null, "c": [], "d": {}}}]})",
         {"knob \"a\" of preset \"N\" is not a number; skipped",
          "knob \"b\" of preset \"N\" is not a number; skipped",
          "knob \"c\" of preset \"N\" is not a number; skipped",
          "knob \"d\" of preset \"N\" is not a number; skipped"},
         {{"N", 0}}},
        {"empty name kept",
         head + R"(, "presets": [{"name": ""}, {"name": ""}]})",
         {},
         {{"", 0}, {"", 0}}},
        {"wrong container types",
         head + R"(, "tags": "x", "presets": {"name": "A"}, "unknown": 1})",
         {},
         {}},
        {"knobs of the wrong type",
         head + R"(, "presets": [{"name": "A", "knobs": [1]}]})",
         {},
         {{"A", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PresetBank bank;
        // The entry put in beforehand must survive: the reader appends to the caller's list and
        // does not clear it.
        Strings warnings = {"earlier"};
        std::string error;
        ASSERT_TRUE(bank_from_json(c.text, bank, &error, &warnings)) << error;
        Strings expected = {"earlier"};
        expected.insert(expected.end(), c.warnings.begin(), c.warnings.end());
        EXPECT_EQ(warnings, expected);
        ASSERT_EQ(bank.presets.size(), c.presets.size());
        for (size_t i = 0; i < c.presets.size(); ++i) {
            EXPECT_EQ(bank.presets[i].name, c.presets[i].first);
            EXPECT_EQ(bank.presets[i].knobs.size(), c.presets[i].second);
        }
        // The same text reads the same with no warnings vector.
        PresetBank quiet;
        EXPECT_TRUE(bank_from_json(c.text, quiet, nullptr, nullptr));
        EXPECT_EQ(quiet.presets.size(), c.presets.size());
    }
}

// Without a "bank_name" the reader supplies a title, while a missing author stays empty. List
// entries that are not strings are dropped one by one and the rest keep their order, so ["a", 1,
// "b", null] becomes a, b.
TEST(PresetBankFile, ReaderFillsMissingNamesAndTypes) {
    PresetBank bank;
    ASSERT_TRUE(bank_from_json(R"({"format": "vireon-preset-bank", "instrument": "Modular Lead",
        "tags": ["a", 1, "b", null], "presets": [{"name": "P", "tags": [true, "t"],
        "knobs": {"fine": 2, "cutoff_hz": 1200}}]})",
                               bank, nullptr, nullptr));
    EXPECT_EQ(bank.name, "Untitled bank");
    EXPECT_EQ(bank.author, "");
    EXPECT_EQ(bank.tags, (Strings{"a", "b"}));
    ASSERT_EQ(bank.presets.size(), 1u);
    EXPECT_EQ(bank.presets[0].tags, Strings{"t"});
    // Whole numbers in the text are accepted and stored as doubles.
    EXPECT_EQ(bank.presets[0].knobs.at("cutoff_hz"), 1200.0);
    EXPECT_EQ(bank.presets[0].knobs.at("fine"), 2.0);
    EXPECT_EQ(bank.presets[0].patch, "Modular Lead");
    EXPECT_EQ(bank.presets[0].author, "Vireon");
}

// Texts that do not read: false, the message, and the bank as it was.
TEST(PresetBankFile, ReaderErrors) {
    struct Case {
        const char* what;
        std::string text;
        std::string error;
        Strings warnings;
    };
    const std::string notJson = "the file is not valid JSON";
    const std::string notBank = "this is not a Vireon preset-bank file";
    const std::string noInstrument = "the bank does not say which instrument it is for";
    // The checks run in a fixed order: JSON with an object at the top, then the format, then the
    // instrument. So "[]" gets the JSON message although it parses, and a wrong format is reported
    // before the instrument is looked at. The format must match exactly, without the trailing
    // blank. The version is judged before the instrument, which is why the last case fails and
    // still leaves a warning. The 100000 nested brackets must end in an ordinary error, not in an
    // exhausted stack.
    const std::vector<Case> cases = {
        {"empty", "", notJson, {}},
        {"array", "[]", notJson, {}},
        {"cut short", R"({"format": "vireon-preset-bank", "instrument": "Modular)", notJson, {}},
        {"comment", "{/* c */}", notJson, {}},
        {"invalid UTF-8",
         "{\"format\": \"vireon-preset-bank\", \"instrument\": \"\xff\xfe\"}",
         notJson,
         {}},
        {"Latin-1 text",
         "{\"format\": \"vireon-preset-bank\", \"instrument\": \"Caf\xe9\"}",
         notJson,
         {}},
        {"nested too deeply", std::string(100000, '[') + std::string(100000, ']'), notJson, {}},
        {"no format", R"({"instrument": "Modular Lead"})", notBank, {}},
        {"trailing space", R"({"format": "vireon-preset-bank ", "instrument": "x"})", notBank, {}},
        {"format as number", R"({"format": 1, "instrument": "x"})", notBank, {}},
        {"no instrument", R"({"format": "vireon-preset-bank"})", noInstrument, {}},
        {"instrument as number",
         R"({"format": "vireon-preset-bank", "instrument": 7})",
         noInstrument,
         {}},
        {"newer and no instrument",
         R"({"format": "vireon-preset-bank", "format_version": 2})",
         noInstrument,
         {"this bank was saved by a newer version of Vireon; unknown parts are ignored"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from a filled bank, so that a reader that changed its target before finding the
        // error would show.
        PresetBank bank = sample_bank();
        std::string error;
        Strings warnings;
        EXPECT_FALSE(bank_from_json(c.text, bank, &error, &warnings));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(bank.name, "Stage");
        EXPECT_EQ(bank.presets.size(), 2u);
        // Both the message and the warnings are optional on the failing path too.
        EXPECT_FALSE(bank_from_json(c.text, bank, nullptr, nullptr));
    }
}

// Unlike "tags" or "presets", these members are not skipped when their type is wrong; the whole
// read fails. A version of null fails as well, whereas a missing version reads without a warning.
// Only the presence of a message is checked, not its wording.
TEST(PresetBankFile, MembersOfAnotherTypeFailWithAMessage) {
    const char* texts[] = {
        R"({"format": "vireon-preset-bank", "instrument": "x", "bank_name": 3})",
        R"({"format": "vireon-preset-bank", "instrument": "x", "author": ["a"]})",
        R"({"format": "vireon-preset-bank", "instrument": "x", "format_version": "1"})",
        R"({"format": "vireon-preset-bank", "instrument": "x", "format_version": null})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        PresetBank bank = sample_bank();
        std::string error;
        EXPECT_FALSE(bank_from_json(text, bank, &error, nullptr));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(bank.name, "Stage");
    }
    // A boolean version reads as a number, as the JSON library converts it.
    PresetBank bank;
    EXPECT_TRUE(bank_from_json(
        R"({"format": "vireon-preset-bank", "instrument": "x", "format_version": true})", bank,
        nullptr, nullptr));
}

TEST(PresetBankFile, EveryCutOfAFileFailsCleanly) {
    const std::string text = bank_to_json(sample_bank());
    // Stops one short of the cut that removes only the final line break, since that text is still
    // complete JSON. The longest cut tried loses the closing brace too. Adding 1 on the left
    // avoids subtracting from an unsigned size.
    for (size_t length = 0; length + 1 < text.size(); ++length) {
        PresetBank bank = sample_bank();
        std::string error;
        // A cut leaves at most trailing blanks after the closing brace.
        const bool read = bank_from_json(text.substr(0, length), bank, &error, nullptr);
        EXPECT_FALSE(read) << length;
        EXPECT_EQ(error, "the file is not valid JSON") << length;
    }
}

TEST(PresetBankFile, SaveThenLoad) {
    TempFolder folder;
    // The folder "sub" does not exist yet; saving has to create it.
    const fs::path path = folder.path() / "sub" / "Stage.virpresetbank";
    std::string error;
    ASSERT_TRUE(save_bank_file(path, sample_bank(), &error)) << error;
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as the declaration of a function. Binary
    // mode above makes the comparison one of exact bytes.
    const std::string stored((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, bank_to_json(sample_bank()));
    PresetBank read;
    Strings warnings;
    ASSERT_TRUE(load_bank_file(path, read, &error, &warnings)) << error;
    EXPECT_EQ(read.name, "Stage");
    EXPECT_EQ(read.presets.size(), 2u);
    EXPECT_TRUE(warnings.empty());
}

// The file function must hand on what the text reader reports: first a successful load with the
// warning about a newer version, then a failed one with the JSON message.
TEST(PresetBankFile, LoadPassesWarningsAndErrorsThrough) {
    TempFolder folder;
    const fs::path path = folder.path() / "odd.virpresetbank";
    write_text(path, R"({"format": "vireon-preset-bank", "format_version": 3, "instrument": "X"})");
    PresetBank bank;
    Strings warnings;
    std::string error;
    ASSERT_TRUE(load_bank_file(path, bank, &error, &warnings));
    EXPECT_EQ(warnings.size(), 1u);
    write_text(path, "[]");
    EXPECT_FALSE(load_bank_file(path, bank, &error, nullptr));
    EXPECT_EQ(error, "the file is not valid JSON");
    // Still the value from the first load, since the failed second load into the same bank must
    // leave it alone.
    EXPECT_EQ(bank.instrument, "X");
}

TEST(PresetBankFile, LoadOpensOnlyRegularFilesOfBoundedSize) {
    TempFolder folder;
    const fs::path missing = folder.path() / "missing.virpresetbank";
    const fs::path fifo = folder.path() / "pipe.virpresetbank";
    // The owner may read and write the pipe, so a refusal comes from the kind of file and not from
    // its permissions.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path huge = folder.path() / "huge.virpresetbank";
    write_text(huge, "{");
    // One byte above the limit, the smallest size that must be refused. Its content is not valid
    // JSON either, so the message also shows that the size was judged first.
    fs::resize_file(huge, kMaxBankFileBytes + 1); // sparse: nothing is written
    struct Case {
        fs::path path;
        std::string error;
    };
    // A missing file, a folder and a pipe share one message; only the size limit adds its reason.
    const Case cases[] = {
        {missing, "cannot open " + missing.string()},
        {folder.path(), "cannot open " + folder.path().string()},
        {fifo, "cannot open " + fifo.string()}, // would block a plain open for reading
        {huge, "cannot open " + huge.string() + ": the file is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        PresetBank bank = sample_bank();
        std::string error;
        Strings warnings;
        EXPECT_FALSE(load_bank_file(c.path, bank, &error, &warnings));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(warnings.empty());
        EXPECT_EQ(bank.name, "Stage");
    }
}

TEST(PresetBankFile, SaveFailureKeepsTheOldFile) {
    TempFolder folder;
    const fs::path path = folder.path() / "keep.virpresetbank";
    write_text(path, "old");
    // A plain file stands where the save needs a folder, so creating that folder fails for every
    // user, root included.
    const fs::path blocker = folder.path() / "file";
    write_text(blocker, "x");
    std::string error;
    EXPECT_FALSE(save_bank_file(blocker / "bank.virpresetbank", sample_bank(), &error));
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(error.rfind("cannot create folder ", 0), 0u) << error;
    // Root is not bound by permission bits, so the save would succeed and the check would mean
    // nothing.
    if (::geteuid() != 0) {
        // Takes away the right to create entries in the folder, while the old file itself stays
        // writable. The expected failure therefore rests on the save needing a new entry there,
        // not on the old file being locked.
        fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(save_bank_file(path, sample_bank(), &error));
        // Restored before anything else, because the folder's destructor needs write permission to
        // delete what is inside.
        fs::permissions(folder.path(), fs::perms::owner_all);
        std::ifstream in(path);
        std::string kept;
        in >> kept;
        EXPECT_EQ(kept, "old");
    }
}

// The writer and the reader treat bad bytes differently: the reader refuses them, but the writer
// replaces each with U+FFFD, the bytes ef bf bd, so that its own output can be read again.
TEST(PresetBankFile, InvalidUtf8IsRepairedWhenWritten) {
    PresetBank bank = sample_bank();
    bank.name = "bad \xff name";
    const std::string text = bank_to_json(bank);
    PresetBank read;
    ASSERT_TRUE(bank_from_json(text, read, nullptr, nullptr));
    EXPECT_EQ(read.name, "bad \xef\xbf\xbd name");
}

} // namespace
} // namespace vireon::engine

namespace vireon::engine {
namespace {

// Inputs kept from fuzzing the reader: tests/data/preset_regress/bank/<any name>.
TEST(PresetBankFile, KeptInputsReadWithoutHarm) {
    const char* data = std::getenv("VIREON_TEST_DATA");
    // Without the variable the path becomes relative to the working directory; if no such folder
    // is there, the test is skipped and does not fail.
    const fs::path folder = fs::path(data ? data : "") / "preset_regress" / "bank";
    if (!fs::is_directory(folder)) GTEST_SKIP() << "no kept inputs";
    for (const auto& entry : fs::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().string());
        PresetBank bank;
        std::string error;
        std::vector<std::string> warnings;
        // Either outcome is acceptable for a kept input, as long as a refusal comes with a
        // message.
        if (!load_bank_file(entry.path(), bank, &error, &warnings)) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        // The reader may drop parts of the input, so the text is not compared with the file.
        // Instead, one pass of reading and writing must reach a stable form: reading the written
        // text and writing it again changes nothing.
        const std::string written = bank_to_json(bank);
        PresetBank again;
        ASSERT_TRUE(bank_from_json(written, again, &error, nullptr)) << error;
        EXPECT_EQ(bank_to_json(again), written);
    }
}

} // namespace
} // namespace vireon::engine
