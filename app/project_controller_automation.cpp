// Automation lanes: resolving a knob named by a view to a lane, point and
// lane edits as undoable commands, lane descriptions for the views, and the
// recording pass that samples armed knobs while the transport plays.
#include "app/project_controller.h"

#include "app/transport_controller.h"
#include "model/automation_commands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace vireon::app {

namespace {

using Kind = model::AutomationTargetKind;

// The volume lane runs 0..4 although the fader stops at 1.5: the renderer
// plays volume points up to 4 and stored projects hold such points, so a
// narrower range would rewrite them on the next edit.
constexpr double kVolumeMax = 4.0;

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

QString idText(const model::Uuid& id) {
    return QString::fromStdString(model::to_string(id));
}

double clampTo(double value, double min, double max) {
    if (value > max) return max;
    if (value < min) return min;
    return value;
}

bool knownTarget(const QString& target) {
    return target == QLatin1String("device") || target == QLatin1String("instrument") ||
           target == QLatin1String("track_volume") || target == QLatin1String("track_pan");
}

const model::Device* findEffect(const model::Track& track, const model::Uuid& id) {
    for (const model::Device& device : track.devices)
        if (device.id == id) return &device;
    return nullptr;
}

const engine::KnobSpec* findKnobOf(std::span<const engine::KnobSpec> table, const std::string& id) {
    for (const engine::KnobSpec& knob : table)
        if (knob.id != nullptr && id == knob.id) return &knob;
    return nullptr;
}

QVariantList pointList(const std::vector<model::AutomationPoint>& points) {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(points.size()));
    for (const model::AutomationPoint& point : points)
        list.append(QVariantMap{{"beat", point.beat}, {"value", point.value}});
    return list;
}

QVariantMap parameterRow(const char* key, const char* name, double min, double max,
                         bool automated) {
    return QVariantMap{
        {"key", key},           {"name", name},          {"unit", ""}, {"min", min}, {"max", max},
        {"kind", "continuous"}, {"automated", automated}};
}

bool hasPoints(const model::Track& track, Kind kind) {
    return std::any_of(track.automation.begin(), track.automation.end(),
                       [&](const model::AutomationLane& lane) {
                           return lane.kind == kind && !lane.points.empty();
                       });
}

// Later points win at equal beats; the order is otherwise kept.
std::vector<model::AutomationPoint> sortedUnique(std::vector<model::AutomationPoint> points) {
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& a, const auto& b) { return a.beat < b.beat; });
    std::vector<model::AutomationPoint> out;
    out.reserve(points.size());
    for (model::AutomationPoint& point : points) {
        if (!out.empty() && out.back().beat == point.beat)
            out.back() = std::move(point);
        else
            out.push_back(std::move(point));
    }
    return out;
}

} // namespace

// Resolution

std::optional<ProjectController::AutomationTarget>
ProjectController::resolveAutomationTarget(const QString& trackId, const QString& target,
                                           const QString& deviceId, const QString& key,
                                           double value) const {
    AutomationTarget found;
    const model::Track* track = findTrack(trackId, &found.trackId);
    if (track == nullptr || !knownTarget(target)) return std::nullopt;
    found.kind = model::parse_automation_target(target.toStdString());
    switch (found.kind) {
    case Kind::TrackVolume:
    case Kind::TrackPan: {
        const bool volume = found.kind == Kind::TrackVolume;
        found.key = target.toStdString();
        found.value = volume ? clampTo(value, 0.0, kVolumeMax) : clampTo(value, -1.0, 1.0);
        return found;
    }
    case Kind::Instrument: {
        double min = 0.0;
        double max = 0.0;
        if (!findInstrumentParameter(*track, key, &min, &max, nullptr, nullptr, nullptr, nullptr))
            return std::nullopt;
        found.key = key.toStdString();
        found.value = clampTo(value, min, max);
        return found;
    }
    case Kind::Device:
        break;
    }
    model::Uuid device;
    if (!model::parse_uuid(deviceId.toStdString(), device)) return std::nullopt;
    const model::Device* effect = findEffect(*track, device);
    if (effect == nullptr) return std::nullopt;
    found.key = key.toStdString();
    const engine::KnobSpec* knob = findKnobOf(knobTable(effect->typeId), found.key);
    if (knob == nullptr) return std::nullopt;
    const double min = knob->min;
    const double max = knob->max;
    found.value = clampTo(value, min, max);
    if (knob->kind == engine::KnobKind::Toggle) found.value = found.value >= 0.5 ? max : min;
    found.deviceId = device;
    return found;
}

