/*
 * Turns the pads of a kit into Drum Rack pad entries whose sounds are files in the samples folder.
 * Each pad goes from its source file through an import to an entry, and two maps that last for one
 * call remember which sources were already placed and which names they got. A pad whose sound
 * cannot be placed is listed as missing and the others carry on.
 */
#include "app/project/kit_loading.h"

#include "app/project/sample_import.h"
#include "services/content/folder_paths.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

namespace vireon::app::project {

namespace {

// The file's path with links and "." and ".." resolved; "" when it does not exist.
std::string kitSoundIdentity(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    return ec ? std::string() : canonical.string();
}

} // namespace

nlohmann::json kit_pad_config(const services::KitPad& pad, const std::string& sample) {
    return {{"note", pad.note},
            {"sample", sample},
            {"gain", pad.gain},
            {"tune_cents", pad.tune_cents},
            {"release_ms", pad.release_ms},
            {"start", pad.start},
            {"end", pad.end},
            {"choke", pad.choke_group}};
}

PlacedKit place_kit_sounds(const std::vector<services::KitPad>& kit_pads,
                           const std::function<std::string(const services::KitPad&)>& source_of,
                           const std::string& samples_dir, bool note_prefix_first) {
    PlacedKit kit;
    std::map<std::string, std::string> placedSources; // canonical source -> name in samples/
    std::map<std::string, std::string> namesThisLoad; // name in samples/ -> canonical source
    for (const services::KitPad& pad : kit_pads) {
        const std::string source = source_of(pad);
        const std::string fileName = std::filesystem::path(source).filename().string();
        if (source.empty() || !services::is_plain_file_name(fileName)) {
            kit.missing.push_back(pad.sample);
            continue;
        }
        const std::string canonical = kitSoundIdentity(source);
        // Pads that play the same file share one copy: the later pad keeps its own note, gain and
        // tuning but takes the name the first one was given.
        if (auto placed = placedSources.find(canonical); placed != placedSources.end()) {
            kit.pads.push_back(kit_pad_config(pad, placed->second));
            continue;
        }
        // The double modulo brings a note outside the range into 0 to 127, negative ones too: -1
        // gives 127 and 130 gives 2.
        const std::string prefixed = std::to_string(((pad.note % 128) + 128) % 128) + "_" + fileName;
        std::vector<std::string> wished{fileName};
        auto used = namesThisLoad.find(fileName);
        if (used != namesThisLoad.end() && used->second != canonical)
            wished = {prefixed};
        else if (note_prefix_first)
            wished.push_back(prefixed);
        const std::optional<ImportedSample> imported =
            import_sample(source, samples_dir, wished, nullptr);
        if (!imported) {
            kit.missing.push_back(pad.sample);
            continue;
        }
        // Only a name outside the wished list is reported, so a sound stored under its note prefix
        // goes unmentioned.
        if (std::find(wished.begin(), wished.end(), imported->name) == wished.end())
            kit.renamed.push_back(wished.front() + " as " + imported->name);
        placedSources.emplace(canonical, imported->name);
        namesThisLoad.emplace(imported->name, canonical);
        kit.pads.push_back(kit_pad_config(pad, imported->name));
    }
    return kit;
}

} // namespace vireon::app::project
