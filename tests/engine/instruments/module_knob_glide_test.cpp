// The level knobs of the modules turned while they sound: the sound glides to
// its new level, as the engine's knob paths do, instead of stepping.

#include "module_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace vireon::engine::testing {
namespace {

struct Turn {
    const char* module;
    const char* knob;
    float from, to;
    std::map<std::string, float> setup;
    bool tone; // a 1 kHz tone at 0.25 in input 0
    bool note; // A4 held from the first frame
};

double largest_second_difference(const std::vector<float>& x, size_t first, size_t last) {
    double most = 0.0;
    for (size_t i = std::max<size_t>(first, 1); i + 1 < std::min(last, x.size()); ++i)
        most = std::max(most, std::fabs(static_cast<double>(x[i + 1]) - 2.0 * x[i] + x[i - 1]));
    return most;
}

// The module in blocks of `block` (a divisor of 10240), its knob turned after 10240 frames: the
// largest second difference from the turn on over the steady sound's (the
// larger of before the turn and long after it); 1 when the turn is as smooth
// as the sound itself.
double roughness(const Turn& turn, int block) {
    std::map<std::string, float> knobs = turn.setup;
    knobs[turn.knob] = turn.from;
    ModuleRig rig(turn.module, knobs);
    const int before = 10240, total = before + 24000;
    std::vector<float> out;
    for (int start = 0; start < total; start += block) {
        if (start == before) rig.set(turn.knob, turn.to);
        const int n = std::min(block, total - start);
        std::vector<std::vector<float>> inputs;
        if (turn.tone) {
            inputs.emplace_back(n);
            for (int i = 0; i < n; ++i)
                inputs[0][i] = 0.25f * static_cast<float>(
                                           std::sin(2.0 * M_PI * 1000.0 * (start + i) / 48000.0));
        }
        std::vector<Event> events;
        if (turn.note && start == 0) events.push_back(note_on(69, 127));
        const std::vector<float> part = rig.run(n, inputs, events);
        out.insert(out.end(), part.begin(), part.end());
    }
    const auto b = static_cast<size_t>(before), t = static_cast<size_t>(total);
    const double steady = std::max(largest_second_difference(out, b - 4800, b),
                                   largest_second_difference(out, t - 4800, t));
    return largest_second_difference(out, b - 1, b + 4800) / steady;
}

TEST(ModuleKnobGlide, LevelKnobsTurnedWhileSoundingDoNotStep) {
    const Turn turns[] = {
        {"vireon.mod.attenuverter", "amount", 1.0f, 0.25f, {}, true, false},
        {"vireon.mod.attenuverter", "offset", 0.0f, 0.5f, {}, true, false},
        {"vireon.mod.mixer", "level_1", 0.5f, 0.1f, {}, true, false},
        {"vireon.mod.vca", "level", 1.0f, 0.3f, {}, true, false},
        {"vireon.mod.vco",
         "level",
         0.5f,
         0.1f,
         {{"waveform", 0.0f}, {"coarse", 12.0f}},
         false,
         false},
        {"vireon.mod.wavetable", "level", 0.5f, 0.1f, {{"coarse", 12.0f}}, false, false},
        {"vireon.mod.fm", "gain", 1.0f, 0.3f, {}, false, true},
        {"vireon.mod.fm", "op1_level", 1.0f, 0.25f, {}, false, true},
        {"vireon.mod.fm", "op2_level", 0.0f, 0.5f, {}, false, true},
        {"vireon.mod.fm", "op3_level", 0.0f, 0.5f, {}, false, true},
        {"vireon.mod.fm", "op4_level", 0.0f, 0.5f, {}, false, true},
        {"vireon.mod.lfo", "depth", 1.0f, 0.25f, {{"rate_hz", 50.0f}, {"waveform", 1.0f}}, false,
         false},
    };
    for (const Turn& turn : turns) {
        for (const int block : {512, 64}) {
            EXPECT_LT(roughness(turn, block), 2.0)
                << turn.module << " " << turn.knob << " " << turn.from << " -> " << turn.to
                << ", blocks of " << block;
        }
    }
}

} // namespace
} // namespace vireon::engine::testing
