#pragma once

#include "engine/audio_engine.h"
#include "engine/instruments/patch.h"
#include "engine/instruments/patch_graph.h"
#include "engine/instruments/voice_allocator.h"
#include "engine/node.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vireon::engine {

// The instrument played live: builds the playable graph of the chosen patch,
// hands it to the engine and turns keys, MIDI and the sustain pedal into
// voice-addressed note events. GUI thread only.
class InstrumentHost {
public:
    static constexpr int kMacros = 5;
    // Note-offs that found the event ring full wait here for the next push.
    static constexpr size_t kPendingCapacity = 256;

    struct MacroBinding {
        DeviceNode* node = nullptr;
        uint32_t knob = 0;
        int32_t macro = 0;
        float base = 0.0f;
        float min = 0.0f;
        float max = 1.0f;
    };

    // What building the playable graph needs, taken on the GUI thread so that
    // the build itself can run on any thread.
    struct BuildRequest {
        Patch patch;
        float level = 0.7f;
        bool effects = false;
        int voices = 1;
        double sampleRate = 48000.0;
        int channels = 2;
        int32_t streamGeneration = 0;
        uint64_t serial = 0; // the host's state the request was taken from
    };
    // A built graph waiting to be installed.
    struct BuiltGraph {
        PatchGraph built;
        Patch playable;
        int levelId = -1;
        int32_t streamGeneration = 0;
        uint64_t serial = 0;
    };

    // Starts with the first factory instrument.
    explicit InstrumentHost(AudioEngine* engine);

    // Builds and installs at once.
    bool install(std::string* error);
    // Install in two steps: the request (GUI thread; false with the reason
    // when the sound card is not open), the build (any thread), then the
    // hand-over (GUI thread; false when the host or the stream changed since
    // the request).
    bool make_request(BuildRequest* request, std::string* error) const;
    static bool build(const BuildRequest& request, BuiltGraph* out, std::string* error);
    bool install_built(BuiltGraph graph, std::string* error);
    // The graph was built from the host's state and stream as they are now.
    bool is_current(const BuiltGraph& graph) const;
    bool is_ready() const;

    bool note_on(int key, int velocity);
    bool note_off(int key);
    bool send_voice_event(uint8_t type, int key, int velocity, int voice, int glideFrom = -1);
    bool handle_midi(const Event& event);
    void set_sustain(bool down);
    void all_notes_off();
    // Pushes the waiting note-offs, oldest first; false while some still wait.
    // The owner calls it from a timer as well.
    bool flush_pending();

    void set_level(float level);
    void set_macro(int macro, float value);
    void set_effects(bool on);
    void set_polyphony(int voices);
    void set_patch(Patch patch);

    const Patch& patch() const { return patch_; }
    bool effects() const { return effects_; }
    float level() const { return level_; }
    int polyphony() const { return polyphony_; }
    int voice_count() const { return voices_.polyphony(); }
    float macro(int index) const { return macros_[static_cast<size_t>(index)]; }
    bool dirty() const { return dirty_; }
    const std::vector<MacroBinding>& bindings() const { return bindings_; }
    DeviceNode* level_node() const { return levelNode_; }
    const std::vector<std::string>& warnings() const { return warnings_; }
    size_t pending_note_offs() const { return pending_.size(); }

private:
    bool backend_running() const;
    bool push(const TimedEvent& event);
    bool push_note_off(int key, int voice);
    void send_releases(const std::vector<VoiceEvent>& releases);
    void apply(const MacroBinding& binding) const;
    void apply_voice_count();

    AudioEngine* engine_;
    Patch patch_;
    bool effects_ = false;
    float level_ = 0.7f;
    int polyphony_ = 8;
    VoiceAllocator voices_{8};
    int lastKey_ = -1; // the last key started: where the next one glides from
    bool dirty_ = true;
    uint64_t serial_ = 0; // counts the changes that need a new graph
    bool installed_ = false;
    int32_t streamGeneration_ = 0;
    uint64_t ticket_ = 0; // the engine's live-graph count when this host's graph went in
    std::array<float, kMacros> macros_{0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    std::vector<MacroBinding> bindings_;
    DeviceNode* levelNode_ = nullptr;
    std::vector<std::string> warnings_;
    // Keeps the installed graph's nodes alive for the bindings.
    std::vector<std::shared_ptr<DeviceNode>> owned_;
    std::vector<TimedEvent> pending_;
};

} // namespace vireon::engine
