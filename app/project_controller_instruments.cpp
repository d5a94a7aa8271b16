// The instrument of a track: choosing it, replacing its settings, stepping
// through the built-in instruments, loading a patch file as a custom
// instrument, the instrument catalogue and the knobs of a track's instrument.
#include "app/instrument_kinds.h"
#include "app/project_controller.h"

#include "model/track_commands.h"

#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/factory/presets/patch_preset.h"
#include "engine/instruments/graph_document.h"
#include "engine/instruments/patch_file.h"
#include "engine/instruments/patch_graph.h"
#include "engine/instruments/playable_patch.h"
#include "engine/node.h"
#include "services/render/automation.h"
#include "services/render/track_instrument.h"

#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace vireon::app {

namespace {

constexpr const char* kSamplerModuleId = "vireon.mod.sampler";
constexpr double kRackGainMax = 2.0;

bool isAudio(const model::Track& track) {
    return track.kind == "audio";
}

bool isRack(const std::string& name) {
    const engine::InstrumentKind kind = engine::instrument_kind(name);
    return kind == engine::InstrumentKind::DrumRack ||
           kind == engine::InstrumentKind::InstrumentRack;
}

// Rack-level and layer gains have their own range, whatever the knob's table says.
bool hasGainRange(const QString& prefix) {
    return prefix == QLatin1String("racklevel") || prefix.startsWith(QLatin1String("layer"));
}

QString knobKindName(engine::KnobKind kind) {
    switch (kind) {
    case engine::KnobKind::Toggle:
        return QStringLiteral("toggle");
    case engine::KnobKind::Stepped:
        return QStringLiteral("stepped");
    default:
        return QStringLiteral("continuous");
    }
}

QVariantMap presetRow(const std::string& name, const std::vector<std::string>& tags) {
    QStringList tagList;
    for (const std::string& tag : tags) tagList.append(QString::fromStdString(tag));
    return QVariantMap{{"name", QString::fromStdString(name)}, {"tags", tagList}};
}

// The prefix that names a module of a rack in its parameter keys: "pad<note>"
// for a pad's sampler, "racklevel" for the rack's level, "layer<N>" for a
// layer's gain, else none.
QString rackModulePrefix(const engine::NodeSpec& module) {
    if (module.device == kSamplerModuleId) {
        const auto note = module.knobs.find("note");
        if (note != module.knobs.end() && std::isfinite(note->second) &&
            std::abs(note->second) < static_cast<double>(std::numeric_limits<int>::max()))
            return QStringLiteral("pad%1").arg(static_cast<int>(std::trunc(note->second)));
    }
    const QString label = QString::fromStdString(module.label);
    if (label == QLatin1String("Rack level")) return QStringLiteral("racklevel");
    if (label.startsWith(QLatin1String("Layer "))) {
        const qsizetype blank = label.indexOf(QLatin1Char(' '), 6);
        if (blank >= 6) return QStringLiteral("layer%1").arg(label.mid(6, blank - 6).toInt());
    }
    return {};
}

bool hasPlottedLane(const model::Track& track, const std::string& key) {
    for (const model::AutomationLane& lane : track.automation)
        if (lane.kind == model::AutomationTargetKind::Instrument && lane.key == key &&
            !lane.points.empty())
            return true;
    return false;
}

} // namespace

// Choice and settings

void ProjectController::setTrackInstrument(const QString& id, const QString& patch_name) {
    model::Uuid trackId;
    const model::Track* track = findTrack(id, &trackId);
    const std::string name = patch_name.toStdString();
    if (track == nullptr || isAudio(*track) || track->instrumentPatch == name) return;
    if (!name.empty() && !services::is_known_instrument(name)) return;
    nlohmann::json defaults = services::default_instrument_config(name);
    const bool settingsChange = track->instrumentConfig.get() != defaults;
    transaction("Set instrument", [&] {
        execute(std::make_unique<model::SetTrackInstrumentCommand>(trackId, name));
        if (settingsChange)
            execute(std::make_unique<model::SetTrackInstrumentConfigCommand>(
                trackId, model::JsonValue(std::move(defaults))));
    });
}

