/*
 * Checks how a ProjectController installs and removes .zano instrument files, whether they come
 * from a path, a dropped URL or the control API. Each test starts with a valid lead.zano in a
 * separate drop folder, asks the controller to install from there, and compares the returned
 * reason with the files then in the instruments folder. An empty reason stands for success
 * throughout. Refusals go back to the caller alone, so the controller's status message stays as it
 * was.
 */
#include "app/project_controller.h"

#include "tests/support/controller_fixture.h"
#include "tests/support/signal_log.h"

#include "engine/instruments/graph_document.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

// Replaces any content the file already had; QFile closes it on return, so the text is on disk for
// the next call. A failed ASSERT leaves only this function, and the calling test carries on.
void writeInstalled(const QString& path, const std::string& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text.data(), static_cast<qint64>(text.size()));
}

// Panel name and patch name are set apart, so a test can leave either blank: document("New", "",
// "") differs in content from the Lead document and can take its place under the same file name.
engine::GraphDocument document(const std::string& panel, const std::string& patch,
                               const std::string& category) {
    engine::GraphDocument doc;
    doc.ui.panel_name = panel;
    doc.patch.name = patch;
    doc.patch.category = category;
    return doc;
}

class ProjectInstalledTest : public ::testing::Test, protected ProjectFixture {
protected:
    // The drop folder is a member and so exists before this body runs. The ASSERT sits in
    // writeInstalled because it returns from its function, which a constructor does not allow.
    ProjectInstalledTest() {
        writeInstalled(source("lead.zano"),
                       engine::write_graph_document_json(document("", "Lead", "synth")));
    }

    QString source(const QString& name) const { return QDir(drop.path()).filePath(name); }
    QString installed(const QString& name) const {
        return QDir(data.folder("instruments")).filePath(name);
    }
    // Gives an empty list when the folder does not exist yet, so it can be called before the first
    // install.
    QStringList installedFiles() const {
        return QDir(data.folder("instruments")).entryList(QDir::Files, QDir::Name);
    }

    // Both forms: the reason of the two-argument one, and the same result
    // from the one-argument one when `again` may repeat the call.
    QString install(const QString& path) {
        QString reason;
        const bool ok = project->installZano(path, &reason);
        // The result and the reason must agree: a refusal without a reason fails here, and so does
        // a success that gives one.
        EXPECT_EQ(ok, reason.isEmpty()) << reason.toStdString();
        return ok ? QString() : reason;
    }

    QTemporaryDir drop; // where the user drops files from
};

TEST_F(ProjectInstalledTest, InstallChecksReadabilityThenNameThenClash) {
    const std::string lead = engine::write_graph_document_json(document("", "Lead", "synth"));
    writeInstalled(source("Lead.ZANO"), lead);
    writeInstalled(source("junk.zano"), "not json at all");
    // A well-formed document under another suffix, so its refusal is about the file name and not
    // about the content.
    ASSERT_TRUE(engine::save_graph_document(source("lead.virgraph").toStdString(),
                                            document("", "Lead", "synth"), nullptr));
    SignalLog log(project.get());
    const QString message = project->message();

    EXPECT_EQ(install(source("lead.virgraph")), "The instrument file must be a .zano file.");
    // The suffix is compared with its case: this file holds the same text as lead.zano, which
    // installs below.
    EXPECT_EQ(install(source("Lead.ZANO")), "The instrument file must be a .zano file.");
    EXPECT_EQ(install(source("junk.zano")),
              QString("“%1” is not a readable ZANO instrument.").arg(source("junk.zano")));
    // A missing file gets the same wording as an unreadable one, with the full path in it.
    EXPECT_EQ(install(source("missing.zano")),
              QString("“%1” is not a readable ZANO instrument.").arg(source("missing.zano")));
    // None of the four refusals may leave a file behind.
    EXPECT_TRUE(installedFiles().isEmpty());

    EXPECT_EQ(install(source("lead.zano")), "");
    EXPECT_EQ(installedFiles(), QStringList{"lead.zano"});
    // An installed file is never replaced, even by different content.
    writeInstalled(source("lead.zano"), engine::write_graph_document_json(document("New", "", "")));
    EXPECT_EQ(install(source("lead.zano")), "“lead.zano” is already installed.");
    EXPECT_FALSE(project->installZano(source("lead.zano")));
    // Still "Lead" and not "New", so the refused install left the first content in place.
    EXPECT_EQ(project->installedZano().at(0).toMap().value("name"), "Lead");

    // Nothing else reports.
    EXPECT_EQ(log.count("messageChanged"), 0);
    EXPECT_EQ(project->message(), message);
}

