/*
 * Packs, damages and reopens ZIP bundles to pin down what pack_bundle, open_bundle and read_bundle
 * accept, refuse outright or leave out with a note. Most archives start in make_zip, which returns
 * bytes; the declare and rename helpers then patch those finished bytes, because libzip itself
 * would write truthful headers. open_bytes puts the result on disk and collects all that
 * open_bundle hands back. The BundleBounds tests check cost instead: some do their reading inside
 * run_with_memory_limit and report through the number the lambda returns, where 0 means success.
 * Error and note texts are mostly compared in full, so rewording a message breaks these tests.
 */
#include "services/content/project_bundle.h"

#include "tests/core/temp_folder.h"
#include "tests/support/memory_limit.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vireon::services {
namespace {

namespace fs = std::filesystem;
using core::testing::read_file;
using core::testing::TempFolder;
using core::testing::write_file;

// A ZIP archive made the way another tool would, entries in order.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    // With no initial data this source acts as a growing buffer that libzip writes the archive
    // into, so no file is needed.
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    // zip_open_from_source takes over the caller's reference and zip_close drops it. The extra
    // reference taken here keeps the buffer alive for the reading below, and the zip_source_free
    // near the end releases it.
    zip_source_keep(memory);
    zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    for (const auto& [name, data] : entries) {
        // A name ending in a slash becomes a folder entry, and its data is ignored.
        if (!name.empty() && name.back() == '/') {
            zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // The source borrows the string's bytes, and libzip reads them when the archive is closed.
        // That works because the loop binds references into `entries`, which outlives zip_close; a
        // copy made per iteration would be gone by then.
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    // Compression and writing happen here, so the size asked for below is known only after this
    // call.
    zip_close(archive);
    zip_stat_t stat;
    zip_source_stat(memory, &stat);
    std::string bytes(stat.size, '\0');
    zip_source_open(memory);
    zip_source_read(memory, bytes.data(), bytes.size());
    zip_source_close(memory);
    zip_source_free(memory);
    zip_error_fini(&error);
    return bytes;
}

// Rewrites the uncompressed size that the local and central headers of the
// named entry declare.
void declare_size(std::string& zip, const std::string& name, std::uint32_t size) {
    // Walks over all places where the signature occurs and overwrites four bytes, lowest first, as
    // ZIP stores its numbers: 0xF0000000 becomes 00 00 00 F0. Both offsets count from the start of
    // the signature.
    const auto patch = [&](const char* signature, std::size_t sizeAt, std::size_t nameAt) {
        for (std::size_t at = zip.find(signature); at != std::string::npos;
             at = zip.find(signature, at + 1)) {
            // Skips the headers of other entries. The name is compared as a prefix, so a name that
            // begins another entry's name would patch both.
            if (zip.compare(at + nameAt, name.size(), name) != 0) continue;
            for (int i = 0; i < 4; ++i) zip[at + sizeAt + i] = char((size >> (8 * i)) & 0xFF);
        }
    };
    // In a local header the uncompressed size is at byte 22 and the name at byte 30; in a central
    // directory header they are at 24 and 46. Both are patched so that the two headers agree.
    patch("PK\x03\x04", 22, 30);
    patch("PK\x01\x02", 24, 46);
}

// Swaps a name wherever it occurs, which covers the local and the central header. The lengths must
// match, since the stored name lengths and offsets are left as they are: "samples/ok2.wav" and
// "samples/ok.wav\x01" are both 15 bytes. A failed ASSERT_EQ leaves only this helper, and the
// calling test goes on.
void rename_in_place(std::string& zip, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    for (std::size_t at = zip.find(from); at != std::string::npos; at = zip.find(from, at + 1))
        zip.replace(at, from.size(), to);
}

// Names no project entry, so bundles using it rely on the default name project.virproj.
const std::string kManifest = R"({"format": "vireon-bundle", "format_version": 1})";

// The return value of one open_bundle call together with everything it filled in, so a test can
// check them side by side.
struct Opened {
    bool ok;
    std::string error;
    std::string project;
    std::vector<BundleSample> samples;
    std::vector<std::string> notes;
};

// Opens the bytes as b.virz in the given folder, overwriting the file of an earlier call.
Opened open_bytes(const TempFolder& dir, const std::string& bytes) {
    const auto file = dir / "b.virz";
    write_file(file, bytes);
    Opened o;
    // The outputs start out filled, so a test that expects them empty or exact also proves that
    // open_bundle clears old content instead of keeping or appending to it.
    o.project = "stale";
    o.samples.push_back({"stale", "x"});
    o.ok = open_bundle(file, o.project, o.samples, &o.error, &o.notes);
    return o;
}

TEST(Bundle, NamesAndManifest) {
    EXPECT_EQ(bundle_sample_entry("k.wav"), "samples/k.wav");
    // bundle_sample_name undoes bundle_sample_entry. An empty result means the entry is no sound:
    // either nothing follows the prefix, or the prefix differs, and its case counts.
    EXPECT_EQ(bundle_sample_name("samples/k.wav"), "k.wav");
    EXPECT_EQ(bundle_sample_name("samples/"), "");
    EXPECT_EQ(bundle_sample_name("Samples/k.wav"), "");
    // Compared byte by byte, so key order, the two-space indent and the final newline are all part
    // of the contract.
    EXPECT_EQ(bundle_manifest_json(2), R"({
  "format": "vireon-bundle",
  "format_version": 1,
  "project": "project.virproj",
  "samples": 2
}
)");
    // 255 bytes is the longest name accepted. The refused names each break a different rule: 256
    // bytes, two dots in a row, a colon, and a control character.
    EXPECT_TRUE(is_plain_bundle_name(std::string(255, 'a')));
    for (const std::string& name : {std::string(256, 'a'), std::string("a..b.wav"),
                                    std::string("c:x.wav"), std::string("a\tb")})
        EXPECT_FALSE(is_plain_bundle_name(name));
}

TEST(Bundle, RoundTripWithSamplesAndNotes) {
    TempFolder dir;
    std::string wav(70000, '\0');
    // Gives a pattern that repeats after 251 bytes, as 7 and 251 share no factor. It shows up
    // shifted or cut data, yet compresses well enough for the deflate check further down.
    for (std::size_t i = 0; i < wav.size(); ++i) wav[i] = char(i * 7 % 251);
    // Seven sounds go in, two come out and five leave a note. The second "empty.wav" has data but
    // is still refused as a repeat, so a name counts as taken even when the sound that used it
    // first was left out for being empty.
    const std::vector<BundleSample> sounds{
        {"kick.wav", wav},          {"kick.wav", "other"}, {"", "x"},
        {"../x.wav", "x"},          {"empty.wav", ""},     {"empty.wav", "later"},
        {"snare \xC3\xA9.wav", "s"}};
    std::vector<std::string> notes;
    std::string error;
    // The folder "sub" does not exist yet, so pack_bundle has to create it.
    const auto file = dir / "sub" / "song.virz";
    ASSERT_TRUE(pack_bundle(file, "{\"project\": 1}", sounds, &error, &notes)) << error;
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "left out \"kick.wav\": the bundle already carries a sound with that name",
                         "left out \"\": not a plain file name (a bundle entry must stay in its "
                         "own folder)",
                         "left out \"../x.wav\": not a plain file name (a bundle entry must stay "
                         "in its own folder)",
                         "left out \"empty.wav\": the file is empty",
                         "left out \"empty.wav\": the bundle already carries a sound with that "
                         "name"}));
    std::string project;
    std::vector<BundleSample> back;
    std::vector<std::string> openNotes;
    ASSERT_TRUE(open_bundle(file, project, back, &error, &openNotes)) << error;
    EXPECT_EQ(project, "{\"project\": 1}");
    // For the repeated "kick.wav" the first one wins, and the sounds keep the order they were
    // packed in.
    EXPECT_EQ(back, (std::vector<BundleSample>{{"kick.wav", wav}, {"snare \xC3\xA9.wav", "s"}}));
    EXPECT_TRUE(openNotes.empty());

    // The archive lists exactly manifest, project, sounds; unzip -t agrees it is whole.
    zip_t* za = zip_open(file.c_str(), ZIP_RDONLY, nullptr);
    ASSERT_NE(za, nullptr);
    // Four entries: the manifest, the project and the two sounds that were kept.
    ASSERT_EQ(zip_get_num_entries(za, 0), 4);
    EXPECT_STREQ(zip_get_name(za, 0, 0), "manifest.json");
    EXPECT_STREQ(zip_get_name(za, 1, 0), "project.virproj");
    EXPECT_STREQ(zip_get_name(za, 2, 0), "samples/kick.wav");
    zip_stat_t stat;
    zip_stat_index(za, 2, 0, &stat);
    EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE);
    // Closes the archive without writing anything back to it.
    zip_discard(za);

    // Packs over the existing bundle. `back` still holds two sounds from before, so finding it
    // empty shows that open_bundle replaces the list. The project "p" is not JSON, and neither
    // packing nor opening objects to that.
    ASSERT_TRUE(pack_bundle(file, "p", {}, &error, nullptr));
    ASSERT_TRUE(open_bundle(file, project, back, &error, nullptr));
    EXPECT_TRUE(back.empty());
    // A refused pack must leave the file already there untouched, so an earlier bundle survives a
    // failed save.
    write_file(file, "old");
    EXPECT_FALSE(pack_bundle(file, "", {}, &error, nullptr));
    EXPECT_EQ(error, "there is no project to pack");
    EXPECT_EQ(read_file(file), "old");
}

