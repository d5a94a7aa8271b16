#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vireon::engine {

// A request for a playback or a capture stream.
struct StreamSettings {
    std::string deviceId; // empty: the system's default device
    double sampleRate = 48000.0;
    int32_t blockFrames = 512;
    int32_t channels = 2;
    bool exclusive = false; // playback only

    bool valid() const { return blockFrames >= 1 && channels >= 1 && sampleRate > 0.0; }
};

struct AudioDeviceInfo {
    std::string id; // handed back as StreamSettings::deviceId
    std::string name;
    bool isDefault = false;
};

// Fills frames × channels interleaved samples; runs on the device thread.
using RenderCallback = void (*)(void* user, float* out, int frames);
// Receives frames × channels interleaved samples; runs on the capture thread.
using CaptureCallback = void (*)(void* user, const float* in, int frames);

enum class BackendState : int32_t { Closed = 0, Running = 1, Disconnected = 2, Failed = 3 };

// Playback callback statistics. The counters and the load are written only by
// the device thread; the format only by open. Copying loads each atomic once.
struct BackendStats {
    std::atomic<uint64_t> callbacks{0};
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> overruns{0};
    std::atomic<double> load{0.0};
    int32_t blockFrames = 0;
    double sampleRate = 0.0;

    BackendStats() = default;
    BackendStats(const BackendStats& other) { *this = other; }
    BackendStats& operator=(const BackendStats& other) {
        callbacks.store(other.callbacks.load(std::memory_order_relaxed), std::memory_order_relaxed);
        frames.store(other.frames.load(std::memory_order_relaxed), std::memory_order_relaxed);
        overruns.store(other.overruns.load(std::memory_order_relaxed), std::memory_order_relaxed);
        load.store(other.load.load(std::memory_order_relaxed), std::memory_order_relaxed);
        blockFrames = other.blockFrames;
        sampleRate = other.sampleRate;
        return *this;
    }

    void reset() {
        callbacks.store(0, std::memory_order_relaxed);
        frames.store(0, std::memory_order_relaxed);
        overruns.store(0, std::memory_order_relaxed);
        load.store(0.0, std::memory_order_relaxed);
    }
    void set_format(int32_t block, double rate) {
        blockFrames = block;
        sampleRate = rate;
    }
};

// Called by a backend after every render callback, on the device thread.
// `seconds` is the wall time the callback took, `rate` the requested rate.
inline void record_callback_stats(BackendStats& stats, double seconds, int64_t frames,
                                  double rate) {
    stats.callbacks.fetch_add(1, std::memory_order_relaxed);
    stats.frames.fetch_add(frames > 0 ? static_cast<uint64_t>(frames) : 0u,
                           std::memory_order_relaxed);
    if (!(rate > 0.0)) return;
    const double budget = static_cast<double>(frames) / rate;
    if (!(budget > 0.0)) return;
    const double ratio = seconds / budget;
    if (ratio > 1.0) stats.overruns.fetch_add(1, std::memory_order_relaxed);
    // Only the device thread writes the load, so a plain read-modify-store suffices.
    const double previous = stats.load.load(std::memory_order_relaxed);
    stats.load.store(0.9 * previous + 0.1 * (ratio < 1.0 ? ratio : 1.0), std::memory_order_relaxed);
}

class IAudioBackend {
public:
    virtual ~IAudioBackend() = default;
    virtual std::string name() const = 0;
    virtual std::vector<AudioDeviceInfo> outputDevices() = 0;
    // Opens and starts the playback stream, ending an earlier one first.
    virtual bool open(const StreamSettings& settings, RenderCallback callback, void* user,
                      std::string* error) = 0;
    virtual void close() = 0;
    virtual BackendState state() const = 0;
    virtual BackendStats stats() const = 0;
    virtual std::vector<AudioDeviceInfo> inputDevices() = 0;
    virtual bool openCapture(const StreamSettings& settings, CaptureCallback callback, void* user,
                             std::string* error) = 0;
    virtual void closeCapture() = 0;
};

// "null" and "quiet" give the silent backend; every other name the sound-card
// backend. Defined beside the sound-card backend.
std::unique_ptr<IAudioBackend> make_audio_backend(const std::string& name);
// The names offered for the audio.engine setting.
std::vector<std::string> audio_backend_names();

} // namespace vireon::engine
