/*
 * Reads and writes drum-kit manifests, JSON files that list pads and the sound file of each.
 * read_kit checks the document from the outside in, then builds the pads in a list of its own and
 * hands them over only when all of them passed, so a failure leaves the caller's list empty.
 * write_kit goes the other way and leaves out values that need no storing. Both skip pads without
 * a sound, but only write_kit treats a kit with no pads left as an error.
 */
#include "services/content/kit_manifest.h"

#include "core/fail_with.h"
#include "core/file_read.h"
#include "model/document_io.h"
#include "services/content/folder_paths.h"

#include <cmath>

namespace vireon::services {

namespace {

using nlohmann::json;
namespace doc_io = model::document_io;

// Written by write_kit and required by read_kit; with another value here, kits saved before would
// be refused.
constexpr const char* kKitFormat = "vireon-kit";

using core::fail_with;

KitPad pad_from(const json& object) {
    KitPad pad;
    // The values of a fresh KitPad are passed as fallbacks, so its defaults also decide what a pad
    // with missing members sounds like.
    pad.note = doc_io::read_int32(object, "note", pad.note);
    pad.name = doc_io::read_string(object, "name", "");
    pad.sample = doc_io::read_string(object, "sample", "");
    pad.gain = doc_io::read_double(object, "gain", pad.gain);
    pad.tune_cents = doc_io::read_double(object, "tune_cents", pad.tune_cents);
    pad.release_ms = doc_io::read_double(object, "release_ms", pad.release_ms);
    pad.start = doc_io::read_double(object, "start", pad.start);
    pad.end = doc_io::read_double(object, "end", pad.end);
    pad.choke_group = doc_io::read_int32(object, "choke_group", pad.choke_group);
    return pad;
}

} // namespace

bool read_kit(const std::filesystem::path& path, std::vector<KitPad>& pads, std::string* error,
              const std::filesystem::path& alsoInside) {
    pads.clear();
    std::string text;
    const auto read = core::read_regular_file(path, core::kMaxDocumentBytes, text);
    // A missing file gets its own sentence; other failures to read carry the reader's reason.
    if (read.error == core::FileReadError::Missing)
        return fail_with(error, "the kit file is missing (" + path.string() + ")");
    if (!read)
        return fail_with(error,
                         "the kit file cannot be read (" + path.string() + "): " + read.reason());
    std::string description;
    const auto document = doc_io::parse_json_value(text, &description);
    if (!document) return fail_with(error, "the kit file is not valid JSON: " + description);
    if (!document->is_object())
        return fail_with(error, "the kit file is not a JSON object at its top level");
    const json* format = doc_io::member(*document, "format");
    if (!format || !format->is_string() || format->get<std::string>() != kKitFormat)
        return fail_with(error, "this is not a .virkit drum-kit manifest");
    const json* list = doc_io::member(*document, "pads");
    if (!list || !list->is_array()) return fail_with(error, "the kit has no pads");

    const std::filesystem::path folder = path.parent_path();
    std::vector<KitPad> kept;
    // The throw for a bad sound leaves the loop through guarded, and the false it yields ends the
    // read. One such pad therefore refuses the whole kit.
    const bool ok = doc_io::guarded(error, [&] {
        // Skipped elements still count, so the number in the error is the place in the file: index
        // 2 is reported as pad 3.
        for (std::size_t i = 0; i < list->size(); ++i) {
            const json& element = (*list)[i];
            if (!element.is_object()) continue;
            KitPad pad = pad_from(element);
            if (pad.sample.empty()) continue;
            // The sound is copied under its own name from where it lies, which
            // must be the manifest's folder or the one the caller allows.
            const std::filesystem::path base = folder.empty() ? "." : folder;
            const std::filesystem::path sample(pad.sample);
            // Both the last part and the place must pass. "sounds/kick.wav" does when sounds lies
            // in the kit's folder; "../kick.wav" has a plain last part but needs alsoInside to
            // cover the parent folder; "sounds/" has an empty last part and is refused.
            if (!is_plain_file_name(sample.filename().string()) ||
                !(path_stays_inside(base, sample) ||
                  (!alsoInside.empty() && path_resolves_inside(alsoInside, base, sample))))
                throw doc_io::Damaged("pad " + std::to_string(i + 1) + ": the sound \"" +
                                      pad.sample + "\" is not a file name beside the kit");
            kept.push_back(std::move(pad));
        }
        return true;
    });
    if (!ok) return false;
    pads = std::move(kept);
    return true;
}

bool write_kit(const std::filesystem::path& path, const std::string& name,
               const std::vector<KitPad>& pads, std::string* error) {
    json document{{"format", kKitFormat}, {"format_version", 1}, {"pads", json::array()}};
    if (!name.empty()) document["name"] = name;
    json& list = document["pads"];
    for (const auto& pad : pads) {
        if (pad.sample.empty()) continue;
        // JSON has no NaN or infinity, so a value that is not finite is replaced by the number
        // beside it.
        json object{{"note", pad.note},
                    {"sample", pad.sample},
                    {"gain", doc_io::finite_or(pad.gain, 1.0)},
                    {"tune_cents", doc_io::finite_or(pad.tune_cents, 0.0)},
                    {"release_ms", doc_io::finite_or(pad.release_ms, 100.0)}};
        if (!pad.name.empty()) object["name"] = pad.name;
        // Zero, negative and NaN fail the comparison, and isfinite stops infinity: 0.25 is
        // written, 0 is left out and read back as KitPad's default.
        if (pad.start > 0 && std::isfinite(pad.start)) object["start"] = pad.start;
        if (pad.end > 0 && std::isfinite(pad.end)) object["end"] = pad.end;
        if (pad.choke_group != 0) object["choke_group"] = pad.choke_group;
        list.push_back(std::move(object));
    }
    // Tested on the result, not on pads, because pads may hold entries that were all skipped.
    // Nothing has been saved at this point, so an existing file at path stays as it was.
    if (list.empty()) return fail_with(error, "there are no pads with a sound file to save");
    return doc_io::save_document(path, doc_io::dump_document(document), error);
}

} // namespace vireon::services
