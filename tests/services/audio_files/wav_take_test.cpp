/*
 * Records takes through WavTakeWriter into a ".part" file, then checks the two ways such a file
 * becomes a finished WAV: finish() after normal appends, and recover_wav_take() after a writer
 * that never finished. Audio is compared by loading the result with the engine's own reader. The
 * tests also require that existing files are not replaced and that recovery leaves files it
 * refuses unchanged.
 */
#include "services/audio_files/wav_take.h"

#include "engine/wav_reader.h"
#include "tests/core/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vireon::services {
namespace {

using core::testing::read_file;
using core::testing::TempFolder;
using core::testing::write_file;
using engine::AudioData;
using engine::load_wav_file;

// A 1 kHz sine at 48 kHz, interleaved over `channels` with a phase per channel.
std::vector<float> sine(std::size_t frames, int channels, std::size_t from = 0) {
    // One cycle lasts 48 frames. Passing the running frame count as `from` continues the wave
    // across blocks, so a lost or repeated block shows up as a mismatch. Channel c is shifted by c
    // radians, which makes swapped channels differ.
    std::vector<float> out;
    for (std::size_t i = from; i < from + frames; ++i)
        for (int c = 0; c < channels; ++c)
            out.push_back(0.5f *
                          static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 48000.0 + c)));
    return out;
}

// Uses EXPECT because ASSERT needs a function returning void. After a failed load the caller still
// carries on with whatever data holds.
AudioData load(const std::filesystem::path& path) {
    AudioData data;
    std::string error;
    EXPECT_TRUE(load_wav_file(path, data, &error)) << error;
    return data;
}

// The size check comes first because the loop indexes both vectors by the first one's length. The
// tolerance is one 16-bit step, to allow for rounding on the way to disk. A failed ASSERT leaves
// only this helper, not the calling test.
void expectSameAudio(const std::vector<float>& read, const std::vector<float>& written) {
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i)
        ASSERT_NEAR(read[i], written[i], 1.0 / 32767.0) << "sample " << i;
}

TEST(WavTake, AppendsReadBackAsOneFileUnderTheFinalName) {
    TempFolder folder;
    for (const int channels : {1, 2}) {
        const auto part = folder.path() / ("take" + std::to_string(channels) + ".wav.part");
        const auto final = folder.path() / ("take" + std::to_string(channels) + ".wav");
        WavTakeWriter take;
        std::string error;
        ASSERT_TRUE(take.open(part, channels, 48000, &error)) << error;
        std::vector<float> all;
        std::size_t at = 0;
        // An empty append in the middle must succeed and add nothing. The total is 1440 + 1 + 0 +
        // 20000 = 21441 frames.
        for (const std::size_t frames : {1440u, 1u, 0u, 20000u}) {
            const std::vector<float> block = sine(frames, channels, at);
            ASSERT_TRUE(take.append(block, &error)) << error;
            all.insert(all.end(), block.begin(), block.end());
            at += frames;
        }
        EXPECT_EQ(take.frames(), at);
        ASSERT_TRUE(take.finish(final, &error)) << error;
        EXPECT_FALSE(std::filesystem::exists(part));
        const AudioData data = load(final);
        EXPECT_EQ(data.channels, channels);
        EXPECT_EQ(data.sampleRate, 48000.0);
        EXPECT_EQ(data.frames, static_cast<std::int64_t>(at));
        expectSameAudio(data.samples, all);
    }
}

TEST(WavTake, NeitherOpenNorFinishReplacesAFile) {
    TempFolder folder;
    const auto part = folder.path() / "Recording-1.wav.part";
    const auto final = folder.path() / "Recording-1.wav";
    write_file(part, "someone else's");
    WavTakeWriter take;
    std::string error;
    EXPECT_FALSE(take.open(part, 1, 48000, &error));
    EXPECT_EQ(read_file(part), "someone else's");

    std::filesystem::remove(part);
    // The same writer object is opened again, so a refused open must leave it usable.
    ASSERT_TRUE(take.open(part, 1, 48000, &error)) << error;
    ASSERT_TRUE(take.append(sine(100, 1), &error));
    // The final name is taken only after the take is open, so finish() itself has to notice the
    // file.
    write_file(final, "an older take");
    EXPECT_FALSE(take.finish(final, &error));
    EXPECT_EQ(read_file(final), "an older take");
    EXPECT_TRUE(std::filesystem::exists(part)); // left for recovery
}

// What a killed take leaves: the appended blocks and perhaps part of a frame.
TEST(WavTake, RecoveryKeepsEveryWholeFrameAppended) {
    struct Case {
        int channels;
        std::size_t frames;
        std::string tail; // bytes of a write cut short
    } cases[] = {{1, 48000, ""}, {1, 4800, "\x01"}, {2, 999, "\x01\x02\x03"}, {2, 0, ""}};
    TempFolder folder;
    int n = 0;
    for (const Case& c : cases) {
        const auto part = folder.path() / ("cut" + std::to_string(++n) + ".wav.part");
        const auto final = folder.path() / ("cut" + std::to_string(n) + ".wav");
        const std::vector<float> samples = sine(c.frames, c.channels);
        {
            // The inner scope destroys the writer before the tail is added, so its appended blocks
            // come first in the file.
            WavTakeWriter take;
            std::string error;
            ASSERT_TRUE(take.open(part, c.channels, 48000, &error)) << error;
            ASSERT_TRUE(take.append(samples, &error)) << error;
        } // never finished
        // The temporary stream closes at the end of this statement, so the tail is written before
        // recovery opens the file.
        std::ofstream(part, std::ios::binary | std::ios::app) << c.tail;

        // Starts at 99 so that the empty take passes only if recovery really stores 0.
        std::uint64_t frames = 99;
        std::string error;
        ASSERT_TRUE(recover_wav_take(part, final, &frames, &error)) << error;
        EXPECT_EQ(frames, c.frames);
        EXPECT_FALSE(std::filesystem::exists(part));
        // An empty take must still succeed and lose its part file, but there is no audio to
        // compare.
        if (c.frames == 0) continue;
        const AudioData data = load(final);
        EXPECT_EQ(data.frames, static_cast<std::int64_t>(c.frames));
        expectSameAudio(data.samples, samples);
    }
}

TEST(WavTake, RecoveryLeavesOtherFilesAlone) {
    TempFolder folder;
    using namespace std::string_literals;
    // Empty, short, no header, and a float WAV header.
    const std::string notATake[] = {""s, "RIFF"s, std::string(60, 'x'),
                                    "RIFF\0\0\0\0WAVEfmt \x12\0\0\0\x03\0\x01\0"s +
                                        std::string(40, '\0')};
    int n = 0;
    for (const std::string& bytes : notATake) {
        const auto part = folder.path() / ("other" + std::to_string(++n) + ".wav.part");
        write_file(part, bytes);
        // Declared inside the loop so that a message from an earlier case can't satisfy the check
        // below.
        std::string error;
        EXPECT_FALSE(recover_wav_take(part, folder.path() / "other.wav", nullptr, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(read_file(part), bytes);
        // All cases share this target name and it must stay absent, so no refusal can come from
        // the name being taken.
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "other.wav"));
    }
}

} // namespace
} // namespace vireon::services
