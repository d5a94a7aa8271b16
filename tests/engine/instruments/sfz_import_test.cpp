/*
 * Checks how SFZ text becomes a patch of sampler modules summed by mixers, and which warnings and
 * errors come with it. Most tests write a text into a temporary folder beside two recordings,
 * import it, and then read the nodes, knobs and warnings out of the fixture's shared result. That
 * result is reused from one import to the next, so what a test reads belongs to its latest import.
 * Other tests bound the cost of hostile-sized input through a memory cap, allocation counts and
 * kernel file events. The last ones cover number reading under a comma-decimal locale and the text
 * helpers on their own.
 */
#include "engine/instruments/sfz_import.h"
#include "tests/core/temp_folder.h"
#include "tests/engine/instruments/wav_fixture.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/memory_limit.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace vireon::engine {
namespace {

using core::testing::TempFolder;
using core::testing::write_file;
using testing::write_test_wav;

// An SFZ file beside a few short recordings.
class SfzImport : public ::testing::Test {
protected:
    // The two recordings differ in length so that a test can tell from a node's frame count which
    // one was loaded: 480 for a.wav, 960 for b.wav.
    SfzImport() {
        write_test_wav(folder_ / "a.wav", 480);
        write_test_wav(folder_ / "b.wav", 960);
    }

    // Writes the text beside the recordings, so relative sample names resolve against the same
    // folder. The file's stem becomes the patch name, which is why the default name gives "Test
    // Kit". Returns what the importer returns; on false, error_ holds the reason.
    bool import(const std::string& text, const std::string& name = "Test Kit.sfz") {
        const auto file = folder_ / name;
        write_file(file, text);
        // Cleared so that a message printed by a failing assertion can only come from this import.
        // The result is deliberately left as it was: the importer itself has to start it afresh.
        error_.clear();
        return import_sfz(file, result_, &error_);
    }

    // The sampler modules, in order (the mixers follow them).
    std::vector<const NodeSpec*> samplers() const {
        // The pointers lead into result_.patch.nodes, so they are good only until the next import.
        // Callers ask again instead of keeping them.
        std::vector<const NodeSpec*> found;
        for (const NodeSpec& node : result_.patch.nodes)
            if (node.device == "vireon.mod.sampler") found.push_back(&node);
        return found;
    }

    // Keeps a knob that was not set (nothing) apart from one set to 0. An index past the last
    // sampler throws from at(), which fails the test instead of reading beyond the vector.
    std::optional<double> knob(size_t sampler, const char* key) const {
        const auto& knobs = samplers().at(sampler)->knobs;
        const auto it = knobs.find(key);
        if (it == knobs.end()) return std::nullopt;
        return it->second;
    }

