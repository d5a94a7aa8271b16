// The instruments facade: the feature's outcomes as QML values, messages and
// the path check. The cases of the feature itself are in
// tests/app/project/instruments_test.cpp.
#include "app/project_controller.h"

#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/patch.h"
#include "engine/instruments/patch_file.h"
#include "model/records.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/qml_values.h"

#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;

class ProjectInstrumentsTest : public ::testing::Test, protected ProjectFixture {
protected:
    // The id must name a track in the document, since the found pointer is dereferenced without a
    // check.
    const model::Track& track(const QString& id) { return *project->findTrack(id); }
    std::string instrumentOf(const QString& id) { return track(id).instrumentPatch; }
    // Returns a copy, so indexing it with a missing key adds null to the copy and the comparison
    // fails, while the track's own config stays untouched.
    nlohmann::json configOf(const QString& id) { return track(id).instrumentConfig.get(); }

    // Makes two edits, the new track and then its instrument, so the instrument change is the
    // latest one to undo.
    QString trackWith(const QString& instrument) {
        const QString id = project->addTrack();
        project->setTrackInstrument(id, instrument);
        return id;
    }

    // Searches the rows in order and returns an empty map when no key matches. A lookup in that
    // map converts to an empty string or 0.0, so a test needs at least one value that differs from
    // those.
    QVariantMap parameterRow(const QString& id, const QString& key) {
        for (const QVariant& row : project->instrumentParameters(id))
            if (row.toMap().value("key").toString() == key) return row.toMap();
        return {};
    }

    QString writePatch(const QString& fileName, const engine::Patch& patch) {
        const QString path = QDir(data.path()).filePath(fileName);
        std::string error;
        EXPECT_TRUE(engine::save_patch_file(path.toStdString(), patch, &error)) << error;
        return path;
    }
};

TEST_F(ProjectInstrumentsTest, ChoicesSettingsAndCyclingReachTheTrackSilently) {
    const QString id = trackWith("Instrument Rack");
    EXPECT_EQ(instrumentOf(id), "Instrument Rack");
    EXPECT_EQ(project->undoText(), "Set instrument");
    // Neither the lower-case name nor a config that is a JSON array may count as an edit: the
    // revision stays put and no message appears.
    const int revision = project->revision();
    project->setTrackInstrument(id, "sampler");
    project->setTrackInstrumentConfig(id, "[1, 2]");
    EXPECT_EQ(project->revision(), revision);
    EXPECT_EQ(project->message(), "");

    project->setTrackInstrumentConfig(id, R"({"a": 1})");
    EXPECT_EQ(configOf(id), nlohmann::json({{"a", 1}}));
    project->setTrackInstrument(id, "Drum Rack");
    project->cycleTrackInstrument(id);
    EXPECT_EQ(instrumentOf(id), "Modular Lead");
    EXPECT_EQ(project->message(), "");
}

TEST_F(ProjectInstrumentsTest, TheCatalogueIsBuiltOnceAsQmlRows) {
    const QVariantList rows = project->instrumentCatalogue();
    // Stops here on a wrong count, because front() and back() need a non-empty list. A change in
    // the number of catalogue rows has to be repeated in this figure.
    ASSERT_EQ(rows.size(), 291);
    const std::vector<engine::Patch>& patches = engine::shared_builtin_patches();
    const QVariantMap first = rows.front().toMap();
    EXPECT_EQ(first.value("name").toString().toStdString(), patches.front().name);
    EXPECT_EQ(first.value("category").toString().toStdString(), patches.front().category);
    EXPECT_EQ(first.value("presets").toList().front().toMap().value("name").toString(), "Default");
    const QVariantMap drums = rows.back().toMap();
    EXPECT_EQ(drums.value("name").toString(), "Drum Rack");
    EXPECT_EQ(drums.value("category").toString(), "drums");
    const QVariantList presets = drums.value("presets").toList();
    ASSERT_EQ(presets.size(), 1);
    EXPECT_EQ(presets.front().toMap().value("tags").toStringList(), QStringList{"default"});
    // Built once: later calls hand out the kept list itself.
    EXPECT_EQ(project->instrumentCatalogue().constData(), rows.constData());
}

