/*
 * Takes the engine's stream requests without touching any hardware. Opening only stores the
 * settings, callback and user pointer, which a test reads back to drive rendering or capture
 * itself. Playback and capture are stored apart, and only playback moves the state.
 */
#include "engine/null_backend.h"

#include "core/fail_with.h"

namespace vireon::engine {

using core::fail_with;

std::string NullAudioBackend::name() const {
    return "Null";
}

std::vector<AudioDeviceInfo> NullAudioBackend::outputDevices() {
    return {{"null", "Silent test output", true}};
}

std::vector<AudioDeviceInfo> NullAudioBackend::inputDevices() {
    return {{"null_in", "Silent test input", true}};
}

bool NullAudioBackend::open(const StreamSettings& settings, RenderCallback callback, void* user,
                            std::string* error) {
    // Counted before the checks, so refused attempts count too. A refusal returns before anything
    // else changes: the stored settings, callback and state stay as they were.
    ++openCalls;
    if (!devicePresent) return fail_with(error, "device not present");
    if (!settings.valid()) return fail_with(error, "invalid stream settings");
    settings_ = settings;
    callback_ = callback;
    user_ = user;
    stats_.reset();
    stats_.set_format(settings.blockFrames, settings.sampleRate);
    state_.store(static_cast<int32_t>(BackendState::Running));
    return true;
}

void NullAudioBackend::close() {
    // Only the state changes; settings, callback and statistics stay readable after closing.
    state_.store(static_cast<int32_t>(BackendState::Closed));
}

BackendState NullAudioBackend::state() const {
    return static_cast<BackendState>(state_.load());
}

BackendStats NullAudioBackend::stats() const {
    return stats_;
}

bool NullAudioBackend::openCapture(const StreamSettings& settings, CaptureCallback callback,
                                   void* user, std::string* error) {
    if (!settings.valid()) return fail_with(error, "invalid capture settings");
    captureSettings_ = settings;
    captureCallback_ = callback;
    captureUser_ = user;
    return true;
}

void NullAudioBackend::closeCapture() {
    // The capture settings stay; only the callback and its user pointer go.
    captureCallback_ = nullptr;
    captureUser_ = nullptr;
}

} // namespace vireon::engine
