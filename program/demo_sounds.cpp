/*
 * Computes the demo's drum hits and chord from formulas and stores them as WAV files. The two
 * write functions synthesise first and then go through write_if_absent, which drops the result
 * when the file exists. No state is kept between calls, so a sound comes out the same each time.
 */
#include "program/demo_sounds.h"

#include "engine/sample_format.h"
#include "services/audio_files/audio_writers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>

namespace vireon::app {

namespace {

constexpr int kRate = 44100;
constexpr int kHitFrames = 22050;
constexpr int kChordFrames = 88200;
constexpr double kTwoPi = 6.2831853;

// Existence alone counts: a file of that name gives true whatever it holds.
bool write_if_absent(const QString& folder, const QString& name, const std::vector<float>& samples,
                     int channels) {
    const QString path = QDir(folder).filePath(name);
    if (QFileInfo::exists(path)) return true;
    QDir().mkpath(folder);
    return services::write_wav(std::filesystem::path(QFile::encodeName(path).toStdString()),
                               samples, channels, kRate, engine::SampleFormat::pcm16, nullptr);
}

} // namespace

std::vector<float> demo_hit(DemoHit kind) {
    std::vector<float> samples(kHitFrames);
    std::uint32_t x = 12345;
    for (int i = 0; i < kHitFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double s = 0.0;
        // The kick's frequency is the slope of its phase, 140 + 300 * exp(-30 t) Hz: 440 at the
        // start, about 155 after 0.1 s.
        if (kind == DemoHit::kick) {
            // The phase is in cycles: the pitch falls from 440 Hz towards 140 Hz.
            s = std::sin(kTwoPi * (10.0 * (1.0 - std::exp(-30.0 * t)) + 140.0 * t)) *
                std::exp(-9.0 * t);
        } else {
            // Unsigned overflow wraps by definition, and the fixed seed repeats the same noise.
            // The upper 24 bits scaled by 2^-23 give 0 up to just under 2, shifted to -1 up to
            // just under 1.
            x = x * 1664525u + 1013904223u;
            const double noise = static_cast<double>(x >> 8) * std::ldexp(1.0, -23) - 1.0;
            s = kind == DemoHit::snare ? noise * std::exp(-20.0 * t)
                                       : 0.6 * noise * std::exp(-70.0 * t);
        }
        samples[static_cast<std::size_t>(i)] = static_cast<float>(0.9 * s);
    }
    return samples;
}

std::vector<float> demo_chord() {
    std::vector<float> samples(static_cast<std::size_t>(kChordFrames) * 2);
    for (int i = 0; i < kChordFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // Fades in and out over 0.25 s: 0.5 at t = 0.125, 0.4 at t = 1.9. Three sines at 0.3 stay
        // within 0.9.
        const double envelope = std::min(1.0, 4.0 * t) * std::min(1.0, 4.0 * (2.0 - t));
        const double s = 0.3 * envelope *
                         (std::sin(1382.300766 * t) + std::sin(1741.573301454 * t) +
                          std::sin(2071.1263704390003 * t));
        samples[static_cast<std::size_t>(i) * 2] = static_cast<float>(s);
        samples[static_cast<std::size_t>(i) * 2 + 1] = static_cast<float>(s);
    }
    return samples;
}

bool write_demo_hit(const QString& folder, const QString& name, DemoHit kind) {
    return write_if_absent(folder, name, demo_hit(kind), 1);
}

bool write_demo_chord(const QString& folder, const QString& name) {
    return write_if_absent(folder, name, demo_chord(), 2);
}

} // namespace vireon::app
