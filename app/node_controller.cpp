#include "app/node_controller.h"

#include "app/audio_controller.h"
#include "app/project_controller.h"

#include "engine/instruments/device_registry.h"
#include "engine/instruments/instrument_kind.h"
#include "engine/instruments/patch_graph.h"
#include "model/ids.h"
#include "services/render/track_instrument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <utility>

namespace vireon::app {

namespace {

constexpr double kTrialRate = 48000.0;
constexpr int kTrialBlock = 512;
constexpr int kTrialChannels = 2;
constexpr float kAuditionLevel = 0.7f;
constexpr int kAuditionVelocity = 100;
constexpr std::size_t kHeldKeyLimit = 256;
constexpr double kMinZoom = 0.4;
constexpr double kMaxZoom = 2.5;
// A stored position this close to the grid is the grid position.
constexpr double kLayoutTolerance = 0.5;
// A module card's size on the canvas, in world units (NodeView's cards).
constexpr double kCardWidth = 150.0;
constexpr double kCardHeight = 72.0;

std::pair<double, double> gridPosition(std::size_t index) {
    return {static_cast<double>(index % 4) * 220.0 + 60.0,
            static_cast<double>(index / 4) * 140.0 + 40.0};
}

QString qtextOf(const std::string& text) {
    return QString::fromStdString(text);
}

// A module's readable name ("Oscillator"), or its id when the registry has none.
std::string deviceName(const std::string& device) {
    for (const engine::DeviceInfo& info : engine::list_devices())
        if (info.id == device) return info.name.empty() ? device : info.name;
    return device;
}

std::string fresh_uuid() {
    return model::to_string(model::generate_uuid());
}

// The knob's row in the device's table, or null.
const engine::KnobSpec* knobOf(const engine::DeviceNode& device, const std::string& key) {
    uint32_t index = 0;
    if (!device.find_knob(key.c_str(), &index)) return nullptr;
    const auto specs = device.knobs.specs();
    return index < specs.size() ? &specs[index] : nullptr;
}

// The panel kind of a knob: toggles and on/off steps become switches.
std::string kindFor(const engine::KnobSpec& knob) {
    if (knob.kind == engine::KnobKind::Toggle) return "toggle";
    if (knob.kind == engine::KnobKind::Stepped && knob.min == 0.0f && knob.max == 1.0f)
        return "toggle";
    return "knob";
}

std::filesystem::path fsPathOf(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

std::mutex& auditionPostLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

NodeController::NodeController(ProjectController& project, AudioController& audio,
                               core::Logger& logger, QObject* parent)
    : QObject(parent), project_(project), audio_(audio), logger_(logger), host_(&audio.engine()),
      builder_([this] {
          // Posted by name, so nothing of ours crosses threads with the call;
          // the result itself is handed over under the builder's lock.
          const std::lock_guard<std::mutex> posting(auditionPostLock());
          QMetaObject::invokeMethod(this, "collectAudition", Qt::QueuedConnection);
      }) {
    connect(&project_, &ProjectController::projectChanged, this, [this] {
        if (converting_) return;
        const QString shown = instrumentName();
        loadFromTrack();
        Q_EMIT graphChanged();
        // Undo and redo can turn the track custom or back, or rename it.
        if (instrumentName() != shown) Q_EMIT trackChanged();
    });
}

NodeController::~NodeController() {
    dropAudition();
    host_.all_notes_off();
}

// ---- Reading and writing the track's document ----

void NodeController::loadFromTrack() {
    readTrack();
    applyKeptView();
}

void NodeController::readTrack() {
    document_ = engine::GraphDocument();
    positions_.clear();
    nextCommentId_ = 0;
    isCustom_ = false;
    soundsHeld_ = false;
    name_.clear();
    outputNodeId_ = -1;

    const model::Track* track = project_.findTrack(trackId_);
    if (track == nullptr) return;
    const engine::InstrumentKind kind = engine::instrument_kind(track->instrumentPatch);
    if (engine::plays_samples(kind)) {
        soundsHeld_ = true;
        return;
    }
    if (kind != engine::InstrumentKind::Custom) {
        seedFromInstrument(*track);
        return;
    }
    isCustom_ = true;
    name_ = qtextOf(std::string(engine::custom_instrument_title(track->instrumentPatch)));

    const nlohmann::json& config = track->instrumentConfig.get();
    if (!config.is_object()) return;
    const auto stored = config.find("zano");
    if (stored == config.end()) return;
    engine::GraphDocument read;
    if (!engine::read_graph_document(stored->dump(), read, nullptr, nullptr)) return;
    adoptDocument(read);
}

// A built-in instrument, a variant or an Instrument Rack opens as the graph
// the track plays, knob settings included: the first edit turns it into a
// custom instrument of that name that still sounds as before.
void NodeController::seedFromInstrument(const model::Track& track) {
    engine::Patch played;
    if (!services::build_track_instrument(track.instrumentPatch, track.instrumentConfig.get(), {},
                                          played))
        return;
    document_.patch = std::move(played);
    outputNodeId_ = document_.patch.output;
    document_.patch.output = -1;
    name_ = qtextOf(track.instrumentPatch);
    if (engine::instrument_kind(track.instrumentPatch) == engine::InstrumentKind::InstrumentRack) {
        const nlohmann::json& config = track.instrumentConfig.get();
        const auto layers = config.is_object() ? config.find("layers") : config.end();
        if (config.is_object() && layers != config.end() && layers->is_array())
            for (const nlohmann::json& layer : *layers)
                if (layer.is_object() && !services::config_text(layer, "instrument").empty())
                    document_.layers.push_back({services::config_text(layer, "instrument"),
                                                services::config_number(layer, "gain", 1.0)});
        document_.level = std::clamp(services::config_number(config, "level", 1.0), 0.0, 2.0);
        document_.has_level = true;
    }
    for (engine::NodeSpec& node : document_.patch.nodes)
        if (node.uuid.empty()) node.uuid = fresh_uuid();
    placeModules({});
}

void NodeController::applyKeptView() {
    const auto kept = keptViews_.find(trackId_);
    if (kept == keptViews_.end()) return;
    document_.view_x = kept->second.x;
    document_.view_y = kept->second.y;
    document_.view_zoom = kept->second.zoom;
    document_.has_view = true;
}

void NodeController::adoptDocument(const engine::GraphDocument& read) {
    document_.patch.name = read.patch.name;
    document_.patch.category = read.patch.category;
    document_.patch.voices = read.patch.voices;
    document_.patch.nodes = read.patch.nodes;
    document_.patch.cables = read.patch.cables;
    document_.patch.output = -1;
    outputNodeId_ = read.patch.output;
    document_.ui.widgets = read.ui.widgets;
    document_.layers = read.layers;
    document_.level = read.level;
    document_.has_level = read.has_level;
    document_.comments = read.comments;
    int largest = -1;
    for (const engine::CanvasNote& note : read.comments) largest = std::max(largest, note.id);
    nextCommentId_ = std::max(nextCommentId_, largest + 1);
    document_.view_x = read.view_x;
    document_.view_y = read.view_y;
    document_.view_zoom = read.view_zoom;
    document_.has_view = read.has_view;
    if (!read.ui.panel_name.empty()) name_ = qtextOf(read.ui.panel_name);
    for (engine::NodeSpec& node : document_.patch.nodes)
        if (node.uuid.empty()) node.uuid = fresh_uuid();
    placeModules(read.layout);
}

void NodeController::placeModules(const std::vector<engine::GraphLayoutEntry>& layout) {
    positions_.clear();
    const auto& modules = document_.patch.nodes;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const auto [x, y] = gridPosition(i);
        positions_[modules[i].id] = {x, y};
    }
    for (const engine::GraphLayoutEntry& entry : layout) {
        const engine::NodeSpec* module = nullptr;
        if (!entry.node_uuid.empty()) {
            const auto found = std::find_if(modules.begin(), modules.end(), [&](const auto& m) {
                return m.uuid == entry.node_uuid;
            });
            if (found != modules.end()) module = &*found;
        }
        if (module == nullptr) module = findModule(entry.node);
        if (module != nullptr) positions_[module->id] = {entry.x, entry.y};
    }
}

engine::Patch NodeController::outputPatch() const {
    engine::Patch patch = document_.patch;
    patch.output = outputNodeId_;
    return patch;
}

engine::GraphDocument NodeController::buildDocument(bool withLayout) const {
    engine::GraphDocument document = document_;
    document.patch = outputPatch();
    document.ui.panel_name = name_.toStdString();
    document.layout.clear();
    if (!withLayout) return document;
    const auto& modules = document.patch.nodes;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const auto stored = positions_.find(modules[i].id);
        if (stored == positions_.end()) continue;
        const auto [gx, gy] = gridPosition(i);
        if (std::abs(stored->second.x - gx) < kLayoutTolerance &&
            std::abs(stored->second.y - gy) < kLayoutTolerance)
            continue;
        document.layout.push_back(
            {modules[i].id, stored->second.x, stored->second.y, modules[i].uuid});
    }
    return document;
}

bool NodeController::trialBuild(const engine::Patch& patch, std::string* error) const {
    const engine::PatchGraph built = engine::build_patch_graph(
        patch, kTrialRate, kTrialBlock, kTrialChannels, error, nullptr, std::string());
    return built.graph != nullptr;
}

bool NodeController::commitGraph(const QString& message, bool replaces) {
    if (!isCustom_ && soundsHeld_ && !replaces) {
        // Sound files cannot live in a module graph: the track keeps its
        // instrument and the edit is dropped.
        const QString instrument = qtextOf(project_.findTrack(trackId_)->instrumentPatch);
        loadFromTrack();
        lastMessage_ = tr("The %1 plays sound files, which a custom instrument cannot hold, so "
                          "it stays on this track. Start a new custom instrument to replace it.")
                           .arg(instrument);
        Q_EMIT graphChanged();
        return false;
    }
    const bool converted = !isCustom_;
    if (!isCustom_) {
        // The conversion's own project change must not read the (still
        // empty) stored graph over the document being committed.
        converting_ = true;
        project_.setTrackInstrument(
            trackId_, QString::fromStdString(engine::custom_instrument_name(name_.toStdString())));
        converting_ = false;
        isCustom_ = true;
    }
    const engine::GraphDocument document = buildDocument(true);
    const engine::Patch patch = document.patch;
    const QString config = QStringLiteral("{\"zano\":") +
                           qtextOf(engine::write_graph_document_json(document)) + QLatin1Char('}');
    // A change re-reads the working copy: it is then exactly what was stored.
    project_.setTrackInstrumentConfig(trackId_, config);
    std::string error;
    lastMessage_ = trialBuild(patch, &error) ? message : qtextOf(error);
    // The track now has a custom instrument: its name is shown.
    if (converted) Q_EMIT trackChanged();
    Q_EMIT graphChanged();
    return true;
}

const engine::NodeSpec* NodeController::findModule(int id) const {
    for (const engine::NodeSpec& node : document_.patch.nodes)
        if (node.id == id) return &node;
    return nullptr;
}

engine::NodeSpec* NodeController::findModule(int id) {
    for (engine::NodeSpec& node : document_.patch.nodes)
        if (node.id == id) return &node;
    return nullptr;
}

// ---- Properties ----

QVariantList NodeController::nodes() const {
    QVariantList list;
    for (const engine::NodeSpec& node : document_.patch.nodes) {
        QVariantMap map{
            {"id", node.id},
            {"device", qtextOf(node.device)},
            {"label", qtextOf(node.label.empty() ? deviceName(node.device) : node.label)}};
        if (!node.uuid.empty()) map.insert("uuid", qtextOf(node.uuid));
        const auto stored = positions_.find(node.id);
        map.insert("x", stored != positions_.end() ? stored->second.x : 60.0);
        map.insert("y", stored != positions_.end() ? stored->second.y : 40.0);
        QVariantMap parameters;
        for (const auto& [key, value] : node.knobs) parameters.insert(qtextOf(key), value);
        map.insert("parameters", parameters);
        list.append(map);
    }
    return list;
}

QVariantList NodeController::connections() const {
    QVariantList list;
    for (const engine::Cable& cable : document_.patch.cables)
        list.append(QVariantMap{{"from", cable.from}, {"to", cable.to}, {"slot", cable.slot}});
    return list;
}

QVariantList NodeController::palette() const {
    QVariantList list;
    for (const engine::DeviceInfo& device : engine::list_devices())
        list.append(QVariantMap{{"id", qtextOf(device.id)},
                                {"name", qtextOf(device.name)},
                                {"category", qtextOf(device.category)}});
    return list;
}

QVariantList NodeController::comments() const {
    QVariantList list;
    for (const engine::CanvasNote& note : document_.comments)
        list.append(QVariantMap{
            {"id", note.id}, {"x", note.x}, {"y", note.y}, {"text", qtextOf(note.text)}});
    return list;
}

// ---- Tracks ----

void NodeController::openTrack(const QString& track_id) {
    if (track_id == trackId_) return;
    // The editor leaves the old graph: nothing it was playing keeps sounding.
    dropAudition();
    host_.all_notes_off();
    trackId_ = track_id;
    loadFromTrack();
    Q_EMIT trackChanged();
    Q_EMIT graphChanged();
}

void NodeController::refresh() {
    loadFromTrack();
    Q_EMIT graphChanged();
}

// ---- Modules ----

QVariantList NodeController::knobList(const QString& node_id) const {
    bool ok = false;
    const int id = node_id.toInt(&ok, 10);
    const engine::NodeSpec* module = ok ? findModule(id) : nullptr;
    if (module == nullptr) return {};
    const std::unique_ptr<engine::DeviceNode> device = engine::create_device(module->device);
    if (!device) return {};
    QVariantList list;
    for (const engine::KnobSpec& knob : device->knobs.specs()) {
        const auto stored = module->knobs.find(knob.id);
        list.append(QVariantMap{{"key", QString::fromLatin1(knob.id)},
                                {"name", QString::fromUtf8(knob.label)},
                                {"unit", QString::fromUtf8(knob.unit)},
                                {"min", static_cast<double>(knob.min)},
                                {"max", static_cast<double>(knob.max)},
                                {"def", static_cast<double>(knob.defaultValue)},
                                {"kind", static_cast<int>(knob.kind)},
                                {"help", QString::fromUtf8(knob.description)},
                                {"value", stored != module->knobs.end()
                                              ? stored->second
                                              : static_cast<double>(knob.defaultValue)}});
    }
    return list;
}

double NodeController::nodeKnobValue(int node_id, const QString& key) const {
    const engine::NodeSpec* module = findModule(node_id);
    if (module == nullptr) return 0.0;
    const std::string knobKey = key.toStdString();
    const auto stored = module->knobs.find(knobKey);
    if (stored != module->knobs.end()) return stored->second;
    const std::unique_ptr<engine::DeviceNode> device = engine::create_device(module->device);
    const engine::KnobSpec* knob = device ? knobOf(*device, knobKey) : nullptr;
    return knob != nullptr ? static_cast<double>(knob->defaultValue) : 0.0;
}

int NodeController::addNode(const QString& device_id) {
    if (!engine::create_device(device_id.toStdString())) {
        lastMessage_ = tr("Unknown module \"%1\".").arg(device_id);
        return -1;
    }
    int largest = -1;
    for (const engine::NodeSpec& node : document_.patch.nodes) largest = std::max(largest, node.id);
    engine::NodeSpec node;
    node.id = largest + 1;
    node.device = device_id.toStdString();
    node.uuid = fresh_uuid();
    document_.patch.nodes.push_back(std::move(node));
    const int id = largest + 1;
    positions_[id] = freePosition();
    return commitGraph(QString()) ? id : -1;
}

// The first place of the module grid, down the left column and on, where a
// new card covers no card already on the canvas.
NodeController::Position NodeController::freePosition() const {
    const auto overlaps = [this](double x, double y) {
        for (const auto& [id, at] : positions_)
            if (std::abs(at.x - x) < kCardWidth && std::abs(at.y - y) < kCardHeight) return true;
        return false;
    };
    for (std::size_t slot = 0;; ++slot) {
        const auto [x, y] = gridPosition(slot);
        if (!overlaps(x, y)) return {x, y};
    }
}

void NodeController::removeNode(int node_id) {
    auto& modules = document_.patch.nodes;
    const auto removed = std::remove_if(modules.begin(), modules.end(),
                                        [&](const engine::NodeSpec& n) { return n.id == node_id; });
    if (removed == modules.end()) return;
    modules.erase(removed, modules.end());
    auto& cables = document_.patch.cables;
    cables.erase(std::remove_if(
                     cables.begin(), cables.end(),
                     [&](const engine::Cable& c) { return c.from == node_id || c.to == node_id; }),
                 cables.end());
    positions_.erase(node_id);
    if (outputNodeId_ == node_id) outputNodeId_ = -1;
    commitGraph(QString());
}

void NodeController::renameNode(int node_id, const QString& label) {
    engine::NodeSpec* module = findModule(node_id);
    if (module == nullptr) return;
    module->label = label.toStdString();
    commitGraph(QString());
}

void NodeController::setNodePosition(int node_id, double x, double y) {
    positions_[node_id] = {x, y};
    commitGraph(tr("Moved a node"));
}

void NodeController::setNodeParameter(int node_id, const QString& key, double value) {
    engine::NodeSpec* module = findModule(node_id);
    if (module == nullptr) return;
    const std::unique_ptr<engine::DeviceNode> device = engine::create_device(module->device);
    const std::string knobKey = key.toStdString();
    const engine::KnobSpec* knob = device ? knobOf(*device, knobKey) : nullptr;
    if (knob == nullptr) return;
    module->knobs[knobKey] =
        std::clamp(value, static_cast<double>(knob->min), static_cast<double>(knob->max));
    commitGraph(QString());
}

// ---- Cables and output ----

bool NodeController::connectNodes(int from, int to, int slot) {
    if (findModule(from) == nullptr || findModule(to) == nullptr) {
        lastMessage_ = tr("Cannot wire: module missing.");
        return false;
    }
    engine::Patch trial = document_.patch;
    trial.cables.push_back({from, to, slot});
    trial.output = outputNodeId_ >= 0 ? outputNodeId_ : to;
    std::string error;
    if (!trialBuild(trial, &error)) {
        lastMessage_ = qtextOf(error);
        return false;
    }
    document_.patch.cables.push_back({from, to, slot});
    commitGraph(QString());
    return true;
}

bool NodeController::disconnectNodes(int from, int to, int slot) {
    auto& cables = document_.patch.cables;
    const engine::Cable cable{from, to, slot};
    const auto removed = std::remove(cables.begin(), cables.end(), cable);
    if (removed == cables.end()) return true;
    cables.erase(removed, cables.end());
    commitGraph(QString());
    return true;
}

bool NodeController::moveConnection(int from, int to, int new_slot) {
    for (engine::Cable& cable : document_.patch.cables) {
        if (cable.from != from || cable.to != to) continue;
        cable.slot = new_slot;
        commitGraph(QString());
        return true;
    }
    return false;
}

void NodeController::setOutput(int node_id) {
    outputNodeId_ = findModule(node_id) != nullptr ? node_id : -1;
    commitGraph(QString());
}

// ---- Canvas notes and view ----

int NodeController::addComment(double x, double y) {
    const int id = nextCommentId_++;
    document_.comments.push_back({id, x, y, std::string()});
    return commitGraph(tr("Added a note")) ? id : -1;
}

void NodeController::setCommentText(int id, const QString& text) {
    for (engine::CanvasNote& note : document_.comments) {
        if (note.id != id) continue;
        note.text = text.toStdString();
        commitGraph(tr("Edited a note"));
        return;
    }
}

void NodeController::moveComment(int id, double x, double y) {
    for (engine::CanvasNote& note : document_.comments) {
        if (note.id != id) continue;
        note.x = x;
        note.y = y;
        commitGraph(tr("Moved a note"));
        return;
    }
}

void NodeController::removeComment(int id) {
    auto& notes = document_.comments;
    const auto removed = std::remove_if(notes.begin(), notes.end(),
                                        [&](const engine::CanvasNote& n) { return n.id == id; });
    if (removed == notes.end()) return;
    notes.erase(removed, notes.end());
    commitGraph(tr("Removed a note"));
}

void NodeController::setView(double x, double y, double zoom) {
    document_.view_x = x;
    document_.view_y = y;
    document_.view_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    document_.has_view = true;
    keptViews_[trackId_] = {x, y, document_.view_zoom};
    lastMessage_ = tr("Moved the canvas");
    Q_EMIT graphChanged();
}

// ---- Front panel ----

const engine::NodeSpec* NodeController::targetModule(const std::string& reference) const {
    for (const engine::NodeSpec& node : document_.patch.nodes)
        if (!node.uuid.empty() && node.uuid == reference) return &node;
    bool ok = false;
    const int id = QString::fromStdString(reference).toInt(&ok, 10);
    return ok ? findModule(id) : nullptr;
}

QVariantList NodeController::uiWidgets() const {
    QVariantList list;
    for (const engine::FrontPanelWidget& widget : document_.ui.widgets) {
        const std::size_t colon = widget.target.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 >= widget.target.size()) continue;
        const engine::NodeSpec* module = targetModule(widget.target.substr(0, colon));
        if (module == nullptr) continue;
        const std::string key = widget.target.substr(colon + 1);
        const std::unique_ptr<engine::DeviceNode> device = engine::create_device(module->device);
        const engine::KnobSpec* knob = device ? knobOf(*device, key) : nullptr;
        if (knob == nullptr) continue;
        const bool ownRange = widget.min == 0.0 && widget.max == 1.0;
        const auto stored = module->knobs.find(key);
        list.append(QVariantMap{
            {"kind", qtextOf(widget.kind)},
            {"label", qtextOf(widget.label.empty() ? key : widget.label)},
            {"nodeId", module->id},
            {"knobKey", qtextOf(key)},
            {"min", ownRange ? static_cast<double>(knob->min) : widget.min},
            {"max", ownRange ? static_cast<double>(knob->max) : widget.max},
            {"def", widget.defaultValue == 0.0 ? static_cast<double>(knob->defaultValue)
                                               : widget.defaultValue},
            {"value", stored != module->knobs.end() ? stored->second
                                                    : static_cast<double>(knob->defaultValue)},
            {"x", widget.x},
            {"y", widget.y}});
    }
    return list;
}