void ProjectController::setTrackInstrumentConfig(const QString& track_id,
                                                 const QString& config_json) {
    model::Uuid trackId;
    const model::Track* track = findTrack(track_id, &trackId);
    if (track == nullptr || isAudio(*track)) return;
    nlohmann::json config =
        nlohmann::json::parse(config_json.toStdString(), nullptr, /*allow_exceptions=*/false,
                              /*ignore_comments=*/false);
    // Anything but an object would wipe the settings (a custom instrument's
    // whole graph among them): keep what the track has.
    if (!config.is_object() || config == track->instrumentConfig.get()) return;
    execute(std::make_unique<model::SetTrackInstrumentConfigCommand>(
        trackId, model::JsonValue(std::move(config))));
}

void ProjectController::cycleTrackInstrument(const QString& id) {
    const model::Track* track = findTrack(id);
    if (track == nullptr) return;
    const std::vector<engine::Patch>& patches = engine::shared_builtin_patches();
    if (patches.empty()) return;
    std::string next = patches.front().name;
    if (track->instrumentPatch.empty()) {
        next = patches.front().name;
    } else {
        for (std::size_t i = 0; i < patches.size(); ++i) {
            if (patches[i].name != track->instrumentPatch) continue;
            next = i + 1 < patches.size() ? patches[i + 1].name : std::string();
            break;
        }
    }
    setTrackInstrument(id, QString::fromStdString(next));
}

// Patch files

QString ProjectController::loadPatchFileIntoTrack(const QString& track_id, const QString& path) {
    const auto report = [this](const QString& text, bool problem) {
        setMessage(text, problem);
        return text;
    };
    model::Uuid trackId;
    const model::Track* track = findTrack(track_id, &trackId);
    if (track == nullptr || isAudio(*track))
        return report(tr("Pick a MIDI track to load the patch onto."), true);
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return report(tr("Type the full path of a patch file (.virpatch, .sfz or .zano), or put "
                         "it in the patches folder and pick it from the list below."),
                      true);
    // A ZANO instrument is a patch document too; the patch reader takes both.
    if (const QString refusal = checkPath(
            trimmed, {PathUse::Read, {QStringLiteral(".virpatch"), QStringLiteral(".zano")}, {}});
        !refusal.isEmpty())
        return report(refusal, true);
    const QFileInfo file(trimmed);
    if (!file.exists()) return report(tr("There is no file at “%1”.").arg(trimmed), true);
    engine::Patch patch;
    std::string reason;
    if (!engine::load_patch_file(std::filesystem::path(trimmed.toStdString()), patch, &reason,
                                 nullptr))
        return report(
            tr("Could not read %1: %2").arg(file.fileName(), QString::fromStdString(reason)), true);
    const QString refusal = applyPatchFile(trackId, track, patch, file.completeBaseName());
    if (!refusal.isEmpty()) return report(refusal, true);
    const QString shown =
        patch.name.empty() ? file.completeBaseName() : QString::fromStdString(patch.name);
    return report(tr("Loaded “%1” onto the track — it plays it as a custom instrument.").arg(shown),
                  false);
}

