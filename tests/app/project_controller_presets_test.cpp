// The presets facade: bank rows as QML values, the reason kept for the
// views, and the folders opened. The cases of the feature itself are in
// tests/app/project/presets_test.cpp.
#include "app/project_controller.h"

#include "engine/instruments/factory/presets/patch_preset.h"
#include "engine/instruments/factory/presets/preset_bank.h"
#include "engine/instruments/factory/presets/preset_bank_file.h"
#include "model/records.h"
#include "tests/app/url_catcher.h"
#include "tests/support/controller_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;

// The first built-in preset of `instrument` that sets knobs.
const engine::PatchPreset& variantOf(const std::string& instrument) {
    for (const engine::PatchPreset& preset : engine::builtin_presets())
        if (preset.patch == instrument && !preset.knobs.empty()) return preset;
    // A missing variant throws instead of returning something empty, because the function returns
    // a reference and must have a real preset to refer to. The exception fails the calling test at
    // once.
    throw std::logic_error("no variant");
}

nlohmann::json paramsOf(const engine::PatchPreset& preset) {
    // Starting from an explicit object makes a preset without knobs give {"params": {}} and not
    // {"params": null}.
    nlohmann::json params = nlohmann::json::object();
    for (const auto& [id, value] : preset.knobs) params[id] = value;
    // The doubled braces build a JSON object with one member, the shape a track keeps its knob
    // settings in: a knob cutoff_hz at 500 becomes {"params": {"cutoff_hz": 500.0}}.
    return {{"params", params}};
}

class ProjectPresetsTest : public ::testing::Test, protected ProjectFixture {
protected:
    // The id must belong to a track of the document, since the pointer is dereferenced unchecked.
    // The result refers into the live document, so read it again after an edit; the two helpers
    // below return copies instead.
    const model::Track& track(const QString& id) { return *project->findTrack(id); }
    std::string instrumentOf(const QString& id) { return track(id).instrumentPatch; }
    nlohmann::json configOf(const QString& id) { return track(id).instrumentConfig.get(); }
    QString presets() const { return data.folder("presets"); }
    QString presetFile(const QString& name) const { return QDir(presets()).filePath(name); }

    QString trackWith(const QString& instrument) {
        const QString id = project->addTrack();
        project->setTrackInstrument(id, instrument);
        return id;
    }

    // A bank of one preset "Warm" for `instrument` setting one knob.
    void writeBank(const QString& fileName, const std::string& instrument, const std::string& knob,
                   double value, const std::string& name = "Mine") {
        engine::PresetBank bank;
        bank.instrument = instrument;
        bank.name = name;
        bank.author = "Someone";
        bank.presets.push_back(
            engine::make_patch_preset(instrument.c_str(), "Warm", {"soft"}, {{knob, value}}));
        std::string error;
        // A failed ASSERT leaves this helper but not the test that called it, so the test runs on
        // without the bank file and its later checks fail too. The printed error tells the two
        // apart.
        ASSERT_TRUE(engine::save_bank_file(presetFile(fileName).toStdString(), bank, &error))
            << error;
    }
};

TEST_F(ProjectPresetsTest, PresetsReachTheTrackAsOneStep) {
    // The track starts on Modular Pad while the preset belongs to Modular Lead, so applying it has
    // to change the instrument and the knobs together.
    const engine::PatchPreset& variant = variantOf("Modular Lead");
    const QString id = trackWith("Modular Pad");
    project->setInstrumentPreset(id, "Modular Lead", QString::fromStdString(variant.name));
    EXPECT_EQ(instrumentOf(id), "Modular Lead");
    // The whole config is compared, so a setting left over from the earlier instrument would fail
    // here as well as a missing knob.
    EXPECT_EQ(configOf(id), paramsOf(variant));
    EXPECT_EQ(project->undoText(), "Set instrument preset");
    EXPECT_EQ(project->message(), "");
}

