/*
 * Chooses the instrument of a track, changes its settings, and describes the built-in instruments
 * and the knobs a track offers. The state it works on is the track's instrument name and its JSON
 * settings; changes reach them through the editor as commands, after a comparison that keeps an
 * unchanged value from making a step. The parameter functions rebuild the patch from that name and
 * those settings on each call, then read the knob tables of its modules. A parameter's key, "knob"
 * or "prefix:knob", ties them together: the listing forms it, the look-up splits it, and the
 * setter stores the value under it in the settings' "params".
 */
#include "app/project/instruments.h"

#include "app/project/knobs.h"
#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/factory/presets/patch_preset.h"
#include "engine/instruments/graph_document.h"
#include "engine/instruments/instrument_kind.h"
#include "engine/instruments/patch_file.h"
#include "engine/instruments/patch_graph.h"
#include "engine/instruments/playable_patch.h"
#include "model/track_commands.h"
#include "services/render/automation.h"
#include "services/render/track_instrument.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>

namespace vireon::app::project {

namespace {

constexpr const char* kSamplerModuleId = "vireon.mod.sampler";
constexpr double kRackGainMax = 2.0;

bool playsNoInstrument(const model::Track& track) {
    return track.kind == model::TrackKind::Audio;
}

// In the listing, only these two kinds get prefixed keys, as their modules repeat the same knobs;
// other instruments use the bare knob id.
bool isRackInstrument(const std::string& name) {
    const engine::InstrumentKind kind = engine::instrument_kind(name);
    return kind == engine::InstrumentKind::DrumRack ||
           kind == engine::InstrumentKind::InstrumentRack;
}

// Rack-level and layer gains have their own range, whatever the knob's table says.
bool hasGainRange(const std::string& prefix) {
    // Decides from the prefix alone, so the listing and the look-up by key arrive at the same
    // range.
    return prefix == "racklevel" || prefix.starts_with("layer");
}

// The whole text as a whole number, else 0.
int wholeNumberOr0(const std::string& text) {
    std::size_t used = 0;
    try {
        // stoi stops at the first character that doesn't fit, so "12a" reads as 12 with 2 of 3
        // characters used and gives 0. Empty or overflowing text throws and gives 0 as well.
        const int value = std::stoi(text, &used);
        return used == text.size() ? value : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// The prefix that names a module of a rack in its parameter keys: "pad<note>"
// for a pad's sampler, "racklevel" for the rack's level, "layer<N>" for a
// layer's gain, else none.
std::string rackModulePrefix(const engine::NodeSpec& module) {
    if (module.device == kSamplerModuleId) {
        const auto note = module.knobs.find("note");
        // Casting a double outside int's range is undefined, so infinite, NaN and huge notes are
        // kept away from the cast. The fraction is dropped: 36.9 gives "pad36". A sampler without
        // a usable note goes on to the label tests below.
        if (note != module.knobs.end() && std::isfinite(note->second) &&
            std::abs(note->second) < static_cast<double>(std::numeric_limits<int>::max()))
            return "pad" + std::to_string(static_cast<int>(std::trunc(note->second)));
    }
    const std::string& label = module.label;
    if (label == "Rack level") return "racklevel";
    if (label.starts_with("Layer ")) {
        // The number lies between "Layer " (6 characters) and the next blank: in "Layer 2 gain"
        // the blank is at 7, so one character is taken and the prefix is "layer2". Without a
        // second blank there is no prefix; text that is no number gives "layer0".
        const std::size_t blank = label.find(' ', 6);
        if (blank != std::string::npos)
            return "layer" + std::to_string(wholeNumberOr0(label.substr(6, blank - 6)));
    }
    return {};
}

// Turns the key's prefix back into words: "pad36" with the knob label "Tune" reads "Pad 36 Tune".
// A null label becomes empty text, because a std::string must not be built from null.
std::string moduleKnobLabel(const std::string& prefix, const char* label) {
    const std::string knob = label != nullptr ? label : "";
    if (prefix.starts_with("pad")) return "Pad " + prefix.substr(3) + " " + knob;
    if (prefix == "racklevel") return "Rack level " + knob;
    if (prefix.starts_with("layer")) return "Layer " + prefix.substr(5) + " " + knob;
    return knob;
}

// A lane without points doesn't count as automation, nor does a lane of another target kind that
// happens to have the same key.
bool hasPlottedLane(const model::Track& track, const std::string& key) {
    return std::any_of(track.automation.begin(), track.automation.end(),
                       [&](const model::AutomationLane& lane) {
                           return lane.kind == model::AutomationTargetKind::Instrument &&
                                  lane.key == key && !lane.points.empty();
                       });
}

// Builds the row for one knob, for both the listing and the look-up. Gains of a rack run from 0 to
// 2 with 1 as default in place of the table's values; unit and kind still come from the table.
// `automated` is left for the caller to fill.
InstrumentParameter parameterOf(const std::string& key, const std::string& prefix,
                                const engine::KnobSpec& entry) {
    const bool gain = hasGainRange(prefix);
    InstrumentParameter row;
    row.key = key;
    row.name = moduleKnobLabel(prefix, entry.label);
    row.unit = entry.unit != nullptr ? entry.unit : "";
    row.min = gain ? 0.0 : static_cast<double>(entry.min);
    row.max = gain ? kRackGainMax : static_cast<double>(entry.max);
    row.defaultValue = gain ? 1.0 : static_cast<double>(entry.defaultValue);
    row.kind = entry.kind;
    return row;
}

// The name and the settings as one step labelled `label`; refused when both
// are what the track has.
Result<> setNameAndSettings(const Editor& editor, const model::Uuid& track_id,
                            const model::Track& track, const std::string& name,
                            nlohmann::json settings, const std::string& label) {
    // Both comparisons are made before any command runs, so the change of name can't influence
    // whether the settings count as changed.
    const bool nameChanges = track.instrumentPatch != name;
    const bool settingsChange = track.instrumentConfig.get() != settings;
    if (!nameChanges && !settingsChange) return refused();
    editor.transaction(label, [&] {
        // Only the part that differs gets a command, so the step holds one or two of them.
        if (nameChanges)
            editor.execute(std::make_unique<model::SetTrackInstrumentCommand>(track_id, name));
        if (settingsChange)
            editor.execute(std::make_unique<model::SetTrackInstrumentConfigCommand>(
                track_id, model::JsonValue(std::move(settings))));
    });
    return done();
}

// The file name up to its last dot.
std::string baseNameOf(const std::filesystem::path& file) {
    // Keeps earlier dots: "lead.soft.sfz" gives "lead.soft". A name without a dot is returned
    // whole.
    const std::string name = file.filename().string();
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string trimmedText(const std::string& text) {
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    // base() turns the reverse position into the one just past the last non-blank character. For
    // blank text `first` is the end and `last` the beginning, so the test below gives an empty
    // string instead of an invalid range.
    const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

} // namespace

// Choice and settings

Result<> set_track_instrument(const Editor& editor, const std::string& track_id,
                              const std::string& name) {
    model::Uuid trackId;
    const model::Track* track = editor.track(track_id, &trackId);
    // Picking the instrument the track already has is refused, which also keeps its settings from
    // being reset to the defaults below.
    if (track == nullptr || playsNoInstrument(*track) || track->instrumentPatch == name)
        return refused();
    // An empty name passes, as it takes the instrument off the track.
    if (!name.empty() && !services::is_known_instrument(name)) return refused();
    // The settings are replaced along with the name, so those of the previous instrument are not
    // carried over to the new one.
    return setNameAndSettings(editor, trackId, *track, name,
                              services::default_instrument_config(name), "Set instrument");
}

Result<> set_track_instrument_config(const Editor& editor, const std::string& track_id,
                                     const std::string& config_json) {
    model::Uuid trackId;
    const model::Track* track = editor.track(track_id, &trackId);
    if (track == nullptr || playsNoInstrument(*track)) return refused();
    // With exceptions off, malformed text gives a discarded value. That is no object either, so
    // the one is_object() test below covers bad text as well as arrays, numbers and null.
    nlohmann::json config = nlohmann::json::parse(config_json, nullptr,
                                                  /*allow_exceptions=*/false,
                                                  /*ignore_comments=*/false);
    // Anything but an object would wipe the settings (a custom instrument's
    // whole graph among them): keep what the track has.
    if (!config.is_object() || config == track->instrumentConfig.get()) return refused();
    return editor.run(std::make_unique<model::SetTrackInstrumentConfigCommand>(
        trackId, model::JsonValue(std::move(config))));
}

Result<> set_track_custom_instrument(const Editor& editor, const std::string& track_id,
                                     const std::string& name, nlohmann::json config,
                                     const std::string& label) {
    model::Uuid trackId;
    const model::Track* track = editor.track(track_id, &trackId);
    if (track == nullptr || playsNoInstrument(*track)) return refused();
    // The name has to be one that the engine classes as custom; built-in instruments go through
    // set_track_instrument, which brings their default settings.
    if (engine::instrument_kind(name) != engine::InstrumentKind::Custom) return refused();
    if (!config.is_object()) return refused();
    return setNameAndSettings(editor, trackId, *track, name, std::move(config), label);
}

// Steps through the built-in patches with "no instrument" as one more stop: with patches A, B and
// C the order is A, B, C, none, and A again. The actual change, and the refusal of audio tracks,
// is left to set_track_instrument.
Result<> cycle_track_instrument(const Editor& editor, const std::string& track_id) {
    const model::Track* track = editor.track(track_id);
    const std::vector<engine::Patch>& patches = engine::shared_builtin_patches();
    if (track == nullptr || patches.empty()) return refused();
    // Stays the choice when the loop finds no match, so a track without an instrument, or with one
    // outside the built-in list, goes to the first patch.
    std::string next = patches.front().name;
    for (std::size_t i = 0; i < patches.size(); ++i) {
        if (track->instrumentPatch.empty() || patches[i].name != track->instrumentPatch) continue;
        // After the last patch comes the empty name, which clears the instrument.
        next = i + 1 < patches.size() ? patches[i + 1].name : std::string();
        break;
    }
    return set_track_instrument(editor, track_id, next);
}

// Patch files

Result<std::string> load_patch_file_into_track(const Editor& editor, const std::string& track_id,
                                               const std::string& path, const PathCheck& check) {
    const model::Track* track = editor.track(track_id);
    if (track == nullptr || playsNoInstrument(*track))
        return refused("Pick a MIDI track to load the patch onto.");
    const std::string trimmed = trimmedText(path);
    if (trimmed.empty())
        return refused("Type the full path of a patch file (.virpatch, .sfz or .zano), or put it "
                       "in the patches folder and pick it from the list below.");
    // `check` answers with the reason for a refusal, empty when the path may be used. It sees the
    // trimmed path, the same text that is opened below, and runs before the disk is touched.
    if (std::string refusal = check(trimmed); !refusal.empty()) return refused(std::move(refusal));
    const std::filesystem::path file(trimmed);
    std::error_code ignored;
    if (!std::filesystem::exists(file, ignored))
        return refused("There is no file at “" + trimmed + "”.");
    engine::Patch patch;
    std::string reason;
    if (!engine::load_patch_file(file, patch, &reason, nullptr))
        return refused("Could not read " + file.filename().string() + ": " + reason);
    // The track is changed in there; its refusal is passed on with the message unchanged.
    const Result<> applied = apply_patch_file(editor, track_id, patch, baseNameOf(file));
    if (!applied) return refused(applied.message());
    // Follows the same rule as apply_patch_file, so the sentence shows the name that the
    // instrument gets on its panel.
    const std::string shown = patch.name.empty() ? baseNameOf(file) : patch.name;
    const std::string sentence =
        "Loaded “" + shown + "” onto the track — it plays it as a custom instrument.";
    return Result<std::string>(sentence, sentence);
}

// Turns a patch into a custom instrument of the track. The patch is first built into a graph as a
// trial, and a failure returns before the document is touched, so the track keeps its old
// instrument.
Result<> apply_patch_file(const Editor& editor, const std::string& track_id,
                          const engine::Patch& patch, const std::string& fallback_name) {
    model::Uuid trackId;
    const model::Track* track = editor.track(track_id, &trackId);
    if (track == nullptr) return refused("That track is gone.");
    {
        // Only a test that the patch plays: the graph is dropped at once.
        const engine::Patch playable = engine::make_playable_patch(patch, 0.7f, false, 1, nullptr);
        std::string reason;
        const engine::PatchGraph graph =
            engine::build_patch_graph(playable, 48000.0, 512, 2, &reason, nullptr, {});
        if (!graph.graph) return refused("That patch can't play yet: " + reason);
    }
    const std::string shown = patch.name.empty() ? fallback_name : patch.name;
    engine::GraphDocument document;
    // The patch is stored as it was passed in; the playable variant above serves the trial only.
    document.patch = patch;
    document.ui.panel_name = shown;
    nlohmann::json settings = nlohmann::json::object();
    // The graph itself goes into the settings rather than the file's path, so later changes to the
    // file don't reach the track. The settings start from an empty object, so earlier "params" are
    // dropped.
    settings["zano"] = engine::graph_document_object(document);
    // The same patch again: nothing to change, and nothing wrong.
    (void)setNameAndSettings(editor, trackId, *track, engine::custom_instrument_name(shown),
                             std::move(settings), "Set custom instrument from a patch");
    return done();
}

// Catalogue

std::vector<CatalogueInstrument> instrument_catalogue() {
    // Presets are grouped by patch name first, so that each patch below finds its own with one
    // look-up. A preset whose patch isn't among the built-in ones appears nowhere.
    std::map<std::string, std::vector<CataloguePreset>> presetsOf;
    for (const engine::PatchPreset& preset : engine::builtin_presets())
        presetsOf[preset.patch].push_back({preset.name, preset.tags});
    std::vector<CatalogueInstrument> rows;
    const std::vector<engine::Patch>& patches = engine::shared_builtin_patches();
    // Two more for the sampler and the drum rack, which are added after the patches with a single
    // "Default" preset each.
    rows.reserve(patches.size() + 2);
    for (const engine::Patch& patch : patches) {
        const auto found = presetsOf.find(patch.name);
        rows.push_back({patch.name, patch.category,
                        found != presetsOf.end() ? found->second : std::vector<CataloguePreset>()});
    }
    const std::vector<CataloguePreset> defaultOnly{{"Default", {"default"}}};
    rows.push_back(
        {engine::instrument_name(engine::InstrumentKind::Sampler), "sampler", defaultOnly});
    rows.push_back(
        {engine::instrument_name(engine::InstrumentKind::DrumRack), "drums", defaultOnly});
    return rows;
}

// Parameters

std::vector<InstrumentParameter> instrument_parameters(const model::Track& track,
                                                       const std::string& samples_dir) {
    // An audio track, or an instrument that can't be built, has no parameters: the list is empty
    // and no error is reported.
    if (playsNoInstrument(track)) return {};
    engine::Patch patch;
    if (!services::build_track_instrument(track.instrumentPatch, track.instrumentConfig.get(),
                                          samples_dir, patch))
        return {};
    const bool rack = isRackInstrument(track.instrumentPatch);
    std::vector<InstrumentParameter> rows;
    // Keys already in the list. Modules that share a key give one row, described by the first of
    // them in the patch's order.
    std::set<std::string> listed;
    for (const engine::NodeSpec& module : patch.nodes) {
        // Keeps the pads of a rack apart: the same knob on notes 36 and 38 gets keys starting with
        // "pad36:" and "pad38:". A rack module without a prefix is listed under its bare knob ids.
        const std::string prefix = rack ? rackModulePrefix(module) : std::string();
        // Of a rack's level and layer gains only the gain itself is a parameter.
        const bool amountOnly = rack && hasGainRange(prefix);
        for (const engine::KnobSpec& entry : knob_table(module.device)) {
            // Table entries without an id can't form a key and are passed over.
            if (entry.id == nullptr || entry.id[0] == '\0') continue;
            const std::string id = entry.id;
            if (amountOnly && id != "amount") continue;
            // Knobs that the services count as voice routing are not offered as parameters.
            if (services::is_voice_routing_knob(id)) continue;
            const std::string key = prefix.empty() ? id : prefix + ":" + id;
            if (!listed.insert(key).second) continue;
            rows.push_back(parameterOf(key, prefix, entry));
            rows.back().automated = hasPlottedLane(track, key);
        }
    }
    return rows;
}

// Resolves a single key against a freshly built patch, so a key that fitted an earlier instrument
// or a removed pad gives nothing. The `automated` flag is not worked out here; only
// instrument_parameters looks at the lanes.
std::optional<InstrumentParameter> find_instrument_parameter(const model::Track& track,
                                                             const std::string& key,
                                                             const std::string& samples_dir) {
    if (playsNoInstrument(track) || track.instrumentPatch.empty()) return std::nullopt;
    engine::Patch patch;
    if (!services::build_track_instrument(track.instrumentPatch, track.instrumentConfig.get(),
                                          samples_dir, patch))
        return std::nullopt;
    // Splits at the first colon: "pad36:tune" is the knob "tune" of "pad36", while "tune" alone
    // has an empty prefix.
    const std::size_t colon = key.find(':');
    const std::string prefix = colon == std::string::npos ? std::string() : key.substr(0, colon);
    const std::string knob = colon == std::string::npos ? key : key.substr(colon + 1);
    // The renderer resolves automation keys the same way.
    const engine::NodeSpec* module = nullptr;
    std::uint32_t index = 0;
    if (!services::find_instrument_target(patch, prefix, knob, &module, &index))
        return std::nullopt;
    const std::span<const engine::KnobSpec> knobs = knob_table(module->device);
    // The index comes from the services and the table from knob_table, so it is checked before
    // use.
    if (index >= knobs.size()) return std::nullopt;
    return parameterOf(key, prefix, knobs[index]);
}

Result<> set_instrument_parameter(const Editor& editor, const std::string& track_id,
                                  const std::string& key, double value,
                                  const std::string& samples_dir) {
    // NaN would pass through the clamp below, as both of its comparisons are false for it.
    // Infinities are refused as well rather than clamped.
    if (!std::isfinite(value)) return refused();
    model::Uuid trackId;
    const model::Track* track = editor.track(track_id, &trackId);
    if (track == nullptr) return refused();
    const std::optional<InstrumentParameter> parameter =
        find_instrument_parameter(*track, key, samples_dir);
    if (!parameter) return refused();
    // Works on a copy, as the track itself may change only through the command. Settings that are
    // no object are replaced by an empty one, and so is a "params" of another type; the other
    // settings stay as they are.
    nlohmann::json settings =
        track->instrumentConfig.is_object() ? track->instrumentConfig.get() : nlohmann::json();
    if (!settings.is_object()) settings = nlohmann::json::object();
    if (!settings.contains("params") || !settings["params"].is_object())
        settings["params"] = nlohmann::json::object();
    // Stored under the full key, prefix included, and held to the parameter's range: 3 for a
    // layer's gain is stored as 2, and -1 as 0.
    settings["params"][key] =
        value > parameter->max ? parameter->max : (value < parameter->min ? parameter->min : value);
    // Compared after clamping, so asking for 3 when a gain is already stored as 2 makes no step.
    // Storing a knob's default for the first time does make one, since the key is new.
    if (settings == track->instrumentConfig.get()) return refused();
    return editor.run(std::make_unique<model::SetTrackInstrumentConfigCommand>(
        trackId, model::JsonValue(std::move(settings))));
}

} // namespace vireon::app::project
