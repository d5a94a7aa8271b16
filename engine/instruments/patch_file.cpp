/*
 * Turns patches into JSON text and back, and saves and loads that text as files. Writing builds
 * one JSON object from the patch and dumps it. Reading goes from file to text to parsed document,
 * then fills a local patch module by module and hands it to the caller only when the whole
 * document has been accepted. A failed read or save returns false, while a newer format version
 * just adds a warning.
 */
#include "engine/instruments/patch_file.h"

#include "core/fail_with.h"
#include "core/file_read.h"
#include "core/text_cap.h"
#include "engine/instruments/device_registry.h"
#include "engine/instruments/patch_json.h"
#include "model/document_io.h"
#include "model/document_text.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <utility>

namespace vireon::engine {

using core::fail_with;

using nlohmann::json;
namespace doc_io = model::document_io;

namespace patch_file_local {
namespace {

constexpr const char* kPatchFormat = "vireon-patch";
constexpr const char* kGraphFormat = "vireon-graph";
// Writing leaves this value out and reading puts it back, so a different number would change the
// meaning of files that carry no voices entry.
constexpr int32_t kDefaultVoices = 8;

// A value that JSON cannot hold is written as the knob's own default (0 for a
// device or knob the registry does not know), so the file stays readable.
double knob_for_writing(const NodeSpec& node, const std::string& key, double value) {
    // Infinity minus itself and NaN minus itself are both NaN, so just finite values pass; only
    // the others need a device created to look up the default.
    if (value - value == 0.0) return value;
    if (const auto device = create_device(node.device)) {
        for (const KnobSpec& spec : device->knobs.specs())
            if (key == spec.id) return spec.defaultValue;
    }
    return 0.0;
}

// The sample and the voice number are not written, so a patch read back has no recording attached
// and voice -1.
json module_object(const NodeSpec& node) {
    json object = json::object();
    object["id"] = node.id;
    if (!node.uuid.empty()) object["uuid"] = node.uuid;
    object["device"] = node.device;
    if (!node.label.empty()) object["label"] = node.label;
    json parameters = json::object();
    for (const auto& [key, value] : node.knobs)
        parameters[key] = knob_for_writing(node, key, value);
    object["parameters"] = std::move(parameters);
    return object;
}

// An id written as 3.0 is refused, since the parser stores it as a real.
bool is_json_integer(const json& value) {
    return value.is_number_integer(); // signed or unsigned, never a real
}

// Step 6 of reading: one module entry. `ids` holds the ids read so far.
bool read_module(const json& entry, Patch& patch, std::unordered_set<int32_t>& ids,
                 std::string* error) {
    static const std::string kEntryMessage =
        "a module entry needs an integer \"id\" and a \"device\" name";
    const json* id = doc_io::member(entry, "id");
    const json* device = doc_io::member(entry, "device");
    if (!id || !is_json_integer(*id) || !device || !device->is_string())
        return fail_with(error, kEntryMessage);
    NodeSpec node;
    node.id = doc_io::int32_value(*id, "id");
    // A uuid that is not a string is ignored, as the module can do without one; a bad id or device
    // fails the whole read.
    if (const json* uuid = doc_io::member(entry, "uuid"); uuid && uuid->is_string())
        node.uuid = doc_io::text_value(*uuid, "uuid");
    node.device = doc_io::text_value(*device, "device");
    node.label = doc_io::read_name(entry, "label", "", core::kMaxNameCharacters);
    // insert reports false for an id already in the set, so a repeated id stops the read before a
    // cable could refer to two modules at once.
    if (!ids.insert(node.id).second)
        return fail_with(error, "two modules share the id " + std::to_string(node.id));
    // Without a parameters object the module gets no knobs and so keeps the device's defaults.
    // Knob names are not compared with the registry here.
    if (const json* parameters = doc_io::member(entry, "parameters");
        parameters && parameters->is_object()) {
        for (const auto& [key, value] : parameters->items()) {
            if (!value.is_number())
                return fail_with(error, "knob \"" + key + "\" of module " +
                                            std::to_string(node.id) + " must be a number");
            node.knobs[key] = doc_io::number_value(value, key);
        }
    }
    patch.nodes.push_back(std::move(node));
    return true;
}

// The ends have to be present, but whether they name a module is not checked here; a cable with no
// slot goes to slot 0.
bool read_cable(const json& entry, Patch& patch, std::string* error) {
    if (!entry.is_object() || !doc_io::member(entry, "from") || !doc_io::member(entry, "to"))
        return fail_with(error, "a cable needs \"from\" and \"to\"");
    patch.cables.push_back({doc_io::read_int32(entry, "from", 0),
                            doc_io::read_int32(entry, "to", 0),
                            doc_io::read_int32(entry, "slot", 0)});
    return true;
}

} // namespace
} // namespace patch_file_local

namespace patch_detail {

json patch_object(const Patch& patch) {
    using namespace patch_file_local;
    json document = json::object();
    document["format"] = kPatchFormat;
    document["format_version"] = 1;
    document["name"] = patch.name;
    document["category"] = patch.category;
    if (patch.voices != kDefaultVoices) document["voices"] = patch.voices;
    json nodes = json::array();
    for (const NodeSpec& node : patch.nodes) nodes.push_back(module_object(node));
    document["nodes"] = std::move(nodes);
    json connections = json::array();
    for (const Cable& cable : patch.cables)
        connections.push_back({{"from", cable.from}, {"to", cable.to}, {"slot", cable.slot}});
    document["connections"] = std::move(connections);
    document["output"] = patch.output;
    return document;
}

bool patch_from_object(const json& document, Patch& out, std::string* error,
                       std::vector<std::string>* warnings, bool insideGraphDocument) {
    using namespace patch_file_local;
    return doc_io::guarded(error, [&] {
        const json* format = doc_io::member(document, "format");
        // A graph document is accepted only when the caller says the patch sits inside one.
        const bool accepted =
            format && format->is_string() &&
            (*format == kPatchFormat || (insideGraphDocument && *format == kGraphFormat));
        if (!accepted) return fail_with(error, "this is not a Vireon patch file");
        // An absent version reads as 0 and passes without a warning. Version 2 or later still
        // loads, and the warning is dropped when the caller gave no list.
        if (doc_io::read_int32(document, "format_version", 0) >= 2 && warnings)
            warnings->push_back(
                "this patch was saved by a newer version of Vireon; unknown parts are ignored");
        const json* nodes = doc_io::member(document, "nodes");
        if (!nodes || !nodes->is_array())
            return fail_with(error, "the patch has no list of modules");
        // Comes before the reserve calls and the loop, so an oversized list is refused before
        // memory is set aside for its modules.
        if (nodes->size() > kMaxPatchModules)
            return fail_with(error, "the patch has more than " + std::to_string(kMaxPatchModules) +
                                        " modules");

        Patch patch;
        patch.name = doc_io::read_name(document, "name", "", core::kMaxNameCharacters);
        patch.category = doc_io::read_name(document, "category", "synth", core::kMaxNameCharacters);
        if (patch.category.empty()) patch.category = "synth";
        // Pulls the count into 1..8: 0 becomes 1 and 20 becomes 8.
        patch.voices = std::clamp(doc_io::read_int32(document, "voices", kDefaultVoices), 1, 8);
        std::unordered_set<int32_t> ids;
        ids.reserve(nodes->size());
        patch.nodes.reserve(nodes->size());
        for (const json& entry : *nodes)
            if (!read_module(entry, patch, ids, error)) return false;
        if (const json* cables = doc_io::member(document, "connections");
            cables && cables->is_array()) {
            for (const json& entry : *cables)
                if (!read_cable(entry, patch, error)) return false;
        }
        patch.output = doc_io::read_int32(document, "output", -1);

        // Nothing above writes to `out`, so a read that fails leaves the caller's patch as it was.
        out.name = std::move(patch.name);
        out.category = std::move(patch.category);
        out.voices = patch.voices;
        out.nodes = std::move(patch.nodes);
        out.cables = std::move(patch.cables);
        out.output = patch.output;
        return true;
    });
}

} // namespace patch_detail

std::string patch_to_json(const Patch& patch) {
    return doc_io::dump_document(patch_detail::patch_object(patch));
}

bool patch_from_json(std::string_view text, Patch& out, std::string* error,
                     std::vector<std::string>* warnings, bool insideGraphDocument) {
    // `text` may be pointed at this string, so it has to outlive the parsing below.
    std::string cut;
    if (doc_io::cut_long_texts(text, {}, cut)) text = cut;
    const auto document = doc_io::parse_document(text, error);
    if (!document) return false;
    return patch_detail::patch_from_object(*document, out, error, warnings, insideGraphDocument);
}

bool load_patch_file(const std::filesystem::path& path, Patch& out, std::string* error,
                     std::vector<std::string>* warnings) {
    std::string text;
    if (!doc_io::read_whole_file(path, text, error, core::kMaxPatchBytes)) return false;
    // The final false means a file in the graph format is refused here.
    return patch_from_json(text, out, error, warnings, false);
}

bool save_patch_file(const std::filesystem::path& path, const Patch& patch, std::string* error) {
    return doc_io::save_document(path, patch_to_json(patch), error);
}

} // namespace vireon::engine
