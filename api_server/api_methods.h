#pragma once

// The method groups of the dispatcher; each file registers its own rows.
#include "api_server/api_dispatcher.h"

#include <QString>

#include <limits>

#include <string>
#include <utility>
#include <vector>

namespace vireon::api_server::api_methods {

using Method = json (*)(ApiContext& context, const json& params);
using Rows = std::vector<std::pair<const char*, Method>>;

const Rows& project_rows();
const Rows& track_rows();
const Rows& clip_rows();
const Rows& device_rows();
const Rows& rack_rows();

inline QString qs(const std::string& text) {
    return QString::fromStdString(text);
}
inline json ok() {
    return json{{"ok", true}};
}
// Indexes and note numbers are read as numbers and truncated toward zero.
inline int truncated(double value) {
    if (!(value > -2147483648.0)) return std::numeric_limits<int>::min();
    if (!(value < 2147483647.0)) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

} // namespace vireon::api_server::api_methods
