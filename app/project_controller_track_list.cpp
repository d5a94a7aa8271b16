// The track list read by every view and the Control API: one map per track,
// built from the document and kept until the next change.
#include "app/project_controller.h"

#include "engine/instruments/device_registry.h"
#include "engine/instruments/patch.h"
#include "services/render/track_instrument.h"

#include <QJsonDocument>

#include <nlohmann/json.hpp>

namespace vireon::app {

namespace {

constexpr const char* kFmModule = "vireon.mod.fm";

QString listText(const std::string& s) {
    return QString::fromStdString(s);
}

QString trackIdText(const model::Uuid& id) {
    return QString::fromStdString(model::to_string(id));
}

QVariantMap jsonObjectMap(const nlohmann::json& json) {
    if (!json.is_object()) return {};
    const QByteArray compact = QByteArray::fromStdString(json.dump());
    return QJsonDocument::fromJson(compact).toVariant().toMap();
}

QVariantMap sendsMap(const model::Track& track) {
    QVariantMap sends;
    for (const model::Send& send : track.sends)
        sends.insert(trackIdText(send.target),
                     QVariantMap{{"level", send.level}, {"pre", send.pre}, {"pan", send.pan}});
    return sends;
}

QVariantMap sidechainKeys(const model::Project& project, const model::Track& track) {
    QVariantMap keys;
    for (const model::Device& device : track.devices) {
        const std::string source = model::sidechain_source(device);
        if (source.empty()) continue;
        for (const model::Track& other : project.tracks) {
            if (model::to_string(other.id) != source) continue;
            keys.insert(trackIdText(device.id), other.name.empty()
                                                    ? QStringLiteral("(unnamed track)")
                                                    : listText(other.name));
            break;
        }
    }
    return keys;
}

// The key track's id per keyed device: names need not be unique.
QVariantMap sidechainKeyIds(const model::Project& project, const model::Track& track) {
    QVariantMap keys;
    for (const model::Device& device : track.devices) {
        const std::string source = model::sidechain_source(device);
        if (source.empty()) continue;
        for (const model::Track& other : project.tracks)
            if (model::to_string(other.id) == source) {
                keys.insert(trackIdText(device.id), trackIdText(other.id));
                break;
            }
    }
    return keys;
}

} // namespace

std::span<const engine::KnobSpec> ProjectController::knobTable(const std::string& typeId) const {
    auto found = knobTables_.find(typeId);
    if (found != knobTables_.end()) return found->second;
    // Knob tables are static per device type: one throw-away device per type.
    std::span<const engine::KnobSpec> table;
    if (std::unique_ptr<engine::DeviceNode> device = engine::create_device(typeId))
        table = device->knobs.specs();
    knobTables_.emplace(typeId, table);
    return table;
}

QVariantMap ProjectController::deviceValues(const model::Device& device) const {
    QVariantMap values;
    for (const engine::KnobSpec& spec : knobTable(device.typeId))
        values.insert(QString::fromLatin1(spec.id), static_cast<double>(spec.defaultValue));
    for (const auto& [key, value] : device.parameters) values.insert(listText(key), value);
    return values;
}

QVariantMap ProjectController::fmValues(const model::Track& track) const {
    if (track.instrumentPatch.empty() || services::instrument_uses_samples(track.instrumentPatch))
        return {};
    engine::Patch patch;
    if (!services::build_track_instrument(track.instrumentPatch, track.instrumentConfig.get(), {},
                                          patch))
        return {};
    for (const engine::NodeSpec& node : patch.nodes) {
        if (node.device != kFmModule) continue;
        QVariantMap values;
        for (const engine::KnobSpec& spec : knobTable(kFmModule))
            values.insert(QString::fromLatin1(spec.id), static_cast<double>(spec.defaultValue));
        for (const auto& [key, value] : node.knobs) values.insert(listText(key), value);
        return values;
    }
    return {};
}

QVariantMap ProjectController::clipMap(const model::Clip& clip) {
    QVariantList notes;
    notes.reserve(static_cast<qsizetype>(clip.notes.size()));
    for (const model::Note& note : clip.notes)
        notes.append(QVariant(QVariantList{note.pitch, note.startBeats, note.lengthBeats}));
    QVariantMap map{{"id", trackIdText(clip.id)},
                    {"name", listText(clip.name)},
                    {"start", clip.startBeats},
                    {"length", clip.lengthBeats},
                    {"notes", notes},
                    {"audio", !clip.audioSource.empty()},
                    {"swing", clip.swing}};
    if (!clip.audioSource.empty()) {
        map.insert("source", listText(clip.audioSource));
        map.insert("offsetSeconds", clip.audioOffsetSeconds);
        map.insert("warp", clip.warp);
        const SoundFileInfo* sound = sampleFile(listText(clip.audioSource));
        map.insert("audioSeconds", sound != nullptr ? sound->seconds : 0.0);
        map.insert("peaks", sound != nullptr ? sound->peaks : QVariantList());
    }
    return map;
}

QVariantMap ProjectController::trackMap(const model::Track& track, int index) {
    QVariantList clips;
    int noteCount = 0;
    for (const model::Clip& clip : track.clips) {
        clips.append(clipMap(clip));
        noteCount += static_cast<int>(clip.notes.size());
    }
    QVariantList devices;
    for (const model::Device& device : track.devices)
        devices.append(QVariantMap{{"id", trackIdText(device.id)},
                                   {"deviceId", listText(device.typeId)},
                                   {"name", listText(device.name)},
                                   {"enabled", device.enabled},
                                   {"values", deviceValues(device)}});
    return QVariantMap{
        {"id", trackIdText(track.id)},
        {"name", listText(track.name)},
        {"index", index},
        {"kind", listText(track.kind)},
        {"instrument", listText(track.instrumentPatch)},
        {"instrumentConfig", jsonObjectMap(track.instrumentConfig.get())},
        {"fmValues", fmValues(track)},
        {"muted", track.muted},
        {"solo", track.solo},
        {"volume", track.volume},
        {"pan", track.pan},
        {"groupId", model::is_nil(track.groupId) ? QString() : trackIdText(track.groupId)},
        {"sends", sendsMap(track)},
        {"clips", static_cast<int>(track.clips.size())},
        {"notes", noteCount},
        {"clipList", clips},
        {"devices", static_cast<int>(track.devices.size())},
        {"deviceList", devices},
        {"sidechainKeys", sidechainKeys(project_, track)},
        {"sidechainKeyIds", sidechainKeyIds(project_, track)},
    };
}

QVariantList ProjectController::tracks() {
    if (tracksCache_) return *tracksCache_;
    QVariantList list;
    list.reserve(static_cast<qsizetype>(project_.tracks.size()));
    int index = 0;
    for (const model::Track& track : project_.tracks) list.append(trackMap(track, index++));
    trackRowsBuilt_ += index;
    tracksCache_ = list;
    return list;
}

QString ProjectController::trackInstrument(const QString& id) const {
    const model::Track* track = findTrack(id);
    return track == nullptr ? QString() : listText(track->instrumentPatch);
}

} // namespace vireon::app
