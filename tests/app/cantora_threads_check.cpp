// The sung-note worker against the GUI thread; CI runs it under ThreadSanitizer.
#include "app/audio_controller.h"
#include "app/cantora_controller.h"
#include "app/sung_note_worker.h"
#include "tests/app/creative_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace vireon::testing {
namespace {

TEST(SungNoteWorker, OnlyTheLatestOfManyTakesIsReadAndTheLastAlwaysArrives) {
    app::SungNoteWorker worker;
    // One shared, constant take serves every submit, so neither thread has to lock the samples.
    const auto take = std::make_shared<const std::vector<float>>(
        sungLine({{60, 0, 8000}}, 44100, 8000));
    std::uint64_t last = 0;
    for (std::uint64_t generation = 1; generation <= 40; ++generation) {
        worker.submit(take, 44100, generation);
        // This may come back empty: the worker may not be done, or a newer submit may have
        // replaced the job. A result is never newer than the last submit.
        if (auto result = worker.take()) {
            EXPECT_LE(result->generation, generation);
            last = result->generation;
        }
    }
    worker.waitIdle();
    // The loop may already have taken result 40, in which case nothing is left here; last then
    // still holds 40, so an empty answer is no failure.
    const auto result = worker.take();
    if (result) last = result->generation;
    EXPECT_EQ(last, 40u);
    EXPECT_FALSE(worker.busy());
}

TEST(SungNoteWorker, GoesAwayWhileAJobRuns) {
    auto worker = std::make_unique<app::SungNoteWorker>();
    worker->submit(std::make_shared<const std::vector<float>>(
                       sungLine({{60, 0, 44100}}, 44100, 44100)),
                   44100, 1);
    // Destroying the worker has to wait for its thread even in the middle of a job; a hang, a
    // crash or a ThreadSanitizer report is what would fail here.
    worker.reset(); // joins
    SUCCEED();
}

class CantoraThreads : public CreativeFixture {};

TEST_F(CantoraThreads, ACaptureThreadFeedsTheTakeWhileTheWorkerReadsTheLastOne) {
    bridge->setValue("audio.sample_rate", "44100");
    app::CantoraController cantora(*audio, *instrument, *project, 44100);
    cantora.setRecord(true);
    const std::vector<float> voice = sungLine({{67, 0, 22050}}, 44100, 22050);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(cantora.startListening());
        std::atomic<bool> done{false};
        std::thread microphone([&] {
            // Ten blocks of 2205 samples, 50 ms each, pushed without pause while the test's own
            // thread drains.
            for (std::size_t at = 0; at < voice.size(); at += 2205)
                backend->pushCapture(std::vector<float>(
                    voice.begin() + static_cast<std::ptrdiff_t>(at),
                    voice.begin() + static_cast<std::ptrdiff_t>(std::min(voice.size(), at + 2205))));
            done = true;
        });
        while (!done) audio->drainCapture();
        microphone.join();
        cantora.stopListening(); // hands the take to the worker
        if (round < 2) continue; // the next start replaces a take being read
        cantora.finishTracking();
        // Three takes were sung, but one note is left: the results of the replaced ones must not
        // be added.
        ASSERT_EQ(cantora.notes().size(), 1);
        EXPECT_EQ(cantora.notes().front().toMap().value("pitch").toInt(), 67);
    }
}

} // namespace
} // namespace vireon::testing
