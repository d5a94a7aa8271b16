/*
 * Saves a track's Drum Rack pads as a kit file and puts a kit file back on a track. Saving goes
 * from the track's settings through a list of kit pads to the kit writer; loading goes from the
 * kit reader through the shared sound placing to play_kit. Both refuse at the first step that
 * fails, and the caller's path checks run before the kit file is written or read.
 */
#include "app/project/kits.h"

#include "app/project/drums.h"
#include "app/project/kit_loading.h"
#include "engine/instruments/instrument_kind.h"
#include "services/content/folder_paths.h"
#include "services/content/kit_manifest.h"
#include "services/render/track_instrument.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace vireon::app::project {

namespace {

using nlohmann::json;

// The note given to a saved pad whose settings hold no usable one.
constexpr int kKitFirstPad = 36;

// The folder that holds `path`, made absolute.
std::filesystem::path kitFolderOf(const std::string& path) {
    std::error_code ec;
    // A bare "a.virkit" has an empty parent path; made absolute first, it gives the current
    // directory. If that fails, the path is used as it came.
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) absolute = path;
    return absolute.parent_path();
}

// `file` relative to `folder`, both with "." and ".." taken out; `file` as it
// is when either is relative.
std::string pathRelativeTo(const std::filesystem::path& folder, const std::filesystem::path& file) {
    const std::filesystem::path cleanFile = file.lexically_normal();
    if (file.is_relative() || folder.is_relative()) return cleanFile.string();
    // Works on the text of the paths alone, so neither has to exist: from /kits/a, the file
    // /samples/kick.wav becomes ../../samples/kick.wav.
    return cleanFile.lexically_relative(folder.lexically_normal()).string();
}

} // namespace

bool is_kit_file(const std::string& path, const std::string& samples_dir) {
    std::vector<services::KitPad> pads;
    // The pads read here are dropped; only whether the reader accepts the file counts.
    return services::read_kit(path, pads, nullptr, samples_dir);
}

PathRule kit_file_rule(PathUse use, const std::string& samples_dir) {
    PathRule rule{use, {".virkit"}, {}};
    // Only a write has to look inside a file that is already there. The folder name is captured by
    // value because the rule outlives this call.
    if (use == PathUse::Write)
        rule.readable = [samples_dir](const std::filesystem::path& file) {
            return is_kit_file(file.string(), samples_dir);
        };
    return rule;
}

Result<> save_kit_file(const Editor& editor, const std::string& track_id, const std::string& path,
                       const std::string& kit_name, const std::string& samples_dir,
                       const PathCheck& check) {
    const model::Track* track = editor.track(track_id);
    if (track == nullptr) return refused("Kit not saved: no track with that id.");
    if (engine::instrument_kind(track->instrumentPatch) != engine::InstrumentKind::DrumRack)
        return refused("Kit not saved: \"" + track->name +
                       "\" is not a Drum Rack — a kit is a set of drum pads.");
    const std::filesystem::path kitFolder = kitFolderOf(path);
    std::vector<services::KitPad> kitPads;
    const json& config = track->instrumentConfig.get();
    // Settings that are not an object, or whose "pads" is not an array, give no pads and end in
    // the refusal after the loop.
    const auto pads = config.is_object() ? config.find("pads") : config.end();
    if (config.is_object() && pads != config.end() && pads->is_array()) {
        for (const json& pad : *pads) {
            const std::string sample = services::config_text(pad, "sample");
            // A pad without a sound, or whose sample is not a plain file name, is left out of the
            // kit instead of failing the save.
            if (!services::is_plain_file_name(sample)) continue;
            services::KitPad kitPad;
            kitPad.note =
                static_cast<std::int32_t>(services::config_number(pad, "note", kKitFirstPad));
            const std::string relative =
                pathRelativeTo(kitFolder, std::filesystem::path(samples_dir) / sample);
            // No relative path exists between some places, such as two Windows drives; the bare
            // file name is kept then, which a load can still look for in the samples folder.
            kitPad.sample = relative.empty() ? sample : relative;
            // The last argument of each call is the value used when the pad's settings lack that
            // key, so a pad with only a note and a sample still gives a complete kit pad.
            kitPad.gain = services::config_number(pad, "gain", 1.0);
            kitPad.tune_cents = services::config_number(pad, "tune_cents", 0.0);
            kitPad.release_ms = services::config_number(pad, "release_ms", 80.0);
            kitPad.start = services::config_number(pad, "start", 0.0);
            kitPad.end = services::config_number(pad, "end", 0.0);
            kitPad.choke_group =
                static_cast<std::int32_t>(services::config_number(pad, "choke", 0.0));
            kitPads.push_back(std::move(kitPad));
        }
    }
    // Refused before the path is checked or written, so a kit already at that path is not replaced
    // by an empty one.
    if (kitPads.empty())
        return refused("Kit not saved: this Drum Rack has no pads with a sound on them.");
    // An empty text from the check means the path is allowed; any other text is handed on as the
    // refusal.
    if (std::string refusal = check(path); !refusal.empty()) return refused(std::move(refusal));
    const std::string name = kit_name.empty() ? track->name : kit_name;
    std::string error;
    if (!services::write_kit(path, name, kitPads, &error)) return refused(std::move(error));
    return done("Saved " + std::to_string(kitPads.size()) + " pad(s) to " + path + ".");
}

