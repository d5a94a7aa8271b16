/*
 * Checks the rules that keep content files inside their folder, and the two readers that depend on
 * them: read_kit for drum-kit manifests and read_content_library for a folder's index.json.
 * path_stays_inside judges one name by itself and serves as the reference; InsideFolderCheck gives
 * the same answers but remembers folders between calls, and wholeResolutions counts how often it
 * had to resolve a path in full. The two readers differ in temper: a kit with a bad sound path is
 * refused as a whole, while the library drops the bad file and keeps the item.
 */
#include "services/content/content_library.h"
#include "services/content/folder_paths.h"
#include "services/content/kit_manifest.h"

#include "tests/core/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vireon::services {
namespace {

namespace fs = std::filesystem;
using core::testing::read_file;
using core::testing::TempFolder;
using core::testing::write_file;

TEST(FolderPaths, PlainNamesAndContainment) {
    // Spaces and UTF-8 letters are allowed, so the rule is not limited to ASCII.
    for (const char* name : {"kick.wav", "a b.wav", "x", "caf\xC3\xA9.wav"})
        EXPECT_TRUE(is_plain_file_name(name)) << name;
    // Covers the empty name, the two dot names, ".." inside a name, a colon, both kinds of slash,
    // control characters including DEL, and 256 bytes, one more than the longest name accepted.
    const std::vector<std::string> notPlain{
        "",    ".",    "..",   "a..b.wav", "c:x.wav",
        "a/b", "a\\b", "a\nb", "a\x7F",    std::string(256, 'a')};
    for (const auto& name : notPlain) EXPECT_FALSE(is_plain_file_name(name)) << name;
    EXPECT_TRUE(is_plain_file_name(std::string(255, 'a')));

    TempFolder dir;
    fs::create_directories(dir / "lib/sub");
    // "libx" starts with the same letters as "lib", so a check that merely compared path text
    // would take it for a part of the library.
    fs::create_directories(dir / "libx");
    // One link leads out of the library and one, relative to its own folder, stays within. The
    // first must be refused and the second accepted, so links are followed and not banned.
    fs::create_symlink(dir / "libx", dir / "lib/out");
    fs::create_symlink("sub", dir / "lib/in");
    const auto lib = dir / "lib";
    // None of these files exist, and "new/deeper" has no folders either: the check is about where
    // a path would lead, not whether something is there.
    for (const char* name : {"a.wav", "sub/a.wav", "sub/../a.wav", "in/a.wav", "new/deeper/x"})
        EXPECT_TRUE(path_stays_inside(lib, name)) << name;
    // The empty name and "." mean the folder itself, which is no file inside it. An absolute path
    // is refused even when it points into the library.
    for (const std::string& name : {std::string(""), std::string("."), std::string("../libx/a.wav"),
                                    std::string("sub/../../a"), std::string("out/a.wav"),
                                    (dir / "lib/a.wav").string(), std::string("/etc/passwd")})
        EXPECT_FALSE(path_stays_inside(lib, name)) << name;
}

TEST(Kit, RoundTripKeepsEveryField) {
    TempFolder dir;
    std::vector<KitPad> pads(3);
    // The values are given by position, so reordering the members of KitPad would silently shift
    // them. They differ from the defaults seen further down, so a field lost on the way makes the
    // comparison fail.
    pads[0] = {38, "Snare \xC3\xA9", "snare.wav", 0.8, -25, 80, 0.01, 0.4, 2};
    pads[1].sample = "kick.wav";
    // Has a name but no sound, so write_kit leaves it out and two of the three pads come back.
    pads[2].name = "no sound";
    const auto file = dir / "k.virkit";
    ASSERT_TRUE(write_kit(file, "My Kit", pads, nullptr));
    // Starts with one pad, so the comparison below also shows that read_kit replaces the list.
    std::vector<KitPad> read{KitPad{}};
    std::string error;
    ASSERT_TRUE(read_kit(file, read, &error)) << error;
    EXPECT_EQ(read, std::vector<KitPad>(pads.begin(), pads.begin() + 2));
    const std::string text = read_file(file);
    // The accented letter is stored as UTF-8 and not as an escape, which keeps the file readable
    // in an editor.
    EXPECT_NE(text.find("\"name\": \"Snare \xC3\xA9\""), std::string::npos);
    EXPECT_NE(text.find("\"name\": \"My Kit\""), std::string::npos);
    EXPECT_EQ(text.back(), '\n');

    // An empty kit name is left out of the file, and so is the pad's empty name. The gain, note,
    // release and tuning are written even at their defaults, which this text therefore pins down:
    // note 36, gain 1, release 100 ms.
    ASSERT_TRUE(write_kit(file, "", {pads[1]}, nullptr));
    EXPECT_EQ(read_file(file), R"({
  "format": "vireon-kit",
  "format_version": 1,
  "pads": [
    {
      "gain": 1.0,
      "note": 36,
      "release_ms": 100.0,
      "sample": "kick.wav",
      "tune_cents": 0.0
    }
  ]
}
)");
    // With no pad left to save, write_kit must refuse before it touches the file that is already
    // there.
    core::testing::write_file(file, "old");
    EXPECT_FALSE(write_kit(file, "x", {pads[2]}, &error));
    EXPECT_EQ(error, "there are no pads with a sound file to save");
    EXPECT_EQ(read_file(file), "old");
}

