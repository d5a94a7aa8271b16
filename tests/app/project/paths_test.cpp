/*
 * Checks which file names a caller may read or write, using real files, folders and symbolic links
 * below one root. Each check takes a name, a rule with the use and the extensions, and the
 * caller's access, and answers with an empty string to allow or a sentence to refuse. The
 * fixture's constructor lays out the folders first; a test then adds the clips and links it needs
 * and runs a table of cases. Names taken from a document go through a separate join that answers
 * with an empty path when it refuses.
 */
#include "app/project/paths.h"

#include "app/project/clips.h"
#include "model/clip_file.h"
#include "model/records.h"
#include "tests/app/project/feature_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vireon::app::project {
namespace {

namespace fs = std::filesystem;

// A failed ASSERT ends this helper only, not the test that called it; the streamed path then shows
// which file failed.
void writePathBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    ASSERT_TRUE(out) << path;
    out << bytes;
}

// Gives "<missing>" when the file cannot be opened, so that a lost file never compares equal to an
// empty one.
std::string pathBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
}

// Goes through the model's own writer, so the file holds real clip data and passes for a clip when
// a write would replace it.
void writeClipAt(const fs::path& path, const std::string& name) {
    model::Clip clip;
    clip.name = name;
    ASSERT_TRUE(model::save_clip_file(path, clip, nullptr)) << path;
}

// The target comes first and the link to create second. The target need not exist, which is how a
// test can make a link to nothing.
void linkPath(const fs::path& target, const fs::path& name) {
    std::error_code ec;
    fs::create_symlink(target, name, ec);
    ASSERT_FALSE(ec) << name << ": " << ec.message();
}

// A data folder with the program's folders, and a folder beside it that no
// Control API caller may reach.
class PathsFeatureTest : public ::testing::Test {
protected:
    PathsFeatureTest() {
        // create_directories makes the parents too, so "projects/references" also yields "data"
        // and "projects".
        for (const char* folder : {"projects/references", "exports", "samples", "Müsik ♪"})
            fs::create_directories(data() / folder);
        fs::create_directories(outside());
        writeClipAt(outside() / "secret.virclip", "Outside");
        writePathBytes(outside() / "id_key", "PRIVATE KEY");
    }

    // data() and outside() are siblings, so "../../outside" from data/samples climbs to the root
    // and lands in outside().
    fs::path data() const { return root.path() / "data"; }
    fs::path outside() const { return root.path() / "outside"; }
    // Joins as text, so dots, slashes and an empty name reach the check just as the case spells
    // them.
    std::string in(const std::string& folder, const std::string& name) const {
        return (data() / folder).string() + "/" + name;
    }
    std::string out(const std::string& name) const { return (outside() / name).string(); }

    // "data" itself is not listed, only folders below it. The empty path at the end must let
    // nothing in: a relative name and outside paths are still refused.
    PathAccess controlApi() const {
        return {PathCaller::ControlApi,
                {data() / "projects", data() / "exports", data() / "samples",
                 data() / "projects/references", data() / "Müsik ♪", fs::path()}};
    }

    testing::FeatureFolder root;
};

