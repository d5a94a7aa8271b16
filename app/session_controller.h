#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/release_thread.h"
#include "app/render_worker.h"
#include "app/scheduler.h"
#include "app/session/render_budget.h"
#include "app/session_grid_model.h"

#include "model/ids.h"
#include "model/records.h"
#include "model/session_grid.h"
#include "model/tempo_map.h"
#include "services/render/render_records.h"

namespace vireon::core {
class Logger;
}
namespace vireon::engine {
struct BackingTrack;
struct ClipPalette;
} // namespace vireon::engine

namespace vireon::app {

class AudioController;
class ProjectController;
class TransportController;

// The clip launcher for QML (context property "session"): a grid of tracks by
// scenes over a read-only copy of the project. A clip is rendered in the
// background to one loop when it is needed: launched, or in sight of the
// Session view. The renders are kept within a budget of bytes; the least
// recently used go first, never one that plays or waits to. Launches and
// stops wait for the launch-quantise boundary of the song position, and what
// plays is handed to the engine as a complete clip palette that shares the
// renders. The copy is made again 150 ms after the last edit while the
// launcher is in use (cells in sight, or one playing or waiting to), else
// when it comes into use. Never edits the project. GUI thread only.
class SessionController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int sceneCount READ sceneCount NOTIFY sessionChanged)
    Q_PROPERTY(QVariantList sessionTracks READ sessionTracks NOTIFY sessionChanged)
    Q_PROPERTY(int playingCount READ playingCount NOTIFY sessionChanged)
    // The grid as rows of cells, told per cell (see SessionGridModel).
    Q_PROPERTY(QObject* gridModel READ gridModel CONSTANT)

public:
    // The launcher's record of one cell.
    struct SlotState {
        bool occupied = false;
        std::int32_t track = -1;
        std::int32_t scene = -1;
        model::Uuid clipId;
        std::string renderKey;
        // The rendered loop, interleaved; shared with the render's outcome, so
        // taking it costs the GUI thread no copy.
        std::shared_ptr<const engine::BackingTrack> samples;
        std::int64_t frames = 0;
        std::int32_t channels = 2;
        bool playing = false;
        services::RenderSettings renderedWith; // the settings of the render asked for
        bool tooLong = false;                  // longer than the launcher plays: never rendered
        // Its render came back silent or failed: not asked again until its
        // clip changes.
        bool silent = false;
        std::uint64_t lastUse = 0; // when last launched, stopped, shown or rendered
    };

    // Milliseconds of a monotonic clock; the rebuild debounce is measured on it.
    using Clock = std::function<std::int64_t()>;

    static constexpr int kRebuildDelayMs = 150;
    // The longest clip the launcher renders and plays.
    static constexpr double kLongestClipSeconds = 600.0;
    static constexpr int kPollMs = 40;
    // What the kept renders may take: 64 four-bar clips at 48 kHz, stereo.
    static constexpr std::int64_t kRenderBudgetBytes = std::int64_t{192} << 20;

    SessionController(ProjectController& project, TransportController& transport,
                      AudioController& audio, core::Logger& log,
                      Scheduler& scheduler = eventLoopScheduler(), QObject* parent = nullptr);
    ~SessionController() override;

    int sceneCount() const { return sceneCount_; }
    int playingCount() const;

    SessionGridModel* gridModel() const { return gridModel_; }

    Q_INVOKABLE QVariantList sessionTracks() const;
    // Entry `index` of sessionTracks, built alone (an empty map when there is
    // none).
    Q_INVOKABLE QVariantMap sessionTrack(int index) const;
    Q_INVOKABLE int sessionScenes() const { return sceneCount_; }
    Q_INVOKABLE QString sessionState(int track_idx, int scene_idx) const;
    Q_INVOKABLE bool slotReady(int track_idx, int scene_idx) const;
    Q_INVOKABLE QVariantMap clipInfo(int track_idx, int scene_idx) const;
    Q_INVOKABLE void launchSlot(int track_idx, int scene_idx);
    Q_INVOKABLE void launchScene(int scene);
    Q_INVOKABLE void stopSlot(int track_idx, int scene_idx);
    Q_INVOKABLE void stopAll();
    Q_INVOKABLE void setLaunchQuantise(int q);
    Q_INVOKABLE void refresh();
    // The cells the Session view has in sight (none while it is hidden):
    // their renders are asked for while the budget has room.
    Q_INVOKABLE void showCells(int track, int scene, int tracks, int scenes);

    // The render settings of one clip and its render key.
    services::RenderSettings clipRenderSettings(const model::Clip& clip) const;
    static std::string renderKeyFor(int track, const model::Clip& clip);

    // Replaces the debounce clock (tests drive it).
    void setClock(Clock clock);
    int trackCount() const { return trackCount_; }
    const model::SessionGrid* grid() const { return grid_.get(); }
    int launchQuantise() const { return launchQuantise_; }
    const std::vector<SlotState>& slotStates() const { return slots_; }
    bool rebuildPending() const { return rebuildPending_; }
    int rebuildCount() const { return rebuildCount_; }
    // Clip renders handed to the launcher's worker since the start.
    std::uint64_t clipRendersSubmitted() const { return renderWorker_.submitted(); }
    // The budget of the kept renders, in bytes; a smaller one lets go at once.
    void setRenderBudget(std::int64_t bytes);
    std::int64_t renderBudget() const { return renderBudget_; }
    // Bytes of rendered audio the slots hold.
    std::int64_t heldRenderBytes() const;
    // Renders asked for and not yet taken in.
    std::size_t rendersPending() const { return pending_.size(); }
    // The palette last handed to the engine (null after a rebuild).
    std::shared_ptr<const engine::ClipPalette> lastPalette() const { return lastPalette_; }