bool NodeController::addUiWidget(int node_id, const QString& key, const QString& kind) {
    const engine::NodeSpec* module = findModule(node_id);
    if (module == nullptr) return false;
    const std::unique_ptr<engine::DeviceNode> device = engine::create_device(module->device);
    const std::string knobKey = key.toStdString();
    const engine::KnobSpec* knob = device ? knobOf(*device, knobKey) : nullptr;
    if (knob == nullptr) return false;
    const std::string target = module->uuid + ":" + knobKey;
    auto& widgets = document_.ui.widgets;
    if (std::any_of(widgets.begin(), widgets.end(),
                    [&](const engine::FrontPanelWidget& w) { return w.target == target; })) {
        lastMessage_ = tr("That knob is already on the front panel.");
        return false;
    }
    static const std::set<std::string> kinds = {"knob", "toggle", "slider", "fader", "segmented"};
    engine::FrontPanelWidget widget;
    const std::string asked = kind.toStdString();
    widget.kind = kinds.count(asked) != 0 ? asked : kindFor(*knob);
    widget.label = knob->label;
    widget.target = target;
    widgets.push_back(std::move(widget));
    commitGraph(QString());
    return true;
}

void NodeController::removeUiWidget(int index) {
    auto& widgets = document_.ui.widgets;
    if (index < 0 || index >= static_cast<int>(widgets.size())) return;
    widgets.erase(widgets.begin() + index);
    commitGraph(QString());
}