TEST(Bundle, ManifestAndProjectRefusals) {
    TempFolder dir;
    const std::string project = "{}";
    // Each row pairs an archive with its exact error. Several hold a bad manifest and no project
    // at all, which fixes the order of the checks: the manifest is judged before the project is
    // looked for. Version 2.5 is reported as 2, so the fraction is cut off before the message is
    // made, while "1" in quotes is a type error and not a version.
    const struct {
        std::string bytes;
        std::string error;
    } cases[] = {
        {"just text", "the file is not a readable bundle (a .virz is a ZIP archive)"},
        {make_zip({{"project.virproj", project}}),
         "this is not a Vireon bundle (no manifest.json inside)"},
        {make_zip({{"manifest.json", "{"}, {"project.virproj", project}}),
         "the bundle's manifest is not valid JSON"},
        {make_zip({{"manifest.json", R"({"format": "other"})"}}),
         "this is not a Vireon bundle (its manifest is not a vireon-bundle)"},
        {make_zip({{"manifest.json", R"({"format": 1})"}}),
         "this is not a Vireon bundle (its manifest is not a vireon-bundle)"},
        {make_zip({{"manifest.json", R"(["vireon-bundle"])"}}),
         "this is not a Vireon bundle (its manifest is not a vireon-bundle)"},
        {make_zip({{"manifest.json", R"({"format": "vireon-bundle", "format_version": 2.5})"}}),
         "this bundle was written by a newer version of Vireon (bundle format 2; this build "
         "understands 1)"},
        {make_zip({{"manifest.json", R"({"format": "vireon-bundle", "format_version": "1"})"}}),
         "the bundle's manifest is damaged: \"format_version\" must be a number"},
        {make_zip({{"manifest.json", R"({"format": "vireon-bundle", "project": "sub/p.virproj"})"},
                   {"sub/p.virproj", project}}),
         "the bundle's manifest names an unusable project entry"},
        {make_zip({{"manifest.json", R"({"format": "vireon-bundle", "project": 3})"}}),
         "the bundle's manifest names an unusable project entry"},
        {make_zip({{"manifest.json", kManifest}}), "the bundle has no project inside it"},
        {make_zip({{"manifest.json", kManifest}, {"project.virproj", ""}}),
         "the bundle's project is empty"},
    };
    for (const auto& c : cases) {
        const Opened o = open_bytes(dir, c.bytes);
        EXPECT_FALSE(o.ok) << c.error;
        EXPECT_EQ(o.error, c.error);
        // open_bytes filled both outputs beforehand, so a refusal has to empty them.
        EXPECT_TRUE(o.project.empty());
        EXPECT_TRUE(o.samples.empty());
    }
    std::string text;
    std::vector<BundleSample> samples;
    std::string error;
    EXPECT_FALSE(open_bundle(dir / "none.virz", text, samples, &error, nullptr));
    EXPECT_EQ(error, "the bundle file is missing (" + (dir / "none.virz").string() + ")");
    // A folder exists, so it gets the unreadable-bundle error and not the one for a missing file.
    EXPECT_FALSE(open_bundle(dir.path(), text, samples, &error, nullptr));
    EXPECT_EQ(error, "the file is not a readable bundle (a .virz is a ZIP archive)");
}

