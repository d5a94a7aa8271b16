/*
 * Turns a knob named by texts into a lane of the document and changes that lane, by single edits
 * or by a curve recorded while the song plays. The edits and arming go through
 * resolve_automation_target, which finds the lane and holds the value in the knob's range; the
 * edits then hand a command to the Editor. The recorder keeps its resolved knobs between calls:
 * arm fills the list, start empties the notes, sample reads the knobs' current values from the
 * document, and stop merges the notes into the lanes. The document may change between those calls,
 * so the recorder finds tracks and effects by id each time.
 */
#include "app/project/automation.h"

#include "app/project/instruments.h"
#include "app/project/knobs.h"
#include "model/automation_commands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>

namespace vireon::app::project {

namespace {

using Kind = model::AutomationTargetKind;

// `value` held in min..max; a range upside down gives its max.
double heldIn(double value, double min, double max) {
    // NaN fails both comparisons and would come back unchanged, which is why the point edits
    // refuse it before they resolve the knob.
    if (value > max) return max;
    if (value < min) return min;
    return value;
}

// Keeps other texts away from parse_automation_target in the resolver, so the kind used there
// stands for one of these four.
bool knownAutomationTarget(const std::string& target) {
    return target == "device" || target == "instrument" || target == "track_volume" ||
           target == "track_pan";
}

// The pointer leads into the project's track list and holds only as long as that list is not
// changed.
const model::Track* automatedTrack(const model::Project& project, const model::Uuid& id) {
    for (const model::Track& track : project.tracks)
        if (track.id == id) return &track;
    return nullptr;
}

// Searches one track's chain, so an effect id that belongs to another track is not found.
const model::Device* automatedEffect(const model::Track& track, const model::Uuid& id) {
    for (const model::Device& device : track.devices)
        if (device.id == id) return &device;
    return nullptr;
}

// Entries without an id are passed over, since a std::string must not be compared with a null
// pointer.
const engine::KnobSpec* effectKnob(const std::string& typeId, const std::string& key) {
    for (const engine::KnobSpec& knob : knob_table(typeId))
        if (knob.id != nullptr && key == knob.id) return &knob;
    return nullptr;
}

// A lane whose points were all removed counts as not automated, the same rule automation_lanes and
// automation_lane_count follow.
bool hasPointsOf(const model::Track& track, Kind kind) {
    return std::any_of(track.automation.begin(), track.automation.end(),
                       [&](const model::AutomationLane& lane) {
                           return lane.kind == kind && !lane.points.empty();
                       });
}

// Later points win at equal beats; the order is otherwise kept.
std::vector<model::AutomationPoint> sortedUnique(std::vector<model::AutomationPoint> points) {
    // The sort has to be stable, because the order of the input decides which of two points at one
    // beat survives. From (1, 0.2), (2, 0.5), (2, 0.9) the result is (1, 0.2), (2, 0.9).
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& a, const auto& b) { return a.beat < b.beat; });
    std::vector<model::AutomationPoint> out;
    out.reserve(points.size());
    for (model::AutomationPoint& point : points) {
        // Beats are compared exactly: points at 2.0 and 2.0001 both stay.
        if (!out.empty() && out.back().beat == point.beat)
            out.back() = std::move(point);
        else
            out.push_back(std::move(point));
    }
    return out;
}

// The knob's current value; none when its track, effect or parameter is gone.
std::optional<double> currentValue(const model::Project& project, const ArmedLane& armed,
                                   const InstrumentKnobLookup& instrument) {
    const model::Track* track = automatedTrack(project, armed.lane.trackId);
    if (track == nullptr) return std::nullopt;
    const std::string& key = armed.lane.key;
    switch (armed.lane.kind) {
    case Kind::TrackVolume:
        return track->volume;
    case Kind::TrackPan:
        return track->pan;
    case Kind::Instrument: {
        // A number stored under "params" wins. Without one the knob counts as standing at its
        // default, provided the lookup knows the key.
        const nlohmann::json& config = track->instrumentConfig.get();
        if (config.is_object())
            if (const auto params = config.find("params");
                params != config.end() && params->is_object())
                if (const auto value = params->find(key);
                    value != params->end() && value->is_number())
                    return value->get<double>();
        const std::optional<KnobRange> range = instrument(*track, key);
        if (!range) return std::nullopt;
        return range->defaultValue;
    }
    case Kind::Device:
        break;
    }
    const model::Device* effect = automatedEffect(*track, armed.lane.deviceId);
    if (effect == nullptr) return std::nullopt;
    // A stored value is taken even when the effect's knob table does not list the key; the table
    // only supplies the default.
    if (const auto stored = effect->parameters.find(key); stored != effect->parameters.end())
        return stored->second;
    if (const engine::KnobSpec* knob = effectKnob(effect->typeId, key))
        return static_cast<double>(knob->defaultValue);
    return std::nullopt;
}

} // namespace

