#pragma once

#include "app/project/automation.h"
#include "app/project/clips.h"
#include "app/project/drums.h"
#include "app/project/editor.h"
#include "app/project/editor_state.h"
#include "app/project/export.h"
#include "app/project/files.h"
#include "app/project/metering.h"
#include "app/project/paths.h"
#include "app/project/playback.h"
#include "app/project/recording.h"
#include "app/project/recovery.h"
#include "app/project/result.h"
#include "app/project/samples.h"
#include "app/render_worker.h"
#include "app/scheduler.h"
#include "app/track_list_model.h"
#include "core/settings_registry.h"
#include "model/history.h"
#include "model/project_json.h"
#include "model/records.h"
#include "services/analysis/loudness.h"
#include "services/analysis/mix_meter.h"
#include "services/analysis/spectrum.h"
#include "services/analysis/stereo.h"
#include "services/render/render_records.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vireon::core {
class Logger;
class Settings;
} // namespace vireon::core
namespace vireon::engine {
struct BackingTrack;
struct KnobSpec;
struct NodeSpec;
struct Patch;
struct PatchPreset;
class LiveMeter;
class NodeCache;
struct SongPalette;
} // namespace vireon::engine
namespace vireon::services {
class TrackChainCache;
struct ExportVariant;
} // namespace vireon::services

