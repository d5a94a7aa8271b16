/*
 * Keeps an editable working copy of the module graph behind one track's instrument and writes
 * edits back to that track. Opening or reloading resets the copy, fills it from a custom
 * instrument's stored document or from the graph a built-in instrument plays, then lays the
 * modules out on a grid. Edits change the copy and pass through commit, which stores the whole
 * document under "zano", reads it back and trial-builds it to choose the message shown. That
 * reread replaces the copy's contents, so pointers, references and iterators into it must not be
 * used after a commit. Moving the view skips commit and is remembered per track.
 */
#include "app/project/node_graph.h"

#include "app/project/files.h"
#include "app/project/instruments.h"
#include "engine/instruments/device_registry.h"
#include "engine/instruments/instrument_kind.h"
#include "engine/instruments/patch_graph.h"
#include "model/ids.h"
#include "model/records.h"
#include "services/render/track_instrument.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

namespace vireon::app::project {

namespace {

// The trial build only answers whether a patch can be built and what the error is. Its graph is
// dropped at once, so these values do not set how the track sounds.
constexpr double kGraphTrialRate = 48000.0;
constexpr int kGraphTrialBlock = 512;
constexpr int kGraphTrialChannels = 2;
// setView clamps to this range, so a zoom of 3.0 is kept as 2.5 and one of 0.1 as 0.4.
constexpr double kMinViewZoom = 0.4;
constexpr double kMaxViewZoom = 2.5;
// A stored position this close to the grid is the grid position.
constexpr double kLayoutTolerance = 0.5;
// A module card's size on the canvas, in world units (NodeView's cards).
constexpr double kCardWidth = 150.0;
// Both sizes stay below the grid steps of 220 across and 140 down, so cards on neighbouring grid
// places never overlap.
constexpr double kCardHeight = 72.0;

// Four modules to a row, counted from the module's index in the patch and not from its id. Index 5
// gives column 1 and row 1, so x is 1 * 220 + 60 = 280 and y is 1 * 140 + 40 = 180.
NodeGraph::Position moduleGridPosition(std::size_t index) {
    return {static_cast<double>(index % 4) * 220.0 + 60.0,
            static_cast<double>(index / 4) * 140.0 + 40.0};
}

// Ids can be handed out again after a removal, so layout entries and panel targets also carry this
// uuid to keep pointing at the same module.
std::string freshModuleUuid() {
    return model::to_string(model::generate_uuid());
}

// The knob's row in the device's table, or null.
const engine::KnobSpec* moduleKnobSpec(const engine::DeviceNode& device, const std::string& key) {
    // The result points into the device's own table, so callers keep the device alive for as long
    // as they use the row.
    uint32_t index = 0;
    if (!device.find_knob(key.c_str(), &index)) return nullptr;
    const auto table = device.knobs.specs();
    return index < table.size() ? &table[index] : nullptr;
}

// The panel kind of a knob: toggles and on/off steps become switches.
std::string panelKindFor(const engine::KnobSpec& knob) {
    // A stepped knob counts as a switch only when its range is exactly 0 to 1. One that runs from
    // 0 to 2 stays a knob.
    if (knob.kind == engine::KnobKind::Toggle) return "toggle";
    if (knob.kind == engine::KnobKind::Stepped && knob.min == 0.0f && knob.max == 1.0f)
        return "toggle";
    return "knob";
}

// Takes the text only if the whole of it is one number, and leaves out untouched otherwise.
// std::stoi stops at the first character it cannot use, so "12a" reads as 12 with used at 2
// against a size of 3 and is refused. Text without a number and values too large for an int make
// it throw, which also ends as false.
bool wholeNumberOf(const std::string& text, int& out) {
    if (text.empty()) return false;
    std::size_t used = 0;
    try {
        const int value = std::stoi(text, &used, 10);
        if (used != text.size()) return false;
        out = value;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

// Tells whether a file at path would lie directly in folder. The folder is created first if it is
// missing, because canonical needs a path that exists, so even a check that ends in false can
// leave a new folder behind. Any filesystem error counts as a no.
bool in_instruments_folder(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.empty()) return false;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error)) return false;
    // The file need not exist yet: compare the folder it would be in.
    const std::filesystem::path file = std::filesystem::absolute(path, error);
    if (error) return false;
    const std::filesystem::path resolvedFolder = std::filesystem::canonical(folder, error);
    if (error) return false;
    // Both sides are resolved before they are compared, so ".." parts and linked folders cannot
    // hide where the file would really go. The match must be exact, which also refuses files in
    // subfolders.
    const std::filesystem::path parent = std::filesystem::canonical(file.parent_path(), error);
    if (error || parent != resolvedFolder) return false;
    // A link at the path itself would carry the write to wherever it points, although its parent
    // folder matches. A file that does not exist yet is not a link and passes.
    return !std::filesystem::is_symlink(std::filesystem::symlink_status(file, error));
}

// ---- Reading the track ----

bool NodeGraph::open(const Editor& editor, const std::string& track_id) {
    // Opening the track that is already open changes nothing and does not reread it. Picking up
    // changes made to that track elsewhere takes reload.
    if (track_id == trackId_) return false;
    trackId_ = track_id;
    reload(editor);
    return true;
}

// The order matters: readTrack resets the document, view included, so the view kept for this track
// has to be laid over it afterwards.
void NodeGraph::reload(const Editor& editor) {
    readTrack(editor);
    applyKeptView();
}

// Everything is reset before the track is looked at, so each early return below leaves an empty
// graph and not the remains of the previous track. lastMessage_ is left alone, which lets commit
// reread the track without losing what it reports.
void NodeGraph::readTrack(const Editor& editor) {
    document_ = engine::GraphDocument();
    positions_.clear();
    nextCommentId_ = 0;
    isCustom_ = false;
    soundsHeld_ = false;
    name_.clear();
    outputNodeId_ = -1;

    const model::Track* track = editor.track(trackId_);
    if (track == nullptr) return;
    const engine::InstrumentKind kind = engine::instrument_kind(track->instrumentPatch);
    // Instruments that play sound files show an empty graph. soundsHeld_ makes commit turn down
    // edits on them unless the edit replaces the whole instrument.
    if (engine::plays_samples(kind)) {
        soundsHeld_ = true;
        return;
    }
    // isCustom_ stays false here, so looking at a built-in instrument changes nothing on the
    // track. The first commit is what turns it into a custom one.
    if (kind != engine::InstrumentKind::Custom) {
        seedFromInstrument(*track);
        return;
    }
    // From here on the track counts as custom even if its configuration is missing or unreadable.
    // It then shows an empty graph under the title taken from the patch name, and adoptDocument
    // replaces that title when the document has a panel name.
    isCustom_ = true;
    name_ = std::string(engine::custom_instrument_title(track->instrumentPatch));

    const nlohmann::json& config = track->instrumentConfig.get();
    if (!config.is_object()) return;
    const auto stored = config.find("zano");
    if (stored == config.end()) return;
    // Read into a separate document, so a failed read cannot leave a half-filled working copy.
    engine::GraphDocument read;
    if (!engine::read_graph_object(*stored, read, nullptr, nullptr)) return;
    adoptDocument(read);
}

// The graph the track plays, knob settings (and a rack's layers) included.
void NodeGraph::seedFromInstrument(const model::Track& track) {
    engine::Patch played;
    if (!services::build_track_instrument(track.instrumentPatch, track.instrumentConfig.get(), {},
                                          played))
        return;
    // The working patch keeps its output at -1 and outputNodeId_ holds the real one. outputPatch
    // joins the two again, so code that needs the complete patch must go through it.
    document_.patch = std::move(played);
    outputNodeId_ = document_.patch.output;
    document_.patch.output = -1;
    name_ = track.instrumentPatch;
    if (engine::instrument_kind(track.instrumentPatch) == engine::InstrumentKind::InstrumentRack) {
        const nlohmann::json& config = track.instrumentConfig.get();
        const auto layers = config.is_object() ? config.find("layers") : config.end();
        if (config.is_object() && layers != config.end() && layers->is_array())
            for (const nlohmann::json& layer : *layers)
                if (layer.is_object() && !services::config_text(layer, "instrument").empty())
                    document_.layers.push_back({services::config_text(layer, "instrument"),
                                                services::config_number(layer, "gain", 1.0)});
        // The rack's overall level falls back to 1.0 and is held within 0 to 2, while the layer
        // gains above are taken as they are stored. Layers that name no instrument are skipped.
        document_.level = std::clamp(services::config_number(config, "level", 1.0), 0.0, 2.0);
        document_.has_level = true;
    }
    // New uuids live only in the working copy until a commit stores them, so a reread before that
    // gives these modules different ones.
    for (engine::NodeSpec& node : document_.patch.nodes)
        if (node.uuid.empty()) node.uuid = freshModuleUuid();
    placeModules({});
}

// The view the user last set for this track wins over the one stored in the document. Without an
// entry in keptViews_ the document's view stands.
void NodeGraph::applyKeptView() {
    const auto kept = keptViews_.find(trackId_);
    if (kept == keptViews_.end()) return;
    document_.view_x = kept->second.x;
    document_.view_y = kept->second.y;
    document_.view_zoom = kept->second.zoom;
    document_.has_view = true;
}

// Takes a read document into the working copy and lays its modules out.
void NodeGraph::adoptDocument(const engine::GraphDocument& read) {
    // Fields are taken over one by one because some live elsewhere in the working copy: the output
    // goes to outputNodeId_, the panel name to name_ and the layout to positions_.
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
    // New notes must get an id above those already present. Notes 0, 3 and 1 give a largest of 3
    // and a next id of 4. With no notes largest stays -1 and the counter keeps its value.
    int largest = -1;
    for (const engine::CanvasNote& note : read.comments) largest = std::max(largest, note.id);
    nextCommentId_ = std::max(nextCommentId_, largest + 1);
    document_.view_x = read.view_x;
    document_.view_y = read.view_y;
    document_.view_zoom = read.view_zoom;
    document_.has_view = read.has_view;
    if (!read.ui.panel_name.empty()) name_ = read.ui.panel_name;
    for (engine::NodeSpec& node : document_.patch.nodes)
        if (node.uuid.empty()) node.uuid = freshModuleUuid();
    placeModules(read.layout);
}

// Modules sit on the grid in order unless the layout places them elsewhere.
void NodeGraph::placeModules(const std::vector<engine::GraphLayoutEntry>& layout) {
    // Each module first gets its grid place, so the ones the layout does not mention still have a
    // position.
    positions_.clear();
    const auto& modules = document_.patch.nodes;
    for (std::size_t i = 0; i < modules.size(); ++i)
        positions_[modules[i].id] = moduleGridPosition(i);
    for (const engine::GraphLayoutEntry& entry : layout) {
        const engine::NodeSpec* module = nullptr;
        // The uuid is tried first because an id may since have passed to another module. The id
        // serves entries without a uuid or with one that matches no module, and an entry that
        // matches neither way is ignored.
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

// ---- Writing it back ----

engine::Patch NodeGraph::outputPatch() const {
    engine::Patch patch = document_.patch;
    patch.output = outputNodeId_;
    return patch;
}

// The stored form: only positions off the grid go into the layout.
engine::GraphDocument NodeGraph::buildDocument(bool with_layout) const {
    // Works on a copy, so the working document keeps its output of -1 and its own layout list.
    // name_ travels as the panel name, which is how it comes back on the next read.
    engine::GraphDocument document = document_;
    document.patch = outputPatch();
    document.ui.panel_name = name_;
    document.layout.clear();
    if (!with_layout) return document;
    const auto& modules = document.patch.nodes;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const auto stored = positions_.find(modules[i].id);
        if (stored == positions_.end()) continue;
        // The grid place follows the module's present index, so removing a module does not make
        // the others jump. If the first is removed, the second, still at (280, 40), is now
        // measured against (60, 40) and its position is written out.
        const Position grid = moduleGridPosition(i);
        // Both axes must be within the tolerance to count as on the grid. A card at (60.3, 40) is
        // left out of the layout and returns to (60, 40) on the next read.
        if (std::abs(stored->second.x - grid.x) < kLayoutTolerance &&
            std::abs(stored->second.y - grid.y) < kLayoutTolerance)
            continue;
        document.layout.push_back(
            {modules[i].id, stored->second.x, stored->second.y, modules[i].uuid});
    }
    return document;
}

// Builds the patch and throws the result away. A null graph means failure, and error then supplies
// the text shown to the user.
bool NodeGraph::builds(const engine::Patch& patch, std::string* error) {
    const engine::PatchGraph built =
        engine::build_patch_graph(patch, kGraphTrialRate, kGraphTrialBlock, kGraphTrialChannels,
                                  error, nullptr, std::string());
    return built.graph != nullptr;
}

// Stores the working copy as one step named label, then rereads it from the track. The return
// value is false only when the edit was dropped because the instrument plays sound files. Callers
// pass replaces when they swap in a whole new instrument, which lifts that refusal.
bool NodeGraph::commit(const Editor& editor, const std::string& label, const std::string& message,
                       bool replaces) {
    // Counts dropped edits as well as stored ones.
    ++edits_;
    if (!isCustom_ && soundsHeld_ && !replaces) {
        // Sound files cannot live in a module graph: the track keeps its
        // instrument and the edit is dropped.
        const model::Track* track = editor.track(trackId_);
        const std::string instrument = track != nullptr ? track->instrumentPatch : std::string();
        reload(editor);
        lastMessage_ = "The " + instrument +
                       " plays sound files, which a custom instrument cannot hold, so it stays "
                       "on this track. Start a new custom instrument to replace it.";
        return false;
    }
    writing_ = true;
    // A built-in instrument becomes a custom one in the same step as the
    // edit: no undo stops at a name whose graph is not there yet.
    const engine::GraphDocument document = buildDocument(true);
    // The document was built before the store and stays a separate object, because the reread
    // replaces document_ while the trial build below still needs the patch that was written.
    nlohmann::json config = {{"zano", engine::graph_document_object(document)}};
    const model::Track* track = editor.track(trackId_);
    // A track that is already custom keeps its instrument name, even when another graph is loaded
    // or started in it, and the new name travels only in the document's panel name. A built-in
    // instrument gets a custom name made from name_.
    const std::string instrument = isCustom_ && track != nullptr
                                       ? track->instrumentPatch
                                       : engine::custom_instrument_name(name_);
    (void)set_track_custom_instrument(editor, trackId_, instrument, std::move(config), label);
    isCustom_ = true;
    writing_ = false;
    // The working copy is now exactly what was stored.
    reload(editor);
    std::string error;
    // The trial build comes after the store, so a graph that does not build yet, such as one still
    // being wired, is kept all the same. Its error then takes the place of message and the result
    // is still true.
    lastMessage_ = builds(document.patch, &error) ? message : error;
    return true;
}

// The pointer leads into the working patch and is good only until the nodes change or a commit
// rereads the track.
const engine::NodeSpec* NodeGraph::findModule(int id) const {
    for (const engine::NodeSpec& node : document_.patch.nodes)
        if (node.id == id) return &node;
    return nullptr;
}

engine::NodeSpec* NodeGraph::findModule(int id) {
    for (engine::NodeSpec& node : document_.patch.nodes)
        if (node.id == id) return &node;
    return nullptr;
}

// ---- What the canvas shows ----

NodeGraph::Position NodeGraph::positionOf(int id) const {
    // An id without a position gets the first grid place, (60, 40).
    const auto stored = positions_.find(id);
    return stored != positions_.end() ? stored->second : moduleGridPosition(0);
}

// Prefers the module's own label, then the listed name of its device, then the bare device id, so
// a device that is not in the list still has something to show.
std::string NodeGraph::labelOf(const engine::NodeSpec& module) {
    if (!module.label.empty()) return module.label;
    for (const engine::DeviceInfo& info : engine::list_devices())
        if (info.id == module.device) return info.name.empty() ? module.device : info.name;
    return module.device;
}

std::vector<NodeGraph::Knob> NodeGraph::knobs(int id) const {
    const engine::NodeSpec* module = findModule(id);
    if (module == nullptr) return {};
    // A device is created just to read its knob table. The module holds only values stored for it,
    // so a knob without one shows the table's default.
    const std::unique_ptr<engine::DeviceNode> device = engine::create_device(module->device);
    if (!device) return {};
    std::vector<Knob> list;
    for (const engine::KnobSpec& knob : device->knobs.specs()) {
        const auto stored = module->knobs.find(knob.id);
        list.push_back({knob.id, knob.label, knob.unit, knob.description,
                        static_cast<double>(knob.min), static_cast<double>(knob.max),
                        static_cast<double>(knob.defaultValue), knob.kind,
                        stored != module->knobs.end() ? stored->second
                                                      : static_cast<double>(knob.defaultValue),
                        knob_value_names(knob)});
    }
    return list;
}

// A stored value is returned without creating the device. Otherwise the default comes from the
// device's table, and a missing module, device or knob gives 0.
double NodeGraph::knobValue(int id, const std::string& key) const {
    const engine::NodeSpec* module = findModule(id);
    if (module == nullptr) return 0.0;
    const auto stored = module->knobs.find(key);
    if (stored != module->knobs.end()) return stored->second;
    const std::unique_ptr<engine::DeviceNode> device = engine::create_device(module->device);
    const engine::KnobSpec* knob = device ? moduleKnobSpec(*device, key) : nullptr;
    return knob != nullptr ? static_cast<double>(knob->defaultValue) : 0.0;
}

// ---- Modules ----

int NodeGraph::addNode(const Editor& editor, const std::string& device) {
    if (!engine::create_device(device)) {
        lastMessage_ = "Unknown module \"" + device + "\".";
        return -1;
    }
    // The new id is one above the largest in use, and 0 in an empty graph. With modules 0, 1 and
    // 2, removing 2 and adding another gives 2 again, so an id alone does not identify a module
    // over time.
    int largest = -1;
    for (const engine::NodeSpec& node : document_.patch.nodes) largest = std::max(largest, node.id);
    engine::NodeSpec node;
    node.id = largest + 1;
    node.device = device;
    node.uuid = freshModuleUuid();
    document_.patch.nodes.push_back(std::move(node));
    const int id = largest + 1;
    // The right side of the assignment is evaluated first, so the new module is not yet in
    // positions_ while freePosition searches and cannot block a place for itself.
    positions_[id] = freePosition();
    // A track that plays sound files has an empty graph, so edits that need an existing module
    // stop before commit. Adding needs none and can be refused here, which gives -1.
    return commit(editor, "Add module", std::string()) ? id : -1;
}

// The first place of the module grid, down the left column and on, where a
// new card covers no card already on the canvas.
NodeGraph::Position NodeGraph::freePosition() const {
    const auto overlaps = [this](const Position& place) {
        for (const auto& [id, at] : positions_)
            if (std::abs(at.x - place.x) < kCardWidth && std::abs(at.y - place.y) < kCardHeight)
                return true;
        return false;
    };
    // Places are tried along each row of four and then in the row below. The loop ends because a
    // card can block only the few places around it, so a finite number of cards always leaves one
    // free.
    for (std::size_t slot = 0;; ++slot) {
        const Position place = moduleGridPosition(slot);
        if (!overlaps(place)) return place;
    }
}

void NodeGraph::removeNode(const Editor& editor, int id) {
    auto& modules = document_.patch.nodes;
    const auto removed = std::remove_if(modules.begin(), modules.end(),
                                        [&](const engine::NodeSpec& n) { return n.id == id; });
    if (removed == modules.end()) return;
    modules.erase(removed, modules.end());
    // Cables at either end of the module go with it. Left behind, they would attach themselves to
    // a later module that is given the same id.
    auto& cables = document_.patch.cables;
    cables.erase(std::remove_if(cables.begin(), cables.end(),
                                [&](const engine::Cable& c) { return c.from == id || c.to == id; }),
                 cables.end());
    positions_.erase(id);
    if (outputNodeId_ == id) outputNodeId_ = -1;
    commit(editor, "Remove module", std::string());
}

void NodeGraph::renameNode(const Editor& editor, int id, const std::string& label) {
    engine::NodeSpec* module = findModule(id);
    if (module == nullptr) return;
    module->label = label;
    commit(editor, "Rename module", std::string());
}

// The position is stored through commit like other edits, so it enters the layout only if it is
// off the grid.
void NodeGraph::setNodePosition(const Editor& editor, int id, double x, double y) {
    positions_[id] = {x, y};
    commit(editor, "Move module", "Moved a node");
}

void NodeGraph::setNodeParameter(const Editor& editor, int id, const std::string& key,
                                 double value) {
    engine::NodeSpec* module = findModule(id);
    if (module == nullptr) return;
    const std::unique_ptr<engine::DeviceNode> device = engine::create_device(module->device);
    const engine::KnobSpec* knob = device ? moduleKnobSpec(*device, key) : nullptr;
    // An unknown key is ignored, so no value is stored that the device has no knob for. Known ones
    // are clamped: 1.7 on a knob from 0 to 1 is stored as 1.
    if (knob == nullptr) return;
    module->knobs[key] =
        std::clamp(value, static_cast<double>(knob->min), static_cast<double>(knob->max));
    commit(editor, "Set " + std::string(knob->label), std::string());
}

// ---- Cables and output ----

bool NodeGraph::connectNodes(const Editor& editor, int from, int to, int slot) {
    if (findModule(from) == nullptr || findModule(to) == nullptr) {
        lastMessage_ = "Cannot wire: module missing.";
        return false;
    }
    // The cable is tried on a copy first, so one the engine refuses never reaches the working
    // graph or the track.
    engine::Patch trial = document_.patch;
    trial.cables.push_back({from, to, slot});
    // While no output is chosen, the receiving module stands in as the output for the trial only.
    // The document's own output stays unset.
    trial.output = outputNodeId_ >= 0 ? outputNodeId_ : to;
    std::string error;
    if (!builds(trial, &error)) {
        lastMessage_ = error;
        return false;
    }
    document_.patch.cables.push_back({from, to, slot});
    commit(editor, "Connect modules", std::string());
    return true;
}

bool NodeGraph::disconnectNodes(const Editor& editor, int from, int to, int slot) {
    auto& cables = document_.patch.cables;
    const engine::Cable cable{from, to, slot};
    // Removes every cable equal in both ends and slot, duplicates included. A cable that is not
    // there counts as success and makes no step.
    const auto removed = std::remove(cables.begin(), cables.end(), cable);
    if (removed == cables.end()) return true;
    cables.erase(removed, cables.end());
    commit(editor, "Disconnect modules", std::string());
    return true;
}

// Moves the first cable found between the two modules, whichever slot it was in. The new slot is
// not tried beforehand, so a graph that no longer builds shows up in commit's message.
bool NodeGraph::moveConnection(const Editor& editor, int from, int to, int new_slot) {
    for (engine::Cable& cable : document_.patch.cables) {
        if (cable.from != from || cable.to != to) continue;
        cable.slot = new_slot;
        commit(editor, "Move cable", std::string());
        // The loop has to end here, since commit has just replaced the list it walks over. The
        // note edits below return for the same reason.
        return true;
    }
    return false;
}

void NodeGraph::setOutput(const Editor& editor, int id) {
    // An id that matches no module clears the output.
    outputNodeId_ = findModule(id) != nullptr ? id : -1;
    commit(editor, "Choose output module", std::string());
}

// ---- Canvas notes and view ----

int NodeGraph::addComment(const Editor& editor, double x, double y) {
    // The id is taken before commit, whose reread sets the counter anew from the notes it finds.
    const int id = nextCommentId_++;
    document_.comments.push_back({id, x, y, std::string()});
    return commit(editor, "Add note", "Added a note") ? id : -1;
}

void NodeGraph::setCommentText(const Editor& editor, int id, const std::string& text) {
    for (engine::CanvasNote& note : document_.comments) {
        if (note.id != id) continue;
        note.text = text;
        commit(editor, "Edit note", "Edited a note");
        return;
    }
}

void NodeGraph::moveComment(const Editor& editor, int id, double x, double y) {
    for (engine::CanvasNote& note : document_.comments) {
        if (note.id != id) continue;
        note.x = x;
        note.y = y;
        commit(editor, "Move note", "Moved a note");
        return;
    }
}

void NodeGraph::removeComment(const Editor& editor, int id) {
    auto& notes = document_.comments;
    const auto removed = std::remove_if(notes.begin(), notes.end(),
                                        [&](const engine::CanvasNote& n) { return n.id == id; });
    if (removed == notes.end()) return;
    notes.erase(removed, notes.end());
    commit(editor, "Remove note", "Removed a note");
}

void NodeGraph::setView(double x, double y, double zoom) {
    document_.view_x = x;
    document_.view_y = y;
    document_.view_zoom = std::clamp(zoom, kMinViewZoom, kMaxViewZoom);
    document_.has_view = true;
    // No commit follows, so moving the canvas makes no edit step. The entry here lets the view
    // survive rereads and switching tracks, and the next commit writes it into the document with
    // the rest.
    keptViews_[trackId_] = {x, y, document_.view_zoom};
    lastMessage_ = "Moved the canvas";
}

// ---- The front panel ----

// A panel target names its module by uuid or by whole-number id.
const engine::NodeSpec* NodeGraph::targetModule(const std::string& reference) const {
    // The uuid is compared before the text is read as a number, so an exact uuid match always
    // wins. Modules without a uuid can be reached only by id.
    for (const engine::NodeSpec& node : document_.patch.nodes)
        if (!node.uuid.empty() && node.uuid == reference) return &node;
    int id = 0;
    return wholeNumberOf(reference, id) ? findModule(id) : nullptr;
}

// Each module's name as people tell them apart: its label, with its place
// among the modules of the same name where there are several.
std::map<int, std::string> NodeGraph::moduleNames() const {
    // The names are counted in a first pass because the first of several must already carry a
    // number. Two modules called Filter and one called Mixer become "Filter 1", "Filter 2" and
    // "Mixer".
    std::map<std::string, int> uses;
    for (const engine::NodeSpec& module : document_.patch.nodes) ++uses[labelOf(module)];
    std::map<std::string, int> seen;
    std::map<int, std::string> names;
    for (const engine::NodeSpec& module : document_.patch.nodes) {
        const std::string label = labelOf(module);
        names[module.id] =
            uses[label] > 1 ? label + " " + std::to_string(++seen[label]) : label;
    }
    return names;
}

std::vector<NodeGraph::PanelControl> NodeGraph::panelControls() const {
    std::vector<PanelControl> list;
    const std::map<int, std::string> names = moduleNames();
    for (const engine::FrontPanelWidget& widget : document_.ui.widgets) {
        // "<module>:<knob>"
        const std::size_t colon = widget.target.find(':');
        // A target needs text on both sides of its first colon: "3:gain" means knob "gain" of
        // module 3, while ":gain" and "3:" are skipped. Controls whose module, device or knob
        // cannot be found are skipped as well.
        if (colon == std::string::npos || colon == 0 || colon + 1 >= widget.target.size()) continue;
        const engine::NodeSpec* module = targetModule(widget.target.substr(0, colon));
        if (module == nullptr) continue;
        const std::string key = widget.target.substr(colon + 1);
        const std::unique_ptr<engine::DeviceNode> device = engine::create_device(module->device);
        const engine::KnobSpec* knob = device ? moduleKnobSpec(*device, key) : nullptr;
        if (knob == nullptr) continue;
        // A control left at 0..1 takes the knob's own range.
        const bool ownRange = widget.min == 0.0 && widget.max == 1.0;
        const auto stored = module->knobs.find(key);
        list.push_back({widget.kind, widget.label.empty() ? key : widget.label, module->id, key,
                        names.at(module->id), knob->unit != nullptr ? knob->unit : "", knob->kind,
                        ownRange ? static_cast<double>(knob->min) : widget.min,
                        ownRange ? static_cast<double>(knob->max) : widget.max,
                        widget.defaultValue == 0.0 ? static_cast<double>(knob->defaultValue)
                                                   : widget.defaultValue,
                        stored != module->knobs.end() ? stored->second
                                                      : static_cast<double>(knob->defaultValue),
                        widget.x, widget.y, knob_value_names(*knob)});
    }
    return list;
}

bool NodeGraph::addPanelControl(const Editor& editor, int id, const std::string& key,
                                const std::string& kind) {
    const engine::NodeSpec* module = findModule(id);
    if (module == nullptr) return false;
    const std::unique_ptr<engine::DeviceNode> device = engine::create_device(module->device);
    const engine::KnobSpec* knob = device ? moduleKnobSpec(*device, key) : nullptr;
    if (knob == nullptr) return false;
    // The target uses the uuid so that it does not pass to another module when an id is reused.
    // Modules get one when they are added or read, so it is not empty here.
    const std::string target = module->uuid + ":" + key;
    auto& widgets = document_.ui.widgets;
    if (std::any_of(widgets.begin(), widgets.end(),
                    [&](const engine::FrontPanelWidget& w) { return w.target == target; })) {
        lastMessage_ = "That knob is already on the front panel.";
        return false;
    }
    static const std::set<std::string> kinds = {"knob", "toggle", "slider", "fader", "segmented"};
    engine::FrontPanelWidget widget;
    // A kind outside the list is replaced by the one that suits the knob, so callers may pass an
    // empty text to leave the choice to panelKindFor.
    widget.kind = kinds.count(kind) != 0 ? kind : panelKindFor(*knob);
    widget.label = knob->label;
    widget.target = target;
    widgets.push_back(std::move(widget));
    commit(editor, "Add to front panel", std::string());
    return true;
}

void NodeGraph::removePanelControl(const Editor& editor, int index) {
    auto& widgets = document_.ui.widgets;
    if (index < 0 || index >= static_cast<int>(widgets.size())) return;
    widgets.erase(widgets.begin() + index);
    commit(editor, "Remove from front panel", std::string());
}

void NodeGraph::movePanelControl(const Editor& editor, int from, int to) {
    auto& widgets = document_.ui.widgets;
    const int count = static_cast<int>(widgets.size());
    if (from < 0 || from >= count || to < 0 || to >= count || from == to) return;
    // The control is taken out before it is put back, so to is its final index. Moving 0 to 2 in A
    // B C D leaves B C D and then gives B C A D. Moving to the last index inserts at the end of
    // the shortened list.
    engine::FrontPanelWidget moved = std::move(widgets[static_cast<std::size_t>(from)]);
    widgets.erase(widgets.begin() + from);
    widgets.insert(widgets.begin() + to, std::move(moved));
    commit(editor, "Reorder front panel", std::string());
}

void NodeGraph::setPanelControlPosition(const Editor& editor, int index, double x, double y) {
    auto& widgets = document_.ui.widgets;
    if (index < 0 || index >= static_cast<int>(widgets.size())) return;
    widgets[static_cast<std::size_t>(index)].x = x;
    widgets[static_cast<std::size_t>(index)].y = y;
    commit(editor, "Place front-panel control", std::string());
}

// Starts the panel afresh with one control for each knob, in module order and then in table order.
// Modules whose device cannot be created add none.
int NodeGraph::buildPanel(const Editor& editor) {
    auto& widgets = document_.ui.widgets;
    widgets.clear();
    for (const engine::NodeSpec& module : document_.patch.nodes) {
        const std::unique_ptr<engine::DeviceNode> device = engine::create_device(module.device);
        if (!device) continue;
        for (const engine::KnobSpec& knob : device->knobs.specs()) {
            engine::FrontPanelWidget widget;
            widget.kind = panelKindFor(knob);
            widget.label = knob.label;
            widget.target = module.uuid + ":" + knob.id;
            widgets.push_back(std::move(widget));
        }
    }
    const int made = static_cast<int>(widgets.size());
    if (made > 0) commit(editor, "Auto panel", std::string());
    return made;
}

// ---- New instrument and files ----

void NodeGraph::newInstrument(const Editor& editor, const std::string& name) {
    name_ = name.empty() ? "My Instrument" : name;
    document_.patch = engine::Patch();
    positions_.clear();
    outputNodeId_ = -1;
    // The last argument lets this through on a track that plays sound files, since the old
    // instrument is meant to go.
    commit(editor, "New custom instrument", std::string(), true);
}

bool NodeGraph::loadFile(const Editor& editor, const std::string& path) {
    engine::GraphDocument read;
    std::vector<std::string> warnings;
    std::string error;
    // The file is read into a local document, so a failed load leaves the working copy and the
    // track as they were.
    if (!engine::load_graph_document(std::filesystem::path(path), read, &error, &warnings)) {
        lastMessage_ = error;
        return false;
    }
    // The patch's name is the fallback, because adoptDocument changes name_ only when the file has
    // a panel name.
    name_ = read.ui.panel_name.empty() ? read.patch.name : read.ui.panel_name;
    adoptDocument(read);
    // The file's own view replaces the one kept for this track.
    keptViews_.erase(trackId_);
    commit(editor, "Load custom instrument", "Loaded " + path + ".", true);
    return true;
}

std::string NodeGraph::instrumentFilePath(const std::string& instruments_folder,
                                          const std::string& extension) const {
    if (instruments_folder.empty()) return {};
    const std::string fallback = extension == ".virgraph" ? "my-graph" : "my-instrument";
    const std::string& named = name_.empty() ? fallback : name_;
    // Trims the ends and keeps inner spaces. For "  Warm Pad " the first kept index is 2 and the
    // last is 9, so 8 characters remain: "Warm Pad".
    const auto first = named.find_first_not_of(" \t\r\n");
    const std::string trimmed =
        first == std::string::npos
            ? std::string()
            : named.substr(first, named.find_last_not_of(" \t\r\n") - first + 1);
    return instruments_folder + "/" + file_base_name(trimmed) + extension;
}

// Writes the patch form without the module layout, whereas saveGraph includes it. Both save the
// working copy to a file and leave the track alone, and both report the outcome in lastMessage_.
bool NodeGraph::saveZano(const std::string& path, const std::string& instruments_folder) {
    if (!in_instruments_folder(path, instruments_folder)) {
        lastMessage_ = "Custom instruments are saved in the instruments folder only.";
        return false;
    }
    std::string error;
    if (!engine::save_graph_document_as_patch(std::filesystem::path(path), buildDocument(false),
                                              &error)) {
        lastMessage_ = error;
        return false;
    }
    lastMessage_ = "Saved " + path + ".";
    return true;
}

bool NodeGraph::saveGraph(const std::string& path, const std::string& instruments_folder) {
    if (!in_instruments_folder(path, instruments_folder)) {
        lastMessage_ = "Custom instruments are saved in the instruments folder only.";
        return false;
    }
    std::string error;
    if (!engine::save_graph_document(std::filesystem::path(path), buildDocument(true), &error)) {
        lastMessage_ = error;
        return false;
    }
    lastMessage_ = "Saved graph to " + path + ".";
    return true;
}

} // namespace vireon::app::project