TEST(Kit, ReadingDefaultsAndRefusals) {
    TempFolder dir;
    const auto file = dir / "k.virkit";
    // Successes first, then refusals. A format version of 7 is accepted, and pads that are not
    // objects or have no sound are skipped. Wrong types and an out-of-range note refuse the whole
    // file, as does a format name with one extra space. Pads are counted from 1 in messages, so
    // the bad second entry is "pad 2".
    const struct {
        const char* text;
        const char* error; // null: read succeeds
        std::size_t pads;
    } cases[] = {
        {R"({"format": "vireon-kit", "pads": []})", nullptr, 0},
        {R"({"format": "vireon-kit", "format_version": 7, "pads": [{"note": 40}, 3, {"sample": ""}]})",
         nullptr, 0},
        {R"({"format": "vireon-kit", "pads": [{"sample": "a.wav", "note": 40.9, "choke_group": 2.7}]})",
         nullptr, 1},
        {"[1]", "the kit file is not a JSON object at its top level", 0},
        {R"({"format": "vireon-kit "})", "this is not a .virkit drum-kit manifest", 0},
        {R"({"format": 5})", "this is not a .virkit drum-kit manifest", 0},
        {R"({"format": "vireon-kit", "pads": {}})", "the kit has no pads", 0},
        {R"({"format": "vireon-kit", "pads": [{"sample": 3}]})",
         "the file is damaged: \"sample\" must be text", 0},
        {R"({"format": "vireon-kit", "pads": [{"sample": "a.wav", "note": "x"}]})",
         "the file is damaged: \"note\" must be a number", 0},
        {R"({"format": "vireon-kit", "pads": [{"sample": "a.wav", "note": 1e20}]})",
         "the file is damaged: \"note\" is out of range", 0},
        {R"({"format": "vireon-kit", "pads": [{"sample": "a.wav"}, {"sample": "../../etc/passwd"}]})",
         "the file is damaged: pad 2: the sound \"../../etc/passwd\" is not a file name beside the "
         "kit",
         0},
        {R"({"format": "vireon-kit", "pads": [{"sample": "/etc/passwd"}]})",
         "the file is damaged: pad 1: the sound \"/etc/passwd\" is not a file name beside the kit",
         0},
    };
    for (const auto& c : cases) {
        write_file(file, c.text);
        // Holds a pad beforehand, so the rows that expect none prove that it was cleared, on
        // success and on failure alike.
        std::vector<KitPad> pads{KitPad{}};
        std::string error;
        const bool ok = read_kit(file, pads, &error);
        EXPECT_EQ(ok, c.error == nullptr) << c.text;
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.text;
            EXPECT_TRUE(pads.empty());
        }
        EXPECT_EQ(pads.size(), c.pads) << c.text;
        // Just one row yields a pad: its note 40.9 is cut to 40 and its choke group 2.7 to 2, not
        // rounded. Gain and release are absent there and take their defaults.
        if (c.pads == 1) {
            EXPECT_EQ(pads[0].note, 40);
            EXPECT_EQ(pads[0].choke_group, 2);
            EXPECT_EQ(pads[0].gain, 1.0);
            EXPECT_EQ(pads[0].release_ms, 100.0);
        }
    }
    write_file(file, "{");
    std::vector<KitPad> pads;
    std::string error;
    EXPECT_FALSE(read_kit(file, pads, &error));
    // Compares the start alone, since the rest of the text comes from the JSON library and may
    // change with it.
    EXPECT_EQ(error.rfind("the kit file is not valid JSON: [json.exception.parse_error", 0), 0u);
    // A number beyond a double is the JSON library's other parse failure.
    write_file(file, R"({"format": "vireon-kit", "pads": [{"note": 1e440}]})");
    EXPECT_FALSE(read_kit(file, pads, &error));
    EXPECT_EQ(error.rfind("the kit file is not valid JSON: [json.exception.out_of_range", 0), 0u);
    EXPECT_FALSE(read_kit(dir / "none.virkit", pads, &error));
    EXPECT_EQ(error, "the kit file is missing (" + (dir / "none.virkit").string() + ")");
    // A folder exists but cannot be read as a file, so the error differs from the one for a
    // missing file.
    EXPECT_FALSE(read_kit(dir.path(), pads, &error));
    EXPECT_EQ(error.rfind("the kit file cannot be read (", 0), 0u) << error;

    // A plain name that is a link to elsewhere is refused too.
    fs::create_symlink("/etc/hostname", dir / "kick.wav");
    write_file(file, R"({"format": "vireon-kit", "pads": [{"sample": "kick.wav"}]})");
    EXPECT_FALSE(read_kit(file, pads, &error));
    EXPECT_NE(error.find("is not a file name beside the kit"), std::string::npos) << error;
}

