/*
 * Resolves textual knob keys to a module number and knob index, then turns automation lanes into
 * timed knob events and macros into fixed effect values. A key is split at its colon, its module
 * part picks a node of the built patch, and the knob is looked up on a device created just to
 * answer that question. Effect lanes skip the patch and take their module number from the map the
 * caller supplies, so that map must be filled first. Nothing is kept between calls. A target that
 * cannot be resolved is skipped rather than stopping the rest.
 */
#include "services/render/automation.h"

#include "engine/instruments/device_registry.h"
#include "model/json_value.h"
#include "services/render/render_records.h"
#include "services/render/track_instrument.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

namespace vireon::services {

namespace {

// Creates a throwaway device on every call just to ask it for the knob, so callers compare labels
// and notes first and leave this test for last. An unknown device type counts as having no knob.
bool module_has_knob(const engine::NodeSpec& module, const std::string& knobId,
                     std::uint32_t* index) {
    const std::unique_ptr<engine::DeviceNode> device = engine::create_device(module.device);
    return device && device->find_knob(knobId.c_str(), index);
}

// A whole base-10 number after `prefix`; leading blanks and a sign are accepted.
bool number_after(const std::string& text, const std::string& prefix, long long& value) {
    // Searching backwards from position 0 can match only at the start, which makes this a
    // starts-with test.
    if (text.rfind(prefix, 0) != 0) return false;
    std::size_t at = prefix.size();
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    // from_chars reads a minus sign but rejects a plus, so the plus is stepped over here.
    if (at < text.size() && text[at] == '+') ++at;
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // The whole rest of the text must be digits: "pad 36" gives 36, while "pad", "pad 36x" and a
    // number too large for long long all fail.
    return error == std::errc() && end == last && first != last;
}

// Disabled devices are found too, so callers that care must test `enabled` themselves. The pointer
// leads into track.devices and holds only while that list is unchanged.
const model::Device* find_effect(const model::Track& track, const model::Uuid& id) {
    for (const model::Device& device : track.devices)
        if (device.id == id) return &device;
    return nullptr;
}

// `known` separates the two ways to fail, an unknown effect type and a missing knob, so that
// callers can word their warnings. `index` means something only when the result is true.
bool effect_knob(const std::string& typeId, const std::string& key, bool& known,
                 std::uint32_t& index) {
    const std::unique_ptr<engine::DeviceNode> device = engine::create_device(typeId);
    known = device != nullptr;
    return known && device->find_knob(key.c_str(), &index);
}

constexpr const char* kKeyboardDevice = "vireon.mod.keyboard";

double knob_or(const engine::NodeSpec& module, const std::string& knob, double fallback) {
    const auto found = module.knobs.find(knob);
    return found == module.knobs.end() ? fallback : found->second;
}

} // namespace

// Only the first colon counts: "a:b:c" gives "a" and "b:c". Either output may be null when the
// caller does not need it, and the result is true for every key.
bool split_knob_key(const std::string& key, std::string* modulePart, std::string* knobId) {
    const std::size_t colon = key.find(':');
    if (modulePart) *modulePart = colon == std::string::npos ? std::string() : key.substr(0, colon);
    if (knobId) *knobId = colon == std::string::npos ? key : key.substr(colon + 1);
    return true;
}

bool is_voice_routing_knob(const std::string& knobId) {
    return knobId == "voice";
}

// The module part may be empty, "racklevel", "pad" with a number or "layer" with a number;
// anything else names nothing. `*module` points into patch.nodes, so the patch must outlive its
// use.
bool find_instrument_target(const engine::Patch& patch, const std::string& modulePart,
                            const std::string& knobId, const engine::NodeSpec** module,
                            std::uint32_t* knobIndex) {
    if (is_voice_routing_knob(knobId)) return false;
    // This test also writes the outputs when it succeeds. any_of stops at the first success, so
    // they describe the first match and stay untouched when there is none.
    const auto accept = [&](const engine::NodeSpec& entry) {
        std::uint32_t index = 0;
        if (!module_has_knob(entry, knobId, &index)) return false;
        if (module) *module = &entry;
        if (knobIndex) *knobIndex = index;
        return true;
    };
    long long number = 0;
    // A bare knob id goes to the first node, in patch order, whose device has that knob.
    // Reordering the nodes of a patch can therefore move an existing lane to another module.
    if (modulePart.empty()) {
        return std::any_of(patch.nodes.begin(), patch.nodes.end(), accept);
    }
    // Searched from the back, so the last matching node wins if several carry this label.
    if (modulePart == "racklevel") {
        return std::any_of(patch.nodes.rbegin(), patch.nodes.rend(), [&](const auto& entry) {
            return entry.device == "vireon.mod.attenuverter" && entry.label == "Rack level" &&
                   accept(entry);
        });
    }
    // A pad is named by the note its sampler answers, not by its position. The stored note is
    // truncated before comparing, so 36.7 still belongs to pad 36; a sampler with no note or a
    // non-finite one never matches.
    if (number_after(modulePart, "pad", number)) {
        if (number < 0 || number > 127) return false;
        return std::any_of(patch.nodes.begin(), patch.nodes.end(), [&](const auto& entry) {
            const auto note = entry.knobs.find("note");
            return entry.device == "vireon.mod.sampler" && note != entry.knobs.end() &&
                   std::isfinite(note->second) && std::trunc(note->second) == number &&
                   accept(entry);
        });
    }
    if (number_after(modulePart, "layer", number)) {
        if (number < 0) return false;
        // The label is rebuilt from the parsed number, so "layer2", "layer 2" and "layer +2" all
        // look for "Layer 2 gain".
        const std::string label = "Layer " + std::to_string(number) + " gain";
        return std::any_of(patch.nodes.begin(), patch.nodes.end(), [&](const auto& entry) {
            return entry.label == label && entry.device == "vireon.mod.attenuverter" &&
                   accept(entry);
        });
    }
    return false;
}

std::vector<const engine::NodeSpec*> instrument_target_modules(const engine::Patch& patch,
                                                               const std::string& modulePart,
                                                               const std::string& knobId) {
    const engine::NodeSpec* first = nullptr;
    if (!find_instrument_target(patch, modulePart, knobId, &first, nullptr)) return {};
    std::vector<const engine::NodeSpec*> modules{first};
    // Other devices, and a keyboard's "output" knob, concern one module alone; the remaining knobs
    // of a keyboard are shared with its siblings.
    if (first->device != kKeyboardDevice || knobId == "output") return modules;
    // -1 stands for a keyboard that stores no note, so keyboards without one match each other. The
    // comparison is exact.
    const double notes = knob_or(*first, "note", -1.0);
    for (const engine::NodeSpec& entry : patch.nodes)
        if (&entry != first && entry.device == kKeyboardDevice &&
            knob_or(entry, "note", -1.0) == notes)
            modules.push_back(&entry);
    return modules;
}

bool resolve_instrument_target(const std::string& instrumentName, const nlohmann::json& config,
                               const std::string& key, std::uint32_t* knobIndex,
                               const engine::Patch* patch, std::uint32_t* moduleId) {
    if (!knobIndex) return false;
    engine::Patch built;
    // `built` lives until the function returns, which is why the module's id is copied out below
    // and no pointer into the patch is handed back.
    if (!patch) {
        if (!build_track_instrument(instrumentName, config, {}, built)) return false;
        patch = &built;
    }
    std::string modulePart;
    std::string knobId;
    split_knob_key(key, &modulePart, &knobId);
    const engine::NodeSpec* module = nullptr;
    std::uint32_t index = 0;
    if (!find_instrument_target(*patch, modulePart, knobId, &module, &index)) return false;
    *knobIndex = index;
    if (moduleId) *moduleId = static_cast<std::uint32_t>(module->id);
    return true;
}

// Events are appended lane by lane and are not sorted by frame across lanes. Existing contents of
// `events` and `warnings` are kept.
void add_automation_events(const model::Track& track, const engine::Patch* instrument,
                           const EffectModules& effectModules, const model::TempoMap& tempo,
                           double sampleRate, std::vector<engine::TimedEvent>& events,
                           std::vector<std::string>& warnings) {
    const std::string owner = "track \"" + track.name + "\": ";
    for (const model::AutomationLane& lane : track.automation) {
        // Volume and pan lanes yield no knob events, and a lane without points leaves its knob
        // alone.
        if (lane.points.empty() || lane.kind == model::AutomationTargetKind::TrackVolume ||
            lane.kind == model::AutomationTargetKind::TrackPan)
            continue;
        std::uint32_t module = 0;
        std::uint32_t knob = 0;
        // A keyboard knob moves every keyboard that answers the same notes.
        std::vector<std::uint32_t> alsoModules;
        if (lane.kind == model::AutomationTargetKind::Instrument) {
            // A track without an instrument takes the same path as a missing knob: the lane is
            // dropped with a warning.
            if (!instrument ||
                !resolve_instrument_target(track.instrumentPatch, track.instrumentConfig.get(),
                                           lane.key, &knob, instrument, &module)) {
                warnings.push_back(owner + "the instrument \"" + track.instrumentPatch +
                                   "\" no longer has a knob called \"" + lane.key +
                                   "\"; its automation is skipped");
                continue;
            }
            // The selection is repeated to collect the sibling keyboards, and the module already
            // found is filtered out by id so it does not get each event twice. One knob index
            // serves them all because they are the same device type.
            std::string modulePart;
            std::string knobId;
            split_knob_key(lane.key, &modulePart, &knobId);
            for (const engine::NodeSpec* entry :
                 instrument_target_modules(*instrument, modulePart, knobId))
                if (static_cast<std::uint32_t>(entry->id) != module)
                    alsoModules.push_back(static_cast<std::uint32_t>(entry->id));
        } else {
            const model::Device* effect = find_effect(track, lane.deviceId);
            // A missing or disabled effect, or one without an entry in effectModules, is passed
            // over without a warning.
            if (!effect || !effect->enabled) continue;
            const auto found = effectModules.find(effect->id);
            if (found == effectModules.end()) continue;
            module = found->second;
            bool known = false;
            if (!effect_knob(effect->typeId, lane.key, known, knob)) {
                warnings.push_back(
                    known ? owner + "the effect " + effect->typeId + " has no knob called \"" +
                                lane.key + "\"; its automation is skipped"
                          : owner + "cannot automate \"" + lane.key + "\" because the effect " +
                                effect->typeId + " is unknown");
                continue;
            }
        }
        // The first point sets the knob at its beat; each later one is reached by
        // a ramp that starts at the point before it, so the sound follows the
        // line as drawn. A point earlier than the one before it is set at its beat.
        std::int64_t previous = 0;
        // With points at frames 0 and 96000, the first gives a plain set at frame 0 and the second
        // a 96000-frame ramp that also starts at frame 0. Events on equal frames must keep this
        // order, or the set would land after the ramp it should precede.
        bool first = true;
        for (const model::AutomationPoint& point : lane.points) {
            const std::int64_t frame = tempo.ticksToSamples(beats_to_ticks(point.beat), sampleRate);
            // Two points on the same frame make a jump: the second is set directly instead of
            // becoming a ramp of no length.
            const bool ramps = !first && frame > previous;
            engine::TimedEvent event;
            event.frame = ramps ? previous : frame;
            event.event.type = engine::EventType::Knob;
            event.event.nodeIndex = module;
            event.event.knobIndex = knob;
            event.event.value = static_cast<float>(point.value);
            // The distance is 64-bit but the field holds 32 bits, so it is capped before the cast
            // to keep it from overflowing.
            event.event.rampFrames =
                ramps ? static_cast<std::int32_t>(std::min<std::int64_t>(
                            frame - previous, std::numeric_limits<std::int32_t>::max()))
                      : 0;
            events.push_back(event);
            // Only the module changes between these copies, so the sibling keyboards move at the
            // same frame, to the same value and over the same ramp.
            for (const std::uint32_t also : alsoModules) {
                event.event.nodeIndex = also;
                events.push_back(event);
            }
            // Updated even when a point lies before its predecessor: frames 100, 50, 80 give a set
            // at 100, a set at 50 and a ramp from 50 to 80.
            previous = frame;
            first = false;
        }
    }
}

// Bad mappings are skipped one at a time, so the macro's other targets still apply. Whether an
// effect is enabled is not considered here.
MacroOverrides macro_overrides(const model::Track& track, std::vector<std::string>& warnings) {
    MacroOverrides overrides;
    for (const model::Macro& macro : track.macros) {
        const double v = std::clamp(macro.value, 0.0, 1.0);
        const std::string owner = "macro \"" + macro.name + "\": ";
        for (const model::MacroTarget& target : macro.targets) {
            const model::Device* effect = find_effect(track, target.deviceId);
            if (!effect) {
                warnings.push_back(owner + "a mapping points at a device this track does not "
                                           "have; skipped");
                continue;
            }
            bool known = false;
            std::uint32_t index = 0;
            if (!effect_knob(effect->typeId, target.parameter, known, index)) {
                warnings.push_back(known ? owner + effect->typeId + " has no knob \"" +
                                               target.parameter + "\"; skipped"
                                         : owner + "unknown effect \"" + effect->typeId +
                                               "\"; skipped");
                continue;
            }
            // With low 200, high 1000 and a macro at 0.25 the knob gets 400; a low above high
            // makes it fall as the macro rises. When two mappings name the same knob, the later
            // one replaces the earlier.
            overrides[effect->id][target.parameter] = target.low + (target.high - target.low) * v;
        }
    }
    return overrides;
}

} // namespace vireon::services
