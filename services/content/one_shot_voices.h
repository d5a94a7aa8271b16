#pragma once

// The synthesised one-shot voices behind the ready-made drum kit and the
// one-shot library; used by those writers (and their tests) only.

#include <cstdint>
#include <functional>
#include <vector>

namespace vireon::services::voices {

// Evaluates perSample(i, t, out) for every frame of trunc(rate × seconds)
// frames; nothing is normalised or clipped.
std::vector<float> render_voice(double seconds,
                                const std::function<void(int, double, double&)>& perSample,
                                int sampleRate);

// The seeded noise of a voice: one value in -1..1 per call.
struct Noise {
    std::uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

std::vector<float> kick(int sampleRate);
std::vector<float> snare(int sampleRate);
std::vector<float> clap(int sampleRate);
std::vector<float> rim(int sampleRate);
std::vector<float> tom(double frequencyHz, int sampleRate);
std::vector<float> hat(bool open, int sampleRate);
std::vector<float> ride(int sampleRate);
std::vector<float> crash(int sampleRate);
std::vector<float> cowbell(int sampleRate);
std::vector<float> bongo(double frequencyHz, int sampleRate);
std::vector<float> conga(double frequencyHz, int sampleRate);
std::vector<float> shaker(int sampleRate);
std::vector<float> tambourine(int sampleRate);
std::vector<float> claves(int sampleRate);
std::vector<float> wood_block(int sampleRate);
std::vector<float> mute_triangle(int sampleRate);
std::vector<float> snap(int sampleRate);
std::vector<float> stick(int sampleRate);
std::vector<float> maracas(int sampleRate);
std::vector<float> cabasa(int sampleRate);
std::vector<float> agogo(double frequencyHz, int sampleRate);
std::vector<float> crotale(int sampleRate);
std::vector<float> guiro(int sampleRate);
std::vector<float> bass_808(int sampleRate);
std::vector<float> bass_saw_stab(int sampleRate);
std::vector<float> synth_pluck(int sampleRate);
std::vector<float> synth_bell(int sampleRate);
std::vector<float> synth_blip(int sampleRate);
std::vector<float> foley_pop(int sampleRate);
std::vector<float> foley_click(int sampleRate);
std::vector<float> foley_whoosh(int sampleRate);
std::vector<float> foley_water_drip(int sampleRate);
std::vector<float> fx_riser(int sampleRate);
std::vector<float> fx_boom(int sampleRate);
std::vector<float> fx_zap(int sampleRate);
std::vector<float> fx_glitch(int sampleRate);

} // namespace vireon::services::voices
