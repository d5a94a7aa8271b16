#pragma once

#include "engine/instruments/factory/instrument_host.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vireon::app {

// Builds an instrument's playable graph on a thread of its own (the auditioned
// graph, the live instrument's), so that an edit heard while listening or a
// track chosen never holds up the GUI thread. One build at a
// time, latest only: a request made while another waits replaces it. After
// each build the thread calls `finished` (from the builder's thread); the
// owner then collects the result with `take` on its own thread. Going away
// waits for a build under way (they are short).
class GraphBuilder {
public:
    struct Result {
        std::uint64_t generation = 0; // the requester's tag
        bool ok = false;
        std::string error;
        engine::InstrumentHost::BuiltGraph graph;
    };

    explicit GraphBuilder(std::function<void()> finished);
    ~GraphBuilder();
    GraphBuilder(const GraphBuilder&) = delete;
    GraphBuilder& operator=(const GraphBuilder&) = delete;

    void submit(engine::InstrumentHost::BuildRequest request, std::uint64_t generation);
    // The newest finished result, once; none while nothing new has finished.
    std::optional<Result> take();
    // A build waits or runs.
    bool busy() const;
    // Blocks until no build waits or runs.
    void waitIdle();

private:
    struct Job {
        engine::InstrumentHost::BuildRequest request;
        std::uint64_t generation = 0;
    };

    void run();

    std::function<void()> finished_;
    // Held while `finished_` posts and taken by `take`: Qt posts and frees
    // the owner's call under a lock of its own, which the thread sanitizer
    // does not see; this one shows it the order.
    std::mutex postLock_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<Job> waiting_;
    std::optional<Result> done_;
    bool running_ = false;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace vireon::app
