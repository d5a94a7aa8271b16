/*
 * Turns one clip or one effect chain into JSON text and back, and joins both directions to file
 * reading and writing. Saving goes from record to JSON document to text to disk; loading runs the
 * same path backwards and checks the "format" tag before it reads the content. The readers build
 * their result in local variables and move it into `out` as the last steps, so a refused file
 * leaves the caller's record as it was. `warnings` may be null.
 */
#include "model/clip_file.h"

#include "core/fail_with.h"
#include "core/text_cap.h"
#include "model/device_json.h"
#include "model/document_io.h"
#include "model/document_text.h"
#include "model/project_json.h"

#include <nlohmann/json.hpp>

namespace vireon::model {

using nlohmann::json;
using namespace document_io;
using core::fail_with;

std::string clip_to_json(const Clip& clip) {
    json document = clip_object_to_json(clip);
    // Both tags are assigned by key once the clip's own members are in place, so they replace a
    // "format" or "format_version" that a clip loaded earlier carries in its extras.
    document["format"] = "vireon-clip";
    document["format_version"] = 1;
    return dump_document(document);
}

bool clip_from_json(std::string_view text, Clip& out, std::string* error,
                    std::vector<std::string>* warnings) {
    const auto document = parse_document(text, error);
    if (!document) return false;
    return guarded(error, [&] {
        if (read_string(*document, "format", "") != "vireon-clip")
            return fail_with(error, "this is not a Vireon clip file (a .virclip holds one clip)");
        // A file without a version counts as 0 and passes silently; version 2 adds the warning,
        // and reading goes on.
        if (read_int32(*document, "format_version", 0) > 1 && warnings)
            warnings->push_back(
                "this clip was saved by a newer version of Vireon; unknown parts are kept");
        Clip clip;
        // Notes gather here first, so the caller gets them only if the clip is read; the version
        // warning above stays in `warnings` even if reading then fails.
        std::vector<std::string> notes;
        if (!clip_from_object(*document, clip, error, DuplicateIds::Renew, &notes)) return false;
        out = std::move(clip);
        if (warnings) warnings->insert(warnings->end(), notes.begin(), notes.end());
        return true;
    });
}

bool load_clip_file(const std::filesystem::path& file, Clip& out, std::string* error,
                    std::vector<std::string>* warnings) {
    std::string content;
    if (!read_whole_file(file, content, error)) return false;
    return clip_from_json(content, out, error, warnings);
}

bool save_clip_file(const std::filesystem::path& file, const Clip& clip, std::string* error) {
    return save_document(file, clip_to_json(clip), error);
}

std::string rack_to_json(const Rack& rack) {
    // The explicit array matters for an empty rack: it is written as [], whereas a default json
    // value would be null, which rack_from_json refuses.
    json devices = json::array();
    for (const Device& device : rack.devices) devices.push_back(device_to_json(device));
    const json document{{"format", "vireon-rack"},
                        {"format_version", 1},
                        {"name", rack.name},
                        {"devices", std::move(devices)}};
    return dump_document(document);
}

bool rack_from_json(std::string_view text, Rack& out, std::string* error,
                    std::vector<std::string>* warnings) {
    const auto document = parse_document(text, error);
    if (!document) return false;
    return guarded(error, [&] {
        if (read_string(*document, "format", "") != "vireon-rack")
            return fail_with(error,
                             "this is not a Vireon rack file (a .virrack holds an effect chain)");
        if (read_int32(*document, "format_version", 0) > 1 && warnings)
            warnings->push_back(
                "this rack was saved by a newer version of Vireon; unknown parts are kept");
        const json* list = member(*document, "devices");
        // An empty list passes and gives a rack without effects; a missing list or another JSON
        // type is refused.
        if (!list || !list->is_array()) return fail_with(error, "the rack has no list of effects");
        std::string name = read_name(*document, "name", "", core::kMaxNameCharacters);
        std::vector<Device> devices;
        devices.reserve(list->size());
        for (const json& element : *list) {
            Device device;
            // One unreadable device refuses the whole rack, so a chain is not loaded with a gap in
            // it.
            if (!device_from_json(element, device, error)) return false;
            devices.push_back(std::move(device));
        }
        out.name = std::move(name);
        out.devices = std::move(devices);
        return true;
    });
}

bool load_rack_file(const std::filesystem::path& file, Rack& out, std::string* error,
                    std::vector<std::string>* warnings) {
    std::string content;
    if (!read_whole_file(file, content, error)) return false;
    return rack_from_json(content, out, error, warnings);
}

bool save_rack_file(const std::filesystem::path& file, const Rack& rack, std::string* error) {
    return save_document(file, rack_to_json(rack), error);
}

} // namespace vireon::model