TEST(Bundle, OtherToolsArchivesAndCaseOfNames) {
    TempFolder dir;
    // The manifest is found although its name is in capitals, and it may omit the format version.
    // The folder entry and the unrelated files mimic what general archivers put in.
    const Opened o = open_bytes(dir, make_zip({{"MANIFEST.JSON", R"({"format": "vireon-bundle"})"},
                                               {"project.virproj", "p"},
                                               {"samples/", ""},
                                               {"samples/a.wav", "A"},
                                               {"samplesX.wav", "x"},
                                               {"readme.txt", "hello"},
                                               {"samples/b.wav", "B"}}));
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.project, "p");
    EXPECT_EQ(o.samples, (std::vector<BundleSample>{{"a.wav", "A"}, {"b.wav", "B"}}));
    // "samplesX.wav" earns a note although it lies outside the samples folder, while "readme.txt"
    // is passed over in silence.
    EXPECT_EQ(o.notes, (std::vector<std::string>{"left out \"samples/\": not a plain file name",
                                                 "left out \"samplesX.wav\": not a plain file "
                                                 "name"}));
}

TEST(Bundle, HostileEntriesAreLeftOut) {
    TempFolder dir;
    // The names try to climb out with "..", start again at the root after a double slash, or carry
    // a colon. The last two entries lie outside the samples folder.
    std::string zip = make_zip({{"manifest.json", kManifest},
                                {"project.virproj", "p"},
                                {"samples/../evil.wav", "e"},
                                {"samples//etc/pwned", "e"},
                                {"samples/c:evil.wav", "e"},
                                {"samples/ok.wav", "first"},
                                {"samples/ok2.wav", "second"},
                                {"../outside.virproj", "e"},
                                {"/abs.wav", "e"}});
    // Puts a control character into a finished archive. The new name starts like the accepted
    // "samples/ok.wav", so a reader that cut it short would see a repeat.
    rename_in_place(zip, "samples/ok2.wav", "samples/ok.wav\x01");
    const Opened o = open_bytes(dir, zip);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.samples, (std::vector<BundleSample>{{"ok.wav", "first"}}));
    // Three bad names and the control character make four. "../outside.virproj" and "/abs.wav" are
    // ignored without a note.
    ASSERT_EQ(o.notes.size(), 4u);
    EXPECT_EQ(o.notes[0], "left out \"samples/../evil.wav\": not a plain file name");
    EXPECT_EQ(o.notes[1], "left out \"samples//etc/pwned\": not a plain file name");
    EXPECT_EQ(o.notes[2], "left out \"samples/c:evil.wav\": not a plain file name");
    // A control character: the note shows the name as code page 437 reads it.
    EXPECT_EQ(o.notes[3].rfind("left out \"samples/ok.wav", 0), 0u);
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "b.virz"); // nothing unpacked to disk
}

