// A microphone take written while the capture thread keeps delivering, its
// track deleted half-way. CI runs it under ThreadSanitizer.
#include "app/audio_controller.h"
#include "app/project_controller.h"

#include "engine/wav_reader.h"
#include "tests/support/controller_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <thread>
#include <vector>

namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;

// One block is 10 ms at 48 kHz.
constexpr std::size_t kTakeBlock = 480;
constexpr std::size_t kBlocks = 1000; // 10 s at 48 kHz

// Sample i of a 1 kHz tone at half scale. It depends on the index alone, so the capture thread and
// the final comparison arrive at the same values without sharing a buffer.
float sineAt(std::size_t i) {
    return 0.5f *
           static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0));
}

class RecordingThreadsTest : public ::testing::Test, protected ProjectFixture {};

TEST_F(RecordingThreadsTest, ATakeIsWrittenWhileTheCaptureThreadDelivers) {
    const QString voice = project->addAudioTrack();
    project->startRecording(voice);
    ASSERT_TRUE(project->recording());

    std::atomic<std::size_t> delivered{0};
    // Plays the part of the capture thread. The sample index runs on across blocks, so the tone
    // has no seams, and delivered counts the blocks the backend took.
    std::thread microphone([&] {
        std::vector<float> block(kTakeBlock);
        for (std::size_t b = 0; b < kBlocks; ++b) {
            for (std::size_t i = 0; i < kTakeBlock; ++i) block[i] = sineAt(b * kTakeBlock + i);
            if (backend->pushCapture(block)) delivered.fetch_add(1);
        }
    });
    bool deleted = false;
    while (delivered.load() < kBlocks) {
        audio->drainCapture();
        // The track goes after 500 blocks, 5 s into the take, while the other thread is still
        // pushing. The recording itself goes on and must still be saved.
        if (!deleted && delivered.load() >= kBlocks / 2) {
            project->removeTrack(voice);
            deleted = true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    microphone.join();
    project->stopRecording();

    ASSERT_TRUE(project->message().contains("Recording-1.wav")) << project->message().toStdString();
    engine::AudioData file;
    std::string error;
    ASSERT_TRUE(engine::load_wav_file(
        QDir(data.folder("samples")).filePath("Recording-1.wav").toStdString(), file, &error))
        << error;
    const std::uint64_t dropped = audio->droppedCaptureSamples();
    // Each of the 1000 * 480 = 480000 samples is either in the file or counted as dropped.
    EXPECT_EQ(static_cast<std::uint64_t>(file.frames) + dropped, kBlocks * kTakeBlock);
    // A dropped block would shift all samples after it, so values are compared only for a complete
    // take. The tolerance is one 16-bit step.
    if (dropped == 0) {
        for (std::size_t i = 0; i < file.samples.size(); ++i)
            ASSERT_NEAR(file.samples[i], sineAt(i), 1.0 / 32767.0) << "sample " << i;
    }
}

} // namespace
} // namespace vireon::app
