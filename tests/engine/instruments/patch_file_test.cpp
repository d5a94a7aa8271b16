/*
 * Checks how patches are turned into JSON text and read back, first in memory and then through
 * files on disk. full_patch and kFullPatchText are two forms of the same patch and must be changed
 * together. Other tests compare patches by their written text, so they rest on the test that pins
 * this text exactly. Many refusals are run against a target that already holds full_patch, because
 * a failed read must leave its target as it was. The file tests add what only a disk can show:
 * missing folders, oversized files and paths that are not regular files.
 */
#include "engine/instruments/patch_file.h"

#include "core/file_read.h"
#include "core/text_cap.h"
#include "tests/core/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace vireon::engine {
namespace {

using core::testing::TempFolder;

// A patch that sets every member the file can hold.
Patch full_patch() {
    Patch patch;
    patch.name = "Glass Bass";
    patch.category = "bass";
    // Must differ from the default of 8, since a voice count of 8 is left out of the file.
    patch.voices = 1;
    NodeSpec vco = make_node_spec(0, "vireon.mod.vco", "Osc", {{"fine", 7.0}, {"level", 0.25}});
    vco.uuid = "osc-1";
    patch.nodes.push_back(vco);
    // No label and no knobs, so the text also shows how a sparse module is written: the label and
    // uuid are missing, but the empty "parameters" object stays.
    patch.nodes.push_back(make_node_spec(1, "vireon.mod.vca", "", {}));
    // Two cables between the same modules, told apart only by their slot, must both survive.
    patch.cables = {{0, 1, 0}, {0, 1, 2}};
    patch.output = 1;
    return patch;
}

// Compared byte for byte, so the layout counts as well: members in alphabetical order at each
// level, two spaces of indentation, and a newline at the end.
constexpr const char* kFullPatchText = R"({
  "category": "bass",
  "connections": [
    {
      "from": 0,
      "slot": 0,
      "to": 1
    },
    {
      "from": 0,
      "slot": 2,
      "to": 1
    }
  ],
  "format": "vireon-patch",
  "format_version": 1,
  "name": "Glass Bass",
  "nodes": [
    {
      "device": "vireon.mod.vco",
      "id": 0,
      "label": "Osc",
      "parameters": {
        "fine": 7.0,
        "level": 0.25
      },
      "uuid": "osc-1"
    },
    {
      "device": "vireon.mod.vca",
      "id": 1,
      "parameters": {}
    }
  ],
  "output": 1,
  "voices": 1
}
)";

// Patches have no equality of their own; the written text covers every
// stored member.
void expect_same(const Patch& a, const Patch& b) {
    EXPECT_EQ(patch_to_json(a), patch_to_json(b));
}

struct ReadResult {
    bool ok = false;
    Patch patch;
    std::string error;
    std::vector<std::string> warnings;
};

// Reads into a fresh Patch and keeps the error and warnings beside it. The last argument lets the
// reader take a graph document as well.
ReadResult readPatch(const std::string& text, bool graph = false) {
    ReadResult r;
    r.ok = patch_from_json(text, r.patch, &r.error, &r.warnings, graph);
    return r;
}

// Supplies a valid format and version, so that a refused case is refused for the members under
// test. The members are given without their outer braces.
std::string doc(const std::string& members) {
    return R"({"format": "vireon-patch", "format_version": 1, )" + members + "}";
}

TEST(PatchFile, WritesTheDocumentText) {
    EXPECT_EQ(patch_to_json(full_patch()), kFullPatchText);
}

TEST(PatchFile, RoundTripsAndLeavesDefaultsOut) {
    const Patch full = full_patch();
    const ReadResult back = readPatch(patch_to_json(full));
    ASSERT_TRUE(back.ok) << back.error;
    expect_same(back.patch, full);
    EXPECT_TRUE(back.warnings.empty());

    // Saved with its defaults left out, this patch must get them back when read: 8 voices and an
    // empty label.
    Patch plain; // voices 8, no label, no uuid
    plain.nodes.push_back(make_node_spec(0, "vireon.mod.noise", "", {}));
    const std::string text = patch_to_json(plain);
    EXPECT_EQ(text.find("\"voices\""), std::string::npos);
    EXPECT_EQ(text.find("\"label\""), std::string::npos);
    EXPECT_EQ(text.find("\"uuid\""), std::string::npos);
    EXPECT_NE(text.find("\"parameters\": {}"), std::string::npos);
    const ReadResult again = readPatch(text);
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.patch.voices, 8);
    EXPECT_EQ(again.patch.nodes[0].label, "");
}

