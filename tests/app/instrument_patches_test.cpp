/*
 * Checks how the instrument finds, lists, saves and removes the user's own patches in the patches
 * folder. The tests write real files there, call refreshPatches() and then look at the names, the
 * user message with its problem flag, the log and the folder itself. The fixture has already set
 * the folder by the time a test body starts, so files written in a test are seen only after a
 * refresh, a save or a new build(). A bad file must cost only itself: the others still load, and
 * the message gives the reason for each one skipped.
 */
#include "tests/app/instrument_fixture.h"
#include "tests/app/url_catcher.h"
#include "tests/engine/instruments/wav_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/patch_file.h"

#include <fstream>

namespace vireon::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class InstrumentPatches : public InstrumentFixture {
protected:
    QString patches() const { return data.folder("patches"); }
    QString file(const QString& name) const { return QDir(patches()).filePath(name); }

    // A patch file holding the first built-in instrument under `patchName`.
    void writePatch(const QString& fileName, const std::string& patchName,
                    const char* category = "synth") {
        engine::Patch patch = engine::shared_builtin_patches().front();
        patch.name = patchName;
        patch.category = category;
        std::string error;
        // A failed ASSERT leaves only this helper, not the test that called it, so the test goes
        // on and fails again at its own checks.
        ASSERT_TRUE(engine::save_patch_file(file(fileName).toStdString(), patch, &error)) << error;
    }
    void writeText(const QString& fileName, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the next refresh; an existing file is replaced.
        std::ofstream(file(fileName).toStdString()) << text;
    }
    // Index 289 is where "Sampler" stands, with "Drum Rack" after it and user patches from 291 on.
    // The number has to follow whenever the count of patches before the Sampler changes, as does
    // the 291 checked below.
    QStringList tail(int n) const { return instrument->patchNames().mid(289, n); }
};

TEST_F(InstrumentPatches, AnEmptyFolderHasNoUserPatches) {
    EXPECT_THAT(instrument->userPatchNames(), IsEmpty());
    EXPECT_TRUE(instrument->patchFilesMessage().isEmpty());
    EXPECT_FALSE(instrument->patchFilesProblem());
    EXPECT_EQ(instrument->patchNames().size(), 291);
    EXPECT_EQ(instrument->patchNames().front(), "Modular Lead");
    const QVariantMap categories = instrument->patchCategories();
    EXPECT_EQ(categories.value("Sampler").toString(), "sampler");
    EXPECT_EQ(categories.value("Drum Rack").toString(), "drums");
    EXPECT_EQ(categories.value("Modular Drums").toString(), "drums");
}

TEST_F(InstrumentPatches, UserPatchesAreSortedAfterTheSampleInstruments) {
    writePatch("a.virpatch", "zeta");
    writePatch("b.virpatch", "Alpha", "bass");
    // The ending is matched without regard to case, so this file counts as a patch too.
    writePatch("c.VIRPATCH", "beta");
    // A patch with an empty name is listed under its file name without the ending, here "My Pad".
    writePatch("My Pad.virpatch", "");
    writeText("notes.txt", "not a patch");
    instrument->refreshPatches();
    // The order ignores case; by character code "My Pad" would come before "beta". The text file
    // is neither listed nor reported.
    EXPECT_EQ(tail(6), QStringList({"Sampler", "Drum Rack", "Alpha", "beta", "My Pad", "zeta"}));
    EXPECT_EQ(instrument->userPatchNames(), QStringList({"Alpha", "beta", "My Pad", "zeta"}));
    EXPECT_EQ(instrument->patchFilesMessage(), "4 of your own patch(es) loaded.");
    EXPECT_EQ(instrument->patchCategories().value("Alpha").toString(), "bass");

    // A patch is selected by the name inside the file, not by the file name "b.virpatch".
    instrument->selectPatch("Alpha");
    EXPECT_EQ(instrument->patchName(), "Alpha");
    instrument->keyDown(0);
    EXPECT_THAT(ringNotes(), ElementsAre(On(60)));
}

