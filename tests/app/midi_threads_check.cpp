// Two MIDI inputs deliver on two driver threads at once while the GUI thread
// drains; CI runs this under ThreadSanitizer.
#include "tests/app/midi_fixture.h"

#include <atomic>
#include <thread>

namespace vireon::testing {
namespace {

class MidiThreads : public MidiFixture {};

TEST_F(MidiThreads, TwoDriverThreadsFeedOneRingWhileTheGuiThreadDrains) {
    ports.add(kKeys);
    ports.add(kPads);
    makeMidi();
    midi->toggleDevice(kKeys);
    midi->toggleDevice(kPads);
    ASSERT_EQ(ports.openNow(), 2);
    midi->setMapMode(true); // controllers are counted and used up, nothing else runs

    constexpr int kBatches = 60;
    constexpr int kPerBatch = 50;
    std::atomic<int> running{2};
    const auto producer = [&](const char* id, int number) {
        std::vector<std::vector<uint8_t>> batch;
        for (int i = 0; i < kPerBatch; ++i) batch.push_back(cc(number, i % 128));
        for (int b = 0; b < kBatches; ++b) EXPECT_TRUE(ports.inject(id, batch));
        running.fetch_sub(1);
    };
    std::thread keys(producer, kKeys, 20);
    std::thread pads(producer, kPads, 21);
    while (running.load() > 0) midi->drainMidiQueue();
    keys.join();
    pads.join();
    midi->drainMidiQueue();

    const std::uint64_t total = 2 * kBatches * kPerBatch;
    EXPECT_EQ(static_cast<std::uint64_t>(midi->messageCount()) + midi->droppedWords(), total);
    EXPECT_GT(midi->messageCount(), 0);
}

TEST_F(MidiThreads, ClosingWhileADriverThreadDeliversIsSafe) {
    ports.add(kKeys);
    makeMidi();
    midi->selectDevice(kKeys);
    std::atomic<bool> stop{false};
    std::thread keys([&] {
        while (!stop.load()) ports.inject(kKeys, std::vector<std::vector<uint8_t>>(20, noteOn(60, 0)));
    });
    for (int i = 0; i < 50; ++i) {
        midi->drainMidiQueue();
        midi->selectDevice(i % 2 == 0 ? QString() : QString(kKeys));
    }
    stop.store(true);
    keys.join();
    midi.reset(); // closes everything before the ring goes
}

} // namespace
} // namespace vireon::testing
