// The render worker's thread posting finished jobs to the GUI thread through
// the event loop's scheduler; CI runs it under ThreadSanitizer.
#include "app/event_loop_scheduler.h"
#include "tests/app/playback_songs.h"
#include "tests/support/controller_fixture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace vireon::testing {
namespace {

TEST(PostedCallThreads, PostsFromTwoThreadsRunOnTheLoopsThreadAndHandOverTheirData) {
    app::EventLoopScheduler scheduler;
    std::mutex handOver;
    std::vector<int> sent; // under handOver
    std::vector<int> received;
    // Takes everything sent so far and not one value per call, so the result is right even if
    // several posts end in a single run.
    const auto call = scheduler.postedCall([&] {
        const std::lock_guard<std::mutex> lock(handOver);
        received.insert(received.end(), sent.begin(), sent.end());
        sent.clear();
    });
    std::atomic<int> running{2};
    auto poster = [&](int from) {
        for (int i = 0; i < 500; ++i) {
            {
                const std::lock_guard<std::mutex> lock(handOver);
                // The value is stored before the post. The other way round, the last run could
                // come before the value and leave it behind.
                sent.push_back(from + i);
            }
            call->post();
        }
        // Counted down only after the last post, so the loop below keeps handling events while a
        // thread may still be posting.
        --running;
    };
    std::thread first(poster, 0);
    std::thread second(poster, 1000);
    while (running.load() > 0) QCoreApplication::processEvents();
    first.join();
    second.join();
    // A post made just before the counter reached zero may still be waiting, so the events are
    // handled once more after both joins.
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 1000u);
}

class RenderResultThreads : public ::testing::Test, protected ProjectFixture {};

TEST_F(RenderResultThreads, EditsWhilePlayingEndWithTheLastMixTakenByTheEventLoop) {
    project->resetDocument(app::test_songs::songOf({app::test_songs::leadTrack()}), "");
    transport->play();
    ASSERT_TRUE(transport->playing());
    // The mix that is live before the edits, kept to tell when a newer one has been taken.
    const auto first = project->livePalette();
    for (int round = 0; round < 8; ++round) {
        project->addTrack();
        // Some rounds let the event loop in while the worker builds.
        if (round % 2 == 0) QCoreApplication::processEvents();
        backend->renderBlocks(2);
    }
    // The time limit turns a result that never arrives into a failed check below instead of an
    // endless wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (project->livePalette() == first && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_NE(project->livePalette(), first);
    transport->stop();
}

} // namespace
} // namespace vireon::testing
