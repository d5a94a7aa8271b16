/*
 * Plays and records through PortAudio, which starts up on the first call that needs it. Opening
 * playback lists the devices, tries the candidates in turn and starts the first stream that opens;
 * from then on PortAudio's thread calls the engine for each block. Two atomics link that thread
 * with the control side: the state, and a flag telling a wanted stop from a lost device. Capture
 * has its own stream and fields and leaves the state alone. The factory at the end chooses between
 * this backend and the silent one.
 */
#include "engine/audio_backend.h"
#include "engine/null_backend.h"

#include "core/fail_with.h"

#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

namespace vireon::engine {

namespace {

using core::fail_with;

// Devices of the host API that PortAudio chose (ALSA here), with the text ids
// that settings store: the device's name, and " #n" for the n-th of a name.
struct DeviceEntry {
    PaDeviceIndex index = paNoDevice;
    AudioDeviceInfo info;
    bool direct = false; // an ALSA hardware device ("hw:"), which one stream owns alone
};

std::vector<DeviceEntry> list_devices(bool output) {
    std::vector<DeviceEntry> list;
    const PaHostApiIndex api = Pa_GetDefaultHostApi();
    const PaHostApiInfo* apiInfo = api >= 0 ? Pa_GetHostApiInfo(api) : nullptr;
    if (apiInfo == nullptr) return list;
    const PaDeviceIndex defaultDevice =
        output ? apiInfo->defaultOutputDevice : apiInfo->defaultInputDevice;
    // Counts only devices that passed the channel check, so outputs and inputs are numbered apart.
    // Two outputs called "USB" get the ids "USB" and "USB #2"; the number follows PortAudio's
    // order.
    std::map<std::string, int> seen;
    for (int i = 0; i < apiInfo->deviceCount; ++i) {
        const PaDeviceIndex device = Pa_HostApiDeviceIndexToDeviceIndex(api, i);
        const PaDeviceInfo* info = device >= 0 ? Pa_GetDeviceInfo(device) : nullptr;
        if (info == nullptr) continue;
        if ((output ? info->maxOutputChannels : info->maxInputChannels) < 1) continue;
        const std::string name = info->name != nullptr ? info->name : "";
        const int count = ++seen[name];
        DeviceEntry entry;
        entry.index = device;
        entry.info.id = count == 1 ? name : name + " #" + std::to_string(count);
        entry.info.name = name;
        entry.info.isDefault = device == defaultDevice;
        entry.direct = name.find("(hw:") != std::string::npos;
        list.push_back(std::move(entry));
    }
    return list;
}

PaDeviceIndex find_device(const std::vector<DeviceEntry>& list, const std::string& id) {
    // A device without a name can carry an empty id, so an empty request must stop here rather
    // than match it.
    if (id.empty()) return paNoDevice;
    for (const auto& entry : list)
        if (entry.info.id == id) return entry.index;
    return paNoDevice;
}

// Gives paNoDevice when the host API has no default, or when list_devices skipped it.
PaDeviceIndex default_device(const std::vector<DeviceEntry>& list) {
    for (const auto& entry : list)
        if (entry.info.isDefault) return entry.index;
    return paNoDevice;
}

// Exclusive use on ALSA means the hardware device itself instead of a mixing
// plugin: the device when it is one, else the first hardware device listed.
PaDeviceIndex direct_device(const std::vector<DeviceEntry>& list, PaDeviceIndex device) {
    // Given paNoDevice, this loop matches nothing and the next one may still find a hardware
    // device.
    for (const auto& entry : list)
        if (entry.index == device && entry.direct) return device;
    for (const auto& entry : list)
        if (entry.direct) return entry.index;
    return paNoDevice;
}

// What PortAudio would say about a request it cannot take; checked here because
// a negative count would reach it as a huge unsigned one.
PaError judge(const StreamSettings& settings) {
    if (settings.channels < 1) return paInvalidChannelCount;
    // Written as a negated comparison so that NaN, which fails every comparison, is refused too.
    if (!(settings.sampleRate >= 1.0) || settings.sampleRate > 2147483647.0)
        return paInvalidSampleRate;
    if (settings.blockFrames < 1) return paBufferTooSmall;
    return paNoError;
}

std::string describe(PaError error) {
    return Pa_GetErrorText(error);
}

// Control calls own the streams; PortAudio's thread reads the callback, user pointer and settings,
// which therefore change only while no stream is open.
class PortAudioBackend final : public IAudioBackend {
public:
    PortAudioBackend() = default;
    // PortAudio holds this object's address as the user pointer of its streams, so a copy could
    // not stand in for it.
    PortAudioBackend(const PortAudioBackend&) = delete;
    PortAudioBackend& operator=(const PortAudioBackend&) = delete;

