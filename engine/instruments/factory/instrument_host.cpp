/*
 * Takes a patch from host settings to a live graph, then plays it and turns its knobs. The path is
 * make_request, build, install_built; install runs all three at once. Changes that need another
 * graph set dirty_ and advance serial_, and install_built accepts a graph only if its serial and
 * stream generation still match. Notes pass through the voice allocator, which picks the voice,
 * then through send_voice_event into the engine's event queue. Level and macros act directly on
 * nodes of the installed graph, and are stored so that the next install applies them again.
 */
#include "engine/instruments/factory/instrument_host.h"

#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/patch_graph.h"
#include "engine/instruments/playable_patch.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

namespace vireon::engine {

namespace {

constexpr uint8_t kNoteOn = 0;
constexpr uint8_t kNoteOff = 1;
constexpr uint8_t kController = 2;
constexpr int kPedalController = 64;

void set_error(std::string* error, const char* text) {
    if (error != nullptr) *error = text;
}

} // namespace

// An empty library leaves patch_ default-constructed. Reserving the full capacity here means that
// queuing a note-off later does not have to reallocate, since send_voice_event stops adding at
// kPendingCapacity.
InstrumentHost::InstrumentHost(AudioEngine* engine) : engine_(engine) {
    const std::vector<Patch>& library = shared_builtin_patches();
    if (!library.empty()) patch_ = library.front();
    pending_.reserve(kPendingCapacity);
}

bool InstrumentHost::backend_running() const {
    return engine_ != nullptr && engine_->backend().state() == BackendState::Running;
}

// backend_running comes first because it also rejects a null engine_, which the last comparison
// dereferences.
bool InstrumentHost::is_current(const BuiltGraph& graph) const {
    return backend_running() && graph.serial == serial_ &&
           graph.streamGeneration == engine_->stream_generation();
}

// Four things end readiness: a setting that needs a rebuild, a stopped backend, a reopened stream,
// or another graph going live, which makes the engine's ticket differ from the one saved at
// install. Level and macro changes then only get stored, so they do not touch nodes the engine no
// longer plays.
bool InstrumentHost::is_ready() const {
    return installed_ && !dirty_ && backend_running() &&
           engine_->stream_generation() == streamGeneration_ &&
           engine_->live_graph_ticket() == ticket_;
}

bool InstrumentHost::install(std::string* error) {
    if (is_ready()) return true;
    BuildRequest request;
    if (!make_request(&request, error)) return false;
    BuiltGraph graph;
    if (!build(request, &graph, error)) return false;
    return install_built(std::move(graph), error);
}

bool InstrumentHost::make_request(BuildRequest* request, std::string* error) const {
    if (!backend_running()) {
        set_error(error, "the sound card is not open");
        return false;
    }
    const StreamSettings& settings = engine_->settings();
    request->patch = patch_;
    request->level = level_;
    request->effects = effects_;
    // This is the count in force, which may be lower than polyphony_. The graph must be built for
    // the same number of voices that the allocator hands out.
    request->voices = voices_.polyphony();
    request->sampleRate = settings.sampleRate;
    request->channels = settings.channels;
    request->streamGeneration = engine_->stream_generation();
    request->serial = serial_;
    return true;
}

// Reads nothing but the request and writes nothing but `out`, which is what lets it run away from
// the host's thread. The generation and serial are carried over unchanged so that install_built
// can compare them with the host as it is by then.
bool InstrumentHost::build(const BuildRequest& request, BuiltGraph* out, std::string* error) {
    out->playable = make_playable_patch(request.patch, request.level, request.effects,
                                        request.voices, &out->levelId);
    out->built = build_patch_graph(out->playable, request.sampleRate, AudioEngine::kChunkFrames,
                                   request.channels, error, nullptr, {});
    out->streamGeneration = request.streamGeneration;
    out->serial = request.serial;
    return out->built.graph != nullptr;
}

bool InstrumentHost::install_built(BuiltGraph graph, std::string* error) {
    if (!backend_running()) {
        set_error(error, "the sound card is not open");
        return false;
    }
    if (engine_->stream_generation() != graph.streamGeneration) {
        set_error(error, "the sound card changed while the instrument was built");
        return false;
    }
    if (graph.serial != serial_) {
        set_error(error, "the instrument changed while it was built");
        return false;
    }
    PatchGraph& built = graph.built;
    const auto levelIt = built.nodes.find(graph.levelId);
    DeviceNode* levelNode = levelIt == built.nodes.end() ? nullptr : levelIt->second;
    // Until this call succeeds no field of the host has changed, so a refusal leaves the old
    // bindings, ticket and dirty flag as they were. Only the graph is moved out; the node map and
    // the owned nodes stay in `built` for the steps below.
    if (!engine_->set_live_graph(std::move(built.graph))) {
        set_error(error, "the sound engine did not accept the instrument");
        return false;
    }
    ticket_ = engine_->live_graph_ticket();

    bindings_.clear();
    for (const NodeSpec& entry : graph.playable.nodes) {
        const auto it = built.nodes.find(entry.id);
        if (it == built.nodes.end() || it->second == nullptr) continue;
        DeviceNode* node = it->second;
        // Ties one macro to one knob of this node and skips knobs the device lacks. The base is
        // the value the knob has in the fresh graph, before any macro acts on it, so repeated
        // macro moves start from the patch's own setting and do not add up.
        auto bind = [&](const char* knobId, int macro) {
            uint32_t index = 0;
            if (!node->find_knob(knobId, &index)) return;
            MacroBinding b;
            b.node = node;
            b.knob = index;
            b.macro = macro;
            b.base = node->knob_value(index);
            for (const KnobSpec& k : node->knobs.specs()) {
                if (k.index == index) {
                    b.min = k.min;
                    b.max = k.max;
                }
            }
            bindings_.push_back(b);
        };
        // Every filter module in the patch is bound, so one macro can move several cutoffs.
        // Envelopes are bound only under the exact label "Amp envelope"; renaming that label in a
        // patch disconnects macros 2, 3 and 4.
        if (entry.device == "vireon.mod.vcf") {
            bind("cutoff_hz", 0);
            bind("resonance", 1);
        } else if (entry.device == "vireon.mod.adsr" && entry.label == "Amp envelope") {
            bind("attack_ms", 2);
            bind("release_ms", 3);
            bind("sustain", 4);
        }
    }
    levelNode_ = levelNode;
    warnings_ = std::move(built.warnings);
    // Replacing owned_ lets go of the previous graph's nodes, so it comes after bindings_ and
    // levelNode_ have stopped pointing at them.
    owned_ = std::move(built.owned);
    pending_.clear(); // the allocator starts afresh on the new graph
    streamGeneration_ = graph.streamGeneration;
    dirty_ = false;
    installed_ = true;
    voices_.reset();
    // Macro positions outlive a rebuild such as an effects switch, while the new nodes start at
    // the patch's values, so the positions are applied again here.
    for (const MacroBinding& b : bindings_) apply(b);
    // The level may have moved while the graph was built.
    if (levelNode_ != nullptr) levelNode_->set_knob(0, level_);
    return true;
}

// The macro's middle, 0.5, gives d = 0 and leaves the base as it is. Macro 0 scales from a quarter
// to four times the base: 1000 at position 0.75 gives 1000 * 4^0.5 = 2000. Macros 1 and 4 add
// between -0.5 and +0.5. Macros 2 and 3 scale from a tenth to ten times. The result is then held
// inside the knob's own range.
void InstrumentHost::apply(const MacroBinding& b) const {
    const float v = std::clamp(macros_[static_cast<size_t>(b.macro)], 0.0f, 1.0f);
    const float d = v - 0.5f;
    float value = b.base;
    switch (b.macro) {
    case 0:
        value = b.base * std::pow(4.0f, 2.0f * d);
        break;
    case 1:
    case 4:
        value = b.base + d;
        break;
    default:
        value = b.base * std::pow(10.0f, 2.0f * d);
        break;
    }
    b.node->set_knob(b.knob, std::clamp(value, b.min, b.max));
}

bool InstrumentHost::push(const TimedEvent& event) {
    if (engine_ == nullptr || engine_->event_queue() == nullptr) return false;
    return engine_->event_queue()->push(event);
}

bool InstrumentHost::flush_pending() {
    // Stops at the first refused event and erases just the sent ones in front of it, so the rest
    // keep their order.
    size_t sent = 0;
    while (sent < pending_.size() && push(pending_[sent])) ++sent;
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(sent));
    return pending_.empty();
}