TEST_F(ProjectPresetsTest, BanksAreRowsAndRefusalsStayOutOfTheStatusLine) {
    const QString lead = trackWith("Modular Lead");
    // The file is written after the project exists, so the rows below have to reflect the folder
    // as it stands when they are asked for.
    writeBank("lead.virpresetbank", "Modular Lead", "cutoff_hz", 500.0);
    const QVariantList rows = project->presetBanks(lead);
    // The factory bank comes first and the bank file second. The count is asserted because rows[0]
    // and rows[1] are indexed next.
    ASSERT_EQ(rows.size(), 2);
    const QVariantMap factoryRow = rows[0].toMap();
    EXPECT_EQ(factoryRow.value("bank_name").toString(), "Factory");
    EXPECT_EQ(factoryRow.value("source").toString(), "factory");
    // The factory row leaves the author key out altogether, so a view has to test for the key and
    // not for an empty text.
    EXPECT_FALSE(factoryRow.contains("author"));
    const QVariantMap fileRow = rows[1].toMap();
    EXPECT_EQ(fileRow.value("bank_name").toString(), "Mine");
    EXPECT_EQ(fileRow.value("author").toString(), "Someone");
    // The source is what identifies a bank in later calls: the file name for a bank file, the word
    // factory for the built-in one. applyBankPreset and removePresetBank take this value, not the
    // bank's name.
    EXPECT_EQ(fileRow.value("source").toString(), "lead.virpresetbank");
    const QVariantMap warm = fileRow.value("presets").toList().front().toMap();
    EXPECT_EQ(warm.value("name").toString(), "Warm");
    EXPECT_EQ(warm.value("tags").toStringList(), QStringList{"soft"});
    EXPECT_EQ(project->presetBanksForInstrument("Modular Lead"), rows);
    // Without an argument the result is a map from instrument name to rows, and its entry for
    // Modular Lead matches what the track and instrument forms return.
    EXPECT_EQ(project->presetBanks().value("Modular Lead").toList(), rows);
    EXPECT_TRUE(project->presetBanks(QString("nope")).isEmpty());

    QString error;
    EXPECT_FALSE(project->applyBankPreset(lead, "factory", "Nope", &error));
    EXPECT_EQ(error, "this bank has no preset named \"Nope\"");
    EXPECT_FALSE(project->removePresetBank("factory", &error));
    EXPECT_EQ(error, "the built-in factory bank cannot be deleted");
    EXPECT_EQ(project->message(), "");
    // The marker text shows that a successful call leaves the caller's error string alone. Callers
    // therefore cannot use an emptied string as the sign of success.
    QString untouched = "untouched";
    EXPECT_TRUE(project->applyBankPreset(lead, "lead.virpresetbank", "Warm", &untouched));
    // lead.virpresetbank already holds a bank named Mine for this instrument, yet the save
    // succeeds, because the new file is named from instrument and bank: Modular Lead -
    // Mine.virpresetbank.
    EXPECT_TRUE(project->saveInstrumentPresetBank(lead, "Mine", &untouched));
    EXPECT_TRUE(project->removePresetBank("Modular Lead - Mine.virpresetbank", &untouched));
    EXPECT_EQ(untouched, "untouched");
    // The knob from Warm is still set after another bank was saved and deleted, so neither action
    // disturbs the track's own config.
    EXPECT_EQ(configOf(lead), nlohmann::json({{"params", {{"cutoff_hz", 500.0}}}}));
}

