/*
 * Holds the open document and its undo history, and carries changes from there to the views, the
 * transport and the running mix. An edit goes through an Editor into the history, whose listener
 * calls onProjectChanged; that refreshes the cached track rows, tries to put the change into the
 * live mix, updates the transport and then emits the signals. The editor's view state takes a side
 * path that stores it without an undo step. Loading a document replaces the history, so the
 * listener has to be added again each time. Renders finish on a worker thread and are posted back
 * to the GUI thread.
 */
#include "app/project_controller.h"

#include "app/audio_controller.h"
#include "app/project/track_list.h"
#include "app/transport_controller.h"
#include "core/logger.h"
#include "services/content/one_shot_library.h"

#include "engine/audio_engine.h"
#include "engine/node_cache.h"
#include "model/tempo_map.h"
#include "services/render/track_chain_cache.h"

#include <QDir>
#include <QElapsedTimer>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace vireon::app {

namespace {

constexpr const char* kCategory = "project";
constexpr std::size_t kHistoryLimit = 200;
constexpr std::chrono::milliseconds kMeterTickMs{40};

// A folder given by the caller wins; an empty one becomes a subfolder, so "/p" with "exports"
// gives "/p/exports".
QString folderOr(const QString& given, const QString& projectsDir, const char* name) {
    return given.isEmpty() ? QDir(projectsDir).filePath(QString::fromLatin1(name)) : given;
}

} // namespace

// Members are initialised in the order the class declares them, not in the order of this list.
// samplesDir_ must therefore stay declared before sampleShelf_, which is built from it.
ProjectController::ProjectController(TransportController& transport, core::Settings& settings,
                                     core::Logger& logger, const QString& projectsDir,
                                     const QString& exportsDir, const QString& samplesDir,
                                     const QString& presetsDir, const QString& instrumentsDir,
                                     const QString& contentDir, Scheduler& scheduler,
                                     QObject* parent)
    : QObject(parent), transport_(&transport), settings_(&settings), logger_(&logger),
      projectsDir_(projectsDir), exportsDir_(folderOr(exportsDir, projectsDir, "exports")),
      samplesDir_(folderOr(samplesDir, projectsDir, "samples")),
      presetsDir_(folderOr(presetsDir, projectsDir, "presets")),
      instrumentsDir_(folderOr(instrumentsDir, projectsDir, "instruments")),
      contentDir_(folderOr(contentDir, projectsDir, "content")),
      exportSetupsDir_(QDir(projectsDir).filePath(QStringLiteral("export-setups"))),
      sampleShelf_(samplesDir_.toStdString()), scheduler_(scheduler), renderWorker_(&logger) {
    setUpRenderResults();
    // The guard's clock counts milliseconds from here. The lambda shares ownership of the timer,
    // which keeps it alive after the constructor and gives copies of the clock the same start.
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    discardClock_ = [elapsed] { return static_cast<std::int64_t>(elapsed->elapsed()); };

    // resetDocument below removes the listener from the history it replaces, so a history and a
    // listener must already exist when it runs for the first document.
    history_ = std::make_unique<model::History>(project_, kHistoryLimit);
    saved_ = project::saved_mark(project_, *history_);
    listenerId_ = history_->addListener([this](const model::Change& c) { onProjectChanged(c); });

    // The first document plays at the transport's tempo; installing it pushes
    // tempo, loop and editor state before any transport signal is connected.
    model::Project initial(project_.id, project_.name, transport_->tempo(), {},
                           nlohmann::json::object(), false, 0.0, 16.0, 1.0, {}, {}, {}, 0.0, 0.0,
                           0.0, 0);
    resetDocument(std::move(initial), QString());

    connectTransport();
    setUpAutomation();
    // Audio clips describe their sound files, which a refresh of the list reads again.
    connect(this, &ProjectController::samplesChanged, this, [this] {
        tracksCache_.reset();
        modelRows_.reset();
        syncTrackModel();
    });
    autoSaveTimer_ = scheduler_.singleShot([this] { onAutoSaveTimer(); });
    // Connected after resetDocument has announced the first document, so opening the program does
    // not by itself start the auto-save countdown.
    connect(this, &ProjectController::projectChanged, this,
            &ProjectController::restartAutoSaveTimer);
    // Comes after the samplesChanged connection above, so that a change announced while the
    // folders are listed also reaches the track rows.
    setUpFolders();
}

