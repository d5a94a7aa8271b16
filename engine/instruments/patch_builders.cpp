/*
 * Assembles complete instruments as plain graphs of modules and cables, with no state shared
 * between calls. The two synth voices have fixed ids and cables written out as literals, while the
 * kits and the rack grow from their input and draw ids from one local counter, which they also
 * pass to the merge and mixer-tree calls. Those growing builders make their sources first, sum
 * them through a mixer tree and end in a level module that becomes the output.
 */
#include "engine/instruments/patch_builders.h"

#include <algorithm>
#include <utility>

namespace vireon::engine {

namespace patch_builders_local {
namespace {

constexpr const char* kKeyboard = "vireon.mod.keyboard";
constexpr const char* kVco = "vireon.mod.vco";
constexpr const char* kVcf = "vireon.mod.vcf";
constexpr const char* kVca = "vireon.mod.vca";
constexpr const char* kAdsr = "vireon.mod.adsr";
constexpr const char* kLfo = "vireon.mod.lfo";
constexpr const char* kNoise = "vireon.mod.noise";
constexpr const char* kMixer = "vireon.mod.mixer";
constexpr const char* kAttenuverter = "vireon.mod.attenuverter";
constexpr const char* kSampler = "vireon.mod.sampler";

// Keyboard outputs.
constexpr double kPitch = 0.0;
constexpr double kGate = 1.0;
constexpr double kVelocity = 2.0;

} // namespace
} // namespace patch_builders_local

Patch build_synth_patch(const char* name, KnobMap osc, KnobMap filter, KnobMap amp_env,
                        KnobMap filter_env, double cv_amount) {
    using namespace patch_builders_local;
    Patch patch;
    patch.name = name;
    // Set after the caller's map has come in, so the argument replaces a cv_amount the map already
    // holds.
    filter["cv_amount"] = cv_amount;
    // Ids equal positions in this list, and the cables below name modules by these literals, so
    // moving or inserting a module means renumbering the cables and the output.
    patch.nodes = {
        make_node_spec(0, kKeyboard, "Pitch", {{"output", kPitch}}),
        make_node_spec(1, kKeyboard, "Gate", {{"output", kGate}}),
        make_node_spec(2, kVco, "Oscillator", std::move(osc)),
        make_node_spec(3, kAdsr, "Filter envelope", std::move(filter_env)),
        make_node_spec(4, kVcf, "Filter", std::move(filter)),
        make_node_spec(5, kAdsr, "Amp envelope", std::move(amp_env)),
        make_node_spec(6, kVca, "Amplifier", {{"level", 1.0}}),
        make_node_spec(7, kKeyboard, "Velocity", {{"output", kVelocity}}),
        make_node_spec(8, kVca, "Velocity amplifier", {{"level", 1.0}}),
    };
    // Read as from, to, slot. Audio runs 2, 4, 6, 8 through slot 0, and slot 1 takes the control:
    // envelope 3 for the filter, envelope 5 for the amplifier, velocity 7 for the last stage. Gate
    // 1 feeds both envelopes, so they start together.
    patch.cables = {{0, 2, 0}, {1, 3, 0}, {1, 5, 0}, {2, 4, 0}, {3, 4, 1},
                    {4, 6, 0}, {5, 6, 1}, {6, 8, 0}, {7, 8, 1}};
    patch.output = 8;
    return patch;
}

// The detune is applied both ways, so the oscillators end up twice `detuneCents` apart: 7 gives
// fine values of -7 and 7, a spread of 14 cents.
Patch build_two_osc_synth_patch(const char* name, int waveform, double detuneCents, double cutoffHz,
                                double resonance, double attackMs, double releaseMs,
                                double lfoRateHz, double cvAmount) {
    using namespace patch_builders_local;
    Patch patch;
    patch.name = name;
    patch.category = "pad";
    const double wave = waveform;
    patch.nodes = {
        make_node_spec(0, kKeyboard, "Pitch", {{"output", kPitch}}),
        make_node_spec(1, kKeyboard, "Gate", {{"output", kGate}}),
        make_node_spec(2, kVco, "Oscillator A",
                       {{"waveform", wave}, {"fine", -detuneCents}, {"level", 0.6}}),
        make_node_spec(3, kVco, "Oscillator B",
                       {{"waveform", wave}, {"fine", detuneCents}, {"level", 0.6}}),
        make_node_spec(4, kMixer, "Mix", {{"level_1", 0.5}, {"level_2", 0.5}}),
        make_node_spec(5, kLfo, "Slow sweep",
                       {{"rate_hz", lfoRateHz}, {"waveform", 1.0}, {"depth", 1.0}}),
        make_node_spec(6, kVcf, "Filter",
                       {{"mode", 0.0},
                        {"cutoff_hz", cutoffHz},
                        {"resonance", resonance},
                        {"cv_amount", cvAmount}}),
        make_node_spec(7, kAdsr, "Amp envelope",
                       {{"attack_ms", attackMs},
                        {"decay_ms", 600.0},
                        {"sustain", 0.85},
                        {"release_ms", releaseMs}}),
        make_node_spec(8, kVca, "Amplifier", {{"level", 1.0}}),
        make_node_spec(9, kKeyboard, "Velocity", {{"output", kVelocity}}),
        make_node_spec(10, kVca, "Velocity amplifier", {{"level", 1.0}}),
    };
    // Pitch 0 drives both oscillators, which enter the mixer at slots 0 and 1. No cable leads into
    // the sweep LFO, so the gate does not restart it; gate 1 reaches just the amplitude envelope
    // 7.
    patch.cables = {{0, 2, 0}, {0, 3, 0}, {2, 4, 0}, {3, 4, 1},  {4, 6, 0}, {5, 6, 1},
                    {1, 7, 0}, {6, 8, 0}, {7, 8, 1}, {8, 10, 0}, {9, 10, 1}};
    patch.output = 10;
    return patch;
}

Patch build_modular_drum_kit(const std::string& name, const std::vector<DrumPadSpec>& pads,
                             double level) {
    using namespace patch_builders_local;
    Patch patch;
    patch.name = name;
    patch.category = "drums";
    patch.voices = 1;
    int32_t nextId = 0;
    std::vector<int32_t> outputs;
    for (const DrumPadSpec& pad : pads) {
        const std::string base = pad.name;
        // Returns a temporary string whose c_str() stays valid until the end of the calling
        // statement; that is long enough because make_node_spec copies the text into the module.
        const auto label = [&base](const char* suffix) { return base + suffix; };
        const double note = pad.note;
        // One gate and one velocity source per pad serve all of its voices, so the layers of a pad
        // start together. The `note` knob on both ties them to the same key.
        const int32_t key = patch.add_module(nextId, kKeyboard, label(" key").c_str(),
                                             {{"output", kGate}, {"note", note}});
        const int32_t velocity = patch.add_module(nextId, kKeyboard, label(" velocity").c_str(),
                                                  {{"output", kVelocity}, {"note", note}});
        for (const DrumVoiceSpec& voice : pad.voices) {
            int32_t source = 0;
            if (voice.tonal) {
                // The tone's slot 0 gets the scaled envelope and no keyboard pitch, so the note
                // chooses when the drum sounds, not how high. With a pitch_amount of 2 the tone
                // starts up to two octaves above `coarse` and falls back to it, as the sustain is
                // 0.
                const int32_t drop = patch.add_module(nextId, kAdsr, label(" pitch drop").c_str(),
                                                      {{"attack_ms", 0.5},
                                                       {"decay_ms", voice.pitch_decay_ms},
                                                       {"sustain", 0.0},
                                                       {"release_ms", 10.0}});
                const int32_t amount =
                    patch.add_module(nextId, kAttenuverter, label(" pitch amount").c_str(),
                                     {{"amount", voice.pitch_amount}});
                source = patch.add_module(
                    nextId, kVco, label(" tone").c_str(),
                    {{"waveform", 0.0}, {"coarse", voice.coarse}, {"level", voice.level}});
                patch.connect(key, drop, 0);
                patch.connect(drop, amount, 0);
                patch.connect(amount, source, 0);
            } else {
                const int32_t noise = patch.add_module(nextId, kNoise, label(" noise").c_str(),
                                                       {{"level", voice.level}});
                source = patch.add_module(nextId, kVcf, label(" filter").c_str(),
                                          {{"mode", static_cast<double>(voice.filter_mode)},
                                           {"cutoff_hz", voice.cutoff_hz},
                                           {"resonance", voice.resonance},
                                           {"cv_amount", 0.0}});
                patch.connect(noise, source, 0);
            }
            const int32_t envelope = patch.add_module(nextId, kAdsr, label(" envelope").c_str(),
                                                      {{"attack_ms", 0.5},
                                                       {"decay_ms", voice.decay_ms},
                                                       {"sustain", 0.0},
                                                       {"release_ms", 20.0}});
            const int32_t amp =
                patch.add_module(nextId, kVca, label(" amplifier").c_str(), {{"level", 1.0}});
            const int32_t velAmp = patch.add_module(
                nextId, kVca, label(" velocity amplifier").c_str(), {{"level", 1.0}});
            patch.connect(key, envelope, 0);
            patch.connect(source, amp, 0);
            patch.connect(envelope, amp, 1);
            patch.connect(amp, velAmp, 0);
            patch.connect(velocity, velAmp, 1);
            outputs.push_back(velAmp);
        }
    }
    // Up to four voices share one mixer at 0.5 and the 0.7 goes unused. Six voices make groups of
    // four and two at 0.5, then a final mixer at 0.7. With no voices the tree still returns a
    // mixer, one without inputs, so the kit level has a source.
    const int32_t sum = add_mixer_tree(patch, outputs, nextId, 0.5, 0.7);
    const int32_t kit = patch.add_module(nextId, kAttenuverter, "Kit level", {{"amount", level}});
    patch.connect(sum, kit, 0);
    patch.output = kit;
    return patch;
}

Patch build_sampler_patch(std::shared_ptr<const AudioData> sample, const KnobMap& knobs,
                          const std::string& name) {
    using namespace patch_builders_local;
    Patch patch;
    patch.name = name;
    patch.category = "sampler";
    patch.voices = 8;
    NodeSpec spec = make_node_spec(0, kSampler, "Sampler", knobs);
    spec.sample = std::move(sample);
    patch.nodes.push_back(std::move(spec));
    patch.output = 0;
    return patch;
}

Patch build_sampled_drum_kit(const std::vector<DrumPad>& pads, const std::string& name) {
    using namespace patch_builders_local;
    Patch patch;
    patch.name = name;
    patch.category = "drums";
    patch.voices = 1;
    int32_t nextId = 0;
    std::vector<int32_t> sources;
    for (const DrumPad& pad : pads) {
        if (!pad.sound || pad.note < 0 || pad.note > 127) continue;
        KnobMap knobs{{"note", static_cast<double>(pad.note)},
                      {"one_shot", 1.0},
                      {"follow_pitch", 0.0},
                      {"gain", pad.gain},
                      {"tune_cents", pad.tuneCents},
                      {"release_ms", pad.releaseMs}};
        // Zero or less means unset for these three: the knob is left out and the device keeps its
        // own default.
        if (pad.start > 0.0) knobs["start"] = pad.start;
        if (pad.end > 0.0) knobs["end"] = pad.end;
        if (pad.choke > 0) knobs["choke"] = static_cast<double>(pad.choke);
        const std::string label = "Pad " + std::to_string(pad.note);
        const int32_t id = patch.add_module(nextId, kSampler, label.c_str(), std::move(knobs));
        // add_module returns an id, not the module, so the sound has to be attached while the new
        // module is still the last in the list.
        patch.nodes.back().sample = pad.sound;
        sources.push_back(id);
    }
    if (sources.empty()) sources.push_back(patch.add_module(nextId, kSampler, "Empty", {}));
    const int32_t sum = add_mixer_tree(patch, sources, nextId, 0.8, 0.8);
    const int32_t rack = patch.add_module(nextId, kAttenuverter, "Rack level", {{"amount", 1.0}});
    patch.connect(sum, rack, 0);
    patch.output = rack;
    return patch;
}

Patch build_instrument_rack(const std::vector<RackPatchLayer>& layers, const std::string& name,
                            double level) {
    using namespace patch_builders_local;
    Patch patch;
    patch.name = name;
    patch.category = "rack";
    patch.voices = 8;
    int32_t nextId = 0;
    std::vector<int32_t> gains;
    for (const RackPatchLayer& layer : layers) {
        // An output below 0 leaves nothing to connect to a gain stage. Skipped layers do not count
        // in the labels either: with the middle one of three skipped, the others become "Layer 0
        // gain" and "Layer 1 gain".
        if (layer.patch.nodes.empty() || layer.patch.output < 0) continue;
        // A layer at 0 stays in place, silent: turning its gain down or up again
        // keeps every other module where it was, and its key on its own layer.
        const size_t first = patch.nodes.size();
        const int32_t out = patch.merge(layer.patch, nextId);
        const std::string label = "Layer " + std::to_string(gains.size()) + " gain";
        // Limits the gain to 0..2: 3.5 becomes 2, and a negative or NaN gain fails the comparison
        // and becomes 0.
        const double amount = layer.gain > 0.0 ? std::min(layer.gain, 2.0) : 0.0;
        const int32_t gain =
            patch.add_module(nextId, kAttenuverter, label.c_str(), {{"amount", amount}});
        patch.connect(out, gain, 0);
        if (!layer.identity.empty()) {
            const std::vector<NodeSpec>& source = layer.patch.nodes;
            // merge appends the modules in their source order, so index i - first finds the
            // original. The key uses the original id, which does not change with the layer's place
            // in the rack: identity "a" and id 3 give "a/3". The bound stops before the gain stage
            // just added, which gets its own key below.
            for (size_t i = first; i + 1 < patch.nodes.size(); ++i) {
                NodeSpec& module = patch.nodes[i];
                if (module.uuid.empty())
                    module.uuid = layer.identity + "/" + std::to_string(source[i - first].id);
            }
            patch.nodes.back().uuid = layer.identity + "/gain";
        }
        gains.push_back(gain);
    }
    if (gains.empty()) {
        patch.output = patch.add_module(nextId, kAttenuverter, "Rack level", {{"amount", 0.0}});
        return patch;
    }
    const size_t mixFirst = patch.nodes.size();
    const int32_t sum = add_mixer_tree(patch, gains, nextId, 0.5, 0.7);
    const int32_t rack = patch.add_module(nextId, kAttenuverter, "Rack level",
                                          {{"amount", std::clamp(level, 0.0, 2.0)}});
    patch.connect(sum, rack, 0);
    patch.output = rack;
    // With layers that carry an identity, the sum and the level keep theirs
    // too, whatever the layers before them.
    const bool identified = std::any_of(
        layers.begin(), layers.end(), [](const RackPatchLayer& l) { return !l.identity.empty(); });
    // Numbers count from the first mixer, not from the start of the list, so adding modules to a
    // layer does not shift them. Five layers give two group mixers, a final mixer and the level,
    // keyed "rack/0" to "rack/3".
    for (size_t i = mixFirst; identified && i < patch.nodes.size(); ++i)
        patch.nodes[i].uuid = "rack/" + std::to_string(i - mixFirst);
    return patch;
}

} // namespace vireon::engine
