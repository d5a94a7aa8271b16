// The track list read by every view and the Control API (app/project/track_list.h):
// one map per track, built from the document and kept until the next change.
#include "app/project_controller.h"

#include "app/project/knobs.h"
#include "app/project/track_list.h"
#include "app/qt_texts.h"
#include "core/fnv1a.h"
#include "services/render/track_instrument.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace vireon::app {

namespace {

// The values QJsonDocument::toVariant gives for the same JSON text: whole
// numbers that fit as qlonglong (2.0 too), other numbers as double, a number
// that JSON text cannot hold (NaN, infinity) as null. Made straight from the
// value: a custom instrument's settings are its whole graph, read again at
// each edit.
QVariant jsonVariant(const nlohmann::json& json) {
    using Type = nlohmann::json::value_t;
    // Objects and arrays call this function again for their members, so the depth of the calls
    // follows the nesting of the JSON.
    switch (json.type()) {
    case Type::object: {
        QVariantMap map;
        for (auto it = json.begin(); it != json.end(); ++it)
            map.insert(QString::fromStdString(it.key()), jsonVariant(it.value()));
        return map;
    }
    case Type::array: {
        QVariantList list;
        list.reserve(static_cast<qsizetype>(json.size()));
        for (const nlohmann::json& each : json) list.append(jsonVariant(each));
        return list;
    }
    case Type::string:
        return QString::fromStdString(json.get_ref<const std::string&>());
    case Type::boolean:
        return json.get<bool>();
    case Type::number_integer:
        return static_cast<qlonglong>(json.get<std::int64_t>());
    case Type::number_unsigned: {
        const std::uint64_t value = json.get<std::uint64_t>();
        // The largest qlonglong is 9223372036854775807. One more no longer fits and becomes a
        // double, which may round it; a cast would have made it negative.
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<qlonglong>::max()))
            return static_cast<qlonglong>(value);
        return static_cast<double>(value);
    }
    case Type::number_float: {
        const double value = json.get<double>();
        // Tested first because infinity equals its own truncation and would otherwise leave this
        // case as a double.
        if (!std::isfinite(value)) return QVariant::fromValue(nullptr);
        // The upper bound is exclusive: 2^63 is exact as a double but one too large for qlonglong,
        // while -2^63 just fits. A cast outside this range would be undefined. So 2.0 becomes 2,
        // and 2.5 stays a double.
        if (std::trunc(value) == value && value >= -0x1p63 && value < 0x1p63)
            return static_cast<qlonglong>(value);
        return value;
    }
    // JSON null ends here, as do the kinds that have no JSON text of their own.
    default:
        return QVariant::fromValue(nullptr);
    }
}

QVariantMap jsonObjectMap(const nlohmann::json& json) {
    // Settings that are not an object, such as null for none set, give an empty map, so the reader
    // gets a map in either case.
    if (!json.is_object()) return {};
    return jsonVariant(json).toMap();
}

QVariantMap sendsMap(const model::Track& track) {
    QVariantMap sends;
    // Keyed by the target's id: two sends to the same target would leave only the later one in the
    // map.
    for (const model::Send& send : track.sends)
        sends.insert(idText(send.target),
                     QVariantMap{{"level", send.level}, {"pre", send.pre}, {"pan", send.pan}});
    return sends;
}

QVariantMap knobValuesMap(const project::KnobValues& values) {
    QVariantMap map;
    for (const auto& [key, value] : values) map.insert(qtText(key), value);
    return map;
}

QVariantList deviceList(const std::vector<project::DeviceRow>& rows) {
    QVariantList devices;
    // A row points to its device in the document, so names and state are copied out here while the
    // document still stands unchanged.
    for (const project::DeviceRow& row : rows)
        devices.append(QVariantMap{{"id", idText(row.device->id)},
                                   {"deviceId", qtText(row.device->typeId)},
                                   {"name", qtText(row.device->name)},
                                   {"enabled", row.device->enabled},
                                   {"values", knobValuesMap(row.values)}});
    return devices;
}

// The key track's name, or with `ids` its id, per keyed device: names need
// not be unique.
QVariantMap sidechainKeyMap(const std::vector<project::SidechainKey>& keys, bool ids) {
    QVariantMap map;
    // trackMap calls this once for names and once for ids, so both maps have the same device ids
    // as keys.
    for (const project::SidechainKey& key : keys)
        map.insert(idText(key.deviceId), ids ? idText(key.keyTrackId) : qtText(key.keyTrackName));
    return map;
}

