#include "tests/support/fake_audio_backend.h"

#include <thread>

namespace vireon::testing {

using engine::BackendState;

bool FakeAudioBackend::open(const engine::StreamSettings& settings, engine::RenderCallback callback,
                            void* user, std::string* error) {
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
    if (!settings.valid()) {
        if (error != nullptr) *error = "invalid capture settings";
        return false;
    }
    captureSettings_ = settings;
    captureCallback_ = callback;
    captureUser_ = user;
    return true;
}

void FakeAudioBackend::closeCapture() {
    captureCallback_ = nullptr;
    captureUser_ = nullptr;
}

void FakeAudioBackend::renderBlocks(int n) {
    if (callback_ == nullptr || settings_.blockFrames < 1 || settings_.channels < 1) return;
    lastBlock.assign(static_cast<size_t>(settings_.blockFrames) * settings_.channels, 0.0f);
    for (int i = 0; i < n; ++i) callback_(user_, lastBlock.data(), settings_.blockFrames);
}

void FakeAudioBackend::pushCapture(const std::vector<float>& samples) {
    if (captureCallback_ == nullptr || captureSettings_.channels < 1) return;
    const int frames = static_cast<int>(samples.size()) / captureSettings_.channels;
    std::thread capture([&] { captureCallback_(captureUser_, samples.data(), frames); });
    capture.join();
}

} // namespace vireon::testing