TEST(Kit, SoundsMayLeadIntoTheFolderTheCallerAllows) {
    TempFolder dir;
    fs::create_directories(dir / "kits/sub");
    fs::create_directories(dir / "samples");
    fs::create_directories(dir / "private");
    // Sits inside the allowed folder but leads out of it, so allowing "samples" must not open
    // "private" as well.
    fs::create_symlink(dir / "private", dir / "samples/link");
    const auto file = dir / "kits/k.virkit";
    struct Case {
        const char* sample;
        bool alone;       // read without an allowed folder
        bool withSamples; // read with the samples folder allowed
    };
    // The sounds need not exist, as no audio file is created here. "a..b" is fine as a folder name
    // because it is no step upwards, though is_plain_file_name would refuse two dots within a
    // name.
    const Case cases[] = {
        {"kick.wav", true, true},
        {"sub/kick.wav", true, true},
        {"../samples/kick.wav", false, true},
        {"../private/key.wav", false, false},
        {"../samples/link/key.wav", false, false}, // a link out of the allowed folder
        {"../samples/../private/key.wav", false, false},
        {"../samples/a..b/kick.wav", false, true},
        {"../samples/x/..", false, false}, // no file name at the end
    };
    for (const auto& c : cases) {
        write_file(file, std::string(R"({"format": "vireon-kit", "pads": [{"sample": ")") +
                             c.sample + R"("}]})");
        std::vector<KitPad> pads;
        std::string error;
        // Without the fourth argument a sound must stay in the kit's own folder or below it. The
        // second call reads the same file and additionally permits the samples folder.
        EXPECT_EQ(read_kit(file, pads, &error), c.alone) << c.sample << ": " << error;
        EXPECT_EQ(read_kit(file, pads, &error, dir / "samples"), c.withSamples)
            << c.sample << ": " << error;
        if (c.withSamples) {
            ASSERT_EQ(pads.size(), 1u);
            // The path comes back as the kit spells it, not resolved, so it still has to be read
            // relative to the kit's folder.
            EXPECT_EQ(pads[0].sample, c.sample);
        }
    }
}

