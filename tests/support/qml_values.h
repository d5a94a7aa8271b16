#pragma once

#include "model/ids.h"

#include <QString>

#include <limits>

namespace vireon::testing {

// Values the controllers must refuse, and an id as QML passes it.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline QString textOf(const model::Uuid& id) {
    return QString::fromStdString(model::to_string(id));
}

} // namespace vireon::testing
