// The start on a slow sound card: the window draws while the card is still
// opening, shows the card's status once it is open, and quits without
// waiting for it.
#include "tests/journey/journey_window.h"

#include "app/audio_controller.h"
#include "engine/audio_backend.h"

#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace vireon::journey {
namespace {

// What a slow sound card's open waits for: the test lets it return. It gives
// up waiting after a minute, so that a start that waits for it ends.
class SlowCardLatch {
public:
    // The release is for good: nothing sets released_ back to false. A wait that begins later
    // returns at once, and TearDown may release again after a test has done so.
    void release() {
        const std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    void waitForRelease() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is checked before sleeping, so a release that came first is not missed,
        // and a wake-up from mark() only sends the waiter back to sleep. The result is dropped:
        // after a minute the card opens as if released.
        changed_.wait_for(lock, std::chrono::minutes(1), [this] { return released_; });
    }
    // Takes a pointer to member so that one locked routine serves all the flags:
    // mark(&SlowCardLatch::destroyed) sets destroyed.
    void mark(bool SlowCardLatch::*flag) {
        const std::lock_guard<std::mutex> lock(mutex_);
        this->*flag = true;
        changed_.notify_all();
    }
    bool seen(bool SlowCardLatch::*flag) {
        const std::lock_guard<std::mutex> lock(mutex_);
        return this->*flag;
    }

    // Plain bools guarded by mutex_: go through mark() and seen(), since the card's thread may
    // write while the test polls.
    bool openEntered = false;
    bool openReturned = false;
    bool closedAfterOpen = false;
    bool destroyed = false;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

// A sound card whose open takes until the latch is released.
class SlowOpeningCard final : public engine::IAudioBackend {
public:
    explicit SlowOpeningCard(std::shared_ptr<SlowCardLatch> latch) : latch_(std::move(latch)) {}
    ~SlowOpeningCard() override { latch_->mark(&SlowCardLatch::destroyed); }

    std::string name() const override { return "slow card"; }
    std::vector<engine::AudioDeviceInfo> outputDevices() override {
        return {{"slow", "Slow speakers", true}};
    }
    std::vector<engine::AudioDeviceInfo> inputDevices() override { return {}; }
    bool open(const engine::StreamSettings& settings, engine::RenderCallback, void*,
              std::string*) override {
        // Marked before blocking, so a test can tell an open in progress from one not yet begun.
        latch_->mark(&SlowCardLatch::openEntered);
        latch_->waitForRelease();
        stats_.set_format(settings.blockFrames, settings.sampleRate);
        // Until the release state() still reads Closed; Running is stored before openReturned is
        // marked.
        state_.store(engine::BackendState::Running);
        latch_->mark(&SlowCardLatch::openReturned);
        return true;
    }
    void close() override {
        // The exchange lets only a close that finds the card Running leave a mark; a close before
        // the open has finished, or a second one, marks nothing.
        if (state_.exchange(engine::BackendState::Closed) == engine::BackendState::Running)
            latch_->mark(&SlowCardLatch::closedAfterOpen);
    }
    engine::BackendState state() const override { return state_.load(); }
    engine::BackendStats stats() const override { return stats_; }
    bool openCapture(const engine::StreamSettings&, engine::CaptureCallback, void*,
                     std::string*) override {
        return false;
    }
    void closeCapture() override {}

private:
    std::shared_ptr<SlowCardLatch> latch_;
    std::atomic<engine::BackendState> state_{engine::BackendState::Closed};
    engine::BackendStats stats_;
};

class SlowCardStart : public ::testing::Test {
protected:
    std::unique_ptr<JourneyWindow> start() {
        // The factory captures a copy of the shared pointer, not the fixture, so a card that
        // outlives the window still has a latch to mark.
        auto latch = latch_;
        return std::make_unique<JourneyWindow>(
            folder_.filePath(QStringLiteral("data")), QStringList{},
            [latch](const std::string&) { return std::make_unique<SlowOpeningCard>(latch); });
    }

    void TearDown() override {
        // The card's thread ends before the next test.
        latch_->release();
        // qWaitFor keeps handling events between polls, so work queued to this thread can still
        // run while the card is let go.
        const bool ended =
            QTest::qWaitFor([this] { return latch_->seen(&SlowCardLatch::destroyed); }, 30000);
        EXPECT_TRUE(ended) << "the slow card was never let go";
    }

    QTemporaryDir folder_;
    std::shared_ptr<SlowCardLatch> latch_ = std::make_shared<SlowCardLatch>();
};

TEST_F(SlowCardStart, TheWindowDrawsWhileTheCardOpensAndShowsItOpenAfterwards) {
    auto journey = start();
    ASSERT_TRUE(journey->loaded());
    QQuickWindow* window = journey->window();
    bool drawn = false;
    // With the window as context, a frameSwapped sent from a render thread is queued to the
    // window's thread, so drawn needs no lock.
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&drawn] { drawn = true; });
    window->update();
    ASSERT_TRUE(journey->until([&drawn] { return drawn; }));
    EXPECT_FALSE(latch_->seen(&SlowCardLatch::openReturned))
        << "the first frame waited for the sound card";
    // Makes sure the status checks below describe an open that is under way.
    ASSERT_TRUE(journey->until([this] { return latch_->seen(&SlowCardLatch::openEntered); }));

    app::AudioController& audio = journey->program().audio();
    EXPECT_FALSE(audio.engineRunning());
    EXPECT_EQ(audio.status(), QStringLiteral("Stopped"));

    latch_->release();
    ASSERT_TRUE(
        journey->until([&audio] { return audio.status() == QStringLiteral("Sound card open"); }));
    EXPECT_TRUE(audio.engineRunning());
    EXPECT_FALSE(audio.problem());
    EXPECT_EQ(audio.driverName(), QStringLiteral("slow card"));
    ASSERT_EQ(audio.devices().size(), 1);
}

TEST_F(SlowCardStart, QuittingWhileTheCardOpensNeitherWaitsNorLeavesItOpen) {
    auto journey = start();
    ASSERT_TRUE(journey->loaded());
    ASSERT_TRUE(journey->until([this] { return latch_->seen(&SlowCardLatch::openEntered); }));
    // The latch is still held here. A quit that waited for the card would block until the
    // one-minute limit, and openReturned would then be true.
    journey.reset();
    EXPECT_FALSE(latch_->seen(&SlowCardLatch::openReturned)) << "quitting waited for the card";

    // The open that returns after the quit is closed and let go.
    latch_->release();
    // The destructor's mark comes last, so once it is seen the two checks below need no waiting of
    // their own.
    ASSERT_TRUE(QTest::qWaitFor([this] { return latch_->seen(&SlowCardLatch::destroyed); }, 30000));
    EXPECT_TRUE(latch_->seen(&SlowCardLatch::openReturned));
    EXPECT_TRUE(latch_->seen(&SlowCardLatch::closedAfterOpen));
}

} // namespace
} // namespace vireon::journey
