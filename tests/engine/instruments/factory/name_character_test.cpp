// Instruments sound like the words of their names: plucks and stabs die away
// while the key is held, pads swell in slowly, bright names sound brighter
// than mellow ones.
#include "engine/fft.h"
#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/patch_graph.h"

#include "tests/engine/instruments/graph_render_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

namespace vireon::engine {
namespace {

constexpr double kCharacterRate = 48000.0;
constexpr int kCharacterWindow = 960; // 20 ms
constexpr int kCharacterFrames = 36000;
constexpr int kKey = 60;

bool has_word(const std::string& name, const std::vector<std::string>& words) {
    std::istringstream in(name);
    std::string word;
    while (in >> word)
        if (std::find(words.begin(), words.end(), word) != words.end()) return true;
    return false;
}

// Channel 0 of `patch` holding key 60 for the whole render.
std::vector<float> held_note(const Patch& patch) {
    std::string error;
    PatchGraph g = build_patch_graph(patch, kCharacterRate, 256, 2, &error, nullptr, {});
    EXPECT_NE(g.graph, nullptr) << error;
    if (!g.graph) return {};
    Event on;
    on.type = EventType::NoteOn;
    on.key = kKey;
    on.velocity = 100;
    return testing::render_graph(*g.graph, kCharacterFrames, {{0, on}});
}

double rms(const std::vector<float>& x, int from) {
    double e = 0.0;
    for (int i = from; i < from + kCharacterWindow; ++i) e += double(x[i]) * x[i];
    return std::sqrt(e / kCharacterWindow);
}

struct Loudness {
    double loudest = 0.0;
    int loudestAt = 0; // first frame of the loudest window
    int reaches90 = 0; // first frame of the first window at 90% of the loudest
};

Loudness loudness(const std::vector<float>& x) {
    Loudness l;
    std::vector<double> windows;
    for (int at = 0; at + kCharacterWindow <= static_cast<int>(x.size());
         at += kCharacterWindow / 2) {
        windows.push_back(rms(x, at));
        if (windows.back() > l.loudest) l.loudest = windows.back(), l.loudestAt = at;
    }
    for (size_t i = 0; i < windows.size(); ++i)
        if (windows[i] >= 0.9 * l.loudest) {
            l.reaches90 = static_cast<int>(i) * kCharacterWindow / 2;
            break;
        }
    return l;
}

// Spectral centroid in Hz of the first 8192 frames (Hann window).
double centroid(const std::vector<float>& x) {
    constexpr size_t n = 8192;
    std::vector<std::complex<double>> spectrum(n);
    for (size_t i = 0; i < n; ++i)
        spectrum[i] = {x[i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / (n - 1))), 0.0};
    engine::fft(spectrum, false);
    double weighted = 0.0, total = 0.0;
    for (size_t k = 1; k < n / 2; ++k) {
        const double power = std::norm(spectrum[k]);
        weighted += power * double(k) * kCharacterRate / n;
        total += power;
    }
    return total > 0.0 ? weighted / total : 0.0;
}

TEST(FactoryNames, PlucksAndStabsDieAwayWhileHeld) {
    int checked = 0;
    for (const Patch& p : shared_builtin_patches()) {
        if (!has_word(p.name, {"Pluck", "Stab", "Slap", "Pizzicato"})) continue;
        SCOPED_TRACE(p.name);
        ++checked;
        const std::vector<float> audio = held_note(p);
        ASSERT_EQ(audio.size(), size_t(kCharacterFrames));
        const Loudness l = loudness(audio);
        EXPECT_LT(l.loudestAt, 2880); // loudest within the first 80 ms
        // Sustained leads lose about 3 dB by half a second; these lose more than 5.
        EXPECT_LT(20.0 * std::log10(rms(audio, 24000) / l.loudest + 1e-12), -5.0);
    }
    EXPECT_GE(checked, 9);
}

TEST(FactoryNames, PadsSwellIn) {
    int checked = 0;
    for (const Patch& p : shared_builtin_patches()) {
        if (!has_word(p.name, {"Pad"})) continue;
        SCOPED_TRACE(p.name);
        ++checked;
        const std::vector<float> audio = held_note(p);
        ASSERT_EQ(audio.size(), size_t(kCharacterFrames));
        EXPECT_GE(loudness(audio).reaches90, 4800); // 100 ms or more to reach 90%
    }
    EXPECT_GE(checked, 30);
}

TEST(FactoryNames, BrightNamesSoundBrighterThanMellowOnes) {
    double darkestBright = 1e9, brightestMellow = 0.0;
    for (const Patch& p : shared_builtin_patches()) {
        if (p.category != "synth") continue;
        const bool bright = has_word(p.name, {"Bright", "Brite", "Sizzle"});
        const bool mellow = has_word(p.name, {"Mellow", "Soft", "Cream", "Velour"});
        if (!bright && !mellow) continue;
        const double c = centroid(held_note(p));
        if (bright) darkestBright = std::min(darkestBright, c);
        if (mellow) brightestMellow = std::max(brightestMellow, c);
    }
    ASSERT_GT(brightestMellow, 0.0);
    EXPECT_GT(darkestBright, 1.5 * brightestMellow);
}

} // namespace
} // namespace vireon::engine
