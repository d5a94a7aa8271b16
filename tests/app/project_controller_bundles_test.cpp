/*
 * Checks packing a project with its sounds into a bundle in the exports folder, inspecting such a
 * bundle, and opening it again. The tests drive the controller through a fixture whose data folder
 * holds the exports and samples folders, so a result can be read from the return value, the status
 * message and the files on disk. Openings that would discard unsaved work are timed with the
 * fixture's clock, which the test class installs in its constructor. The last test opens its
 * bundle in a child process on the same data folder, because that process is killed while it
 * works.
 */
#include "app/project_controller.h"

#include "model/project_json.h"
#include "services/content/project_bundle.h"
#include "tests/app/project_documents.h"
#include "tests/support/child_process.h"
#include "tests/support/controller_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace vireon::app {
namespace {

using vireon::test_support::ChildBodyRegistration;
using vireon::test_support::ChildResult;
using vireon::test_support::run_child_body;
using vireon::testing::ProjectFixture;
using vireon::testing::ProjectOnFolder;

using test_documents::fixedId;
using test_documents::patterned;
using test_documents::readAll;
using test_documents::song;
using test_documents::writeAll;

// The shift is done in int and gives 1048576. The constant is 64-bit, so 20 * kMebibyte (20971520)
// is computed in 64 bits too.
constexpr qint64 kMebibyte = 1 << 20;

class BundlesTest : public ::testing::Test, protected ProjectFixture {
protected:
    // The fixture base is constructed first, so project and clock exist here. With this clock the
    // window for discarding changes moves through clock.advance() and does not depend on how fast
    // a test runs.
    BundlesTest() { project->setDiscardClock(clock.function()); }

    QString exportPath(const QString& name) const {
        return QDir(data.folder("exports")).filePath(name);
    }
    QString samplePath(const QString& name) const {
        return QDir(data.folder("samples")).filePath(name);
    }
    // The empty path installs the document as one that has no project file yet.
    void install(model::Project doc) { project->resetDocument(std::move(doc), QString()); }
    // A bundle written straight through the bundle writer.
    void writeBundle(const QString& name, const std::string& projectText,
                     const std::vector<services::BundleSample>& sounds) {
        std::string error;
        // A fatal assertion in a helper leaves just the helper, so the calling test runs on after
        // a failed write and may report further failures.
        ASSERT_TRUE(services::pack_bundle(exportPath(name).toStdString(), projectText, sounds,
                                          &error, nullptr))
            << error;
    }
};

TEST_F(BundlesTest, PackingNamesTheBundleAfterTheProjectAndReplacesItsOwn) {
    ASSERT_TRUE(writeAll(samplePath("loop.wav"), patterned(5000, 1)));
    // The song names two sounds but loop.wav alone is written to disk, so the message below counts
    // 1 and the pack still succeeds.
    install(song("Night Drive", {"loop.wav", "missing.wav"}));
    ASSERT_TRUE(project->packProject());
    const QString bundle = exportPath("Night Drive.virz");
    EXPECT_EQ(project->message(),
              "Packed 1 sound(s) with the project into " + QDir::toNativeSeparators(bundle));
    EXPECT_FALSE(project->problem());
    EXPECT_EQ(project->bundleFiles(), QStringList{"Night Drive.virz"});

    // Packed again after an edit: the same file, now holding the edit.
    project->renameTrack(QString::fromStdString(model::to_string(fixedId(2))), "Piano");
    ASSERT_TRUE(project->packProject(""));
    EXPECT_EQ(project->bundleFiles(), QStringList{"Night Drive.virz"});
    std::string text;
    std::vector<services::BundleSample> sounds;
    ASSERT_TRUE(services::open_bundle(bundle.toStdString(), text, sounds, nullptr, nullptr));
    model::Project packed;
    ASSERT_TRUE(model::project_from_json(text, packed, nullptr, nullptr, nullptr));
    // Equality with the live document shows that the second pack rewrote the project text and did
    // not merely keep the file name, since the rename is part of that document.
    EXPECT_EQ(packed, project->document());
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].name, "loop.wav");
    EXPECT_EQ(QByteArray::fromStdString(sounds[0].data), patterned(5000, 1));
}