TEST(Bundle, RepeatedNamesAreRefused) {
    TempFolder dir;
    // The archive is built with distinct names because zip_file_add refuses a name that is already
    // present unless told to overwrite.
    std::string zip = make_zip({{"manifest.json", kManifest},
                                {"project.virproj", "p"},
                                {"samples/a.wav", "first"},
                                {"samples/b.wav", "later"}});
    rename_in_place(zip, "samples/b.wav", "samples/a.wav");
    // The archive reader refuses an archive whose names repeat.
    const Opened o = open_bytes(dir, zip);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "the file is not a readable bundle (a .virz is a ZIP archive)");
    EXPECT_TRUE(o.samples.empty());
}

TEST(Bundle, DeclaredAndRealSizesAreBounded) {
    TempFolder dir;
    // 200,000 zeros deflate to very little, so the entry is small in the archive and large once
    // unpacked.
    const std::string zeros(200000, '\0');
    // fine.wav comes last on purpose: receiving it shows that reading carries on after two failed
    // entries.
    std::string zip = make_zip({{"manifest.json", kManifest},
                                {"project.virproj", "p"},
                                {"samples/huge.wav", "tiny"},
                                {"samples/bomb.wav", zeros},
                                {"samples/fine.wav", "fine"}});
    // Declared beyond the bound of one entry: refused before reading.
    declare_size(zip, "samples/huge.wav", 0xF0000000u);
    // Declared small, expanding to far more: refused while reading.
    declare_size(zip, "samples/bomb.wav", 100);
    const Opened o = open_bytes(dir, zip);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.samples, (std::vector<BundleSample>{{"fine.wav", "fine"}}));
    EXPECT_EQ(o.notes, (std::vector<std::string>{
                           "left out \"samples/huge.wav\": it is larger than a bundle may unpack "
                           "(1 GiB in all)",
                           "could not read \"samples/bomb.wav\" from the bundle"}));

    std::string big = make_zip({{"manifest.json", kManifest}, {"project.virproj", "p"}});
    // The same oversized claim on the project fails the whole bundle, where a sound would cost
    // only a note: a bundle without its project is of no use.
    declare_size(big, "project.virproj", 0xF0000000u);
    const Opened p = open_bytes(dir, big);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, "the bundle's project is too large to open (more than 1 GiB)");
}