QString ProjectController::applyPatchFile(const model::Uuid& track_id, const model::Track* track,
                                          const engine::Patch& patch,
                                          const QString& fallback_name) {
    if (track == nullptr) return tr("That track is gone.");
    {
        // Only a test that the patch plays: the graph is dropped at once.
        const engine::Patch playable = engine::make_playable_patch(patch, 0.7f, false, 1, nullptr);
        std::string reason;
        const engine::PatchGraph graph =
            engine::build_patch_graph(playable, 48000.0, 512, 2, &reason, nullptr, {});
        if (!graph.graph)
            return tr("That patch can't play yet: %1").arg(QString::fromStdString(reason));
    }
    const std::string shown = patch.name.empty() ? fallback_name.toStdString() : patch.name;
    engine::GraphDocument document;
    document.patch = patch;
    document.ui.panel_name = shown;
    nlohmann::json settings = nlohmann::json::object();
    settings["zano"] = nlohmann::json::parse(engine::write_graph_document_json(document));
    const std::string name = engine::custom_instrument_name(shown);
    const bool nameChanges = track->instrumentPatch != name;
    const bool settingsChange = track->instrumentConfig.get() != settings;
    if (!nameChanges && !settingsChange) return {};
    transaction("Set custom instrument from a patch", [&] {
        if (nameChanges)
            execute(std::make_unique<model::SetTrackInstrumentCommand>(track_id, name));
        if (settingsChange)
            execute(std::make_unique<model::SetTrackInstrumentConfigCommand>(
                track_id, model::JsonValue(std::move(settings))));
    });
    return {};
}

// Catalogue

QVariantList ProjectController::instrumentCatalogue() {
    if (catalogue_) return *catalogue_;
    std::map<std::string, QVariantList> presetsOf;
    for (const engine::PatchPreset& preset : engine::builtin_presets())
        presetsOf[preset.patch].append(presetRow(preset.name, preset.tags));
    QVariantList rows;
    const std::vector<engine::Patch>& patches = engine::shared_builtin_patches();
    rows.reserve(static_cast<qsizetype>(patches.size()) + 2);
    for (const engine::Patch& patch : patches) {
        const auto found = presetsOf.find(patch.name);
        rows.append(
            QVariantMap{{"name", QString::fromStdString(patch.name)},
                        {"category", QString::fromStdString(patch.category)},
                        {"presets", found != presetsOf.end() ? found->second : QVariantList()}});
    }
    const QVariantList defaultOnly{presetRow("Default", {"default"})};
    rows.append(QVariantMap{{"name", instrumentKindName(engine::InstrumentKind::Sampler)},
                            {"category", QStringLiteral("sampler")},
                            {"presets", defaultOnly}});
    rows.append(QVariantMap{{"name", instrumentKindName(engine::InstrumentKind::DrumRack)},
                            {"category", QStringLiteral("drums")},
                            {"presets", defaultOnly}});
    catalogue_ = rows;
    return rows;
}

// Parameters

QVariantList ProjectController::instrumentParameters(const QString& track_id) const {
    const model::Track* track = findTrack(track_id);
    if (track == nullptr || isAudio(*track)) return {};
    engine::Patch patch;
    if (!services::build_track_instrument(track->instrumentPatch, track->instrumentConfig.get(),
                                          samplesDir_.toStdString(), patch))
        return {};
    const bool rack = isRack(track->instrumentPatch);
    QVariantList rows;
    QSet<QString> listed;
    for (const engine::NodeSpec& module : patch.nodes) {
        const std::span<const engine::KnobSpec> knobs = knobTable(module.device);
        if (knobs.empty()) continue;
        const QString prefix = rack ? rackModulePrefix(module) : QString();
        // Of a rack's level and layer gains only the gain itself is a parameter.
        const bool amountOnly = rack && hasGainRange(prefix);
        for (const engine::KnobSpec& spec : knobs) {
            if (spec.id == nullptr || spec.id[0] == '\0') continue;
            const QString id = QString::fromUtf8(spec.id);
            if (amountOnly && id != QLatin1String("amount")) continue;
            const QString key = prefix.isEmpty() ? id : prefix + QLatin1Char(':') + id;
            if (listed.contains(key)) continue;
            listed.insert(key);
            const bool gain = hasGainRange(prefix);
            rows.append(QVariantMap{
                {"key", key},
                {"name", moduleKnobLabel(prefix, spec.label)},
                {"unit", QString::fromUtf8(spec.unit != nullptr ? spec.unit : "")},
                {"min", gain ? 0.0 : static_cast<double>(spec.min)},
                {"max", gain ? kRackGainMax : static_cast<double>(spec.max)},
                {"kind", knobKindName(spec.kind)},
                {"automated", hasPlottedLane(*track, key.toStdString())},
            });
        }
    }
    return rows;
}