TEST_F(BundlesTest, AnotherProjectsBundleOfTheSameNameKeepsItsFile) {
    model::Project other = song("Night Drive", {});
    // Same name, different id: the id is what tells the two projects apart when a bundle name is
    // already taken.
    other.id = fixedId(99);
    install(other);
    ASSERT_TRUE(project->packProject());
    // Kept for comparison, because an overwritten bundle would still have the same file name.
    const QByteArray theirs = readAll(exportPath("Night Drive.virz"));

    install(song("Night Drive", {}));
    // The spaces around the name are trimmed. Night Drive.virz belongs to the other id, so the
    // pack moves on to Night Drive 2.virz.
    ASSERT_TRUE(project->packProject(" Night Drive "));
    EXPECT_TRUE(QFileInfo::exists(exportPath("Night Drive 2.virz")));
    EXPECT_EQ(readAll(exportPath("Night Drive.virz")), theirs);
    // Its own numbered bundle is replaced, not numbered again.
    ASSERT_TRUE(project->packProject());
    // The other project's bundle and the numbered one. A third file would mean that the pack did
    // not recognise its own earlier bundle.
    EXPECT_EQ(project->bundleFiles().size(), 2);
    EXPECT_EQ(readAll(exportPath("Night Drive.virz")), theirs);
}

TEST_F(BundlesTest, ATwentyMebibyteSoundGoesIntoABundleAndComesBack) {
    const QByteArray big = patterned(20 * kMebibyte, 3);
    ASSERT_TRUE(writeAll(samplePath("big.wav"), big));
    install(song("Archive", {"big.wav"}));
    ASSERT_TRUE(project->packProject());

    const QVariantMap row = project->inspectBundle("Archive.virz");
    EXPECT_TRUE(row["ok"].toBool());
    EXPECT_EQ(row["name"].toString(), "Archive");
    EXPECT_EQ(row["count"].toInt(), 1);
    EXPECT_EQ(row["samples"].toStringList(), QStringList{"big.wav"});
    EXPECT_EQ(row["message"].toString(), "1 sound(s) inside.");

    // The sound has to go before the bundle is opened, or the comparison below would pass on the
    // original file. newProject clears the document for the same reason.
    ASSERT_TRUE(QFile::remove(samplePath("big.wav")));
    project->newProject();
    ASSERT_TRUE(project->openBundle("Archive.virz"));
    EXPECT_EQ(readAll(samplePath("big.wav")), big);
    EXPECT_EQ(project->document(), song("Archive", {"big.wav"}));
    EXPECT_EQ(project->message(), "Opened Archive.virz");
    // A bundle is not a project file, so the opened document has no path to save to, yet it counts
    // as unchanged.
    EXPECT_TRUE(project->filePath().isEmpty());
    EXPECT_FALSE(project->dirty());
    EXPECT_TRUE(project->sampleFiles().contains("big.wav"));
}

TEST_F(BundlesTest, InspectingReadsWithoutChangingAnything) {
    QTemporaryDir elsewhere;
    const QString outside = QDir(elsewhere.path()).filePath("far.virz");
    std::string error;
    // The project text is broken on purpose while the archive is readable, so ok and the count of
    // 2 depend on the archive and not on the project inside.
    ASSERT_TRUE(services::pack_bundle(outside.toStdString(), "{ damaged",
                                      {{"a.wav", "aaaa"}, {"b.wav", "bb"}}, &error, nullptr));
    ASSERT_TRUE(writeAll(exportPath("broken.virz"), "not a zip"));
    // A known status line, so the check at the end can tell that inspecting answered through the
    // returned row alone.
    project->setMessage("before", false);
    struct Case {
        // A full path is used as given, even outside the exports folder; a bare name is looked up
        // in the exports folder.
        QString path;
        bool ok;
        int count;
        QString message;
    } cases[] = {
        {outside, true, 2, "2 sound(s) inside."},
        {"broken.virz", false, 0, "the file is not a readable bundle (a .virz is a ZIP archive)"},
        {"none.virz", false, 0, ""},
    };
    for (const Case& c : cases) {
        const QVariantMap row = project->inspectBundle(c.path);
        EXPECT_EQ(row["ok"].toBool(), c.ok) << c.path.toStdString();
        EXPECT_EQ(row["count"].toInt(), c.count);
        EXPECT_TRUE(row["name"].toString().isEmpty()); // damaged or unreadable project
        if (!c.message.isEmpty()) {
            EXPECT_EQ(row["message"].toString(), c.message);
        }
        EXPECT_FALSE(row["message"].toString().isEmpty());
    }
    EXPECT_EQ(project->message(), "before");
    // These are the sounds inside far.virz. Had inspecting unpacked them, they would be in the
    // samples folder now.
    EXPECT_EQ(QDir(data.folder("samples")).entryList({"a.wav", "b.wav"}, QDir::Files).size(), 0);
}