void NodeController::moveUiWidget(int from, int to) {
    auto& widgets = document_.ui.widgets;
    const int count = static_cast<int>(widgets.size());
    if (from < 0 || from >= count || to < 0 || to >= count || from == to) return;
    engine::FrontPanelWidget moved = std::move(widgets[static_cast<std::size_t>(from)]);
    widgets.erase(widgets.begin() + from);
    widgets.insert(widgets.begin() + to, std::move(moved));
    commitGraph(QString());
}

void NodeController::setUiWidgetPosition(int index, double x, double y) {
    auto& widgets = document_.ui.widgets;
    if (index < 0 || index >= static_cast<int>(widgets.size())) return;
    widgets[static_cast<std::size_t>(index)].x = x;
    widgets[static_cast<std::size_t>(index)].y = y;
    commitGraph(QString());
}

int NodeController::autoBuildUi() {
    auto& widgets = document_.ui.widgets;
    widgets.clear();
    for (const engine::NodeSpec& module : document_.patch.nodes) {
        const std::unique_ptr<engine::DeviceNode> device = engine::create_device(module.device);
        if (!device) continue;
        for (const engine::KnobSpec& knob : device->knobs.specs()) {
            engine::FrontPanelWidget widget;
            widget.kind = kindFor(knob);
            widget.label = knob.label;
            widget.target = module.uuid + ":" + knob.id;
            widgets.push_back(std::move(widget));
        }
    }
    const int made = static_cast<int>(widgets.size());
    if (made > 0) commitGraph(QString());
    return made;
}