TEST(PatchFile, IgnoresUnknownMembersAtEveryLevel) {
    // There is an unknown member in the document, in the module and in the cable. The cable also
    // has no slot, which reads as 0, and it runs from module 4 to itself, which the reader
    // accepts.
    const ReadResult r =
        readPatch(doc(R"("future": {"x": [1, 2]}, "nodes": [{"id": 4, "device": "d",
        "shape": "round", "parameters": {"a": 1}}], "connections": [{"from": 4, "to": 4,
        "gain": 0.5}], "output": 4)"));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.patch.nodes.size(), 1u);
    EXPECT_EQ(r.patch.nodes[0].knobs.at("a"), 1.0);
    EXPECT_EQ(r.patch.cables, (std::vector<Cable>{{4, 4, 0}}));
    // Written back, only the known members remain, and they read the same.
    const ReadResult again = readPatch(patch_to_json(r.patch));
    ASSERT_TRUE(again.ok);
    expect_same(again.patch, r.patch);
}

TEST(PatchFile, ReadsMembersWithTheirDefaultsAndLimits) {
    struct Case {
        const char* members;
        int32_t voices;
        const char* category;
        int32_t output;
    };
    // Voices are cut to a whole number toward zero and then held between 1 and 8: 3.9 gives 3, 12
    // gives 8, and -2.5 gives -2 and then 1. An empty category becomes "synth". The output is cut
    // the same way but not limited, so -7.9 gives -7, and 99 stays although no such module exists.
    const Case cases[] = {
        {R"("nodes": [])", 8, "synth", -1},
        {R"("nodes": [], "voices": 0, "category": "")", 1, "synth", -1},
        {R"("nodes": [], "voices": 12, "category": "pad", "output": 99)", 8, "pad", 99},
        {R"("nodes": [], "voices": 3.9, "output": true)", 3, "synth", 1},
        {R"("nodes": [], "voices": -2.5, "output": -7.9)", 1, "synth", -7},
    };
    for (const Case& c : cases) {
        const ReadResult r = readPatch(doc(c.members));
        ASSERT_TRUE(r.ok) << c.members << ": " << r.error;
        EXPECT_EQ(r.patch.voices, c.voices) << c.members;
        EXPECT_EQ(r.patch.category, c.category) << c.members;
        EXPECT_EQ(r.patch.output, c.output) << c.members;
    }
}

TEST(PatchFile, ReadsModulesAndCablesAsStored) {
    // The reader keeps what is stored without asking whether it makes sense as a graph: a negative
    // id, a cable to a module 99 that does not exist, and slot 20. Cable ends may be written as
    // 2.0 or as booleans, with false read as 0 and true as 1. Module ids are held to a stricter
    // rule in the next test.
    const ReadResult r = readPatch(doc(R"("nodes": [{"id": -3, "device": "x", "uuid": 5,
        "parameters": {"b": 5, "a": -0.5}}, {"id": 7, "device": "y", "parameters": [1]}],
        "connections": [{"from": 2.0, "to": 99, "slot": 20}, {"from": false, "to": true}])"));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.patch.nodes.size(), 2u);
    EXPECT_EQ(r.patch.nodes[0].id, -3);
    EXPECT_EQ(r.patch.nodes[0].uuid, ""); // not a string: ignored
    EXPECT_EQ(r.patch.nodes[0].knobs, (KnobMap{{"a", -0.5}, {"b", 5.0}}));
    EXPECT_TRUE(r.patch.nodes[1].knobs.empty()); // not an object: ignored
    EXPECT_EQ(r.patch.cables, (std::vector<Cable>{{2, 99, 20}, {0, 1, 0}}));
    EXPECT_EQ(r.patch.output, -1);
}

