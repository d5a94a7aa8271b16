// The main window's loading: a window that cannot be created ends the run with 3.
#include "program/main_window.h"
#include "program/idle_collector.h"
#include "program/script_heap.h"

#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QJSEngine>
#include <QKeyEvent>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace vireon::app {
namespace {

QUrl write_qml(const QTemporaryDir& folder, const QString& name, const QByteArray& text) {
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return QUrl::fromLocalFile(file.fileName());
}

// A test with the application object and a folder for its QML files.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    // The window of the QML `text`, written as `file`; null when it cannot be made.
    QQuickWindow* load(QQmlApplicationEngine& engine, const QString& file, const QByteArray& text) {
        int code = -1;
        return load_main_window(engine, write_qml(folder, file, text), code);
    }

    int argc = 1;
    char name[14] = "program_tests";
    char* argv[2] = {name, nullptr};
    QGuiApplication app{argc, argv};
    QTemporaryDir folder;
};

TEST_F(MainWindow, OnlyAWindowThatCannotBeCreatedEndsTheRunWithThree) {
    const QUrl good = write_qml(folder, "Good.qml", "import QtQuick\nWindow { width: 64; height: 48 }\n");
    const QUrl broken = write_qml(folder, "Broken.qml", "import QtQuick\nWindow { notAProperty: 1 }\n");

    {
        QQmlApplicationEngine engine;
        int code = -1;
        QQuickWindow* window = load_main_window(engine, good, code);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->width(), 64);
        QTimer::singleShot(100, &app, [] { QCoreApplication::exit(0); });
        EXPECT_EQ(QGuiApplication::exec(), 0);
        EXPECT_EQ(code, -1);
    }
    {
        QQmlApplicationEngine engine;
        int code = -1;
        EXPECT_EQ(load_main_window(engine, broken, code), nullptr);
        QTimer::singleShot(10000, &app, [] { QCoreApplication::exit(99); });
        EXPECT_EQ(QGuiApplication::exec(), kWindowFailedExitCode);
        EXPECT_EQ(code, kWindowFailedExitCode);
    }
}

// A screen smaller than the window's first size shows the whole window.
TEST_F(MainWindow, FirstSizeFitsTheScreensFreeArea) {
    const QSize wanted(1320, 860);
    const QSize minimum(940, 640);
    struct Case {
        QRect available;
        QSize expected;
    } cases[] = {
        {QRect(0, 0, 1920, 1050), QSize(1320, 860)}, // room to spare
        {QRect(0, 0, 1280, 690), QSize(1280, 690)},  // a 1280x720 screen with a panel
        {QRect(0, 24, 1366, 744), QSize(1320, 744)}, // only the height shrinks
        {QRect(0, 0, 800, 600), QSize(940, 640)},    // never below the minimum
        {QRect(), QSize(1320, 860)},                 // no screen known
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitted_window_size(wanted, c.available, minimum), c.expected)
            << c.available.width() << "x" << c.available.height();
}

// A canvas draws only once it is ready, a frame or more after the window's
// first; the picture waits for it.
TEST_F(MainWindow, PictureShowsWhatACanvasDrawsOnceReady) {
    QQmlApplicationEngine engine;
    QQuickWindow* window = load(engine, "Icon.qml",
                                "import QtQuick\nWindow { width: 40; height: 40; color: \"white\"\n"
                                "  visible: true\n"
                                "  Canvas { anchors.fill: parent\n"
                                "    onAvailableChanged: if (available) requestPaint()\n"
                                "    onPaint: { const c = getContext(\"2d\"); c.fillStyle = \"red\";\n"
                                "               c.fillRect(0, 0, width, height) } } }\n");
    ASSERT_NE(window, nullptr);
    const QImage picture = settled_picture(window);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(QColor(picture.pixel(20, 20)).name().toStdString(), "#ff0000");
}

void run_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The window's script garbage is collected once input comes to rest, and
// only then: no input, no collection.
TEST_F(MainWindow, ScriptGarbageIsCollectedWhenInputRests) {
    QQmlApplicationEngine engine;
    QQuickWindow* window = load(engine, "Junk.qml",
                                "import QtQuick\nWindow { width: 40; height: 40\n"
                                "  property Component maker: Component { QtObject {} }\n"
                                "  function junk() { return maker.createObject(null) } }\n");
    ASSERT_NE(window, nullptr);
    const auto* collector = window->findChild<IdleCollector*>();
    ASSERT_NE(collector, nullptr);
    QVariant made;
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "junk", Q_RETURN_ARG(QVariant, made)));
    const QPointer<QObject> junk = made.value<QObject*>();
    ASSERT_FALSE(junk.isNull());

    run_for(2 * IdleCollector::kIdleMs);
    EXPECT_EQ(collector->collections(), 0);

    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(window, &press);
    QCoreApplication::sendEvent(window, &release);
    for (int round = 0; round < 100 && !junk.isNull(); ++round) {
        run_for(100);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(junk.isNull());
    EXPECT_EQ(collector->collections(), 1);

    run_for(2 * IdleCollector::kIdleMs);
    EXPECT_EQ(collector->collections(), 1);
}