// Point and lane edits

bool ProjectController::setAutomationPoint(const QString& track_id, const QString& device_id,
                                           const QString& key, double beat, double value,
                                           const QString& target) {
    if (!std::isfinite(beat) || !std::isfinite(value)) return false;
    const auto found = resolveAutomationTarget(track_id, target, device_id, key, value);
    if (!found) return false;
    execute(std::make_unique<model::SetAutomationPointCommand>(found->trackId, found->kind,
                                                               found->deviceId, found->key,
                                                               std::max(0.0, beat), found->value));
    return true;
}

bool ProjectController::setAutomationPoint(const QString& track_id, const QString& device_id,
                                           const QString& key, double beat, double value) {
    return setAutomationPoint(track_id, device_id, key, beat, value, QStringLiteral("device"));
}

bool ProjectController::moveAutomationPoint(const QString& track_id, const QString& device_id,
                                            const QString& key, double from_beat, double to_beat,
                                            double value, const QString& target) {
    if (!std::isfinite(from_beat) || !std::isfinite(to_beat) || !std::isfinite(value)) return false;
    const auto found = resolveAutomationTarget(track_id, target, device_id, key, value);
    if (!found) return false;
    execute(std::make_unique<model::MoveAutomationPointCommand>(
        found->trackId, found->kind, found->deviceId, found->key, std::max(0.0, from_beat),
        std::max(0.0, to_beat), found->value));
    return true;
}

bool ProjectController::moveAutomationPoint(const QString& track_id, const QString& device_id,
                                            const QString& key, double from_beat, double to_beat,
                                            double value) {
    return moveAutomationPoint(track_id, device_id, key, from_beat, to_beat, value,
                               QStringLiteral("device"));
}

void ProjectController::removeAutomationPoint(const QString& track_id, const QString& device_id,
                                              const QString& key, double beat,
                                              const QString& target) {
    if (!std::isfinite(beat)) return;
    const auto found = resolveAutomationTarget(track_id, target, device_id, key, 0.0);
    if (!found) return;
    execute(std::make_unique<model::EraseAutomationPointCommand>(
        found->trackId, found->kind, found->deviceId, found->key, beat));
}

void ProjectController::removeAutomationPoint(const QString& track_id, const QString& device_id,
                                              const QString& key, double beat) {
    removeAutomationPoint(track_id, device_id, key, beat, QStringLiteral("device"));
}

void ProjectController::clearAutomation(const QString& track_id, const QString& device_id,
                                        const QString& key, const QString& target) {
    const auto found = resolveAutomationTarget(track_id, target, device_id, key, 0.0);
    if (!found) return;
    // Also for a knob without a curve: the cards expect one step per click.
    execute(std::make_unique<model::SetAutomationCommand>(found->trackId, found->kind,
                                                          found->deviceId, found->key,
                                                          std::vector<model::AutomationPoint>{}));
}

void ProjectController::clearAutomation(const QString& track_id, const QString& device_id,
                                        const QString& key) {
    clearAutomation(track_id, device_id, key, QStringLiteral("device"));
}

// Reads

