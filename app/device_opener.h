#pragma once

#include "engine/audio_backend.h"
#include "engine/audio_engine.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vireon::app {

// Lists the sound card's devices and opens its output on a thread of its own,
// so that the window never waits for a slow device. The engine is readied on
// the GUI thread first; its render runs only once the open has succeeded.
// While it works, the caller leaves the backend alone (its state excepted).
class DeviceOpener {
public:
    struct Outcome {
        std::string driverName;
        std::vector<engine::AudioDeviceInfo> outputs;
        std::vector<engine::AudioDeviceInfo> inputs;
        bool opened = false;
        std::string error;
    };

    // Starts at once. `ready` runs on the opener's thread when the outcome
    // can be taken, unless the opener was abandoned first; it must only post.
    // `open` false lists the devices and opens nothing.
    DeviceOpener(engine::AudioEngine& engine, bool open, std::function<void()> ready);
    // Abandons a run still under way, else waits for its end. A stream it
    // opened must be closed first (its callback lives here).
    ~DeviceOpener();
    DeviceOpener(const DeviceOpener&) = delete;
    DeviceOpener& operator=(const DeviceOpener&) = delete;

    // Quitting: a stream the run opened plays silence from now on. While the
    // run is under way, it keeps the engine's backend and closes and frees it
    // when its open returns; the engine has none afterwards. False when the
    // run has finished (the caller closes the stream).
    bool abandon();
    // Waits for the run to end and hands its outcome over once.
    Outcome take();
    bool taken() const { return taken_; }

private:
    struct Job;

    engine::AudioEngine* engine_;
    std::shared_ptr<Job> job_;
    std::thread thread_;
    bool taken_ = false;
};

} // namespace vireon::app
