/*
 * Checks installing, listing and uninstalling instrument files as plain files in one folder.
 * Sources lie in a drop folder, installing copies them into the instruments folder, and listing
 * reads the names and kinds back from there. The three operations share no state but that folder,
 * so each test prepares or inspects it directly on disk. Much of the checking concerns names:
 * which suffixes count, what may be replaced, and how links are treated.
 */
#include "app/project/installed.h"

#include "engine/instruments/graph_document.h"
#include "tests/app/project/feature_fixture.h"
#include "tests/app/project/file_documents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vireon::app::project {
namespace {

using testing::FeatureFolder;
using testing::fileBytes;
using testing::writeFileBytes;

// Sets just the three fields that decide how an instrument is listed. An empty panel or patch name
// makes the listing fall back to the next source of a name.
engine::GraphDocument installedDocument(const std::string& panel, const std::string& patch,
                                        const std::string& category) {
    engine::GraphDocument doc;
    doc.ui.panel_name = panel;
    doc.patch.name = patch;
    doc.patch.category = category;
    return doc;
}

class InstalledFeatureTest : public ::testing::Test {
protected:
    // The drop folder starts with one valid instrument. The instruments folder is deliberately not
    // made, so the first install has to create it.
    InstalledFeatureTest() {
        std::filesystem::create_directories(drop());
        writeFileBytes(source("lead.zano"),
                       engine::write_graph_document_json(installedDocument("", "Lead", "synth")));
    }

    std::string drop() const { return folder.file("drop"); }
    std::string instruments() const { return folder.file("instruments"); }
    std::string source(const std::string& name) const {
        return (std::filesystem::path(drop()) / name).string();
    }
    std::string installed(const std::string& name) const {
        return (std::filesystem::path(instruments()) / name).string();
    }
    // Returns the refusal text, or an empty string for success, so a test can compare one value.
    // It also holds install_zano to the rule that a message is present exactly when the install
    // failed.
    std::string install(const std::string& path) {
        const Result<std::string> done = install_zano(path, instruments());
        EXPECT_EQ(done.ok(), done.message().empty()) << done.message();
        return done.ok() ? std::string() : done.message();
    }
    // The iterator throws when the folder does not exist and gives no particular order. The tests
    // therefore compare lists of at most one name and check for the folder first where it may be
    // missing.
    std::vector<std::string> installedFiles() const {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(instruments()))
            files.push_back(entry.path().filename().string());
        return files;
    }

    FeatureFolder folder;
};

TEST_F(InstalledFeatureTest, InstallChecksReadabilityThenNameThenClash) {
    const std::string lead =
        engine::write_graph_document_json(installedDocument("", "Lead", "synth"));
    ASSERT_TRUE(writeFileBytes(source("Lead.ZANO"), lead));
    ASSERT_TRUE(writeFileBytes(source("junk.zano"), "not json at all"));
    ASSERT_TRUE(engine::save_graph_document(source("lead.virgraph"),
                                            installedDocument("", "Lead", "synth"), nullptr));

    // The content of this file is a valid instrument; the suffix alone refuses it. The suffix test
    // respects case, so "Lead.ZANO" is refused in the same words.
    EXPECT_EQ(install(source("lead.virgraph")), "The instrument file must be a .zano file.");
    EXPECT_EQ(install(source("Lead.ZANO")), "The instrument file must be a .zano file.");
    EXPECT_EQ(install(source("junk.zano")),
              "“" + source("junk.zano") + "” is not a readable ZANO instrument.");
    EXPECT_EQ(install(source("missing.zano")),
              "“" + source("missing.zano") + "” is not a readable ZANO instrument.");
    // A refused install must leave no file behind, not even a partial one. The folder itself may
    // or may not exist by now, hence the check before listing it.
    EXPECT_FALSE(std::filesystem::exists(instruments()) && !installedFiles().empty());

    EXPECT_EQ(install_zano(source("lead.zano"), instruments()).valueOr(""), "lead.zano");
    EXPECT_EQ(installedFiles(), std::vector<std::string>{"lead.zano"});
    // The installed file is a byte-for-byte copy of the source, not the parsed document written
    // out again.
    EXPECT_EQ(fileBytes(installed("lead.zano")), lead);
    // An installed file is never replaced, even by different content.
    ASSERT_TRUE(writeFileBytes(
        source("lead.zano"), engine::write_graph_document_json(installedDocument("New", "", ""))));
    // The clash is decided by name alone. The source now holds another instrument, and the
    // installed bytes must still be the first one's.
    EXPECT_EQ(install(source("lead.zano")), "“lead.zano” is already installed.");
    EXPECT_EQ(fileBytes(installed("lead.zano")), lead);
    // Nor is a link standing under the name, even one that leads nowhere.
    std::filesystem::create_symlink(folder.file("nowhere.zano"), installed("other.zano"));
    std::filesystem::copy_file(source("lead.zano"), source("other.zano"));
    EXPECT_EQ(install(source("other.zano")), "“other.zano” is already installed.");
}