TEST(ContentLibrary, ReadsSortsAndKeepsFilesInside) {
    TempFolder dir;
    // Mixes good items with damaged ones. A number among the files or tags is skipped, an empty or
    // non-text name gives way to the item's key, and an item or a category of the wrong type is
    // passed over, as is the unknown category "other". None of it fails the read.
    write_file(dir / "index.json", R"({
      "kits": {"b": {"name": "beta", "files": ["b.virkit", 3, "../outside.virkit", "/etc/passwd"]},
               "a2": {"name": "Alpha", "license": "CC0", "tags": ["x", 1, "y"]},
               "a1": {"name": "alpha"}},
      "presets": {"zz": {"name": "", "files": ["sub/z.virpatch"]}, "n": {"name": 4}, "bad": 3},
      "loops": [1, 2],
      "other": {"k": {}}
    })");
    std::vector<ContentItem> items{ContentItem{}};
    std::string error;
    ASSERT_TRUE(read_content_library(dir.path(), items, &error)) << error;
    std::vector<std::string> order;
    // Joins category, key and name into one string, so a single comparison covers the order and
    // the fallback names.
    for (const auto& item : items)
        order.push_back(std::string(content_category_name(item.category)) + "/" + item.key + "/" +
                        item.name);
    // Presets come before kits although the index lists kits first. "alpha" precedes "Alpha",
    // which a plain byte-wise sort by name would turn round, as capitals come first in ASCII.
    EXPECT_EQ(order, (std::vector<std::string>{"presets/n/n", "presets/zz/zz", "kits/a1/alpha",
                                               "kits/a2/Alpha", "kits/b/beta"}));
    EXPECT_EQ(items[1].files, std::vector<std::string>{"sub/z.virpatch"});
    EXPECT_EQ(items[3].license, "CC0");
    EXPECT_EQ(items[3].tags, (std::vector<std::string>{"x", "y"}));
    // Of four entries one remains: the number is no name and the other two lead out of the folder.
    // The item itself is kept.
    EXPECT_EQ(items[4].files, std::vector<std::string>{"b.virkit"});
    // A value outside the known categories still gives a printable name.
    EXPECT_STREQ(content_category_name(ContentCategory(5)), "unknown");
    EXPECT_STREQ(content_category_name(ContentCategory::DemoProjects), "demo-projects");
}