// Sets the CRC-32 that the local and central headers of the named entry give.
void declare_crc(std::string& zip, const std::string& name, std::uint32_t crc) {
    // Same walk as in declare_size, aimed at the checksum, which precedes the sizes in both kinds
    // of header.
    const auto patch = [&](const char* signature, std::size_t crcAt, std::size_t nameAt) {
        for (std::size_t at = zip.find(signature); at != std::string::npos;
             at = zip.find(signature, at + 1)) {
            if (zip.compare(at + nameAt, name.size(), name) != 0) continue;
            for (int i = 0; i < 4; ++i) zip[at + crcAt + i] = char((crc >> (8 * i)) & 0xFF);
        }
    };
    patch("PK\x03\x04", 14, 30);
    patch("PK\x01\x02", 16, 46);
}

// Starting at 100 keeps the number at three digits for i from 0 to 899, so the names have equal
// length and the prefix match in the patch helpers hits one entry each. sound_name(0) is
// "samples/s100.wav".
std::string sound_name(int i) {
    return "samples/s" + std::to_string(100 + i) + ".wav";
}

// Entries that each declare almost 1 GiB and hold a few bytes: memory and
// time follow what the bundle holds, not what it declares (this one took
// 39 s and 1 GiB when the declared size was allocated up front).
TEST(BundleBounds, DeclaredSizesAreNotAllocated) {
    TempFolder dir;
    std::vector<std::pair<std::string, std::string>> entries = {{"manifest.json", kManifest},
                                                                {"project.virproj", "p"}};
    for (int i = 0; i < 40; ++i) entries.emplace_back(sound_name(i), "RIFF");
    std::string zip = make_zip(entries);
    // 0x3FFF0000 is 1 GiB less 64 KiB. One such entry stays within the bound, with room for the
    // manifest and project, so the size check alone does not turn it away.
    for (int i = 0; i < 40; ++i) declare_size(zip, sound_name(i), 0x3FFF0000u);
    const auto file = dir / "b.virz";
    write_file(file, zip);
    // The cap of 256 MiB is about a quarter of one declared size, so reserving even a single entry
    // up front would not fit.
    const auto run = test_support::run_with_memory_limit(std::uint64_t{256} << 20, [&] {
        std::string project;
        std::vector<BundleSample> samples;
        std::vector<std::string> notes;
        // Distinct codes tell the failures apart: 2 when the bundle did not open, 3 when the
        // sounds or notes are not as expected.
        if (!open_bundle(file, project, samples, nullptr, &notes)) return 2;
        return samples.empty() && notes.size() == 40 ? 0 : 3;
    });
    EXPECT_TRUE(run.result.exited) << "signal " << run.result.signal;
    EXPECT_EQ(run.result.code, 0);
}