// The folder is captured by value, so the lookup may be kept after the caller's string is gone.
InstrumentKnobLookup instrument_knob_lookup(const std::string& samples_dir) {
    return [samples_dir](const model::Track& track,
                         const std::string& key) -> std::optional<KnobRange> {
        const std::optional<InstrumentParameter> found =
            find_instrument_parameter(track, key, samples_dir);
        if (!found) return std::nullopt;
        return KnobRange{found->min, found->max, found->defaultValue, found->name, found->unit};
    };
}

// Resolution

std::optional<AutomationTarget> resolve_automation_target(const model::Project& project,
                                                          const AutomationKnob& knob, double value,
                                                          const InstrumentKnobLookup& instrument) {
    AutomationTarget found;
    model::Uuid trackId;
    if (!model::parse_uuid(knob.trackId, trackId) || !knownAutomationTarget(knob.target))
        return std::nullopt;
    const model::Track* track = automatedTrack(project, trackId);
    if (track == nullptr) return std::nullopt;
    found.trackId = trackId;
    found.kind = model::parse_automation_target(knob.target);
    switch (found.kind) {
    case Kind::TrackVolume:
    case Kind::TrackPan: {
        const bool volume = found.kind == Kind::TrackVolume;
        // The knob's own key is ignored here: the target text is the lane key, so a volume knob
        // named with any key reaches the same lane.
        found.key = knob.target;
        // A volume of 5 is held at 4, a pan of -1.5 at -1.
        found.value = volume ? heldIn(value, 0.0, kAutomationVolumeMax) : heldIn(value, -1.0, 1.0);
        return found;
    }
    case Kind::Instrument: {
        // The lookup does two jobs: no answer means there is no such knob, and an answer gives the
        // range to hold the value in.
        const std::optional<KnobRange> range = instrument(*track, knob.key);
        if (!range) return std::nullopt;
        found.key = knob.key;
        found.value = heldIn(value, range->min, range->max);
        return found;
    }
    case Kind::Device:
        break;
    }
    model::Uuid device;
    // Parsed only now, so an empty or malformed device id does no harm to track and instrument
    // knobs, which have returned already.
    if (!model::parse_uuid(knob.deviceId, device)) return std::nullopt;
    const model::Device* effect = automatedEffect(*track, device);
    if (effect == nullptr) return std::nullopt;
    const engine::KnobSpec* entry = effectKnob(effect->typeId, knob.key);
    if (entry == nullptr) return std::nullopt;
    const double min = entry->min;
    const double max = entry->max;
    found.key = knob.key;
    found.value = heldIn(value, min, max);
    // The threshold is a plain 0.5, not the middle of the range. For a toggle of 0..1, 0.49 gives
    // 0 and 0.5 gives 1.
    if (entry->kind == engine::KnobKind::Toggle) found.value = found.value >= 0.5 ? max : min;
    found.deviceId = device;
    return found;
}

// Point and lane edits

Result<> set_automation_point(const Editor& editor, const AutomationKnob& knob, double beat,
                              double value, const InstrumentKnobLookup& instrument) {
    if (!std::isfinite(beat) || !std::isfinite(value)) return refused();
    const auto found = resolve_automation_target(editor.document(), knob, value, instrument);
    if (!found) return refused();
    // A negative beat is moved to 0, so the lane gets no point before the song's start.
    editor.execute(std::make_unique<model::SetAutomationPointCommand>(
        found->trackId, found->kind, found->deviceId, found->key, std::max(0.0, beat),
        found->value));
    return done();
}