QVariantMap ProjectController::describeAutomationLane(const model::Track& track,
                                                      const model::AutomationLane& lane) const {
    QVariantMap map{{"target", model::automation_target_name(lane.kind)},
                    {"deviceId", idText(lane.deviceId)},
                    {"key", text(lane.key)},
                    {"points", pointList(lane.points)}};
    const auto range = [&map](const QString& name, const QString& unit, double min, double max) {
        map.insert("name", name);
        map.insert("unit", unit);
        map.insert("min", min);
        map.insert("max", max);
    };
    switch (lane.kind) {
    case Kind::TrackVolume:
        range(QStringLiteral("Volume"), QString(), 0.0, kVolumeMax);
        break;
    case Kind::TrackPan:
        range(QStringLiteral("Pan"), QString(), -1.0, 1.0);
        break;
    case Kind::Instrument: {
        map.insert("deviceName", text(track.instrumentPatch));
        double min = 0.0;
        double max = 0.0;
        QString name;
        QString unit;
        if (findInstrumentParameter(track, text(lane.key), &min, &max, nullptr, &name, &unit,
                                    nullptr))
            range(name, unit, min, max);
        break;
    }
    case Kind::Device: {
        const model::Device* effect = findEffect(track, lane.deviceId);
        if (effect == nullptr) break;
        map.insert("deviceName", text(effect->name.empty() ? effect->typeId : effect->name));
        if (const engine::KnobSpec* knob = findKnobOf(knobTable(effect->typeId), lane.key))
            range(QString::fromUtf8(knob->label != nullptr ? knob->label : ""),
                  QString::fromUtf8(knob->unit != nullptr ? knob->unit : ""), knob->min, knob->max);
        break;
    }
    }
    return map;
}

QVariantList ProjectController::automationLanes(const QString& track_id) const {
    QVariantList lanes;
    const model::Track* track = findTrack(track_id);
    if (track == nullptr) return lanes;
    for (const model::AutomationLane& lane : track->automation)
        if (!lane.points.empty()) lanes.append(describeAutomationLane(*track, lane));
    return lanes;
}

int ProjectController::automationLaneCount(const QString& track_id) const {
    const model::Track* track = findTrack(track_id);
    if (track == nullptr) return 0;
    return static_cast<int>(std::count_if(track->automation.begin(), track->automation.end(),
                                          [](const auto& lane) { return !lane.points.empty(); }));
}

QVariantMap ProjectController::automationLaneAt(const QString& track_id, int index) const {
    const model::Track* track = findTrack(track_id);
    if (track == nullptr || index < 0) return {};
    for (const model::AutomationLane& lane : track->automation) {
        if (lane.points.empty()) continue;
        if (index-- == 0) return describeAutomationLane(*track, lane);
    }
    return {};
}

QVariantList ProjectController::trackParameters(const QString& track_id) const {
    const model::Track* track = findTrack(track_id);
    if (track == nullptr) return {};
    return QVariantList{
        parameterRow("track_volume", "Volume", 0.0, kVolumeMax,
                     hasPoints(*track, Kind::TrackVolume)),
        parameterRow("track_pan", "Pan", -1.0, 1.0, hasPoints(*track, Kind::TrackPan)),
    };
}

QString ProjectController::automationMode() const {
    switch (automationMode_) {
    case 0:
        return QStringLiteral("write");
    case 2:
        return QStringLiteral("latch");
    default:
        return QStringLiteral("touch");
    }
}

void ProjectController::setAutomationMode(const QString& mode) {
    const int next = mode == QLatin1String("write") ? 0 : mode == QLatin1String("latch") ? 2 : 1;
    if (next == automationMode_) return;
    automationMode_ = next;
    Q_EMIT automationArmedChanged();
}

// Arming