// Links on the way, or at the end, that leave the folder are found while
// the folders on the way are resolved once for the whole index.
TEST(ContentLibrary, FilesBehindLinksThatLeaveTheFolderAreLeftOut) {
    TempFolder dir, outside;
    fs::create_directories(dir / "kits/real");
    write_file(outside / "secret.wav", "s");
    write_file(dir / "kits/real/in.wav", "i");
    // Three links with different fates: a folder that leads outside, a file that leads outside,
    // and an alias of a neighbouring file, which stays inside.
    fs::create_symlink(outside.path(), dir / "kits/away");
    fs::create_symlink(outside / "secret.wav", dir / "kits/real/link.wav");
    fs::create_symlink("in.wav", dir / "kits/real/alias.wav");
    write_file(dir / "index.json", R"({"kits": {"k": {"files": [
        "kits/real/in.wav", "kits/away/secret.wav", "kits/real/link.wav",
        "kits/real/alias.wav", "kits/./real/in.wav", "kits/away/../real/in.wav",
        "kits/real/../../../x.wav", ".", "kits/real/"]}}})");
    std::vector<ContentItem> items;
    std::string error;
    ASSERT_TRUE(read_content_library(dir.path(), items, &error)) << error;
    ASSERT_EQ(items.size(), 1u);
    // Built by asking path_stays_inside about the same names in the same order, so the test
    // demands agreement between the two ways of checking.
    std::vector<std::string> expected;
    for (const std::string name :
         {"kits/real/in.wav", "kits/away/secret.wav", "kits/real/link.wav", "kits/real/alias.wav",
          "kits/./real/in.wav", "kits/away/../real/in.wav", "kits/real/../../../x.wav", ".",
          "kits/real/"})
        if (path_stays_inside(dir.path(), name)) expected.push_back(name);
    EXPECT_EQ(items[0].files, expected);
    // Agreement alone would also hold if both checks let the links through, so the two files
    // behind them are named outright.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), "kits/away/secret.wav"), 0);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), "kits/real/link.wav"), 0);
}

// Fifty thousand file names in 50 folders five deep: each folder is
// resolved once, not each name (resolving every path on its own took 66 us a
// file; a million entries of 16 MB took 66 s).
TEST(ContentLibrary, ManyFilesAreCheckedInLinearTime) {
    TempFolder dir;
    constexpr int kEntries = 1000;
    constexpr int kFilesEach = 50;
    // The folders must exist for the check to resolve them; the files in them are never created.
    for (int f = 0; f < kFilesEach; ++f)
        fs::create_directories(dir / ("s/a/b/c/" + std::to_string(f)));
    // Each entry takes one file from each of the 50 folders, so neighbouring names never share a
    // folder. A check that remembered just the last folder would have to resolve all 50,000 names.
    const auto name = [](int entry, int file) {
        return "s/a/b/c/" + std::to_string(file) + "/" + std::to_string(entry) + ".wav";
    };
    std::string text = R"({"one-shots": {)";
    // Writes the JSON by hand, with a comma before all but the first element. The result starts
    // like {"one-shots": {"0":{"files":["s/a/b/c/0/0.wav", and so on.
    for (int i = 0; i < kEntries; ++i) {
        if (i > 0) text += ',';
        text += "\"" + std::to_string(i) + "\":{\"files\":[";
        for (int f = 0; f < kFilesEach; ++f) {
            if (f > 0) text += ',';
            text += "\"" + name(i, f) + "\"";
        }
        text += "]}";
    }
    text += "}}";
    write_file(dir / "index.json", text);
    std::vector<ContentItem> items;
    std::string error;
    ASSERT_TRUE(read_content_library(dir.path(), items, &error)) << error;
    ASSERT_EQ(items.size(), static_cast<std::size_t>(kEntries));
    EXPECT_EQ(items.back().files.size(), static_cast<std::size_t>(kFilesEach));

    // The checker used inside read_content_library is out of reach, so the same names go through a
    // separate one whose count can be read.
    InsideFolderCheck inside(dir.path());
    for (int i = 0; i < kEntries; ++i)
        for (int f = 0; f < kFilesEach; ++f) ASSERT_TRUE(inside(name(i, f)));
    // Counting work instead of measuring time keeps the test independent of the machine: 50
    // folders, 50 resolutions for 50,000 names.
    EXPECT_EQ(inside.wholeResolutions(), static_cast<std::size_t>(kFilesEach));
}

