/*
 * Builds what is needed to play one instrument track: a compiled graph of the instrument's voices
 * followed by the enabled effects, and a list of events sorted by frame. The instrument is built
 * first, then multiplied into voices, then extended with the effects, whose module ids follow
 * those of the voices. Notes are assigned to voices here, ahead of playback, so the voice count
 * used for the patch and for the events has to be the same. Automation is written against the
 * single-voice instrument and copied to the other voices afterwards. Warnings from each stage are
 * gathered into the result.
 */
#include "services/render/instrument_track_chain.h"

#include "core/fail_with.h"
#include "engine/instruments/patch_graph.h"
#include "engine/instruments/playable_patch.h"
#include "engine/instruments/voice_allocator.h"
#include "model/ids.h"
#include "services/render/automation.h"
#include "services/render/note_events.h"
#include "services/render/track_instrument.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vireon::services {

namespace {

void sort_by_frame(std::vector<engine::TimedEvent>& events) {
    // Stable, so events on one frame keep the order in which they were added; a note end and a
    // note start at the same frame are not swapped.
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });
}

engine::TimedEvent make_event(std::int64_t frame, engine::EventType type) {
    engine::TimedEvent timed;
    timed.frame = frame;
    timed.event.type = type;
    return timed;
}

// Note starts and ends with the voice each one plays on. Keys outside 0..127
// have no voice and are left out.
void add_note_events(const std::vector<NoteEvent>& notes, int polyphony,
                     const model::TempoMap& tempo, double sampleRate,
                     std::vector<engine::TimedEvent>& events) {
    // The allocator is run through the notes in list order, so the voice chosen for each note
    // depends on the notes before it.
    engine::VoiceAllocator voices(polyphony);
    int lastKey = -1; // a glide starts from the last note played, whatever its voice
    for (const NoteEvent& note : notes) {
        if (note.key < 0 || note.key > 127) continue;
        const std::int64_t frame = tempo.ticksToSamples(note.tick, sampleRate);
        engine::TimedEvent timed;
        if (!note.off) {
            // A stored velocity of 0 becomes 1, so the event remains a note start with a nonzero
            // velocity.
            const int velocity = std::clamp(note.velocity, 1, 127);
            const engine::VoiceEvent voice = voices.note_on(note.key, velocity);
            timed = make_event(frame, engine::EventType::NoteOn);
            timed.event.velocity = static_cast<std::uint8_t>(velocity);
            timed.event.channel = static_cast<std::uint8_t>(voice.voice);
            // Read before lastKey is updated: keys 60 then 64 give glideFrom -1 and then 60. The
            // signed 8-bit field holds both -1 and the keys up to 127.
            timed.event.glideFrom = static_cast<std::int8_t>(lastKey);
            lastKey = note.key;
        } else {
            engine::VoiceEvent release;
            // Other results add no event, and `release` is then not used.
            if (voices.note_off(note.key, release) != 2) continue;
            timed = make_event(frame, engine::EventType::NoteOff);
            timed.event.channel = static_cast<std::uint8_t>(release.voice);
        }
        timed.event.key = static_cast<std::uint8_t>(note.key);
        events.push_back(timed);
    }
}

void add_pitch_bends(const model::Track& track, const model::TempoMap& tempo, double sampleRate,
                     std::vector<engine::TimedEvent>& events) {
    for (const model::Clip& clip : track.clips) {
        for (const model::ControlEvent& control : clip.controls) {
            // Controller -1 marks a pitch bend. A bend at or past the clip's end is dropped: in a
            // clip of 4 beats, beat 4.0 goes and 3.9 stays. The negated comparison also drops a
            // NaN beat.
            if (control.controller != -1 || !(control.beat < clip.lengthBeats)) continue;
            // Control beats count from the clip's start: beat 1.5 in a clip that starts at beat 8
            // lands on song beat 9.5.
            const std::int64_t tick = beats_to_ticks(control.beat + clip.startBeats);
            engine::TimedEvent bend =
                make_event(tempo.ticksToSamples(tick, sampleRate), engine::EventType::PitchBend);
            bend.event.value = static_cast<float>(std::clamp(control.value, -1.0, 1.0));
            events.push_back(bend);
        }
    }
}

// A note number truncated toward zero; -1 (no note) for negatives and NaN,
// and anything above the key range stays above it.
std::int32_t truncated_note(double value) {
    // The test is made after truncation, so -0.5 counts as note 0 while -1.0 gives -1. NaN fails
    // the comparison. The cap of 1000 keeps the cast in range and still lies above the keys.
    if (!(std::trunc(value) >= 0.0)) return -1;
    return static_cast<std::int32_t>(std::min(std::trunc(value), 1000.0));
}