TEST_F(InstalledFeatureTest, ListNamesEachReadableFileByPanelPatchOrFileName) {
    std::filesystem::create_directories(instruments());
    const struct {
        const char* file;
        engine::GraphDocument doc;
    } files[] = {
        {"b.zano", installedDocument("Panel", "Patch", "drums")},
        {"a.zano", installedDocument("", "Patch A", "bass")},
        {"my.lead.zano", installedDocument("", "", "synth")},
        {"Upper.ZANO", installedDocument("", "", "")},
        {".hidden.zano", installedDocument("Hidden", "", "")},
    };
    for (const auto& f : files)
        ASSERT_TRUE(writeFileBytes(installed(f.file), engine::write_graph_document_json(f.doc)));
    // Files that cannot be read, other suffixes, folders and hidden files are left out silently;
    // one damaged file must not empty the whole list. A link to a readable instrument counts as a
    // file of its own.
    ASSERT_TRUE(writeFileBytes(installed("broken.zano"), "{ damaged"));
    ASSERT_TRUE(writeFileBytes(installed("notes.txt"), "not an instrument"));
    std::filesystem::create_directories(installed("folder.zano"));
    std::filesystem::create_symlink(installed("a.zano"), installed("c.zano"));

    const std::vector<InstalledInstrument> rows = installed_zano(instruments());
    // Rows are ordered by the bytes of the file name, which puts the capital "U" before "a". The
    // suffix is matched here without regard to case, unlike in installing.
    const std::vector<std::vector<std::string>> expected = {{"Upper.ZANO", "Upper", "synth"},
                                                            {"a.zano", "Patch A", "bass"},
                                                            {"b.zano", "Panel", "drums"},
                                                            {"c.zano", "Patch A", "bass"},
                                                            {"my.lead.zano", "my", "synth"}};
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ((std::vector<std::string>{rows[i].file, rows[i].name, rows[i].kind}),
                  expected[i]);
}

TEST_F(InstalledFeatureTest, UninstallTakesOnlyPlainZanoNames) {
    ASSERT_EQ(install(source("lead.zano")), "");
    // This file lies beside the instruments folder, exactly where "../x.zano" leads from it. It is
    // checked again after the refusals, since a message alone would not show that nothing was
    // deleted.
    ASSERT_TRUE(writeFileBytes(folder.file("x.zano"), "keep me"));
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"../x.zano", "not a valid instrument file name"},
        {"sub/x.zano", "not a valid instrument file name"},
        {"", "not a valid instrument file name"},
        {"lead.ZANO", "not a valid instrument file name"},
        {"lead.virgraph", "not a valid instrument file name"},
        {"other.zano", "“other.zano” is not installed."},
    };
    for (const auto& c : cases) {
        const Result<> removed = uninstall_zano(instruments(), c.name);
        EXPECT_FALSE(removed.ok()) << c.name;
        EXPECT_EQ(removed.message(), c.reason) << c.name;
    }
    EXPECT_TRUE(std::filesystem::exists(folder.file("x.zano")));

    EXPECT_TRUE(uninstall_zano(instruments(), "lead.zano").ok());
    EXPECT_TRUE(installedFiles().empty());
    // A repeated uninstall is refused, not counted as success, because the entry is already gone.
    EXPECT_FALSE(uninstall_zano(instruments(), "lead.zano").ok());
    // A link to nothing under an installed name goes too.
    std::filesystem::create_symlink(folder.file("nowhere.zano"), installed("gone.zano"));
    // Such a link blocks installing under its name, so it has to be removable here. The removal
    // acts on the link, whose missing target would make a check that follows links say there is
    // nothing to remove.
    EXPECT_TRUE(uninstall_zano(instruments(), "gone.zano").ok());
    EXPECT_TRUE(installedFiles().empty());
}

} // namespace
} // namespace vireon::app::project