// ---- Audition ----

bool NodeController::installAudition() {
    host_.set_patch(outputPatch());
    host_.set_effects(false);
    host_.set_level(kAuditionLevel);
    dropAudition();
    engine::InstrumentHost::BuildRequest request;
    std::string error;
    // The patch as written is checked here (one voice, quick) so that the
    // message is right at once; the playable graph is built on the worker.
    if (!host_.make_request(&request, &error) || !trialBuild(request.patch, &error)) {
        lastMessage_ = qtextOf(error);
        return false;
    }
    auditionPending_ = true;
    builder_.submit(std::move(request), ++auditionGeneration_);
    lastMessage_ = tr("Audition: the graph is playing. Add a keyboard module and the output "
                      "node to hear it.");
    return true;
}

void NodeController::dropAudition() {
    ++auditionGeneration_;
    auditionPending_ = false;
    heldKeys_.clear();
}

void NodeController::collectAudition() {
    // Qt posts and frees the call's event under its own lock, which the thread
    // sanitizer does not see; this one, taken on both sides, shows it the order.
    { const std::lock_guard<std::mutex> taken(auditionPostLock()); }
    std::optional<AuditionBuilder::Result> result = builder_.take();
    if (!result || result->generation != auditionGeneration_ || !auditionPending_) return;
    auditionPending_ = false;
    std::string error = result->error;
    if (!result->ok || !host_.install_built(std::move(result->graph), &error)) {
        lastMessage_ = qtextOf(error);
        heldKeys_.clear();
        return;
    }
    const std::vector<std::pair<int, bool>> keys = std::exchange(heldKeys_, {});
    for (const auto& [note, down] : keys) {
        if (down) {
            host_.note_on(note, kAuditionVelocity);
        } else {
            host_.note_off(note);
        }
    }
}

