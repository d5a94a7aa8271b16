// Effect chains: the track chains, the master chain with its mastering
// templates, and the note effects in front of a track's instrument.
#include "app/project_controller.h"

#include "engine/effects/effect_catalogue.h"
#include "engine/instruments/device_registry.h"
#include "engine/node.h"
#include "model/automation_commands.h"
#include "model/device_commands.h"
#include "services/export/mastering_starters.h"
#include "services/render/note_effects.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

namespace vireon::app {

namespace {

QString effectText(const std::string& s) {
    return QString::fromStdString(s);
}

QString effectIdText(const model::Uuid& id) {
    return QString::fromStdString(model::to_string(id));
}

bool isEffectType(const std::string& typeId) {
    const std::vector<std::string>& ids = engine::effect_device_ids();
    return std::find(ids.begin(), ids.end(), typeId) != ids.end();
}

// The type's display name, or the type id when the registry does not know it.
QString typeName(const std::string& typeId) {
    std::unique_ptr<engine::DeviceNode> device = engine::create_device(typeId);
    return device ? QString::fromUtf8(device->displayName()) : effectText(typeId);
}

const engine::KnobSpec* findKnob(std::span<const engine::KnobSpec> table, const QString& key) {
    const std::string wanted = key.toStdString();
    for (const engine::KnobSpec& spec : table)
        if (wanted == spec.id) return &spec;
    return nullptr;
}

QVariantMap knobRow(const engine::KnobSpec& spec) {
    return QVariantMap{
        {"key", QString::fromLatin1(spec.id)},  {"name", QString::fromUtf8(spec.label)},
        {"unit", QString::fromUtf8(spec.unit)}, {"min", static_cast<double>(spec.min)},
        {"max", static_cast<double>(spec.max)}, {"def", static_cast<double>(spec.defaultValue)},
        {"kind", static_cast<int>(spec.kind)},  {"help", QString::fromUtf8(spec.description)}};
}

// What the knob plays at: its stored value, else its default.
double effectiveValue(const model::Device& device, const engine::KnobSpec& knob) {
    auto stored = device.parameters.find(knob.id);
    return stored != device.parameters.end() ? stored->second
                                             : static_cast<double>(knob.defaultValue);
}

// Every knob of the table at its default.
model::ParameterMap defaults(std::span<const engine::KnobSpec> table) {
    model::ParameterMap values;
    for (const engine::KnobSpec& spec : table)
        values[spec.id] = static_cast<double>(spec.defaultValue);
    return values;
}

bool canKey(const model::Track& track) {
    return track.kind != "group" && track.kind != "return";
}

// The track a key source names, by its stored id text.
const model::Track* keyTrack(const model::Project& project, const std::string& source) {
    if (source.empty()) return nullptr;
    for (const model::Track& track : project.tracks)
        if (model::to_string(track.id) == source) return &track;
    return nullptr;
}

QString trackLabel(const model::Track& track) {
    return track.name.empty() ? QStringLiteral("(unnamed track)") : effectText(track.name);
}

template <typename Item>
Item* findByText(std::vector<Item>& items, const QString& id, model::Uuid* parsed) {
    model::Uuid uuid;
    if (!model::parse_uuid(id.toStdString(), uuid)) return nullptr;
    for (Item& item : items) {
        if (item.id != uuid) continue;
        if (parsed != nullptr) *parsed = uuid;
        return &item;
    }
    return nullptr;
}

// Note effects match their canonical (lower-case) text only.
model::NoteEffect* findNoteEffect(model::Track& track, const QString& id) {
    const std::string wanted = id.toStdString();
    for (model::NoteEffect& effect : track.noteEffects)
        if (model::to_string(effect.id) == wanted) return &effect;
    return nullptr;
}

// A fresh enabled device of an effect type, named after the type; none for
// a type outside the effect list or unknown to the registry.
std::optional<model::Device> newEffect(const std::string& typeId) {
    if (!isEffectType(typeId)) return std::nullopt;
    std::unique_ptr<engine::DeviceNode> created = engine::create_device(typeId);
    if (!created) return std::nullopt;
    model::Device device;
    device.id = model::generate_uuid();
    device.typeId = typeId;
    device.name = created->displayName();
    return device;
}

const engine::EffectPreset* findPreset(const std::string& typeId, const QString& name) {
    const std::string wanted = name.toStdString();
    for (const engine::EffectPreset& preset : engine::builtin_effect_presets())
        if (preset.deviceId == typeId && preset.name == wanted) return &preset;
    return nullptr;
}

// A device of a track's chain with the parsed ids of both.
struct ChainDevice {
    model::Track* track = nullptr;
    model::Device* device = nullptr;
    model::Uuid trackId;
    model::Uuid deviceId;
};

ChainDevice chainDevice(ProjectController& controller, const QString& track_id,
                        const QString& device_id) {
    ChainDevice found;
    found.track = controller.findTrack(track_id, &found.trackId);
    if (found.track != nullptr)
        found.device = controller.findDevice(*found.track, device_id, &found.deviceId);
    return found;
}

std::size_t clampIndex(int index, std::size_t count) {
    if (index <= 0 || count == 0) return 0;
    return std::min(static_cast<std::size_t>(index), count - 1);
}

} // namespace

// ---- Track chains ----

model::Device* ProjectController::findDevice(model::Track& track, const QString& device_id,
                                             model::Uuid* parsed) {
    return findByText(track.devices, device_id, parsed);
}

const model::Device* ProjectController::findDevice(const model::Track& track,
                                                   const QString& device_id,
                                                   model::Uuid* parsed) const {
    return findByText(const_cast<model::Track&>(track).devices, device_id, parsed);
}

QVariantList ProjectController::effectCatalogue() const {
    const std::vector<engine::DeviceInfo> listing = engine::list_devices();
    QVariantList rows;
    for (const std::string& id : engine::effect_device_ids()) {
        QString name = effectText(id);
        for (const engine::DeviceInfo& info : listing)
            if (info.id == id) name = effectText(info.name);
        QVariantList presets;
        for (const engine::EffectPreset& preset : engine::builtin_effect_presets()) {
            if (preset.deviceId != id) continue;
            QStringList tags;
            for (const std::string& tag : preset.tags) tags.append(effectText(tag));
            presets.append(QVariantMap{{"name", effectText(preset.name)}, {"tags", tags}});
        }
        rows.append(QVariantMap{{"id", effectText(id)}, {"name", name}, {"presets", presets}});
    }
    return rows;
}

QVariantList ProjectController::deviceKnobs(const QString& device_id) const {
    QVariantList rows;
    for (const engine::KnobSpec& spec : knobTable(device_id.toStdString()))
        rows.append(knobRow(spec));
    return rows;
}

QVariantList ProjectController::deviceParameters(const QString& track_id,
                                                 const QString& device_id) const {
    const model::Track* track = findTrack(track_id);
    const model::Device* device = track == nullptr ? nullptr : findDevice(*track, device_id);
    if (device == nullptr) return {};
    QVariantList rows;
    for (const engine::KnobSpec& spec : knobTable(device->typeId)) {
        bool automated = false;
        for (const model::AutomationLane& lane : track->automation)
            automated = automated || (lane.kind == model::AutomationTargetKind::Device &&
                                      lane.deviceId == device->id && lane.key == spec.id &&
                                      !lane.points.empty());
        const char* kind = spec.kind == engine::KnobKind::Toggle    ? "toggle"
                           : spec.kind == engine::KnobKind::Stepped ? "stepped"
                                                                    : "continuous";
        rows.append(QVariantMap{{"key", QString::fromLatin1(spec.id)},
                                {"name", QString::fromUtf8(spec.label)},
                                {"unit", QString::fromUtf8(spec.unit)},
                                {"min", static_cast<double>(spec.min)},
                                {"max", static_cast<double>(spec.max)},
                                {"kind", QString::fromLatin1(kind)},
                                {"automated", automated}});
    }
    return rows;
}

QString ProjectController::addDevice(const QString& track_id, const QString& device_id,
                                     const QString& preset_name) {
    model::Uuid trackId;
    if (findTrack(track_id, &trackId) == nullptr) return QString();
    const std::string typeId = device_id.toStdString();
    std::optional<model::Device> device = newEffect(typeId);
    if (!device) return QString();
    if (const engine::EffectPreset* preset = findPreset(typeId, preset_name)) {
        device->parameters = model::ParameterMap(preset->knobs.begin(), preset->knobs.end());
        device->name += " - " + preset->name;
    }
    const model::Uuid id = device->id;
    if (!execute(std::make_unique<model::AddDeviceCommand>(trackId, std::move(*device))))
        return QString();
    return effectIdText(id);
}

void ProjectController::removeDevice(const QString& track_id, const QString& device_id) {
    const ChainDevice at = chainDevice(*this, track_id, device_id);
    if (at.device == nullptr) return;
    transaction("Remove device", [&] {
        execute(std::make_unique<model::RemoveDeviceAutomationCommand>(at.trackId, at.deviceId));
        execute(std::make_unique<model::RemoveDeviceCommand>(at.trackId, at.deviceId));
    });
}

void ProjectController::moveDevice(const QString& track_id, const QString& device_id,
                                   int new_index) {
    const ChainDevice at = chainDevice(*this, track_id, device_id);
    if (at.device == nullptr) return;
    const std::size_t target = clampIndex(new_index, at.track->devices.size());
    if (static_cast<std::size_t>(at.device - at.track->devices.data()) == target) return;
    execute(std::make_unique<model::MoveDeviceCommand>(at.trackId, at.deviceId, target));
}

void ProjectController::setDeviceEnabled(const QString& track_id, const QString& device_id,
                                         bool enabled) {
    const ChainDevice at = chainDevice(*this, track_id, device_id);
    if (at.device == nullptr || at.device->enabled == enabled) return;
    execute(std::make_unique<model::SetDeviceEnabledCommand>(at.trackId, at.deviceId, enabled));
}

void ProjectController::setDeviceParameter(const QString& track_id, const QString& device_id,
                                           const QString& key, double value) {
    // A NaN would pass the clamp below and reach the device.
    if (!std::isfinite(value)) return;
    const ChainDevice at = chainDevice(*this, track_id, device_id);
    if (at.device == nullptr) return;
    const engine::KnobSpec* knob = findKnob(knobTable(at.device->typeId), key);
    if (knob == nullptr) return;
    value = std::clamp(value, static_cast<double>(knob->min), static_cast<double>(knob->max));
    if (effectiveValue(*at.device, *knob) == value) return; // no empty undo step
    execute(std::make_unique<model::SetDeviceParameterCommand>(at.trackId, at.deviceId,
                                                               key.toStdString(), value));
}

void ProjectController::setDeviceParameterNormalized(const QString& track_id,
                                                     const QString& device_id, const QString& key,
                                                     double value01) {
    if (!std::isfinite(value01)) return;
    const ChainDevice at = chainDevice(*this, track_id, device_id);
    if (at.device == nullptr) return;
    const engine::KnobSpec* knob = findKnob(knobTable(at.device->typeId), key);
    if (knob == nullptr) return;
    const double v = std::clamp(value01, 0.0, 1.0);
    const double min = knob->min;
    const double max = knob->max;
    double value = 0.0;
    if (knob->kind == engine::KnobKind::Toggle)
        value = v >= 0.5 ? max : min;
    else
        value = min + static_cast<double>(knob->max - knob->min) * v;
    if (effectiveValue(*at.device, *knob) == value) return;
    execute(std::make_unique<model::SetDeviceParameterCommand>(at.trackId, at.deviceId,
                                                               key.toStdString(), value));
}

void ProjectController::setDeviceSidechain(const QString& track_id, const QString& device_id,
                                           const QString& source_track_id) {
    const ChainDevice at = chainDevice(*this, track_id, device_id);
    if (at.device == nullptr || !engine::device_accepts_sidechain(at.device->typeId)) return;
    std::string source;
    if (!source_track_id.isEmpty()) {
        model::Uuid sourceId;
        const model::Track* keyer = findTrack(source_track_id, &sourceId);
        if (keyer == nullptr || !canKey(*keyer) || sourceId == at.trackId) return;
        source = model::to_string(sourceId);
    }
    if (model::sidechain_source(*at.device) == source) return; // no empty undo step
    execute(std::make_unique<model::SetDeviceSidechainCommand>(at.trackId, at.deviceId, source));
}

void ProjectController::keyChoices(const model::Track* own, bool keyable, QStringList* names,
                                   QStringList* ids) const {
    if (names != nullptr) names->append(tr("No key (listen to itself)"));
    if (ids != nullptr) ids->append(QString());
    if (!keyable) return;
    for (const model::Track& track : project_.tracks) {
        if (&track == own || !canKey(track)) continue;
        if (names != nullptr) names->append(trackLabel(track));
        if (ids != nullptr) ids->append(effectIdText(track.id));
    }
}

QStringList ProjectController::sidechainKeyChoices(const QString& track_id,
                                                   const QString& device_id) const {
    const model::Track* track = findTrack(track_id);
    const model::Device* device = track == nullptr ? nullptr : findDevice(*track, device_id);
    QStringList names;
    keyChoices(track, device != nullptr && engine::device_accepts_sidechain(device->typeId), &names,
               nullptr);
    return names;
}

QStringList ProjectController::sidechainKeyChoiceIds(const QString& track_id,
                                                     const QString& device_id) const {
    const model::Track* track = findTrack(track_id);
    const model::Device* device = track == nullptr ? nullptr : findDevice(*track, device_id);
    QStringList ids;
    keyChoices(track, device != nullptr && engine::device_accepts_sidechain(device->typeId),
               nullptr, &ids);
    return ids;
}

// ---- Master chain ----

const model::Device* ProjectController::findMasterDevice(const QString& device_id,
                                                         model::Uuid* parsed) const {
    return findByText(const_cast<model::Project&>(project_).masterDevices, device_id, parsed);
}

QVariantList ProjectController::masterChain() const {
    QVariantList rows;
    for (const model::Device& device : project_.masterDevices) {
        QVariantMap parameters;
        for (const auto& [key, value] : device.parameters)
            parameters.insert(effectText(key), value);
        const model::Track* keyer = keyTrack(project_, model::sidechain_source(device));
        rows.append(
            QVariantMap{{"id", effectIdText(device.id)},
                        {"device_id", effectText(device.typeId)},
                        {"name", typeName(device.typeId)},
                        {"enabled", device.enabled},
                        {"parameters", parameters},
                        {"sidechainSource", keyer == nullptr ? QString() : trackLabel(*keyer)},
                        {"sidechainSourceId", keyer == nullptr ? QString() : effectIdText(keyer->id)}});
    }
    return rows;
}

QString ProjectController::addMasterDevice(const QString& device_id, const QString& preset_name) {
    const std::string typeId = device_id.toStdString();
    std::optional<model::Device> device = newEffect(typeId);
    if (!device) return QString();
    device->parameters = defaults(knobTable(typeId));
    if (const engine::EffectPreset* preset = findPreset(typeId, preset_name))
        for (const auto& [key, value] : preset->knobs) device->parameters[key] = value;
    const model::Uuid id = device->id;
    if (!execute(std::make_unique<model::AddMasterDeviceCommand>(std::move(*device))))
        return QString();
    Q_EMIT masterChainChanged();
    return effectIdText(id);
}

void ProjectController::removeMasterDevice(const QString& device_id) {
    model::Uuid id;
    if (findMasterDevice(device_id, &id) == nullptr) return;
    if (execute(std::make_unique<model::RemoveMasterDeviceCommand>(id))) Q_EMIT masterChainChanged();
}

void ProjectController::moveMasterDevice(const QString& device_id, int new_index) {
    const model::Device* device = findMasterDevice(device_id);
    if (device == nullptr) return;
    const std::size_t from = static_cast<std::size_t>(device - project_.masterDevices.data());
    const std::size_t target = clampIndex(new_index, project_.masterDevices.size());
    if (from == target) return;
    if (execute(std::make_unique<model::MoveMasterDeviceCommand>(from, target)))
        Q_EMIT masterChainChanged();
}

void ProjectController::setMasterDeviceEnabled(const QString& device_id, bool enabled) {
    model::Uuid id;
    if (findMasterDevice(device_id, &id) == nullptr) return;
    if (execute(std::make_unique<model::SetMasterDeviceEnabledCommand>(id, enabled)))
        Q_EMIT masterChainChanged();
}

void ProjectController::setMasterDeviceParameter(const QString& device_id, const QString& key,
                                                 double value) {
    if (!std::isfinite(value)) return;
    model::Uuid id;
    const model::Device* device = findMasterDevice(device_id, &id);
    if (device == nullptr) return;
    const engine::KnobSpec* spec = findKnob(knobTable(device->typeId), key);
    if (spec == nullptr) return;
    value = std::clamp(value, static_cast<double>(spec->min), static_cast<double>(spec->max));
    if (execute(
            std::make_unique<model::SetMasterDeviceParameterCommand>(id, key.toStdString(), value)))
        Q_EMIT masterChainChanged();
}

QVariantList ProjectController::masterDeviceKnobs(const QString& device_id) const {
    const model::Device* device = findMasterDevice(device_id);
    if (device == nullptr) return {};
    QVariantList rows;
    for (const engine::KnobSpec& spec : knobTable(device->typeId)) {
        QVariantMap row = knobRow(spec);
        row.insert("deviceId", device_id);
        auto stored = device->parameters.find(spec.id);
        row.insert("value", stored != device->parameters.end()
                                ? stored->second
                                : static_cast<double>(spec.defaultValue));
        rows.append(row);
    }
    return rows;
}

void ProjectController::setMasterDeviceSidechain(const QString& device_id,
                                                 const QString& source_track_id) {
    model::Uuid id;
    const model::Device* device = findMasterDevice(device_id, &id);
    if (device == nullptr || !engine::device_accepts_sidechain(device->typeId)) return;
    std::string source;
    if (!source_track_id.isEmpty()) {
        model::Uuid sourceId;
        const model::Track* keyer = findTrack(source_track_id, &sourceId);
        if (keyer == nullptr || !canKey(*keyer)) return;
        source = model::to_string(sourceId);
    }
    if (execute(std::make_unique<model::SetMasterDeviceSidechainCommand>(id, source)))
        Q_EMIT masterChainChanged();
}

QStringList ProjectController::masterSidechainKeyChoices(const QString& device_id) const {
    const model::Device* device = findMasterDevice(device_id);
    QStringList names;
    keyChoices(nullptr, device != nullptr && engine::device_accepts_sidechain(device->typeId),
               &names, nullptr);
    return names;
}

QStringList ProjectController::masterSidechainKeyChoiceIds(const QString& device_id) const {
    const model::Device* device = findMasterDevice(device_id);
    QStringList ids;
    keyChoices(nullptr, device != nullptr && engine::device_accepts_sidechain(device->typeId),
               nullptr, &ids);
    return ids;
}

QVariantList ProjectController::masteringTemplates() const {
    QVariantList rows;
    for (const services::MasteringStarter& starter : services::mastering_starters()) {
        QVariantList steps;
        for (const services::MasteringStep& step : starter.steps)
            steps.append(QVariantMap{{"device_id", effectText(step.deviceId)},
                                     {"name", typeName(step.deviceId)},
                                     {"enabled", step.enabled}});
        rows.append(QVariantMap{{"id", effectText(starter.id)},
                                {"name", effectText(starter.name)},
                                {"description", effectText(starter.description)},
                                {"steps", steps}});
    }
    return rows;
}

bool ProjectController::applyMasteringTemplate(const QString& template_id) {
    const services::MasteringStarter* starter =
        services::find_mastering_starter(template_id.toStdString());
    if (starter == nullptr) return false;
    transaction("Apply mastering template", [&] {
        while (!project_.masterDevices.empty()) {
            const model::Uuid last = project_.masterDevices.back().id;
            if (!execute(std::make_unique<model::RemoveMasterDeviceCommand>(last))) break;
        }
        for (const services::MasteringStep& step : starter->steps) {
            std::optional<model::Device> device = newEffect(step.deviceId);
            if (!device) continue;
            device->parameters = defaults(knobTable(step.deviceId));
            for (const auto& [key, value] : step.parameters) device->parameters[key] = value;
            device->enabled = step.enabled;
            execute(std::make_unique<model::AddMasterDeviceCommand>(std::move(*device)));
        }
    });
    Q_EMIT masterChainChanged();
    return true;
}

// ---- Note effects ----

QVariantList ProjectController::noteEffectCatalogue() const {
    QVariantList rows;
    for (const services::NoteEffectInfo& info : services::note_effect_catalogue())
        rows.append(QVariantMap{{"id", effectText(info.id)},
                                {"name", effectText(info.name)},
                                {"description", effectText(info.description)}});
    return rows;
}

QVariantList ProjectController::noteEffectParameters(const QString& note_effect_id) const {
    QVariantList rows;
    for (const services::NoteEffectParameter& parameter :
         services::note_effect_parameters(note_effect_id.toStdString()))
        rows.append(QVariantMap{{"key", effectText(parameter.key)},
                                {"label", effectText(parameter.label)},
                                {"help", effectText(parameter.help)},
                                {"default", parameter.defaultValue},
                                {"min", parameter.min},
                                {"max", parameter.max}});
    return rows;
}

QVariantList ProjectController::noteEffects(const QString& track_id) const {
    const model::Track* track = findTrack(track_id);
    if (track == nullptr) return {};
    QVariantList rows;
    for (const model::NoteEffect& effect : track->noteEffects) {
        QVariantMap parameters;
        for (const services::NoteEffectParameter& parameter :
             services::note_effect_parameters(effect.typeId)) {
            auto stored = effect.parameters.find(parameter.key);
            parameters.insert(effectText(parameter.key), stored != effect.parameters.end()
                                                             ? stored->second
                                                             : parameter.defaultValue);
        }
        rows.append(QVariantMap{
            {"id", effectIdText(effect.id)},
            {"note_effect_id", effectText(effect.typeId)},
            {"name", effectText(effect.name.empty() ? services::note_effect_name(effect.typeId)
                                                    : effect.name)},
            {"enabled", effect.enabled},
            {"parameters", parameters}});
    }
    return rows;
}

QString ProjectController::addNoteEffect(const QString& track_id, const QString& note_effect_id) {
    model::Uuid trackId;
    if (findTrack(track_id, &trackId) == nullptr) return QString();
    const std::string typeId = note_effect_id.toStdString();
    const std::vector<std::string>& ids = services::note_effect_ids();
    if (std::find(ids.begin(), ids.end(), typeId) == ids.end()) return QString();
    model::NoteEffect effect;
    effect.id = model::generate_uuid();
    effect.typeId = typeId;
    const model::Uuid id = effect.id;
    if (!execute(std::make_unique<model::AddNoteEffectCommand>(trackId, std::move(effect))))
        return QString();
    return effectIdText(id);
}

void ProjectController::removeNoteEffect(const QString& track_id, const QString& effect_id) {
    model::Uuid trackId;
    model::Track* track = findTrack(track_id, &trackId);
    const model::NoteEffect* effect =
        track == nullptr ? nullptr : findNoteEffect(*track, effect_id);
    if (effect == nullptr) return;
    execute(std::make_unique<model::RemoveNoteEffectCommand>(trackId, effect->id));
}

void ProjectController::moveNoteEffect(const QString& track_id, const QString& effect_id,
                                       int new_index) {
    model::Uuid trackId;
    model::Track* track = findTrack(track_id, &trackId);
    const model::NoteEffect* effect =
        track == nullptr ? nullptr : findNoteEffect(*track, effect_id);
    if (effect == nullptr) return;
    const std::size_t target = clampIndex(new_index, track->noteEffects.size());
    if (static_cast<std::size_t>(effect - track->noteEffects.data()) == target) return;
    execute(std::make_unique<model::MoveNoteEffectCommand>(trackId, effect->id, target));
}

void ProjectController::setNoteEffectEnabled(const QString& track_id, const QString& effect_id,
                                             bool enabled) {
    model::Uuid trackId;
    model::Track* track = findTrack(track_id, &trackId);
    const model::NoteEffect* effect =
        track == nullptr ? nullptr : findNoteEffect(*track, effect_id);
    if (effect == nullptr || effect->enabled == enabled) return;
    execute(std::make_unique<model::SetNoteEffectEnabledCommand>(trackId, effect->id, enabled));
}

void ProjectController::setNoteEffectParameter(const QString& track_id, const QString& effect_id,
                                               const QString& key, double value) {
    if (!std::isfinite(value)) return;
    model::Uuid trackId;
    model::Track* track = findTrack(track_id, &trackId);
    const model::NoteEffect* effect =
        track == nullptr ? nullptr : findNoteEffect(*track, effect_id);
    if (effect == nullptr) return;
    // Only declared keys, inside their range: an unbounded arpeggiator rate
    // would flood the render with notes.
    const std::string wanted = key.toStdString();
    for (const services::NoteEffectParameter& parameter :
         services::note_effect_parameters(effect->typeId)) {
        if (parameter.key != wanted) continue;
        const double clamped = std::clamp(value, parameter.min, parameter.max);
        auto stored = effect->parameters.find(wanted);
        const double current =
            stored != effect->parameters.end() ? stored->second : parameter.defaultValue;
        if (current == clamped) return; // no empty undo step
        execute(std::make_unique<model::SetNoteEffectParameterCommand>(trackId, effect->id,
                                                                       wanted, clamped));
        return;
    }
}

} // namespace vireon::app