void ProjectController::setUpRenderResults() {
    // Finished renders are taken on the GUI thread as soon as they are ready.
    renderResultsReady_ = scheduler_.postedCall([this] { pollRenderResults(); });
    // The callback runs on the worker's thread and so does nothing but post; the document is
    // touched only in pollRenderResults on the GUI thread. It uses renderResultsReady_, which must
    // be made first.
    renderWorker_.set_on_finished([this] { renderResultsReady_->post(); });
    // Playback may stop between the edit and the timer's call, so it is tested when the timer
    // fires and not when the refresh is asked for.
    playbackRefresh_ = scheduler_.singleShot([this] {
        if (transport_->playing()) submitPlaybackBuild();
    });
}

void ProjectController::connectTransport() {
    connect(transport_, &TransportController::tempoEdited, this,
            &ProjectController::onTransportTempoChanged);
    connect(transport_, &TransportController::loopEdited, this,
            &ProjectController::onTransportLoopChanged);
    connect(transport_, &TransportController::startBeatEdited, this,
            &ProjectController::onTransportStartBeatChanged);
    connect(transport_, &TransportController::aboutToPlay, this,
            &ProjectController::refreshPlayback);
    connect(this, &ProjectController::projectChanged, this,
            &ProjectController::schedulePlaybackRefresh);
    // The readings follow the live output while it plays.
    meterTimer_ = scheduler_.repeating([this] { drainLiveMeter(); });
    connect(transport_, &TransportController::playingChanged, this, [this] {
        if (transport_->playing()) {
            meterTimer_->start(kMeterTickMs);
            return;
        }
        // The timer is stopped first, then one last drain takes what was measured since the latest
        // tick, before the live meters are silenced.
        meterTimer_->stop();
        drainLiveMeter();
        // Live meters fall silent with the song.
        heardMix_.silence_live();
    });
    // A stop or pause ends a recording before anything else hears of it.
    connect(transport_, &TransportController::playingChanged, this,
            &ProjectController::onTransportPlayingForRecording);
    // Without an audio controller no microphone samples are followed; the rest of the controller
    // works the same.
    if (AudioController* audio = transport_->audioController())
        connect(audio, &AudioController::recordedSamplesReady, this,
                &ProjectController::appendAudioTake);
}

void ProjectController::setUpFolders() {
    refreshProjects();
    std::string kitError;
    // A kit that cannot be written is only logged, and the start goes on without it.
    if (!services::write_default_kit_samples(samplesDir_.toStdString(), &kitError))
        logger_->warn(kCategory, "the ready-made drum kit could not be set up: " + kitError);
    recoverUnfinishedTakes();
    // Listed last, so that the list can include the kit's files and any take just finished into
    // the samples folder.
    refreshSamples();
}

ProjectController::~ProjectController() {
    // The worker finishes what is pending on destruction; nothing may be queued for us by then.
    renderWorker_.set_on_finished({});
    history_->removeListener(listenerId_);
}

// Document properties

QString ProjectController::name() const {
    return QString::fromStdString(project_.name);
}

double ProjectController::lengthBeats() const {
    return project::clips_end_beats(project_);
}

bool ProjectController::canUndo() const {
    // There is a step to undo exactly when the history has a label for it. undoText reads the same
    // label and turns a missing one into empty text; redo works alike.
    return history_->undoLabel().has_value();
}

bool ProjectController::canRedo() const {
    return history_->redoLabel().has_value();
}

QString ProjectController::undoText() const {
    return QString::fromStdString(history_->undoLabel().value_or(std::string()));
}

QString ProjectController::redoText() const {
    return QString::fromStdString(history_->redoLabel().value_or(std::string()));
}

bool ProjectController::dirty() const {
    return project::unsaved(saved_, project_, *history_);
}

// Lookups

const model::Track* ProjectController::findTrack(const QString& id, model::Uuid* parsed) const {
    return editor().track(id.toStdString(), parsed);
}

