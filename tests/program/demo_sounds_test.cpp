// The demo drum hits and the demo chord, and that they never replace a file.
#include "program/demo_sounds.h"

#include "engine/wav_reader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vireon::app {
namespace {

float peak(const std::vector<float>& samples) {
    float top = 0.0f;
    for (float s : samples) top = std::max(top, std::fabs(s));
    return top;
}

TEST(DemoSounds, HitsFollowTheirFormulas) {
    const std::vector<float> kick = demo_hit(DemoHit::kick);
    const std::vector<float> snare = demo_hit(DemoHit::snare);
    const std::vector<float> hat = demo_hit(DemoHit::hat);
    ASSERT_EQ(kick.size(), 22050u);
    ASSERT_EQ(snare.size(), 22050u);
    EXPECT_FLOAT_EQ(kick[0], 0.0f);
    // The generator starts again at 12345 for every file: first value of x*1664525+1013904223.
    const std::uint32_t x = 12345u * 1664525u + 1013904223u;
    const double first = static_cast<double>(x >> 8) * std::ldexp(1.0, -23) - 1.0;
    EXPECT_FLOAT_EQ(snare[0], static_cast<float>(0.9 * first));
    EXPECT_FLOAT_EQ(hat[0], static_cast<float>(0.9 * 0.6 * first));
    // A decaying kick: the last tenth is far quieter than the first.
    const std::vector<float> head(kick.begin(), kick.begin() + 2205);
    const std::vector<float> tail(kick.end() - 2205, kick.end());
    EXPECT_GT(peak(head), 0.5f);
    EXPECT_LT(peak(tail), 0.05f);
    EXPECT_LE(peak(snare), 0.9f);
    EXPECT_LE(peak(hat), 0.9f * 0.6f);
}

TEST(DemoSounds, ChordIsStereoAndBounded) {
    const std::vector<float> chord = demo_chord();
    ASSERT_EQ(chord.size(), 88200u * 2);
    EXPECT_FLOAT_EQ(chord[0], 0.0f);
    EXPECT_FLOAT_EQ(chord[1], 0.0f);
    for (std::size_t i = 0; i < chord.size(); i += 2) ASSERT_EQ(chord[i], chord[i + 1]);
    EXPECT_LE(peak(chord), 0.9f);
    EXPECT_GT(peak(chord), 0.5f);
}

TEST(DemoSounds, WrittenAsSixteenBitWavOnlyWhenAbsent) {
    QTemporaryDir folder;
    const QString samples = folder.filePath("samples");
    ASSERT_TRUE(write_demo_hit(samples, "Kick.wav", DemoHit::kick));
    ASSERT_TRUE(write_demo_chord(samples, "Demo chord.wav"));
    engine::AudioData kick;
    std::string error;
    ASSERT_TRUE(engine::load_wav_file(QDir(samples).filePath("Kick.wav").toStdString(), kick, &error))
        << error;
    EXPECT_EQ(kick.channels, 1);
    EXPECT_EQ(kick.sampleRate, 44100.0);
    EXPECT_EQ(kick.frames, 22050);
    // 16-bit samples: the kick read back within a step or two of the computed one.
    const std::vector<float> computed = demo_hit(DemoHit::kick);
    for (std::size_t i = 0; i < computed.size(); i += 97)
        ASSERT_NEAR(kick.samples[i], computed[i], 2.0 / 32768.0) << i;

    // The user's own file of that name stays as it was.
    for (const char* name : {"Snare.wav", "Demo chord.wav"}) {
        QFile mine(QDir(samples).filePath(name));
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
        mine.write("my own take");
        mine.close();
    }
    EXPECT_TRUE(write_demo_hit(samples, "Snare.wav", DemoHit::snare));
    EXPECT_TRUE(write_demo_chord(samples, "Demo chord.wav"));
    for (const char* name : {"Snare.wav", "Demo chord.wav"}) {
        QFile mine(QDir(samples).filePath(name));
        ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
        EXPECT_EQ(mine.readAll(), QByteArray("my own take")) << name;
    }
}

} // namespace
} // namespace vireon::app