// The voice travels in the channel field. False means the event has not reached the queue; a
// note-off may still be waiting in pending_, while a note-on is not kept, since it would sound
// late.
bool InstrumentHost::send_voice_event(uint8_t type, int key, int velocity, int voice,
                                      int glideFrom) {
    if (key < 0 || key > 127) return false;
    TimedEvent e;
    e.frame = -1;
    e.event.offset = 0;
    e.event.type = static_cast<EventType>(type);
    e.event.channel = static_cast<uint8_t>(voice);
    e.event.key = static_cast<uint8_t>(key);
    e.event.velocity = static_cast<uint8_t>(std::clamp(velocity, 0, 127));
    e.event.nodeIndex = kAllNodes;
    e.event.knobIndex = 0;
    e.event.value = 0.0f;
    e.event.glideFrom = static_cast<int8_t>(glideFrom);
    // Waiting note-offs go first, so that no event overtakes them.
    const bool clear = flush_pending();
    if (type == kNoteOff) {
        if (clear && push(e)) return true;
        // A lost note-off would leave the note hanging: keep it for the next push.
        if (pending_.size() < kPendingCapacity) pending_.push_back(e);
        return false;
    }
    return clear && push(e);
}

bool InstrumentHost::push_note_off(int key, int voice) {
    return send_voice_event(kNoteOff, key, 0, voice);
}