Result<int> load_kit_file(const Editor& editor, const std::string& track_id,
                          const std::string& path, const std::string& samples_dir,
                          const PathCheck& check_kit, const PathCheck& check_sound) {
    model::Uuid trackId;
    // Besides the track, this fills in trackId, which play_kit needs further down.
    const model::Track* track = editor.track(track_id, &trackId);
    if (track == nullptr || track->kind == model::TrackKind::Audio)
        return refused("Pick a MIDI track to put the kit on.");
    if (std::string refusal = check_kit(path); !refusal.empty()) return refused(std::move(refusal));
    // A kit's sounds lie beside it or already in the samples folder; a path
    // leading anywhere else is refused by the reader.
    std::vector<services::KitPad> kitPads;
    std::string readError;
    if (!services::read_kit(path, kitPads, &readError, samples_dir))
        return refused(std::move(readError));
    if (kitPads.empty()) return refused("That kit has no usable pads.");
    std::error_code ec;
    // The return value is not used, since it is also false when the folder already exists; the
    // error code and the directory test decide instead.
    std::filesystem::create_directories(samples_dir, ec);
    if (ec || !std::filesystem::is_directory(samples_dir, ec))
        return refused("Vireon could not open the samples folder.");
    // A sound must lie beside the kit (the reader checked where it leads) and
    // be a file the path rules let us read.
    const std::filesystem::path kitFolder = kitFolderOf(path);
    // A pad whose file is absent or refused by check_sound yields "", which place_kit_sounds lists
    // as missing. With the last argument false, a name already taken in the samples folder leads
    // to a numbered name, not to one with the note in front.
    PlacedKit kit = place_kit_sounds(
        kitPads,
        [&](const services::KitPad& pad) {
            const std::string source = (kitFolder / pad.sample).string();
            std::error_code fileError;
            const bool readable = std::filesystem::is_regular_file(source, fileError) &&
                                  check_sound(source).empty();
            return readable ? source : std::string();
        },
        samples_dir, false);
    // Only a kit with no sound placed at all is refused; with at least one pad the load goes ahead
    // and the rest are named in the message.
    if (kit.pads.empty())
        return refused("Kit not loaded: none of its sounds could be found beside the file (" +
                       joined_names(kit.missing) + ").");
    // The count and the track's name are taken before play_kit, because the pads are moved into
    // that call and the message should not depend on the track pointer after the edit.
    const int placed = static_cast<int>(kit.pads.size());
    const std::string trackName = track->name;
    (void)play_kit(editor, trackId, std::move(kit.pads), "Load drum kit");
    std::string text =
        kit.missing.empty()
            ? "Loaded " + std::to_string(placed) + " pad(s) onto \"" + trackName + "\"."
            : "Loaded " + std::to_string(placed) + " pad(s) onto \"" + trackName + "\"; " +
                  std::to_string(kit.missing.size()) +
                  " sound(s) could not be found: " + joined_names(kit.missing) + ".";
    // A different sound of the same name already in the samples folder is
    // kept; the kit's goes beside it under a new name.
    if (!kit.renamed.empty())
        text += " The samples folder already had other sounds of the same name, so these were "
                "stored under new names: " +
                joined_names(kit.renamed) + ".";
    Result<int> result(placed, std::move(text));
    // Missing sounds mark the result as a problem but keep its value: a kit of 8 pads with 2
    // sounds missing gives 6, flagged. Renamed sounds alone do not flag it.
    if (!kit.missing.empty()) result.flagProblem();
    return result;
}

} // namespace vireon::app::project
