#pragma once

#include "app/project/editor.h"
#include "app/project/knobs.h"
#include "engine/instruments/graph_document.h"
#include "engine/node.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vireon::model {
struct Track;
}

namespace vireon::app::project {

// The node editor's working copy of one track's custom instrument: its graph
// document, where each module card sits and which module is the output. The
// document lives in the track's instrument settings under "zano"; every edit
// writes it back as one undo step and reads the stored copy again, so the
// working copy is always exactly what the track holds. A built-in instrument,
// a variant or an Instrument Rack opens as the graph it plays: the first edit
// turns the track into a custom instrument of that name that sounds as before.
class NodeGraph {
public:
    struct Position {
        double x = 0.0;
        double y = 0.0;
        KnobValueNames names;
    };
    // A knob of a module as the inspector lists it.
    struct Knob {
        std::string key;
        std::string name;
        std::string unit;
        std::string help;
        double min = 0.0;
        double max = 1.0;
        double def = 0.0;
        engine::KnobKind kind = engine::KnobKind::Continuous;
        double value = 0.0;
        // The stepped values the description names ("sine", "every key").
        KnobValueNames names;
    };
    // A front-panel control, resolved to its module and knob.
    struct PanelControl {
        std::string kind;
        std::string label;
        int nodeId = -1;
        std::string knobKey;
        // The module's name, numbered where modules share it ("Oscillator 2").
        std::string module;
        // The knob's unit and kind, for the value shown under the control.
        std::string unit;
        engine::KnobKind knobKind = engine::KnobKind::Continuous;
        double min = 0.0;
        double max = 1.0;
        double def = 0.0;
        double value = 0.0;
        double x = 0.0;
        double y = 0.0;
        KnobValueNames names;
    };

    // ---- The track ----
    // Opens `track_id`'s graph; false when it is already the one open.
    bool open(const Editor& editor, const std::string& track_id);
    // Reads the track's stored graph again (after undo, redo or any change).
    void reload(const Editor& editor);
    const std::string& trackId() const { return trackId_; }
    // The custom instrument's name; "" while the track plays another kind.
    std::string instrumentName() const { return isCustom_ ? name_ : std::string(); }
    bool isCustom() const { return isCustom_; }
    // True while an edit writes the track: its own changes are read at its end.
    bool writing() const { return writing_; }
    // Counts the edits that reached the track (or were refused there): when
    // it moves, the graph shown has changed.
    std::uint64_t edits() const { return edits_; }

    // ---- What the canvas shows ----
    const engine::GraphDocument& document() const { return document_; }
    int outputNodeId() const { return outputNodeId_; }
    // Where module `id`'s card sits (the first grid place when unknown).
    Position positionOf(int id) const;
    // A module's label: its own, else the device's readable name.
    static std::string labelOf(const engine::NodeSpec& module);
    // The knobs of module `id` with their stored values; empty when unknown.
    std::vector<Knob> knobs(int id) const;
    double knobValue(int id, const std::string& key) const;
    std::vector<PanelControl> panelControls() const;
    // Module ids to their names, numbered where modules share one.
    std::map<int, std::string> moduleNames() const;
    // The patch as heard: the working patch with its output.
    engine::Patch outputPatch() const;
    // The sentence of the last edit ("" when it had none).
    const std::string& lastMessage() const { return lastMessage_; }
    // Puts a sentence of the caller's (the audition's) in its place.
    void setMessage(std::string sentence) { lastMessage_ = std::move(sentence); }

    // ---- Modules, cables and output (each edit one undo step) ----
    // The new module's id, or -1.
    int addNode(const Editor& editor, const std::string& device);
    void removeNode(const Editor& editor, int id);
    void renameNode(const Editor& editor, int id, const std::string& label);
    void setNodePosition(const Editor& editor, int id, double x, double y);
    void setNodeParameter(const Editor& editor, int id, const std::string& key, double value);
    bool connectNodes(const Editor& editor, int from, int to, int slot);
    bool disconnectNodes(const Editor& editor, int from, int to, int slot);
    bool moveConnection(const Editor& editor, int from, int to, int new_slot);
    void setOutput(const Editor& editor, int id);

    // ---- Canvas notes and view ----
    // The new note's id, or -1.
    int addComment(const Editor& editor, double x, double y);
    void setCommentText(const Editor& editor, int id, const std::string& text);
    void moveComment(const Editor& editor, int id, double x, double y);
    void removeComment(const Editor& editor, int id);
    // Where the person looks is no edit: kept per track until the next one.
    void setView(double x, double y, double zoom);

    // ---- The front panel ----
    // `kind` "" (or unknown) picks the knob's own kind.
    bool addPanelControl(const Editor& editor, int id, const std::string& key,
                         const std::string& kind);
    void removePanelControl(const Editor& editor, int index);
    void movePanelControl(const Editor& editor, int from, int to);
    void setPanelControlPosition(const Editor& editor, int index, double x, double y);
    // One control per knob of every module; how many were made.
    int buildPanel(const Editor& editor);

    // ---- New instrument and files ----
    void newInstrument(const Editor& editor, const std::string& name);
    bool loadFile(const Editor& editor, const std::string& path);
    // Into the instruments folder only: the ZANO patch, or the whole graph.
    bool saveZano(const std::string& path, const std::string& instruments_folder);
    bool saveGraph(const std::string& path, const std::string& instruments_folder);
    // The instrument's own file in `instruments_folder`, named after it
    // (".zano" or ".virgraph"); "" without a folder.
    std::string instrumentFilePath(const std::string& instruments_folder,
                                   const std::string& extension) const;

    // Builds `patch` once, small and quick; false with the builder's text.
    static bool builds(const engine::Patch& patch, std::string* error);

private:
    void readTrack(const Editor& editor);
    void applyKeptView();
    void adoptDocument(const engine::GraphDocument& read);
    void placeModules(const std::vector<engine::GraphLayoutEntry>& layout);
    void seedFromInstrument(const model::Track& track);
    Position freePosition() const;
    engine::GraphDocument buildDocument(bool with_layout) const;
    // Writes the working copy into the track as one undo step named `label`
    // (what the person did); false when refused (a track playing sound files
    // keeps its instrument unless `replaces`).
    bool commit(const Editor& editor, const std::string& label, const std::string& message,
                bool replaces = false);
    const engine::NodeSpec* findModule(int id) const;
    engine::NodeSpec* findModule(int id);
    const engine::NodeSpec* targetModule(const std::string& reference) const;

    struct KeptView {
        double x = 0.0;
        double y = 0.0;
        double zoom = 1.0;
    };

    std::string trackId_;
    bool isCustom_ = false;
    // The track plays a Sampler or a Drum Rack, which no graph can hold.
    bool soundsHeld_ = false;
    std::string name_;
    // Patch, panel, layers, level, notes and view; the layout and the
    // patch's output are kept below instead.
    engine::GraphDocument document_;
    int outputNodeId_ = -1;
    std::map<int, Position> positions_;
    int nextCommentId_ = 0;
    std::map<std::string, KeptView> keptViews_;
    std::string lastMessage_;
    bool writing_ = false;
    std::uint64_t edits_ = 0;
};

// Whether `path` names a file directly in `folder` (created if missing) and
// is no link.
bool in_instruments_folder(const std::string& path, const std::string& folder);

} // namespace vireon::app::project
