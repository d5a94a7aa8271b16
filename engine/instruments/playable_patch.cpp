/*
 * Turns a source patch into the one that is played: it repeats the source for each voice, sums the
 * copies, and appends a level stage and optional effects. Cables refer to modules by id, so copied
 * and added modules take ids past those of the source. The signal runs from the copies through the
 * mixer tree to the level module, then through delay and reverb, and the patch output moves to the
 * last stage added.
 */
#include "engine/instruments/playable_patch.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace vireon::engine {

namespace playable_patch_local {
namespace {

bool answers_voice(std::string_view device) {
    return device == "vireon.mod.keyboard" || device == "vireon.mod.sampler" ||
           device == "vireon.mod.fm";
}

} // namespace
} // namespace playable_patch_local

Patch make_playable_patch(const Patch& source, float level, bool effects, int voices,
                          int* levelModuleId) {
    using namespace playable_patch_local;
    voices = std::clamp(voices, 1, 8);
    int32_t span = 0;
    // One past the highest id, so shifted copies cannot collide: with ids 0 to 4 the span is 5,
    // and copy 2 takes 10 to 14.
    for (const NodeSpec& entry : source.nodes) span = std::max(span, entry.id + 1);

    Patch result;
    int32_t feed = source.output;
    int32_t nextId = span;
    if (voices == 1) {
        result = source;
        // A lone copy keeps its "voice" knobs as they are, so a sampler set to -1 still answers
        // every key.
        for (NodeSpec& entry : result.nodes) entry.voice = 0;
    } else {
        result.name = source.name;
        std::vector<int32_t> outputs;
        for (int32_t c = 0; c < voices; ++c) {
            const int32_t shift = c * span;
            for (const NodeSpec& entry : source.nodes) {
                NodeSpec copy = entry;
                copy.id += shift;
                copy.voice = c;
                if (answers_voice(copy.device)) copy.knobs["voice"] = c;
                result.nodes.push_back(std::move(copy));
            }
            for (const Cable& cable : source.cables)
                result.cables.push_back({cable.from + shift, cable.to + shift, cable.slot});
            outputs.push_back(source.output + shift);
        }
        nextId = span * voices;
        // The copies are summed at 0.5 per copy and 0.7 per group, then raised by
        // the square root of the voice count. That gain (up to 2.83) rides in the
        // mixer levels, which stay within 0..1, since the "Level" stage stops at
        // 2: the groups take up to 2x, the final mixer the rest.
        const double gain = std::sqrt(static_cast<double>(voices));
        const double groupGain = std::min(gain, 2.0);
        // Eight voices have a gain of 2.83, which gives levels of 1.0 and 0.99; two voices have
        // 1.41, which gives 0.71 and 0.7.
        feed = add_mixer_tree(result, outputs, nextId, 0.5 * groupGain, 0.7 * gain / groupGain);
    }

    const int32_t levelId = nextId;
    result.nodes.push_back(make_node_spec(levelId, "vireon.mod.attenuverter", "Level",
                                          {{"amount", static_cast<double>(level)}}));
    result.connect(feed, levelId, 0);
    result.output = levelId;
    if (levelModuleId != nullptr) *levelModuleId = levelId;

    if (effects) {
        const int32_t echo = levelId + 1;
        const int32_t room = levelId + 2;
        result.nodes.push_back(make_node_spec(
            echo, "vireon.delay", "Echo",
            {{"time_ms", 375.0}, {"feedback", 0.35}, {"mix", 0.25}, {"ping_pong", 1.0}}));
        result.nodes.push_back(
            make_node_spec(room, "vireon.reverb", "Room", {{"room_size", 0.6}, {"mix", 0.2}}));
        result.connect(levelId, echo, 0);
        result.connect(echo, room, 0);
        result.output = room;
    }
    return result;
}

} // namespace vireon::engine