model::Track* ProjectController::findTrack(const QString& id, model::Uuid* parsed) {
    // Casting const away is sound because this overload runs on a non-const controller. A write
    // through the pointer makes no undo step and calls no listener; edits meant to be undone go
    // through a command.
    return const_cast<model::Track*>(std::as_const(*this).findTrack(id, parsed));
}

model::Clip* ProjectController::findClip(model::Track& track, const QString& id,
                                         model::Uuid* parsed) {
    return const_cast<model::Clip*>(project::find_clip(track, id.toStdString(), parsed));
}

// Status

void ProjectController::setMessage(const QString& text, bool problem) {
    message_ = text;
    problem_ = problem;
    // Emitted even when the text is the same as before, so a repeated refusal is announced again.
    Q_EMIT messageChanged();
}

void ProjectController::setDiscardClock(Clock clock) {
    // An empty clock is ignored, which keeps discardClock_ callable at all times.
    if (clock) discardClock_ = std::move(clock);
}

// The edit path

project::Editor ProjectController::editor() const {
    // Made anew for each use, because resetDocument destroys the history it is given. Do not keep
    // an Editor across a change of document.
    return project::Editor(project_, *history_, *logger_);
}

bool ProjectController::execute(std::unique_ptr<model::Command> command) {
    return editor().execute(std::move(command));
}

void ProjectController::transaction(const std::string& label, const std::function<void()>& edits) {
    editor().transaction(label, edits);
}

void ProjectController::runAsOneStep(const QString& label, const std::function<void()>& edits) {
    transaction(label.toStdString(), edits);
}

void ProjectController::onProjectChanged(const model::Change& change) {
    // Noted before the transaction test, so the edits inside a transaction each leave their own
    // step in the log.
    logger_->noteStep(kCategory, "change: " + change.label);
    // A transaction's edits are told once, at its end, with all they touched.
    if (history_->inTransaction()) return;
    ++revision_;
    lastChange_ = change.target;
    // The rows are brought up to date before projectChanged goes out, since views read them again
    // on that signal.
    refreshTrackRows(change.target);
    syncTrackModel();
    // Nothing heard changes in the editor's state; a value change reaches the
    // running mix without a rebuild.
    changeHeardLive_ =
        change.target.scope == model::ChangeScope::Editor || applyLiveValues(change.target);
    pushToTransport();
    Q_EMIT projectChanged();
    Q_EMIT historyChanged();
    // The flag holds only while this change is announced. Left set, it would mark a later
    // projectChanged, such as the one from resetDocument, as already heard.
    changeHeardLive_ = false;
}

void ProjectController::refreshTrackRows(const model::ChangeTarget& target) {
    using Kind = project::StaleRows::Kind;
    // One rule serves both caches, which differ only in how they give notes. If the change
    // concerns row 2 of 5, that row alone is rebuilt; a change that makes all rows stale drops the
    // list.
    const auto refresh = [&](std::optional<QVariantList>& rows, RowNotes notes) {
        // A list that was never asked for stays unbuilt.
        if (!rows) return;
        const project::StaleRows stale =
            project::stale_track_rows(project_, target, static_cast<std::size_t>(rows->size()));
        if (stale.kind == Kind::None) return;
        if (stale.kind == Kind::All) {
            rows.reset();
            return;
        }
        (*rows)[static_cast<qsizetype>(stale.row)] = trackMap(stale.row, notes);
    };
    refresh(tracksCache_, RowNotes::Listed);
    refresh(modelRows_, RowNotes::Keyed);
}

