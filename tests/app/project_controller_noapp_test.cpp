// The controllers without a Qt application object: no timers run and every
// refresh happens at once, on the caller's thread.
#include "app/project_controller.h"

#include "app/transport_controller.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/signal_log.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

class WithoutEventLoop : public ::testing::Test, protected ProjectFixture {};

TEST_F(WithoutEventLoop, EditsSignalAndUndoWithoutAnApplication) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    SignalLog log(project.get());
    const QString id = project->addTrack();
    project->setTrackVolume(id, 0.5);
    EXPECT_EQ(log.count("projectChanged"), 2);
    project->undo();
    EXPECT_EQ(project->tracks()[0].toMap()["volume"].toDouble(), 1.0);
    transport->setTempo(90);
    EXPECT_EQ(project->tempo(), 90.0);
}

} // namespace
} // namespace vireon::app