    ~PortAudioBackend() override {
        // Both streams close before Pa_Terminate, and that runs only if this object's own
        // Pa_Initialize succeeded, since PortAudio counts the two in pairs.
        closeCapture();
        close();
        if (contextReady_) Pa_Terminate();
    }

    std::string name() const override {
        // Asking for the name may start PortAudio, which changes contextReady_; hence the cast in
        // a const method.
        if (!const_cast<PortAudioBackend*>(this)->ensure_context(nullptr)) return "unavailable";
        const PaHostApiInfo* api = Pa_GetHostApiInfo(Pa_GetDefaultHostApi());
        return api != nullptr && api->name != nullptr ? api->name : "unavailable";
    }

    std::vector<AudioDeviceInfo> outputDevices() override { return infos(true); }
    std::vector<AudioDeviceInfo> inputDevices() override { return infos(false); }

    bool open(const StreamSettings& settings, RenderCallback callback, void* user,
              std::string* error) override {
        // Raised before the old stream closes, so that on_stream_finished does not take this stop
        // for a lost device.
        closing_.exchange(true);
        release_playback();
        BackendState running = BackendState::Running;
        // Only Running becomes Closed here; a Failed or Disconnected state stands until this
        // attempt has its own result.
        state_.compare_exchange_strong(running, BackendState::Closed);

        if (!ensure_context(error)) {
            state_.exchange(BackendState::Failed);
            return false;
        }
        callback_ = callback;
        user_ = user;
        settings_ = settings;
        stats_.reset();
        // Lowered before the new stream exists, so a loss right after the start is not mistaken
        // for a wanted stop.
        closing_.exchange(false);

        const std::vector<DeviceEntry> list = list_devices(true);
        const PaDeviceIndex named = find_device(list, settings.deviceId);
        const PaDeviceIndex fallback = default_device(list);
        // Named device, then the default; exclusive use first, then shared.
        std::vector<PaDeviceIndex> tries;
        // Drops missing devices and a repeat of the one just added. In exclusive mode, with named
        // device 4 a plugin, 2 the first hardware device and 0 a plugin as default, the list
        // becomes 2, 0: the second search finds 2 again and adds nothing.
        auto add = [&tries](PaDeviceIndex device) {
            if (device != paNoDevice && (tries.empty() || tries.back() != device))
                tries.push_back(device);
        };
        if (settings.exclusive) {
            if (named != paNoDevice) add(direct_device(list, named));
            add(direct_device(list, fallback));
        } else {
            add(named);
        }
        add(fallback);

        // Bad settings are refused once here, before any device is tried.
        PaError result = tries.empty() ? paDeviceUnavailable : judge(settings);
        if (result == paNoError) {
            result = paDeviceUnavailable;
            for (PaDeviceIndex device : tries) {
                // Each failure overwrites the last, so the message reports the error of the final
                // device tried.
                result = open_stream(&stream_, device, settings, true);
                if (result == paNoError) break;
            }
        }
        if (result != paNoError) {
            stream_ = nullptr;
            state_.exchange(BackendState::Failed);
            return fail_with(error, "could not open the sound card: " + describe(result));
        }
        // Set before the start, so that release_playback closes the stream if starting fails.
        playbackOpen_ = true;
        const PaStreamInfo* info = Pa_GetStreamInfo(stream_);
        // The statistics take the rate the stream really got, which may differ from the one asked
        // for.
        stats_.set_format(settings.blockFrames,
                          info != nullptr ? info->sampleRate : settings.sampleRate);
        // PortAudio accepts this callback only while the stream is stopped, so it must come before
        // Pa_StartStream.
        Pa_SetStreamFinishedCallback(stream_, &PortAudioBackend::on_stream_finished);

        result = Pa_StartStream(stream_);
        if (result != paNoError) {
            closing_.exchange(true);
            release_playback();
            state_.exchange(BackendState::Failed);
            return fail_with(error, "could not start the sound card: " + describe(result));
        }
        // A stream that ended before this line found no Running state to change in
        // on_stream_finished; the next state() call notices it through Pa_IsStreamActive.
        state_.exchange(BackendState::Running);
        return true;
    }

