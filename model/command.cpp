/*
 * Supplies the lookups that commands use to turn stored ids into positions just before an edit.
 * The index functions share one linear search and differ only in the list and the error text, so a
 * stale id ends in an exception instead of a bad index. lane_points builds on the track lookup but
 * reports a missing lane through an empty optional.
 */
#include "model/command.h"

#include <stdexcept>

namespace vireon::model {

bool Command::mergeWith(const Command&) {
    return false;
}

namespace {
template <class Record>
std::size_t index_by_id(const std::vector<Record>& list, const Uuid& id, const char* message) {
    // The first match wins if two records share an id.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id) return i;
    throw std::invalid_argument(message);
}
} // namespace

std::size_t index_of_track(const Project& project, const Uuid& trackId) {
    return index_by_id(project.tracks, trackId, "no track with that id");
}

std::size_t index_of_clip(const Track& track, const Uuid& clipId) {
    return index_by_id(track.clips, clipId, "no clip with that id");
}

std::size_t index_of_device(const Track& track, const Uuid& deviceId) {
    return index_by_id(track.devices, deviceId, "no device with that id");
}

std::size_t index_of_note_effect(const Track& track, const Uuid& effectId) {
    return index_by_id(track.noteEffects, effectId, "no note effect with that id");
}

std::size_t index_of_note(const Clip& clip, const Uuid& noteId) {
    return index_by_id(clip.notes, noteId, "no note with that id");
}

// No value means the track has no such lane, while an empty vector means a lane without points; a
// missing track throws from index_of_track.
std::optional<std::vector<AutomationPoint>> lane_points(const Project& project, const Uuid& trackId,
                                                        AutomationTargetKind kind,
                                                        const Uuid& deviceId,
                                                        const std::string& key) {
    const Track& track = project.tracks[index_of_track(project, trackId)];
    for (const auto& lane : track.automation)
        if (lane.matches(kind, deviceId, key)) return lane.points;
    return std::nullopt;
}

std::string lane_display_name(AutomationTargetKind kind, const std::string& key) {
    if (kind == AutomationTargetKind::TrackVolume) return "track volume";
    if (kind == AutomationTargetKind::TrackPan) return "track pan";
    return key;
}

} // namespace vireon::model