TEST_F(InstrumentPatches, UnusableFilesAreSkippedOneByOne) {
    // Files are taken in the order of their names, so 1.virpatch gets "Twin" and 2.virpatch is the
    // one refused.
    writePatch("1.virpatch", "Twin");
    writePatch("2.virpatch", "Twin");
    writePatch("3.virpatch", "Modular Bass");
    writePatch("4.virpatch", "sampler"); // would hide the Sampler
    writeText("5.virpatch", "{ not json");
    engine::Patch broken;
    broken.name = "Broken";
    // The single node and the output that points at it are in order, so the unknown device is what
    // makes this patch unusable. Saving doesn't check for that, which lets the test write it.
    broken.nodes.push_back({});
    broken.nodes.back().device = "vireon.mod.nonesuch";
    broken.output = 0;
    ASSERT_TRUE(engine::save_patch_file(file("6.virpatch").toStdString(), broken, nullptr));
    writePatch("7.virpatch", "Fine");
    instrument->refreshPatches();

    EXPECT_EQ(instrument->userPatchNames(), QStringList({"Fine", "Twin"}));
    EXPECT_TRUE(instrument->patchFilesProblem());
    const std::string message = instrument->patchFilesMessage().toStdString();
    EXPECT_THAT(message, HasSubstr("Some patch files could not be used: "));
    EXPECT_THAT(message, HasSubstr("2.virpatch: the name \"Twin\" is already used; "));
    EXPECT_THAT(message, HasSubstr("3.virpatch: the name \"Modular Bass\" is already used; "));
    EXPECT_THAT(message, HasSubstr("4.virpatch: the name \"sampler\" is already used; "));
    EXPECT_THAT(message, HasSubstr("5.virpatch: "));
    EXPECT_THAT(message, HasSubstr("6.virpatch: "));
    const auto warnings = messages(core::LogLevel::Warn, "instrument");
    // One warning for each skipped file, 2 to 6; the first is for 2.virpatch because the order of
    // the files is kept.
    EXPECT_EQ(warnings.size(), 5u);
    EXPECT_THAT(warnings.front(), HasSubstr("patch file skipped: 2.virpatch"));
    // Skipping a file leaves it in the folder, so the user can still rename or mend it.
    EXPECT_TRUE(QFileInfo::exists(file("3.virpatch")));
}

// A patch that cannot play is skipped for its own reason, not for the level
// stage that playing adds after its output.
TEST_F(InstrumentPatches, PatchesWithoutModulesOrOutputAreSkippedForThatReason) {
    struct Case {
        const char* document;
        const char* reason;
    };
    // The lack of modules is reported ahead of the output, whatever the output says. In the third
    // document a module exists, but output 5 does not lead to it.
    const Case cases[] = {
        {R"({"format": "vireon-patch", "name": "%1", "nodes": [], "output": 0})",
         "the patch has no modules"},
        {R"({"format": "vireon-patch", "name": "%1", "nodes": [], "output": -1})",
         "the patch has no modules"},
        {R"({"format": "vireon-patch", "name": "%1", "output": 5,
             "nodes": [{"id": 1, "device": "vireon.mod.vca"}]})",
         "the patch has no valid output module"},
    };
    for (const Case& c : cases) {
        // The patch name is 5000 characters long. The message is compared whole, so it must name
        // the file and leave that name out.
        writeText("odd.virpatch",
                  QString::fromUtf8(c.document).arg(QString(5000, 'n')).toStdString());
        instrument->refreshPatches();
        EXPECT_THAT(instrument->userPatchNames(), IsEmpty());
        EXPECT_EQ(instrument->patchFilesMessage(),
                  QString("Some patch files could not be used: odd.virpatch: ") + c.reason);
    }
}