TEST_F(ProjectPresetsTest, TheShortFormsKeepTheirReasonForTheViews) {
    const QString lead = trackWith("Modular Lead");
    // An audio track has no instrument whose settings could be saved. Without an error argument,
    // the reason is read back through bankReason().
    EXPECT_FALSE(project->saveInstrumentPresetBank(project->addAudioTrack(), "x"));
    EXPECT_EQ(project->bankReason(), "this track has no instrument");
    EXPECT_TRUE(project->saveInstrumentPresetBank(lead, "Mine"));
    // A success clears the reason left by the refusal before it, so a view reading it after a call
    // doesn't show a stale text.
    EXPECT_EQ(project->bankReason(), "");
    EXPECT_FALSE(project->saveInstrumentPresetBank(lead, "Mine"));
    EXPECT_EQ(project->bankReason(), "a bank named \"Mine\" already exists");
    EXPECT_FALSE(project->removePresetBank("factory"));
    EXPECT_EQ(project->bankReason(), "the built-in factory bank cannot be deleted");
    EXPECT_TRUE(project->removePresetBank("Modular Lead - Mine.virpresetbank"));
    EXPECT_EQ(project->bankReason(), "");
    EXPECT_FALSE(project->applyBankPreset(lead, "nowhere.virpresetbank", "Warm"));
    // Only the presence of a reason is checked here, so the wording for a missing bank file can
    // change without breaking this test.
    EXPECT_FALSE(project->bankReason().isEmpty());
}

TEST_F(ProjectPresetsTest, FoldersAreMadeAndOpened) {
    // The catcher has to exist before the folders are opened, as it collects the URLs that the two
    // calls below hand out.
    testing::UrlCatcher catcher;
    // Both folders are deleted first, so the open calls themselves must create them; otherwise the
    // isDir checks would pass on folders that were there before.
    QDir(presets()).removeRecursively();
    QDir(data.folder("instruments")).removeRecursively();
    project->openPresetsFolder();
    project->openInstrumentsFolder();
    EXPECT_TRUE(QFileInfo(presets()).isDir());
    EXPECT_TRUE(QFileInfo(project->instrumentsFolder()).isDir());
    EXPECT_EQ(project->instrumentsFolder(), data.folder("instruments"));
    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(presets()));
    EXPECT_EQ(catcher.urls[1], QUrl::fromLocalFile(data.folder("instruments")));
}

TEST_F(ProjectPresetsTest, QmlCallsTheFormsWithoutAnErrorPlace) {
    const QString lead = trackWith("Modular Lead");
    QQmlEngine engine;
    // The expressions below reach the controller and the track id through these two context names.
    // Setting a context property does not pass ownership, so the fixture still owns the project.
    engine.rootContext()->setContextProperty("project", project.get());
    engine.rootContext()->setContextProperty("lead", lead);
    const auto eval = [&](const char* expression) {
        QQmlExpression evaluated(engine.rootContext(), nullptr, QString::fromUtf8(expression));
        const QVariant result = evaluated.evaluate();
        // A call that QML cannot resolve, such as a form with no matching argument count, sets an
        // error on the expression. Checking it here names the failing expression, where the
        // comparison alone would show just an empty value.
        EXPECT_FALSE(evaluated.hasError())
            << expression << ": " << evaluated.error().toString().toStdString();
        return result;
    };
    EXPECT_EQ(eval("project.saveInstrumentPresetBank(lead, 'Mine')"), QVariant(true));
    EXPECT_EQ(eval("project.presetBanks(lead).length"), QVariant(2));
    EXPECT_EQ(eval("Object.keys(project.presetBanks()).length"), QVariant(289));
    EXPECT_EQ(eval("project.applyBankPreset(lead, 'factory', 'Nope')"), QVariant(false));
    EXPECT_EQ(eval("project.applyBankPreset(lead, 'Modular Lead - Mine.virpresetbank', "
                   "'Default')"),
              QVariant(true));
    EXPECT_EQ(eval("project.removePresetBank('Modular Lead - Mine.virpresetbank')"),
              QVariant(true));
    EXPECT_EQ(eval("project.removePresetBank('factory')"), QVariant(false));
    EXPECT_TRUE(eval("project.importPresetBank()").toString().startsWith("No preset-bank files"));
}

} // namespace
} // namespace vireon::app