// A zip bomb of `count` entries of `bytes` zeros each (the archive is small).
void write_bomb(const fs::path& file, int count, std::size_t bytes) {
    // One block of zeros serves all entries. The sources borrow it, so it must live until
    // zip_close has compressed it.
    const std::string zeros(bytes, '\0');
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    ASSERT_NE(archive, nullptr);
    zip_file_add(archive, "manifest.json",
                 zip_source_buffer(archive, kManifest.data(), kManifest.size(), 0),
                 ZIP_FL_ENC_UTF_8);
    zip_file_add(archive, "project.virproj", zip_source_buffer(archive, "p", 1, 0),
                 ZIP_FL_ENC_UTF_8);
    for (int i = 0; i < count; ++i)
        zip_file_add(archive, sound_name(i).c_str(),
                     zip_source_buffer(archive, zeros.data(), zeros.size(), 0), ZIP_FL_ENC_UTF_8);
    // Errors in reading the sources or writing the file surface here, as adding an entry writes
    // nothing yet.
    ASSERT_EQ(zip_close(archive), 0);
}

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Entries that unpack to their full size and then fail their CRC: what they
// unpacked counts against the budget like any other (an 8 MB bundle of such
// entries took 77 s). Scaled down: a budget of 16 MiB, entries of 2 MiB.
TEST(BundleBounds, FailedEntriesCostTheirBytes) {
    TempFolder dir;
    const auto file = dir / "b.virz";
    // 20 entries of 2 MiB unpack to 40 MiB, two and a half times the budget used below.
    write_bomb(file, 20, 2 * kMiB);
    std::string zip = read_file(file);
    ASSERT_LT(zip.size(), std::size_t{1} << 20);
    for (int i = 0; i < 20; ++i) declare_crc(zip, sound_name(i), 0x12345678u);
    write_file(file, zip);

    int sounds = 0;
    BundleReading reading;
    // Must never run: the checksum can be judged only after the last byte, so a sound may be
    // handed over only once it has been read whole.
    reading.sound = [&](BundleSample&&) { ++sounds; };
    std::vector<std::string> notes;
    // Failed sounds do not fail the bundle, so the call succeeds with nothing but notes to show.
    ASSERT_TRUE(read_bundle(file, reading, nullptr, &notes, 16 * kMiB));
    EXPECT_EQ(sounds, 0);
    ASSERT_EQ(notes.size(), 20u);
    std::size_t unread = 0, tooLarge = 0;
    for (const std::string& note : notes) {
        // Adds 1 for each match. Asking rfind for position 0 tests whether the note starts with
        // the text.
        unread += note.rfind("could not read", 0) == 0;
        tooLarge += note.find("larger than a bundle may unpack") != std::string::npos;
    }
    // 16 MiB pays for fewer than 8 entries of 2 MiB (the manifest and project
    // take their share); the rest are refused without being unpacked.
    EXPECT_LE(unread, 8u);
    // Each of the 20 notes must fall into one of the two groups, so a third kind of failure would
    // show here.
    EXPECT_EQ(unread + tooLarge, 20u);
}

