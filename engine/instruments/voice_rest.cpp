/*
 * Decides from the patch alone which voices may sleep. For each voice, a recursive walk follows
 * cables backwards from a module and classes its output at rest as zero, fixed or varying. A voice
 * is refused if a varying signal leaves it by cable, reaches the first input of one of its
 * envelopes, or is the patch's output. The modules of accepted voices are marked with the voice
 * number, the others with -1.
 */
#include "engine/instruments/voice_rest.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace vireon::engine {

namespace voice_rest_local {
namespace {

// What a module's output does while every envelope and keyboard of its voice
// rests, from best to worst.
enum class AtRest { Zero = 0, Fixed = 1, Varies = 2 };

// Relies on the enumerators being ordered from best to worst.
AtRest worst(AtRest a, AtRest b) {
    return std::max(a, b);
}

// Answers for one voice and remembers each finished result. It keeps a reference to the patch,
// which must outlive it.
class RestAnalysis {
public:
    RestAnalysis(const Patch& patch, int32_t voice) : patch_(patch) {
        for (size_t i = 0; i < patch.nodes.size(); ++i)
            if (patch.nodes[i].voice == voice) index_[patch.nodes[i].id] = i;
        // Needs the finished index, as only cables into this voice are kept. If two cables enter
        // the same slot, the later one in the patch counts.
        for (const Cable& cable : patch.cables)
            if (index_.contains(cable.to)) inputs_[{cable.to, cable.slot}] = cable.from;
    }

    AtRest output_of(int32_t id) {
        const auto at = index_.find(id);
        if (at == index_.end()) return AtRest::Varies; // fed from outside the voice
        if (const auto known = done_.find(id); known != done_.end()) return known->second;
        // Meeting a module that is still being classified means its output feeds back into itself;
        // treating it as varying also ends the recursion.
        if (!visiting_.insert({id, true}).second) return AtRest::Varies; // a loop
        const AtRest result = classify(patch_.nodes[at->second]);
        visiting_.erase(id);
        done_[id] = result;
        return result;
    }

private:
    bool connected(int32_t id, int32_t slot) const { return inputs_.contains({id, slot}); }
    AtRest input(int32_t id, int32_t slot) {
        const auto found = inputs_.find({id, slot});
        // An unconnected input counts as zero.
        return found == inputs_.end() ? AtRest::Zero : output_of(found->second);
    }

    AtRest classify(const NodeSpec& entry) {
        const std::string_view device = entry.device;
        const int32_t id = entry.id;
        if (device == "vireon.mod.keyboard") return AtRest::Fixed;
        if (device == "vireon.mod.fm" || device == "vireon.mod.sampler") return AtRest::Zero;
        // An envelope rests at zero unless its first input varies and could start it again.
        if (device == "vireon.mod.adsr")
            return input(id, 0) == AtRest::Varies ? AtRest::Varies : AtRest::Zero;
        if (device == "vireon.mod.vca") {
            const AtRest audio = input(id, 0);
            if (audio == AtRest::Zero) return AtRest::Zero;
            // This must be asked before the control is classed, because a missing control would
            // read as zero and make the amplifier look closed. Unconnected, it passes the audio's
            // class on; with an oscillator as audio and a resting envelope as control, the result
            // is zero.
            if (!connected(id, 1)) return audio;
            const AtRest control = input(id, 1);
            return control == AtRest::Zero ? AtRest::Zero : worst(audio, control);
        }
        if (device == "vireon.mod.vcf") {
            const AtRest audio = input(id, 0);
            // Silent audio gives zero even when the cutoff is moving; otherwise a moving cutoff
            // makes the output vary.
            return audio == AtRest::Zero ? AtRest::Zero : worst(audio, input(id, 1));
        }
        if (device == "vireon.mod.attenuverter") {
            const AtRest in = input(id, 0);
            const auto offset = entry.knobs.find("offset");
            const bool offsetZero = offset == entry.knobs.end() || offset->second == 0.0;
            // A nonzero offset turns a silent input into a fixed value: zero in with an offset of
            // 0.5 is classed as fixed. An absent offset knob counts as 0.
            return in == AtRest::Zero && offsetZero ? AtRest::Zero : worst(in, AtRest::Fixed);
        }
        if (device == "vireon.mod.mixer") {
            AtRest result = AtRest::Zero;
            for (int32_t slot = 0; slot < 4; ++slot) result = worst(result, input(id, slot));
            return result;
        }
        return AtRest::Varies; // oscillators, LFOs, noise, effects
    }

    const Patch& patch_;
    std::map<int32_t, size_t> index_;
    std::map<std::pair<int32_t, int32_t>, int32_t> inputs_;
    std::map<int32_t, AtRest> done_;
    std::map<int32_t, bool> visiting_;
};

} // namespace
} // namespace voice_rest_local

std::vector<int32_t> voices_that_can_sleep(const Patch& patch) {
    using namespace voice_rest_local;
    std::vector<int32_t> result(patch.nodes.size(), -1);
    std::map<int32_t, int32_t> voiceOfId;
    std::vector<int32_t> voices;
    for (const NodeSpec& entry : patch.nodes) {
        voiceOfId[entry.id] = entry.voice;
        // Negative voice numbers mark no voice and are left out, so their modules keep -1.
        if (entry.voice >= 0 && std::find(voices.begin(), voices.end(), entry.voice) == voices.end())
            voices.push_back(entry.voice);
    }
    for (const int32_t voice : voices) {
        RestAnalysis analysis(patch, voice);
        bool fits = true;
        for (const Cable& cable : patch.cables) {
            const auto from = voiceOfId.find(cable.from);
            const auto to = voiceOfId.find(cable.to);
            const bool fromVoice = from != voiceOfId.end() && from->second == voice;
            const bool toVoice = to != voiceOfId.end() && to->second == voice;
            // Every signal that leaves the voice stays silent at rest; and
            // envelopes inside it retrigger only on notes.
            if (fromVoice && !toVoice && analysis.output_of(cable.from) == AtRest::Varies)
                fits = false;
            if (toVoice) {
                const NodeSpec* target = nullptr;
                for (const NodeSpec& entry : patch.nodes)
                    if (entry.id == cable.to) target = &entry;
                // An envelope is classed as varying only through its first input, or when it sits
                // in a loop.
                if (target != nullptr && target->device == "vireon.mod.adsr" &&
                    analysis.output_of(cable.to) == AtRest::Varies)
                    fits = false;
            }
        }
        // The patch's output may lie inside the voice with no cable leaving it, so it is checked
        // separately.
        if (patch.output >= 0 && voiceOfId.contains(patch.output) &&
            voiceOfId[patch.output] == voice && analysis.output_of(patch.output) == AtRest::Varies)
            fits = false;
        if (!fits) continue;
        for (size_t i = 0; i < patch.nodes.size(); ++i)
            if (patch.nodes[i].voice == voice) result[i] = voice;
    }
    return result;
}

} // namespace vireon::engine