// The folder-by-folder check agrees with resolving each name whole, and
// resolves whole only the names that need it.
TEST(ContentLibrary, TheFolderCheckAgreesWithTheWholeResolution) {
    TempFolder dir;
    fs::create_directories(dir / "kits/real");
    fs::create_directories(dir / "kits/away");
    write_file(dir / "kits/real/in.wav", "x");
    // One link is a file and the other a folder, as a bad last step and a bad folder on the way
    // are different cases for a check that works folder by folder.
    fs::create_symlink("/etc/passwd", dir / "kits/real/link.wav");
    fs::create_directory_symlink("/tmp", dir / "kits/out");
    // Mixes existing, missing and odd paths: a file used as a folder, "..", "." and double slashes
    // in between, trailing slashes, and ".." straight after a link, where the parent by text is
    // not the parent of the link's target.
    const std::vector<std::string> names = {"kits/real/in.wav",
                                            "kits/real/link.wav",
                                            "kits/out/x.wav",
                                            "kits/./real/in.wav",
                                            "kits/away/../real/in.wav",
                                            "kits/real/../../../x.wav",
                                            ".",
                                            "kits/real/",
                                            "",
                                            "/etc/passwd",
                                            "kits/real/new.wav",
                                            "kits/out/y.wav",
                                            "top.wav",
                                            "kits/out/../real/in.wav",
                                            "kits/real/link.wav/../in.wav",
                                            "kits/missing/../real/in.wav",
                                            "kits/real/in.wav/../in.wav",
                                            "kits/away/../out/../real/in.wav",
                                            "kits/away/../../kits/real/link.wav",
                                            "kits/away/..",
                                            "kits/away/../",
                                            "kits/./away/.././real/in.wav",
                                            "a/../top.wav",
                                            "kits//away/../real/in.wav"};
    // One checker handles the whole list, so later names such as "kits/out/y.wav" meet what was
    // remembered for earlier ones. An answer that depended on that memory would differ from
    // path_stays_inside, which is asked afresh.
    InsideFolderCheck inside(dir.path());
    for (const std::string& name : names)
        EXPECT_EQ(inside(name), path_stays_inside(dir.path(), name)) << name;
}

// Names with ".." are resolved lexically: the folder they leave is asked
// once, not each name resolved whole (two resolutions a name took 22.7 us; a
// million such names 27 s).
TEST(ContentLibrary, NamesWithDotDotAreNotEachResolvedWhole) {
    TempFolder dir;
    fs::create_directories(dir / "a");
    InsideFolderCheck inside(dir.path());
    // "a/../f0" shortens to "f0" in the folder itself. This is right because "a" is a real folder;
    // if it were a link, ".." would lead to the parent of its target.
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(inside("a/../f" + std::to_string(i)));
    // Climbs one level more than it went down, so it ends above the folder and is refused.
    EXPECT_FALSE(inside("a/../../f"));
    // Covers the refused name too: neither answer needed a path resolved in full.
    EXPECT_EQ(inside.wholeResolutions(), 0u);
}

TEST(ContentLibrary, Refusals) {
    TempFolder dir;
    // Holds an item beforehand, so the first refusal must clear it.
    std::vector<ContentItem> items{ContentItem{}};
    std::string error;
    EXPECT_FALSE(read_content_library(dir.path(), items, &error));
    EXPECT_EQ(error, "the Content Library folder has no index.json (" +
                         (dir / "index.json").string() + ")");
    EXPECT_TRUE(items.empty());
    // An empty file is not valid JSON and is refused, unlike the empty object at the end.
    write_file(dir / "index.json", "");
    EXPECT_FALSE(read_content_library(dir.path(), items, &error));
    EXPECT_EQ(error.rfind("the Content Library index.json is not valid JSON: ", 0), 0u);
    write_file(dir / "index.json", "[]");
    EXPECT_FALSE(read_content_library(dir.path(), items, &error));
    EXPECT_EQ(error, "the Content Library index.json is not a JSON object at its top level");
    // A library with no categories is valid: reading succeeds and yields no items.
    write_file(dir / "index.json", "{}");
    EXPECT_TRUE(read_content_library(dir.path(), items, &error));
    EXPECT_TRUE(items.empty());
}

} // namespace
} // namespace vireon::services
