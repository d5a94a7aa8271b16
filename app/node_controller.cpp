/*
 * Shows one track's instrument graph to the views and lets it be played while it is edited. Edits
 * run through one wrapper that compares the graph before and after and signals only what changed.
 * Announcing a change marks the cached rows and panel list stale, and refreshes the rows at once
 * only if a view watches them; otherwise the next read does it. Audition runs beside this: the
 * patch is checked here, built by the builder and collected through a queued call. A generation
 * number tells whether a finished build is still wanted, and key events wait in a queue until it
 * is installed.
 */
#include "app/node_controller.h"

#include "app/audio_controller.h"
#include "app/project_controller.h"
#include "app/qt_texts.h"

#include "engine/instruments/device_registry.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QVariantMap>

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>

namespace vireon::app {

namespace {

constexpr float kAuditionLevel = 0.7f;
// Key events carry only a note and up or down, so live and replayed notes share this one velocity.
constexpr int kAuditionVelocity = 100;
// Counts presses and releases alike: 256 entries are 128 full key strokes.
constexpr std::size_t kHeldKeyLimit = 256;

// The list's maps, each given an "id" made of its own values.
template <typename IdOf>
QVariantList keyed(QVariantList list, IdOf idOf) {
    // toMap gives a copy, so the map with its new "id" has to be written back into the row.
    for (QVariant& row : list) {
        QVariantMap map = row.toMap();
        map.insert(QStringLiteral("id"), idOf(map));
        row = map;
    }
    return list;
}

// A knob's named values as {"<value>": "<name>"}, for the text under it.
QVariantMap knobValueNames(const project::KnobValueNames& names) {
    QVariantMap map;
    for (const auto& [value, name] : names) map.insert(QString::number(value), qtText(name));
    return map;
}

// One device of the add menus. `word` is the menu's name for it where that
// is not the device's own; the texts are the view's, translated as its own.
struct MenuDevice {
    // Must equal a registry id exactly; an entry without a match is left out of the menu.
    const char* id;
    const char* help;
    const char* word = nullptr;
};

// The add menus in their order: the modules, then the effects.
constexpr MenuDevice kMenuDevices[] = {
    {"vireon.mod.keyboard",
     QT_TRANSLATE_NOOP("NodeView", "The note/gate/velocity source (add 1-3: pitch, gate, velocity).")},
    {"vireon.mod.vco", QT_TRANSLATE_NOOP("NodeView", "A sound source (waveform, coarse/fine tune).")},
    {"vireon.mod.vcf", QT_TRANSLATE_NOOP("NodeView", "Shapes the tone (low/high/band, cutoff, resonance).")},
    {"vireon.mod.vca", QT_TRANSLATE_NOOP("NodeView", "The volume stage (that one knob, with a level input).")},
    {"vireon.mod.adsr", QT_TRANSLATE_NOOP("NodeView", "Attack/decay/sustain/release shapes a gate into a curve.")},
    {"vireon.mod.lfo",
     QT_TRANSLATE_NOOP("NodeView", "A slow wobble (rate, waveform, depth) to drive a filter or amp.")},
    {"vireon.mod.mixer", QT_TRANSLATE_NOOP("NodeView", "Mix up to four signals.")},
    {"vireon.mod.noise", QT_TRANSLATE_NOOP("NodeView", "A hiss source.")},
    {"vireon.mod.attenuverter",
     QT_TRANSLATE_NOOP("NodeView", "Scales and/or inverts a signal (a useful maths helper).")},
    {"vireon.delay", QT_TRANSLATE_NOOP("NodeView", "An echo effect.")},
    {"vireon.pingpong", QT_TRANSLATE_NOOP("NodeView", "Echoes that bounce left and right.")},
    {"vireon.reverb", QT_TRANSLATE_NOOP("NodeView", "A room effect.")},
    {"vireon.chorus", QT_TRANSLATE_NOOP("NodeView", "Thickens the sound with short modulated delays.")},
    {"vireon.flanger", QT_TRANSLATE_NOOP("NodeView", "A sweeping jet-like comb effect.")},
    {"vireon.phaser", QT_TRANSLATE_NOOP("NodeView", "Moving notches across the sound.")},
    {"vireon.tremolo", QT_TRANSLATE_NOOP("NodeView", "A rhythmic volume wobble.")},
    {"vireon.vibrato", QT_TRANSLATE_NOOP("NodeView", "A rhythmic pitch wobble.")},
    {"vireon.autopan", QT_TRANSLATE_NOOP("NodeView", "Sways the sound left and right.")},
    {"vireon.ringmod", QT_TRANSLATE_NOOP("NodeView", "Multiplies the sound by a carrier (metallic tones).")},
    {"vireon.distortion", QT_TRANSLATE_NOOP("NodeView", "Crunch.")},
    {"vireon.saturator", QT_TRANSLATE_NOOP("NodeView", "A warm, drive-flavoured overdrive.")},
    {"vireon.wavefolder", QT_TRANSLATE_NOOP("NodeView", "Folds loud peaks back in (a wilder shaping).")},
    {"vireon.bitcrusher", QT_TRANSLATE_NOOP("NodeView", "Lo-fi bit and rate crunch."),
     QT_TRANSLATE_NOOP("NodeView", "Bitcrusher")},
    {"vireon.autofilter", QT_TRANSLATE_NOOP("NodeView", "A filter that moves with an LFO and the level.")},
    {"vireon.comb", QT_TRANSLATE_NOOP("NodeView", "A short resonant comb filter.")},
    {"vireon.stutter", QT_TRANSLATE_NOOP("NodeView", "A beat-repeat glitch.")},
    {"vireon.haas", QT_TRANSLATE_NOOP("NodeView", "A wide stereo impression from a tiny delay.")},
    {"vireon.octave", QT_TRANSLATE_NOOP("NodeView", "Adds a note an octave down.")},
    {"vireon.eq", QT_TRANSLATE_NOOP("NodeView", "A tone-shaping equaliser.")},
    {"vireon.compressor", QT_TRANSLATE_NOOP("NodeView", "Evens out the loud and quiet parts.")},
    {"vireon.limiter", QT_TRANSLATE_NOOP("NodeView", "A brickwall ceiling so nothing clips.")},
    {"vireon.gate", QT_TRANSLATE_NOOP("NodeView", "Silences quiet parts (a noise gate).")},
    {"vireon.utility", QT_TRANSLATE_NOOP("NodeView", "Level, pan, width, phase.")},
};

} // namespace

NodeController::NodeController(ProjectController& project, AudioController& audio,
                               core::Logger& logger, QObject* parent)
    : QObject(parent), project_(project), audio_(audio), logger_(logger),
      nodeRows_(new MapRowModel(QByteArrayLiteral("modelData"), this)),
      cableRows_(new MapRowModel(QByteArrayLiteral("modelData"), this)),
      commentRows_(new MapRowModel(QByteArrayLiteral("modelData"), this)),
      uiWidgetRows_(new MapRowModel(QByteArrayLiteral("modelData"), this)),
      paletteRows_(new MapRowModel(QByteArrayLiteral("modelData"), this)), host_(&audio.engine()),
      builder_([this] {
          // Posted by name, so nothing of ours crosses threads with the call;
          // the result itself is handed over under the builder's lock.
          QMetaObject::invokeMethod(this, "collectAudition", Qt::QueuedConnection);
      }) {
    // Filled once, as the menu does not depend on the graph. Its texts are translated at this
    // moment, so translators have to be installed before the controller is made. The other four
    // models stay empty until a read or a watched change fills them.
    paletteRows_->update(paletteMenu());
    connect(&project_, &ProjectController::projectChanged, this, [this] {
        // An edit of ours reads the track itself once it is written.
        if (graph_.writing()) return;
        // Kept before the reload, which may replace the name that the comparison below needs.
        const QString shown = instrumentName();
        graph_.reload(project_.editor());
        tellGraph();
        // Undo and redo can turn the track custom or back, or rename it.
        if (instrumentName() != shown) Q_EMIT trackChanged();
    });
}

// The build under way is disowned before the notes are silenced. The builder, declared last, is
// then destroyed first, while the host and the key queue still exist.
NodeController::~NodeController() {
    dropAudition();
    host_.all_notes_off();
}

// `change` gets the project's editor and its result is passed through. The state is noted before
// the call and compared after it: if the edit count goes from 12 to 13, graphChanged follows; if
// it stays 12, the views are not told of a graph change. New editing methods should go through
// here, or they must signal by themselves.
template <typename Edit>
auto NodeController::edit(Edit&& change) {
    const bool wasCustom = graph_.isCustom();
    const std::uint64_t seen = graph_.edits();
    const auto tell = [&] {
        // The track now has a custom instrument: its name is shown.
        if (graph_.isCustom() != wasCustom) Q_EMIT trackChanged();
        if (graph_.edits() != seen) tellGraph();
    };
    // A void result cannot be kept in a variable, so the two cases are split at compile time. In
    // both, the views are told before the caller gets control back, so an id returned by addNode
    // already has its row in a watched model.
    if constexpr (std::is_void_v<decltype(change(project_.editor()))>) {
        change(project_.editor());
        tell();
    } else {
        auto result = change(project_.editor());
        tell();
        return result;
    }
}

// The order matters. Both caches are dropped first, because updateRows reads uiWidgets() and would
// otherwise build rows from the old panel list. The signal comes last, so that a slot reading the
// properties finds the new state.
void NodeController::tellGraph() {
    rowsCurrent_ = false;
    uiWidgets_.reset();
    if (nodeRows_->watched() || cableRows_->watched() || commentRows_->watched() ||
        uiWidgetRows_->watched())
        updateRows();
    Q_EMIT graphChanged();
}

// A cable from module 3 into input 1 of module 5 gives "3>5:1". The slot is part of the key
// because the same two modules can be joined at several inputs. A missing value reads as 0.
QString NodeController::cableRowId(const QVariantMap& cable) {
    return QStringLiteral("%1>%2:%3")
        .arg(cable.value("from").toInt())
        .arg(cable.value("to").toInt())
        .arg(cable.value("slot").toInt());
}

// Refreshes the four graph models together, even if only one of them is watched. It is const
// because the row getters call it; the models are reached through pointers and the flag is
// mutable.
void NodeController::updateRows() const {
    nodeRows_->update(moduleRows(nodes()));
    // A cable is known by its ends and input.
    cableRows_->update(keyed(connections(), &NodeController::cableRowId));
    // Notes carry their own "id" already, as modules do, so these rows need no made-up key.
    commentRows_->update(comments());
    // A control is known by the knob it turns.
    uiWidgetRows_->update(keyed(uiWidgets(), [](const QVariantMap& control) {
        // A knob with key "k" on module 4 becomes "4:k". The module id is needed since two modules
        // of the same device share their knob keys.
        return QStringLiteral("%1:%2")
            .arg(control.value("nodeId").toInt())
            .arg(control.value("knobKey").toString());
    }));
    rowsCurrent_ = true;
}

// Lets unwatched rows go stale at no cost: after ten edits without a view, the first read does one
// update. Once a model is watched, tellGraph keeps it current.
MapRowModel* NodeController::current(MapRowModel* rows) const {
    if (!rowsCurrent_) updateRows();
    return rows;
}

// ---- Properties ----

QString NodeController::trackId() const {
    return qtText(graph_.trackId());
}

QString NodeController::instrumentName() const {
    return qtText(graph_.instrumentName());
}

// Offered as a call and not as a property, so no signal tells of a new message; a view has to ask
// after the action it made.
QString NodeController::lastMessage() const {
    return qtText(graph_.lastMessage());
}

QVariantList NodeController::nodes() const {
    QVariantList list;
    for (const engine::NodeSpec& node : graph_.document().patch.nodes) {
        QVariantMap map{{"id", node.id},
                        {"device", qtText(node.device)},
                        {"label", qtText(project::NodeGraph::labelOf(node))}};
        // Left out when empty, so readers must expect rows without this key.
        if (!node.uuid.empty()) map.insert("uuid", qtText(node.uuid));
        // Positions are asked of the graph by module id; they are not read from the module's own
        // entry.
        const project::NodeGraph::Position at = graph_.positionOf(node.id);
        map.insert("x", at.x);
        map.insert("y", at.y);
        QVariantMap parameters;
        for (const auto& [key, value] : node.knobs) parameters.insert(qtText(key), value);
        map.insert("parameters", parameters);
        list.append(map);
    }
    return list;
}

QVariantList NodeController::connections() const {
    QVariantList list;
    for (const engine::Cable& cable : graph_.document().patch.cables)
        list.append(QVariantMap{{"from", cable.from}, {"to", cable.to}, {"slot", cable.slot}});
    return list;
}

// Lists the whole registry in its own order, whereas paletteMenu offers a chosen set in menu order
// with help texts.
QVariantList NodeController::palette() const {
    QVariantList list;
    for (const engine::DeviceInfo& device : engine::list_devices())
        list.append(QVariantMap{{"id", qtText(device.id)},
                                {"name", qtText(device.name)},
                                {"category", qtText(device.category)}});
    return list;
}

QVariantList NodeController::moduleRows(QVariantList nodes) {
    // Fetched once for the whole list, not again for each row.
    const std::vector<engine::DeviceInfo> devices = engine::list_devices();
    for (QVariant& row : nodes) {
        QVariantMap map = row.toMap();
        const QString device = map.value(QStringLiteral("device")).toString();
        // Starts as the id, so a device missing from the registry still has something to show.
        QString name = device;
        for (const engine::DeviceInfo& info : devices)
            if (qtText(info.id) == device) name = qtText(info.name);
        map.insert(QStringLiteral("deviceName"), name);
        row = map;
    }
    return nodes;
}

QVariantList NodeController::paletteMenu() {
    const std::vector<engine::DeviceInfo> devices = engine::list_devices();
    QVariantList rows;
    for (const MenuDevice& offered : kMenuDevices) {
        const auto device = std::find_if(devices.begin(), devices.end(),
                                         [&](const engine::DeviceInfo& d) { return d.id == offered.id; });
        // A device the registry does not have is skipped, so the menu never offers something that
        // cannot be looked up.
        if (device == devices.end()) continue;
        // translate returns the source text when it finds no translation, so a device name that
        // the view's context does not know appears unchanged.
        const auto say = [](const char* text) { return QCoreApplication::translate("NodeView", text); };
        rows.append(QVariantMap{{"id", qtText(device->id)},
                                {"name", offered.word ? say(offered.word) : say(device->name.c_str())},
                                {"category", qtText(device->category)},
                                {"help", say(offered.help)}});
    }
    return rows;
}

QVariantList NodeController::comments() const {
    QVariantList list;
    for (const engine::CanvasNote& note : graph_.document().comments)
        list.append(QVariantMap{
            {"id", note.id}, {"x", note.x}, {"y", note.y}, {"text", qtText(note.text)}});
    return list;
}

QVariantList NodeController::uiWidgets() const {
    // The list holds knob values and positions as well as the layout, so it is valid only until
    // the next graph change; tellGraph clears it. Any new path that alters the graph must end
    // there too.
    if (uiWidgets_) return *uiWidgets_;
    // Filled in place inside the cache; the return hands out a copy that shares its data.
    QVariantList& list = uiWidgets_.emplace();
    for (const project::NodeGraph::PanelControl& control : graph_.panelControls())
        list.append(QVariantMap{{"kind", qtText(control.kind)},
                                {"label", qtText(control.label)},
                                {"nodeId", control.nodeId},
                                {"knobKey", qtText(control.knobKey)},
                                {"module", qtText(control.module)},
                                {"unit", qtText(control.unit)},
                                {"knobKind", knobKindText(control.knobKind)},
                                {"min", control.min},
                                {"max", control.max},
                                {"def", control.def},
                                {"value", control.value},
                                {"x", control.x},
                                {"y", control.y},
                                {"names", knobValueNames(control.names)}});
    return list;
}

// ---- Tracks ----

void NodeController::openTrack(const QString& track_id) {
    // Opening the track already shown does nothing: its notes keep sounding and the graph is not
    // read again. refresh() is the way to force a reload.
    if (track_id.toStdString() == graph_.trackId()) return;
    // The editor leaves the old graph: nothing it was playing keeps sounding.
    dropAudition();
    host_.all_notes_off();
    graph_.open(project_.editor(), track_id.toStdString());
    Q_EMIT trackChanged();
    tellGraph();
}

// Reads the open track again from the project and announces the graph whether or not anything
// differs.
void NodeController::refresh() {
    graph_.reload(project_.editor());
    tellGraph();
}

// ---- Modules ----

QVariantList NodeController::knobList(const QString& node_id) const {
    bool ok = false;
    const int id = node_id.toInt(&ok, 10);
    // A failed toInt gives 0, so without this test a text such as "abc" would ask for the knobs of
    // module 0.
    if (!ok) return {};
    QVariantList list;
    for (const project::NodeGraph::Knob& knob : graph_.knobs(id))
        list.append(QVariantMap{{"key", qtText(knob.key)},
                                {"name", qtText(knob.name)},
                                {"unit", qtText(knob.unit)},
                                {"min", knob.min},
                                {"max", knob.max},
                                {"def", knob.def},
                                {"kind", knobKindText(knob.kind)},
                                {"help", qtText(knob.help)},
                                {"names", knobValueNames(knob.names)},
                                {"value", knob.value}});
    return list;
}

double NodeController::nodeKnobValue(int node_id, const QString& key) const {
    return graph_.knobValue(node_id, key.toStdString());
}

// The editing methods from here on share this shape: edit() supplies the project's editor as `e`,
// Qt strings become UTF-8 at this border, and the graph's own result goes back to the caller.
int NodeController::addNode(const QString& device_id) {
    return edit([&](const auto& e) { return graph_.addNode(e, device_id.toStdString()); });
}

void NodeController::removeNode(int node_id) {
    edit([&](const auto& e) { graph_.removeNode(e, node_id); });
}

void NodeController::renameNode(int node_id, const QString& label) {
    edit([&](const auto& e) { graph_.renameNode(e, node_id, label.toStdString()); });
}

void NodeController::setNodePosition(int node_id, double x, double y) {
    edit([&](const auto& e) { graph_.setNodePosition(e, node_id, x, y); });
}

void NodeController::setNodeParameter(int node_id, const QString& key, double value) {
    edit([&](const auto& e) { graph_.setNodeParameter(e, node_id, key.toStdString(), value); });
}

// ---- Cables and output ----

bool NodeController::connectNodes(int from, int to, int slot) {
    return edit([&](const auto& e) { return graph_.connectNodes(e, from, to, slot); });
}

bool NodeController::disconnectNodes(int from, int to, int slot) {
    return edit([&](const auto& e) { return graph_.disconnectNodes(e, from, to, slot); });
}

bool NodeController::moveConnection(int from, int to, int new_slot) {
    return edit([&](const auto& e) { return graph_.moveConnection(e, from, to, new_slot); });
}

void NodeController::setOutput(int node_id) {
    edit([&](const auto& e) { graph_.setOutput(e, node_id); });
}

// ---- Canvas notes and view ----

int NodeController::addComment(double x, double y) {
    return edit([&](const auto& e) { return graph_.addComment(e, x, y); });
}

void NodeController::setCommentText(int id, const QString& text) {
    edit([&](const auto& e) { graph_.setCommentText(e, id, text.toStdString()); });
}

void NodeController::moveComment(int id, double x, double y) {
    edit([&](const auto& e) { graph_.moveComment(e, id, x, y); });
}

void NodeController::removeComment(int id) {
    edit([&](const auto& e) { graph_.removeComment(e, id); });
}

// Takes no project editor and so bypasses edit(). The signal is sent on each call, even with
// unchanged values, because viewX, viewY and viewZoom notify through graphChanged.
void NodeController::setView(double x, double y, double zoom) {
    graph_.setView(x, y, zoom);
    tellGraph();
}

// ---- Front panel ----

bool NodeController::addUiWidget(int node_id, const QString& key, const QString& kind) {
    return edit([&](const auto& e) {
        // `kind` is empty when the call came through the two-argument overload.
        return graph_.addPanelControl(e, node_id, key.toStdString(), kind.toStdString());
    });
}

void NodeController::removeUiWidget(int index) {
    edit([&](const auto& e) { graph_.removePanelControl(e, index); });
}

void NodeController::moveUiWidget(int from, int to) {
    edit([&](const auto& e) { graph_.movePanelControl(e, from, to); });
}

void NodeController::setUiWidgetPosition(int index, double x, double y) {
    edit([&](const auto& e) { graph_.setPanelControlPosition(e, index, x, y); });
}

int NodeController::autoBuildUi() {
    return edit([&](const auto& e) { return graph_.buildPanel(e); });
}

// ---- Audition ----

bool NodeController::installAudition() {
    // The patch goes into the host first, because the build request further down is made from what
    // the host holds.
    host_.set_patch(graph_.outputPatch());
    host_.set_effects(false);
    host_.set_level(kAuditionLevel);
    // Keys queued for an earlier graph, and any build still running for it, stop counting here.
    // From generation 4 this goes to 5 and the submit below to 6, so a late result marked 4 is
    // refused.
    dropAudition();
    // Like every live note, the audition opens the sound card when it is
    // closed (after its idle close, say).
    if (!audio_.ensureOutputRunning()) {
        // The audio controller's status becomes the message, so the view can say why nothing is
        // heard. As after the failed check below, no build is pending then.
        graph_.setMessage(audio_.status().toStdString());
        return false;
    }
    engine::InstrumentHost::BuildRequest request;
    std::string error;
    // The patch as written is checked here (one voice, quick) so that the
    // message is right at once; the playable graph is built on the worker.
    if (!host_.make_request(&request, &error) ||
        !project::NodeGraph::builds(request.patch, &error)) {
        graph_.setMessage(error);
        return false;
    }
    // Set only once the checks have passed. From here until the result is collected, auditionKey
    // queues keys and does not play them.
    auditionPending_ = true;
    // The raised number travels with the request; collectAudition compares it with the member to
    // see whether this is still the newest one.
    builder_.submit(std::move(request), ++auditionGeneration_);
    graph_.setMessage("Audition: the graph is playing. Add a keyboard module and the output node "
                      "to hear it.");
    return true;
}

// Does not stop the worker and does not silence the host: it only makes the coming result unwanted
// and forgets the queued keys. Callers that want quiet follow it with all_notes_off.
void NodeController::dropAudition() {
    ++auditionGeneration_;
    auditionPending_ = false;
    heldKeys_.clear();
}

void NodeController::collectAudition() {
    std::optional<GraphBuilder::Result> result = builder_.take();
    // Three cases end here: there is nothing to take, perhaps because waitForAudition took it
    // already; the result belongs to an older request; or the audition was dropped meanwhile.
    // Going on would put an outdated graph into the host.
    if (!result || result->generation != auditionGeneration_ || !auditionPending_) return;
    // Cleared before the outcome is known, so a failed install does not leave later keys waiting
    // for a graph that will not come.
    auditionPending_ = false;
    std::string error = result->error;
    // The graph is moved into the host only if the build succeeded. `error` holds the builder's
    // text at first and may be filled by the install, so one message path serves both failures.
    if (!result->ok || !host_.install_built(std::move(result->graph), &error)) {
        graph_.setMessage(error);
        heldKeys_.clear();
        return;
    }
    // The queue is emptied as it is taken, then replayed in the order of playing. Press 60, press
    // 64, release 60 ends with 64 alone held; replaying the presses only would leave 60 sounding.
    const std::vector<std::pair<int, bool>> keys = std::exchange(heldKeys_, {});
    for (const auto& [note, down] : keys) {
        if (down) {
            host_.note_on(note, kAuditionVelocity);
        } else {
            host_.note_off(note);
        }
    }
}

// Collects directly because the builder's queued call needs a running event loop. When that call
// arrives later, it finds no pending audition and returns.
void NodeController::waitForAudition() {
    builder_.waitIdle();
    collectAudition();
}

void NodeController::audition(bool on) {
    if (on) {
        // The result can be ignored: on failure the reason is already set as the message.
        installAudition();
        return;
    }
    // Dropped before silencing, so a build that finishes later cannot be installed and replay its
    // queued keys.
    dropAudition();
    host_.all_notes_off();
}

void NodeController::auditionKey(int note, bool down) {
    // Only presses count as activity; releasing a key does not.
    if (down) audio_.touchActivity();
    // The direct path, for an installed graph. While a new build is pending, keys are queued even
    // if the host could still play its earlier graph, so they sound on the new one.
    if (!auditionPending_ && host_.is_ready()) {
        if (down) {
            host_.note_on(note, kAuditionVelocity);
        } else {
            host_.note_off(note);
        }
        return;
    }
    // A release never starts a build. It is still passed to the host, in case the note was begun
    // before.
    if (!down && !auditionPending_) {
        host_.note_off(note);
        return;
    }
    // The first press on a silent editor starts the audition by itself. This has to come before
    // the key is queued, since installAudition empties the queue; if it fails, the key is dropped.
    if (!auditionPending_ && !installAudition()) return;
    // Played in order once the graph is in; a flood of presses keeps the newest.
    if (heldKeys_.size() >= kHeldKeyLimit) heldKeys_.erase(heldKeys_.begin());
    // Added after the trimming, so with 256 entries waiting the oldest goes and the count stays at
    // 256.
    heldKeys_.emplace_back(note, down);
}

// ---- New instrument and files ----

void NodeController::newInstrument(const QString& name) {
    edit([&](const auto& e) { graph_.newInstrument(e, name.toStdString()); });
    // Sent in any case, because edit() reports the track only when it turns custom or back. A new
    // instrument on a track that is already custom changes the name without that.
    Q_EMIT trackChanged();
}

// loadGraph calls this as well, so loadFile receives both kinds of instrument file.
bool NodeController::loadZano(const QString& path) {
    return edit([&](const auto& e) { return graph_.loadFile(e, path.toStdString()); });
}

QString NodeController::instrumentFilePath(const QString& extension) const {
    return qtText(graph_.instrumentFilePath(project_.instrumentsFolder().toStdString(),
                                            extension.toStdString()));
}

bool NodeController::instrumentFileExists(const QString& extension) const {
    const QString path = instrumentFilePath(extension);
    // An empty path means there is no place for the file, which counts as not being there.
    return !path.isEmpty() && QFileInfo::exists(path);
}

// Both saves skip edit(): they take no project editor, and no signal is sent from here. The caller
// learns the outcome from the returned value.
bool NodeController::saveAsZano(const QString& path) {
    return graph_.saveZano(path.toStdString(), project_.instrumentsFolder().toStdString());
}

bool NodeController::saveGraph(const QString& path) {
    return graph_.saveGraph(path.toStdString(), project_.instrumentsFolder().toStdString());
}

} // namespace vireon::app