namespace vireon::app {

class EffectCardModel;
class StepGridModel;
class TransportController;

// The open project for QML (context property "project"): owns the document,
// its undo history (200 steps) and the copy last opened or saved, turns every
// request into one undoable command or transaction, keeps the transport's
// tempo, loop and start beat in step with the document and the engine's live
// mix in step while it plays. GUI thread only.
//
// Each feature keeps its declarations in its own block below and its
// definitions in project_controller_<feature>.cpp.
class ProjectController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name NOTIFY projectChanged)
    Q_PROPERTY(int revision READ revision NOTIFY projectChanged)
    Q_PROPERTY(double tempo READ tempo NOTIFY projectChanged)
    Q_PROPERTY(QVariantList tracks READ tracks NOTIFY projectChanged)
    // The same rows as a model: an edit of one track changes that row only.
    Q_PROPERTY(QObject* trackModel READ trackModel CONSTANT)
    // The FX panel's effect cards, kept by effect id (the panel syncs them).
    Q_PROPERTY(QObject* effectCards READ effectCards CONSTANT)
    // The step grid's notes by pitch and step, read from the document.
    Q_PROPERTY(QObject* stepGrid READ stepGrid CONSTANT)
    Q_PROPERTY(double lengthBeats READ lengthBeats NOTIFY projectChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY historyChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY historyChanged)
    Q_PROPERTY(QString undoText READ undoText NOTIFY historyChanged)
    Q_PROPERTY(QString redoText READ redoText NOTIFY historyChanged)
    Q_PROPERTY(bool dirty READ dirty NOTIFY projectChanged)
    Q_PROPERTY(QString filePath READ filePath NOTIFY fileChanged)
    Q_PROPERTY(QString projectsDirectory READ projectsDirectory NOTIFY fileChanged)
    Q_PROPERTY(QString exportsDirectory READ exportsDirectory NOTIFY fileChanged)
    Q_PROPERTY(QStringList projectFiles READ projectFiles NOTIFY projectFilesChanged)
    Q_PROPERTY(QStringList sampleFiles READ sampleFiles NOTIFY samplesChanged)
    Q_PROPERTY(QString samplesDirectory READ samplesDirectory NOTIFY samplesChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool problem READ problem NOTIFY messageChanged)
    // The last auto-save could not write the recovery copy.
    Q_PROPERTY(bool autoSaveFailed READ autoSaveFailed NOTIFY autoSaveFailedChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(int exportTotal READ exportTotal NOTIFY exportProgressChanged)
    Q_PROPERTY(int exportDone READ exportDone NOTIFY exportProgressChanged)
    Q_PROPERTY(bool exporting READ exporting NOTIFY exportProgressChanged)
    Q_PROPERTY(bool clipboard READ clipboard NOTIFY clipboardChanged)
    Q_PROPERTY(QString automationMode READ automationMode WRITE setAutomationMode NOTIFY
                   automationArmedChanged)
    Q_PROPERTY(int automationArmedCount READ automationArmedCount NOTIFY automationArmedChanged)
    Q_PROPERTY(bool automationRecording READ automationRecording NOTIFY automationArmedChanged)
    // The top of the volume faders (tracks and master).
    Q_PROPERTY(double maxVolume READ maxVolume CONSTANT)

public:
    // Milliseconds of a monotonic clock (the unsaved-changes guard's clock).
    using Clock = std::function<std::int64_t()>;

    ProjectController(TransportController& transport, core::Settings& settings,
                      core::Logger& logger, const QString& projectsDir, const QString& exportsDir,
                      const QString& samplesDir, const QString& presetsDir,
                      const QString& instrumentsDir, const QString& contentDir,
                      Scheduler& scheduler = eventLoopScheduler(), QObject* parent = nullptr);
    ~ProjectController() override;

    // ---- Core: document, history, status (project_controller.cpp) ----
    QString name() const;
    int revision() const { return revision_; }
    double lengthBeats() const;
    bool canUndo() const;
    bool canRedo() const;
    QString undoText() const;
    QString redoText() const;
    bool dirty() const;
    QString filePath() const { return filePath_; }
    QString projectsDirectory() const { return projectsDir_; }
    QString exportsDirectory() const { return exportsDir_; }
    QStringList projectFiles() const { return projectFiles_; }
    QStringList sampleFiles() const { return sampleFiles_; }
    QString samplesDirectory() const { return samplesDir_; }
    QString message() const { return message_; }
    bool problem() const { return problem_; }
    bool recording() const { return recording_; }
    int exportTotal() const { return exportBatch_.total(); }
    int exportDone() const { return exportBatch_.done(); }
    bool exporting() const { return exportBatch_.running(); }
    bool clipboard() const { return clipClipboard_.has_value(); }

    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    Q_INVOKABLE void renameProject(const QString& name);
    // Where the person is looking (app/project/editor_state.h): stored with
    // the song outside its history, given back held in range.
    Q_INVOKABLE void setEditorState(double playhead_beats, double view_start_beats,
                                    double session_scroll, int active_view);
    Q_INVOKABLE double editorPlayhead() const;
    Q_INVOKABLE double timelineViewStart() const;
    Q_INVOKABLE double sessionViewScroll() const;
    Q_INVOKABLE int activeView() const;

    // The track or clip with that id text, or null. Valid until the next command.
    model::Track* findTrack(const QString& id, model::Uuid* parsed = nullptr);
    const model::Track* findTrack(const QString& id, model::Uuid* parsed = nullptr) const;
    model::Clip* findClip(model::Track& track, const QString& id, model::Uuid* parsed = nullptr);
    // The clip `clip_id` of the track `track_id`, or null.
    const model::Clip* findTrackClip(const QString& track_id, const QString& clip_id) const;
    void setMessage(const QString& text, bool problem);
    // Installs a whole document: new history, clean, pushed to the transport.
    void resetDocument(model::Project project, const QString& filePath);
    // The history's change listener.
    void onProjectChanged(const model::Change& change);

    const model::Project& document() const { return project_; }
    // The document and its history as the features in app/project/ take
    // them: an edit through it reaches the history, the views, the saved
    // state and the audio as every operation of this controller does.
    project::Editor editor() const;
    // Shows a feature's sentence, if it has one, in the status line.
    template <typename T>
    const project::Result<T>& report(const project::Result<T>& result) {
        if (!result.message().empty())
            setMessage(QString::fromStdString(result.message()), result.problem());
        return result;
    }
    // Runs `edits` (calls of this controller's operations) as one undo step
    // labelled `label`; nothing is recorded when they change nothing.
    void runAsOneStep(const QString& label, const std::function<void()>& edits);
    // Replaces the clock of the unsaved-changes guard.
    void setDiscardClock(Clock clock);

    // ---- Tracks and mixer (project_controller_tracks.cpp) ----
    Q_INVOKABLE QString addTrack();
    Q_INVOKABLE QString addAudioTrack();
    Q_INVOKABLE QString addGroupTrack();
    Q_INVOKABLE QString addReturnTrack();
    Q_INVOKABLE QString duplicateTrack(const QString& id);
    Q_INVOKABLE void removeTrack(const QString& id);
    Q_INVOKABLE void renameTrack(const QString& id, const QString& name);
    Q_INVOKABLE QString trackKind(const QString& id) const;
    Q_INVOKABLE void setTrackMuted(const QString& id, bool muted);
    Q_INVOKABLE void setTrackSolo(const QString& id, bool solo);
    Q_INVOKABLE void setTrackVolume(const QString& id, double volume);
    Q_INVOKABLE void setTrackPan(const QString& id, double pan);
    Q_INVOKABLE void setTrackGroup(const QString& id, const QString& group_id);
    Q_INVOKABLE void setTrackSend(const QString& id, const QString& return_id, double level);
    Q_INVOKABLE void setTrackSendPre(const QString& id, const QString& return_id, bool pre);
    Q_INVOKABLE void setTrackSendPan(const QString& id, const QString& return_id, double pan);
    Q_INVOKABLE double masterVolume() const;
    Q_INVOKABLE void setMasterVolume(double volume);
    double maxVolume() const;

    // ---- Clips and notes (project_controller_clips.cpp) ----
    // Five strings per note: id, pitch, velocity, start and length.
    Q_INVOKABLE QStringList clipNotes(const QString& track_id, const QString& clip_id) const;
    Q_INVOKABLE double noteProbability(const QString& track_id, const QString& clip_id,
                                       const QString& note_id) const;
    // The same notes as numbers, five per note: pitch, velocity, start,
    // length and play probability; and their ids in the same order. Read
    // from script they make no text for each value.
    Q_INVOKABLE QList<double> clipNoteValues(const QString& track_id, const QString& clip_id) const;
    Q_INVOKABLE QStringList clipNoteIds(const QString& track_id, const QString& clip_id) const;
    Q_INVOKABLE QString addNote(const QString& track_id, const QString& clip_id, int pitch,
                                int velocity, double start_beats, double length_beats);
    Q_INVOKABLE void removeNote(const QString& track_id, const QString& clip_id,
                                const QString& note_id);
    Q_INVOKABLE void editNote(const QString& track_id, const QString& clip_id,
                              const QString& note_id, int pitch, int velocity, double start_beats,
                              double length_beats, double probability);
    // The same with probability 1.0.
    Q_INVOKABLE void editNote(const QString& track_id, const QString& clip_id,
                              const QString& note_id, int pitch, int velocity, double start_beats,
                              double length_beats);
    // Snaps note starts to sixteenths, or to multiples of grid_beats (at
    // least 1/64 beat; another grid moves nothing); returns the notes moved.
    Q_INVOKABLE int quantizeClip(const QString& track_id, const QString& clip_id);
    Q_INVOKABLE int quantizeClip(const QString& track_id, const QString& clip_id,
                                 double grid_beats);
    Q_INVOKABLE QString addEmptyClip(const QString& track_id, double start_beats,
                                     double length_beats);
    Q_INVOKABLE void moveClip(const QString& track_id, const QString& clip_id,
                              const QString& to_track_id, double start_beats);
    Q_INVOKABLE void resizeClip(const QString& track_id, const QString& clip_id,
                                double length_beats);
    // Returns the right half's id.
    Q_INVOKABLE QString splitClip(const QString& track_id, const QString& clip_id, double at_beats);
    Q_INVOKABLE void removeClip(const QString& track_id, const QString& clip_id);
    Q_INVOKABLE QString duplicateClip(const QString& track_id, const QString& clip_id);
    Q_INVOKABLE void setClipName(const QString& track_id, const QString& clip_id,
                                 const QString& name);
    Q_INVOKABLE void setClipWarp(const QString& track_id, const QString& clip_id, bool warp);
    Q_INVOKABLE void setClipSwing(const QString& track_id, const QString& clip_id, double swing);
    Q_INVOKABLE void copyClip(const QString& track_id, const QString& clip_id);
    Q_INVOKABLE void cutClip(const QString& track_id, const QString& clip_id);
    Q_INVOKABLE bool hasClipboard() const;
    Q_INVOKABLE QString pasteClip(const QString& track_id, double start_beats);
    Q_INVOKABLE bool saveClipToFile(const QString& track_id, const QString& clip_id,
                                    const QString& path);
    Q_INVOKABLE QString pasteClipFromFile(const QString& track_id, const QString& path,
                                          double start_beats);
    Q_INVOKABLE void addPattern(const QString& id);

    // ---- Samples folder (project_controller_samples.cpp) ----
    // What the cache keeps of one sound file of the samples folder.
    struct SoundFileInfo {
        double seconds = 0.0;
        QVariantList peaks; // 400 values
    };
    Q_INVOKABLE void refreshSamples();
    Q_INVOKABLE void openSamplesFolder();
    // The sound through the cache, or null with the reason in `error` (when given).
    const SoundFileInfo* sampleFile(const QString& file_name, QString* error = nullptr);

    // ---- Path check (project_controller_paths.cpp) ----
    // Every operation that takes a path asks checkPath before it reads, copies
    // or writes anything. Who calls is controller-wide: the Control API
    // dispatcher runs each request inside a PathCallerScope(controller,
    // PathCaller::ControlApi), which keeps its paths inside
    // controllerFolders(); every other call is the user's.
    class PathCallerScope {
    public:
        PathCallerScope(ProjectController& controller, project::PathCaller caller);
        ~PathCallerScope();
        PathCallerScope(const PathCallerScope&) = delete;
        PathCallerScope& operator=(const PathCallerScope&) = delete;

    private:
        ProjectController& controller_;
        project::PathCaller previous_;
    };
    project::PathCaller pathCaller() const { return pathCaller_; }
    // The projects, exports, samples, presets, instruments, content and
    // references folders.
    QStringList controllerFolders() const;
    // The sentence that refuses `path` to the current caller, or "".
    QString checkPath(const QString& path, const project::PathRule& rule) const;

    // ---- Installed instruments (project_controller_installed.cpp) ----
    // Copies a readable .zano file into the instruments folder under its own
    // name, never replacing one; the reason of a refusal goes to `error`.
    bool installZano(const QString& path, QString* error);
    Q_INVOKABLE bool installZano(const QString& path);
    // {"file", "name", "kind"} per readable .zano file, by file name.
    Q_INVOKABLE QVariantList installedZano();
    bool uninstallZano(const QString& file_name, QString* error);
    Q_INVOKABLE bool uninstallZano(const QString& file_name);
    // The file a dropped URL names (percent-decoded local path): "" when
    // installed, else the reason.
    Q_INVOKABLE QString installZanoUrl(const QUrl& url);
    // "" when uninstalled, else the reason.
    Q_INVOKABLE QString uninstallZanoFile(const QString& file_name);

    // ---- Content library (project_controller_content.cpp) ----
    // Each operation reads the library's index.json again. Files are used
    // only when, links resolved, they lie inside the library folder.
    Q_INVOKABLE QVariantList contentLibrary();
    Q_INVOKABLE QString loadContentSample(const QString& key);
    Q_INVOKABLE QString setContentPreset(const QString& track_id, const QString& key);
    Q_INVOKABLE QString loadContentKit(const QString& track_id, const QString& key);
    // The demo becomes a document without a file: a save never writes into
    // the library.
    Q_INVOKABLE QString openContentDemo(const QString& key);

    // ---- Track list (project_controller_track_list.cpp) ----
    // One description per track. A change of one track rebuilds that row
    // only; others rebuild the list.
    QVariantList tracks();
    // Rows built since the start (for tests and diagnostics).
    int trackRowsBuilt() const { return trackRowsBuilt_; }
    // What the last change of the document touched: a value change, a
    // structural one, and on which track.
    const model::ChangeTarget& lastChange() const { return lastChange_; }
    Q_INVOKABLE QString trackInstrument(const QString& id) const;
    // The track's instrument settings as JSON object text, "" for no track.
    Q_INVOKABLE QString trackInstrumentConfig(const QString& id) const;
    // A short key of those settings, which changes when they do ("" for no
    // track): a custom instrument's settings are its whole graph, too long
    // to read at every edit only to compare.
    Q_INVOKABLE QString trackInstrumentConfigKey(const QString& id) const;
    // The rows as a model (see trackModel); once asked for, it follows every change.
    // Its clips give a key of their notes (`notesKey`) instead of the notes.
    TrackListModel* trackModel();
    // The FX panel's cards (an EffectCardModel), made on first use.
    QObject* effectCards();
    // The step grid's cells (a StepGridModel), made on first use.
    QObject* stepGrid();
    // One row of the row model without the others (its clips give `notesKey`,
    // not their notes), an empty map for none. Readers that depend on it bind
    // to `revision`.
    // (The views read rows through the track model.)
    QVariantMap trackAt(int row);
    // The row of the track `id`, -1 for none.
    int trackIndex(const QString& id) const;

    // ---- Tempo and loop (project_controller_tempo.cpp) ----
    double tempo() const { return project_.tempoBpm; }
    Q_INVOKABLE void setTempo(double bpm);
    Q_INVOKABLE QVariantList tempoTrack() const;
    Q_INVOKABLE void setTempoMarker(double tick, double bpm);
    Q_INVOKABLE QVariantList timeSignatureTrack() const;
    Q_INVOKABLE void setTimeSignatureMarker(double tick, int numerator, int denominator);
    Q_INVOKABLE void removeTempoMarker(double tick);
    Q_INVOKABLE void removeTimeSignatureMarker(double tick);
    Q_INVOKABLE void setLoop(bool enabled, double start_beats, double end_beats);

    // ---- Playback (project_controller_playback.cpp) ----
    // Builds and installs the live mix at once, without rendering the song
    // (Play).
    void refreshPlayback();
    // While playing: one rebuild per pass of the event loop, from the
    // document as it is when the loop gets there.
    void schedulePlaybackRefresh();
    // Hands a copy of the document to the render worker.
    void submitPlaybackBuild();
    // Measures the mix from a render on the worker, for a mix that is not
    // heard (the reference plays, or it was never played); the poll stores
    // the readings unless some of the mix is heard first.
    void measureMix();
    // Takes what the engine measured of the mix since the last call into the
    // readings (every 40 ms while playing, and once on stopping).
    void drainLiveMeter();
    // Takes the worker's finished renders: installs newer live mixes, reports
    // exports, announces them (renderResultsTaken) and returns them. The
    // worker's signal of a finished job queues this on the GUI thread.
    std::vector<RenderWorker::Outcome> pollRenderResults();
    // What the controller last made of the song for the engine.
    std::shared_ptr<engine::SongPalette> livePalette() const { return mixPalette_; }
    std::shared_ptr<const engine::BackingTrack> liveBackingTrack() const {
        return mixBackingTrack_;
    }
    // Counts for tests and benchmarks: copies of the document the live path
    // made, jobs handed to the render worker, and edits heard in the running
    // mix without a rebuild.
    std::uint64_t playbackCopies() const { return playbackCopies_; }
    std::uint64_t renderJobsSubmitted() const { return renderWorker_.submitted(); }
    std::uint64_t liveValueEdits() const { return liveValueEdits_; }
    // Chains compiled for the track by live-mix builds since the document was opened.
    std::uint64_t trackChainBuilds(const QString& id) const;

    // ---- Project files (project_controller_files.cpp) ----
    Q_INVOKABLE void newProject();
    Q_INVOKABLE bool openProject(const QString& file_name);
    Q_INVOKABLE bool save();
    Q_INVOKABLE bool saveAs(const QString& new_name);
    Q_INVOKABLE void refreshProjects();
    Q_INVOKABLE void openProjectsFolder();

    // The unsaved-changes guard in front of every replacement of the
    // document: "new", "open" or "demo"; a refused action repeated within 6 s
    // passes, unless it comes sooner than `min_gap_ms` after the refusal.
    bool discardAllowed(const char* action, std::int64_t min_gap_ms = 0);
    // The project's name as a file name: trimmed, characters other than ASCII
    // letters, digits, space, "_" and "-" as "_", "Untitled" when empty, at
    // most 60 characters.
    static QString fileBaseName(const QString& name);
    // A path in `folder` for a new file named after `name` (fileBaseName):
    // "<base><suffix>", else the first free "<base> N<suffix>" (N = 2..999,
    // the base cut to 56 characters); none when all are taken.
    static std::optional<QString> freeFilePath(const QString& folder, const QString& name,
                                               const QString& suffix);

    // ---- Recovery (project_controller_recovery.cpp) ----
    // The auto-saved copy of unsaved work. It sits in a hidden folder of the
    // projects folder, so it is never listed, opened or overwritten as a project.
    QString recoveryPath() const;
    // Written at the start of a run, removed at a normal end.
    QString sessionMarkerPath() const;
    Q_INVOKABLE bool recoveryAvailable() const;
    // Loads the copy an interrupted run left (or else the current copy) as an
    // unsaved document without a file.
    Q_INVOKABLE bool restoreRecovery();
    Q_INVOKABLE void discardRecovery();
    // While "Recover unsaved work?" waits for an answer, the remote doors
    // edit nothing: an edit would be auto-saved over the work on offer.
    // Set by the program at start; restoring or discarding ends it, and so
    // does the window when the question is put away unanswered.
    Q_INVOKABLE bool recoveryQuestionOpen() const { return recoveryQuestionOpen_; }
    Q_INVOKABLE void setRecoveryQuestionOpen(bool open) { recoveryQuestionOpen_ = open; }
    // Called by the program right after construction and before destruction.
    // A copy left by an interrupted run is set aside until it is recovered or
    // discarded, so this run's auto-saves cannot replace it.
    void beginSession();
    // `quitUnasked`: the run ends by a signal; unsaved work then keeps the
    // marker, and the next start offers its copy.
    void endSession(bool quitUnasked = false);
    // Writes the recovery copy when the document is dirty and nothing records.
    // A copy that cannot be written is said in the status line.
    void autoSave();
    // Another program runs on the same data folder and owns its recovery
    // files: this run writes no copy, neither marks nor ends a session,
    // restores and discards nothing, and says so in the status line.
    void keepRecoveryApart();
    bool recoveryKeptApart() const { return recoveryApart_; }
    bool autoSaveFailed() const { return autoSaveFailed_; }
    // Every change: the copy is due 3 s after the last change, or 30 s after
    // the oldest change it lacks, whichever comes first. Timed by the clock
    // of setDiscardClock.
    void restartAutoSaveTimer();

    // ---- Versions (project_controller_versions.cpp) ----
    // Dated copies of the project file in "<stem>.versions" beside it. A
    // version is the file as last saved; unsaved edits are never lost to a
    // restore (they become the version kept of the state left).
    Q_INVOKABLE bool saveVersion();
    // Newest first: "stamp", "bytes" and "size" ("12.0 KB", "3.4 MB").
    Q_INVOKABLE QVariantList projectVersions() const;
    Q_INVOKABLE bool restoreVersion(const QString& stamp);
    Q_INVOKABLE void openVersionsFolder();

    // ---- Bundles (project_controller_bundles.cpp) ----
    // Packs the document and every sound it plays into "<name>.virz" in the
    // exports folder (the project's name when `file_name` is empty).
    Q_INVOKABLE bool packProject(const QString& file_name);
    Q_INVOKABLE bool packProject() { return packProject(QString()); }
    // The bundles of the exports folder, newest first.
    Q_INVOKABLE QStringList bundleFiles() const;
    // What a bundle holds ("ok", "name", "count", "samples", "message"); a
    // relative path lies in the exports folder. Changes nothing.
    Q_INVOKABLE QVariantMap inspectBundle(const QString& path) const;
    // Unpacks a bundle of the exports folder and opens its project.
    Q_INVOKABLE bool openBundle(const QString& file_name);

    // ---- Instruments (project_controller_instruments.cpp) ----
    Q_INVOKABLE void setTrackInstrument(const QString& id, const QString& patch_name);
    // Text that is not a JSON object is refused and the settings are kept.
    Q_INVOKABLE void setTrackInstrumentConfig(const QString& track_id, const QString& config_json);
    Q_INVOKABLE void cycleTrackInstrument(const QString& id);
    Q_INVOKABLE QString loadPatchFileIntoTrack(const QString& track_id, const QString& path);
    // Every instrument a track can play with its presets; built on first use.
    Q_INVOKABLE QVariantList instrumentCatalogue();
    Q_INVOKABLE QVariantList instrumentParameters(const QString& track_id) const;
    Q_INVOKABLE void setInstrumentParameter(const QString& track_id, const QString& key,
                                            double value);

    // ---- Presets (project_controller_presets.cpp) ----
    Q_INVOKABLE void setInstrumentPreset(const QString& id, const QString& patch_name,
                                         const QString& preset_name);
    // The bank rows of the track's instrument: the factory bank first, then
    // the bank files of the presets folder in name order.
    Q_INVOKABLE QVariantList presetBanks(const QString& track_id);
    // Every instrument that has a bank mapped to its bank rows; one reading
    // of the presets folder.
    Q_INVOKABLE QVariantMap presetBanks();
    Q_INVOKABLE QVariantList presetBanksForInstrument(const QString& instrument_name);
    // The forms with `error` write a refusal's sentence there (when given);
    // the shorter forms, for QML, keep it for bankReason().
    Q_INVOKABLE bool applyBankPreset(const QString& track_id, const QString& bank_source,
                                     const QString& preset_name);
    bool applyBankPreset(const QString& track_id, const QString& bank_source,
                         const QString& preset_name, QString* error);
    Q_INVOKABLE bool saveInstrumentPresetBank(const QString& track_id, const QString& bank_name);
    bool saveInstrumentPresetBank(const QString& track_id, const QString& bank_name,
                                  QString* error);
    Q_INVOKABLE bool removePresetBank(const QString& bank_source);
    bool removePresetBank(const QString& bank_source, QString* error);
    Q_INVOKABLE QString importPresetBank();
    // Why the last bank call from QML (apply, save, remove) was refused;
    // empty after one that succeeded.
    Q_INVOKABLE QString bankReason() const { return bankReason_; }
    Q_INVOKABLE void openPresetsFolder();
    Q_INVOKABLE void openInstrumentsFolder();
    Q_INVOKABLE QString instrumentsFolder() const { return instrumentsDir_; }

    // ---- Effects (project_controller_effects.cpp, project_controller_racks.cpp) ----
    // Track chains. Device type ids ("vireon.delay") name a kind of effect;
    // instance ids (36-character text) name one device of a chain.
    Q_INVOKABLE QVariantList effectCatalogue() const;
    // A device type's knobs: key, name, unit (the one the views read its
    // value in), min, max, def, kind ("continuous", "stepped", "toggle"), help.
    Q_INVOKABLE QVariantList deviceKnobs(const QString& device_id) const;
    // The same, from the engine's tables alone (the view tests' fake reads it).
    static QVariantList knobRows(const QString& device_id);
    Q_INVOKABLE QVariantList deviceParameters(const QString& track_id,
                                              const QString& device_id) const;
    Q_INVOKABLE QString addDevice(const QString& track_id, const QString& device_id,
                                  const QString& preset_name);
    Q_INVOKABLE void removeDevice(const QString& track_id, const QString& device_id);
    Q_INVOKABLE void moveDevice(const QString& track_id, const QString& device_id, int new_index);
    Q_INVOKABLE void setDeviceEnabled(const QString& track_id, const QString& device_id,
                                      bool enabled);
    Q_INVOKABLE void setDeviceParameter(const QString& track_id, const QString& device_id,
                                        const QString& key, double value);
    Q_INVOKABLE void setDeviceParameterNormalized(const QString& track_id, const QString& device_id,
                                                  const QString& key, double value01);
    Q_INVOKABLE void setDeviceSidechain(const QString& track_id, const QString& device_id,
                                        const QString& source_track_id);
    // The key menu: "No key" first, then the tracks that can key the device.
    Q_INVOKABLE QStringList sidechainKeyChoices(const QString& track_id,
                                                const QString& device_id) const;
    // The track ids of that menu, entry for entry ("" first): names need not
    // be unique, so views map a choice by its index.
    Q_INVOKABLE QStringList sidechainKeyChoiceIds(const QString& track_id,
                                                  const QString& device_id) const;
    // The track a device of any track's chain or of the master chain keys
    // from: {"id", "name"}, both "" for none or an unknown device.
    Q_INVOKABLE QVariantMap sidechainSource(const QString& device_id) const;
    // The first device of the track's chain with that instance id (either
    // letter case), or null.
    model::Device* findDevice(model::Track& track, const QString& device_id,
                              model::Uuid* parsed = nullptr);
    const model::Device* findDevice(const model::Track& track, const QString& device_id,
                                    model::Uuid* parsed = nullptr) const;

    // Master chain and mastering templates.
    Q_INVOKABLE QVariantList masterChain() const;
    Q_INVOKABLE QString addMasterDevice(const QString& device_id, const QString& preset_name);
    Q_INVOKABLE void removeMasterDevice(const QString& device_id);
    Q_INVOKABLE void moveMasterDevice(const QString& device_id, int new_index);
    Q_INVOKABLE void setMasterDeviceEnabled(const QString& device_id, bool enabled);
    Q_INVOKABLE void setMasterDeviceParameter(const QString& device_id, const QString& key,
                                              double value);
    Q_INVOKABLE QVariantList masterDeviceKnobs(const QString& device_id) const;
    Q_INVOKABLE void setMasterDeviceSidechain(const QString& device_id,
                                              const QString& source_track_id);
    Q_INVOKABLE QStringList masterSidechainKeyChoices(const QString& device_id) const;
    // The track ids of that menu, entry for entry ("" first).
    Q_INVOKABLE QStringList masterSidechainKeyChoiceIds(const QString& device_id) const;
    // Moves when what masterChain() gives changes: a reader skips the list otherwise.
    Q_INVOKABLE int masterChainRevision();
    Q_INVOKABLE QVariantList masteringTemplates() const;
    Q_INVOKABLE bool applyMasteringTemplate(const QString& template_id);

    // Note effects. Instance ids match only in their lower-case text.
    Q_INVOKABLE QVariantList noteEffectCatalogue() const;
    Q_INVOKABLE QVariantList noteEffectParameters(const QString& note_effect_id) const;
    Q_INVOKABLE QVariantList noteEffects(const QString& track_id) const;
    Q_INVOKABLE QString addNoteEffect(const QString& track_id, const QString& note_effect_id);
    Q_INVOKABLE void removeNoteEffect(const QString& track_id, const QString& effect_id);
    Q_INVOKABLE void moveNoteEffect(const QString& track_id, const QString& effect_id,
                                    int new_index);
    Q_INVOKABLE void setNoteEffectEnabled(const QString& track_id, const QString& effect_id,
                                          bool enabled);
    // Declared keys only, clamped to the declared range.
    Q_INVOKABLE void setNoteEffectParameter(const QString& track_id, const QString& effect_id,
                                            const QString& key, double value);

    // Instrument Rack layers (the track's instrument configuration) and rack
    // files holding a track's effect chain (project_controller_racks.cpp).
    Q_INVOKABLE QVariantMap rackLayers(const QString& track_id) const;
    Q_INVOKABLE QStringList rackLayerChoices() const;
    Q_INVOKABLE void addRackLayer(const QString& track_id, const QString& instrument);
    Q_INVOKABLE void removeRackLayer(const QString& track_id, int index);
    Q_INVOKABLE void moveRackLayer(const QString& track_id, int from, int to);
    Q_INVOKABLE void setRackLayerGain(const QString& track_id, int index, double gain);
    Q_INVOKABLE void setRackLayerInstrument(const QString& track_id, int index,
                                            const QString& instrument);
    Q_INVOKABLE void setRackLevel(const QString& track_id, double level);
    Q_INVOKABLE bool saveRackAsZano(const QString& track_id, const QString& name);
    Q_INVOKABLE bool saveRackToFile(const QString& track_id, const QString& path);
    Q_INVOKABLE int loadRackFromFile(const QString& track_id, const QString& path);
    // A rack file in the exports folder named after the track that replaces
    // no earlier one: "<track>.virrack", else "<track> N.virrack"; "" when
    // the track is missing or every number is taken.
    Q_INVOKABLE QString freeRackFilePath(const QString& track_id) const;
    // The rack file of the track: "<track name>.virrack" in the exports
    // folder, the name made safe (fileBaseName); "" for no such track.
    Q_INVOKABLE QString rackFileTarget(const QString& track_id) const;
    // The rack files of the exports folder by name.
    Q_INVOKABLE QStringList rackFiles() const;

    // ---- Automation (project_controller_automation.cpp) ----
    // Targets are "device" (an effect knob of the track's chain), "instrument"
    // (a parameter key of the track's instrument), "track_volume" and
    // "track_pan"; the overloads without one mean "device".
    Q_INVOKABLE bool setAutomationPoint(const QString& track_id, const QString& device_id,
                                        const QString& key, double beat, double value,
                                        const QString& target);
    Q_INVOKABLE bool setAutomationPoint(const QString& track_id, const QString& device_id,
                                        const QString& key, double beat, double value);
    Q_INVOKABLE bool moveAutomationPoint(const QString& track_id, const QString& device_id,
                                         const QString& key, double from_beat, double to_beat,
                                         double value, const QString& target);
    Q_INVOKABLE bool moveAutomationPoint(const QString& track_id, const QString& device_id,
                                         const QString& key, double from_beat, double to_beat,
                                         double value);
    Q_INVOKABLE void removeAutomationPoint(const QString& track_id, const QString& device_id,
                                           const QString& key, double beat, const QString& target);
    Q_INVOKABLE void removeAutomationPoint(const QString& track_id, const QString& device_id,
                                           const QString& key, double beat);
    Q_INVOKABLE void clearAutomation(const QString& track_id, const QString& device_id,
                                     const QString& key, const QString& target);
    Q_INVOKABLE void clearAutomation(const QString& track_id, const QString& device_id,
                                     const QString& key);
    // Lanes with at least one point, in the track's lane order.
    Q_INVOKABLE QVariantList automationLanes(const QString& track_id) const;
    Q_INVOKABLE int automationLaneCount(const QString& track_id) const;
    Q_INVOKABLE QVariantMap automationLaneAt(const QString& track_id, int index) const;
    // The track's own automatable knobs: volume, then pan.
    Q_INVOKABLE QVariantList trackParameters(const QString& track_id) const;
    // "write", "touch" or "latch"; any other text gives "touch".
    QString automationMode() const;
    Q_INVOKABLE void setAutomationMode(const QString& mode);

    // Recording: armed knobs are sampled every 40 ms while the transport
    // plays; the pass is merged into their lanes when it stops or pauses.
    Q_INVOKABLE bool setAutomationArmed(const QString& track_id, const QString& device_id,
                                        const QString& key, bool armed, const QString& target);
    Q_INVOKABLE bool setAutomationArmed(const QString& track_id, const QString& device_id,
                                        const QString& key, bool armed);
    Q_INVOKABLE bool automationArmed(const QString& track_id, const QString& device_id,
                                     const QString& key, const QString& target) const;
    Q_INVOKABLE bool automationArmed(const QString& track_id, const QString& device_id,
                                     const QString& key) const;
    Q_INVOKABLE void clearAutomationArmed();
    // One sample of every armed knob while a pass runs (the 40 ms timer's slot).
    Q_INVOKABLE void sampleAutomationNow();
    // Ends the running pass and merges it; the number of knobs written.
    Q_INVOKABLE int stopAutomationRecording();
    int automationArmedCount() const { return static_cast<int>(automation_.armedCount()); }
    bool automationRecording() const { return automation_.recording(); }

    // ---- Export (project_controller_export.cpp) ----
    // "<id>|<label>" per variant the program can write now.
    Q_INVOKABLE QStringList exportVariantCatalog() const;
    Q_INVOKABLE QString defaultExportVariantId() const;
    // Queues one background export per listed variant id (comma list) as one
    // batch, which the export counters follow.
    Q_INVOKABLE void exportIds(const QString& variant_ids);
    // Queues the default variant without a suffix on the render worker and
    // returns ""; the outcome comes to the status line.
    Q_INVOKABLE QString renderToWav();
    // Whether another export may wait on the worker (renderToWav and
    // exportIds refuse with a message when not).
    bool canQueueExport() const { return renderWorker_.export_room(); }
    Q_INVOKABLE QString exportMidi();
    // {name, values, unsupported} per saved export setup.
    Q_INVOKABLE QVariantList exportSetupCatalog();
    // "" on success, else the problem.
    Q_INVOKABLE QString saveExportSetup(const QString& name);
    // The values it sets are saved to the settings file (setSettingsFile).
    Q_INVOKABLE QString applyExportSetup(const QString& name);
    // Where applied export setups save the settings; "" keeps them in memory.
    void setSettingsFile(const QString& path) { settingsFile_ = path; }
    // Saves the settings file in place of writing it here (the program's
    // settings bridge, whose writer thread may hold a save of its own).
    void setSettingsSaver(std::function<bool(std::string* reason)> saver) {
        settingsSaver_ = std::move(saver);
    }
    Q_INVOKABLE bool removeExportSetup(const QString& name);
    Q_INVOKABLE void openExportsFolder();

    // ---- Recording (project_controller_recording.cpp) ----
    // Arms a track and records onto it: notes and wheel moves on an
    // instrument track, the microphone on an audio track.
    Q_INVOKABLE void startRecording(const QString& track_id);
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void recordNote(int pitch, int velocity);
    Q_INVOKABLE void recordNoteOff(int pitch);
    Q_INVOKABLE void recordPitchBend(double value);
    // Where a microphone take goes when the samples folder cannot be written.
    QString recordingFallbackDirectory() const;

    // ---- Metering (project_controller_metering.cpp) ----
    // The readings of the mix rendered at the last Play.
    Q_INVOKABLE double masterLevel() const { return heardMix_.masterLevel(); }
    Q_INVOKABLE QVariantList mixerLevels() const;
    // The live meters: {"tracks": {track id: level}, "holds": {track id:
    // peak mark}, "master": level, "masterHold": peak mark}. A level rises to
    // each 40 ms poll's peak and falls at a steady rate over the audio heard,
    // so it holds still while no audio arrives; 0 when stopped.
    Q_INVOKABLE QVariantMap liveLevels() const;
    Q_INVOKABLE QVariantList spectrumBands() const;
    Q_INVOKABLE QVariantMap loudness() const;
    Q_INVOKABLE QVariantMap stereo() const;
    // Loads a recording (a bare name from the references folder), matches it
    // to the mix's loudness and plays it instead of the mix; returns the
    // message it set.
    Q_INVOKABLE QString loadReference(const QString& path);
    Q_INVOKABLE void clearReference();
    Q_INVOKABLE QStringList referenceFiles() const;
    Q_INVOKABLE void openReferencesFolder();
    Q_INVOKABLE bool hasReference() const { return reference_.loaded; }
    // "reference" while the reference is heard, else "mix".
    Q_INVOKABLE QString abSource() const;
    Q_INVOKABLE void setAbSource(const QString& source);
    Q_INVOKABLE QVariantMap referenceInfo() const;
    QString referencesDirectory() const;

    // ---- Drum Rack and Sampler (project_controller_drums.cpp) ----
    // Pads live in a "Drum Rack" track's configuration under "pads"; notes 36..51.
    Q_INVOKABLE void setPad(const QString& track_id, int note, const QString& file_name);
    Q_INVOKABLE void clearPad(const QString& track_id, int note);
    Q_INVOKABLE void setPadParameter(const QString& track_id, int note, const QString& key,
                                     double value);
    // Without a kit name (or with an empty one) the kit is named after the track.
    Q_INVOKABLE bool saveKitToFile(const QString& track_id, const QString& path,
                                   const QString& kit_name = QString());
    // The number of pads placed, -1 on failure.
    Q_INVOKABLE int loadKitFromFile(const QString& track_id, const QString& path);
    // A path for a new kit file of the track in the samples folder, named
    // after the track and numbered past existing files; empty when none is free.
    Q_INVOKABLE QString kitFilePath(const QString& track_id) const;
    // The kit file of the track: "<track name>.virkit" in the samples
    // folder, the name made safe (fileBaseName); "" for no such track.
    Q_INVOKABLE QString kitFileTarget(const QString& track_id) const;
    // The kit files of the samples folder by name.
    Q_INVOKABLE QStringList kitFiles() const;
    Q_INVOKABLE void sliceToDrumRack(const QString& track_id, int slice_count,
                                     bool use_transients = false);
    Q_INVOKABLE void setSamplerSample(const QString& track_id, const QString& file_name);
    Q_INVOKABLE void setSamplerParameter(const QString& track_id, const QString& key, double value);

    // ---- Audio clips and drops (project_controller_audio_clips.cpp) ----
    // The new clip's id, or an empty text when refused.
    Q_INVOKABLE QString addAudioClip(const QString& track_id, const QString& file_name,
                                     double start_beats);
    // A sound of the samples folder dropped on a track: an audio clip, the
    // first free Drum Rack pad, the Sampler's sound, or a new Sampler.
    Q_INVOKABLE bool dropSample(const QString& track_id, const QString& file_name,
                                double start_beats);

Q_SIGNALS:
    void projectChanged();
    void editorStateRestored();
    // The playhead, view start, session scroll or active view changed: kept
    // with the document, outside the undo history.
    void editorStateChanged();
    void historyChanged();
    void fileChanged();
    void recoverySaved();
    void recoveryAvailabilityChanged();
    void projectFilesChanged();
    void samplesChanged();
    void messageChanged();
    void autoSaveFailedChanged();
    void recordingChanged();
    void automationArmedChanged();
    void exportProgressChanged();
    void exportSetupsChanged();
    void mixerLevelsChanged();
    void spectrumBandsChanged();
    void loudnessChanged();
    void stereoChanged();
    void referenceChanged();
    void masterChainChanged();
    void masterLevelChanged();
    void clipboardChanged();
    // Finished renders just taken from the worker and handled, oldest first.
    void renderResultsTaken(const std::vector<vireon::app::RenderWorker::Outcome>& outcomes);

private Q_SLOTS:
    // ---- Core ----
    void onTransportStartBeatChanged();

    // ---- Automation ----
    void onAutomationPlayingChanged();

    // ---- Tempo and loop ----
    void onTransportTempoChanged();
    void onTransportLoopChanged();

private:
    // ---- Core ----
    // Runs one command through the history; false (nothing changed) when the
    // command refused to apply.
    bool execute(std::unique_ptr<model::Command> command);
    // Runs `edits` (calls of execute) as one undo step labelled `label`.
    void transaction(const std::string& label, const std::function<void()>& edits);
    // Pushes the document's tempo, loop and start beat to the transport and
    // tells the window to restore its editor state, each only when it differs
    // from what they were last given (always after a load).
    void pushToTransport();
    // Rebuilds the track-list row the change touched, or drops the whole list.
    void refreshTrackRows(const model::ChangeTarget& target);
    // While the live mix plays: a value change (fader, pan, mute, solo, send
    // level, knob) goes into the running mix; false when it needs a rebuild.
    bool applyLiveValues(const model::ChangeTarget& target);
    // Stores the editor state unless the document holds it already.
    void storeEditorState(const project::EditorState& state);

    // The constructor's steps: the worker's finished renders taken on this
    // thread; the transport's edits, Play and the live meter followed; the
    // folders prepared (the projects listed, the ready-made kit written,
    // unfinished takes finished, the samples listed).
    void setUpRenderResults();
    void connectTransport();
    void setUpFolders();

    // Members in the order of their roles; a feature adds its own in its block.
    TransportController* transport_;
    core::Settings* settings_;
    core::Logger* logger_;
    QString projectsDir_;
    QString exportsDir_;
    model::Project project_;
    std::unique_ptr<model::History> history_;
    project::SavedMark saved_;
    std::int32_t listenerId_ = 0;
    QString filePath_;
    QStringList projectFiles_;
    QStringList sampleFiles_;
    QString samplesDir_;
    QString presetsDir_;
    QString instrumentsDir_;
    QString contentDir_;
    QString exportSetupsDir_;
    QString settingsFile_;
    std::function<bool(std::string* reason)> settingsSaver_;
    core::SettingsRegistry settingsRegistry_;
    QString message_;
    // The status line's sentence as the last mix put it, "" when it had none.
    QString playbackStatus_;
    // The tracks the last mix played silent, by track id: the instrument it
    // could not build and why, shown on the track's row while it is unchanged.
    struct SilencedInstrument {
        std::string patch;
        nlohmann::json config;
        std::string reason;
        bool operator==(const SilencedInstrument&) const = default;
    };
    std::map<std::string, SilencedInstrument> silencedTracks_;
    QString bankReason_;
    bool problem_ = false;
    project::HeardMix heardMix_; // the readings of the mix
    std::shared_ptr<engine::SongPalette> mixPalette_;
    std::shared_ptr<engine::NodeCache> nodeCache_;
    std::shared_ptr<services::TrackChainCache> trackChains_;
    std::shared_ptr<const engine::BackingTrack> mixBackingTrack_;
    std::unique_ptr<ScheduledTimer> meterTimer_;
    project::MixGenerations mixGenerations_; // which mix plays, which the worker builds
    project::ClipClipboard clipClipboard_;
    std::unique_ptr<ScheduledTimer> autoSaveTimer_;
    // Every change until the scheduler runs it goes into one rebuild.
    std::unique_ptr<ScheduledTimer> playbackRefresh_;
    bool changeHeardLive_ = false; // the change being announced needs no rebuild
    std::uint64_t playbackCopies_ = 0;
    std::uint64_t liveValueEdits_ = 0;
    project::DiscardGuard discardGuard_;
    Clock discardClock_;
    int revision_ = 0;
    bool recording_ = false;
    bool recoveryQuestionOpen_ = false;
    bool recoveryApart_ = false;
    bool autoSaveFailed_ = false;

    // ---- Tracks and mixer ----

    // ---- Clips and notes ----

    // ---- Samples folder ----
    project::SampleShelf sampleShelf_;
    // The shelf's sounds as QML reads them, made once between refreshes.
    std::map<QString, SoundFileInfo> soundCache_;

    // ---- Path check ----
    project::PathCaller pathCaller_ = project::PathCaller::User;
    // The current caller and its folders, as the features' checks take them.
    project::PathAccess pathAccess() const;
    project::PathCheck pathCheck(project::PathRule rule) const;

    // ---- Track list ----
    // The row of the track at `index` (app/project/track_list.h) as QML reads it.
    // Rows for `tracks` list each clip's notes; the row model's rows give a
    // key of them instead, and the views read a clip's notes by the clip.
    enum class RowNotes { Listed, Keyed };
    QVariantMap trackMap(std::size_t index, RowNotes notes);
    QVariantMap clipMap(const model::Clip& clip, RowNotes notes);
    static QVariantList noteMarks(const model::Clip& clip);
    // The knob table of a device type, empty for an unknown type.
    std::span<const engine::KnobSpec> knobTable(const std::string& typeId) const;

    // The rows of `tracks`: a change of one track rebuilds its row, others all.
    std::optional<QVariantList> tracksCache_;
    // The row model's rows, kept the same way.
    std::optional<QVariantList> modelRows_;
    const QVariantList& modelRows();
    // Follows the list only once a view has asked for it.
    TrackListModel trackModel_;
    EffectCardModel* effectCards_ = nullptr;
    StepGridModel* stepGrid_ = nullptr;
    bool trackModelFollows_ = false;
    void syncTrackModel();
    int trackRowsBuilt_ = 0;
    model::ChangeTarget lastChange_;
    // What the transport and the window last had from the document; an edit
    // that leaves it alone pushes nothing.
    struct ShownSong {
        std::vector<model::TempoEvent> tempos;
        std::vector<model::TimeSignatureEvent> signatures;
        bool loopEnabled = false;
        double loopStart = 0.0;
        double loopEnd = 0.0;
        double startBeat = 0.0;
    };
    std::optional<ShownSong> shownSong_;
    std::optional<project::EditorState> shownEditorState_;
    // masterChain() when masterChainRevision() was last asked, and its revision.
    QVariantList seenMasterChain_;
    int masterChainRevision_ = 0;

    // ---- Playback ----
    services::RenderSettings playbackSettings() const;
    // Keeps a live mix (or, without one, the rendered song) as the mix and
    // hands it to the engine unless the reference is what should play.
    void handOverMix(std::shared_ptr<engine::SongPalette> palette,
                     std::shared_ptr<const engine::BackingTrack> audio);
    engine::LiveMeter& liveMeter() const;
    // Play: the readings start again from silence and follow what the engine plays.
    void startHearing(const services::RenderSettings& settings);
    void applyReadings(const RenderWorker::MixReadings& readings);
    // Shows what a mix says of itself, and clears what an earlier one said
    // once the mix plays whole.
    void reportPlayback(const project::Result<>& status,
                        const std::vector<services::SilencedTrack>& silenced);
    // Why the track's instrument cannot be built and the track plays silent,
    // "" when it plays.
    QString instrumentProblem(const model::Track& track) const;
    // The live mix Play built at once plays.
    void playBuiltMix(std::shared_ptr<engine::SongPalette> palette);
    // Without a live mix, the worker renders the song to play instead.
    void renderMixInstead();
    // The caches a live mix is built with, made on first use.
    void makeMixCaches();
    // A finished live mix on the worker plays unless it is stale.
    void takeLiveMix(const RenderWorker::Outcome& outcome);
    // Readings of the mix are taken while they are current.
    void takeReadings(const RenderWorker::Outcome& outcome);
    // No mix plays (an empty or unplayable song); a reference being heard stays.
    void silenceMix();

    // ---- Project files ----
    // A file for a document without one: "<name>.virproj", else the first
    // free "<name> N.virproj" (N = 2..999); none (a message set) when all are taken.
    std::optional<QString> newProjectFile();
    // Rotates the backups, writes the document with its sounds and makes
    // `target` its file on success.
    bool saveTo(const QString& target);
    // ---- Recovery ----
    project::AutoSaveSchedule autoSaveSchedule_;
    // The auto-save timer's call: writes the copy once it is due.
    void onAutoSaveTimer();

    // ---- Instruments ----
    std::optional<QVariantList> catalogue_; // built on first use, then kept

    // ---- Automation ----
    // The instruments' parameters as the automation feature looks them up.
    project::InstrumentKnobLookup instrumentKnobLookup() const;
    // Connects the pass to the transport and the sampling timer.
    void setUpAutomation();

    project::AutomationRecorder automation_;
    std::unique_ptr<ScheduledTimer> automationTimer_;

    // ---- Export ----
    // Fills a job for one file of the export settings' kind.
    // Whether the worker takes another export; else the message says why.
    bool exportRoom();
    RenderWorker::Job exportJob(std::shared_ptr<const model::Project> document,
                                const services::ExportVariant& variant, const QString& path,
                                std::uint64_t batch) const;
    // Creates the exports folder; false with the message set when it cannot.
    bool makeExportsFolder();
    // The message and the batch's counters for one finished export.
    void reportExportOutcome(const RenderWorker::Outcome& outcome);

    project::ExportBatch exportBatch_; // the counters of the batch that runs

    // ---- Recording ----
    // The folders a microphone take may go to: the samples folder, then the
    // fallback folder.
    std::vector<std::string> recordingFolders() const;
    // Opens the microphone and its take; false with the message set when
    // either cannot start (the transport stopped again unless it played).
    bool startMicrophone(bool was_playing);
    void finalizeRecording();
    void finalizeAudioRecording(const QString& trackId, double start_beat);
    // Writes what the microphone captured since the last call.
    void appendAudioTake();
    // Finishes the takes a killed run left unfinished.
    void recoverUnfinishedTakes();
    void onTransportPlayingForRecording();

    bool recordingAudio_ = false;
    QString recordTrackId_;
    project::PerformanceTake performance_;
    std::optional<project::MicrophoneTake> audioTake_;

    // ---- Metering ----
    // Hands the engine the reference while it is heard, else the current mix.
    void applyAbSource();

    project::ReferenceListening reference_;

    // ---- Drum Rack and Sampler ----
    // The samples folder's check of a sound a pad or the Sampler is to play.
    project::SoundCheck soundCheck();

    // ---- Content library ----
    // Sets the status line and returns its text.
    QString reportText(const QString& text, bool problem);

    // ---- Timers and deferred calls; the render worker ----
    Scheduler& scheduler_;
    // Takes finished renders; the worker posts it from its thread.
    std::unique_ptr<PostedCall> renderResultsReady_;
    // Declared last: destroyed first, stopping its thread.
    RenderWorker renderWorker_;
};

} // namespace vireon::app