void ProjectController::setInstrumentParameter(const QString& track_id, const QString& key,
                                               double value) {
    if (!std::isfinite(value)) return;
    model::Uuid trackId;
    const model::Track* track = findTrack(track_id, &trackId);
    if (track == nullptr || isAudio(*track)) return;
    double min = 0.0;
    double max = 0.0;
    if (!findInstrumentParameter(*track, key, &min, &max, nullptr, nullptr, nullptr, nullptr))
        return;
    nlohmann::json settings =
        track->instrumentConfig.is_object() ? track->instrumentConfig.get() : nlohmann::json();
    if (!settings.is_object()) settings = nlohmann::json::object();
    if (!settings.contains("params") || !settings["params"].is_object())
        settings["params"] = nlohmann::json::object();
    settings["params"][key.toStdString()] = value > max ? max : (value < min ? min : value);
    if (settings == track->instrumentConfig.get()) return;
    execute(std::make_unique<model::SetTrackInstrumentConfigCommand>(
        trackId, model::JsonValue(std::move(settings))));
}

bool ProjectController::findInstrumentParameter(const model::Track& track, const QString& key,
                                                double* min, double* max, double* default_value,
                                                QString* name, QString* unit, quint8* kind) const {
    if (isAudio(track) || track.instrumentPatch.empty()) return false;
    engine::Patch patch;
    if (!services::build_track_instrument(track.instrumentPatch, track.instrumentConfig.get(),
                                          samplesDir_.toStdString(), patch))
        return false;
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    const QString prefix = colon < 0 ? QString() : key.left(colon);
    const QString knob = colon < 0 ? key : key.mid(colon + 1);
    const engine::NodeSpec* module = nullptr;
    quint32 index = 0;
    if (!findInstrumentKnob(patch, prefix, knob, &module, &index)) return false;
    const std::span<const engine::KnobSpec> knobs = knobTable(module->device);
    if (index >= knobs.size()) return false;
    const engine::KnobSpec& spec = knobs[index];
    const bool gain = hasGainRange(prefix);
    if (min != nullptr) *min = gain ? 0.0 : static_cast<double>(spec.min);
    if (max != nullptr) *max = gain ? kRackGainMax : static_cast<double>(spec.max);
    if (default_value != nullptr)
        *default_value = gain ? 1.0 : static_cast<double>(spec.defaultValue);
    if (name != nullptr) *name = moduleKnobLabel(prefix, spec.label);
    if (unit != nullptr) *unit = QString::fromUtf8(spec.unit != nullptr ? spec.unit : "");
    if (kind != nullptr) *kind = static_cast<quint8>(spec.kind);
    return true;
}

bool ProjectController::findInstrumentKnob(const engine::Patch& patch, const QString& prefix,
                                           const QString& knob, const engine::NodeSpec** module,
                                           quint32* knob_index) {
    // The renderer resolves automation keys the same way.
    return services::find_instrument_target(patch, prefix.toStdString(), knob.toStdString(), module,
                                            knob_index);
}

QString ProjectController::moduleKnobLabel(const QString& prefix, const char* label) {
    const QString knob = QString::fromUtf8(label != nullptr ? label : "");
    if (prefix.startsWith(QLatin1String("pad")))
        return QStringLiteral("Pad %1 %2").arg(prefix.mid(3), knob);
    if (prefix == QLatin1String("racklevel")) return QStringLiteral("Rack level %1").arg(knob);
    if (prefix.startsWith(QLatin1String("layer")))
        return QStringLiteral("Layer %1 %2").arg(prefix.mid(5), knob);
    return knob;
}

} // namespace vireon::app