void NodeController::waitForAudition() {
    builder_.waitIdle();
    collectAudition();
}

void NodeController::audition(bool on) {
    if (on) {
        installAudition();
        return;
    }
    dropAudition();
    host_.all_notes_off();
}

void NodeController::auditionKey(int note, bool down) {
    if (!auditionPending_ && host_.is_ready()) {
        if (down) {
            host_.note_on(note, kAuditionVelocity);
        } else {
            host_.note_off(note);
        }
        return;
    }
    if (!down && !auditionPending_) {
        host_.note_off(note);
        return;
    }
    if (!auditionPending_ && !installAudition()) return;
    // Played in order once the graph is in; a flood of presses keeps the newest.
    if (heldKeys_.size() >= kHeldKeyLimit) heldKeys_.erase(heldKeys_.begin());
    heldKeys_.emplace_back(note, down);
}

// ---- New instrument and files ----

void NodeController::newInstrument(const QString& name) {
    name_ = name.isEmpty() ? tr("My Instrument") : name;
    document_.patch = engine::Patch();
    positions_.clear();
    outputNodeId_ = -1;
    commitGraph(QString(), true);
    Q_EMIT trackChanged();
}

bool NodeController::loadZano(const QString& path) {
    engine::GraphDocument read;
    std::vector<std::string> warnings;
    std::string error;
    if (!engine::load_graph_document(fsPathOf(path), read, &error, &warnings)) {
        lastMessage_ = qtextOf(error);
        return false;
    }
    name_ = qtextOf(read.ui.panel_name.empty() ? read.patch.name : read.ui.panel_name);
    adoptDocument(read);
    // The file's own view replaces the one kept for this track.
    keptViews_.erase(trackId_);
    commitGraph(tr("Loaded %1.").arg(path), true);
    return true;
}