TEST(PatchFile, RefusesWhatItCannotRead) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string entry = "a module entry needs an integer \"id\" and a \"device\" name";
    // Each text must give exactly its message. An id of 3.0 is refused although a cable end of 2.0
    // is read, and a knob may not be a boolean although the output may. Among the range cases,
    // 3000000000 is above the 32-bit limit of 2147483647, and 4294967296 is 2 to the power 32,
    // which would turn into id 0 if it were simply cut to 32 bits.
    const Case cases[] = {
        {"", "the file is not valid JSON"},
        {"[1, 2]", "the file is not valid JSON"},
        {R"({"format": "vireon-patch", "nodes": [})", "the file is not valid JSON"},
        {R"({"nodes": []})", "this is not a Vireon patch file"},
        {R"({"format": "vireon-graph", "nodes": []})", "this is not a Vireon patch file"},
        {R"({"format": 1, "nodes": []})", "this is not a Vireon patch file"},
        {doc(R"("nodes": {})"), "the patch has no list of modules"},
        {doc(R"("name": "x")"), "the patch has no list of modules"},
        {doc(R"("nodes": [3])"), entry},
        {doc(R"("nodes": [{"device": "x"}])"), entry},
        {doc(R"("nodes": [{"id": 3.0, "device": "x"}])"), entry},
        {doc(R"("nodes": [{"id": "3", "device": "x"}])"), entry},
        {doc(R"("nodes": [{"id": 3, "device": 4}])"), entry},
        {doc(R"("nodes": [{"id": 3, "device": "a"}, {"id": 3, "device": "b"}])"),
         "two modules share the id 3"},
        {doc(R"("nodes": [{"id": -4, "device": "a"}, {"id": -4, "device": "b"}])"),
         "two modules share the id -4"},
        {doc(R"("nodes": [{"id": 2, "device": "a", "parameters": {"cut": true}}])"),
         "knob \"cut\" of module 2 must be a number"},
        {doc(R"("nodes": [{"id": 2, "device": "a", "parameters": {"cut": "9"}}])"),
         "knob \"cut\" of module 2 must be a number"},
        {doc(R"("nodes": [{"id": 2, "device": "a", "parameters": {"cut": null}}])"),
         "knob \"cut\" of module 2 must be a number"},
        {doc(R"("nodes": [], "connections": [5])"), "a cable needs \"from\" and \"to\""},
        {doc(R"("nodes": [], "connections": [{"from": 1}])"), "a cable needs \"from\" and \"to\""},
        // Wrong types where no step tests them fail the read too.
        {doc(R"("nodes": [], "name": 5)"), "the file is damaged: \"name\" must be text"},
        {doc(R"("nodes": [], "output": "1")"), "the file is damaged: \"output\" must be a number"},
        // Integers beyond 32 bits are refused, never cast.
        {doc(R"("nodes": [], "voices": 1e20)"), "the file is damaged: \"voices\" is out of range"},
        {doc(R"("nodes": [], "output": 3000000000)"),
         "the file is damaged: \"output\" is out of range"},
        {doc(R"("nodes": [{"id": 4294967296, "device": "x"}])"),
         "the file is damaged: \"id\" is out of range"},
        {doc(R"("nodes": [], "connections": [{"from": -1e10, "to": 0}])"),
         "the file is damaged: \"from\" is out of range"},
        {doc(R"("nodes": [], "format_version": 1e300)"),
         "the file is damaged: \"format_version\" is out of range"},
    };
    for (const Case& c : cases) {
        // Starts from a filled patch so that a read which fails halfway and has already stored
        // something would show.
        Patch target = full_patch();
        std::string error;
        EXPECT_FALSE(patch_from_json(c.text, target, &error, nullptr, false)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        expect_same(target, full_patch()); // untouched
        // The same refusal again with a null error pointer, which the reader has to accept.
        EXPECT_FALSE(patch_from_json(c.text, target, nullptr, nullptr, false));
    }
}