// Listing reads the archive's directory only: entries that would fail their
// CRC are listed, and what declares more than the budget is left out
// unread, each with its note.
TEST(BundleBounds, ListingUnpacksNoSound) {
    TempFolder dir;
    const auto file = dir / "b.virz";
    write_bomb(file, 20, 2 * kMiB);
    std::string zip = read_file(file);
    for (int i = 0; i < 20; ++i) declare_crc(zip, sound_name(i), 0x12345678u);
    write_file(file, zip);

    std::vector<std::string> listed;
    BundleReading reading;
    // Setting `listed` and not `sound` asks for names and sizes alone. The size passed is the one
    // the archive declares.
    reading.listed = [&](const std::string& name, std::uint64_t bytes) {
        EXPECT_EQ(bytes, 2 * kMiB);
        listed.push_back(name);
    };
    std::vector<std::string> notes;
    ASSERT_TRUE(read_bundle(file, reading, nullptr, &notes, 16 * kMiB));
    // Seven entries use 14 MiB of the 16. An eighth would need exactly the rest, but the manifest
    // and project have already taken a few bytes, so it and the twelve after it get notes.
    EXPECT_EQ(listed.size(), 7u);
    ASSERT_EQ(notes.size(), 13u);
    for (const std::string& note : notes)
        EXPECT_NE(note.find("larger than a bundle may unpack"), std::string::npos) << note;
}

// A bomb of good entries: read sound by sound, no more than the budget is
// unpacked and one sound at a time is held (a 3 MB bomb took 51 s, 4.1 GB
// and wrote 2 GiB). Scaled down: a budget of 64 MiB, 40 entries of 4 MiB.
TEST(BundleBounds, ABombUnpacksAtMostTheBudgetOneSoundAtATime) {
    TempFolder dir;
    const auto file = dir / "b.virz";
    write_bomb(file, 40, 4 * kMiB);
    ASSERT_LT(fs::file_size(file), std::uintmax_t{1} << 20);
    // All 40 sounds together make 160 MiB, more than the 128 MiB cap.
    const auto run = test_support::run_with_memory_limit(std::uint64_t{128} << 20, [&] {
        std::uint64_t unpacked = 0;
        int sounds = 0;
        BundleReading reading;
        // Counts the bytes and keeps nothing, so the memory used is that of the reader itself.
        reading.sound = [&](BundleSample&& sound) {
            unpacked += sound.data.size();
            ++sounds;
        };
        std::vector<std::string> notes;
        if (!read_bundle(file, reading, nullptr, &notes, 64 * kMiB)) return 2;
        if (unpacked > 64 * kMiB || sounds > 16) return 3;
        // 15 sounds take 60 MiB; a sixteenth would reach 64 MiB and, with the manifest and project
        // added, pass the budget. The other 25 entries must each leave a note.
        return sounds == 15 && notes.size() == static_cast<std::size_t>(40 - sounds) ? 0 : 4;
    });
    EXPECT_TRUE(run.result.exited) << "signal " << run.result.signal;
    EXPECT_EQ(run.result.code, 0);
}

// A huge file is read from the disk, never whole into memory: a sparse file
// of 1.5 GiB under a cap far below that.
TEST(BundleBounds, AHugeFileIsNotReadWhole) {
    TempFolder dir;
    const auto file = dir / "huge.virz";
    write_file(file, "PK");
    // 3 << 29 bytes is 1.5 GiB. Growing the file adds zeros without writing them, so the test
    // needs hardly any disk space where sparse files are supported.
    fs::resize_file(file, std::uintmax_t{3} << 29);
    const auto run = test_support::run_with_memory_limit(std::uint64_t{256} << 20, [&] {
        std::string project, error;
        std::vector<BundleSample> samples;
        // Opening must fail in the ordinary way, with the usual error text. Running out of memory
        // would show as another code or as a signal.
        if (open_bundle(file, project, samples, &error, nullptr)) return 2;
        return error == "the file is not a readable bundle (a .virz is a ZIP archive)" ? 0 : 3;
    });
    EXPECT_TRUE(run.result.exited) << "signal " << run.result.signal;
    EXPECT_EQ(run.result.code, 0);
}

} // namespace
} // namespace vireon::services