// Changes with any note's pitch, start or length: the key of what a clip's
// preview draws, so a row without the notes still changes with them.
qulonglong notesKey(const model::Clip& clip) {
    std::uint64_t key = 1469598103934665603ULL;
    const auto mix = [&key](std::uint64_t value) {
        // The shifted key takes part in each step, so the order counts: the same notes listed in
        // another order give another key.
        key ^= value + 0x9e3779b97f4a7c15ULL + (key << 6) + (key >> 2);
    };
    for (const model::Note& note : clip.notes) {
        mix(static_cast<std::uint64_t>(note.pitch));
        // The bits of the double are mixed in, not a rounded value, so the smallest move of a note
        // changes what goes into the key.
        mix(std::bit_cast<std::uint64_t>(note.startBeats));
        mix(std::bit_cast<std::uint64_t>(note.lengthBeats));
    }
    // The count goes in last, so even a clip without notes passes through one mixing step.
    mix(clip.notes.size());
    return key;
}

} // namespace

std::span<const engine::KnobSpec> ProjectController::knobTable(const std::string& typeId) const {
    return project::knob_table(typeId);
}

QVariantList ProjectController::noteMarks(const model::Clip& clip) {
    QVariantList notes;
    notes.reserve(static_cast<qsizetype>(clip.notes.size()));
    // The explicit QVariant keeps each note as one entry. Appending the inner list directly would
    // join its three values to the outer list: a note of pitch 60 at beat 1.5 and half a beat long
    // must stay [60, 1.5, 0.5].
    for (const model::Note& note : clip.notes)
        notes.append(QVariant(QVariantList{note.pitch, note.startBeats, note.lengthBeats}));
    return notes;
}

// A row has either "notes" or "notesKey", never both: tracks() asks for the full list, modelRows()
// for the key.
QVariantMap ProjectController::clipMap(const model::Clip& clip, RowNotes notes) {
    QVariantMap map{{"id", idText(clip.id)},
                    {"name", qtText(clip.name)},
                    {"start", clip.startBeats},
                    {"length", clip.lengthBeats},
                    {"audio", !clip.audioSource.empty()},
                    {"swing", clip.swing}};
    if (notes == RowNotes::Listed)
        map.insert("notes", noteMarks(clip));
    else
        map.insert("notesKey", notesKey(clip));
    if (!clip.audioSource.empty()) {
        map.insert("source", qtText(clip.audioSource));
        map.insert("offsetSeconds", clip.audioOffsetSeconds);
        map.insert("warp", clip.warp);
        // May read the sound file on the first request, which fills the cache. A file that cannot
        // be read still leaves a complete row, with a length of 0 seconds and no peaks.
        const SoundFileInfo* sound = sampleFile(qtText(clip.audioSource));
        map.insert("audioSeconds", sound != nullptr ? sound->seconds : 0.0);
        map.insert("peaks", sound != nullptr ? sound->peaks : QVariantList());
    }
    return map;
}

QVariantMap ProjectController::trackMap(std::size_t index, RowNotes notes) {
    // The index is not checked here; the callers run it below the number of tracks. The row points
    // into project_, so the map has to be filled before the document changes.
    const project::TrackRow row = project::track_row(project_, index);
    const model::Track& track = *row.track;
    QVariantList clips;
    for (const model::Clip& clip : track.clips) clips.append(clipMap(clip, notes));
    ++trackRowsBuilt_;
    // "clips", "notes" and "devices" are counts; the contents are in "clipList" and "deviceList".
    return QVariantMap{
        {"id", idText(track.id)},
        {"name", qtText(track.name)},
        {"index", row.index},
        {"kind", QString::fromLatin1(model::track_kind_name(track.kind))},
        {"instrument", qtText(track.instrumentPatch)},
        {"instrumentProblem", instrumentProblem(track)},
        {"instrumentConfig", jsonObjectMap(track.instrumentConfig.get())},
        {"fmValues", knobValuesMap(row.fmValues)},
        {"muted", track.muted},
        {"solo", track.solo},
        {"volume", track.volume},
        {"pan", track.pan},
        {"groupId", qtText(row.groupId)},
        {"sends", sendsMap(track)},
        {"clips", static_cast<int>(track.clips.size())},
        {"notes", row.noteCount},
        {"clipList", clips},
        {"devices", static_cast<int>(track.devices.size())},
        {"deviceList", deviceList(row.devices)},
        {"sidechainKeys", sidechainKeyMap(row.sidechainKeys, false)},
        {"sidechainKeyIds", sidechainKeyMap(row.sidechainKeys, true)},
    };
}

