#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

namespace vireon::testing {

// A test's press comes without the pointer moving there first, so the tip of
// a button the pointer rested on stays up and, once its delay has passed on a
// slow machine, takes the press meant for the control under it. A real pointer
// leaves that button on its way, which closes the tip: every press does the
// same here. A control's tip sits under it in its window; the attached tips
// share one, which the engine owns.
class TipCloser : public QObject {
public:
    explicit TipCloser(QQmlEngine* engine) : QObject(engine), engine_(engine) {}

    // Closes the engine's tip before every press the application receives,
    // for as long as the engine lives.
    static void install(QQmlEngine* engine) {
        QCoreApplication::instance()->installEventFilter(new TipCloser(engine));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            for (QObject* child : engine_->children()) {
                if (child->inherits("QQuickToolTip")) child->setProperty("visible", false);
            }
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                auto* quick = qobject_cast<QQuickWindow*>(window);
                if (quick == nullptr) continue;
                for (QObject* tip : quick->contentItem()->findChildren<QObject*>())
                    if (tip->inherits("QQuickToolTip") && tip->property("visible").toBool())
                        tip->setProperty("visible", false);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QQmlEngine* engine_;
};

} // namespace vireon::testing