Result<> move_automation_point(const Editor& editor, const AutomationKnob& knob, double from_beat,
                               double to_beat, double value,
                               const InstrumentKnobLookup& instrument) {
    if (!std::isfinite(from_beat) || !std::isfinite(to_beat) || !std::isfinite(value))
        return refused();
    const auto found = resolve_automation_target(editor.document(), knob, value, instrument);
    if (!found) return refused();
    // The source beat is held at 0 just as set_automation_point does it, so a point set at -1,
    // which lies at 0, is also found from -1.
    editor.execute(std::make_unique<model::MoveAutomationPointCommand>(
        found->trackId, found->kind, found->deviceId, found->key, std::max(0.0, from_beat),
        std::max(0.0, to_beat), found->value));
    return done();
}

Result<> remove_automation_point(const Editor& editor, const AutomationKnob& knob, double beat,
                                 const InstrumentKnobLookup& instrument) {
    if (!std::isfinite(beat)) return refused();
    // The 0.0 only fills the parameter: the command takes the lane from the result and leaves the
    // value unused.
    const auto found = resolve_automation_target(editor.document(), knob, 0.0, instrument);
    if (!found) return refused();
    return editor.run(std::make_unique<model::EraseAutomationPointCommand>(
        found->trackId, found->kind, found->deviceId, found->key, beat));
}

Result<> clear_automation(const Editor& editor, const AutomationKnob& knob,
                          const InstrumentKnobLookup& instrument) {
    const auto found = resolve_automation_target(editor.document(), knob, 0.0, instrument);
    if (!found) return refused();
    // Replaces the whole curve with an empty one; the reads below leave out a lane without points.
    return editor.run(std::make_unique<model::SetAutomationCommand>(
        found->trackId, found->kind, found->deviceId, found->key,
        std::vector<model::AutomationPoint>{}));
}

// Reads

std::vector<LaneDescription> automation_lanes(const model::Track& track,
                                              const InstrumentKnobLookup& instrument) {
    std::vector<LaneDescription> lanes;
    for (const model::AutomationLane& lane : track.automation) {
        if (lane.points.empty()) continue;
        LaneDescription& described = lanes.emplace_back();
        // Points into the track's own lanes, so the descriptions must not be used after the track
        // changes or goes away.
        described.lane = &lane;
        switch (lane.kind) {
        case Kind::TrackVolume:
            described.range = KnobRange{0.0, kAutomationVolumeMax, 0.0, "Volume", ""};
            break;
        case Kind::TrackPan:
            described.range = KnobRange{-1.0, 1.0, 0.0, "Pan", ""};
            break;
        case Kind::Instrument:
            described.deviceName = track.instrumentPatch;
            described.range = instrument(track, lane.key);
            // May be none for a key the instrument does not have; the lane is listed all the same,
            // with the patch as its device name.
            break;
        case Kind::Device: {
            const model::Device* effect = automatedEffect(track, lane.deviceId);
            // Leaves the switch, not the loop: a lane whose effect is gone stays in the list,
            // without device name or range.
            if (effect == nullptr) break;
            described.deviceName = effect->name.empty() ? effect->typeId : effect->name;
            // Label and unit may be null in the table and become empty text, because a std::string
            // cannot be built from a null pointer.
            if (const engine::KnobSpec* knob = effectKnob(effect->typeId, lane.key))
                described.range = KnobRange{knob->min, knob->max, knob->defaultValue,
                                            knob->label != nullptr ? knob->label : "",
                                            knob->unit != nullptr ? knob->unit : ""};
            break;
        }
        }
    }
    return lanes;
}

// Counts by the same condition automation_lanes filters by, so the number equals the length of
// that list.
std::size_t automation_lane_count(const model::Track& track) {
    return static_cast<std::size_t>(
        std::count_if(track.automation.begin(), track.automation.end(),
                      [](const model::AutomationLane& lane) { return !lane.points.empty(); }));
}

// These ranges repeat the ones resolve_automation_target holds track values in; change both
// together, or views will offer values that get cut off.
std::vector<TrackParameter> track_parameters(const model::Track& track) {
    return {
        {"track_volume", "Volume", 0.0, kAutomationVolumeMax,
         hasPointsOf(track, Kind::TrackVolume)},
        {"track_pan", "Pan", -1.0, 1.0, hasPointsOf(track, Kind::TrackPan)},
    };
}

