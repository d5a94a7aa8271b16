#pragma once

#include <QString>

#include <vector>

namespace vireon::app {

enum class DemoHit { kick = 0, snare = 1, hat = 2 };

// 0.5 s of mono audio at 44100 Hz.
std::vector<float> demo_hit(DemoHit kind);
// 2 s of an A major triad, interleaved stereo at 44100 Hz.
std::vector<float> demo_chord();

// Writes the sound as a 16-bit WAV at 44100 Hz to folder + "/" + name unless
// a file of that name is already there (the user's own file is never
// replaced). True when the file is there afterwards.
bool write_demo_hit(const QString& folder, const QString& name, DemoHit kind);
bool write_demo_chord(const QString& folder, const QString& name);

} // namespace vireon::app