// An SFZ gives a module to each region: one of more regions than a patch may
// hold modules is skipped for that reason before it is built, one of exactly
// as many loads (the mixers that sum the regions do not count). Building one
// of tens of thousands of regions held the first frame for most of a minute.
TEST_F(InstrumentPatches, SfzInstrumentsPastThePatchBoundAreSkipped) {
    engine::testing::write_test_wav(file("tick.wav").toStdString(), 48);
    std::string regions;
    // The loop runs up to and including the limit, which gives one region too many. The remainder
    // by 128 keeps the keys within MIDI's 0 to 127.
    for (std::size_t i = 0; i <= engine::kMaxPatchModules; ++i)
        regions += "<region> sample=tick.wav key=" + std::to_string(i % 128) + "\n";
    writeText("Wide.sfz", regions);
    instrument->refreshPatches();
    EXPECT_THAT(instrument->userPatchNames(), IsEmpty());
    EXPECT_EQ(instrument->patchFilesMessage(),
              "Some patch files could not be used: Wide.sfz: the patch has more than " +
                  QString::number(engine::kMaxPatchModules) + " modules");

    // Cutting the text at the last "<region>" removes exactly one region, so the file now sits
    // right on the limit.
    writeText("Wide.sfz", regions.substr(0, regions.rfind("<region>")));
    instrument->refreshPatches();
    EXPECT_EQ(instrument->userPatchNames(), QStringList{"Wide"});
}

TEST_F(InstrumentPatches, SfzInstrumentsLoadWithTheirUnsupportedPartsLogged) {
    engine::testing::write_test_wav(file("tone.wav").toStdString(), 4800);
    // An SFZ has no patch name inside, so it is listed under its file name. The cutoff and
    // ampeg_hold settings are the parts that end up in the log.
    writeText("Harp Test.sfz", "<region> sample=tone.wav cutoff=500 ampeg_hold=1\n");
    instrument->refreshPatches();
    EXPECT_EQ(instrument->userPatchNames(), QStringList({"Harp Test"}));
    // Unsupported parts are only logged: the instrument counts as loaded and the message reports
    // no problem.
    EXPECT_EQ(instrument->patchFilesMessage(), "1 of your own patch(es) loaded.");
    const auto warnings = messages(core::LogLevel::Warn, "instrument");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_THAT(warnings[0], HasSubstr("Harp Test.sfz: "));
}

TEST_F(InstrumentPatches, OwnPatchesNameTheirFiles) {
    instrument->selectPatch("Modular Bass");
    ASSERT_TRUE(instrument->saveCurrentPatchAs("My Lead"));
    // Both paths are made canonical so that a temporary folder reached through a link still
    // compares equal.
    EXPECT_EQ(QFileInfo(instrument->userPatchFile("My Lead")).canonicalFilePath(),
              QFileInfo(file("My Lead.virpatch")).canonicalFilePath());
    // A built-in patch has no file, and the lookup minds case, so both calls give an empty text.
    EXPECT_EQ(instrument->userPatchFile("Modular Bass"), "");
    EXPECT_EQ(instrument->userPatchFile("my lead"), "");
}

TEST_F(InstrumentPatches, SavingTrimsTheNameAndSelectsThePatch) {
    instrument->selectPatch("Modular Bass");
    ASSERT_TRUE(instrument->saveCurrentPatchAs("  My Lead  "));
    EXPECT_TRUE(QFileInfo::exists(file("My Lead.virpatch")));
    engine::Patch saved;
    ASSERT_TRUE(
        engine::load_patch_file(file("My Lead.virpatch").toStdString(), saved, nullptr, nullptr));
    EXPECT_EQ(saved.name, "My Lead");
    // The saved copy has as many nodes as the built-in it came from, which stands at index 1;
    // nothing that playing adds may end up in the file.
    EXPECT_EQ(saved.nodes.size(), engine::shared_builtin_patches()[1].nodes.size());
    // Saving lists the patch without a call of refreshPatches(), then selects and remembers it.
    EXPECT_EQ(instrument->userPatchNames(), QStringList({"My Lead"}));
    EXPECT_EQ(instrument->patchName(), "My Lead");
    EXPECT_EQ(bridge->value("instrument.patch").toString(), "My Lead");
    EXPECT_FALSE(instrument->patchFilesProblem());
    EXPECT_EQ(instrument->patchFilesMessage(),
              QString("Saved “My Lead” to %1. Open it in a text editor to change it, then press "
                      "Refresh.")
                  .arg(file("My Lead.virpatch")));

    // The next start applies the remembered user patch once the folder is known.
    build();
    EXPECT_EQ(instrument->patchName(), "My Lead");
}

