/*
 * Converts a GraphDocument, a patch plus the editor's state around it, to and from JSON text and
 * files. Writing starts from the patch's own JSON object, adds the editor's members beside it and
 * dumps the result, with or without the format marks. Reading goes the other way: the text is
 * parsed, the patch is taken out first, then the editor state, where a bad entry costs a warning
 * instead of the file. The result is built in a local document and replaces the caller's only once
 * both parts have been read.
 */
#include "engine/instruments/graph_document.h"

#include "core/fail_with.h"
#include "core/text_cap.h"
#include "engine/instruments/patch_json.h"
#include "model/document_io.h"
#include "model/document_text.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>

namespace vireon::engine {

using nlohmann::json;
namespace doc_io = model::document_io;

namespace graph_document_local {
namespace {

// Builds the object shared by both written forms. Apart from "ui", editor members with nothing to
// say are left out, and the reader then keeps the defaults. Numbers go through finite_or because
// JSON has no way to write NaN or infinity.
json document_object(const GraphDocument& document) {
    json object = patch_detail::patch_object(document.patch);

    json ui = json::object();
    if (!document.ui.panel_name.empty()) ui["panel_name"] = document.ui.panel_name;
    json widgets = json::array();
    for (const FrontPanelWidget& widget : document.ui.widgets)
        widgets.push_back(widget_to_json(widget));
    // Written even when empty, so "ui" and its "widgets" array are present in each written
    // document.
    ui["widgets"] = std::move(widgets);
    object["ui"] = std::move(ui);

    if (!document.layout.empty()) {
        json layout = json::array();
        for (const GraphLayoutEntry& entry : document.layout) {
            json e = {{"node", entry.node},
                      {"x", doc_io::finite_or(entry.x, 0.0)},
                      {"y", doc_io::finite_or(entry.y, 0.0)}};
            if (!entry.node_uuid.empty()) e["node_uuid"] = entry.node_uuid;
            layout.push_back(std::move(e));
        }
        object["layout"] = std::move(layout);
    }
    if (!document.layers.empty()) {
        json layers = json::array();
        for (const RackLayer& layer : document.layers)
            layers.push_back(
                {{"instrument", layer.instrument}, {"gain", doc_io::finite_or(layer.gain, 1.0)}});
        object["layers"] = std::move(layers);
    }
    // The flag, not the value, decides: a level of 1.0 that was set is written, and a document
    // without one stays without one after a round trip.
    if (document.has_level) object["level"] = doc_io::finite_or(document.level, 1.0);
    if (!document.comments.empty()) {
        json comments = json::array();
        for (const CanvasNote& note : document.comments)
            comments.push_back({{"id", note.id},
                                {"x", doc_io::finite_or(note.x, 0.0)},
                                {"y", doc_io::finite_or(note.y, 0.0)},
                                {"text", note.text}});
        object["comments"] = std::move(comments);
    }
    if (document.has_view)
        object["view"] = {{"x", doc_io::finite_or(document.view_x, 0.0)},
                          {"y", doc_io::finite_or(document.view_y, 0.0)},
                          {"zoom", doc_io::finite_or(document.view_zoom, 1.0)}};
    return object;
}

// The member as a 32-bit id when it is a JSON integer in range; nothing otherwise.
std::optional<int32_t> integer_id(const json& entry, std::string_view key) {
    // A value such as 3.0 or "3" is refused rather than converted, and 3000000000 does not fit 32
    // bits. Callers get the same empty result for these as for an absent member, and skip the
    // entry with one warning.
    const json* value = doc_io::member(entry, key);
    if (!value || !value->is_number_integer()) return std::nullopt;
    try {
        return doc_io::int32_value(*value, key);
    } catch (const doc_io::Damaged&) {
        return std::nullopt;
    }
}

void warn(std::vector<std::string>* warnings, std::string text) {
    if (warnings) warnings->push_back(std::move(text));
}

// Reads one entry; an entry holding a value of the wrong type (an "x" that
// is not a number) is skipped with a note, and the rest of the file is read.
template <class Read>
void read_entry(const char* what, std::vector<std::string>* warnings, Read&& read) {
    // Catches Damaged alone; other exceptions pass through. Callers add to their list as the last
    // act of `read`, so an entry that throws partway leaves nothing behind in it.
    try {
        read();
    } catch (const doc_io::Damaged& damaged) {
        warn(warnings, std::string(what) + " was skipped: " + damaged.what());
    }
}

// Reads the panel's name and widgets independently: a bad name leaves the name empty and the
// widgets are still read, and a bad widget does not stop those after it.
FrontPanel read_panel(const json& ui, std::vector<std::string>* warnings) {
    FrontPanel panel;
    read_entry("the front panel's name", warnings,
               [&] { panel.panel_name = doc_io::read_name(ui, "panel_name", "", core::kMaxNameCharacters); });
    const json* widgets = doc_io::member(ui, "widgets");
    if (!widgets || !widgets->is_array()) return panel;
    for (const json& entry : *widgets) {
        const json* kind = doc_io::member(entry, "kind");
        const json* target = doc_io::member(entry, "target");
        if (!kind || !kind->is_string() || !target || !target->is_string()) {
            warn(warnings,
                 "a front-panel widget needs a \"kind\" and a \"target\" (it was skipped)");
            continue;
        }
        FrontPanelWidget widget;
        widget.kind = kind->get<std::string>();
        // Checked before the other members are read, so a widget of an unknown kind yields this
        // one warning even if its numbers are damaged as well.
        if (!known_widget_kinds().contains(widget.kind)) {
            warn(warnings, "unknown widget kind \"" + widget.kind + "\" was skipped");
            continue;
        }
        widget.target = target->get<std::string>();
        read_entry("a front-panel widget", warnings, [&] {
            widget.label = doc_io::read_name(entry, "label", "", core::kMaxNameCharacters);
            // These defaults mirror what widget_to_json leaves out: a range of 0 to 1 with default
            // 0, and -1 for a widget without a position. A change on one side has to be made on
            // the other.
            widget.min = doc_io::read_double(entry, "min", 0.0);
            widget.max = doc_io::read_double(entry, "max", 1.0);
            widget.defaultValue = doc_io::read_double(entry, "default", 0.0);
            widget.x = doc_io::read_double(entry, "x", -1.0);
            widget.y = doc_io::read_double(entry, "y", -1.0);
            // Comes last, so a throw from the reads above drops the whole widget instead of adding
            // a half-filled one.
            panel.widgets.push_back(std::move(widget));
        });
    }
    return panel;
}

// Reads the canvas positions, one per node id. The id is required, while absent coordinates become
// 0.
std::vector<GraphLayoutEntry> read_layout(const json& entries, std::vector<std::string>* warnings) {
    std::vector<GraphLayoutEntry> layout;
    for (const json& entry : entries) {
        const auto node = integer_id(entry, "node");
        if (!node) {
            warn(warnings, "a graph-canvas layout entry needs a \"node\" id (it was skipped)");
            continue;
        }
        GraphLayoutEntry e;
        e.node = *node;
        // The uuid is optional: one of another type is ignored without a warning, and the entry is
        // kept with an empty uuid.
        if (const json* uuid = doc_io::member(entry, "node_uuid"); uuid && uuid->is_string())
            e.node_uuid = uuid->get<std::string>();
        read_entry("a graph-canvas layout entry", warnings, [&] {
            e.x = doc_io::read_double(entry, "x", 0.0);
            e.y = doc_io::read_double(entry, "y", 0.0);
            layout.push_back(std::move(e));
        });
    }
    return layout;
}

std::vector<RackLayer> read_layers(const json& entries, std::vector<std::string>* warnings) {
    std::vector<RackLayer> layers;
    for (const json& entry : entries) {
        const json* instrument = doc_io::member(entry, "instrument");
        if (!instrument || !instrument->is_string()) {
            warn(warnings, "a rack layer needs an \"instrument\" name (it was skipped)");
            continue;
        }
        read_entry("a rack layer", warnings, [&] {
            // The gain is read before push_back is called, so a damaged one leaves the list as it
            // was. An absent gain means 1.0.
            layers.push_back(
                {instrument->get<std::string>(), doc_io::read_double(entry, "gain", 1.0)});
        });
    }
    return layers;
}

// Follows the pattern of the layout: the id is required, while position and text fall back to 0, 0
// and an empty string.
std::vector<CanvasNote> read_comments(const json& entries, std::vector<std::string>* warnings) {
    std::vector<CanvasNote> notes;
    for (const json& entry : entries) {
        const auto id = integer_id(entry, "id");
        if (!id) {
            warn(warnings, "a canvas note needs an \"id\" (it was skipped)");
            continue;
        }
        read_entry("a canvas note", warnings, [&] {
            notes.push_back({*id, doc_io::read_double(entry, "x", 0.0),
                             doc_io::read_double(entry, "y", 0.0),
                             doc_io::read_string(entry, "text", "")});
        });
    }
    return notes;
}

// The editor's members, read into `document` after its patch. A member of an
// unexpected type at the top is passed over; inside a taken member, an entry
// holding a value of the wrong type is skipped with a note.
void read_editor_state(const json& object, GraphDocument& document,
                       std::vector<std::string>* warnings) {
    if (const json* ui = doc_io::member(object, "ui"); ui && ui->is_object())
        document.ui = read_panel(*ui, warnings);
    if (const json* layout = doc_io::member(object, "layout"); layout && layout->is_array())
        document.layout = read_layout(*layout, warnings);
    if (const json* layers = doc_io::member(object, "layers"); layers && layers->is_array())
        document.layers = read_layers(*layers, warnings);
    if (const json* level = doc_io::member(object, "level"); level && level->is_number()) {
        document.level = doc_io::number_value(*level, "level");
        // Set along with the value, so that writing the document again knows that the file had a
        // level.
        document.has_level = true;
    }
    if (const json* comments = doc_io::member(object, "comments"); comments && comments->is_array())
        document.comments = read_comments(*comments, warnings);
    if (const json* view = doc_io::member(object, "view"); view && view->is_object()) {
        read_entry("the canvas view", warnings, [&] {
            // Read into locals first, so that a damaged "zoom" does not leave the document with a
            // new position and has_view unset.
            const double x = doc_io::read_double(*view, "x", 0.0);
            const double y = doc_io::read_double(*view, "y", 0.0);
            const double zoom = doc_io::read_double(*view, "zoom", 1.0);
            document.view_x = x;
            document.view_y = y;
            // A zoom of 0 or below is no usable scale and becomes 1.0, while the position beside
            // it is kept.
            document.view_zoom = zoom > 0.0 ? zoom : 1.0;
            document.has_view = true;
        });
    }
}

} // namespace
} // namespace graph_document_local

// Writes one widget in its shortest form; read_panel restores what is left out. The kind is
// written unchecked.
json widget_to_json(const FrontPanelWidget& widget) {
    json object = {{"kind", widget.kind}, {"label", widget.label}, {"target", widget.target}};
    const double min = doc_io::finite_or(widget.min, 0.0);
    const double max = doc_io::finite_or(widget.max, 1.0);
    const double defaultValue = doc_io::finite_or(widget.defaultValue, 0.0);
    // The three go together: one value off its default brings out all of them. A range of 0 to 1
    // with default 1 is written as min 0, max 1, default 1, while 0, 1 and 0 write none.
    if (!(min == 0.0 && max == 1.0 && defaultValue == 0.0)) {
        object["min"] = min;
        object["max"] = max;
        object["default"] = defaultValue;
    }
    // A position that is not a finite number leaves the widget unplaced.
    const bool placed =
        doc_io::finite_or(widget.x, -1.0) >= 0.0 && doc_io::finite_or(widget.y, -1.0) >= 0.0;
    // Both coordinates must be 0 or more. With x = 40 and y = -1 neither is written, and the
    // widget reads back as unplaced.
    if (placed) {
        object["x"] = widget.x;
        object["y"] = widget.y;
    }
    return object;
}

// The set is built on the first call and lives until the program ends, so the reference stays
// valid. A new widget kind has to be added here, or read_panel skips it.
const std::set<std::string>& known_widget_kinds() {
    static const std::set<std::string> kinds{"knob", "toggle", "slider", "fader", "segmented"};
    return kinds;
}

// The text without the format marks, as save_graph_document_as_patch stores it.
std::string write_graph_document_json(const GraphDocument& document) {
    return doc_io::dump_document(graph_document_object(document));
}

json graph_document_object(const GraphDocument& document) {
    return graph_document_local::document_object(document);
}

// The text with the format marks, as save_graph_document stores it. The marks are added to the
// finished object, so the two forms differ in nothing else.
std::string write_graph_document(const GraphDocument& document) {
    using namespace graph_document_local;
    json object = document_object(document);
    object["format"] = "vireon-graph";
    object["format_version"] = 1;
    return doc_io::dump_document(object);
}

// A failed parse ends here, with `out` untouched.
bool read_graph_document(std::string_view text, GraphDocument& out, std::string* error,
                         std::vector<std::string>* warnings) {
    const auto object = doc_io::parse_document(text, error);
    return object && read_graph_object(*object, out, error, warnings);
}

// For callers that already hold parsed JSON; the text and file readers end up here too. On failure
// `out` keeps its former contents.
bool read_graph_object(const json& object, GraphDocument& out, std::string* error,
                       std::vector<std::string>* warnings) {
    using namespace graph_document_local;
    if (!object.is_object()) return core::fail_with(error, "the file is not valid JSON");
    GraphDocument document;
    // The patch comes first and is required: if it cannot be read, the editor state is not looked
    // at. Its warnings go straight to the caller's list, ahead of those from the editor state.
    if (!patch_detail::patch_from_object(object, document.patch, error, warnings, true))
        return false;
    // Warnings of a read that then fails are not kept.
    std::vector<std::string> found;
    const bool read = doc_io::guarded(error, [&] {
        read_editor_state(object, document, warnings ? &found : nullptr);
        return true;
    });
    if (!read) return false;
    if (warnings) warnings->insert(warnings->end(), found.begin(), found.end());
    // The one place where `out` changes, reached after both reads have succeeded.
    out = std::move(document);
    return true;
}

// Stops at the first stage that fails, with `out` unchanged: the file is read whole, then its text
// goes through read_graph_document.
bool load_graph_document(const std::filesystem::path& file, GraphDocument& out, std::string* error,
                         std::vector<std::string>* warnings) {
    std::string text;
    if (!doc_io::read_whole_file(file, text, error)) return false;
    return read_graph_document(text, out, error, warnings);
}

bool save_graph_document(const std::filesystem::path& file, const GraphDocument& document,
                         std::string* error) {
    return doc_io::save_document(file, write_graph_document(document), error);
}

// Differs from save_graph_document only in the missing format marks; the editor's members are
// still written beside the patch.
bool save_graph_document_as_patch(const std::filesystem::path& file, const GraphDocument& document,
                                  std::string* error) {
    return doc_io::save_document(file, write_graph_document_json(document), error);
}

} // namespace vireon::engine
