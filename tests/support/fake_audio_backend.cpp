/*
 * Stands in for an audio device under the test's control. Opening a stream stores its settings and
 * callback; renderBlocks then calls the render callback directly, while pushCapture calls the
 * capture callback from a separate thread. The capture stream's settings and callback are guarded
 * by a mutex, and the output stream's are not.
 */
#include "tests/support/fake_audio_backend.h"

#include <thread>

namespace vireon::testing {

using engine::BackendState;

bool FakeAudioBackend::open(const engine::StreamSettings& settings, engine::RenderCallback callback,
                            void* user, std::string* error) {
    // Counts in closeCalls too, so every open raises both counters. It also clears the old
    // callback, so renderBlocks does nothing after a failed open.
    close();
    ++openCalls;
    if (!failures_.empty()) {
        if (error != nullptr) *error = failures_.front();
        failures_.pop_front();
        setState(BackendState::Failed);
        return false;
    }
    settings_ = settings;
    callback_ = callback;
    user_ = user;
    stats_.set_format(settings.blockFrames, settings.sampleRate);
    setState(BackendState::Running);
    return true;
}

void FakeAudioBackend::close() {
    ++closeCalls;
    callback_ = nullptr;
    user_ = nullptr;
    // Closing ends a running stream; a lost or failed one keeps its state.
    if (state() == BackendState::Running) setState(BackendState::Closed);
}

bool FakeAudioBackend::openCapture(const engine::StreamSettings& settings,
                                   engine::CaptureCallback callback, void* user,
                                   std::string* error) {
    // Must come before the lock: closeCapture takes the same mutex, which is not recursive.
    closeCapture();
    std::lock_guard<std::mutex> lock(captureMutex_);
    ++openCaptureCalls;
    std::string failure;
    if (!settings.valid())
        failure = "invalid capture settings";
    else if (inputs.empty())
        failure = "could not open the microphone: no input device";
    else if (!captureFailures_.empty()) {
        // A queued failure is used up only when the settings are valid and an input exists;
        // otherwise it waits for a later attempt.
        failure = captureFailures_.front();
        captureFailures_.pop_front();
    }
    if (!failure.empty()) {
        if (error != nullptr) *error = failure;
        return false;
    }
    captureSettings_ = settings;
    captureCallback_ = callback;
    captureUser_ = user;
    return true;
}

void FakeAudioBackend::closeCapture() {
    std::lock_guard<std::mutex> lock(captureMutex_);
    ++closeCaptureCalls;
    captureCallback_ = nullptr;
    captureUser_ = nullptr;
}

bool FakeAudioBackend::captureOpen() const {
    std::lock_guard<std::mutex> lock(captureMutex_);
    return captureCallback_ != nullptr;
}

engine::StreamSettings FakeAudioBackend::openedCaptureSettings() const {
    std::lock_guard<std::mutex> lock(captureMutex_);
    return captureSettings_;
}

void FakeAudioBackend::renderBlocks(int n) {
    if (callback_ == nullptr || settings_.blockFrames < 1 || settings_.channels < 1) return;
    // Zeroed once per call, not per block: from the second block on, the callback receives what
    // the one before left. 256 frames of 2 channels make 512 floats.
    lastBlock.assign(static_cast<size_t>(settings_.blockFrames) * settings_.channels, 0.0f);
    for (int i = 0; i < n; ++i) callback_(user_, lastBlock.data(), settings_.blockFrames);
}

bool FakeAudioBackend::pushCapture(const std::vector<float>& samples) {
    bool delivered = false;
    std::thread capture([&] {
        // Held through the callback, so closeCapture waits for it to finish. The callback itself
        // must not call closeCapture or captureOpen, which need this mutex.
        std::lock_guard<std::mutex> lock(captureMutex_);
        if (captureCallback_ == nullptr || captureSettings_.channels < 1) return;
        // Counts whole frames only: 7 samples in 2 channels are passed on as 3 frames.
        const int frames = static_cast<int>(samples.size()) / captureSettings_.channels;
        captureCallback_(captureUser_, samples.data(), frames);
        delivered = true;
    });
    // The lambda uses this function's locals by reference, so the thread must end before they do.
    capture.join();
    return delivered;
}

} // namespace vireon::testing
