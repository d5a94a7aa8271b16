#include "app/project_controller.h"

#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/patch.h"
#include "engine/instruments/patch_file.h"
#include "model/records.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/qml_values.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <vector>

namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;

using vireon::testing::kInf;
using vireon::testing::kNaN;

class ProjectInstrumentsTest : public ::testing::Test, protected ProjectFixture {
protected:
    const model::Track& track(const QString& id) { return *project->findTrack(id); }
    std::string instrumentOf(const QString& id) { return track(id).instrumentPatch; }
    nlohmann::json configOf(const QString& id) { return track(id).instrumentConfig.get(); }

    QString trackWith(const QString& instrument) {
        const QString id = project->addTrack();
        project->setTrackInstrument(id, instrument);
        return id;
    }

    // The keys of a track's parameter rows, in order.
    QStringList parameterKeys(const QString& id) {
        QStringList keys;
        for (const QVariant& row : project->instrumentParameters(id))
            keys.append(row.toMap().value("key").toString());
        return keys;
    }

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

TEST_F(ProjectInstrumentsTest, ChoosingAnInstrumentResetsItsSettingsInOneStep) {
    const QString id = trackWith("Instrument Rack");
    EXPECT_EQ(project->undoText(), "Set instrument");
    const nlohmann::json rackDefaults = configOf(id);
    ASSERT_TRUE(rackDefaults.contains("layers"));
    project->setInstrumentParameter(id, "racklevel:amount", 1.5);
    const nlohmann::json edited = configOf(id);
    ASSERT_NE(edited, rackDefaults);

    // The same name changes nothing, not even settings that left the defaults.
    project->setTrackInstrument(id, "Instrument Rack");
    EXPECT_EQ(configOf(id), edited);

    // No instrument: one step that undo fully restores.
    project->setTrackInstrument(id, "");
    EXPECT_EQ(instrumentOf(id), "");
    EXPECT_EQ(configOf(id), nlohmann::json::object());
    EXPECT_EQ(project->undoText(), "Set instrument");
    project->undo();
    EXPECT_EQ(instrumentOf(id), "Instrument Rack");
    EXPECT_EQ(configOf(id), edited);

    // Away and back again gives the defaults.
    project->setTrackInstrument(id, "Modular Lead");
    EXPECT_EQ(configOf(id), nlohmann::json::object());
    project->setTrackInstrument(id, "Instrument Rack");
    EXPECT_EQ(configOf(id), rackDefaults);
}

TEST_F(ProjectInstrumentsTest, OnlyKnownNamesOnTracksThatPlayNotes) {
    struct Case {
        const char* name;
        bool taken;
    };
    const Case cases[] = {
        {"Custom: x", true},  {"Sampler", true},   {"Drum Rack", true},     {"Modular Lead", true},
        {"custom: x", false}, {"Custom:x", false}, {"Modular lead", false}, {"sampler", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = project->addTrack();
        const int revision = project->revision();
        project->setTrackInstrument(id, c.name);
        EXPECT_EQ(instrumentOf(id), c.taken ? std::string(c.name) : std::string());
        if (c.taken) {
            EXPECT_EQ(project->undoText(), "Set instrument");
        } else {
            EXPECT_EQ(project->revision(), revision);
        }
        EXPECT_EQ(project->message(), "");
    }
    const QString custom = trackWith("Custom: x");
    EXPECT_EQ(configOf(custom), nlohmann::json::object());

    const QString audio = project->addAudioTrack();
    const int revision = project->revision();
    project->setTrackInstrument(audio, "Modular Lead");
    project->cycleTrackInstrument(audio);
    project->setTrackInstrumentConfig(audio, R"({"a":1})");
    EXPECT_EQ(instrumentOf(audio), "");
    EXPECT_EQ(project->revision(), revision);
    const QString group = project->addGroupTrack();
    project->setTrackInstrument(group, "Modular Lead");
    EXPECT_EQ(instrumentOf(group), "Modular Lead");
}

TEST_F(ProjectInstrumentsTest, CyclingWalksTheBuiltInsAndWrapsThroughNone) {
    const std::vector<engine::Patch>& patches = engine::shared_builtin_patches();
    ASSERT_EQ(patches.size(), 289u);
    const QString id = project->addTrack();
    project->cycleTrackInstrument(id);
    EXPECT_EQ(instrumentOf(id), "Modular Lead");
    project->cycleTrackInstrument(id);
    EXPECT_EQ(instrumentOf(id), patches[1].name);

    project->setTrackInstrument(id, QString::fromStdString(patches.back().name));
    project->cycleTrackInstrument(id);
    EXPECT_EQ(instrumentOf(id), "");
    EXPECT_EQ(project->undoText(), "Set instrument");

    for (const char* outside : {"Sampler", "Drum Rack", "Custom: Bell"}) {
        project->setTrackInstrument(id, outside);
        project->cycleTrackInstrument(id);
        EXPECT_EQ(instrumentOf(id), "Modular Lead") << outside;
    }
}

TEST_F(ProjectInstrumentsTest, SettingsTextThatIsNoObjectKeepsTheSettings) {
    const QString id = trackWith("Custom: Bell");
    const nlohmann::json graph = {{"zano", {{"format", "vireon-patch"}, {"name", "Bell"}}}};
    project->setTrackInstrumentConfig(id, QString::fromStdString(graph.dump()));
    EXPECT_EQ(configOf(id), graph);
    EXPECT_EQ(project->undoText(), "Set instrument settings");

    const int revision = project->revision();
    for (const char* text : {"[1, 2]", "3", "\"zano\"", "null", "not json", "{\"a\":", "",
                             "{\"a\": 1 /* no comments */}"}) {
        project->setTrackInstrumentConfig(id, text);
        EXPECT_EQ(configOf(id), graph) << text;
    }
    // The same object again is no step either.
    project->setTrackInstrumentConfig(id, QString::fromStdString(graph.dump(2)));
    EXPECT_EQ(project->revision(), revision);

    // Any object is stored as it is, the name left alone.
    project->setTrackInstrumentConfig(id, R"({"anything": [1, "two"]})");
    EXPECT_EQ(configOf(id), nlohmann::json({{"anything", {1, "two"}}}));
    EXPECT_EQ(instrumentOf(id), "Custom: Bell");
}

TEST_F(ProjectInstrumentsTest, TheCatalogueListsEveryInstrumentOnce) {
    const QVariantList rows = project->instrumentCatalogue();
    ASSERT_EQ(rows.size(), 291);
    const std::vector<engine::Patch>& patches = engine::shared_builtin_patches();
    int presets = 0;
    for (std::size_t i = 0; i < patches.size(); ++i) {
        const QVariantMap row = rows[static_cast<qsizetype>(i)].toMap();
        ASSERT_EQ(row.value("name").toString().toStdString(), patches[i].name);
        EXPECT_EQ(row.value("category").toString().toStdString(), patches[i].category);
        const QVariantList list = row.value("presets").toList();
        ASSERT_FALSE(list.isEmpty()) << patches[i].name;
        EXPECT_EQ(list.front().toMap().value("name").toString(), "Default");
        presets += static_cast<int>(list.size());
    }
    EXPECT_EQ(presets, 804);
    for (int i : {289, 290}) {
        const QVariantMap row = rows[i].toMap();
        EXPECT_EQ(row.value("name").toString(), i == 289 ? "Sampler" : "Drum Rack");
        EXPECT_EQ(row.value("category").toString(), i == 289 ? "sampler" : "drums");
        const QVariantList list = row.value("presets").toList();
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list.front().toMap().value("name").toString(), "Default");
        EXPECT_EQ(list.front().toMap().value("tags").toStringList(), QStringList{"default"});
    }
    // Built once: later calls hand out the kept list itself.
    EXPECT_EQ(project->instrumentCatalogue().constData(), rows.constData());
}

TEST_F(ProjectInstrumentsTest, RacksListTheirLevelAndOneGainPerLayer) {
    const QString rack = trackWith("Instrument Rack");
    QStringList keys = parameterKeys(rack);
    QStringList gains;
    for (const QString& key : keys)
        if (key.startsWith("racklevel") || key.startsWith("layer")) gains.append(key);
    EXPECT_EQ(gains, (QStringList{"layer0:amount", "layer1:amount", "racklevel:amount"}));
    EXPECT_EQ(keys.removeDuplicates(), 0);

    const QVariantMap level = parameterRow(rack, "racklevel:amount");
    EXPECT_EQ(level.value("name").toString(), "Rack level Amount");
    EXPECT_EQ(level.value("min").toDouble(), 0.0);
    EXPECT_EQ(level.value("max").toDouble(), 2.0);
    EXPECT_EQ(parameterRow(rack, "layer1:amount").value("name").toString(), "Layer 1 Amount");

    // A plain synth: bare keys only, each once.
    const QString lead = trackWith("Modular Lead");
    const QStringList leadKeys = parameterKeys(lead);
    ASSERT_FALSE(leadKeys.isEmpty());
    for (const QString& key : leadKeys) EXPECT_FALSE(key.contains(':')) << key.toStdString();
    QStringList unique = leadKeys;
    EXPECT_EQ(unique.removeDuplicates(), 0);

    // A Drum Rack gives each pad its own keys.
    const QString drums = trackWith("Drum Rack");
    const QVariantMap kick = parameterRow(drums, "pad36:gain");
    EXPECT_EQ(kick.value("name").toString(), "Pad 36 Gain");
    EXPECT_FALSE(parameterRow(drums, "pad38:gain").isEmpty());

    for (const QString& id : {project->addTrack(), project->addAudioTrack(), QString("nope")})
        EXPECT_TRUE(project->instrumentParameters(id).isEmpty());
}

TEST_F(ProjectInstrumentsTest, ParametersSayWhichArePlotted) {
    model::Project song;
    model::Track lead;
    lead.id = model::generate_uuid();
    lead.instrumentPatch = "Modular Lead";
    const QString key = parameterKeys(trackWith("Modular Lead")).front();
    model::AutomationLane plotted;
    plotted.kind = model::AutomationTargetKind::Instrument;
    plotted.key = key.toStdString();
    plotted.points.push_back({1.0, 0.5, {}});
    lead.automation.push_back(plotted);
    model::AutomationLane emptyLane = plotted;
    emptyLane.points.clear();
    const QString second = parameterKeys(trackWith("Modular Lead"))[1];
    emptyLane.key = second.toStdString();
    lead.automation.push_back(emptyLane);
    song.tracks.push_back(lead);
    project->resetDocument(song, "");

    const QString id = QString::fromStdString(model::to_string(lead.id));
    EXPECT_TRUE(parameterRow(id, key).value("automated").toBool());
    EXPECT_FALSE(parameterRow(id, second).value("automated").toBool());
}

TEST_F(ProjectInstrumentsTest, KeysThatNameNothingChangeNothing) {
    const QString drums = trackWith("Drum Rack");
    const QString rack = trackWith("Instrument Rack");
    struct Case {
        const QString* track;
        const char* key;
    };
    const Case refused[] = {
        {&drums, "pad128:gain"}, {&drums, "pad-1:gain"},    {&drums, "padx:gain"},
        {&drums, "pad36:nope"},  {&rack, "layer-1:amount"}, {&rack, "RACKLEVEL:amount"},
        {&rack, "racklevel"},    {&rack, "layer7:amount"},  {&rack, "level:amount"},
        {&rack, "cutoff_hz:x"},
    };
    const int revision = project->revision();
    for (const Case& c : refused) {
        project->setInstrumentParameter(*c.track, c.key, 0.5);
        EXPECT_EQ(project->revision(), revision) << c.key;
    }

    struct Stored {
        const QString* track;
        const char* key;
        double value;
        double stored;
    };
    const Stored stored[] = {
        {&drums, "pad36:gain", 5.0, 2.0},
        {&rack, "racklevel:amount", 3.0, 2.0},
        {&rack, "layer01:amount", -1.0, 0.0},
        {&rack, "layer1:amount", 0.25, 0.25},
    };
    for (const Stored& s : stored) {
        project->setInstrumentParameter(*s.track, s.key, s.value);
        EXPECT_EQ(configOf(*s.track)["params"][s.key], s.stored) << s.key;
    }
    EXPECT_EQ(project->undoText(), "Set instrument settings");
}

TEST_F(ProjectInstrumentsTest, ParameterValuesAreClampedAndNonFiniteRefused) {
    const QString id = trackWith("Modular Lead");
    const QVariantMap row = project->instrumentParameters(id).front().toMap();
    const QString key = row.value("key").toString();
    const double max = row.value("max").toDouble();
    const double min = row.value("min").toDouble();

    project->setInstrumentParameter(id, key, max + 1000.0);
    EXPECT_EQ(configOf(id)["params"][key.toStdString()], max);
    project->setInstrumentParameter(id, key, min - 1000.0);
    EXPECT_EQ(configOf(id)["params"][key.toStdString()], min);

    const int revision = project->revision();
    project->setInstrumentParameter(id, key, min); // the stored value: no step
    for (double bad : {kNaN, kInf, -kInf}) project->setInstrumentParameter(id, key, bad);
    EXPECT_EQ(project->revision(), revision);
    EXPECT_EQ(configOf(id)["params"][key.toStdString()], min);

    // No instrument, an audio track, a missing track.
    for (const QString& other : {project->addTrack(), project->addAudioTrack(), QString("x")}) {
        const int before = project->revision();
        project->setInstrumentParameter(other, key, 0.5);
        EXPECT_EQ(project->revision(), before);
    }
}

TEST_F(ProjectInstrumentsTest, PatchFilesBecomeCustomInstruments) {
    engine::Patch patch = engine::shared_builtin_patches().front();
    patch.name.clear();
    const QString path = writePatch("my.lead.virpatch", patch);
    const QString id = project->addTrack();

    const QString loaded = project->loadPatchFileIntoTrack(id, "  " + path + "  ");
    EXPECT_EQ(loaded, "Loaded “my.lead” onto the track — it plays it as a custom instrument.");
    EXPECT_EQ(project->message(), loaded);
    EXPECT_FALSE(project->problem());
    EXPECT_EQ(instrumentOf(id), "Custom: my.lead");
    EXPECT_EQ(project->undoText(), "Set custom instrument from a patch");
    const nlohmann::json config = configOf(id);
    ASSERT_EQ(config.size(), 1u);
    ASSERT_TRUE(config.contains("zano"));
    ASSERT_TRUE(config["zano"].contains("nodes"));
    EXPECT_EQ(config["zano"]["nodes"].size(), patch.nodes.size());
    EXPECT_EQ(config["zano"]["ui"].value("panel_name", ""), "my.lead") << config["zano"].dump();

    // The second load is no step, yet says it loaded.
    const int revision = project->revision();
    EXPECT_EQ(project->loadPatchFileIntoTrack(id, path), loaded);
    EXPECT_EQ(project->revision(), revision);

    // The patch's own name wins over the file's.
    patch.name = "Bright Lead";
    EXPECT_EQ(project->loadPatchFileIntoTrack(id, writePatch("other.virpatch", patch)),
              "Loaded “Bright Lead” onto the track — it plays it as a custom instrument.");
    EXPECT_EQ(instrumentOf(id), "Custom: Bright Lead");
}

TEST_F(ProjectInstrumentsTest, PatchFilesAreRefusedWithTheirReason) {
    const QString id = trackWith("Modular Lead");
    const QString sfz = QDir(data.path()).filePath("piano.sfz");
    QFile file(sfz);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<region> sample=piano.wav\n");
    file.close();
    engine::Patch silent;
    silent.name = "Silent";
    const QString unplayable = writePatch("silent.virpatch", silent);
    const QString missing = QDir(data.path()).filePath("gone.virpatch");

    struct Case {
        QString track;
        QString path;
        QString startsWith;
    };
    const Case cases[] = {
        {project->addAudioTrack(), unplayable, "Pick a MIDI track to load the patch onto."},
        {"nope", unplayable, "Pick a MIDI track to load the patch onto."},
        {id, "   ", "Type the full path of a patch file (.virpatch, .sfz or .zano)"},
        {id, " " + missing + " ", "There is no file at “" + missing + "”."},
        {id, sfz, "Could not read piano.sfz: "},
        {id, unplayable, "That patch can't play yet: "},
    };
    const int revision = project->revision();
    for (const Case& c : cases) {
        const QString answer = project->loadPatchFileIntoTrack(c.track, c.path);
        EXPECT_TRUE(answer.startsWith(c.startsWith)) << answer.toStdString();
        EXPECT_EQ(project->message(), answer);
        EXPECT_TRUE(project->problem());
    }
    EXPECT_EQ(project->revision(), revision);
    EXPECT_EQ(instrumentOf(id), "Modular Lead");
}

} // namespace
} // namespace vireon::app