// The comparison minds upper and lower case, so "Write" gives touch.
AutomationMode automation_mode_named(const std::string& text) {
    if (text == "write") return AutomationMode::Write;
    if (text == "latch") return AutomationMode::Latch;
    return AutomationMode::Touch;
}

// Each name returned here leads back to the same mode through automation_mode_named.
std::string automation_mode_name(AutomationMode mode) {
    switch (mode) {
    case AutomationMode::Write:
        return "write";
    case AutomationMode::Latch:
        return "latch";
    case AutomationMode::Touch:
        break;
    }
    return "touch";
}

// Arming

bool AutomationRecorder::setMode(AutomationMode mode) {
    // The mode is read only when stop merges the notes, so a change during a pass applies to the
    // whole pass, including what was noted before.
    if (mode == mode_) return false;
    mode_ = mode;
    return true;
}

Result<bool> AutomationRecorder::arm(const model::Project& project, const AutomationKnob& knob,
                                     const InstrumentKnobLookup& instrument) {
    // Only the lane matters for arming, so any value would do; what gets recorded is read from the
    // document in sample.
    const auto found = resolve_automation_target(project, knob, 0.0, instrument);
    if (!found) return refused();
    // Records hold the lane key: a track target armed with another key (or
    // none) is found under its own.
    AutomationKnob named = knob;
    named.key = found->key;
    if (armed(named)) return false;
    ArmedLane lane;
    lane.named = std::move(named);
    lane.lane = *found;
    // A knob armed while a pass runs joins it at the next sample, and that sample becomes its
    // first note.
    armed_.push_back(std::move(lane));
    return true;
}

// Compares the texts without resolving them, so a volume knob must be named with its lane key
// "track_volume". Notes the running pass took of the knob go with it, and stop then writes nothing
// for it.
bool AutomationRecorder::disarm(const AutomationKnob& knob) {
    const Kind kind = model::parse_automation_target(knob.target);
    return std::erase_if(armed_, [&](const ArmedLane& lane) {
               return lane.named.trackId == knob.trackId && lane.named.deviceId == knob.deviceId &&
                      lane.named.key == knob.key && lane.lane.kind == kind;
           }) > 0;
}

// Must use the same test as disarm, so that a knob reported as armed is one disarm can remove.
bool AutomationRecorder::armed(const AutomationKnob& knob) const {
    const Kind kind = model::parse_automation_target(knob.target);
    return std::any_of(armed_.begin(), armed_.end(), [&](const ArmedLane& lane) {
        return lane.named.trackId == knob.trackId && lane.named.deviceId == knob.deviceId &&
               lane.named.key == knob.key && lane.lane.kind == kind;
    });
}

// Leaves recording_ as it is. After a clear during a pass, sample returns early and stop answers 0
// knobs instead of none.
bool AutomationRecorder::clear() {
    if (armed_.empty()) return false;
    armed_.clear();
    return true;
}

// The pass

bool AutomationRecorder::start(double beat) {
    if (armed_.empty()) return false;
    for (ArmedLane& lane : armed_) {
        lane.recorded.clear();
        lane.hasLast = false;
        lane.touched = false;
    }
    recording_ = true;
    passBeat_ = std::max(0.0, beat);
    // Sampled beats are held at 0 or above, so -1 can only mean that the pass has no sample yet.
    sampledBeat_ = -1.0;
    return true;
}

void AutomationRecorder::sample(const model::Project& project, double beat,
                                const InstrumentKnobLookup& instrument) {
    if (!recording_ || armed_.empty()) return;
    beat = std::max(0.0, beat);
    // Keeps the furthest beat even when the position jumps back: samples at 6, 8 and 4 leave 8.
    sampledBeat_ = std::max(sampledBeat_, beat);
    for (ArmedLane& lane : armed_) {
        const std::optional<double> value = currentValue(project, lane, instrument);
        // A knob that cannot be read now is left out of this sample only; its earlier notes stay,
        // and commit decides whether they can still be written.
        if (!value) continue;
        if (lane.hasLast && *value == lane.lastValue) continue;
        // The first sample is just a baseline; the knob counts as touched at the first value that
        // differs from it. Samples of 0.5 at beat 1, 0.5 at 2 and 0.8 at 3 leave the notes (1,
        // 0.5) and (3, 0.8), with touchBeat 3.
        if (lane.hasLast && !lane.touched) {
            lane.touched = true;
            lane.touchBeat = beat;
        }
        lane.lastValue = *value;
        lane.hasLast = true;
        lane.recorded.push_back({beat, *value, {}});
    }
}