TEST_F(InstrumentPatches, SavingRefusesBadAndTakenNames) {
    const QString rule = "Use 1 to 40 letters, digits, spaces, - or _ for the name.";
    struct Case {
        QString name;
        QString message;
    };
    // The first four break the rule for names: a leading dash, no characters, 41 characters and a
    // slash. The others match built-in names, the two sample instruments included, once case is
    // ignored.
    for (const Case& c :
         {Case{"-x", rule}, Case{"", rule}, Case{QString(41, 'a'), rule}, Case{"a/b", rule},
          Case{"modular lead", "\"modular lead\" is the name of a built-in patch. Choose another "
                               "name."},
          Case{"SAMPLER", "\"SAMPLER\" is the name of a built-in patch. Choose another name."},
          Case{"drum rack", "\"drum rack\" is the name of a built-in patch. Choose another "
                            "name."}}) {
        EXPECT_FALSE(instrument->saveCurrentPatchAs(c.name)) << c.name.toStdString();
        EXPECT_EQ(instrument->patchFilesMessage(), c.message) << c.name.toStdString();
        EXPECT_TRUE(instrument->patchFilesProblem());
    }
    // A refused name must leave no file behind. The save after it shows that 40 characters, the
    // longest allowed, still pass.
    EXPECT_TRUE(QDir(patches()).isEmpty());
    EXPECT_TRUE(instrument->saveCurrentPatchAs(QString(40, 'a')));
}

TEST_F(InstrumentPatches, RemovingAUserPatch) {
    // A built-in patch has no file of its own to delete, so the call is refused with a message.
    EXPECT_FALSE(instrument->removeUserPatch("Modular Lead"));
    EXPECT_EQ(instrument->patchFilesMessage(), "Only your own patches can be removed.");
    EXPECT_TRUE(instrument->patchFilesProblem());

    writePatch("gone.virpatch", "Gone");
    instrument->refreshPatches();
    // Selected first, so that removing it also shows where the selection goes: back to "Modular
    // Lead", the first name in the list.
    instrument->selectPatch("Gone");
    EXPECT_TRUE(instrument->removeUserPatch("Gone"));
    EXPECT_FALSE(QFileInfo::exists(file("gone.virpatch")));
    EXPECT_THAT(instrument->userPatchNames(), IsEmpty());
    EXPECT_EQ(instrument->patchName(), "Modular Lead");
    EXPECT_EQ(instrument->patchFilesMessage(), "Removed the patch “Gone”.");
    EXPECT_FALSE(instrument->patchFilesProblem());
}

// A file that stays in the folder must not be reported as removed.
TEST_F(InstrumentPatches, AFailedRemovalIsReported) {
    writePatch("stuck.virpatch", "Stuck");
    // The patch has to be listed before the swap, or the removal would be refused as not one of
    // the user's own.
    instrument->refreshPatches();
    // Swap the file for a folder with content, which a file removal cannot delete.
    ASSERT_TRUE(QFile::remove(file("stuck.virpatch")));
    // The inner folder matters: an empty folder could be deleted by some means, one with content
    // is sure to stay.
    ASSERT_TRUE(QDir(patches()).mkpath("stuck.virpatch/inner"));
    EXPECT_FALSE(instrument->removeUserPatch("Stuck"));
    EXPECT_TRUE(instrument->patchFilesProblem());
    EXPECT_THAT(instrument->patchFilesMessage().toStdString(), HasSubstr("could not remove"));
    // The name stays in the list after the failure, so the user can try again.
    EXPECT_EQ(instrument->userPatchNames(), QStringList({"Stuck"}));
}

TEST_F(InstrumentPatches, OpeningTheFolderCreatesIt) {
    // Made before the call so that it is in place to record the URL that is opened.
    app::testing::UrlCatcher catcher;
    // The folder is taken away first, so finding it afterwards proves that opening made it again.
    QDir(patches()).removeRecursively();
    instrument->openPatchesFolder();
    EXPECT_TRUE(QFileInfo(patches()).isDir());
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.front(), QUrl::fromLocalFile(patches()));
}

} // namespace
} // namespace vireon::testing
