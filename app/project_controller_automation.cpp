// Automation lanes (app/project/automation.h): point and lane edits, lane
// descriptions for the views, and the recording pass that samples armed
// knobs while the transport plays.
#include "app/project_controller.h"

#include "app/project/automation.h"
#include "app/qt_texts.h"
#include "app/transport_controller.h"

#include <chrono>

namespace vireon::app {

namespace {

// Every edit, arm, disarm and armed query in this file names its knob through this helper, so the
// same four texts always give the same knob. The braces fill the fields by position, so the order
// here has to follow the struct. Nothing is checked: an unknown target or id passes through as
// plain text.
project::AutomationKnob knobNamed(const QString& track_id, const QString& device_id,
                                  const QString& key, const QString& target) {
    return {track_id.toStdString(), device_id.toStdString(), key.toStdString(),
            target.toStdString()};
}

// Target used by the overloads that take no target argument.
const QString kDeviceTarget = QStringLiteral("device");

// Turns one lane description into the map a view reads. The lane pointer is followed without a
// test, so it must be set, and the track it came from must still be alive. The keys target,
// deviceId, key and points are always present; the others depend on what the description holds.
QVariantMap laneMap(const project::LaneDescription& described) {
    const model::AutomationLane& lane = *described.lane;
    QVariantList points;
    points.reserve(static_cast<qsizetype>(lane.points.size()));
    for (const model::AutomationPoint& point : lane.points)
        points.append(QVariantMap{{"beat", point.beat}, {"value", point.value}});
    QVariantMap map{{"target", model::automation_target_name(lane.kind)},
                    {"deviceId", idText(lane.deviceId)},
                    {"key", QString::fromStdString(lane.key)},
                    {"points", points}};
    if (described.deviceName)
        map.insert("deviceName", QString::fromStdString(*described.deviceName));
    // A lane without a known range still shows its points, but name, unit, min and max are then
    // left out together, so a reader has to cope with their absence.
    if (const auto& range = described.range) {
        map.insert("name", QString::fromStdString(range->name));
        map.insert("unit", QString::fromStdString(range->unit));
        map.insert("min", range->min);
        map.insert("max", range->max);
    }
    return map;
}

} // namespace

// Built anew from samplesDir_ on each call, so a changed folder counts from the next edit or read
// on.
project::InstrumentKnobLookup ProjectController::instrumentKnobLookup() const {
    return project::instrument_knob_lookup(samplesDir_.toStdString());
}

// Point and lane edits

bool ProjectController::setAutomationPoint(const QString& track_id, const QString& device_id,
                                           const QString& key, double beat, double value,
                                           const QString& target) {
    return report(project::set_automation_point(editor(),
                                                knobNamed(track_id, device_id, key, target), beat,
                                                value, instrumentKnobLookup()))
        .ok();
}

bool ProjectController::setAutomationPoint(const QString& track_id, const QString& device_id,
                                           const QString& key, double beat, double value) {
    // The target must be passed on explicitly. Without it the call would pick this same overload
    // again and never end. The other short overloads below work the same way.
    return setAutomationPoint(track_id, device_id, key, beat, value, kDeviceTarget);
}

bool ProjectController::moveAutomationPoint(const QString& track_id, const QString& device_id,
                                            const QString& key, double from_beat, double to_beat,
                                            double value, const QString& target) {
    return report(project::move_automation_point(editor(),
                                                 knobNamed(track_id, device_id, key, target),
                                                 from_beat, to_beat, value, instrumentKnobLookup()))
        .ok();
}

bool ProjectController::moveAutomationPoint(const QString& track_id, const QString& device_id,
                                            const QString& key, double from_beat, double to_beat,
                                            double value) {
    return moveAutomationPoint(track_id, device_id, key, from_beat, to_beat, value, kDeviceTarget);
}

void ProjectController::removeAutomationPoint(const QString& track_id, const QString& device_id,
                                              const QString& key, double beat,
                                              const QString& target) {
    // The outcome goes to report() only; the caller gets no success value, unlike with setting or
    // moving a point.
    report(project::remove_automation_point(editor(), knobNamed(track_id, device_id, key, target),
                                            beat, instrumentKnobLookup()));
}

void ProjectController::removeAutomationPoint(const QString& track_id, const QString& device_id,
                                              const QString& key, double beat) {
    removeAutomationPoint(track_id, device_id, key, beat, kDeviceTarget);
}

void ProjectController::clearAutomation(const QString& track_id, const QString& device_id,
                                        const QString& key, const QString& target) {
    report(project::clear_automation(editor(), knobNamed(track_id, device_id, key, target),
                                     instrumentKnobLookup()));
}

void ProjectController::clearAutomation(const QString& track_id, const QString& device_id,
                                        const QString& key) {
    clearAutomation(track_id, device_id, key, kDeviceTarget);
}

// Reads

QVariantList ProjectController::automationLanes(const QString& track_id) const {
    QVariantList lanes;
    // An unknown track gives an empty list, not an error.
    if (const model::Track* track = findTrack(track_id))
        for (const project::LaneDescription& lane :
             project::automation_lanes(*track, instrumentKnobLookup()))
            lanes.append(laneMap(lane));
    return lanes;
}

int ProjectController::automationLaneCount(const QString& track_id) const {
    const model::Track* track = findTrack(track_id);
    // Counts without the knob lookup, so this is lighter than building the lane descriptions.
    return track == nullptr ? 0 : static_cast<int>(project::automation_lane_count(*track));
}

// Describes all lanes of the track to return one, so a loop over every index repeats that work
// each time; automationLanes does it once. An unknown track or a bad index gives an empty map.
QVariantMap ProjectController::automationLaneAt(const QString& track_id, int index) const {
    const model::Track* track = findTrack(track_id);
    if (track == nullptr || index < 0) return {};
    const std::vector<project::LaneDescription> lanes =
        project::automation_lanes(*track, instrumentKnobLookup());
    // With 3 lanes, index 2 is the last one served and index 3 gives an empty map. Negative values
    // were turned away above, before the cast to an unsigned type.
    if (static_cast<std::size_t>(index) >= lanes.size()) return {};
    return laneMap(lanes[static_cast<std::size_t>(index)]);
}

QVariantList ProjectController::trackParameters(const QString& track_id) const {
    const model::Track* track = findTrack(track_id);
    if (track == nullptr) return {};
    QVariantList rows;
    // Unit and kind are fixed texts for every row here; only the key, name, range and automated
    // flag come from the track.
    for (const project::TrackParameter& knob : project::track_parameters(*track))
        rows.append(QVariantMap{{"key", QString::fromStdString(knob.key)},
                                {"name", QString::fromStdString(knob.name)},
                                {"unit", ""},
                                {"min", knob.min},
                                {"max", knob.max},
                                {"kind", "continuous"},
                                {"automated", knob.automated}});
    return rows;
}

QString ProjectController::automationMode() const {
    return QString::fromStdString(project::automation_mode_name(automation_.mode()));
}

void ProjectController::setAutomationMode(const QString& mode) {
    // A mode change shares its signal with arming and with the start and end of a pass, so a
    // listener has to read all of these again.
    if (automation_.setMode(project::automation_mode_named(mode.toStdString())))
        Q_EMIT automationArmedChanged();
}

// Arming

bool ProjectController::setAutomationArmed(const QString& track_id, const QString& device_id,
                                           const QString& key, bool armed, const QString& target) {
    const project::AutomationKnob knob = knobNamed(track_id, device_id, key, target);
    // The result carries two answers: ok tells whether the request was accepted, the value whether
    // anything changed. The disarm answer is wrapped so that both branches have one type.
    const project::Result<bool> changed =
        armed ? automation_.arm(project_, knob, instrumentKnobLookup())
              : project::Result<bool>(automation_.disarm(knob));
    // An accepted request that changes nothing returns true without a signal. The ok test comes
    // first, so the value is read only from a successful result.
    if (changed.ok() && changed.value()) Q_EMIT automationArmedChanged();
    return changed.ok();
}

bool ProjectController::setAutomationArmed(const QString& track_id, const QString& device_id,
                                           const QString& key, bool armed) {
    return setAutomationArmed(track_id, device_id, key, armed, kDeviceTarget);
}

bool ProjectController::automationArmed(const QString& track_id, const QString& device_id,
                                        const QString& key, const QString& target) const {
    return automation_.armed(knobNamed(track_id, device_id, key, target));
}

bool ProjectController::automationArmed(const QString& track_id, const QString& device_id,
                                        const QString& key) const {
    return automationArmed(track_id, device_id, key, kDeviceTarget);
}

void ProjectController::clearAutomationArmed() {
    if (automation_.clear()) Q_EMIT automationArmedChanged();
}

// The pass

void ProjectController::setUpAutomation() {
    // The timer is made before the signal is connected because the playing handler and
    // stopAutomationRecording use it without a null test. The callback captures this, so the timer
    // must not fire after the controller is gone.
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
    if (automation_.recording()) stopAutomationRecording();
    // When no pass starts, the timer stays idle and no signal is sent.
    if (!automation_.start(transport_->positionBeats())) return;
    // A 40 ms interval asks for 25 samples a second. At 120 beats a minute a beat lasts 500 ms, so
    // samples lie about 0.08 beats apart.
    automationTimer_->start(std::chrono::milliseconds(40));
    Q_EMIT automationArmedChanged();
}

// Runs on each timer tick. It hands over project_ but not the editor, which the pass receives only
// when stopAutomationRecording ends it.
void ProjectController::sampleAutomationNow() {
    automation_.sample(project_, transport_->positionBeats(), instrumentKnobLookup());
}

int ProjectController::stopAutomationRecording() {
    // Stopped first, so that no further tick is due once the pass is closed.
    automationTimer_->stop();
    const std::optional<project::Result<int>> pass =
        automation_.stop(editor(), transport_->positionBeats());
    // No result means no pass was running, so a stop of the transport without one sends no signal
    // and reports nothing.
    if (!pass) return 0;
    Q_EMIT automationArmedChanged();
    return report(*pass).value();
}

} // namespace vireon::app
