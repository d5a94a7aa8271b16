#pragma once

#include "app/project/editor.h"
#include "app/project/result.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vireon::app::project {

// Automation lanes: a knob named by a view resolved to a lane, point and
// lane edits as undo steps, lane descriptions, and the recording pass that
// samples armed knobs while the song plays.

// The volume lane runs 0..4 although the fader stops at 1.5: the renderer
// plays volume points up to 4 and stored projects hold such points, so a
// narrower range would rewrite them on the next edit.
inline constexpr double kAutomationVolumeMax = 4.0;

// A knob as a view names it. The target is "device" (an effect knob of the
// track's chain), "instrument" (a parameter key of the track's instrument),
// "track_volume" or "track_pan"; the device id matters for "device" only.
struct AutomationKnob {
    std::string trackId;
    std::string deviceId;
    std::string key;
    std::string target = "device";
};

// A knob's range, default and label.
struct KnobRange {
    double min = 0.0;
    double max = 0.0;
    double defaultValue = 0.0;
    std::string name;
    std::string unit;
};

// The facade's lookup of a parameter key of the track's instrument
// ("cutoff_hz", "pad36:gain", "layer1:amount"); none when it has no such knob.
using InstrumentKnobLookup =
    std::function<std::optional<KnobRange>(const model::Track& track, const std::string& key)>;
// The instruments' own parameters (app/project/instruments.h), built with
// their sounds from `samples_dir`.
InstrumentKnobLookup instrument_knob_lookup(const std::string& samples_dir);

// A knob found in the document: the lane it writes and `value` held in its
// range (a toggle snapped to its ends).
struct AutomationTarget {
    model::Uuid trackId;
    model::Uuid deviceId; // nil but for effect knobs
    std::string key;      // the lane key: the target text for track volume and pan
    model::AutomationTargetKind kind = model::AutomationTargetKind::Device;
    double value = 0.0;
};
std::optional<AutomationTarget> resolve_automation_target(const model::Project& project,
                                                          const AutomationKnob& knob, double value,
                                                          const InstrumentKnobLookup& instrument);

// Point and lane edits; an unresolved knob or a beat or value that is not
// finite is refused silently. Negative beats count as 0.
Result<> set_automation_point(const Editor& editor, const AutomationKnob& knob, double beat,
                              double value, const InstrumentKnobLookup& instrument);
// From a beat without a point, a point appears at `to_beat`.
Result<> move_automation_point(const Editor& editor, const AutomationKnob& knob, double from_beat,
                               double to_beat, double value,
                               const InstrumentKnobLookup& instrument);
// Needs the exact beat.
Result<> remove_automation_point(const Editor& editor, const AutomationKnob& knob, double beat,
                                 const InstrumentKnobLookup& instrument);
// A step also for a knob without a curve: the cards expect one step per click.
Result<> clear_automation(const Editor& editor, const AutomationKnob& knob,
                          const InstrumentKnobLookup& instrument);

// A lane with points as the views describe it.
struct LaneDescription {
    const model::AutomationLane* lane = nullptr;
    std::optional<std::string> deviceName; // instrument and effect lanes whose device is there
    std::optional<KnobRange> range;        // none for a knob no longer found
};
// The track's lanes with at least one point, in its lane order.
std::vector<LaneDescription> automation_lanes(const model::Track& track,
                                              const InstrumentKnobLookup& instrument);
std::size_t automation_lane_count(const model::Track& track);

// The track's own automatable knobs: volume, then pan.
struct TrackParameter {
    std::string key;
    std::string name;
    double min = 0.0;
    double max = 0.0;
    bool automated = false; // its lane has points
};
std::vector<TrackParameter> track_parameters(const model::Track& track);

enum class AutomationMode { Write = 0, Touch = 1, Latch = 2 };
// Exactly "write" or "latch"; any other text is touch.
AutomationMode automation_mode_named(const std::string& text);
std::string automation_mode_name(AutomationMode mode);

// One armed knob: the texts it was armed with, the lane it writes, and what
// the running pass noted of it.
struct ArmedLane {
    AutomationKnob named; // the texts given; the key is the lane key
    AutomationTarget lane;
    double lastValue = 0.0;
    bool hasLast = false;
    bool touched = false;
    double touchBeat = 0.0;
    std::vector<model::AutomationPoint> recorded; // in the order noted
};

// Armed knobs and the recording pass. The first sample of a pass is always
// noted, later ones only when the value changed; at the end each knob's notes
// are merged into its lane by the mode, one undo step per knob.
class AutomationRecorder {
public:
    AutomationMode mode() const { return mode_; }
    // Whether the mode changed.
    bool setMode(AutomationMode mode);

    // Arming an unresolved knob is refused silently; the value says whether
    // the armed list changed. A knob armed already, under any key that
    // resolves to the same lane, is not armed twice.
    Result<bool> arm(const model::Project& project, const AutomationKnob& knob,
                     const InstrumentKnobLookup& instrument);
    // Disarms the knobs armed with exactly these texts (the key compared
    // with the lane key); whether the list changed.
    bool disarm(const AutomationKnob& knob);
    bool armed(const AutomationKnob& knob) const;
    // Whether the list was not empty.
    bool clear();
    std::size_t armedCount() const { return armed_.size(); }
    bool recording() const { return recording_; }

    // Starts a pass at `beat` (0 when negative) when a knob is armed; a
    // running pass loses its notes. False when nothing is armed.
    bool start(double beat);
    // Notes the armed knobs' values at `beat` while a pass runs.
    void sample(const model::Project& project, double beat, const InstrumentKnobLookup& instrument);
    // Ends the pass at `position` (or where it was last sampled, when later)
    // and merges it; none when no pass ran, else the knobs written with the
    // status line's sentence when there are any.
    std::optional<Result<int>> stop(const Editor& editor, double position);

private:
    bool commit(const Editor& editor, const ArmedLane& lane) const;

    AutomationMode mode_ = AutomationMode::Touch;
    std::vector<ArmedLane> armed_;
    bool recording_ = false;
    double passBeat_ = 0.0;     // the pass's start; its end once it ends
    double sampledBeat_ = -1.0; // the largest beat sampled; -1 before the first
};

} // namespace vireon::app::project