// A document of `count` modules with distinct ids, written compactly.
std::string modules_doc(std::size_t count) {
    // No format_version is given, so the reader must manage without one too.
    std::string text = R"({"format": "vireon-patch", "nodes": [)";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        text += R"({"id": )" + std::to_string(i) + R"(, "device": "vireon.mod.vca"})";
    }
    return text + "]}";
}

// Bounds no real patch comes near: more modules than a patch may hold, and a
// file too large to be a patch, refused with their reason; a name or a label
// of megabytes is cut where it is read.
TEST(PatchFile, HugePatchesAreRefusedAndHugeNamesCut) {
    Patch target = full_patch();
    std::string error;
    EXPECT_FALSE(
        patch_from_json(modules_doc(kMaxPatchModules + 1), target, &error, nullptr, false));
    EXPECT_EQ(error, "the patch has more than 4096 modules");
    expect_same(target, full_patch());

    TempFolder folder;
    const auto huge = folder / "huge.virpatch";
    std::ofstream(huge) << modules_doc(1);
    // The stream above is a temporary and is closed at the end of its statement, so the text is on
    // disk before the file is stretched. truncate fills the added part with zero bytes, which
    // takes the file one byte over the limit without writing them out.
    ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(core::kMaxPatchBytes + 1)), 0);
    EXPECT_FALSE(load_patch_file(huge, target, &error, nullptr));
    // Zero bytes after the document would not parse either, so this message shows that the size is
    // tested before the content.
    EXPECT_EQ(error, "cannot open " + huge.string() + ": the file is too large");

    std::string name;
    for (int i = 0; i < 300000; ++i) name += "\u00e9"; // é, two bytes of UTF-8
    const ReadResult r = readPatch(doc(R"("name": ")" + name + R"(", "category": ")" + name +
                                       R"(", "nodes": [{"id": 0,
        "device": "vireon.mod.vca", "label": ")" +
                                       name + R"("}])"));
    ASSERT_TRUE(r.ok) << r.error;
    std::string cut;
    // The limit counts characters, not bytes. Each letter here takes two bytes, so a cut made at
    // that number of bytes would leave half the expected text.
    for (std::size_t i = 0; i < core::kMaxNameCharacters; ++i) cut += "\xC3\xA9";
    EXPECT_EQ(r.patch.name, cut);
    // A category is shown in the patch lists as a name is.
    EXPECT_EQ(r.patch.category, cut);
    EXPECT_EQ(r.patch.nodes.at(0).label, cut);
}

TEST(PatchFile, GraphFormatOnlyForGraphDocuments) {
    // The same text is refused or read depending only on the flag, so a graph cannot be opened as
    // a patch by mistake.
    const std::string text = R"({"format": "vireon-graph", "nodes": [], "name": "G"})";
    EXPECT_FALSE(readPatch(text).ok);
    const ReadResult r = readPatch(text, true);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.patch.name, "G");
}

TEST(PatchFile, WarnsAboutNewerVersionsAndReadsOn) {
    const ReadResult r =
        readPatch(R"({"format": "vireon-patch", "format_version": 2, "nodes": []})");
    ASSERT_TRUE(r.ok);
    // The whole list is compared, so exactly one warning is expected. A newer version alone does
    // not make the read fail.
    EXPECT_EQ(r.warnings, std::vector<std::string>{"this patch was saved by a newer version of "
                                                   "Vireon; unknown parts are ignored"});
    EXPECT_TRUE(readPatch(doc(R"("nodes": [])")).warnings.empty());
}

TEST(PatchFile, NonFiniteKnobsAreWrittenAsTheKnobDefault) {
    Patch patch;
    // JSON has no way to write NaN or infinity, so the writer has to put a number in their place.
    // It looks up the knob's default from the device: an infinite level becomes 0.5, not the
    // largest value. An unknown knob, or any knob of an unknown device, becomes 0.
    patch.nodes.push_back(make_node_spec(0, "vireon.mod.vco", "",
                                         {{"pulse_width", std::numeric_limits<double>::quiet_NaN()},
                                          {"level", std::numeric_limits<double>::infinity()},
                                          {"mystery", -std::numeric_limits<double>::infinity()}}));
    patch.nodes.push_back(
        make_node_spec(1, "no.such.device", "", {{"x", std::numeric_limits<double>::quiet_NaN()}}));
    const ReadResult r = readPatch(patch_to_json(patch));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.patch.nodes[0].knobs,
              (KnobMap{{"level", 0.5}, {"mystery", 0.0}, {"pulse_width", 0.5}}));
    EXPECT_EQ(r.patch.nodes[1].knobs, (KnobMap{{"x", 0.0}}));
}