bool NodeController::pathInInstrumentsFolder(const QString& path) const {
    const QString folder = project_.instrumentsFolder();
    if (folder.isEmpty() || path.isEmpty() || !QDir().mkpath(folder)) return false;
    // The folder itself may not exist yet: compare where the file would be.
    const QFileInfo file(path);
    const QFileInfo parent(file.absolutePath());
    const QString resolvedFolder = QFileInfo(folder).canonicalFilePath();
    return !resolvedFolder.isEmpty() && parent.canonicalFilePath() == resolvedFolder &&
           !file.isSymLink();
}

QString NodeController::instrumentFilePath(const QString& extension) const {
    const QString fallback = extension == QLatin1String(".virgraph")
                                 ? QStringLiteral("my-graph")
                                 : QStringLiteral("my-instrument");
    const QString folder = project_.instrumentsFolder();
    if (folder.isEmpty()) return QString();
    const QString base = ProjectController::fileBaseName(name_.isEmpty() ? fallback : name_);
    return folder + QLatin1Char('/') + base + extension;
}

bool NodeController::instrumentFileExists(const QString& extension) const {
    const QString path = instrumentFilePath(extension);
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool NodeController::saveAsZano(const QString& path) {
    if (!pathInInstrumentsFolder(path)) {
        lastMessage_ = tr("Custom instruments are saved in the instruments folder only.");
        return false;
    }
    std::string error;
    if (!engine::save_graph_document_as_patch(fsPathOf(path), buildDocument(false), &error)) {
        lastMessage_ = qtextOf(error);
        return false;
    }
    lastMessage_ = tr("Saved %1.").arg(path);
    return true;
}

bool NodeController::saveGraph(const QString& path) {
    if (!pathInInstrumentsFolder(path)) {
        lastMessage_ = tr("Custom instruments are saved in the instruments folder only.");
        return false;
    }
    std::string error;
    if (!engine::save_graph_document(fsPathOf(path), buildDocument(true), &error)) {
        lastMessage_ = qtextOf(error);
        return false;
    }
    lastMessage_ = tr("Saved graph to %1.").arg(path);
    return true;
}

} // namespace vireon::app
