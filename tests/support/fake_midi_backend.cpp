/*
 * Simulates MIDI inputs in memory: a shared State lists the ports, and the backend made here reads
 * it through Ports, which lists and opens them, and Connection, which starts and closes one.
 * Starting a connection creates a PortThread, and inject() finds that thread by display id, queues
 * a batch on it and blocks until the sink has received it. State is held by shared pointer and
 * guarded by its own mutex, while each PortThread has separate locks, so waiting for a delivery
 * does not hold up the port list.
 */
#include "tests/support/fake_midi_backend.h"

#include "engine/midi_ports.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace vireon::testing {

namespace {

using Messages = std::vector<std::vector<uint8_t>>;

// The driver thread of one open port: delivers queued batches in order.
class PortThread {
public:
    PortThread(engine::MidiPortSink sink, void* context)
        : sink_(sink), context_(context), thread_([this] { loop(); }) {}

    ~PortThread() { shutdown(); }

    // Ends deliveries; none runs after it returns.
    void shutdown() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        // Both the closing connection and the destructor can get here, perhaps from different
        // threads. The lock lets one of them join while the other waits, then finds the thread no
        // longer joinable.
        std::lock_guard<std::mutex> once(joinMutex_);
        if (thread_.joinable()) thread_.join();
    }

    // Waits until the batch was delivered; false when the port closed first.
    bool deliver(Messages batch) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stop_) return false;
        // Tickets number the batches in queue order, and delivered_ counts finished ones in the
        // same order. If batches 1 and 2 are queued, the caller holding ticket 2 keeps waiting
        // while delivered_ is 1.
        const std::uint64_t ticket = ++queued_;
        queue_.push_back(std::move(batch));
        wake_.notify_all();
        done_.wait(lock, [&] { return delivered_ >= ticket || stop_; });
        return delivered_ >= ticket;
    }

private:
    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            // Stopping takes priority over queued work: batches still in the queue are dropped and
            // their callers get false.
            if (stop_) break;
            Messages batch = std::move(queue_.front());
            queue_.pop_front();
            // The sink runs without the lock, so other threads can queue batches or request a stop
            // meanwhile. A batch already begun is completed before the stop is noticed.
            lock.unlock();
            for (const auto& bytes : batch) sink_(context_, bytes.data(), bytes.size());
            lock.lock();
            ++delivered_;
            done_.notify_all();
        }
        // Wakes the callers whose batches were left in the queue; without it they would wait
        // forever.
        done_.notify_all();
    }

    engine::MidiPortSink sink_;
    void* context_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Messages> queue_;
    std::uint64_t queued_ = 0;
    std::uint64_t delivered_ = 0;
    bool stop_ = false;
    std::mutex joinMutex_;
    // Declared last because members are initialised in this order and loop() starts using the
    // mutex, the conditions and the queue at once.
    std::thread thread_;
};

} // namespace

// The caller of find() must hold the mutex, since it walks the ports without locking.
struct FakeMidiBackend::State {
    struct Port {
        std::string name;
        bool plugged = true;
        OpenResult result = OpenResult::Ok;
        int code = 5;
        // Null until a connection starts and again once it closes, which is how inject()
        // recognises a port that is not open.
        std::shared_ptr<PortThread> live;
    };

    // The port behind a display id among the plugged ports; -1 for none.
    int find(const std::string& id) const {
        // Counts only plugged ports, so ids shift as ports come and go. With ports A, B, A, the id
        // "A #2" means index 2; after the first A is unplugged, index 2 answers to plain "A".
        std::map<std::string, int> seen;
        for (std::size_t i = 0; i < ports.size(); ++i) {
            if (!ports[i].plugged) continue;
            const int n = ++seen[ports[i].name];
            const std::string display =
                n == 1 ? ports[i].name : ports[i].name + " #" + std::to_string(n);
            if (display == id) return static_cast<int>(i);
        }
        return -1;
    }

    mutable std::mutex mutex;
    // Ports are only appended, and unplugging just clears a flag, so an index held by a connection
    // stays valid.
    std::vector<Port> ports;
    int opens = 0;
    int openNow = 0;
};

namespace {

class Connection final : public engine::MidiPortConnection {
public:
    Connection(std::shared_ptr<FakeMidiBackend::State> state, std::size_t port)
        : state_(std::move(state)), port_(port) {}