bool ProjectController::setAutomationArmed(const QString& track_id, const QString& device_id,
                                           const QString& key, bool armed, const QString& target) {
    const Kind kind = model::parse_automation_target(target.toStdString());
    if (!armed) {
        const auto removed = std::erase_if(armedLanes_, [&](const ArmedLane& lane) {
            return lane.trackIdText == track_id && lane.deviceIdText == device_id &&
                   lane.key == key && lane.kind == kind;
        });
        if (removed > 0) Q_EMIT automationArmedChanged();
        return true;
    }
    const auto found = resolveAutomationTarget(track_id, target, device_id, key, 0.0);
    if (!found) return false;
    if (automationArmed(track_id, device_id, key, target)) return true;
    ArmedLane lane;
    lane.trackIdText = track_id;
    lane.trackId = found->trackId;
    lane.deviceIdText = device_id;
    lane.deviceId = found->deviceId;
    lane.key = text(found->key);
    lane.kind = kind;
    armedLanes_.push_back(std::move(lane));
    Q_EMIT automationArmedChanged();
    return true;
}

bool ProjectController::setAutomationArmed(const QString& track_id, const QString& device_id,
                                           const QString& key, bool armed) {
    return setAutomationArmed(track_id, device_id, key, armed, QStringLiteral("device"));
}

bool ProjectController::automationArmed(const QString& track_id, const QString& device_id,
                                        const QString& key, const QString& target) const {
    const Kind kind = model::parse_automation_target(target.toStdString());
    return std::any_of(armedLanes_.begin(), armedLanes_.end(), [&](const ArmedLane& lane) {
        return lane.trackIdText == track_id && lane.deviceIdText == device_id && lane.key == key &&
               lane.kind == kind;
    });
}

bool ProjectController::automationArmed(const QString& track_id, const QString& device_id,
                                        const QString& key) const {
    return automationArmed(track_id, device_id, key, QStringLiteral("device"));
}

void ProjectController::clearAutomationArmed() {
    if (armedLanes_.empty()) return;
    armedLanes_.clear();
    Q_EMIT automationArmedChanged();
}

// The pass

void ProjectController::setUpAutomation() {
    automationTimer_ = scheduler_.repeating([this] { sampleAutomationNow(); });
    connect(transport_, &TransportController::playingChanged, this,
            &ProjectController::onAutomationPlayingChanged);
}

void ProjectController::onAutomationPlayingChanged() {
    if (!transport_->playing()) {
        stopAutomationRecording();
        return;
    }
    // Play while playing starts a new pass; the running one is kept first.
    if (automationRecording_) stopAutomationRecording();
    if (armedLanes_.empty()) return;
    for (ArmedLane& lane : armedLanes_) {
        lane.recorded.clear();
        lane.hasLast = false;
        lane.touched = false;
    }
    automationRecording_ = true;
    automationPassBeat_ = std::max(0.0, transport_->positionBeats());
    automationSampledBeat_ = -1.0;
    automationTimer_->start(std::chrono::milliseconds(40));
    Q_EMIT automationArmedChanged();
}

std::optional<double> ProjectController::readParameterValue(const ArmedLane& lane) const {
    const model::Track* track = nullptr;
    for (const model::Track& t : project_.tracks)
        if (t.id == lane.trackId) track = &t;
    if (track == nullptr) return std::nullopt;
    switch (lane.kind) {
    case Kind::TrackVolume:
        return track->volume;
    case Kind::TrackPan:
        return track->pan;
    case Kind::Instrument: {
        const std::string key = lane.key.toStdString();
        const nlohmann::json& config = track->instrumentConfig.get();
        if (config.is_object()) {
            const auto params = config.find("params");
            if (params != config.end() && params->is_object()) {
                const auto value = params->find(key);
                if (value != params->end() && value->is_number()) return value->get<double>();
            }
        }
        double fallback = 0.0;
        if (!findInstrumentParameter(*track, lane.key, nullptr, nullptr, &fallback, nullptr,
                                     nullptr, nullptr))
            return std::nullopt;
        return fallback;
    }
    case Kind::Device:
        break;
    }
    const model::Device* effect = findEffect(*track, lane.deviceId);
    if (effect == nullptr) return std::nullopt;
    const std::string key = lane.key.toStdString();
    const auto stored = effect->parameters.find(key);
    if (stored != effect->parameters.end()) return stored->second;
    if (const engine::KnobSpec* knob = findKnobOf(knobTable(effect->typeId), key))
        return static_cast<double>(knob->defaultValue);
    return std::nullopt;
}

