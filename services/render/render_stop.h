#pragma once

#include <atomic>

namespace vireon::services {

// The error of a render that was asked to stop.
inline constexpr const char* kRenderStopped = "the render was stopped";

// The stop request that renders run on this thread answer between two of
// their pieces. Whoever runs them (the render worker) sets it for a stretch
// with RenderStopScope and raises it from another thread.
inline thread_local const std::atomic<bool>* renderStopRequest = nullptr;

class RenderStopScope {
public:
    explicit RenderStopScope(const std::atomic<bool>& stop) : previous_(renderStopRequest) {
        renderStopRequest = &stop;
    }
    ~RenderStopScope() { renderStopRequest = previous_; }
    RenderStopScope(const RenderStopScope&) = delete;
    RenderStopScope& operator=(const RenderStopScope&) = delete;

private:
    const std::atomic<bool>* previous_;
};

inline bool render_stop_requested() {
    return renderStopRequest != nullptr && renderStopRequest->load(std::memory_order_relaxed);
}

} // namespace vireon::services
