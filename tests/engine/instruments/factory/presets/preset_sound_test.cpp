// A variant sounds like its name: rendered next to its instrument's Default, a
// "Brighter" one has a higher spectral centroid, a "Longer" one decays later
// and a "Softer" one is quieter.
#include "engine/fft.h"
#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/factory/presets/patch_preset.h"
#include "engine/instruments/factory/presets/preset_bank.h"
#include "engine/instruments/patch_graph.h"
#include "services/analysis/loudness.h"

#include "tests/engine/instruments/graph_render_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <regex>
#include <string>
#include <vector>

namespace vireon::engine {
namespace {

constexpr double kRate = 48000.0;

enum class Promise { Brighter, Darker, Later, Quieter };

const char* promise_name(Promise promise) {
    switch (promise) {
    case Promise::Brighter:
        return "brighter";
    case Promise::Darker:
        return "darker";
    case Promise::Later:
        return "decays later";
    case Promise::Quieter:
        return "quieter";
    }
    return "";
}

enum class Kind { Filtered, Pad, Fm };

// Name words and what they promise, on the kinds of instrument whose knobs can
// keep the promise: the filter of a one- or two-oscillator instrument that
// plays more than a sine, the envelopes of pads and FM instruments.
// "Brighter" of "Dust Pad" is a dusty, duller variant despite its name.
struct NameRule {
    const char* pattern; // on the whole variant name
    Promise promise;
    std::vector<Kind> kinds;
};
const NameRule kRules[] = {
    {"^(Bright|Brighter)( .*)?$", Promise::Brighter, {Kind::Filtered, Kind::Pad}},
    {"^Darker( .*)?$", Promise::Darker, {Kind::Filtered, Kind::Pad}},
    {"^Softer$", Promise::Quieter, {Kind::Filtered, Kind::Pad}},
    {"^(Slow|Slower|Even Slower)( .*)?$", Promise::Later, {Kind::Pad, Kind::Fm}},
    {"^(Longer .*|Long Ring|Lingering)$", Promise::Later, {Kind::Fm}},
};
const std::pair<const char*, const char*> kExceptions[] = {{"Dust Pad", "Brighter"}};

Patch with_preset(Patch patch, const PatchPreset& preset) {
    for (const auto& [id, value] : preset.knobs) {
        const auto target = find_preset_knob_target(patch, id);
        if (!target) continue;
        const size_t module = static_cast<size_t>(target->module - patch.nodes.data());
        patch.nodes[module].knobs[id] = value;
    }
    return patch;
}

std::vector<float> render(const Patch& patch, int frames, int releaseFrame) {
    std::string error;
    PatchGraph built = build_patch_graph(patch, kRate, 256, 1, &error, nullptr, {});
    if (!built.graph) throw std::runtime_error(error);
    Event on;
    on.type = EventType::NoteOn;
    on.key = 60;
    on.velocity = 100;
    Event off = on;
    off.type = EventType::NoteOff;
    off.velocity = 0;
    return testing::render_graph(*built.graph, frames, {{0, on}, {releaseFrame, off}}, 256, kRate);
}

double spectral_centroid(const std::vector<float>& audio) {
    const size_t n = 8192;
    std::vector<std::complex<double>> bins(n);
    for (size_t i = 0; i < n && i < audio.size(); ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (n - 1));
        bins[i] = audio[i] * window;
    }
    engine::fft(bins, false);
    double weighted = 0.0;
    double total = 0.0;
    for (size_t k = 1; k < n / 2; ++k) {
        const double magnitude = std::abs(bins[k]);
        weighted += magnitude * k * kRate / n;
        total += magnitude;
    }
    return total > 0.0 ? weighted / total : 0.0;
}

// The time by which the sound's energy is, on average, heard.
double energy_time(const std::vector<float>& audio) {
    double weighted = 0.0;
    double total = 0.0;
    for (size_t i = 0; i < audio.size(); ++i) {
        const double energy = double(audio[i]) * audio[i];
        weighted += energy * i;
        total += energy;
    }
    return total > 0.0 ? weighted / total / kRate : 0.0;
}

// Loudness as heard (K-weighted), not the plain level: a lower cutoff on a
// resonant filter can raise the level while the note sounds softer.
double loudness(const std::vector<float>& audio) {
    return services::measure_loudness(audio, audio.size(), 1, kRate).integratedLufs;
}

Kind kind_of(const Patch& patch) {
    if (patch.category == "fm") return Kind::Fm;
    if (patch.category == "pad") return Kind::Pad;
    return Kind::Filtered;
}

bool plays_sine(const Patch& patch) {
    const auto waveform = find_preset_knob_target(patch, "waveform");
    return waveform && waveform->own_value("waveform") == 0.0;
}

const Patch& sounding_instrument_named(const std::string& name) {
    for (const Patch& patch : shared_builtin_patches()) {
        if (patch.name == name) return patch;
    }
    throw std::runtime_error("no instrument " + name);
}

TEST(PresetSound, VariantsSoundLikeTheirNames) {
    int checked = 0;
    for (const PatchPreset& preset : builtin_presets()) {
        bool excepted = false;
        for (const auto& [instrument, name] : kExceptions) {
            excepted |= preset.patch == instrument && preset.name == name;
        }
        if (excepted) continue;
        const Patch& base = sounding_instrument_named(preset.patch);
        const Kind kind = kind_of(base);
        for (const NameRule& rule : kRules) {
            if (std::find(rule.kinds.begin(), rule.kinds.end(), kind) == rule.kinds.end() ||
                !std::regex_match(preset.name, std::regex(rule.pattern))) {
                continue;
            }
            // A sine has no overtones for a filter to open or close.
            if (rule.promise != Promise::Later && plays_sine(base)) continue;
            SCOPED_TRACE(preset.patch + " / " + preset.name + ": " + promise_name(rule.promise));
            ++checked;
            const Patch variant = with_preset(base, preset);
            if (rule.promise == Promise::Later) {
                const int frames = static_cast<int>(kRate * 2.0);
                const int release = static_cast<int>(kRate * 0.3);
                EXPECT_GT(energy_time(render(variant, frames, release)),
                          energy_time(render(base, frames, release)));
                continue;
            }
            const int frames = static_cast<int>(kRate * 0.5);
            const std::vector<float> before = render(base, frames, frames);
            const std::vector<float> after = render(variant, frames, frames);
            ASSERT_TRUE(testing::all_finite(after));
            switch (rule.promise) {
            case Promise::Brighter:
                EXPECT_GT(spectral_centroid(after), spectral_centroid(before));
                break;
            case Promise::Darker:
                EXPECT_LT(spectral_centroid(after), spectral_centroid(before));
                break;
            case Promise::Quieter:
                EXPECT_LT(loudness(after), loudness(before));
                break;
            case Promise::Later:
                break;
            }
        }
    }
    EXPECT_GT(checked, 60);
}

} // namespace
} // namespace vireon::engine