void ProjectController::sampleAutomationNow() {
    if (!automationRecording_ || armedLanes_.empty()) return;
    const double beat = std::max(0.0, transport_->positionBeats());
    automationSampledBeat_ = std::max(automationSampledBeat_, beat);
    for (ArmedLane& lane : armedLanes_) {
        const std::optional<double> value = readParameterValue(lane);
        if (!value) continue;
        if (lane.hasLast && *value == lane.lastValue) continue;
        if (lane.hasLast && !lane.touched) {
            lane.touched = true;
            lane.touchBeat = beat;
        }
        lane.lastValue = *value;
        lane.hasLast = true;
        lane.recorded.push_back({beat, *value, {}});
    }
}

int ProjectController::stopAutomationRecording() {
    const bool running = automationRecording_;
    automationRecording_ = false;
    automationTimer_->stop();
    if (!running) return 0;
    // The pass ends where the transport paused or, after a stop (which puts
    // the position back to 0), where it was last sampled. When play starts,
    // the published position is still the previous one, so a sampled pass
    // is measured by its samples alone.
    const double position = transport_->positionBeats();
    automationPassBeat_ = automationSampledBeat_ >= 0.0 ? std::max(position, automationSampledBeat_)
                                                        : std::max(automationPassBeat_, position);
    int committed = 0;
    for (ArmedLane& lane : armedLanes_) {
        if (writeRecordedAutomation(lane)) ++committed;
        lane.recorded.clear();
        lane.hasLast = false;
        lane.touched = false;
    }
    Q_EMIT automationArmedChanged();
    if (committed > 0) setMessage(tr("Recorded automation for %n knob(s).", "", committed), false);
    return committed;
}

bool ProjectController::writeRecordedAutomation(const ArmedLane& lane) {
    if (lane.recorded.empty()) return false;
    // A knob whose track or effect went away during the pass has nowhere to go.
    const model::Track* track = nullptr;
    for (const model::Track& t : project_.tracks)
        if (t.id == lane.trackId) track = &t;
    if (track == nullptr) return false;
    if (lane.kind == Kind::Device && findEffect(*track, lane.deviceId) == nullptr) return false;

    const std::string key = lane.key.toStdString();
    std::vector<model::AutomationPoint> existing;
    for (const model::AutomationLane& current : track->automation)
        if (current.matches(lane.kind, lane.deviceId, key)) existing = current.points;
    const double end = automationPassBeat_;
    const double last = lane.recorded.back().beat;

    std::vector<model::AutomationPoint> points;
    if (automationMode_ == 0) {
        // Write replaces what the pass went over, from the knob's first sample
        // to the end of the pass, and keeps the points before and after.
        const double first = lane.recorded.front().beat;
        const double until = std::max(end, last);
        for (const auto& point : existing)
            if (point.beat < first) points.push_back(point);
        points.insert(points.end(), lane.recorded.begin(), lane.recorded.end());
        for (const auto& point : existing)
            if (point.beat > until) points.push_back(point);
    } else {
        if (!lane.touched) return false;
        for (const auto& point : existing)
            if (point.beat < lane.touchBeat) points.push_back(point);
        for (const auto& point : lane.recorded)
            if (point.beat >= lane.touchBeat) points.push_back(point);
        for (const auto& point : existing)
            if (point.beat > last) points.push_back(point);
        if (automationMode_ == 2 && end > last)
            points.push_back({end, lane.recorded.back().value, {}});
    }
    return execute(std::make_unique<model::SetAutomationCommand>(
        lane.trackId, lane.kind, lane.deviceId, key, sortedUnique(std::move(points))));
}

} // namespace vireon::app