    TempFolder folder_;
    // Shared by successive imports in one test, so anything left over from an earlier import would
    // show up in the later checks.
    SfzImportResult result_;
    std::string error_;
};

// A region that names nothing but its sample must still give a complete module, with the full key
// and velocity range and one-shot playback.
TEST_F(SfzImport, RegionWithOnlyASampleUsesTheDefaults) {
    ASSERT_TRUE(import("<region> sample=a.wav\n")) << error_;
    EXPECT_TRUE(result_.warnings.empty());
    ASSERT_EQ(samplers().size(), 1u);
    const NodeSpec& node = *samplers()[0];
    EXPECT_EQ(node.id, 0);
    EXPECT_EQ(node.label, "SFZ 0-127");
    EXPECT_EQ(node.uuid, "");
    // The whole map is compared, so an extra knob fails as well as a wrong value. "start", "end"
    // and "choke" must therefore stay unset when their opcodes are absent.
    EXPECT_EQ(node.knobs, (KnobMap{{"gain", 1.0},
                                   {"tune_cents", 0.0},
                                   {"attack_ms", 0.0},
                                   {"release_ms", 80.0},
                                   {"loop", 0.0},
                                   {"one_shot", 1.0},
                                   {"follow_pitch", 1.0},
                                   {"key_low", 0.0},
                                   {"key_high", 127.0},
                                   {"vel_low", 0.0},
                                   {"vel_high", 127.0},
                                   {"root_note", 60.0}}));
    ASSERT_TRUE(node.sample);
    EXPECT_EQ(node.sample->frames, 480);
    EXPECT_EQ(result_.patch.name, "Test Kit");
    EXPECT_EQ(result_.patch.category, "sampler");
    EXPECT_EQ(result_.patch.voices, 1);
    EXPECT_EQ(result_.regionsSeen, 1);
    EXPECT_EQ(result_.regionsLoaded, 1);
    // The output is the last node, which is the mixer and not the sampler, even with a single
    // region.
    EXPECT_EQ(result_.patch.output, result_.patch.nodes.back().id);
}

// Each row imports a one-region file and looks at one knob, so opcodes that set two knobs, such as
// "key", appear in several rows.
TEST_F(SfzImport, OpcodesMapOntoSamplerKnobs) {
    struct Case {
        const char* opcodes;
        const char* knob;
        std::optional<double> value; // nothing: the knob is not set
    };
    // Some rows fix a choice between rivals. "key" wins over "lokey", and "volume" over "gain"
    // unless its number is unusable. Reversed key limits are swapped (72 and 60 give 60 to 72),
    // but reversed velocity limits stay reversed. Frame positions become seconds at 48000 per
    // second: end=24000 gives 0.5. Note names such as "c4" are not numbers and leave the default,
    // while "60abc" keeps its leading 60 and 0x30 reads as 48.
    const Case cases[] = {
        {"key=60", "key_low", 60.0},
        {"key=60", "key_high", 60.0},
        {"key=60", "root_note", 60.0},
        {"lokey=72 hikey=60", "key_low", 60.0},
        {"lokey=72 hikey=60", "key_high", 72.0},
        {"lokey=c4", "key_low", 0.0},
        {"key=50 lokey=c4", "key_low", 50.0},
        {"LoKey=61", "key_low", 61.0},
        {"lokey=60abc", "key_low", 60.0},
        {"lokey = 40", "key_low", 40.0},
        {"pitch_keycenter=0x30", "root_note", 48.0},
        {"lovel=100 hivel=20", "vel_low", 100.0},
        {"lovel=100 hivel=20", "vel_high", 20.0},
        {"tune=-12.5", "tune_cents", -12.5},
        {"volume=-6", "gain", -6.0},
        {"gain=0.5", "gain", 0.5},
        {"gain=0.5 volume=2", "gain", 2.0},
        {"offset=48000", "start", 1.0},
        {"offset=0", "start", std::nullopt},
        {"end=24000", "end", 0.5},
        {"ampeg_attack=5 ampeg_release=250", "attack_ms", 5.0},
        {"ampeg_attack=5 ampeg_release=250", "release_ms", 250.0},
        {"loop_mode=LOOP_CONTINUOUS", "loop", 1.0},
        {"loop_mode=LOOP_CONTINUOUS", "one_shot", 0.0},
        {"loop_mode=loop_sustain", "loop", 1.0},
        {"loop_mode=no_loop", "one_shot", 1.0},
        {"loop_mode=one_shot", "loop", 0.0},
        {"group=2", "choke", 2.0},
        {"group=2 off_by=3", "choke", 3.0},
        {"group=0", "choke", std::nullopt},
        // Numbers a 32-bit field or a knob cannot take read as absent.
        {"lokey=1e20 hikey=5e9", "key_low", 0.0},
        {"lokey=1e20 hikey=5e9", "key_high", 127.0},
        {"key=-9e18", "root_note", 60.0},
        {"tune=nan", "tune_cents", 0.0},
        {"tune=inf", "tune_cents", 0.0},
        {"volume=-infinity", "gain", 1.0},
        {"gain=0.25 volume=1e999", "gain", 0.25},
        {"ampeg_release=NAN(1)", "release_ms", 80.0},
        {"group=3e10", "choke", std::nullopt},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(import(std::string("<region> sample=a.wav ") + c.opcodes + "\n")) << error_;
        EXPECT_EQ(knob(0, c.knob), c.value) << c.opcodes << " -> " << c.knob;
    }
}

TEST_F(SfzImport, LabelsNameTheKeyRange) {
    // The second region has no space after its header, so this also shows that a header ends at
    // ">" and not at white space.
    ASSERT_TRUE(import("<region> sample=a.wav lokey=36 hikey=48\n<region>sample=a.wav key=60\n"));
    EXPECT_EQ(samplers()[0]->label, "SFZ 36-48");
    EXPECT_EQ(samplers()[1]->label, "SFZ 60-60");
}

// Region opcodes override group opcodes, which override global ones. The first line, lokey=99,
// stands before any header and must reach no region; the third region's low key of 0 shows that it
// does not.
TEST_F(SfzImport, RegionsInheritFromGroupsAndGlobal) {
    ASSERT_TRUE(import(R"(
lokey=99
<global> tune=10 ampeg_release=300
<group> lokey=30 hikey=40
<region> sample=a.wav
<region> sample=b.wav hikey=35 ampeg_release=5
<group>
hivel=64
<region> sample=a.wav
<global>
<region> sample=a.wav
)")) << error_;
    ASSERT_EQ(samplers().size(), 4u);
    EXPECT_EQ(knob(0, "key_low"), 30.0);
    EXPECT_EQ(knob(0, "key_high"), 40.0);
    EXPECT_EQ(knob(0, "tune_cents"), 10.0);
    EXPECT_EQ(knob(0, "release_ms"), 300.0);
    EXPECT_EQ(knob(1, "key_high"), 35.0);
    // The region's own 5 beats the global 300, while the region before it still gets 300.
    EXPECT_EQ(knob(1, "release_ms"), 5.0);
    EXPECT_EQ(knob(2, "key_low"), 0.0); // the new group clears the old one
    EXPECT_EQ(knob(2, "vel_high"), 64.0);
    EXPECT_EQ(knob(2, "tune_cents"), 10.0);
    EXPECT_EQ(knob(3, "tune_cents"), 0.0); // the new global clears the old one
    // A new <global> replaces only the global values. The hivel=64 of the latest <group> stays in
    // force until another <group> comes.
    EXPECT_EQ(knob(3, "vel_high"), 64.0);
    EXPECT_TRUE(result_.warnings.empty());
}

TEST_F(SfzImport, HeadersInAnyCaseAndUnknownSections) {
    // "<regionx>" is taken as a region because its name begins with "region", which makes three
    // samplers. "<master>" is passed over without a warning, and its lokey=3 must not leak into
    // the region after it.
    ASSERT_TRUE(import("<REGION> sample=a.wav\n<regionx> sample=b.wav\n<master> lokey=3\n"
                       "<region> sample=a.wav\n"))
        << error_;
    EXPECT_EQ(samplers().size(), 3u);
    EXPECT_EQ(knob(2, "key_low"), 0.0);
    EXPECT_TRUE(result_.warnings.empty());
}

// Blocks and directives that are skipped warn where they stand. Unsupported and unknown opcodes
// warn when a region uses them, and each name only once per import, except "pan", which warns for
// each region where it is not 0.
TEST_F(SfzImport, WarnsAboutWhatItDoesNotUse) {
    ASSERT_TRUE(import(R"(<control> default_path=sub/
#define $KEY 60
<global> pan=30 fancy=1
<curve> v=1
<effect> type=reverb
<include>
<region> sample=a.wav key=$KEY cutoff=300 fancy=2 default_path=x
<region> sample=a.wav fancy=3 cutoff=1 pan=0
<region> lokey=3
)")) << error_;
    // The first region reports cutoff, default_path, fancy and pan, in alphabetical order and not
    // in the order written. The second adds nothing, since cutoff and fancy were already reported
    // and its pan is 0. The third gives the last two lines. The exact comparison fixes both the
    // order and the repeats.
    EXPECT_EQ(result_.warnings,
              (std::vector<std::string>{
                  "SFZ: a <control> block was skipped (its defaults are not applied)",
                  "SFZ: a \"#\" directive was skipped: #define $KEY 60",
                  "SFZ: a <curve> block was skipped",
                  "SFZ: an <effect> block was skipped (effects are not supported)",
                  "SFZ: an <include> block was skipped (include the file directly instead)",
                  "SFZ: \"cutoff\" is not supported and was ignored",
                  "SFZ: unknown opcode \"default_path\" was ignored",
                  "SFZ: unknown opcode \"fancy\" was ignored",
                  "SFZ: \"pan\" is not supported and was ignored",
                  "SFZ: \"pan\" is not supported and was ignored",
                  "SFZ: a <region> has no \"sample\" and was skipped",
              }));
    // The global pan of 30 is overridden by 0 in the second region only; the
    // third region's pan warning comes before its missing sample.
    EXPECT_EQ(result_.regionsSeen, 3);
    // The region without a sample counts as seen but not as loaded.
    EXPECT_EQ(result_.regionsLoaded, 2);
    EXPECT_EQ(knob(0, "key_low"), 0.0); // "$KEY" is not a number
}

TEST_F(SfzImport, PanWarnsOncePerRegion) {
    // Both regions inherit one pan from the <global>, and still each of them gives its own
    // warning.
    ASSERT_TRUE(import("<global> pan=30\n<region> sample=a.wav\n<region> sample=b.wav\n"));
    EXPECT_EQ(result_.warnings, std::vector<std::string>(2, "SFZ: \"pan\" is not supported and "
                                                            "was ignored"));
}

// Line comments are cut before block comments are matched. b.wav is named only inside comments, so
// a sampler with 960 frames would mean that commented text was read.
TEST_F(SfzImport, CommentsAreRemoved) {
    ASSERT_TRUE(import(R"(// a comment <region> sample=b.wav
<region> sample=a.wav // key=10
/* <region> sample=b.wav
   <region> sample=b.wav */ <region> sample=a.wav lokey=5
<region> sample=a.wav /* // */ lokey=7
<region> sample=b.wav lokey=9 */
/* never closed
<region> sample=b.wav
)")) << error_;
    // "//" cuts the fourth line before its "*/", so that comment runs on to
    // the next line's "*/".
    ASSERT_EQ(samplers().size(), 3u);
    // "key=10" stands behind "//"; had it been read, the low key would be 10.
    EXPECT_EQ(knob(0, "key_low"), 0.0);
    EXPECT_EQ(knob(1, "key_low"), 5.0);
    // Neither the 7 behind "//" nor the 9 inside the block comment may reach this region.
    EXPECT_EQ(knob(2, "key_low"), 0.0);
    for (const NodeSpec* node : samplers()) EXPECT_EQ(node->sample->frames, 480);
}

TEST_F(SfzImport, SamplePathsFromOtherSystems) {
    std::filesystem::create_directories(folder_ / "Samples" / "Piano");
    write_test_wav(folder_ / "Samples" / "Piano" / "C4 Soft.wav", 100);
    write_test_wav(folder_ / "Samples" / "Piano" / "D4.wav", 200);
    // A file called just "My": an unquoted value ends at the first space, so "sample=My Piano.wav"
    // asks for this one, and its 300 frames prove it.
    write_test_wav(folder_ / "My", 300);
    // The first spelling has backslashes and the wrong case in both folders and in the file name,
    // yet must find D4.wav. The last is an absolute path; it works here only while the temporary
    // folder's path holds no space, since a space would end the value.
    ASSERT_TRUE(import("<region> sample=samples\\PIANO\\d4.WAV\n"
                       "<region> sample=Samples/Piano/D4.wav\n"
                       "<region> sample=My Piano.wav\n"
                       "<region> sample=" +
                       (folder_ / "b.wav").string() + "\n"))
        << error_;
    ASSERT_EQ(samplers().size(), 4u);
    EXPECT_EQ(samplers()[0]->sample->frames, 200);
    EXPECT_EQ(samplers()[1]->sample->frames, 200);
    EXPECT_EQ(samplers()[2]->sample->frames, 300);
    EXPECT_EQ(samplers()[3]->sample->frames, 960);
}

TEST_F(SfzImport, OneRecordingIsDecodedOnceAndShared) {
    ASSERT_TRUE(import("<region> sample=a.wav key=1\n<region> sample=a.wav key=2\n"
                       "<region> sample=b.wav\n"));
    ASSERT_EQ(samplers().size(), 3u);
    // This compares the pointers and not the audio, so two equal but separately decoded copies
    // would fail.
    EXPECT_EQ(samplers()[0]->sample, samplers()[1]->sample); // one object
    EXPECT_NE(samplers()[0]->sample, samplers()[2]->sample);
}

// One recording named many ways (folders, "..", "./", case, backslashes)
// is one file: decoded once, under a memory cap far below 200 copies.
TEST_F(SfzImport, ARecordingNamedManyWaysIsDecodedOnce) {
    // The folder has to exist, because the spellings below step into it and out again with
    // "sub/../".
    std::filesystem::create_directories(folder_ / "sub");
    write_test_wav(folder_ / "Big.wav", 1000000); // 2 MB; 4 MB decoded
    std::string text;
    for (int i = 0; i < 200; ++i) {
        std::string spelling = "Big.wav";
        // Prefixes pile up at the front. For i = 3 the name grows to "sub/../Big.wav", then
        // "./sub/../Big.wav", then "sub/.././sub/../Big.wav". At i = 99 there are 99 prefixes and
        // 455 characters.
        for (int d = 0; d < i % 100; ++d) spelling = (d % 2 ? "./" : "sub/../") + spelling;
        if (i >= 100) spelling = "sub\\..\\" + spelling;
        // Replaces the built spelling in 67 of the 200 regions, so names in the wrong case are
        // mixed with the long ones.
        if (i % 3 == 1) spelling = "big.WAV";
        text += "<region> sample=" + spelling + " key=" + std::to_string(i % 128) + "\n";
    }
    const auto file = folder_ / "many.sfz";
    write_file(file, text);
    // 200 copies of 4 MB would need 800 MB against a limit of 256 MB. The lambda reports through
    // its return value: 2 for a failed import, 3 for a second decoded object, 4 for a wrong number
    // of samplers, 0 for success.
    const auto run = test_support::run_with_memory_limit(std::uint64_t{256} << 20, [&] {
        SfzImportResult result;
        std::string error;
        if (!import_sfz(file, result, &error)) return 2;
        const AudioData* first = nullptr;
        int count = 0;
        for (const NodeSpec& node : result.patch.nodes) {
            // Mixers carry no sample and must not be counted.
            if (!node.sample) continue;
            ++count;
            if (!first) first = node.sample.get();
            if (node.sample.get() != first) return 3;
        }
        return count == 200 ? 0 : 4;
    });
    EXPECT_TRUE(run.result.exited) << "signal " << run.result.signal;
    EXPECT_EQ(run.result.code, 0);
}

// Header opcodes are taken once, not copied into every region: 20 000
// <global> opcodes over 20 000 regions (349 KB) took 146 s, copying the
// header into each region (400 million map nodes). The work is counted in
// heap allocations, which grow with the input's size, not its square.
TEST_F(SfzImport, AHugeHeaderOverManyRegionsReadsInLinearTime) {
    constexpr int kOpcodes = 20000;
    constexpr int kRegions = 20000;
    std::string text = "<global>";
    for (int i = 0; i < kOpcodes; ++i) text += " o" + std::to_string(i) + "=1";
    text += " lokey=3\n";
    for (int i = 0; i < kRegions; ++i) text += "<region> sample=a.wav\n";
    // Counting starts after the text is built, so the long string's own growth is left out, and
    // stops before the assertions for the same reason. Writing the file inside import() is still
    // included.
    engine::testing::begin_counting_allocations();
    const bool imported = import(text);
    const long allocations = engine::testing::end_counting_allocations();
    ASSERT_TRUE(imported) << error_;
    EXPECT_EQ(result_.regionsLoaded, kRegions);
    // The last region still inherits the global lokey, so the header's values are really applied
    // and not dropped to save work.
    EXPECT_EQ(knob(kRegions - 1, "key_low"), 3.0);
    // Each unknown opcode is reported once.
    EXPECT_EQ(result_.warnings.size(), std::size_t{kOpcodes});
    // The bound is 100 × 40 000 = 4 million allocations, a hundredth of the 400 million that one
    // copied header per region would cost.
    EXPECT_LT(allocations, 100L * (kOpcodes + kRegions)) << allocations;
}

// Samples that are missing ask each folder on their way for a name in
// another case once per import, not once per region (20 000 regions with
// missing absolute paths listed the folder 20 000 times, 29 s at each start).
// The folder's listings are counted as the kernel reports its opens.
TEST_F(SfzImport, MissingSamplesListEachFolderOnce) {
    // "set" exists but "set/lost" below does not, so the search for "lost" in another case has to
    // list "set". That listing is what gets counted.
    std::filesystem::create_directories(folder_ / "set");
    for (int i = 0; i < 50; ++i) write_file(folder_ / "set" / ("other " + std::to_string(i)), "");
    // Non-blocking, so that the read loop below ends when the queue is empty instead of waiting
    // for further events.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Closes are watched too, so that the kernel does not merge repeated opens.
    ASSERT_GE(::inotify_add_watch(watch, (folder_ / "set").c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    // One playable region lets the import succeed; with only missing samples it would return
    // false.
    std::string text = "<region> sample=a.wav\n";
    constexpr int kRegions = 200;
    for (int i = 0; i < kRegions; ++i)
        text += "<region> sample=" +
                (folder_ / "set" / "lost" / (std::to_string(i) + ".wav")).string() + "\n";
    ASSERT_TRUE(import(text)) << error_;
    EXPECT_EQ(result_.regionsLoaded, 1);
    int opens = 0;
    // The buffer is read as inotify_event records, so it needs their alignment and not that of
    // plain chars.
    alignas(inotify_event) char events[4096];
    // One read can return several events. With the queue empty it returns -1, which ends the outer
    // loop.
    for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;)
        for (char* at = events; at < events + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // An event on the watched folder itself carries no name, so its len is 0. Opening a
            // file inside the folder gives a name and is not counted.
            if ((event->mask & IN_OPEN) && event->len == 0) ++opens;
            // Records vary in length: the fixed part is followed by len bytes of name.
            at += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    EXPECT_EQ(opens, 1);
}

// A huge seq_length must not multiply the modules: 1000000 still gives one sampler. The warning
// comes once for the import, though two regions ask for round robin.
TEST_F(SfzImport, RoundRobinGivesOneModulePerRegion) {
    ASSERT_TRUE(import("<region> sample=a.wav seq_length=1000000 seq_position=2\n"
                       "<region> sample=b.wav seq_length=4\n"));
    EXPECT_EQ(samplers().size(), 2u);
    EXPECT_EQ(result_.patch.nodes.size(), 3u); // and one mixer
    EXPECT_EQ(knob(0, "seq"), std::nullopt);
    EXPECT_EQ(result_.warnings, std::vector<std::string>{"SFZ: round robin (\"seq_length\" above "
                                                         "1) is not supported; each region "
                                                         "plays one sound"});
}

// Twenty regions must still end in a single output, whatever mixers are needed between.
TEST_F(SfzImport, SumsEveryRegionThroughOneMixerTree) {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "<region> sample=a.wav key=" + std::to_string(i) + "\n";
    ASSERT_TRUE(import(text)) << error_;
    const Patch& patch = result_.patch;
    ASSERT_EQ(samplers().size(), 20u);
    // Ids equal positions in the vector, which is what lets the cable count below index by
    // cable.from.
    for (size_t i = 0; i < patch.nodes.size(); ++i) EXPECT_EQ(patch.nodes[i].id, int32_t(i));
    EXPECT_EQ(patch.output, patch.nodes.back().id);
    EXPECT_EQ(patch.nodes.back().device, "vireon.mod.mixer");
    // Counts the cables leaving each node. A node with none would be silent and one with two would
    // be heard twice, so each has exactly one, except the output, which feeds nothing.
    std::vector<int> fed(patch.nodes.size(), 0);
    for (const Cable& cable : patch.cables) ++fed[cable.from];
    for (size_t i = 0; i < patch.nodes.size(); ++i)
        EXPECT_EQ(fed[i], patch.nodes[i].id == patch.output ? 0 : 1) << i;
}

TEST_F(SfzImport, Failures) {
    std::vector<std::string> warnings;
    EXPECT_FALSE(import_sfz(folder_ / "none.sfz", result_, &error_));
    EXPECT_EQ(error_, "no such SFZ file: " + (folder_ / "none.sfz").string());

    // Opcodes alone do not make an instrument: an empty file, a group and a global sample all lack
    // a <region> and give the same message.
    for (const char* text : {"", "sample=a.wav\n<group> key=1\n", "<global> sample=a.wav\n"}) {
        EXPECT_FALSE(import(text)) << text;
        EXPECT_EQ(error_, "not an SFZ instrument: no <region> blocks were found");
    }
    // "b.wav.txt" does not fall back to the b.wav that exists. Each lost sound gives two warnings,
    // one naming the file and one for the region left without sound.
    ASSERT_FALSE(import("<region> sample=gone.wav\n<region> sample=b.wav.txt\n"));
    EXPECT_EQ(error_,
              "no region in this SFZ could be played (no readable sounds; see the warnings)");
    EXPECT_EQ(result_.warnings,
              (std::vector<std::string>{
                  "SFZ: the sound \"gone.wav\" could not be read; region skipped",
                  "SFZ: a region produced no playable sound and was skipped",
                  "SFZ: the sound \"b.wav.txt\" could not be read; region skipped",
                  "SFZ: a region produced no playable sound and was skipped",
              }));
    // A second import starts afresh.
    ASSERT_TRUE(import("<region> sample=a.wav\n"));
    // The failed import just before left four warnings in the same result; none of them may
    // remain.
    EXPECT_TRUE(result_.warnings.empty());
}

// Opening a pipe that has no writer would block, and /dev/zero has no end, so an importer that
// simply opened and read these would hang here.
TEST_F(SfzImport, ReadsOnlyRegularFiles) {
    const auto fifo = folder_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Neither the instrument nor its recordings may be a device or a pipe.
    ASSERT_TRUE(import("<region> sample=/dev/zero\n<region> sample=pipe\n<region> sample=a.wav\n"))
        << error_;
    EXPECT_EQ(samplers().size(), 1u);
    // The warning names only the last part of the path, "zero" and not "/dev/zero".
    EXPECT_EQ(result_.warnings[0], "SFZ: the sound \"zero\" could not be read; region skipped");
    // The pipe exists, so the message is the one for a file without regions and not "no such SFZ
    // file".
    EXPECT_FALSE(import_sfz(fifo, result_, &error_));
    EXPECT_EQ(error_, "not an SFZ instrument: no <region> blocks were found");
    EXPECT_FALSE(import_sfz("/dev/zero", result_, &error_));
}

// Numbers are read the C way whatever the user's locale. Few test machines
// have a comma-decimal locale installed, so the test makes a small one: the
// POSIX locale with a decimal comma.
constexpr const char* kCommaLocaleSource = R"(LC_CTYPE
copy "POSIX"
END LC_CTYPE
LC_NUMERIC
decimal_point "<U002C>"
thousands_sep "<U002E>"
grouping 3;3
END LC_NUMERIC
LC_COLLATE
copy "POSIX"
END LC_COLLATE
LC_TIME
copy "POSIX"
END LC_TIME
LC_MONETARY
copy "POSIX"
END LC_MONETARY
LC_MESSAGES
copy "POSIX"
END LC_MESSAGES
)";

// Puts a comma-decimal locale in force for the whole process while the object lives. Making it can
// fail, so callers must check active() before relying on it.
class CommaLocale {
public:
    CommaLocale() {
        write_file(folder_ / "comma.src", kCommaLocaleSource);
        // localedef reports the categories left out with a non-zero status;
        // whether the locale loads is what counts.
        const std::string command = "localedef -c -i '" + (folder_ / "comma.src").string() +
                                    "' -f ANSI_X3.4-1968 '" + (folder_ / "xx_XX").string() +
                                    "' >/dev/null 2>&1";
        [[maybe_unused]] const int status = std::system(command.c_str());
        ::setenv("LOCPATH", folder_.path().c_str(), 1);
        // LOCPATH has to be set by now, since the C library looks there for the name. If loading
        // fails, setlocale changes nothing and active() returns false.
        std::setlocale(LC_ALL, "xx_XX");
    }
    // Returns to the "C" locale so that later tests in the process read numbers as usual. This
    // runs before folder_ is destroyed, so the locale is let go while its files still exist.
    ~CommaLocale() {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
    }
    bool active() const { return std::localeconv()->decimal_point[0] == ','; }

private:
    // Holds the source and the compiled locale, so it must last as long as the locale is in use.
    TempFolder folder_;
};

TEST_F(SfzImport, NumbersIgnoreTheLocale) {
    CommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no comma-decimal locale could be made";
    // strtod stops at the "." because the decimal sign is now a comma. An importer built on it
    // would read tune=12.5 as 12.
    EXPECT_EQ(std::strtod("2.5", nullptr), 2.0); // the locale is in force
    ASSERT_TRUE(import("<region> sample=a.wav tune=12.5 volume=0,5 ampeg_attack=1e1\n")) << error_;
    EXPECT_EQ(knob(0, "tune_cents"), 12.5);
    EXPECT_EQ(knob(0, "gain"), 0.0); // "0,5" is 0 followed by text
    EXPECT_EQ(knob(0, "attack_ms"), 10.0);
}

TEST(SfzText, OpcodePairs) {
    struct Case {
        const char* text;
        SfzOpcodes opcodes;
    };
    // A name is the run of word characters just before "=", so "lo-key" gives "key", and a "="
    // with no name is dropped. Spaces around "=" are skipped, which is why "sample= lokey=60"
    // takes the next word as its value. Names are lowercased but values are not, and a repeated
    // name keeps its last value.
    const Case cases[] = {
        {"lo-key=5", {{"key", "5"}}},
        {"LoKey = 60 hikey=70", {{"lokey", "60"}, {"hikey", "70"}}},
        {"sample=My Piano.wav", {{"sample", "My"}}},
        {"sample= lokey=60", {{"sample", "lokey=60"}}},
        {"a=", {{"a", ""}}},
        {"=5 b=Case", {{"b", "Case"}}},
        {"x=1 x=2", {{"x", "2"}}},
        {"no pairs here", {}},
    };
    for (const Case& c : cases) {
        SfzOpcodes opcodes;
        parse_sfz_opcodes(c.text, opcodes);
        EXPECT_EQ(opcodes, c.opcodes) << c.text;
    }
    EXPECT_EQ(sfz_trim(" \t a b\r\n"), "a b");
    // Only ASCII letters change. The two bytes of the UTF-8 letter pass through untouched, since
    // altering them singly would break the character.
    EXPECT_EQ(sfz_lower("AbC\xc3\x89"), "abc\xc3\x89");
    // The sizes are fixed here, so adding or removing an opcode in either table means changing
    // these numbers too.
    EXPECT_EQ(sfz_known_opcodes().size(), 30u);
    EXPECT_EQ(sfz_unsupported_opcodes().size(), 25u);
}

} // namespace
} // namespace vireon::engine