    // Harmless when nothing is open. A Failed or Disconnected state survives closing, so the
    // reason playback ended can still be read.
    void close() override {
        closing_.exchange(true);
        release_playback();
        BackendState running = BackendState::Running;
        state_.compare_exchange_strong(running, BackendState::Closed);
    }

    BackendState state() const override {
        // A stream that ended without being asked to (an unplugged card whose
        // thread quit without telling) reads as lost as well.
        if (playbackOpen_ && state_.load() == BackendState::Running && !closing_.load() &&
            Pa_IsStreamActive(stream_) != 1) {
            // Swaps only from Running, so a state that changed since the check above is not
            // overwritten.
            BackendState running = BackendState::Running;
            state_.compare_exchange_strong(running, BackendState::Disconnected);
        }
        return state_.load();
    }

    BackendStats stats() const override { return stats_; }

    bool openCapture(const StreamSettings& settings, CaptureCallback callback, void* user,
                     std::string* error) override {
        // The earlier capture ends even if the new request is then refused.
        closeCapture();
        if (!ensure_context(error)) return false;
        if (!settings.valid()) return fail_with(error, "invalid capture settings");
        captureCallback_ = callback;
        captureUser_ = user;
        captureSettings_ = settings;

        const std::vector<DeviceEntry> list = list_devices(false);
        const PaDeviceIndex named = find_device(list, settings.deviceId);
        const PaDeviceIndex fallback = default_device(list);
        PaError result = paDeviceUnavailable;
        // The named device comes first, then the default unless it is the same one. The exclusive
        // setting plays no part in capture.
        if (named != paNoDevice) result = open_stream(&captureStream_, named, settings, false);
        if (result != paNoError && fallback != paNoDevice && fallback != named)
            result = open_stream(&captureStream_, fallback, settings, false);
        if (result != paNoError) {
            captureStream_ = nullptr;
            captureCallback_ = nullptr;
            captureUser_ = nullptr;
            return fail_with(error, "could not open the microphone: " + describe(result));
        }
        // Set before the start, because closeCapture closes the stream only when this is true.
        captureOpen_ = true;
        if (Pa_StartStream(captureStream_) != paNoError) {
            closeCapture();
            return fail_with(error, "could not start the microphone");
        }
        return true;
    }

    void closeCapture() override {
        if (captureOpen_) {
            Pa_CloseStream(captureStream_); // waits for the capture thread
            captureStream_ = nullptr;
            captureOpen_ = false;
        }
        // Cleared after the stream has closed, when on_capture can no longer be running and
        // reading them.
        captureCallback_ = nullptr;
        captureUser_ = nullptr;
    }

private:
    // A failure leaves contextReady_ false, so the next call tries again; after a success, further
    // calls return at once.
    bool ensure_context(std::string* error) {
        if (contextReady_) return true;
        const PaError result = Pa_Initialize();
        if (result != paNoError) {
            // Pa_Initialize pairs with Pa_Terminate even when it fails part-way.
            Pa_Terminate();
            return fail_with(error, "no audio system available: " + describe(result));
        }
        contextReady_ = true;
        return true;
    }

    std::vector<AudioDeviceInfo> infos(bool output) {
        std::vector<AudioDeviceInfo> out;
        // No audio system gives an empty list rather than an error.
        if (!ensure_context(nullptr)) return out;
        for (auto& entry : list_devices(output)) out.push_back(std::move(entry.info));
        return out;
    }

