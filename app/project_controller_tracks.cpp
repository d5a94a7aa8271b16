// Tracks and the mixer: adding, copying, removing and renaming tracks, mute,
// solo, volume, pan, group routing, sends and the master volume.
#include "app/project_controller.h"

#include "model/track_commands.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace vireon::app {

namespace {

constexpr double kMaxVolume = 1.5;

// Rounded to 0.01, halves away from zero; no value for a number that is not finite.
std::optional<double> hundredths(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return std::round(value * 100.0) / 100.0;
}

bool nameTaken(const model::Project& project, const std::string& name) {
    return std::any_of(project.tracks.begin(), project.tracks.end(),
                       [&](const model::Track& t) { return t.name == name; });
}

// `prefix` followed by the smallest number from `first` that no track bears.
std::string freeName(const model::Project& project, const std::string& prefix, std::size_t first) {
    for (std::size_t n = first;; ++n) {
        std::string name = prefix + std::to_string(n);
        if (!nameTaken(project, name)) return name;
    }
}

const model::Send* sendTo(const model::Track& track, const model::Uuid& target) {
    for (const model::Send& send : track.sends)
        if (send.target == target) return &send;
    return nullptr;
}

const model::Track* trackById(const model::Project& project, const model::Uuid& id) {
    for (const model::Track& track : project.tracks)
        if (track.id == id) return &track;
    return nullptr;
}

// True when routing `track` into `group` would make the track sum into itself.
bool routesBackTo(const model::Project& project, const model::Uuid& track,
                  const model::Uuid& group) {
    std::set<model::Uuid> seen;
    for (model::Uuid at = group; !model::is_nil(at);) {
        if (at == track) return true;
        if (!seen.insert(at).second) return true; // a loop already stored
        const model::Track* next = trackById(project, at);
        if (next == nullptr) return false;
        at = next->groupId;
    }
    return false;
}

// New ids for the copy, its clips, notes and devices; lanes and macros that
// name one of the source's devices name the copy's device instead.
void giveNewIds(model::Track& copy) {
    copy.id = model::generate_uuid();
    for (model::Clip& clip : copy.clips) {
        clip.id = model::generate_uuid();
        for (model::Note& note : clip.notes) note.id = model::generate_uuid();
    }
    std::map<model::Uuid, model::Uuid> devices;
    for (model::Device& device : copy.devices) {
        const model::Uuid fresh = model::generate_uuid();
        devices.emplace(device.id, fresh);
        device.id = fresh;
    }
    auto remap = [&](model::Uuid& id) {
        auto found = devices.find(id);
        if (found != devices.end()) id = found->second;
    };
    for (model::AutomationLane& lane : copy.automation)
        if (lane.kind == model::AutomationTargetKind::Device) remap(lane.deviceId);
    for (model::Macro& macro : copy.macros)
        for (model::MacroTarget& target : macro.targets) remap(target.deviceId);
}

} // namespace

QString ProjectController::addTrack() {
    const model::Uuid id = model::generate_uuid();
    execute(std::make_unique<model::AddTrackCommand>(
        id, freeName(project_, "Track ", project_.tracks.size() + 1), "midi"));
    return QString::fromStdString(model::to_string(id));
}

QString ProjectController::addAudioTrack() {
    const model::Uuid id = model::generate_uuid();
    execute(std::make_unique<model::AddTrackCommand>(id, freeName(project_, "Audio ", 1), "audio"));
    return QString::fromStdString(model::to_string(id));
}

QString ProjectController::addGroupTrack() {
    const model::Uuid id = model::generate_uuid();
    transaction("Add group", [&] {
        execute(
            std::make_unique<model::AddTrackCommand>(id, freeName(project_, "GROUP ", 1), "group"));
    });
    return QString::fromStdString(model::to_string(id));
}

QString ProjectController::addReturnTrack() {
    const model::Uuid id = model::generate_uuid();
    transaction("Add return", [&] {
        execute(std::make_unique<model::AddTrackCommand>(id, freeName(project_, "RETURN ", 1),
                                                         "return"));
    });
    return QString::fromStdString(model::to_string(id));
}

QString ProjectController::duplicateTrack(const QString& id) {
    const model::Track* source = findTrack(id);
    if (source == nullptr) return QString();
    model::Track copy = *source;
    giveNewIds(copy);
    copy.name = freeName(project_, source->name + " ", 2);
    const model::Uuid copyId = copy.id;
    execute(std::make_unique<model::AddTrackCommand>(std::move(copy)));
    return QString::fromStdString(model::to_string(copyId));
}

void ProjectController::removeTrack(const QString& id) {
    model::Uuid uuid;
    if (findTrack(id, &uuid) == nullptr) return;
    execute(std::make_unique<model::RemoveTrackCommand>(uuid));
}

