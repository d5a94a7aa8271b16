#pragma once

// The assembled program in this process: the real services and controllers
// on a data folder, the real Main.qml window, driven only by key and mouse
// events sent to the window. Reads of the outcome go to the controllers and
// the item tree.

#include "core/logger.h"
#include "core/settings.h"
#include "core/settings_registry.h"
#include "engine/audio_backend.h"
#include "program/program.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QQmlApplicationEngine;
class QQuickItem;
class QQuickWindow;

namespace vireon::journey {

class JourneyWindow {
public:
    // Builds the program on `dataFolder` (settings.json there is read first)
    // with the quiet audio backend, loads the window, waits until it is the
    // active window and runs the demo switches in `demoSwitches` ("--demo-project"),
    // all but the example song's render to a file.
    // `audioBackend`, when given, makes the sound-card backend instead.
    JourneyWindow(const QString& dataFolder, const QStringList& demoSwitches = {},
                  std::function<std::unique_ptr<engine::IAudioBackend>(const std::string&)>
                      audioBackend = {});
    ~JourneyWindow();
    JourneyWindow(const JourneyWindow&) = delete;
    JourneyWindow& operator=(const JourneyWindow&) = delete;

    app::Program& program() { return *program_; }
    QQuickWindow* window() const { return window_; }
    bool loaded() const { return window_ != nullptr; }

    // Items by objectName anywhere in the window (popups and overlays too):
    // the first visible one, or null.
    QQuickItem* find(const QString& objectName) const;
    std::vector<QQuickItem*> findAll(const QString& objectName, bool visibleOnly = true) const;
    // The first visible item under `root` whose property `name` equals `value`.
    QQuickItem* findWith(const char* name, const QVariant& value, QQuickItem* root = nullptr) const;
    QVariant read(const char* property) const; // a property of the window
    // A non-visual object (a popup, a menu) by objectName, or null.
    QObject* findObject(const QString& objectName) const;

    // Input, each followed by settling the event queue.
    void click(QQuickItem* item, QPointF local = {-1, -1}, Qt::KeyboardModifiers mods = {});
    void clickAt(QPointF scene);
    void press(QPointF scene);
    void moveTo(QPointF scene);
    void release(QPointF scene);
    void key(Qt::Key key, Qt::KeyboardModifiers mods = {});
    void type(const QString& text);
    QPointF centreOf(QQuickItem* item) const;
    // True when `item` sits where it sat at the previous call for it: layouts
    // and transitions have come to rest.
    bool isStill(QQuickItem* item);

    // Runs posted events and deferred deletions until nothing is left.
    void settle();
    // Waits on a condition, running the event loop (generous: a loaded CI
    // machine stretches every wait).
    bool until(const std::function<bool()>& ready, int timeoutMs = 30000);
    // Renders `frames` of the engine on this thread, as the sound card
    // would, so that the song clock moves on; then the transport's tick.
    void renderAudio(int frames);

private:
    std::vector<QQuickItem*> allItems() const;

    core::SettingsRegistry registry_;
    core::Settings settings_{registry_};
    core::Logger logger_;
    std::unique_ptr<app::Program> program_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QQuickWindow* window_ = nullptr;
    QQuickItem* lastStill_ = nullptr;
    QRectF lastRect_;
};

// "Space", "Ctrl+Shift+P": the key and modifiers of one key text.
bool key_of(const QString& text, Qt::Key& key, Qt::KeyboardModifiers& mods);

} // namespace vireon::journey
