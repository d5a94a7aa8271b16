/*
 * Runs a grid of clip cells, one row per track and one column per scene, from its own copy of the
 * project. A project change leads to a delayed rebuild, which takes a new copy, remakes the grid
 * and carries over the cells whose clips remain. A worker renders clip audio on demand: urgently
 * for launched cells, and as the byte budget allows for cells in sight. A poll timer collects
 * finished renders, moves the grid on to the transport's position and publishes a palette of
 * playing audio to the engine's clip player. Audio let go of passes to a releaser.
 */
#include "app/session_controller.h"

#include "app/audio_controller.h"
#include "app/project_controller.h"
#include "app/session/render_budget.h"
#include "app/transport_controller.h"
#include "core/logger.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <utility>

// Qt's "slots" keyword macro would eat the palette's field of that name.
#undef slots
#include "engine/audio_engine.h"
#include "engine/clip_palette.h"

namespace vireon::app {

namespace {

// The grid counts time in ticks, 960 to the beat, so a clip of 4 beats is 3840 ticks long.
constexpr double kTicksPerBeat = 960.0;

// The grid's quantise code for the launcher's QML code.
std::int32_t gridQuantise(int q) {
    // Any int is accepted: codes below 1 mean no quantising, and those from 3 up mean four bars.
    if (q < 1) return model::LaunchQuantise::None;
    if (q == 1) return model::LaunchQuantise::Bar;
    if (q == 2) return model::LaunchQuantise::TwoBars;
    return model::LaunchQuantise::FourBars;
}

// An empty buffer counts as silent too. The scan ends at the first sample of 1e-6 or more, so as a
// rule only silent renders are read to the end.
bool silent(const std::vector<float>& samples) {
    for (const float s : samples)
        if (std::fabs(s) >= 1e-6f) return false;
    return true;
}

// A steady clock does not jump when the system time is set, so a rebuild's due time measured with
// it stays right.
std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

SessionController::SessionController(ProjectController& project, TransportController& transport,
                                     AudioController& audio, core::Logger& log,
                                     Scheduler& scheduler, QObject* parent)
    : QObject(parent), project_(project), transport_(transport), audio_(audio), log_(log),
      clock_(&steadyMs), renderWorker_(&log), gridModel_(new SessionGridModel(this)) {
    rebuildTimer_ = scheduler.singleShot([this] { onRebuildTimer(); });
    connect(&project_, &ProjectController::projectChanged, this,
            &SessionController::onProjectChanged);
    pollTimer_ = scheduler.repeating([this] { poll(); });
    pollTimer_->start(std::chrono::milliseconds(kPollMs));
    // No copy of the project exists yet, so songUnchanged() is false and this first rebuild runs
    // in full.
    rebuild();
}

SessionController::~SessionController() = default;

void SessionController::setClock(Clock clock) {
    // An empty function puts the steady clock back, so clock_ can be called without a check.
    clock_ = clock ? std::move(clock) : Clock(&steadyMs);
}

// ---- Queries ------------------------------------------------------------------

bool SessionController::inGrid(int track, int scene) const {
    // Queries and launches test their indexes here before they compute a place in slots_; the test
    // also fails while there is no grid.
    return grid_ != nullptr && track >= 0 && track < trackCount_ && scene >= 0 &&
           scene < sceneCount_;
}

int SessionController::playingCount() const {
    if (!grid_) return 0;
    int count = 0;
    for (const SlotState& slot : slots_)
        if (slot.occupied &&
            grid_->state({slot.track, slot.scene}) == model::SessionCellState::Playing)
            ++count;
    return count;
}

namespace {

QVariantMap session_track_entry(const model::Track& track, int index) {
    return QVariantMap{{"id", QString::fromStdString(model::to_string(track.id))},
                       {"name", QString::fromStdString(track.name)},
                       {"instrument", QString::fromStdString(track.instrumentPatch)},
                       {"muted", track.muted},
                       {"solo", track.solo},
                       {"index", index}};
}

} // namespace

QVariantList SessionController::sessionTracks() const {
    QVariantList out;
    if (!snapshot_) return out;
    int index = 0;
    for (const model::Track& track : snapshot_->tracks)
        out.append(session_track_entry(track, index++));
    return out;
}

QVariantMap SessionController::sessionTrack(int index) const {
    if (!snapshot_ || index < 0 || index >= static_cast<int>(snapshot_->tracks.size())) return {};
    return session_track_entry(snapshot_->tracks[static_cast<std::size_t>(index)], index);
}

QString SessionController::sessionState(int track_idx, int scene_idx) const {
    if (!inGrid(track_idx, scene_idx)) return "empty";
    // Slots lie track by track: with 4 scenes, track 2 and scene 1 is slot 2 * 4 + 1 = 9.
    const SlotState& slot = slots_[track_idx * sceneCount_ + scene_idx];
    if (!slot.occupied) return "empty";
    switch (grid_->state({track_idx, scene_idx})) {
    case model::SessionCellState::Stopped:
        return "stopped";
    case model::SessionCellState::Queued:
        return "queued";
    case model::SessionCellState::Playing:
        return "playing";
    default:
        return "empty";
    }
}

bool SessionController::slotReady(int track_idx, int scene_idx) const {
    if (!inGrid(track_idx, scene_idx)) return false;
    const SlotState& slot = slots_[track_idx * sceneCount_ + scene_idx];
    // Ready means that audio is held, so a clip whose render came back silent is not ready.
    return slot.occupied && slot.samples != nullptr;
}

QVariantMap SessionController::clipInfo(int track_idx, int scene_idx) const {
    QVariantMap info{{"occupied", false}, {"name", QString()}, {"notes", 0}, {"audio", false}};
    if (!snapshot_ || !inGrid(track_idx, scene_idx)) return info;
    if (!slots_[track_idx * sceneCount_ + scene_idx].occupied) return info;
    if (track_idx >= static_cast<int>(snapshot_->tracks.size())) return info;
    const model::Track& track = snapshot_->tracks[track_idx];
    if (scene_idx >= static_cast<int>(track.clips.size())) return info;
    const model::Clip& clip = track.clips[scene_idx];
    QString name = QString::fromStdString(clip.name);
    // An unnamed clip, or one still called "Clip", goes by its track's name and its scene counted
    // from 1: scene index 2 on a track named Bass gives "Bass 3".
    if (name.isEmpty() || name == "Clip")
        name = QString::fromStdString(track.name) + " " + QString::number(scene_idx + 1);
    info["occupied"] = true;
    info["name"] = name;
    info["notes"] = static_cast<int>(clip.notes.size());
    info["audio"] = !clip.audioSource.empty();
    // Only an occupied cell has an id entry; the early returns above leave it out.
    info["id"] = QString::fromStdString(model::to_string(clip.id));
    return info;
}

// Gives the model the full content of the grid, in the same track-by-track order as slots_.
// Changes of launch state alone go through tellStates().
void SessionController::tellGrid() {
    std::vector<SessionGridModel::Cell> cells;
    cells.reserve(slots_.size());
    for (int t = 0; t < trackCount_; ++t) {
        for (int s = 0; s < sceneCount_; ++s) {
            SessionGridModel::Cell cell;
            cell.state = sessionState(t, s);
            if (cell.state != QLatin1String("empty")) {
                const QVariantMap info = clipInfo(t, s);
                cell.clipId = info.value(QStringLiteral("id")).toString();
                cell.clipName = info.value(QStringLiteral("name")).toString();
                cell.notes = info.value(QStringLiteral("notes")).toInt();
                cell.audio = info.value(QStringLiteral("audio")).toBool();
            }
            cells.push_back(std::move(cell));
        }
    }
    gridModel_->update(sessionTracks(), sceneCount_, cells);
}

// Sends the states only. Clip ids, names and note counts come from the project copy, which changes
// only in a rebuild, so a launch need not gather them again.
void SessionController::tellStates() {
    for (int t = 0; t < trackCount_; ++t)
        for (int s = 0; s < sceneCount_; ++s) gridModel_->setState(t, s, sessionState(t, s));
}

// ---- Launching ----------------------------------------------------------------

std::int64_t SessionController::nowTicks() const {
    // Rounds to the nearest tick: beat 2.5 is tick 2400.
    return std::llround(transport_.positionBeats() * kTicksPerBeat);
}

void SessionController::launchSlot(int track_idx, int scene_idx) {
    // An edit may have come in while the launcher was out of use. It is read before the bounds
    // test because the rebuild can change how many tracks and scenes there are.
    readWaitingEdits();
    if (!inGrid(track_idx, scene_idx)) return;
    // A queued cell starts when advanceGrid() moves the grid on, and that does nothing while the
    // transport stands still.
    if (!transport_.playing()) transport_.play();
    applyEvents(grid_->launch({track_idx, scene_idx}, nowTicks(), tempoMap_));
    // Until the render arrives, the palette can mark the cell as playing but has no samples for
    // it.
    needRender(track_idx, scene_idx);
    tellStates();
    Q_EMIT sessionChanged();
}

void SessionController::launchScene(int scene) {
    readWaitingEdits();
    if (!grid_ || scene < 0 || scene >= sceneCount_) return;
    if (!transport_.playing()) transport_.play();
    // Without tracks there is still one scene, so the test above lets scene 0 through; this one
    // keeps a grid without rows from being launched.
    if (trackCount_ > 0) applyEvents(grid_->launchScene(scene, nowTicks(), tempoMap_));
    for (int t = 0; t < trackCount_; ++t) needRender(t, scene);
    tellStates();
    Q_EMIT sessionChanged();
}

void SessionController::stopSlot(int track_idx, int scene_idx) {
    if (!inGrid(track_idx, scene_idx)) return;
    applyEvents(grid_->stop({track_idx, scene_idx}, nowTicks(), tempoMap_));
    tellStates();
    Q_EMIT sessionChanged();
}

void SessionController::stopAll() {
    if (!grid_) return;
    if (trackCount_ > 0) applyEvents(grid_->stopAll(nowTicks(), tempoMap_));
    tellStates();
    Q_EMIT sessionChanged();
}

void SessionController::setLaunchQuantise(int q) {
    // Kept apart from the grid because takeSnapshot() makes a new grid and has to set the quantise
    // on it again.
    launchQuantise_ = q;
    if (grid_) grid_->quantise = gridQuantise(q);
}

void SessionController::refresh() {
    if (!rebuildPending_) return;
    // The waiting rebuild is done now, so the timer must not fire later for an edit that has
    // already been read.
    rebuildTimer_->stop();
    rebuildPending_ = false;
    rebuild();
}

// Copies the grid's events into the slots that the palette is built from, then publishes once for
// the whole batch. An event outside the grid is skipped, since its index would fall on another
// cell's slot or beyond the vector.
void SessionController::applyEvents(const std::vector<model::SessionEvent>& events) {
    for (const model::SessionEvent& event : events) {
        if (event.row < 0 || event.row >= trackCount_ || event.column < 0 ||
            event.column >= sceneCount_)
            continue;
        SlotState& slot = slots_[event.row * sceneCount_ + event.column];
        slot.playing = event.state == model::SessionCellState::Playing;
        // useClock_ is a counter and not a time: a larger number means a later use, which is the
        // order the budget releases by.
        slot.lastUse = ++useClock_;
        paletteDirty_ = true;
    }
    if (paletteDirty_) publishPalette();
}

void SessionController::poll() {
    // Renders are collected before the grid moves on, so a cell that starts in this poll is
    // published with audio that has only just arrived.
    collectRenders();
    advanceGrid();
    // Cells that stopped may be let go of now.
    std::vector<std::shared_ptr<const void>> released;
    keepWithinBudget(released);
    releaser_.release(std::move(released));
}

void SessionController::advanceGrid() {
    if (!grid_ || !transport_.playing()) return;
    bool changed = false;
    for (const model::SessionEvent& event : grid_->advance(nowTicks())) {
        if (event.row < 0 || event.row >= trackCount_ || event.column < 0 ||
            event.column >= sceneCount_)
            continue;
        SlotState& slot = slots_[event.row * sceneCount_ + event.column];
        const bool playing = event.state == model::SessionCellState::Playing;
        // An event that leaves the playing flag as it was changes nothing that is heard, so it
        // causes no palette and no signal.
        if (playing == slot.playing) continue;
        slot.playing = playing;
        slot.lastUse = ++useClock_;
        paletteDirty_ = true;
        changed = true;
    }
    if (paletteDirty_) publishPalette();
    if (!changed) return;
    tellStates();
    Q_EMIT sessionChanged();
}

// ---- Rebuilding and rendering --------------------------------------------------

void SessionController::onProjectChanged() {
    // Each edit moves the due time on and, while the launcher is in use, restarts the timer, so a
    // burst of edits ends in one rebuild after the last of them.
    rebuildPending_ = true;
    rebuildDueMs_ = clock_() + kRebuildDelayMs;
    // Out of use, the launcher reads the song when it comes into use: no
    // copy of the song after every edit while nobody looks or listens.
    if (inUse()) rebuildTimer_->start(std::chrono::milliseconds(kRebuildDelayMs));
}

// The Session view shows cells, or a cell plays or waits for its launch.
bool SessionController::inUse() const {
    return !shown_.empty() ||
           std::any_of(slots_.begin(), slots_.end(), [this](const SlotState& s) { return pinned(s); });
}

void SessionController::readWaitingEdits() {
    // An edit that waits while the timer is idle came in when the launcher was out of use, so it
    // is read now. A running timer is left alone, which keeps quick edits gathered into one
    // rebuild.
    if (rebuildPending_ && !rebuildTimer_->active()) refresh();
}

void SessionController::onRebuildTimer() {
    if (!rebuildPending_) return;
    // The due time decides, not the firing: with the rebuild due at 1200 and the timer firing at
    // 1185, it is started again for the 15 ms left.
    const std::int64_t left = rebuildDueMs_ - clock_();
    if (left > 0) {
        rebuildTimer_->start(std::chrono::milliseconds(left));
        return;
    }
    rebuildPending_ = false;
    rebuild();
}

bool SessionController::songUnchanged() const {
    if (!snapshot_) return false;
    const model::Project& now = project_.document();
    // The song alone, field by field: the editor's playhead, view and scroll
    // are left out.
    const model::Project& then = *snapshot_;
    // A change in a project field that this list lacks does not lead to a rebuild by itself, so a
    // new field that renders or cells depend on has to be added here.
    return now.id == then.id && now.name == then.name && now.tempoBpm == then.tempoBpm &&
           now.tempoEvents == then.tempoEvents &&
           now.timeSignatureEvents == then.timeSignatureEvents &&
           now.loopEnabled == then.loopEnabled && now.loopStartBeats == then.loopStartBeats &&
           now.loopEndBeats == then.loopEndBeats && now.masterVolume == then.masterVolume &&
           now.masterDevices == then.masterDevices && now.tracks == then.tracks &&
           now.extras == then.extras;
}

services::RenderSettings SessionController::clipRenderSettings(const model::Clip& clip) const {
    services::RenderSettings settings;
    const engine::StreamSettings& stream = audio_.engine().settings();
    settings.sampleRate = stream.sampleRate;
    settings.blockFrames = 512;
    settings.channels = static_cast<std::uint32_t>(std::max(1, stream.channels));
    settings.samplesDir = project_.samplesDirectory().toStdString();
    const double tempo = snapshot_ ? snapshot_->tempoBpm : 0.0;
    // The length comes from the project's one tempo, not its tempo events: 8 beats at 120 BPM and
    // 48000 Hz are 4 seconds, or 192000 frames. Without a positive tempo and sample rate the
    // settings keep their default length.
    if (tempo > 0.0 && settings.sampleRate > 0.0)
        settings.lengthFrames = std::llround(clip.lengthBeats * 60.0 * settings.sampleRate / tempo);
    return settings;
}

// The key holds the track's index as well as the clip's id, so when a track moves from index 1 to
// 2 the keys of its clips change with it.
std::string SessionController::renderKeyFor(int track, const model::Clip& clip) {
    return std::to_string(track) + ":" + model::to_string(clip.id);
}

namespace {

// The track as a clip render reads it, but for its clips.
model::Track trackWithoutClips(const model::Track& track) {
    model::Track shape = track;
    shape.clips.clear();
    return shape;
}

bool sameRenderSettings(const services::RenderSettings& a, const services::RenderSettings& b) {
    return a.sampleRate == b.sampleRate && a.blockFrames == b.blockFrames &&
           a.channels == b.channels && a.lengthFrames == b.lengthFrames &&
           a.samplesDir == b.samplesDir;
}

} // namespace

// Cells are filed by track id and clip id rather than by position, so they are found again after a
// track or clip has moved. This has to run before takeSnapshot(), which replaces the grid, the
// slots and the project copy read here.
std::map<std::pair<model::Uuid, model::Uuid>, SessionController::KeptCell>
SessionController::keptCells() const {
    std::map<std::pair<model::Uuid, model::Uuid>, KeptCell> kept;
    if (!grid_ || !snapshot_) return kept;
    for (const SlotState& slot : slots_) {
        if (!slot.occupied || slot.track < 0 ||
            slot.track >= static_cast<std::int32_t>(snapshot_->tracks.size()))
            continue;
        // The slot is copied, so the map shares ownership of its audio, which lives on while
        // takeSnapshot() empties the slots.
        KeptCell cell{grid_->cell({slot.track, slot.scene}), slot};
        // emplace() keeps the first entry, should a track hold the same clip id twice.
        kept.emplace(std::make_pair(snapshot_->tracks[slot.track].id, slot.clipId),
                     std::move(cell));
    }
    return kept;
}

namespace {

// Whether a kept cell's render would come out the same for `track` and `clip` now.
bool rendersTheSame(const model::Project& before, const model::Project& now,
                    const model::Track& track, const model::Clip& clip,
                    const services::RenderSettings& settings,
                    const SessionController::SlotState& kept) {
    if (before.tempoBpm != now.tempoBpm || !sameRenderSettings(kept.renderedWith, settings))
        return false;
    // kept.track is the index the track had in the earlier copy, so it fits before.tracks and may
    // be wrong for the tracks of now.
    const model::Track& old = before.tracks[static_cast<std::size_t>(kept.track)];
    const auto oldClip = std::find_if(old.clips.begin(), old.clips.end(),
                                      [&](const model::Clip& c) { return c.id == clip.id; });
    // The track is compared without its clips, so an edit to a neighbouring clip does not cost
    // this one its render.
    return oldClip != old.clips.end() && *oldClip == clip &&
           trackWithoutClips(old) == trackWithoutClips(track);
}

} // namespace

void SessionController::rebuild() {
    // An edit of the editor's own state is not an edit of the song: what
    // plays keeps playing.
    if (songUnchanged()) return;
    // The count is stamped on each request, so one made before this rebuild no longer passes for a
    // request still waiting.
    ++rebuildCount_;
    withdrawWaitingRenders();
    // Cells whose clip is still in its track keep their launch state, and
    // their render while a new one is not needed or not ready: an edit stops
    // only the cells whose clips it removes.
    std::map<std::pair<model::Uuid, model::Uuid>, KeptCell> kept = keptCells();
    // Keeps the old copy alive for rendersTheSame() after takeSnapshot() has moved snapshot_ away.
    const std::shared_ptr<const model::Project> before = snapshot_;
    // The old renders and project copy are let go of on another thread:
    // a grid's audio is hundreds of megabytes, and freeing it here held the
    // GUI thread up for tens of milliseconds.
    std::vector<std::shared_ptr<const void>> released;
    takeSnapshot(released);
    for (int t = 0; t < trackCount_; ++t) {
        const model::Track& track = snapshot_->tracks[t];
        for (int c = 0; c < static_cast<int>(track.clips.size()); ++c)
            fillSlot(t, c, before.get(), kept);
    }
    // The map still shares the old audio. Emptying it now means that its references are gone
    // before the releaser gets the rest, and are not the last ones to go when this function ends.
    kept.clear();
    // Anything still due for publishing concerned the old slots; playKeptCells() publishes from
    // the new ones.
    paletteDirty_ = false;
    playKeptCells();
    requestShown();
    keepWithinBudget(released);
    retirePalettes(released);
    releaser_.release(std::move(released));
    tellGrid();
    Q_EMIT sessionChanged();
}

void SessionController::withdrawWaitingRenders() {
    // Waiting renders of the old copy are taken back; the rebuild asks again
    // for those still needed. One already running comes in under its key.
    for (auto it = pending_.begin(); it != pending_.end();)
        it = renderWorker_.withdraw(it->first) ? pending_.erase(it) : std::next(it);
}

void SessionController::takeSnapshot(std::vector<std::shared_ptr<const void>>& released) {
    released.reserve(slots_.size() + 1);
    for (SlotState& slot : slots_)
        if (slot.samples) released.push_back(std::move(slot.samples));
    if (snapshot_) released.push_back(std::move(snapshot_));
    snapshot_ = std::make_shared<const model::Project>(project_.document());
    trackCount_ = static_cast<std::int32_t>(snapshot_->tracks.size());
    std::size_t most = 0;
    for (const model::Track& track : snapshot_->tracks) most = std::max(most, track.clips.size());
    // The track with the most clips sets the number of scenes, and there is at least one: tracks
    // with 3, 5 and 0 clips make 5 scenes.
    sceneCount_ = most == 0 ? 1 : static_cast<std::int32_t>(most);
    tempoMap_ = model::TempoMap(snapshot_->tempoEvents, snapshot_->timeSignatureEvents);
    // The new grid knows nothing of what was playing or queued; fillSlot() puts those states back.
    grid_ = std::make_unique<model::SessionGrid>(trackCount_, sceneCount_);
    grid_->quantise = gridQuantise(launchQuantise_);
    slots_.assign(static_cast<std::size_t>(trackCount_) * sceneCount_, SlotState{});
    // The map holds indexes into the slots just replaced, so it is emptied with them and
    // fillSlot() enters the new ones.
    slotByKey_.clear();
}

// Sets up one cell from its clip, then takes over what the kept cell with the same track and clip
// ids had. The launch state is restored before the render is judged, because pinned() reads it.
void SessionController::fillSlot(
    int t, int c, const model::Project* before,
    const std::map<std::pair<model::Uuid, model::Uuid>, KeptCell>& kept) {
    const model::Track& track = snapshot_->tracks[t];
    const model::Clip& clip = track.clips[c];
    SlotState& slot = slots_[t * sceneCount_ + c];
    slot.occupied = true;
    slot.track = t;
    slot.scene = c;
    slot.clipId = clip.id;
    slot.renderKey = renderKeyFor(t, clip);
    slotByKey_.emplace(slot.renderKey, static_cast<std::size_t>(t * sceneCount_ + c));
    const std::int64_t lengthTicks = std::llround(clip.lengthBeats * kTicksPerBeat);
    grid_->setClipLength({t, c}, lengthTicks);
    const services::RenderSettings settings = clipRenderSettings(clip);
    // The launcher holds each clip's whole render: a longer clip stays
    // silent here rather than take gigabytes.
    if (static_cast<double>(settings.lengthFrames) > kLongestClipSeconds * settings.sampleRate) {
        // This flag keeps needRender() and requestShown() from asking for the clip.
        slot.tooLong = true;
        // insert() tells whether the key is new, so the warning is logged once for a key and not
        // at each rebuild.
        if (tooLong_.insert(slot.renderKey).second)
            log_.warn("session", "the clip \"" + clip.name + "\" of track " +
                                     std::to_string(t + 1) +
                                     " is longer than 10 minutes; the launcher does not play it");
        // Leaving here skips the kept launch state, so a playing clip that an edit stretches past
        // the limit stops.
        return;
    }
    slot.renderedWith = settings;
    if (const auto found = kept.find({track.id, clip.id}); found != kept.end()) {
        const KeptCell& was = found->second;
        model::SessionCell& cell = grid_->cell({t, c});
        if (was.cell.state == model::SessionCellState::Playing ||
            was.cell.state == model::SessionCellState::Queued) {
            cell = was.cell;
            // The kept cell brings its old length along, and the edit may have changed it, so the
            // new one is written over it.
            cell.lengthTicks = lengthTicks;
            slot.playing = was.slot.playing;
        }
        slot.lastUse = was.slot.lastUse;
        // silent is also set for a failed render, so a clip that rendered silent or failed is not
        // tried again after each edit elsewhere in the song.
        const bool rendered = was.slot.samples != nullptr || was.slot.silent;
        // A kept cell comes from the copy before (`kept` is empty without one).
        if (rendered && rendersTheSame(*before, *snapshot_, track, clip, settings, was.slot)) {
            slot.samples = was.slot.samples; // its render stands
            slot.frames = was.slot.frames;
            slot.channels = was.slot.channels;
            slot.silent = was.slot.silent;
            return;
        }
        // A cell that plays or waits to plays its old render until the new
        // one arrives; any other lets it go.
        if (pinned(slot)) {
            slot.samples = was.slot.samples;
            slot.frames = was.slot.frames;
            slot.channels = was.slot.channels;
        }
    }
    // Reached when no earlier render could be taken over as it stands. A pinned cell is asked for
    // urgently; the others wait until they are in sight or launched.
    if (pinned(slot)) requestRender(slot, true);
}

void SessionController::playKeptCells() {
    const bool anyPlaying =
        std::any_of(slots_.begin(), slots_.end(), [](const SlotState& s) { return s.playing; });
    if (anyPlaying) {
        publishPalette();
    } else {
        // With nothing playing, the player gets no palette at all. Dropping lastPalette_ too lets
        // retirePalettes() clear the old ones once the player has let go of them.
        lastPalette_.reset();
        audio_.engine().clip_player().set_palette(nullptr);
    }
}

// Moves each finished render into the slot that its key names, then applies the budget, publishes
// if anything changed and asks for further renders.
void SessionController::collectRenders() {
    std::vector<RenderWorker::Outcome> outcomes = renderWorker_.take_finished();
    // Audio that no slot keeps (renders of an earlier grid, replaced renders)
    // is freed on another thread.
    std::vector<std::shared_ptr<const void>> released;
    bool arrived = false;
    for (RenderWorker::Outcome& outcome : outcomes) {
        if (outcome.kind != RenderWorker::kClipRender) continue;
        arrived = true;
        // The entry goes only if it comes from the same rebuild as the outcome; a later request
        // under the same key is still waiting and keeps its own.
        if (const auto asked = pending_.find(outcome.key);
            asked != pending_.end() &&
            asked->second.rebuild == static_cast<int>(outcome.generation))
            pending_.erase(asked);
        const auto at = slotByKey_.find(outcome.key);
        // A key without a slot belongs to a clip that has since been removed or moved.
        if (at == slotByKey_.end()) continue;
        SlotState& slot = slots_[at->second];
        if (!slot.occupied) continue;
        // A silent render (a clip without notes) is nothing to hear yet;
        // neither it nor a failed one lets the clip's older render play on.
        if (outcome.ok && outcome.audio && !silent(outcome.audio->samples)) {
            if (slot.samples) released.push_back(std::move(slot.samples));
            slot.samples = std::move(outcome.audio);
            slot.frames = slot.samples->frames;
            slot.channels = slot.samples->channels;
            slot.silent = false;
            slot.lastUse = ++useClock_;
            paletteDirty_ = true;
        } else {
            // Set for a failed render as well, which stops needRender() and requestShown() from
            // asking for it again and again. A changed clip starts with the flag clear after the
            // next rebuild.
            slot.silent = true;
            if (slot.samples) {
                released.push_back(std::move(slot.samples));
                slot.frames = 0;
                paletteDirty_ = true;
            }
        }
    }
    // Audio that a slot took was moved out of its outcome, so the pointer is null here and is
    // passed over.
    for (RenderWorker::Outcome& outcome : outcomes)
        if (outcome.audio) released.push_back(std::move(outcome.audio));
    keepWithinBudget(released);
    if (paletteDirty_) publishPalette();
    // Publishing comes first because it replaces lastPalette_, so an older palette that the player
    // has also dropped can go in the same pass.
    retirePalettes(released);
    releaser_.release(std::move(released));
    // A render that came back silent or failed leaves room for another.
    if (arrived) requestShown();
}

// ---- Rendering on demand -------------------------------------------------------

bool SessionController::pinned(const SlotState& slot) const {
    // The flag covers cells that the palette plays; the grid's state adds those queued, whose
    // audio has to be there when they start.
    if (slot.playing) return true;
    if (!grid_ || !slot.occupied) return false;
    const std::int32_t state = grid_->state({slot.track, slot.scene});
    return state == model::SessionCellState::Playing || state == model::SessionCellState::Queued;
}

bool SessionController::shown(const SlotState& slot) const {
    return shown_.contains(slot.track, slot.scene);
}

bool SessionController::renderPending(const SlotState& slot) const {
    const auto found = pending_.find(slot.renderKey);
    // A request from an earlier rebuild does not count, because its render is made from an older
    // copy of the song.
    return found != pending_.end() && found->second.rebuild == rebuildCount_;
}

std::int64_t SessionController::heldRenderBytes() const {
    std::int64_t bytes = 0;
    for (const SlotState& slot : slots_)
        if (slot.samples)
            bytes += static_cast<std::int64_t>(slot.samples->samples.size() * sizeof(float));
    return bytes;
}

namespace {

std::int64_t renderBytes(const SessionController::SlotState& slot) {
    return slot.samples ? static_cast<std::int64_t>(slot.samples->samples.size() * sizeof(float))
                        : 0;
}

// Estimates the size of a render before it is made: 192000 frames of 2 channels at 4 bytes a
// sample are 1536000 bytes. A negative length counts as zero.
std::int64_t expectedBytes(const SessionController::SlotState& slot) {
    return std::max<std::int64_t>(0, slot.renderedWith.lengthFrames) *
           static_cast<std::int64_t>(slot.renderedWith.channels) *
           static_cast<std::int64_t>(sizeof(float));
}

} // namespace

void SessionController::needRender(int track, int scene) {
    if (!inGrid(track, scene)) return;
    SlotState& slot = slots_[track * sceneCount_ + scene];
    if (!slot.occupied || slot.tooLong) return;
    // Noted before the early return, so launching a clip that already has its audio also puts off
    // its release.
    slot.lastUse = ++useClock_;
    if (slot.samples || slot.silent) return;
    requestRender(slot, true);
}

void SessionController::requestRender(SlotState& slot, bool urgent) {
    const auto found = pending_.find(slot.renderKey);
    const bool waiting = found != pending_.end() && found->second.rebuild == rebuildCount_;
    // A waiting request stands unless this one is urgent and that one is not; then the job is
    // submitted again under the same key, now as urgent.
    if (waiting && (found->second.urgent || !urgent)) return;
    RenderWorker::Job job;
    job.kind = RenderWorker::kClipRender;
    job.key = slot.renderKey;
    job.trackIndex = static_cast<std::size_t>(slot.track);
    job.clipId = slot.clipId;
    // The copy is const and apart from the live document, so edits made while the job waits or
    // runs do not reach it.
    job.project = snapshot_;
    job.settings = slot.renderedWith;
    job.urgent = urgent;
    job.generation = static_cast<std::uint64_t>(rebuildCount_);
    // The estimated bytes count against the room in requestShown() until the render comes in or is
    // withdrawn.
    pending_[slot.renderKey] = PendingRender{expectedBytes(slot), urgent, rebuildCount_};
    renderWorker_.submit(std::move(job));
}

void SessionController::requestShown() {
    if (!snapshot_ || shown_.empty()) return;
    std::int64_t waiting = 0;
    // Requests left from earlier rebuilds are counted too, since their audio may still arrive.
    for (const auto& [key, render] : pending_) waiting += render.bytes;
    std::int64_t room = session::room_for_shown(heldRenders(nullptr), waiting, renderBudget_);
    // The window may reach past the grid, so it is cut off at the last scene and track.
    const int lastScene = std::min(sceneCount_, shown_.scene + shown_.scenes);
    const int lastTrack = std::min(trackCount_, shown_.track + shown_.tracks);
    for (int s = shown_.scene; s < lastScene; ++s) {
        for (int t = shown_.track; t < lastTrack; ++t) {
            SlotState& slot = slots_[t * sceneCount_ + s];
            if (!slot.occupied || slot.tooLong || slot.samples || slot.silent ||
                renderPending(slot))
                continue;
            const std::int64_t bytes = expectedBytes(slot);
            // Ends at the first render that does not fit and does not look for a smaller one: with
            // room for 5 MB and cells of 3, 4 and 1 MB, only the first is asked for.
            if (bytes > room) return;
            room -= bytes;
            requestRender(slot, false);
        }
    }
}

void SessionController::showCells(int track, int scene, int tracks, int scenes) {
    // requestShown() starts its loops at the window's corner, so a negative corner would index
    // before the first slot.
    track = std::max(0, track);
    scene = std::max(0, scene);
    tracks = std::max(0, tracks);
    scenes = std::max(0, scenes);
    const session::CellWindow window{track, scene, tracks, scenes};
    if (window == shown_) return;
    shown_ = window;
    // shown_ already holds the new window, so a rebuild started here asks for the right cells.
    if (!shown_.empty()) readWaitingEdits();
    // Waiting renders of cells gone out of sight are taken back.
    for (auto it = pending_.begin(); it != pending_.end();) {
        const auto at = slotByKey_.find(it->first);
        // Urgent requests stay whatever is in sight, since they were made for cells launched or
        // playing.
        const bool stillWanted =
            it->second.urgent || (at != slotByKey_.end() && shown(slots_[at->second]));
        // withdraw() is called only for requests no longer wanted, and the entry stays if the job
        // cannot be taken back.
        it = !stillWanted && renderWorker_.withdraw(it->first) ? pending_.erase(it) : std::next(it);
    }
    for (SlotState& slot : slots_)
        if (slot.occupied && shown(slot)) slot.lastUse = ++useClock_;
    requestShown();
}

void SessionController::setRenderBudget(std::int64_t bytes) {
    // A lower budget lets go of renders at once; a higher one only leaves room for the next
    // requestShown() to fill.
    renderBudget_ = std::max<std::int64_t>(0, bytes);
    std::vector<std::shared_ptr<const void>> released;
    keepWithinBudget(released);
    releaser_.release(std::move(released));
}

// Slots without audio are left out, so an index into the result is not a slot number. `holders` is
// filled in step with it and leads back to the slot; its pointers hold only until slots_ is next
// reassigned.
std::vector<session::HeldRender> SessionController::heldRenders(std::vector<SlotState*>* holders) {
    std::vector<session::HeldRender> held;
    for (SlotState& slot : slots_) {
        if (!slot.samples) continue;
        held.push_back({renderBytes(slot), pinned(slot), shown(slot), slot.lastUse});
        if (holders != nullptr) holders->push_back(&slot);
    }
    return held;
}

void SessionController::keepWithinBudget(std::vector<std::shared_ptr<const void>>& released) {
    std::vector<SlotState*> holders;
    const std::vector<session::HeldRender> held = heldRenders(&holders);
    for (const std::size_t i : session::renders_to_release(held, renderBudget_)) {
        // The slot keeps its settings and key, so the clip can be rendered again when it is
        // launched or comes into sight. Playing cells are pinned and not picked, so no new palette
        // is needed.
        released.push_back(std::move(holders[i]->samples));
        holders[i]->frames = 0;
    }
}

void SessionController::publishPalette() {
    paletteDirty_ = false;
    // Each change makes a new palette, because the player may still hold the last one.
    auto palette = std::make_shared<engine::ClipPalette>();
    const std::int32_t count = trackCount_ * sceneCount_;
    palette->slots.resize(static_cast<std::size_t>(count));
    palette->slotCount = count;
    for (int t = 0; t < trackCount_; ++t) {
        const float gain = static_cast<float>(snapshot_->tracks[t].volume);
        for (int s = 0; s < sceneCount_; ++s) {
            const int i = t * sceneCount_ + s;
            const SlotState& state = slots_[i];
            engine::ClipSlot& slot = palette->slots[i];
            slot.index = i;
            if (!state.occupied) continue;
            slot.playing = state.playing;
            if (state.samples == nullptr) continue;
            // The samples pointer set below points at the render's vector but shares ownership of
            // the whole render, so the audio lives as long as a palette that plays it.
            slot.gain = gain;
            slot.frames = state.frames;
            slot.channels = state.channels;
            // A playing cell's render is shared, never copied: the player
            // mixes nothing else.
            if (state.playing)
                slot.samples = std::shared_ptr<const std::vector<float>>(state.samples,
                                                                         &state.samples->samples);
        }
    }
    lastPalette_ = palette;
    // With a reference in this list, the player is not the last to let go of a palette, and
    // freeing it is left to retirePalettes().
    published_.push_back(palette);
    audio_.engine().clip_player().set_palette(std::move(palette));
}

void SessionController::retirePalettes(std::vector<std::shared_ptr<const void>>& released) {
    // A palette only this list still holds is done with: the player and
    // lastPalette_ have let go of it. Its copies of playing audio are freed
    // with the rest.
    std::erase_if(published_, [&](std::shared_ptr<const engine::ClipPalette>& palette) {
        // The count includes this list's own reference, so 2 means that one other holder remains.
        if (palette.use_count() > 1) return false;
        released.push_back(std::move(palette));
        return true;
    });
}

} // namespace vireon::app
