// The opening of the sound card beside the window against the GUI thread: a
// card whose stream starts rendering before its open returns, taken over
// when it returns, or left behind by a quit while it still opens. CI runs it
// under ThreadSanitizer.
#include "app/device_opener.h"

#include "engine/audio_backend.h"
#include "engine/audio_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vireon::app {
namespace {

// What the test shares with its card, which may outlive the engine.
struct OpenerCheckState {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false; // the open may return
    bool destroyed = false;
    std::atomic<int> blocks{0};
    std::atomic<int> soundingBlocks{0};
    std::atomic<int> silentBlocksAfterMark{0};
    std::atomic<int> blocksAfterMark{0};
    std::atomic<bool> marked{false};

    void release() {
        const std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    bool waitFor(const std::function<bool()>& ready) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::minutes(1), ready);
    }
    void notify() {
        const std::lock_guard<std::mutex> lock(mutex);
        changed.notify_all();
    }
};

// A card whose device thread renders from inside its open, which then waits
// until the test releases it.
class OpenerCheckCard final : public engine::IAudioBackend {
public:
    explicit OpenerCheckCard(std::shared_ptr<OpenerCheckState> shared)
        : shared_(std::move(shared)) {}
    ~OpenerCheckCard() override {
        close();
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->destroyed = true;
        shared_->changed.notify_all();
    }

    std::string name() const override { return "check card"; }
    std::vector<engine::AudioDeviceInfo> outputDevices() override { return {{"c", "Check", true}}; }
    std::vector<engine::AudioDeviceInfo> inputDevices() override { return {}; }
    bool open(const engine::StreamSettings& settings, engine::RenderCallback callback, void* user,
              std::string*) override {
        running_.store(true);
        streamState_.store(engine::BackendState::Running);
        device_ = std::thread([this, callback, user, channels = settings.channels] {
            std::vector<float> block(static_cast<std::size_t>(64 * channels));
            while (running_.load()) {
                std::fill(block.begin(), block.end(), 0.0f);
                // A block counts after the mark only when it began after it: one
                // that began before may end after the mark, still sounding.
                const bool afterMark = shared_->marked.load();
                callback(user, block.data(), 64);
                const bool sounding =
                    std::any_of(block.begin(), block.end(), [](float v) { return v != 0.0f; });
                if (sounding) shared_->soundingBlocks.fetch_add(1);
                if (afterMark) {
                    shared_->blocksAfterMark.fetch_add(1);
                    if (!sounding) shared_->silentBlocksAfterMark.fetch_add(1);
                }
                shared_->blocks.fetch_add(1);
                shared_->notify();
                std::this_thread::yield();
            }
        });
        std::unique_lock<std::mutex> lock(shared_->mutex);
        shared_->changed.wait_for(lock, std::chrono::minutes(1),
                                  [this] { return shared_->released; });
        return true;
    }
    void close() override {
        running_.store(false);
        if (device_.joinable()) device_.join();
        streamState_.store(engine::BackendState::Closed);
    }
    engine::BackendState state() const override { return streamState_.load(); }
    engine::BackendStats stats() const override { return {}; }
    bool openCapture(const engine::StreamSettings&, engine::CaptureCallback, void*,
                     std::string*) override {
        return false;
    }
    void closeCapture() override {}

private:
    std::shared_ptr<OpenerCheckState> shared_;
    std::atomic<engine::BackendState> streamState_{engine::BackendState::Closed};
    std::atomic<bool> running_{false};
    std::thread device_;
};

// An engine on the card, readied for a stream with the test tone sounding.
std::unique_ptr<engine::AudioEngine> opener_check_engine(std::shared_ptr<OpenerCheckState> shared) {
    auto engine = std::make_unique<engine::AudioEngine>(std::make_unique<OpenerCheckCard>(shared));
    engine->set_test_tone(true, 0.5f);
    std::string error;
    engine::StreamSettings settings;
    settings.blockFrames = 64;
    EXPECT_TRUE(engine->prepare(settings, &error)) << error;
    return engine;
}

TEST(DeviceOpenerThreads, AStreamStartedInTheOpenRendersTheEngineAndIsTakenOver) {
    auto shared = std::make_shared<OpenerCheckState>();
    auto engine = opener_check_engine(shared);
    std::atomic<int> ready{0};
    auto opener = std::make_unique<DeviceOpener>(*engine, true, [&ready] { ready.fetch_add(1); });
    ASSERT_TRUE(shared->waitFor([&] { return shared->soundingBlocks.load() >= 8; }))
        << "the stream never reached the engine";
    EXPECT_EQ(ready.load(), 0);
    shared->release();
    const DeviceOpener::Outcome outcome = opener->take();
    EXPECT_TRUE(outcome.opened);
    EXPECT_EQ(outcome.driverName, "check card");
    EXPECT_EQ(ready.load(), 1);
    engine->stop();
    opener.reset();
    engine.reset();
    EXPECT_TRUE(shared->destroyed);
}

TEST(DeviceOpenerThreads, AQuitWhileTheStreamRendersSilencesItAndLeavesTheCardToTheOpening) {
    auto shared = std::make_shared<OpenerCheckState>();
    auto engine = opener_check_engine(shared);
    std::atomic<int> ready{0};
    auto opener = std::make_unique<DeviceOpener>(*engine, true, [&ready] { ready.fetch_add(1); });
    ASSERT_TRUE(shared->waitFor([&] { return shared->soundingBlocks.load() >= 8; }));

    ASSERT_TRUE(opener->abandon());
    shared->marked.store(true);
    // The engine goes while the card still renders and still opens.
    opener.reset();
    engine.reset();
    ASSERT_TRUE(shared->waitFor([&] { return shared->blocksAfterMark.load() >= 8; }));
    EXPECT_EQ(shared->silentBlocksAfterMark.load(), shared->blocksAfterMark.load());
    EXPECT_FALSE(shared->destroyed);

    shared->release();
    ASSERT_TRUE(shared->waitFor([&] { return shared->destroyed; }))
        << "the opening never let the card go";
    EXPECT_EQ(ready.load(), 0) << "an abandoned opening reported to the window";
}

} // namespace
} // namespace vireon::app