TEST_F(ProjectInstrumentsTest, ParametersAreRowsWithTheirKindNamed) {
    const QString rack = trackWith("Instrument Rack");
    const QVariantMap level = parameterRow(rack, "racklevel:amount");
    EXPECT_EQ(level.value("name").toString(), "Rack level Amount");
    EXPECT_EQ(level.value("min").toDouble(), 0.0);
    EXPECT_EQ(level.value("max").toDouble(), 2.0);
    EXPECT_EQ(level.value("kind").toString(), "continuous");
    // Compared as a QVariant because toBool() would turn a missing key into false and hide it.
    EXPECT_EQ(level.value("automated"), QVariant(false));
    EXPECT_TRUE(level.contains("unit"));

    QSet<QString> kinds;
    for (const QString& id : {rack, trackWith("Drum Rack"), trackWith("Modular Lead")})
        for (const QVariant& row : project->instrumentParameters(id))
            kinds.insert(row.toMap().value("kind").toString());
    EXPECT_TRUE(kinds.contains("continuous"));
    EXPECT_TRUE(kinds.contains("stepped") || kinds.contains("toggle"));
    EXPECT_TRUE((kinds - QSet<QString>{"continuous", "stepped", "toggle"}).isEmpty());

    // 3.0 is above the maximum of 2.0 seen in the row, so the value stored under params is 2.0.
    project->setInstrumentParameter(rack, "racklevel:amount", 3.0);
    EXPECT_EQ(configOf(rack)["params"]["racklevel:amount"], 2.0);
    EXPECT_TRUE(project->instrumentParameters("nope").isEmpty());
}

TEST_F(ProjectInstrumentsTest, PatchFilesAnswerInTheStatusLine) {
    // A copy, so that the new name does not reach the shared built-in patch.
    engine::Patch patch = engine::shared_builtin_patches().front();
    patch.name = "Bright Lead";
    const QString path = writePatch("bright.virpatch", patch);
    const QString id = project->addTrack();

    const QString loaded = project->loadPatchFileIntoTrack(id, path);
    EXPECT_EQ(loaded, "Loaded “Bright Lead” onto the track — it plays it as a custom instrument.");
    EXPECT_EQ(project->message(), loaded);
    EXPECT_FALSE(project->problem());
    // The name comes from the patch itself, not from the file name bright.virpatch.
    EXPECT_EQ(instrumentOf(id), "Custom: Bright Lead");

    const QString refused = project->loadPatchFileIntoTrack("nope", path);
    EXPECT_EQ(refused, "Pick a MIDI track to load the patch onto.");
    EXPECT_EQ(project->message(), refused);
    EXPECT_TRUE(project->problem());
}

TEST_F(ProjectInstrumentsTest, TheControlApiLoadsPatchesOnlyFromItsFolders) {
    engine::Patch patch = engine::shared_builtin_patches().front();
    // The same folder as in the test before, where the load succeeded; here the caller set below
    // makes the difference.
    const QString outside = writePatch("outside.virpatch", patch);
    const QString id = project->addTrack();
    // Needs a name to live until the end of the test; an unnamed temporary would be gone before
    // the load.
    ProjectController::PathCallerScope api(*project, project::PathCaller::ControlApi);
    // The spaces around the path are absent from the answer, so the path is trimmed before it is
    // quoted.
    const QString answer = project->loadPatchFileIntoTrack(id, "  " + outside + "  ");
    EXPECT_EQ(answer, QString("“%1” is outside Vireon's folders.").arg(outside));
    EXPECT_TRUE(project->problem());
    EXPECT_EQ(instrumentOf(id), "");
}

} // namespace
} // namespace vireon::app