void InstrumentHost::send_releases(const std::vector<VoiceEvent>& releases) {
    for (const VoiceEvent& r : releases) {
        if (r.key < 128) push_note_off(r.key, r.voice);
    }
}

bool InstrumentHost::note_on(int key, int velocity) {
    if (key < 0 || key > 127) return false;
    // Velocity is raised to at least 1 because in MIDI a note-on with velocity 0 means note-off.
    // The previous key goes along as the glide start: after key 60, key 64 is sent with glideFrom
    // 60, and the host's first note has -1.
    const VoiceEvent v = voices_.note_on(key, std::max(velocity, 1));
    const int from = lastKey_;
    lastKey_ = v.key;
    return send_voice_event(kNoteOn, v.key, v.velocity, v.voice, from);
}

bool InstrumentHost::note_off(int key) {
    if (key < 0 || key > 127) return false;
    VoiceEvent release;
    // Result 1 counts as handled although no event is sent; for results other than 0 and 1 the
    // allocator has filled in `release`, which names the voice to let go.
    switch (voices_.note_off(key, release)) {
    case 0:
        return false;
    case 1:
        return true;
    default:
        return push_note_off(release.key, release.voice);
    }
}

// The pedal goes to the allocator and is not forwarded, with values from 64 up counting as down.
// Other events skip the allocator and keep their own channel, but are refused while note-offs
// still wait.
bool InstrumentHost::handle_midi(const Event& event) {
    if (static_cast<uint8_t>(event.type) == kController && event.key == kPedalController) {
        set_sustain(event.velocity >= 64);
        return true;
    }
    if (!flush_pending()) return false;
    TimedEvent e;
    e.frame = -1;
    e.event = event;
    e.event.offset = 0;
    return push(e);
}

void InstrumentHost::set_sustain(bool down) {
    send_releases(voices_.set_sustain(down));
}

void InstrumentHost::all_notes_off() {
    const std::vector<VoiceEvent> releases = voices_.all_notes_off();
    // The allocator forgets its notes either way; without a running backend the releases are
    // dropped instead of piling up in pending_.
    if (backend_running()) send_releases(releases);
}

void InstrumentHost::set_level(float level) {
    level_ = std::clamp(level, 0.0f, 1.0f);
    if (is_ready() && levelNode_ != nullptr) levelNode_->set_knob(0, level_);
}

void InstrumentHost::set_macro(int macro, float value) {
    if (macro < 0 || macro >= kMacros) return;
    macros_[static_cast<size_t>(macro)] = std::clamp(value, 0.0f, 1.0f);
    if (!is_ready()) return;
    for (const MacroBinding& b : bindings_) {
        if (b.macro == macro) apply(b);
    }
}

void InstrumentHost::set_effects(bool on) {
    if (on == effects_) return;
    effects_ = on;
    dirty_ = true;
    // Advancing the serial makes a graph that is being built right now stale, so install_built
    // will refuse it.
    ++serial_;
}

// The smaller of the patch's and the user's limit wins, kept within 1 to 8: a patch with 4 voices
// under a limit of 8 gets 4. Notes are released before the allocator is resized, because the
// releases must carry the old voice numbers.
void InstrumentHost::apply_voice_count() {
    const int count = std::clamp(std::min(patch_.voices, polyphony_), 1, 8);
    if (count == voices_.polyphony()) return;
    all_notes_off();
    voices_.set_polyphony(count);
    dirty_ = true;
    ++serial_;
}

void InstrumentHost::set_polyphony(int voices) {
    voices = std::clamp(voices, 1, 8);
    if (voices == polyphony_) return;
    polyphony_ = voices;
    apply_voice_count();
}

// Old notes are released first, while the allocator still knows them. patch_ must be set before
// apply_voice_count reads its voice limit. The serial may advance twice here, which does no harm
// because serials are only compared for equality.
void InstrumentHost::set_patch(Patch patch) {
    all_notes_off();
    macros_.fill(0.5f);
    patch_ = std::move(patch);
    apply_voice_count();
    dirty_ = true;
    ++serial_;
}

} // namespace vireon::engine