// Inspecting reads the archive's directory and unpacks no sound (three
// sounds of 1 GB took 11.7 s and 1.25 GB to inspect): sounds damaged inside
// (a wrong CRC) are listed, and opening the bundle reports each of them.
TEST_F(BundlesTest, InspectingUnpacksNoSoundAndOpeningReportsDamagedOnes) {
    // The project packed with these sounds names none of them, so the warnings counted below come
    // from reading the bundle's own entries.
    const std::vector<services::BundleSample> sounds = {
        {"a.wav", "aaaa"}, {"b.wav", "bbbb"}, {"c.wav", "cccc"}, {"d.wav", "dddd"}};
    writeBundle("Damaged.virz", model::project_to_json(song("Damaged", {}), {}), sounds);
    QByteArray bytes = readAll(exportPath("Damaged.virz"));
    for (const auto& sound : sounds) {
        // Sounds lie under samples/ in the archive. For each header signature the search steps on
        // one byte at a time and patches a header when the entry name matches, 30 bytes into a
        // local header or 46 into a central one. Both get the same XOR, so copies that agreed
        // still agree, and the mismatch shows when the sound itself is unpacked.
        const QByteArray name = QByteArray::fromStdString("samples/" + sound.name);
        // The CRC-32 of the local (offset 14) and central (offset 16) headers.
        for (const auto& [signature, crcAt, nameAt] :
             {std::tuple{QByteArray("PK\x03\x04", 4), 14, 30},
              std::tuple{QByteArray("PK\x01\x02", 4), 16, 46}})
            for (qsizetype at = bytes.indexOf(signature); at >= 0;
                 at = bytes.indexOf(signature, at + 1))
                if (bytes.mid(at + nameAt, name.size()) == name) bytes[at + crcAt] ^= 0x5A;
    }
    ASSERT_TRUE(writeAll(exportPath("Damaged.virz"), bytes));

    const QVariantMap row = project->inspectBundle("Damaged.virz");
    EXPECT_EQ(row["count"].toInt(), 4);
    EXPECT_TRUE(row["notes"].toStringList().isEmpty());
    EXPECT_EQ(row["message"].toString(), "4 sound(s) inside.");

    // A damaged sound does not fail the opening; it leads to a warning.
    EXPECT_TRUE(project->openBundle("Damaged.virz"));
    const std::vector<std::string> warnings = messages(core::LogLevel::Warn, "project");
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"})
        EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                                [&](const std::string& line) {
                                    return line.find(std::string("could not read \"samples/") +
                                                     name + "\"") != std::string::npos;
                                }),
                  1)
            << name;
}

// The sound in this bundle is intact, so fresh.wav would appear if unpacking came before the
// project text was parsed. The current document has to survive the failure too.
TEST_F(BundlesTest, ABundleWhoseProjectCannotBeReadWritesNoSound) {
    writeBundle("Bad.virz", "{ damaged", {{"fresh.wav", "abcd"}});
    const model::Project before = project->document();
    EXPECT_FALSE(project->openBundle("Bad.virz"));
    EXPECT_TRUE(project->message().startsWith("The bundle's project could not be read: "))
        << project->message().toStdString();
    EXPECT_TRUE(project->problem());
    EXPECT_FALSE(QFileInfo::exists(samplePath("fresh.wav")));
    EXPECT_EQ(project->document(), before);
}