QString ProjectController::instrumentProblem(const model::Track& track) const {
    // Only a MIDI track with a named instrument can have an instrument problem.
    if (track.kind != model::TrackKind::Midi || track.instrumentPatch.empty()) return {};
    const auto found = silencedTracks_.find(model::to_string(track.id));
    // A stored reason counts only while both patch and settings are those it was stored with. Once
    // either has been changed, the old reason no longer applies and the instrument is examined
    // afresh below.
    if (found != silencedTracks_.end() && found->second.patch == track.instrumentPatch &&
        found->second.config == track.instrumentConfig.get())
        return qtText(found->second.reason);
    return qtText(services::instrument_problem(track.instrumentPatch, track.instrumentConfig.get()));
}

QVariantList ProjectController::tracks() {
    // Qt lists share their data until one is changed, so returning the cache by value does not
    // copy the rows.
    if (tracksCache_) return *tracksCache_;
    QVariantList list;
    list.reserve(static_cast<qsizetype>(project_.tracks.size()));
    for (std::size_t index = 0; index < project_.tracks.size(); ++index)
        list.append(trackMap(index, RowNotes::Listed));
    tracksCache_ = list;
    return list;
}

const QVariantList& ProjectController::modelRows() {
    // A cache apart from tracksCache_, because these rows carry keys in place of note lists. The
    // returned reference leads into it and must not be held once the rows are dropped.
    if (!modelRows_) {
        QVariantList list;
        list.reserve(static_cast<qsizetype>(project_.tracks.size()));
        for (std::size_t index = 0; index < project_.tracks.size(); ++index)
            list.append(trackMap(index, RowNotes::Keyed));
        modelRows_ = std::move(list);
    }
    return *modelRows_;
}

TrackListModel* ProjectController::trackModel() {
    if (!trackModelFollows_) {
        // Set before the sync, which does nothing while the flag is false. Until a view first asks
        // for the model, syncTrackModel therefore builds no rows for it.
        trackModelFollows_ = true;
        syncTrackModel();
    }
    return &trackModel_;
}

void ProjectController::syncTrackModel() {
    if (trackModelFollows_) trackModel_.update(modelRows());
}

QVariantMap ProjectController::trackAt(int row) {
    // A row outside the list gives an empty map. The negative test comes before the cast to an
    // unsigned type. The row returned is one of modelRows(), so its clips have "notesKey" and no
    // "notes".
    if (row < 0 || static_cast<std::size_t>(row) >= project_.tracks.size()) return {};
    return modelRows().at(row).toMap();
}

int ProjectController::trackIndex(const QString& id) const {
    const std::string text = id.toStdString();
    // Compares ids as text, so an id that is malformed matches no track and gives -1 like an
    // unknown one.
    for (std::size_t i = 0; i < project_.tracks.size(); ++i)
        if (model::to_string(project_.tracks[i].id) == text) return static_cast<int>(i);
    return -1;
}

QString ProjectController::trackInstrument(const QString& id) const {
    const model::Track* track = findTrack(id);
    return track == nullptr ? QString() : qtText(track->instrumentPatch);
}

QString ProjectController::trackInstrumentConfig(const QString& id) const {
    const model::Track* track = findTrack(id);
    if (track == nullptr) return {};
    const nlohmann::json& config = track->instrumentConfig.get();
    // "{}" means a track without settings of its own, while an empty string means that there is no
    // such track.
    return config.is_object() ? qtText(config.dump()) : QStringLiteral("{}");
}

QString ProjectController::trackInstrumentConfigKey(const QString& id) const {
    const model::Track* track = findTrack(id);
    if (track == nullptr) return {};
    const nlohmann::json& config = track->instrumentConfig.get();
    if (!config.is_object()) return QStringLiteral("{}");
    // The hexadecimal hash of the text that trackInstrumentConfig returns. The JSON type sorts its
    // object keys, so equal settings give the same text and the same key, and a caller can notice
    // a change without holding the whole text. Different settings could in rare cases share a key.
    return QString::number(core::fnv1a(config.dump()), 16);
}

} // namespace vireon::app
