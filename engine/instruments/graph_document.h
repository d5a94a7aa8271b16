#pragma once

#include "engine/instruments/patch.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vireon::engine {

// One control of a custom instrument's front panel. A range of 0..1 with a
// reset value of 0 means "take the target knob's own range and default".
struct FrontPanelWidget {
    std::string kind; // one of known_widget_kinds()
    std::string label;
    std::string target; // "<module uuid or id>:<knob key>"
    double min = 0.0;
    double max = 1.0;
    double defaultValue = 0.0;
    double x = -1.0; // negative: laid out by the panel
    double y = -1.0;

    bool operator==(const FrontPanelWidget&) const = default;
};

struct FrontPanel {
    std::string panel_name; // callers fall back to the patch name when empty
    std::vector<FrontPanelWidget> widgets;

    bool operator==(const FrontPanel&) const = default;
};

// A stored canvas position, matched by uuid when it has one, else by id.
struct GraphLayoutEntry {
    int32_t node = 0;
    double x = 0.0;
    double y = 0.0;
    std::string node_uuid;

    bool operator==(const GraphLayoutEntry&) const = default;
};

// A layer of the instrument rack a custom instrument was saved from.
struct RackLayer {
    std::string instrument;
    double gain = 1.0;

    bool operator==(const RackLayer&) const = default;
};

// A sticky note on the canvas.
struct CanvasNote {
    int32_t id = 0;
    double x = 0.0;
    double y = 0.0;
    std::string text;

    bool operator==(const CanvasNote&) const = default;
};

// A custom instrument: its patch and the node editor's state. Only the patch
// affects the sound.
struct GraphDocument {
    Patch patch;
    FrontPanel ui;
    std::vector<GraphLayoutEntry> layout;
    std::vector<RackLayer> layers;
    double level = 1.0;
    bool has_level = false;
    std::vector<CanvasNote> comments;
    double view_x = 0.0;
    double view_y = 0.0;
    double view_zoom = 1.0;
    bool has_view = false;
};

// The ZANO form: a patch document ("vireon-patch") with the editor's members
// beside the patch's. Used for ".zano" files and the track-embedded object.
std::string write_graph_document_json(const GraphDocument& document);
// The same as a JSON object, for a track's configuration.
nlohmann::json graph_document_object(const GraphDocument& document);
// The ".virgraph" form: the same object with "format": "vireon-graph".
std::string write_graph_document(const GraphDocument& document);
nlohmann::json widget_to_json(const FrontPanelWidget& widget);
const std::set<std::string>& known_widget_kinds();

// Reads any of the forms, or a plain patch document. `out` changes only on
// success; bad widgets, layout entries, layers and notes are skipped with a
// warning. `error` and `warnings` may be null.
bool read_graph_document(std::string_view text, GraphDocument& out, std::string* error,
                         std::vector<std::string>* warnings);
// The same from a document already parsed (an instrument's embedded graph),
// without writing it out as text and reading it back.
bool read_graph_object(const nlohmann::json& object, GraphDocument& out, std::string* error,
                       std::vector<std::string>* warnings);
bool load_graph_document(const std::filesystem::path& file, GraphDocument& out, std::string* error,
                         std::vector<std::string>* warnings);
bool save_graph_document(const std::filesystem::path& file, const GraphDocument& document,
                         std::string* error);
bool save_graph_document_as_patch(const std::filesystem::path& file, const GraphDocument& document,
                                  std::string* error);

} // namespace vireon::engine