// Warns about played keys that no drum pad answers, when every sound source
// of the instrument listens to one note only.
void check_drum_pads(const model::Track& track, const engine::Patch& playable,
                     const std::vector<engine::TimedEvent>& events,
                     std::vector<std::string>& warnings) {
    std::vector<std::int32_t> pads;
    bool anyNote = false;
    for (const engine::NodeSpec& module : playable.nodes) {
        if (module.device != "vireon.mod.sampler" && module.device != "vireon.mod.keyboard")
            continue;
        const auto note = module.knobs.find("note");
        if (note != module.knobs.end() && truncated_note(note->second) >= 0) {
            pads.push_back(truncated_note(note->second));
        } else {
            // A source with no note, or a negative one, is taken to answer any key, which turns
            // off the warning about unassigned keys.
            anyNote = true;
        }
    }
    const std::string owner = "track \"" + track.name + "\": ";
    const nlohmann::json& config = track.instrumentConfig.get();
    const auto list = config.is_object() ? config.find("pads") : config.end();
    if (config.is_object() && list != config.end() && list->is_array()) {
        // Pads listed in the configuration count as assigned even when the built patch has no
        // module for their note, so their keys are not reported as having no pad.
        for (const nlohmann::json& pad : *list) {
            if (!pad.is_object() || !pad.contains("note")) continue;
            if (!pad.at("note").is_number()) {
                warnings.push_back(owner + "a drum pad's \"note\" is not a number; skipped");
                continue;
            }
            const std::int32_t note = truncated_note(config_number(pad, "note", -1.0));
            if (note >= 0 && std::find(pads.begin(), pads.end(), note) == pads.end())
                pads.push_back(note);
        }
    }
    // This comes after the configuration loop, so a pad whose note is not a number is reported in
    // any case.
    if (anyNote || pads.empty()) return;
    // The set names each key once and in ascending order, however often it is played.
    std::set<int> unassigned;
    for (const engine::TimedEvent& timed : events) {
        if (timed.event.type == engine::EventType::NoteOn &&
            std::find(pads.begin(), pads.end(), timed.event.key) == pads.end())
            unassigned.insert(timed.event.key);
    }
    if (unassigned.empty()) return;
    const bool several = unassigned.size() > 1;
    std::string keys;
    for (const int key : unassigned) keys += (keys.empty() ? "" : ", ") + std::to_string(key);
    warnings.push_back(
        owner + "no drum pad is assigned to note" + (several ? "s " : " ") + keys +
        (several ? " -- those notes will be silent" : " -- that note will be silent"));
}

// Instrument knob events name modules of the instrument as built; the player
// holds one copy of it per voice, module ids shifted by the instrument's id span
// for each voice, and every copy follows the knob.
void copy_knob_events_to_voices(const engine::Patch& instrument, int voices,
                                std::vector<engine::TimedEvent>& events) {
    if (voices < 2) return;
    std::uint32_t span = 0;
    // The span is the highest module id plus one, so shifted copies cannot collide. With span 5
    // and 3 voices, an event for module 2 is repeated for modules 7 and 12.
    for (const engine::NodeSpec& module : instrument.nodes)
        span = std::max(span, static_cast<std::uint32_t>(module.id) + 1);
    // The count is taken before copies are appended, so the copies are not themselves copied.
    const std::size_t count = events.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Held by value, because push_back below may move the vector's storage.
        const engine::Event event = events[i].event;
        // Effect modules have ids above all the voices, hence at or past the span; their events
        // stay single.
        if (event.type != engine::EventType::Knob || event.nodeIndex >= span) continue;
        for (int voice = 1; voice < voices; ++voice) {
            engine::TimedEvent copy = events[i];
            copy.event.nodeIndex = event.nodeIndex + static_cast<std::uint32_t>(voice) * span;
            events.push_back(copy);
        }
    }
}

// The rack layers whose nodes the last live build of the track under `prefix`
// kept and `instrument` no longer has, and whose gain stage is not yet at 0;
// none in the build that starts playback.
std::vector<std::string> fading_rack_layers(const engine::NodeCache* cache,
                                            const std::string& prefix,
                                            const engine::Patch& instrument) {
    std::vector<std::string> fading;
    if (cache == nullptr || instrument.category != "rack" || cache->starting()) return fading;
    constexpr std::string_view kGain = "/gain";
    const std::string layers = prefix + "/layer ";
    for (const std::string& key : cache->keys_with_prefix(layers)) {
        if (!key.ends_with(kGain)) continue; // the first voice's gain stage only
        // Cuts the prefix with its slash and the "/gain" ending: with prefix "ID", the key
        // "ID/layer A/gain" gives "layer A".
        std::string identity =
            key.substr(prefix.size() + 1, key.size() - prefix.size() - 1 - kGain.size());
        const bool kept = std::any_of(
            instrument.nodes.begin(), instrument.nodes.end(),
            [&](const engine::NodeSpec& m) { return m.uuid == identity + std::string(kGain); });
        const std::shared_ptr<engine::DeviceNode> gain = cache->peek(key);
        // Once the gain knob reads 0 the layer is no longer listed, so a later build can leave it
        // out.
        if (!kept && gain && gain->knob_value(0) != 0.0f) fading.push_back(std::move(identity));
    }
    return fading;
}

} // namespace

