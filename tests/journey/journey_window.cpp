/*
 * Runs the whole program inside the test process and plays the user: the constructor builds the
 * services, loads the QML window and waits for it to become active, then the input methods send it
 * synthetic mouse and key events. Each input ends in settle(), so a lookup or controller read
 * straight after it sees the handled result. Lookups walk the live item tree afresh on every call
 * and keep no cache. A failed load leaves window_ null, so check loaded() before sending input or
 * calling read().
 */
#include "tests/journey/journey_window.h"

#include "app/app_controller.h"
#include "app/audio_controller.h"
#include "app/transport_controller.h"
#include "engine/audio_engine.h"
#include "program/command_line.h"
#include "program/demo.h"
#include "program/main_window.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

namespace vireon::journey {

namespace {

// Depth first, parent before children, so the front of a search result is first in tree order, not
// the topmost on screen.
void collect(QQuickItem* item, std::vector<QQuickItem*>& out) {
    out.push_back(item);
    for (QQuickItem* child : item->childItems()) collect(child, out);
}

// isVisible() already accounts for hidden ancestors, while opacity is the item's own value.
bool shown(const QQuickItem* item) {
    return item->isVisible() && item->opacity() > 0.0;
}

} // namespace

JourneyWindow::JourneyWindow(
    const QString& dataFolder, const QStringList& demoSwitches,
    std::function<std::unique_ptr<engine::IAudioBackend>(const std::string&)> audioBackend) {
    const app::ProgramFolders folders = app::program_folders(dataFolder, true, dataFolder);
    settings_.load(QFile::encodeName(folders.settingsFile).toStdString());
    // Set after load() so that these two values win over whatever the settings file holds, and
    // before Program is built on the settings.
    settings_.setValue("audio.engine", std::string("quiet"));
    settings_.setValue("project.auto_save", false);

    app::ProgramSetup setup;
    setup.demoMode = !demoSwitches.isEmpty();
    setup.audioBackend = std::move(audioBackend);
    program_ = std::make_unique<app::Program>(settings_, registry_, folders, logger_, setup);

    engine_ = std::make_unique<QQmlApplicationEngine>();
    program_->publish(engine_->rootContext());
    int exitCode = -1;
    window_ =
        app::load_main_window(*engine_, QUrl(QStringLiteral("qrc:/Vireon/App/Main.qml")), exitCode);
    if (window_ == nullptr) return;
    window_->requestActivate();
    if (!QTest::qWaitForWindowActive(window_, 30000)) {
        window_ = nullptr;
        return;
    }
    // The program's first frame: the start-up time shows and the demo steps run.
    program_->app().setStartupMs(1);
    if (!demoSwitches.isEmpty()) {
        QCommandLineParser parser;
        parser.addOptions(app::program_options());
        // parse() takes the first entry as the program name and skips it, so a name must stand
        // before the switches.
        parser.parse(QStringList{QStringLiteral("vireon")} + demoSwitches);
        app::run_demo_steps(*program_, window_, parser, false);
    }
    settle();
}

JourneyWindow::~JourneyWindow() {
    program_->app().setScriptedQuit(true);
    if (window_ != nullptr) window_->setProperty("allowClose", true);
    // The QML goes first because its bindings refer to objects the program published. settle()
    // then runs the deletions still queued while those objects exist, and only then is the program
    // destroyed.
    engine_.reset();
    settle();
    program_.reset();
}

std::vector<QQuickItem*> JourneyWindow::allItems() const {
    std::vector<QQuickItem*> items;
    if (window_ != nullptr) collect(window_->contentItem(), items);
    return items;
}

QQuickItem* JourneyWindow::find(const QString& objectName) const {
    const std::vector<QQuickItem*> found = findAll(objectName, true);
    return found.empty() ? nullptr : found.front();
}

std::vector<QQuickItem*> JourneyWindow::findAll(const QString& objectName, bool visibleOnly) const {
    std::vector<QQuickItem*> found;
    for (QQuickItem* item : allItems())
        if (item->objectName() == objectName && (!visibleOnly || shown(item)))
            found.push_back(item);
    return found;
}

QQuickItem* JourneyWindow::findWith(const char* name, const QVariant& value,
                                    QQuickItem* root) const {
    std::vector<QQuickItem*> items;
    if (root != nullptr)
        collect(root, items);
    else
        items = allItems();
    for (QQuickItem* item : items)
        if (shown(item) && item->property(name) == value) return item;
    return nullptr;
}

// Searches the QObject parent tree rather than the visual one, which is how it reaches popups and
// menus that are not items.
QObject* JourneyWindow::findObject(const QString& objectName) const {
    return window_ != nullptr ? window_->findChild<QObject*>(objectName) : nullptr;
}

QVariant JourneyWindow::read(const char* property) const {
    return window_->property(property);
}

QPointF JourneyWindow::centreOf(QQuickItem* item) const {
    return item->mapToScene(QPointF(item->width() / 2.0, item->height() / 2.0));
}

// Only one item is remembered, so the first call for an item gives false, and so does alternating
// between two items. Poll one item until it gives true.
bool JourneyWindow::isStill(QQuickItem* item) {
    // Long enough for a running transition to take a step.
    QTest::qWait(40);
    settle();
    const QRectF rect(item->mapToScene(QPointF(0, 0)), item->size());
    const bool still = item == lastStill_ && rect == lastRect_;
    lastStill_ = item;
    lastRect_ = rect;
    return still;
}

void JourneyWindow::click(QQuickItem* item, QPointF local, Qt::KeyboardModifiers mods) {
    // A negative x stands for the centre, whatever y is: the default {-1, -1} on an 80 by 20 item
    // clicks at (40, 10).
    if (local.x() < 0) local = QPointF(item->width() / 2.0, item->height() / 2.0);
    const QPointF scene = item->mapToScene(local);
    QTest::mouseClick(window_, Qt::LeftButton, mods, scene.toPoint());
    settle();
}

void JourneyWindow::clickAt(QPointF scene) {
    QTest::mouseClick(window_, Qt::LeftButton, {}, scene.toPoint());
    settle();
}

void JourneyWindow::press(QPointF scene) {
    QTest::mousePress(window_, Qt::LeftButton, {}, scene.toPoint());
    settle();
}

void JourneyWindow::moveTo(QPointF scene) {
    QTest::mouseMove(window_, scene.toPoint());
    settle();
}

void JourneyWindow::release(QPointF scene) {
    QTest::mouseRelease(window_, Qt::LeftButton, {}, scene.toPoint());
    settle();
}

void JourneyWindow::key(Qt::Key key, Qt::KeyboardModifiers mods) {
    QTest::keyClick(window_, key, mods);
    settle();
}

void JourneyWindow::type(const QString& text) {
    // toLatin1() gives 0 for a character outside Latin-1, so keep the text within that range.
    for (const QChar c : text) QTest::keyClick(window_, c.toLatin1());
    settle();
}

void JourneyWindow::settle() {
    // Handling one round can post events or deletions for the next, hence the repeats. Deferred
    // deletions are sent explicitly because processEvents() alone may leave them queued.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Gives true at once if the condition already holds, and false when the time runs out.
bool JourneyWindow::until(const std::function<bool()>& ready, int timeoutMs) {
    return QTest::qWaitFor(ready, timeoutMs);
}

void JourneyWindow::renderAudio(int frames) {
    // Room for any channel count the stream was opened with.
    std::vector<float> block(512 * 8);
    engine::AudioEngine& audioEngine = program_->audio().engine();
    // Renders in blocks of at most 512 frames, each overwriting the last: 1200 frames go as 512,
    // 512 and 176. With 0 frames nothing is rendered, but the transport still ticks.
    for (int done = 0; done < frames; done += 512)
        audioEngine.render(block.data(), std::min(512, frames - done));
    program_->transport().onClockTick();
    settle();
}

bool key_of(const QString& text, Qt::Key& key, Qt::KeyboardModifiers& mods) {
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    // Turns away empty text and multi-step shortcuts such as "Ctrl+K, Ctrl+C", leaving both
    // outputs untouched.
    if (sequence.count() != 1) return false;
    key = sequence[0].key();
    mods = sequence[0].keyboardModifiers();
    return true;
}

} // namespace vireon::journey
