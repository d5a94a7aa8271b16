#pragma once

// Overlaps and colours that the views draw on purpose, each with its reason.

#include "tests/layout/item_audit.h"

#include <vector>

namespace vireon::testing {

inline const std::vector<LayoutAllowance>& layout_allowances() {
    static const std::vector<LayoutAllowance> allowed{};
    return allowed;
}

} // namespace vireon::testing
