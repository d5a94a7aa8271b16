#include "app/device_opener.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

namespace vireon::app {

struct DeviceOpener::Job {
    // The engine the stream renders into; null once abandoned, after which
    // the stream plays silence until the opener closes it.
    std::atomic<engine::AudioEngine*> engine{nullptr};
    std::atomic<int> rendering{0};
    engine::IAudioBackend* backend = nullptr;
    engine::StreamSettings settings;
    bool open = false;
    std::function<void()> ready;

    std::mutex mutex; // guards the fields below
    bool finished = false;
    bool abandoned = false;
    std::unique_ptr<engine::IAudioBackend> orphan; // the backend of an abandoned run
    Outcome outcome;

    // Device thread: no allocation, no lock.
    static void render(void* user, float* out, int frames) {
        auto* job = static_cast<Job*>(user);
        job->rendering.fetch_add(1);
        if (engine::AudioEngine* target = job->engine.load())
            target->render(out, frames);
        else
            std::fill_n(out, static_cast<long>(frames) * std::max(job->settings.channels, 1), 0.0f);
        job->rendering.fetch_sub(1);
    }

    void run() {
        Outcome result;
        result.driverName = backend->name();
        result.outputs = backend->outputDevices();
        result.inputs = backend->inputDevices();
        if (open) result.opened = backend->open(settings, &Job::render, this, &result.error);

        std::unique_ptr<engine::IAudioBackend> left;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            finished = true;
            outcome = std::move(result);
            if (abandoned)
                left = std::move(orphan);
            else if (ready)
                ready();
        }
        // Nobody waits for an abandoned run: its stream ends here.
        if (left) left->close();
    }
};

DeviceOpener::DeviceOpener(engine::AudioEngine& engine, bool open, std::function<void()> ready)
    : engine_(&engine), job_(std::make_shared<Job>()) {
    job_->engine.store(&engine);
    job_->backend = &engine.backend();
    job_->settings = engine.settings();
    job_->open = open;
    job_->ready = std::move(ready);
    thread_ = std::thread([job = job_] { job->run(); });
}

DeviceOpener::~DeviceOpener() {
    if (!abandon() && thread_.joinable()) thread_.join();
}

bool DeviceOpener::abandon() {
    if (!thread_.joinable()) return false;
    // Quitting: a stream the open started renders silence from here on, so
    // the engine can be taken apart whatever the run has reached.
    job_->engine.store(nullptr);
    while (job_->rendering.load() != 0) std::this_thread::yield();
    {
        const std::lock_guard<std::mutex> lock(job_->mutex);
        if (job_->finished) return false;
        job_->abandoned = true;
        job_->orphan = engine_->release_backend();
    }
    thread_.detach();
    return true;
}

DeviceOpener::Outcome DeviceOpener::take() {
    if (thread_.joinable()) thread_.join();
    taken_ = true;
    const std::lock_guard<std::mutex> lock(job_->mutex);
    return std::move(job_->outcome);
}

} // namespace vireon::app