Q_SIGNALS:
    void sessionChanged();

public Q_SLOTS:
    // The 40 ms poll: finished renders into the slots, then the grid follows
    // the transport.
    void poll();
    // The debounce timer: rebuilds once 150 ms have passed since the last change.
    void onRebuildTimer();

private:
    void onProjectChanged();
    bool inUse() const;
    // Rebuilds now for the edits that waited while the launcher was out of use.
    void readWaitingEdits();
    // A new copy of the song: the steps below, in order.
    void rebuild();
    void withdrawWaitingRenders();
    // Moves the old renders and copy into `released` and takes the new copy's grid.
    void takeSnapshot(std::vector<std::shared_ptr<const void>>& released);
    // Clip `c` of track `t`: its launch state and render kept from `before` where they stand.
    struct KeptCell;
    void fillSlot(int t, int c, const model::Project* before,
                  const std::map<std::pair<model::Uuid, model::Uuid>, KeptCell>& kept);
    // The cells that played before the rebuild play on; none playing silences the launcher.
    void playKeptCells();
    void collectRenders();
    void advanceGrid();
    void publishPalette();
    // Moves the published palettes nothing else holds into `released`.
    void retirePalettes(std::vector<std::shared_ptr<const void>>& released);
    void applyEvents(const std::vector<model::SessionEvent>& events);
    // The grid model takes the snapshot's tracks and cells (after a rebuild).
    void tellGrid();
    // The grid model takes the cells' launch states (after a launch, a stop
    // or a boundary).
    void tellStates();
    bool inGrid(int track, int scene) const;
    // A cell that plays or waits to: its render is never let go of.
    bool pinned(const SlotState& slot) const;
    bool shown(const SlotState& slot) const;
    bool renderPending(const SlotState& slot) const;
    // A launched cell: its render is asked for first.
    void needRender(int track, int scene);
    void requestRender(SlotState& slot, bool urgent);
    // Asks for the renders of the cells in sight while the budget has room.
    void requestShown();
    // The slots' renders as the budget weighs them; `holders`, when given,
    // receives the slot of each, entry for entry.
    std::vector<session::HeldRender> heldRenders(std::vector<SlotState*>* holders);
    // Lets go of the renders app/session/render_budget.h picks.
    void keepWithinBudget(std::vector<std::shared_ptr<const void>>& released);
    std::int64_t nowTicks() const;
    // Only the editor's own state (playhead, view, scroll) differs from the snapshot.
    bool songUnchanged() const;
    // What a rebuild keeps of a cell whose clip is still in its track.
    struct KeptCell {
        model::SessionCell cell;
        SlotState slot;
    };
    std::map<std::pair<model::Uuid, model::Uuid>, KeptCell> keptCells() const;

    ProjectController& project_;
    TransportController& transport_;
    AudioController& audio_;
    core::Logger& log_;
    std::unique_ptr<model::SessionGrid> grid_;
    model::TempoMap tempoMap_;
    std::shared_ptr<const model::Project> snapshot_;
    std::int32_t trackCount_ = 0;
    std::int32_t sceneCount_ = 0;
    std::int32_t launchQuantise_ = 0;
    std::vector<SlotState> slots_;
    bool paletteDirty_ = false;
    bool rebuildPending_ = false;
    std::unique_ptr<ScheduledTimer> rebuildTimer_;
    std::unique_ptr<ScheduledTimer> pollTimer_;
    Clock clock_;
    std::int64_t rebuildDueMs_ = 0;
    int rebuildCount_ = 0;
    std::set<std::string> tooLong_;                // render keys of clips already told too long
    std::map<std::string, std::size_t> slotByKey_; // render key to slot
    // A render asked of the worker: its expected size, whether a launch
    // waits for it, and the rebuild (snapshot) it renders.
    struct PendingRender {
        std::int64_t bytes = 0;
        bool urgent = false;
        int rebuild = 0;
    };
    std::map<std::string, PendingRender> pending_;
    std::int64_t renderBudget_ = kRenderBudgetBytes;
    std::uint64_t useClock_ = 0;
    session::CellWindow shown_;
    std::shared_ptr<const engine::ClipPalette> lastPalette_;
    // Every palette handed to the player and not yet released.
    std::vector<std::shared_ptr<const engine::ClipPalette>> published_;
    // Frees what the launcher lets go of, away from the GUI thread.
    ReleaseThread releaser_;
    RenderWorker renderWorker_;
    SessionGridModel* gridModel_; // child
};

} // namespace vireon::app
