// The audition builder's thread against the GUI thread; CI runs it under ThreadSanitizer.
#include "app/node_controller.h"
#include "tests/app/creative_fixture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace vireon::testing {
namespace {

// The base class sets up project, audio and logger, so they exist before node is built and outlive
// it.
class AuditionThreads : public CreativeFixture {
protected:
    AuditionThreads() : node(*project, *audio, logger) { node.openTrack(project->addTrack()); }

    // Runs the event loop until the builder's result has been installed.
    bool collectedByTheEventLoop() {
        // The 30 second limit turns a hand-over that never comes into a failed test instead of a
        // hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (node.auditionPending() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Asks again rather than trusting why the loop ended, so a result that lands on the
        // deadline still counts.
        return !node.auditionPending();
    }
    float renderedPeak(int blocks) {
        float loudest = 0.0f;
        for (int i = 0; i < blocks; ++i) {
            backend->renderBlocks(1);
            for (const float x : backend->lastBlock) loudest = std::max(loudest, std::fabs(x));
        }
        return loudest;
    }

    app::NodeController node;
};

TEST_F(AuditionThreads, EditsWhileBuildsRunEndWithTheLastGraphInstalledByTheEventLoop) {
    const int pitch = node.addNode("vireon.mod.keyboard");
    const int gate = node.addNode("vireon.mod.keyboard");
    node.setNodeParameter(gate, "output", 1.0);
    const int osc = node.addNode("vireon.mod.vco");
    const int amp = node.addNode("vireon.mod.vca");
    node.setOutput(amp);
    ASSERT_TRUE(node.connectNodes(pitch, osc, 0));
    ASSERT_TRUE(node.connectNodes(osc, amp, 0));
    ASSERT_TRUE(node.connectNodes(gate, amp, 1));
    ASSERT_TRUE(audio->ensureOutputRunning());

    for (int round = 0; round < 12; ++round) {
        // The level rises from 0.5 to 1.05, so each round asks for a graph that differs from the
        // one before.
        node.setNodeParameter(amp, "level", 0.5 + 0.05 * round);
        node.audition(true);
        // No key is released here: 60 to 71 go down in turn, and 71 is the last.
        node.auditionKey(60 + round, true);
        // Some rounds let the event loop in while the worker builds.
        if (round % 3 == 0) QCoreApplication::processEvents();
        renderedPeak(2);
    }
    ASSERT_TRUE(collectedByTheEventLoop());
    EXPECT_TRUE(node.auditionHost().is_ready());
    // These blocks let the last graph settle in; the peak is taken from the next eight.
    renderedPeak(8);
    EXPECT_GT(renderedPeak(8), 0.05f) << "the key pressed last sounds on the last graph";
    node.audition(false);
}

TEST_F(AuditionThreads, TheEditorGoesAwayWhileAGraphIsBuilt) {
    const int pitch = node.addNode("vireon.mod.keyboard");
    const int osc = node.addNode("vireon.mod.vco");
    node.setOutput(osc);
    ASSERT_TRUE(node.connectNodes(pitch, osc, 0));
    ASSERT_TRUE(audio->ensureOutputRunning());
    // A second controller on its own track can be destroyed in mid-build while the fixture's stays
    // alive.
    auto other = std::make_unique<app::NodeController>(*project, *audio, logger);
    other->openTrack(project->addTrack());
    other->addNode("vireon.mod.keyboard");
    other->audition(true);
    other.reset(); // waits for the build; its queued hand-over is dropped
    // Gives a hand-over still in the queue its chance to run after the controller is gone.
    QCoreApplication::processEvents();
    SUCCEED();
}

} // namespace
} // namespace vireon::testing