TEST_F(BundlesTest, OpeningIsGuardedAndTakesOnlyNamesOfTheExportsFolder) {
    install(song("Keep", {}));
    ASSERT_TRUE(project->packProject());
    // A name with a folder part is refused before the file is looked for, which the common message
    // shows. inspectBundle differs here, as it takes a path outside the exports folder.
    for (const QString& name : {QString(), QString("sub/Keep.virz"), QString("..")}) {
        EXPECT_FALSE(project->openBundle(name));
        EXPECT_EQ(project->message(), "That is not a file in the exports folder.");
    }
    project->addTrack(); // unsaved
    EXPECT_FALSE(project->openBundle("Keep.virz"));
    EXPECT_TRUE(project->message().startsWith("There are unsaved changes."));
    // One millisecond before the 6 s window ends, so this second press still confirms. It drops
    // the added track, as the comparison below shows.
    clock.advance(5999);
    EXPECT_TRUE(project->openBundle("Keep.virz"));
    EXPECT_EQ(project->document(), song("Keep", {}));

    // A refused openProject counts as the first press.
    project->addTrack();
    EXPECT_FALSE(project->openProject("Nothing.virproj"));
    EXPECT_TRUE(project->openBundle("Keep.virz"));
    EXPECT_FALSE(project->dirty());

    // The document is clean here, so the guard lets the call through to the missing file. That
    // failure must not replace the document.
    EXPECT_FALSE(project->openBundle("Missing.virz"));
    EXPECT_EQ(project->message(), "Could not open Missing.virz: the bundle file is missing (" +
                                      exportPath("Missing.virz") + ")");
    EXPECT_EQ(project->document(), song("Keep", {}));
}

// Child: opens a bundle of the exports folder.
int openBundleFile(const std::vector<std::string>& args) {
    // args holds the data folder and the bundle name; at() throws if one is absent instead of
    // reading past the end. Exit code 0 tells the parent that the bundle was opened.
    ProjectOnFolder world(QString::fromStdString(args.at(0)));
    return world.files->openBundle(QString::fromStdString(args.at(1))) ? 0 : 1;
}
// Registered during static initialisation, so the name is known by the time a body is looked up.
// It must match the name given to run_child_body.
const ChildBodyRegistration openBundleBody("open-bundle-file", &openBundleFile);

TEST_F(BundlesTest, AKilledUnpackLeavesNoTruncatedSound) {
    const QByteArray kick = patterned(kMebibyte, 8);
    writeBundle("Unpack.virz", model::project_to_json(song("Unpack", {"kick.wav"}), {}),
                {{"kick.wav", kick.toStdString()}});
    // The values lie below the sound's size of 1048576 bytes. A file under the final name after a
    // kill could pass for a whole sound, so kick.wav must not exist at all.
    for (const std::uint64_t killAt : {0, 1, 4096, 700000}) {
        const ChildResult result =
            run_child_body("open-bundle-file", {data.path().toStdString(), "Unpack.virz"},
                           {"VIREON_TEST_FAULT=kill:" + std::to_string(killAt)});
        // The child must really die by the signal; a run that ended normally would say nothing
        // about an interrupted unpack.
        EXPECT_EQ(result.signal, SIGKILL) << "kill at " << killAt;
        EXPECT_FALSE(QFileInfo::exists(samplePath("kick.wav"))) << "kill at " << killAt;
    }
    // No fault this time, but the same folder as the killed runs: whatever they left behind must
    // not block a complete unpack.
    const ChildResult result =
        run_child_body("open-bundle-file", {data.path().toStdString(), "Unpack.virz"}, {});
    EXPECT_TRUE(result.exited && result.code == 0);
    EXPECT_EQ(readAll(samplePath("kick.wav")), kick);
}

} // namespace
} // namespace vireon::app