void ProjectController::renameTrack(const QString& id, const QString& name) {
    model::Uuid uuid;
    const model::Track* track = findTrack(id, &uuid);
    const std::string trimmed = name.trimmed().toStdString();
    if (track == nullptr || trimmed.empty() || trimmed == track->name) return;
    execute(std::make_unique<model::RenameTrackCommand>(uuid, trimmed));
}

QString ProjectController::trackKind(const QString& id) const {
    const model::Track* track = findTrack(id);
    return track == nullptr ? QString() : QString::fromStdString(track->kind);
}

void ProjectController::setTrackMuted(const QString& id, bool muted) {
    model::Uuid uuid;
    const model::Track* track = findTrack(id, &uuid);
    if (track == nullptr || track->muted == muted) return;
    execute(std::make_unique<model::SetTrackMutedCommand>(uuid, muted));
}

void ProjectController::setTrackSolo(const QString& id, bool solo) {
    model::Uuid uuid;
    const model::Track* track = findTrack(id, &uuid);
    if (track == nullptr || track->solo == solo) return;
    execute(std::make_unique<model::SetTrackSoloCommand>(uuid, solo));
}

void ProjectController::setTrackVolume(const QString& id, double volume) {
    model::Uuid uuid;
    const model::Track* track = findTrack(id, &uuid);
    const std::optional<double> value = hundredths(volume);
    if (track == nullptr || !value) return;
    const double clamped = std::clamp(*value, 0.0, kMaxVolume);
    if (clamped == track->volume) return;
    execute(std::make_unique<model::SetTrackVolumeCommand>(uuid, clamped));
}

void ProjectController::setTrackPan(const QString& id, double pan) {
    model::Uuid uuid;
    const model::Track* track = findTrack(id, &uuid);
    const std::optional<double> value = hundredths(pan);
    if (track == nullptr || !value) return;
    const double clamped = std::clamp(*value, -1.0, 1.0);
    if (clamped == track->pan) return;
    execute(std::make_unique<model::SetTrackPanCommand>(uuid, clamped));
}

void ProjectController::setTrackGroup(const QString& id, const QString& group_id) {
    model::Uuid uuid;
    const model::Track* track = findTrack(id, &uuid);
    if (track == nullptr) return;
    // Empty or not an id: straight to the master. An id must name a group
    // track that does not already sum into this one.
    model::Uuid group;
    if (model::parse_uuid(group_id.toStdString(), group)) {
        const model::Track* target = trackById(project_, group);
        if (target == nullptr || target->kind != "group" || routesBackTo(project_, uuid, group))
            return;
    }
    if (group == track->groupId) return;
    execute(std::make_unique<model::SetTrackGroupCommand>(uuid, group));
}

void ProjectController::setTrackSend(const QString& id, const QString& return_id, double level) {
    model::Uuid uuid;
    model::Uuid target;
    const model::Track* track = findTrack(id, &uuid);
    const std::optional<double> value = hundredths(level);
    if (track == nullptr || !model::parse_uuid(return_id.toStdString(), target) || !value) return;
    const double clamped = std::clamp(*value, 0.0, 1.0);
    const model::Send* send = sendTo(*track, target);
    if (clamped == (send != nullptr ? send->level : 0.0)) return;
    execute(std::make_unique<model::SetTrackSendCommand>(uuid, target, clamped));
}

void ProjectController::setTrackSendPre(const QString& id, const QString& return_id, bool pre) {
    model::Uuid uuid;
    model::Uuid target;
    const model::Track* track = findTrack(id, &uuid);
    if (track == nullptr || !model::parse_uuid(return_id.toStdString(), target)) return;
    const model::Send* send = sendTo(*track, target);
    if (send != nullptr && send->pre == pre) return;
    execute(std::make_unique<model::SetTrackSendPreCommand>(uuid, target, pre));
}

void ProjectController::setTrackSendPan(const QString& id, const QString& return_id, double pan) {
    model::Uuid uuid;
    model::Uuid target;
    const model::Track* track = findTrack(id, &uuid);
    if (track == nullptr || !model::parse_uuid(return_id.toStdString(), target) ||
        !std::isfinite(pan))
        return;
    const double clamped = std::clamp(pan, -1.0, 1.0);
    const model::Send* send = sendTo(*track, target);
    if (send != nullptr && send->pan == clamped) return;
    execute(std::make_unique<model::SetTrackSendPanCommand>(uuid, target, clamped));
}

double ProjectController::masterVolume() const {
    return project_.masterVolume;
}

void ProjectController::setMasterVolume(double volume) {
    const std::optional<double> value = hundredths(volume);
    if (!value) return;
    const double clamped = std::clamp(*value, 0.0, kMaxVolume);
    if (clamped == project_.masterVolume) return;
    execute(std::make_unique<model::SetMasterVolumeCommand>(clamped));
}

} // namespace vireon::app