    PaError open_stream(PaStream** stream, PaDeviceIndex device, const StreamSettings& settings,
                        bool output) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
        if (info == nullptr) return paInvalidDevice;
        PaStreamParameters params{};
        params.device = device;
        params.channelCount = settings.channels;
        params.sampleFormat = paFloat32;
        params.suggestedLatency =
            output ? info->defaultLowOutputLatency : info->defaultLowInputLatency;
        params.hostApiSpecificStreamInfo = nullptr;
        // Drops any fraction: 44100.5 opens as 44100. The range check in judge keeps the playback
        // rate well inside the integer's range.
        const double rate = static_cast<double>(static_cast<int64_t>(settings.sampleRate));
        // A null parameter block for the other direction makes the stream one-way. Without
        // paNonInterleaved in the format, the callbacks get one interleaved buffer.
        return Pa_OpenStream(stream, output ? nullptr : &params, output ? &params : nullptr, rate,
                             static_cast<unsigned long>(settings.blockFrames), paNoFlag,
                             output ? &PortAudioBackend::on_render : &PortAudioBackend::on_capture,
                             this);
    }

    // Callers raise closing_ first, or the finished callback would report a loss.
    void release_playback() {
        if (!playbackOpen_) return;
        Pa_CloseStream(stream_); // waits for the device thread
        stream_ = nullptr;
        playbackOpen_ = false;
    }

    // Device thread: no allocation, no lock; two clock readings, one call and
    // the statistics.
    static int on_render(const void*, void* output, unsigned long frames,
                         const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<PortAudioBackend*>(user);
        const auto start = std::chrono::steady_clock::now();
        auto* out = static_cast<float*>(output);
        if (self->callback_ != nullptr) {
            self->callback_(self->user_, out, static_cast<int>(frames));
        } else {
            // Without a callback the buffer must still be filled, as PortAudio plays whatever it
            // holds: 512 stereo frames are 1024 floats.
            std::fill_n(out, frames * static_cast<unsigned long>(self->settings_.channels), 0.0f);
        }
        const auto end = std::chrono::steady_clock::now();
        const double seconds =
            std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count() / 1e9;
        record_callback_stats(self->stats_, seconds, static_cast<int64_t>(frames),
                              self->settings_.sampleRate);
        return paContinue;
    }

    static int on_capture(const void* input, void*, unsigned long frames,
                          const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<PortAudioBackend*>(user);
        if (self->captureCallback_ != nullptr && input != nullptr)
            self->captureCallback_(self->captureUser_, static_cast<const float*>(input),
                                   static_cast<int>(frames));
        // The callback never ends the stream itself; closing it or losing the device does.
        return paContinue;
    }

    // PortAudio reports here when the playback stream has stopped, whether we
    // stopped it or the device went away; only the second is a loss.
    static void on_stream_finished(void* user) {
        auto* self = static_cast<PortAudioBackend*>(user);
        if (self->closing_.load()) return;
        BackendState running = BackendState::Running;
        self->state_.compare_exchange_strong(running, BackendState::Disconnected);
    }

    bool contextReady_ = false;
    PaStream* stream_ = nullptr;
    bool playbackOpen_ = false;
    StreamSettings settings_;
    RenderCallback callback_ = nullptr;
    void* user_ = nullptr;
    // Mutable because state() is const yet may record a lost device.
    mutable std::atomic<BackendState> state_{BackendState::Closed};
    std::atomic<bool> closing_{false};
    BackendStats stats_;
    PaStream* captureStream_ = nullptr;
    bool captureOpen_ = false;
    StreamSettings captureSettings_;
    CaptureCallback captureCallback_ = nullptr;
    void* captureUser_ = nullptr;
};

} // namespace

// Any name but the two silent ones gives PortAudio. Nothing is started here, so a missing audio
// system shows up only on first use.
std::unique_ptr<IAudioBackend> make_audio_backend(const std::string& name) {
    if (name == "null" || name == "quiet") return std::make_unique<NullAudioBackend>();
    return std::make_unique<PortAudioBackend>();
}

// The silent backend is left out of this list, though make_audio_backend accepts its names.
std::vector<std::string> audio_backend_names() {
    return {"portaudio"};
}

} // namespace vireon::engine