// Fixes the end of the pass before merging, because commit reads it from passBeat_. A pass started
// at 16, sampled up to 24 and stopped with the position at 0 ends at 24; without samples it would
// end at 16.
std::optional<Result<int>> AutomationRecorder::stop(const Editor& editor, double position) {
    const bool running = recording_;
    // Cleared ahead of the returns, so a second stop finds no pass and gives none.
    recording_ = false;
    if (!running) return std::nullopt;
    // The pass ends where the transport paused or, after a stop (which puts
    // the position back to 0), where it was last sampled. When play starts,
    // the published position is still the previous one, so a sampled pass
    // is measured by its samples alone.
    passBeat_ =
        sampledBeat_ >= 0.0 ? std::max(position, sampledBeat_) : std::max(passBeat_, position);
    int committed = 0;
    for (ArmedLane& lane : armed_) {
        // Each knob is committed by a command of its own and so can be undone by itself. The notes
        // are dropped whether or not the lane was written, and the knob stays armed for the next
        // pass.
        if (commit(editor, lane)) ++committed;
        lane.recorded.clear();
        lane.hasLast = false;
        lane.touched = false;
    }
    // A pass that wrote nothing gives 0 without a sentence, which callers can tell apart from no
    // pass at all.
    if (committed == 0) return Result<int>(0);
    return Result<int>(committed,
                       "Recorded automation for " + std::to_string(committed) + " knob(s).");
}

bool AutomationRecorder::commit(const Editor& editor, const ArmedLane& lane) const {
    if (lane.recorded.empty()) return false;
    // A knob whose track or effect went away during the pass has nowhere to go.
    const AutomationTarget& target = lane.lane;
    const model::Track* track = automatedTrack(editor.document(), target.trackId);
    if (track == nullptr) return false;
    // Asked for effect knobs only, since the device id is nil for the other kinds.
    if (target.kind == Kind::Device && automatedEffect(*track, target.deviceId) == nullptr)
        return false;

    std::vector<model::AutomationPoint> existing;
    // Works on a copy of the curve, because the command below sets the whole lane at once. When no
    // lane matches, the copy stays empty and the notes alone form the new curve.
    for (const model::AutomationLane& current : track->automation)
        if (current.matches(target.kind, target.deviceId, target.key)) existing = current.points;
    const double end = passBeat_;
    // Usually earlier than the end of the pass, as a knob that stops moving adds no further notes.
    const double last = lane.recorded.back().beat;

    std::vector<model::AutomationPoint> points;
    // Needs no touch: a knob that never moved still has its baseline note, which then replaces the
    // curve from there to the end. With points at 0, 2, 5 and 9, notes at 1 and 3 and an end at 6,
    // the lane becomes 0, 1, 3, 9.
    if (mode_ == AutomationMode::Write) {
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
        // A knob that was not moved keeps its old curve; its baseline note alone must not change
        // the lane.
        if (!lane.touched) return false;
        for (const auto& point : existing)
            if (point.beat < lane.touchBeat) points.push_back(point);
        // Drops the baseline, which was noted before the touch. In touch mode, points at 0, 2, 5
        // and 9 with a baseline at 1 and changes at 3 and 4 give 0, 2, 3, 4, 5, 9.
        for (const auto& point : lane.recorded)
            if (point.beat >= lane.touchBeat) points.push_back(point);
        for (const auto& point : existing)
            if (point.beat > last) points.push_back(point);
        if (mode_ == AutomationMode::Latch && end > last)
            points.push_back({end, lane.recorded.back().value, {}});
    }
    // The sort is needed because a position that jumped back during the pass leaves notes out of
    // order; where two fall on one beat, the one added later wins. The answer of execute decides
    // whether stop counts this knob.
    return editor.execute(std::make_unique<model::SetAutomationCommand>(
        target.trackId, target.kind, target.deviceId, target.key, sortedUnique(std::move(points))));
}

} // namespace vireon::app::project