TEST_F(PathsFeatureTest, ControlApiPathsStayInsideTheFoldersOnceResolved) {
    writeClipAt(in("exports", "hook.virclip"), "Hook");
    linkPath(outside(), in("samples", "escape"));                     // a folder link out
    linkPath(out("secret.virclip"), in("samples", "s.virclip"));      // a file link out
    linkPath(in("exports", "hook.virclip"), out("in.virclip"));       // a link in, from out
    linkPath(out("gone.virclip"), in("exports", "dangling.virclip")); // a link to nothing
    linkPath(out("secret.virclip"), in("Müsik ♪", "Flöte.virclip"));  // the same, not ASCII

    struct Case {
        std::string path;
        PathUse use;
        bool allowed;
    };
    // Two names with ".." show that the resolved place decides: samples/../exports/hook.virclip
    // ends in exports and passes, while samples/../../outside/secret.virclip ends outside and
    // fails. Missing folders such as sub/deeper do not block a write. The extension must match in
    // case, and ".virclip" alone does not count as a name with that extension.
    const std::vector<Case> cases = {
        {in("exports", "hook.virclip"), PathUse::Read, true},
        {in("exports", "new.virclip"), PathUse::Write, true},
        {in("exports", "sub/deeper/new.virclip"), PathUse::Write, true},
        {in("projects", "references/r.virclip"), PathUse::Read, true},
        {in("samples", "../exports/hook.virclip"), PathUse::Read, true},
        {in("Müsik ♪", "Grüße ♪.virclip"), PathUse::Write, true},
        {out("secret.virclip"), PathUse::Read, false},
        {in("samples", "../../outside/secret.virclip"), PathUse::Read, false},
        {in("samples", "escape/secret.virclip"), PathUse::Read, false},
        {in("samples", "escape/new.virclip"), PathUse::Write, false},
        {in("samples", "s.virclip"), PathUse::Read, false},
        {in("samples", "s.virclip"), PathUse::Write, false},
        {in("Müsik ♪", "Flöte.virclip"), PathUse::Read, false},
        {in("Müsik ♪", "Flöte.virclip"), PathUse::Write, false},
        {out("in.virclip"), PathUse::Read, true}, // what is read lies inside
        {out("in.virclip"), PathUse::Write, false},
        // A write would go where the link leads, making its folders on the way.
        {in("exports", "dangling.virclip"), PathUse::Write, false},
        {(data() / "settings.virclip").string(), PathUse::Write, false},
        {"relative.virclip", PathUse::Read, false},
        {in("exports", "hook.txt"), PathUse::Read, false},
        {in("exports", "hook.VIRCLIP"), PathUse::Write, false},
        {in("exports", ".virclip"), PathUse::Write, false},
        {in("exports", ".."), PathUse::Read, false},
        {"", PathUse::Read, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_refusal(c.path, clip_file_rule(c.use), controlApi()).empty(), c.allowed)
            << c.path << (c.use == PathUse::Write ? " (write)" : " (read)");
}

// A default PathAccess stands for the user. Place no longer matters, but a write still needs the
// right extension and, where something exists already, a file of that format.
TEST_F(PathsFeatureTest, TheUserNamesAnyPathButWritesOnlyOverTheOperationsFormat) {
    // These three share the right extension and differ in what is there: a real clip, other bytes
    // and a folder. Only the clip may be written over.
    writeClipAt(out("mine.virclip"), "Mine");
    writePathBytes(out("notes.virclip"), "not a clip");
    fs::create_directory(outside() / "folder.virclip");

    struct Case {
        std::string path;
        PathUse use;
        std::string refusal; // "" when allowed
    };
    // Refusals over the extension quote just the last part of the path, those over what is there
    // quote all of it. For "a.virclip.txt" the last extension counts.
    const std::vector<Case> cases = {
        {out("secret.virclip"), PathUse::Read, ""},
        {out("id_key"), PathUse::Read, ""}, // the reader decides
        {out("mine.virclip"), PathUse::Write, ""},
        {out("fresh.virclip"), PathUse::Write, ""},
        {out("id_key"), PathUse::Write, "“id_key” is not a .virclip file name."},
        {out("a.virclip.txt"), PathUse::Write, "“a.virclip.txt” is not a .virclip file name."},
        {out("Café.VirClip"), PathUse::Write, "“Café.VirClip” is not a .virclip file name."},
        {out("notes.virclip"), PathUse::Write,
         "“" + out("notes.virclip") + "” is not a .virclip file; Vireon leaves it as it is."},
        {out("folder.virclip"), PathUse::Write,
         "“" + out("folder.virclip") + "” is a folder, not a file."},
        {"", PathUse::Write, "No file was given."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_refusal(c.path, clip_file_rule(c.use), PathAccess{}), c.refusal) << c.path;
    // Asking must leave the file as it was.
    EXPECT_EQ(pathBytes(outside() / "notes.virclip"), "not a clip");
}

TEST_F(PathsFeatureTest, RefusalsNameTheRulesExtensionsAndTheFolders) {
    const PathRule sounds{PathUse::Read, {".wav", ".WAV"}, {}};
    struct Case {
        std::string path;
        PathAccess access;
        std::string refusal;
    };
    // No song file is created here, so a read is judged by name and place, not by whether the file
    // exists. "song.Wav" fails because it equals neither listed spelling.
    const std::vector<Case> cases = {
        {in("exports", "song.flac"), controlApi(), "“song.flac” is not a .wav or .WAV file name."},
        {in("exports", "song.Wav"), controlApi(), "“song.Wav” is not a .wav or .WAV file name."},
        {in("exports", "song.WAV"), controlApi(), ""},
        {in("exports", "song.flac"), PathAccess{}, ""}, // the user's reads take any name
        {out("song.wav"), controlApi(), "“" + out("song.wav") + "” is outside Vireon's folders."},
        {out("Grüße.wav"), controlApi(), "“" + out("Grüße.wav") + "” is outside Vireon's folders."},
    };
    for (const Case& c : cases) EXPECT_EQ(path_refusal(c.path, sounds, c.access), c.refusal);

    // The check a feature takes keeps the caller it was made for.
    const PathCheck check = path_check(sounds, controlApi());
    EXPECT_EQ(check(in("exports", "song.wav")), "");
    EXPECT_EQ(check(out("song.wav")), "“" + out("song.wav") + "” is outside Vireon's folders.");
}

TEST_F(PathsFeatureTest, NamesFromADocumentStayInsideTheirFolder) {
    const fs::path samples = data() / "samples";
    linkPath(outside(), in("samples", "escape"));
    struct Case {
        std::string folder;
        std::string name;
        std::string joined; // "" when refused
    };
    const std::string folder = samples.string();
    // The files need not exist for the join to work. A plain path join would let the absolute name
    // replace the folder; here it is appended after a slash, giving "samples//etc/passwd". "." is
    // refused because it names the folder itself.
    const std::vector<Case> cases = {
        {folder, "kick.wav", folder + "/kick.wav"},
        {folder, "drums/kick.wav", folder + "/drums/kick.wav"},
        {folder, "Grüße ♪.wav", folder + "/Grüße ♪.wav"},
        {folder, "/etc/passwd", folder + "//etc/passwd"}, // below the folder, not itself
        {folder, "../../outside/secret.virclip", ""},
        {folder, "escape/secret.virclip", ""},
        {folder, ".", ""},
        {folder, "", ""},
        {"", "kick.wav", ""},
    };
    // Compared as text because path equality ignores a doubled slash, which one case expects.
    for (const Case& c : cases)
        EXPECT_EQ(text_of_path(file_inside_folder(path_of_text(c.folder), path_of_text(c.name))),
                  c.joined)
            << c.folder << " + " << c.name;
}

TEST(PathText, TurnsIntoAPathAndBackByteForByte) {
    for (const std::string text :
         {"plain.wav", "Grüße ♪/Café.virclip", "/tmp/音楽.wav", "bytes \xff\xfe.wav", ""}) {
        // The bytes \xff\xfe are not valid UTF-8, so a conversion that checked or repaired the
        // text would fail here.
        EXPECT_EQ(text_of_path(path_of_text(text)), text);
        EXPECT_EQ(path_of_text(text).native(), text); // what the file system is handed
    }
}

} // namespace
} // namespace vireon::app::project
