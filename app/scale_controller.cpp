/*
 * Holds the one chosen scale and root that the views share, and answers pitch and key questions
 * from the theory services' scale table. The setters emit scaleChanged only when the stored value
 * really changes. Look-ups fall back on that choice, while key detection leaves it as it is.
 */
#include "app/scale_controller.h"

#include "services/theory/scales.h"

#include <vector>

namespace vireon::app {

ScaleController::ScaleController(QObject* parent) : QObject(parent) {}

void ScaleController::setScaleRoot(int root) {
    const int folded = services::pitch_class(root);
    // Compared after folding, so with root 2 chosen a call with 14 stores nothing and emits
    // nothing.
    if (folded == scaleRoot_) return;
    scaleRoot_ = folded;
    Q_EMIT scaleChanged();
}

void ScaleController::setScaleId(const QString& id) {
    if (id == scaleId_) return;
    if (!id.isEmpty() && services::find_scale(id.toStdString()) == nullptr) return;
    scaleId_ = id;
    Q_EMIT scaleChanged();
}

QVariantList ScaleController::scales() const {
    QVariantList list;
    for (const services::Scale& scale : services::all_scales()) {
        QVariantList intervals;
        for (const int interval : scale.intervals) intervals.append(interval);
        list.append(QVariantMap{{"id", QString::fromStdString(scale.id)},
                                {"name", QString::fromStdString(scale.name)},
                                {"intervals", intervals}});
    }
    return list;
}

bool ScaleController::pitchInScale(int pitch, const QString& scaleId, int root) const {
    const QString id = scaleId.isEmpty() ? scaleId_ : scaleId;
    if (id.isEmpty()) return true;
    const services::Scale* scale = services::find_scale(id.toStdString());
    if (scale == nullptr) return true;
    return services::pitch_in_scale(pitch, *scale, root < 0 ? scaleRoot_ : root);
}

QVariantMap ScaleController::detectKey(const QVariantList& pitches) const {
    std::vector<int> kept;
    for (const QVariant& entry : pitches) {
        // toInt() reports through ok whether the entry converts; without that test an entry that
        // is no number would count as pitch 0.
        bool ok = false;
        const int pitch = entry.toInt(&ok);
        if (ok && pitch >= 0 && pitch <= 127) kept.push_back(pitch);
    }
    const services::KeyEstimate key = services::detect_key(kept);
    return QVariantMap{{"scaleId", QString::fromStdString(key.scaleId)},
                       {"root", key.root},
                       {"inScale", key.inScale},
                       {"total", key.total}};
}

} // namespace vireon::app
