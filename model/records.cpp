/*
 * Converts automation targets and track kinds to and from the text that files carry, keeps a
 * device's sidechain source inside its extras, and builds a Project from values already read. The
 * two parsers differ on unknown text: one falls back to a kind, the other returns nothing. The
 * long constructor reconciles the single tempo value with the tempo list, so both agree once it
 * returns.
 */
#include "model/records.h"
#include "core/text_cap.h"

#include <nlohmann/json.hpp>

namespace vireon::model {

AutomationTargetKind parse_automation_target(const std::string& text) {
    if (text == "instrument") return AutomationTargetKind::Instrument;
    if (text == "track_volume") return AutomationTargetKind::TrackVolume;
    if (text == "track_pan") return AutomationTargetKind::TrackPan;
    // Unknown text is indistinguishable from "device" here, so a caller that must reject it has to
    // check the text itself.
    return AutomationTargetKind::Device;
}

const char* automation_target_name(AutomationTargetKind kind) {
    switch (kind) {
    case AutomationTargetKind::Instrument:
        return "instrument";
    case AutomationTargetKind::TrackVolume:
        return "track_volume";
    case AutomationTargetKind::TrackPan:
        return "track_pan";
    default:
        return "device";
    }
}

const char* track_kind_name(TrackKind kind) {
    switch (kind) {
    case TrackKind::Audio:
        return "audio";
    case TrackKind::Group:
        return "group";
    case TrackKind::Return:
        return "return";
    default:
        return "midi";
    }
}

// Compares against track_kind_name, so the spellings live in one place. A new kind needs both a
// case there and an entry in this list; without the case it would be named "midi".
std::optional<TrackKind> parse_track_kind(std::string_view name) {
    for (const TrackKind kind :
         {TrackKind::Midi, TrackKind::Audio, TrackKind::Group, TrackKind::Return}) {
        if (name == track_kind_name(kind)) return kind;
    }
    return std::nullopt;
}

std::string sidechain_source(const Device& device) {
    const auto& extras = device.extras.get();
    if (!extras.is_object()) return {};
    const auto it = extras.find("sidechain");
    // The type check comes before get, which throws on a value that is not a string.
    if (it == extras.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

void set_sidechain_source(Device& device, const std::string& trackId) {
    auto& extras = device.extras.get_mutable();
    if (!extras.is_object()) extras = nlohmann::json::object();
    if (!trackId.empty()) {
        extras["sidechain"] = trackId;
    } else {
        // Erasing a key that is absent does nothing, so clearing twice is harmless.
        extras.erase("sidechain");
    }
}

Project::Project() : id(generate_uuid()) {}

Project::Project(Uuid id_, std::string name_, double tempoBpm_, std::vector<Track> tracks_,
                 nlohmann::json extras_, bool loopEnabled_, double loopStartBeats_,
                 double loopEndBeats_, double masterVolume_, std::vector<Device> masterDevices_,
                 std::vector<TempoEvent> tempoEvents_,
                 std::vector<TimeSignatureEvent> timeSignatureEvents_, double editorPlayheadBeats_,
                 double timelineViewStartBeats_, double sessionViewScroll_,
                 std::int32_t activeView_)
    : id(id_), name(core::capped_text(std::move(name_))), tempoBpm(tempoBpm_),
      loopEnabled(loopEnabled_), loopStartBeats(loopStartBeats_), loopEndBeats(loopEndBeats_),
      editorPlayheadBeats(editorPlayheadBeats_), timelineViewStartBeats(timelineViewStartBeats_),
      sessionViewScroll(sessionViewScroll_), activeView(activeView_),
      masterDevices(std::move(masterDevices_)), masterVolume(masterVolume_),
      tracks(std::move(tracks_)) {
    if (extras_.is_object()) extras = JsonValue(std::move(extras_));
    if (!tempoEvents_.empty()) {
        tempoEvents = std::move(tempoEvents_);
        // The list wins over the argument: tempoBpm_ 90 with a first event of 140 gives 140.
        tempoBpm = tempoEvents.front().bpm;
    } else if (tempoBpm != 120.0) {
        // With no list, the default event at tick 0 takes the given tempo, so 90 gives one event
        // of 90.
        tempoEvents.front().bpm = tempoBpm;
    }
    // An empty list keeps the default 4/4 at tick 0.
    if (!timeSignatureEvents_.empty()) timeSignatureEvents = std::move(timeSignatureEvents_);
}

} // namespace vireon::model