TEST(PatchFile, InvalidUtf8IsReplacedNotThrown) {
    Patch patch;
    patch.name = "Bad \xff\xfe name";
    patch.nodes.push_back(make_node_spec(0, "vireon.mod.vco", "lab\xc3", {}));
    std::string text;
    ASSERT_NO_THROW(text = patch_to_json(patch));
    const ReadResult r = readPatch(text);
    ASSERT_TRUE(r.ok) << r.error;
    // Each of the two bad bytes gets its own replacement character, and the good text around them
    // is kept. The label ends in the first byte of an unfinished two-byte letter, which is
    // replaced in the same way.
    EXPECT_EQ(r.patch.name, "Bad \xef\xbf\xbd\xef\xbf\xbd name");
    EXPECT_EQ(r.patch.nodes[0].label, "lab\xef\xbf\xbd");
}

TEST(PatchFile, SavesAndLoadsFiles) {
    TempFolder folder;
    // The test does not create the "sub" folder, so saving has to.
    const auto file = folder / "sub" / "Glass Bass.virpatch";
    std::string error;
    ASSERT_TRUE(save_patch_file(file, full_patch(), &error)) << error;
    EXPECT_EQ(core::testing::read_file(file), kFullPatchText);
    Patch first;
    Patch second;
    ASSERT_TRUE(load_patch_file(file, first, &error, nullptr)) << error;
    ASSERT_TRUE(load_patch_file(file, second, nullptr, nullptr));
    expect_same(first, full_patch());
    expect_same(first, second);

    // A graph document is refused by the plain loader.
    core::testing::write_file(folder / "g.virpatch", R"({"format": "vireon-graph", "nodes": []})");
    EXPECT_FALSE(load_patch_file(folder / "g.virpatch", first, &error, nullptr));
    EXPECT_EQ(error, "this is not a Vireon patch file");

    core::testing::write_file(folder / "empty.virpatch", "");
    EXPECT_FALSE(load_patch_file(folder / "empty.virpatch", first, &error, nullptr));
    // An empty file opens without trouble and is refused by the parser, so the message differs
    // from that of a file that cannot be opened.
    EXPECT_EQ(error, "the file is not valid JSON");
    // The patch loaded earlier must still be there after two failed loads into it.
    expect_same(first, full_patch());

    // A save that cannot replace its target leaves the error of the writer.
    EXPECT_FALSE(save_patch_file(folder.path(), full_patch(), &error));
    // rfind with position 0 tests only whether the text starts this way, since the rest depends on
    // which step failed.
    EXPECT_EQ(error.rfind("cannot ", 0), 0u) << error;
}

TEST(PatchFile, LoadsOnlyRegularFiles) {
    TempFolder folder;
    const auto fifo = folder / "pipe.virpatch";
    // Opening a pipe for reading normally waits until someone writes to it, and nobody does here.
    // A loader that opened it in the plain way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Reading /dev/zero would not come to an end, so it has to be refused by its kind and not by
    // what it contains.
    const std::filesystem::path paths[] = {folder / "missing.virpatch", fifo, "/dev/zero",
                                           folder.path()};
    for (const auto& path : paths) {
        Patch patch = full_patch();
        std::string error;
        EXPECT_FALSE(load_patch_file(path, patch, &error, nullptr)) << path;
        // Only the start, with the path, is compared, because the reason after it may differ
        // between the four cases.
        EXPECT_EQ(error.rfind("cannot open " + path.string(), 0), 0u) << error;
        expect_same(patch, full_patch());
    }
}

} // namespace
} // namespace vireon::engine
