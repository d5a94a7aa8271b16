/*
 * Connects one slot to the target's signals at construction, by meta-object index; each emission
 * runs it at once, and it asks Qt which signal called so it can append that signal's name.
 */
#include "tests/support/signal_log.h"

#include <QMetaMethod>
#include <QMetaObject>

namespace vireon::testing {

SignalLog::SignalLog(QObject* target) : target_(target) {
    const QMetaObject* meta = target->metaObject();
    // record() takes no arguments, so it can be connected to signals of any signature.
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("record()"));
    // QObject's own signals (destroyed, objectNameChanged) are left out.
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal)
            QObject::connect(target, method, this, slot, Qt::DirectConnection);
    }
}

void SignalLog::record() {
    if (sender() != target_) return;
    const int index = senderSignalIndex();
    names_.append(QString::fromLatin1(target_->metaObject()->method(index).name()));
}

} // namespace vireon::testing