TEST_F(ProjectInstalledTest, ControlApiInstallsOnlyFromTheControllersFolders) {
    QDir().mkpath(data.folder("exports"));
    ASSERT_TRUE(
        QFile::copy(source("lead.zano"), QDir(data.folder("exports")).filePath("pad.zano")));
    // A link that lies inside an allowed folder while its target lies in the drop folder, outside
    // them.
    ASSERT_TRUE(
        QFile::link(source("lead.zano"), QDir(data.folder("exports")).filePath("out.zano")));
    // The caller kind holds as long as this object lives, so every install below runs as the
    // control API.
    ProjectController::PathCallerScope api(*project, project::PathCaller::ControlApi);
    EXPECT_EQ(install(source("lead.zano")),
              QString("“%1” is outside Vireon's folders.").arg(source("lead.zano")));
    EXPECT_NE(install(QDir(data.folder("exports")).filePath("out.zano")), "");
    EXPECT_TRUE(installedFiles().isEmpty());
    // The same bytes as lead.zano, accepted now because a real copy lies in the exports folder:
    // the place decides, not the content.
    EXPECT_EQ(install(QDir(data.folder("exports")).filePath("pad.zano")), "");
    EXPECT_EQ(installedFiles(), QStringList{"pad.zano"});
}

TEST_F(ProjectInstalledTest, ADroppedUrlInstallsTheDecodedLocalFile) {
    // A folder and a file name with spaces, as a file manager drops them.
    ASSERT_TRUE(QDir(drop.path()).mkpath("My Sounds"));
    const QString spaced = QDir(drop.path()).filePath("My Sounds/a b.zano");
    ASSERT_TRUE(QFile::copy(source("lead.zano"), spaced));
    // Full encoding turns the spaces into %20; the two checks below make sure that the test really
    // passes an encoded address.
    const QString url = QUrl::fromLocalFile(spaced).toString(QUrl::FullyEncoded);
    ASSERT_TRUE(url.startsWith("file:///")) << url.toStdString();
    ASSERT_TRUE(url.contains("%20")) << url.toStdString();

    EXPECT_EQ(project->installZanoUrl(QUrl(url)), "");
    EXPECT_EQ(installedFiles(), QStringList{"a b.zano"});
    // The clash is found under the decoded name, so the same URL cannot install a second copy.
    EXPECT_EQ(project->installZanoUrl(QUrl(url)), "“a b.zano” is already installed.");

    // The path the refusal names is the decoded one, with its leading slash.
    EXPECT_EQ(project->installZanoUrl(QUrl("file:///home/me/My%20Sounds/a%20b.zano")),
              "“/home/me/My Sounds/a b.zano” is not a readable ZANO instrument.");
    // A web address is refused with some reason; the wording is left open here.
    EXPECT_NE(project->installZanoUrl(QUrl("https://example.com/a.zano")), "");
    EXPECT_EQ(installedFiles(), QStringList{"a b.zano"});
}

TEST_F(ProjectInstalledTest, UninstallGivesItsReason) {
    ASSERT_EQ(install(source("lead.zano")), "");
    // A name that steps out of the folder is refused as a name. The file itself stays, as the
    // successful removal on the next line shows.
    EXPECT_EQ(project->uninstallZanoFile("../lead.zano"), "not a valid instrument file name");
    EXPECT_EQ(project->uninstallZanoFile("lead.zano"), "");
    // The second removal finds nothing and says so, where a silent success would hide a mistaken
    // name.
    EXPECT_EQ(project->uninstallZanoFile("lead.zano"), "“lead.zano” is not installed.");
}

} // namespace
} // namespace vireon::app
