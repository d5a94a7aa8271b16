#pragma once

// Overlaps and colours that the views draw on purpose, each with its reason.

#include "tests/layout/item_audit.h"

#include <vector>

namespace vireon::testing {

inline const std::vector<LayoutAllowance>& layout_allowances() {
    static const std::vector<LayoutAllowance> allowed{
        {"overlap", R"(PianoKeys#pianoKeys/.*white_\d+/KeyArea .*overlaps .*black_\d+/KeyArea)",
         "a piano: the black keys lie over the upper part of the white keys beside them"},
        {"overlap",
         R"(NodeCard#card\d+/MouseArea#dragArea .*overlaps .*NodeCard#card\d+/Rectangle#(in|out)Socket/)",
         "a module's sockets sit on the edge of its card, half over the card that drags it"},
    };
    return allowed;
}

} // namespace vireon::testing