// `out` is written only after the graph has compiled, so a failed build leaves it as it was.
bool build_instrument_track_chain(const model::Track& track, const model::TempoMap& tempo,
                                  double sampleRate, int maxFrames, int channels, TrackChain& out,
                                  std::string* error, const std::filesystem::path& samplesDir,
                                  engine::NodeCache* cache) {
    const std::string owner = "track \"" + track.name + "\": ";

    // Build the instrument and give it its voices.
    std::vector<std::string> instrumentWarnings;
    engine::Patch instrument;
    if (!build_track_instrument(track.instrumentPatch, track.instrumentConfig.get(), samplesDir,
                                instrument, &instrumentWarnings, nullptr))
        return core::fail_with(error, owner + "unknown instrument patch \"" +
                                          track.instrumentPatch + "\"");
    // Live, rack layers that left while sounding stay a while to fade out.
    if (const std::vector<std::string> fading =
            fading_rack_layers(cache, model::to_string(track.id), instrument);
        !fading.empty()) {
        // The second build goes through the same configuration, so the first build's warnings are
        // dropped to avoid reporting them twice.
        instrumentWarnings.clear();
        build_track_instrument(track.instrumentPatch, track.instrumentConfig.get(), samplesDir,
                               instrument, &instrumentWarnings, nullptr, &fading);
    }
    // At most 8 voices are built. The same number goes to the patch, the note events and the knob
    // copies below; if they differed, events could name voices the graph does not have.
    const int voices = std::min(instrument.voices, 8);
    engine::Patch playable = engine::make_playable_patch(instrument, 1.0f, false, voices, nullptr);
    std::int32_t nextId = 0;
    // Effects get ids after the highest one in use, clear of every voice's modules.
    for (const engine::NodeSpec& module : playable.nodes) nextId = std::max(nextId, module.id + 1);

    // Chain the enabled effects after the voices, macro values over the stored ones.
    std::vector<std::string> macroWarnings;
    const MacroOverrides macros = macro_overrides(track, macroWarnings);
    EffectModules effectModules;
    std::vector<std::pair<model::Uuid, std::int32_t>> sidechainRequests;
    for (const model::Device& effect : track.devices) {
        if (!effect.enabled) continue;
        engine::NodeSpec spec;
        spec.id = nextId++;
        spec.device = effect.typeId;
        spec.label = effect.name;
        spec.knobs.insert(effect.parameters.begin(), effect.parameters.end());
        if (const auto found = macros.find(effect.id); found != macros.end())
            for (const auto& [knob, value] : found->second) spec.knobs[knob] = value;
        spec.uuid = model::to_string(effect.id);
        // Each effect takes the current output as its input and becomes the new output, so the
        // effects run in device order. The connection must be made before `output` is overwritten.
        playable.connect(playable.output, spec.id, 0);
        playable.output = spec.id;
        // Automation lanes find their effect's module through this map; disabled effects are not
        // in it.
        effectModules[effect.id] = static_cast<std::uint32_t>(spec.id);
        if (!model::sidechain_source(effect).empty())
            sidechainRequests.emplace_back(effect.id, spec.id);
        playable.nodes.push_back(std::move(spec));
    }

    std::string graphError;
    // The track id given here is the same prefix under which fading_rack_layers looks up the nodes
    // of the last build.
    engine::PatchGraph graph = engine::build_patch_graph(
        playable, sampleRate, maxFrames, channels, &graphError, cache, model::to_string(track.id));
    if (!graph.graph) return core::fail_with(error, owner + graphError);

    // Turn notes and bends into events.
    std::vector<std::string> noteWarnings;
    std::vector<engine::TimedEvent> events;
    add_note_events(collect_note_events(track, noteWarnings), voices, tempo, sampleRate, events);
    add_pitch_bends(track, tempo, sampleRate, events);
    sort_by_frame(events);

    out.sidechains.clear();
    // Requests are matched to nodes by module id; an effect for which the graph has no node gets
    // no sidechain entry.
    for (const auto& [effectId, module] : sidechainRequests)
        if (const auto node = graph.nodes.find(module); node != graph.nodes.end())
            out.sidechains.push_back({effectId, node->second});
    out.graph = std::move(graph.graph);
    out.events = std::move(events);
    out.warnings = std::move(graph.warnings);
    // These follow the graph's own warnings in a fixed order: instrument, macros, notes.
    for (auto* list : {&instrumentWarnings, &macroWarnings, &noteWarnings})
        std::move(list->begin(), list->end(), std::back_inserter(out.warnings));

    check_drum_pads(track, playable, out.events, out.warnings);
    // Takes `instrument` rather than `playable`, so knob events name the unshifted module ids. The
    // voice copies must therefore be made after this call, or the automation would reach the first
    // voice only.
    add_automation_events(track, &instrument, effectModules, tempo, sampleRate, out.events,
                          out.warnings);
    copy_knob_events_to_voices(instrument, voices, out.events);
    // Automation events and their voice copies were appended at the end, so the list has to be
    // sorted again. On equal frames, notes and bends stay ahead of them.
    sort_by_frame(out.events);
    return true;
}

} // namespace vireon::services
