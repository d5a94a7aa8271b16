#include "app/project_controller.h"

#include "engine/instruments/factory/presets/patch_preset.h"
#include "engine/instruments/factory/presets/preset_bank.h"
#include "engine/instruments/factory/presets/preset_bank_file.h"
#include "model/records.h"
#include "tests/app/url_catcher.h"
#include "tests/support/controller_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;

// The first built-in preset of `instrument` that sets knobs.
const engine::PatchPreset& variantOf(const std::string& instrument) {
    for (const engine::PatchPreset& preset : engine::builtin_presets())
        if (preset.patch == instrument && !preset.knobs.empty()) return preset;
    throw std::logic_error("no variant");
}

nlohmann::json paramsOf(const engine::PatchPreset& preset) {
    nlohmann::json params = nlohmann::json::object();
    for (const auto& [id, value] : preset.knobs) params[id] = value;
    return {{"params", params}};
}

class ProjectPresetsTest : public ::testing::Test, protected ProjectFixture {
protected:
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
        ASSERT_TRUE(engine::save_bank_file(presetFile(fileName).toStdString(), bank, &error))
            << error;
    }

    void writeText(const QString& fileName, const QByteArray& bytes) {
        QFile file(presetFile(fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QStringList bankSources(const QVariantList& rows) {
        QStringList sources;
        for (const QVariant& row : rows) sources.append(row.toMap().value("source").toString());
        return sources;
    }
};

TEST_F(ProjectPresetsTest, BuiltInPresetsPutTheInstrumentWithItsValues) {
    const engine::PatchPreset& variant = variantOf("Modular Lead");
    const QString id = trackWith("Modular Pad");
    project->setInstrumentParameter(id, "cutoff_hz", 300.0);
    const nlohmann::json padSettings = configOf(id);

    project->setInstrumentPreset(id, "Modular Lead", QString::fromStdString(variant.name));
    EXPECT_EQ(instrumentOf(id), "Modular Lead");
    EXPECT_EQ(configOf(id), paramsOf(variant));
    EXPECT_EQ(project->undoText(), "Set instrument preset");
    project->undo(); // name and settings in one step
    EXPECT_EQ(instrumentOf(id), "Modular Pad");
    EXPECT_EQ(configOf(id), padSettings);
    project->redo();

    // The same instrument and values: no step.
    const int revision = project->revision();
    project->setInstrumentPreset(id, "Modular Lead", QString::fromStdString(variant.name));
    EXPECT_EQ(project->revision(), revision);

    for (const char* name : {"Default", "", "No such preset"}) {
        project->setInstrumentPreset(id, "Modular Lead", QString::fromStdString(variant.name));
        project->setInstrumentPreset(id, "Modular Lead", name);
        EXPECT_EQ(configOf(id), nlohmann::json::object()) << name;
    }
    project->setInstrumentPreset(id, "Instrument Rack", "Default");
    EXPECT_TRUE(configOf(id).contains("layers"));

    const QString audio = project->addAudioTrack();
    const int before = project->revision();
    for (const QString& other : {audio, QString("nope")})
        project->setInstrumentPreset(other, "Modular Lead", "Default");
    project->setInstrumentPreset(id, "", "Default");
    project->setInstrumentPreset(id, "Modular lead", "Default");
    EXPECT_EQ(project->revision(), before);
    EXPECT_EQ(instrumentOf(id), "Instrument Rack");
}

TEST_F(ProjectPresetsTest, BankPresetsAndTheirRefusals) {
    const engine::PatchPreset& variant = variantOf("Modular Lead");
    const QString lead = trackWith("Modular Lead");
    writeBank("pad.virpresetbank", "Modular Pad", "cutoff_hz", 500.0);
    writeBank("lead.virpresetbank", "Modular Lead", "cutoff_hz", 500.0);

    struct Case {
        QString track;
        QString source;
        QString preset;
        QString error;
    };
    const Case refused[] = {
        {"nope", "factory", "Default", "this track has no instrument"},
        {project->addAudioTrack(), "factory", "Default", "this track has no instrument"},
        {project->addTrack(), "factory", "Default", "this track has an unknown instrument"},
        {lead, "factory", "Nope", "this bank has no preset named \"Nope\""},
        {lead, "factory", "", "this bank has no preset named \"\""},
        {lead, "pad.virpresetbank", "Warm", "this bank has no preset named \"Warm\""},
        {lead, "lead.virpresetbank", "Cold", "this bank has no preset named \"Cold\""},
        {lead, "../presets/lead.virpresetbank", "Warm", "this bank has no preset named \"Warm\""},
    };
    const int revision = project->revision();
    for (const Case& c : refused) {
        QString error;
        EXPECT_FALSE(project->applyBankPreset(c.track, c.source, c.preset, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(project->applyBankPreset(c.track, c.source, c.preset));
    }
    EXPECT_EQ(project->revision(), revision);
    EXPECT_EQ(project->message(), "");

    QString untouched = "untouched";
    EXPECT_TRUE(project->applyBankPreset(lead, "factory", QString::fromStdString(variant.name),
                                         &untouched));
    EXPECT_EQ(untouched, "untouched");
    EXPECT_EQ(configOf(lead), paramsOf(variant));
    EXPECT_TRUE(project->applyBankPreset(lead, "lead.virpresetbank", "Warm"));
    EXPECT_EQ(configOf(lead), nlohmann::json({{"params", {{"cutoff_hz", 500.0}}}}));
    EXPECT_EQ(project->undoText(), "Set instrument preset");
}

// A bank reached through a link that leaves the presets folder is neither
// listed nor read; one linked from inside the folder still is.
TEST_F(ProjectPresetsTest, BanksLinkedFromOutsideTheFolderAreLeftOut) {
    const QString lead = trackWith("Modular Lead");
    writeBank("lead.virpresetbank", "Modular Lead", "cutoff_hz", 500.0);
    QTemporaryDir outside;
    ASSERT_TRUE(
        QFile::copy(presetFile("lead.virpresetbank"), outside.filePath("elsewhere.virpresetbank")));
    ASSERT_TRUE(QFile::link(outside.filePath("elsewhere.virpresetbank"),
                            presetFile("linked.virpresetbank")));
    ASSERT_TRUE(QFile::link(presetFile("lead.virpresetbank"), presetFile("alias.virpresetbank")));
    EXPECT_EQ(bankSources(project->presetBanks(lead)),
              (QStringList{"factory", "alias.virpresetbank", "lead.virpresetbank"}));
    EXPECT_FALSE(project->presetBanks().value("Modular Lead").toList().isEmpty());
    for (const QVariant& row : project->presetBanks().value("Modular Lead").toList())
        EXPECT_NE(row.toMap().value("source").toString(), "linked.virpresetbank");
    QString error;
    EXPECT_FALSE(project->applyBankPreset(lead, "linked.virpresetbank", "Warm", &error));
    EXPECT_EQ(configOf(lead), nlohmann::json::object());
    const auto warnings = messages(core::LogLevel::Warn, "project");
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& m) {
        return m.find("linked.virpresetbank") != std::string::npos;
    }));
}

TEST_F(ProjectPresetsTest, UnhealthyBanksAreNeitherListedNorApplied) {
    const QString lead = trackWith("Modular Lead");
    writeBank("wild.virpresetbank", "Modular Lead", "cutoff_hz", 1e9);
    writeBank("nowhere.virpresetbank", "Modular Lead", "no_such_knob", 1.0);
    EXPECT_EQ(bankSources(project->presetBanks(lead)), QStringList{"factory"});

    for (const char* source : {"wild.virpresetbank", "nowhere.virpresetbank"}) {
        QString error;
        EXPECT_FALSE(project->applyBankPreset(lead, source, "Warm", &error));
        EXPECT_TRUE(error.startsWith("this bank cannot be used: ")) << error.toStdString();
        EXPECT_EQ(configOf(lead), nlohmann::json::object());
    }
}

TEST_F(ProjectPresetsTest, SavedBanksHoldTheFactoryPresets) {
    const QString lead = trackWith("Modular Lead");
    QString error;
    ASSERT_TRUE(project->saveInstrumentPresetBank(lead, " a/b:c ", &error));
    const QString saved = presetFile("Modular Lead - a-b-c.virpresetbank");
    engine::PresetBank bank;
    ASSERT_TRUE(engine::load_bank_file(saved.toStdString(), bank, nullptr, nullptr));
    const engine::PresetBank factory = engine::factory_bank("Modular Lead");
    EXPECT_EQ(bank.name, "a/b:c");
    EXPECT_EQ(bank.instrument, "Modular Lead");
    EXPECT_EQ(bank.author, "Vireon");
    EXPECT_EQ(bank.tags, std::vector<std::string>{"factory"});
    ASSERT_EQ(bank.presets.size(), factory.presets.size());
    for (std::size_t i = 0; i < bank.presets.size(); ++i) {
        EXPECT_EQ(bank.presets[i].name, factory.presets[i].name);
        EXPECT_EQ(bank.presets[i].knobs, factory.presets[i].knobs);
        EXPECT_EQ(bank.presets[i].tags, factory.presets[i].tags);
    }

    EXPECT_FALSE(project->saveInstrumentPresetBank(lead, "a/b:c", &error));
    EXPECT_EQ(error, "a bank named \"a/b:c\" already exists");
    ASSERT_TRUE(project->saveInstrumentPresetBank(lead, "   "));
    const QString blank = presetFile("Modular Lead - My bank.virpresetbank");
    ASSERT_TRUE(engine::load_bank_file(blank.toStdString(), bank, nullptr, nullptr));
    EXPECT_EQ(bank.name, "");

    // The factory row first and without an author; files by name after it.
    const QVariantList rows = project->presetBanks(lead);
    ASSERT_EQ(rows.size(), 3);
    const QVariantMap factoryRow = rows[0].toMap();
    EXPECT_EQ(factoryRow.value("bank_name").toString(), "Factory");
    EXPECT_FALSE(factoryRow.contains("author"));
    EXPECT_EQ(factoryRow.value("presets").toList().size(),
              static_cast<qsizetype>(factory.presets.size()));
    // "My bank" sorts before "a-b-c": capitals come first.
    EXPECT_EQ(rows[1].toMap().value("bank_name").toString(), "Modular Lead - My bank");
    EXPECT_EQ(rows[1].toMap().value("source").toString(), "Modular Lead - My bank.virpresetbank");
    EXPECT_EQ(rows[1].toMap().value("author").toString(), "Vireon");
    EXPECT_EQ(rows[2].toMap().value("bank_name").toString(), "a/b:c");
    EXPECT_EQ(project->presetBanksForInstrument("Modular Lead"), rows);

    for (const QString& id : {trackWith("Sampler"), project->addTrack(), trackWith("Custom: x")}) {
        EXPECT_FALSE(project->saveInstrumentPresetBank(id, "x", &error));
        EXPECT_EQ(error, "this instrument has no factory presets to save");
    }
    EXPECT_FALSE(project->saveInstrumentPresetBank(project->addAudioTrack(), "x", &error));
    EXPECT_EQ(error, "this track has no instrument");
}

TEST_F(ProjectPresetsTest, TheShortFormsKeepTheirReasonForTheViews) {
    const QString lead = trackWith("Modular Lead");
    EXPECT_FALSE(project->saveInstrumentPresetBank(project->addAudioTrack(), "x"));
    EXPECT_EQ(project->bankReason(), "this track has no instrument");
    EXPECT_TRUE(project->saveInstrumentPresetBank(lead, "Mine"));
    EXPECT_EQ(project->bankReason(), "");
    EXPECT_FALSE(project->saveInstrumentPresetBank(lead, "Mine"));
    EXPECT_EQ(project->bankReason(), "a bank named \"Mine\" already exists");
    EXPECT_FALSE(project->removePresetBank("factory"));
    EXPECT_EQ(project->bankReason(), "the built-in factory bank cannot be deleted");
    EXPECT_TRUE(project->removePresetBank("Modular Lead - Mine.virpresetbank"));
    EXPECT_EQ(project->bankReason(), "");
    EXPECT_FALSE(project->applyBankPreset(lead, "nowhere.virpresetbank", "Warm"));
    EXPECT_FALSE(project->bankReason().isEmpty());
}

TEST_F(ProjectPresetsTest, RemovingRefusesAnythingButABankFileOfTheFolder) {
    writeBank("keep.VIRPRESETBANK", "Modular Lead", "cutoff_hz", 500.0);
    writeBank("gone.virpresetbank", "Modular Lead", "cutoff_hz", 500.0);
    const QString outside = data.folder("outside.virpresetbank");
    QFile(presetFile("keep.VIRPRESETBANK")).copy(outside);

    struct Case {
        QString source;
        QString error;
    };
    const QString notABank = "that is not a preset-bank file in the presets folder";
    const Case refused[] = {
        {"factory", "the built-in factory bank cannot be deleted"},
        {"", notABank},
        {"..", notABank},
        {"../outside.virpresetbank", notABank},
        {"/", notABank},
        {outside, notABank},
        {"\\", notABank},
        {"sub\\gone.virpresetbank", notABank},
        {"keep.VIRPRESETBANK", notABank},
        {"missing.virpresetbank",
         "no bank called \"missing.virpresetbank\" is in the presets folder"},
    };
    for (const Case& c : refused) {
        QString error;
        EXPECT_FALSE(project->removePresetBank(c.source, &error)) << c.source.toStdString();
        EXPECT_EQ(error, c.error);
    }
    EXPECT_TRUE(QFileInfo::exists(presetFile("keep.VIRPRESETBANK")));
    EXPECT_TRUE(QFileInfo::exists(outside));

    QString untouched = "untouched";
    EXPECT_TRUE(project->removePresetBank("gone.virpresetbank", &untouched));
    EXPECT_EQ(untouched, "untouched");
    EXPECT_FALSE(QFileInfo::exists(presetFile("gone.virpresetbank")));
    EXPECT_FALSE(project->removePresetBank("gone.virpresetbank"));
}

TEST_F(ProjectPresetsTest, ImportCountsHealthyAndSkippedFiles) {
    const QString none = "No preset-bank files in the presets folder yet. Put a .virpresetbank "
                         "file there, then import again.";
    EXPECT_EQ(project->importPresetBank(), none);
    writeText("broken.virpresetbank", "{ not a bank");
    EXPECT_EQ(project->importPresetBank(),
              "Imported 0 preset bank(s); 1 file(s) were skipped (wrong instrument or unhealthy).");
    writeBank("good.virpresetbank", "Modular Lead", "cutoff_hz", 500.0);
    EXPECT_EQ(project->importPresetBank(),
              "Imported 1 preset bank(s); 1 file(s) were skipped (wrong instrument or unhealthy).");
    QFile::remove(presetFile("broken.virpresetbank"));
    EXPECT_EQ(project->importPresetBank(), "Imported 1 preset bank(s) from the presets folder.");

    // A folder that is missing is made.
    QDir(presets()).removeRecursively();
    EXPECT_EQ(project->importPresetBank(), none);
    EXPECT_TRUE(QFileInfo(presets()).isDir());
}

TEST_F(ProjectPresetsTest, AllBanksComeFromOneReading) {
    writeBank("b.virpresetbank", "Modular Pad", "cutoff_hz", 500.0, "");
    writeBank("a.virpresetbank", "Modular Pad", "cutoff_hz", 400.0);
    writeBank("unknown.virpresetbank", "No Such Synth", "cutoff_hz", 500.0);
    writeText("junk.virpresetbank", "[]");
    const QVariantMap all = project->presetBanks();
    EXPECT_EQ(all.size(), 289);
    const QVariantList pad = all.value("Modular Pad").toList();
    ASSERT_EQ(pad.size(), 3);
    EXPECT_EQ(bankSources(pad), (QStringList{"factory", "a.virpresetbank", "b.virpresetbank"}));
    EXPECT_EQ(pad[2].toMap().value("bank_name").toString(), "b");
    EXPECT_EQ(pad, project->presetBanksForInstrument("Modular Pad"));
    EXPECT_EQ(all.value("Modular Lead").toList().size(), 1);
}

TEST_F(ProjectPresetsTest, FoldersAreMadeAndOpened) {
    testing::UrlCatcher catcher;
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
    engine.rootContext()->setContextProperty("project", project.get());
    engine.rootContext()->setContextProperty("lead", lead);
    const auto eval = [&](const char* expression) {
        QQmlExpression evaluated(engine.rootContext(), nullptr, QString::fromUtf8(expression));
        const QVariant result = evaluated.evaluate();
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
