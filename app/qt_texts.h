#pragma once

#include "app/project/result.h"
#include "engine/node.h"
#include "model/ids.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace vireon::app {

// The conversions the controllers' Qt calls make from the plain features'
// values: texts, lists of texts, ids and knob kinds.

inline QString qtText(const std::string& text) {
    return QString::fromStdString(text);
}

inline QStringList qtTexts(const std::vector<std::string>& texts) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const std::string& text : texts) list.append(qtText(text));
    return list;
}

inline QString idText(const model::Uuid& id) {
    return QString::fromStdString(model::to_string(id));
}

// The id text of a new track, clip, note or device; "" when refused.
inline QString newIdText(const project::Result<model::Uuid>& result) {
    return result ? idText(result.value()) : QString();
}

inline QString knobKindText(engine::KnobKind kind) {
    switch (kind) {
    case engine::KnobKind::Toggle:
        return QStringLiteral("toggle");
    case engine::KnobKind::Stepped:
        return QStringLiteral("stepped");
    case engine::KnobKind::Continuous:
        break;
    }
    return QStringLiteral("continuous");
}

} // namespace vireon::app