    ~Connection() override {
        std::shared_ptr<PortThread> thread;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            // Taking the thread out under the lock makes later inject() calls find none. The
            // shutdown waits until the lock is released, because it joins a thread whose sink may
            // still be running.
            thread = std::move(state_->ports[port_].live);
            --state_->openNow;
        }
        if (thread) thread->shutdown(); // no delivery after this
    }

    bool start(engine::MidiPortSink sink, void* context) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // The result is read at start, not remembered from open(), so a change made between the
        // two takes effect. A refused start still leaves the connection counted as open until it
        // is destroyed.
        if (state_->ports[port_].result == FakeMidiBackend::OpenResult::StartFails) return false;
        state_->ports[port_].live = std::make_shared<PortThread>(sink, context);
        return true;
    }

private:
    std::shared_ptr<FakeMidiBackend::State> state_;
    std::size_t port_;
};

class Ports final : public engine::MidiPortSystem {
public:
    explicit Ports(std::shared_ptr<FakeMidiBackend::State> state) : state_(std::move(state)) {}

    std::vector<std::optional<std::string>> portNames() override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        std::vector<std::optional<std::string>> names;
        for (const auto& port : state_->ports)
            if (port.plugged) names.emplace_back(port.name);
        return names;
    }

    std::unique_ptr<engine::MidiPortConnection> open(std::size_t listed,
                                                     engine::MidiPortError* error) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        std::size_t index = 0;
        for (std::size_t i = 0; i < state_->ports.size(); ++i) {
            if (!state_->ports[i].plugged) continue;
            // The caller's position counts plugged ports only, matching portNames(). With three
            // ports and the first unplugged, position 1 skips index 0, passes index 1 and opens
            // index 2. The connection receives that storage index, which later unplugging does not
            // shift.
            if (index++ != listed) continue;
            const auto& port = state_->ports[i];
            if (port.result == FakeMidiBackend::OpenResult::InUse) {
                error->inUse = true;
                return nullptr;
            }
            if (port.result == FakeMidiBackend::OpenResult::Fails) {
                error->code = port.code;
                return nullptr;
            }
            // Refused opens return before this point, so neither counter includes them.
            ++state_->opens;
            ++state_->openNow;
            return std::make_unique<Connection>(state_, i);
        }
        // Reached when the position lies beyond the plugged ports, for instance because one was
        // unplugged after the names were listed.
        error->code = 2;
        return nullptr;
    }

private:
    std::shared_ptr<FakeMidiBackend::State> state_;
};

} // namespace

FakeMidiBackend::FakeMidiBackend() : state_(std::make_shared<State>()) {}

FakeMidiBackend::~FakeMidiBackend() = default;

std::unique_ptr<engine::IMidiBackend> FakeMidiBackend::makeBackend() {
    // The backend shares the state, so ports added or changed later are visible through it.
    return std::make_unique<engine::MidiInputBackend>(std::make_unique<Ports>(state_), "ALSA");
}

void FakeMidiBackend::add(const std::string& name) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    State::Port port;
    port.name = name;
    state_->ports.push_back(std::move(port));
}

void FakeMidiBackend::unplug(const std::string& id) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const int i = state_->find(id);
    if (i >= 0) state_->ports[i].plugged = false;
}

void FakeMidiBackend::plug(const std::string& name) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (auto& port : state_->ports) {
        // Matches the bare name, because an unplugged port has no display id. Nothing happens when
        // no unplugged port has that name.
        if (!port.plugged && port.name == name) {
            port.plugged = true;
            return;
        }
    }
}

void FakeMidiBackend::setOpenResult(const std::string& id, OpenResult result, int code) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const int i = state_->find(id);
    if (i < 0) return;
    state_->ports[i].result = result;
    state_->ports[i].code = code;
}

bool FakeMidiBackend::inject(const std::string& id, const std::vector<uint8_t>& bytes) {
    return inject(id, Messages{bytes});
}

bool FakeMidiBackend::inject(const std::string& id, const Messages& messages) {
    // This copy keeps the thread object alive if the connection closes during the delivery. The
    // wait happens outside the state lock, so the connection can close and other ports can be used
    // meanwhile.
    std::shared_ptr<PortThread> thread;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        const int i = state_->find(id);
        if (i < 0) return false;
        thread = state_->ports[i].live;
    }
    return thread != nullptr && thread->deliver(messages);
}

int FakeMidiBackend::opens() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->opens;
}

int FakeMidiBackend::openNow() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->openNow;
}

} // namespace vireon::testing