void ProjectController::pushToTransport() {
    // Each part is compared by itself: moving the loop end from 8 to 16 calls showLoop but leaves
    // tempo and start beat alone. With nothing shown yet, every part counts as new.
    const bool newSongTime = !shownSong_ || shownSong_->tempos != project_.tempoEvents ||
                             shownSong_->signatures != project_.timeSignatureEvents;
    const bool newLoop = !shownSong_ || shownSong_->loopEnabled != project_.loopEnabled ||
                         shownSong_->loopStart != project_.loopStartBeats ||
                         shownSong_->loopEnd != project_.loopEndBeats;
    const bool newStart = !shownSong_ || shownSong_->startBeat != project_.editorPlayheadBeats;
    // Recorded before the transport is called, so that anything calling back from there compares
    // against the new values.
    shownSong_ = ShownSong{project_.tempoEvents, project_.timeSignatureEvents,
                           project_.loopEnabled, project_.loopStartBeats,
                           project_.loopEndBeats, project_.editorPlayheadBeats};
    if (newSongTime)
        transport_->setSongTime(model::TempoMap(project_.tempoEvents, project_.timeSignatureEvents));
    if (newLoop)
        transport_->showLoop(project_.loopEnabled, project_.loopStartBeats, project_.loopEndBeats);
    if (newStart) transport_->showStartBeat(project_.editorPlayheadBeats);
    const project::EditorState state = project::restored_editor_state(project_);
    // An empty shownEditorState_ equals no state, so the signal is certain after resetDocument has
    // cleared it.
    if (shownEditorState_ == state) return;
    shownEditorState_ = state;
    Q_EMIT editorStateRestored();
}

void ProjectController::undo() {
    // No signal is emitted here; the views learn of the undo, as of the redo below, through the
    // history's listener.
    history_->undo();
}

void ProjectController::redo() {
    history_->redo();
}

// Whole documents

void ProjectController::resetDocument(model::Project project, const QString& filePath) {
    // A live mix still being built for the old document must never be installed.
    mixGenerations_.restart();
    // Both caches are made on first use and may still be null. What they hold was built for the
    // document being left.
    if (nodeCache_) nodeCache_->clear();
    if (trackChains_) trackChains_->clear();

    // The old history goes before project_ is overwritten, as its steps belong to the old content.
    // Pointers from findTrack or findClip into that content end here too.
    history_->removeListener(listenerId_);
    history_.reset();
    project_ = std::move(project);
    history_ = std::make_unique<model::History>(project_, kHistoryLimit);
    // Taken from the new document and its fresh history, so a document just installed counts as
    // saved.
    saved_ = project::saved_mark(project_, *history_);
    listenerId_ = history_->addListener([this](const model::Change& c) { onProjectChanged(c); });
    filePath_ = filePath;
    tracksCache_.reset();
    modelRows_.reset();
    syncTrackModel();

    // Forgetting what was shown makes pushToTransport send everything, even values the new
    // document shares with the old one.
    shownSong_.reset();
    shownEditorState_.reset();
    pushToTransport();
    Q_EMIT projectChanged();
    Q_EMIT historyChanged();
    Q_EMIT fileChanged();
}

// Name and editor state

void ProjectController::renameProject(const QString& name) {
    report(project::rename_project(editor(), name.trimmed().toStdString()));
}

void ProjectController::setEditorState(double playhead_beats, double view_start_beats,
                                       double session_scroll, int active_view) {
    const project::Result<project::EditorState> state =
        project::viewed_editor_state(playhead_beats, view_start_beats, session_scroll, active_view);
    // A refused state is dropped without a word in the status line.
    if (state) storeEditorState(state.value());
}

void ProjectController::onTransportStartBeatChanged() {
    storeEditorState(project::editor_state_at_start(project_, transport_->startBeat()));
}

void ProjectController::storeEditorState(const project::EditorState& state) {
    // The state is written straight into the document, so no listener runs and projectChanged is
    // not emitted; an unchanged state ends here without a signal.
    if (!project::store_editor_state(project_, state)) return;
    // The window and the transport show this state already.
    shownEditorState_ = project::restored_editor_state(project_);
    // Keeps the next edit from sending the start beat back: after a move from 4 to 8, a record
    // still at 4 would make pushToTransport call showStartBeat again.
    if (shownSong_) shownSong_->startBeat = project_.editorPlayheadBeats;
    Q_EMIT editorStateChanged();
}

double ProjectController::editorPlayhead() const {
    // Read through the same function that pushToTransport compares with, not from the raw fields,
    // so the window gets the values that decided whether it was told to restore. The three getters
    // below do likewise.
    return project::restored_editor_state(project_).playheadBeats;
}

double ProjectController::timelineViewStart() const {
    return project::restored_editor_state(project_).viewStartBeats;
}

double ProjectController::sessionViewScroll() const {
    return project::restored_editor_state(project_).sessionScroll;
}

int ProjectController::activeView() const {
    return project::restored_editor_state(project_).activeView;
}

} // namespace vireon::app