// A short rest between gestures collects only when the engine would soon
// collect by itself; the long rest still collects either way, once.
TEST_F(MainWindow, AShortRestCollectsWhenTheEngineWouldSoon) {
    QJSEngine engine;
    for (const bool near : {true, false}) {
        SCOPED_TRACE(near ? "near" : "far");
        QWindow window;
        auto* collector = new IdleCollector(&window, &engine, 400, 20, [&near] { return near; });
        run_for(100);
        EXPECT_EQ(collector->collections(), 0) << "no input, no collection";

        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(&window, &press);
        run_for(200);
        EXPECT_EQ(collector->collections(), near ? 1 : 0);
        run_for(800);
        EXPECT_EQ(collector->collections(), 1) << "one collection a rest";
    }
}

// Input after a rest gives the engine room: garbage made while the hand
// works waits for the next rest, up to the room's size; without input the
// engine collects as it always does.
TEST_F(MainWindow, WorkingHandsLeaveTheCollectionToTheRest) {
    QJSEngine engine;
    QWindow window;
    auto* collector = new IdleCollector(&window, &engine, 400, 20, [] { return false; });
    // A script-owned object nothing refers to: a collection deletes it.
    const auto junk = [&engine] {
        auto* object = new QObject;
        QJSEngine::setObjectOwnership(object, QJSEngine::JavaScriptOwnership);
        engine.newQObject(object);
        return QPointer<QObject>(object);
    };
    const auto collected = [](const QPointer<QObject>& object) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return object.isNull();
    };
    // Garbage of `mib` MiB: strings' text, or small objects.
    const auto text = [&engine](int mib) {
        for (int i = 0; i < mib * 4; ++i)
            engine.evaluate(QStringLiteral("'x'.repeat(131072) + %1").arg(i));
    };
    const auto objects = [&engine](int mib) {
        engine.evaluate(QStringLiteral("for (let i = 0; i < %1; ++i) { const a = []; "
                                       "for (let j = 0; j < 1024; ++j) a.push({ j: j }) }")
                            .arg(mib * 16));
    };
    const auto press = [&window] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(&window, &key);
    };
    engine.collectGarbage();

    for (const bool objectGarbage : {false, true}) {
        SCOPED_TRACE(objectGarbage ? "objects" : "text");
        const auto garbage = [&](int mib) { objectGarbage ? objects(mib) : text(mib); };
        QPointer<QObject> object = junk();
        garbage(4);
        EXPECT_TRUE(collected(object)) << "no input: the engine collects by itself";

        press();
        object = junk();
        garbage(4);
        EXPECT_FALSE(collected(object)) << "the hand works: no collection yet";
        run_for(600);
        EXPECT_TRUE(collected(object)) << "the rest collects";
        EXPECT_EQ(collector->collections(), objectGarbage ? 3 : 1);
        object = junk();
        garbage(4);
        EXPECT_TRUE(collected(object)) << "the room ends with the rest";

        press();
        object = junk();
        garbage(objectGarbage ? 24 : 12);
        EXPECT_TRUE(collected(object)) << "past the room, the engine collects by itself";
        run_for(600);
    }
}

// The engine's own heap: its strings' text close to the limit where the
// engine collects is near, and a collection takes it away again.
TEST_F(MainWindow, ScriptTextNearItsLimitIsNearACollection) {
    QJSEngine engine;
    engine.collectGarbage();
    EXPECT_FALSE(script_heap_near_collection(engine));
    bool near = false;
    for (int i = 0; i < 2000 && !near; ++i) {
        engine.evaluate(QStringLiteral("'x'.repeat(1500) + %1").arg(i));
        near = script_heap_near_collection(engine);
    }
    EXPECT_TRUE(near);
    engine.collectGarbage();
    EXPECT_FALSE(script_heap_near_collection(engine));
}

}  // namespace
}  // namespace vireon::app
