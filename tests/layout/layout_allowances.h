/*
 * Lists the findings that the audit of the real window lets pass; the scene and menu tests hand it
 * to audit_window, while the rule fixtures run without it. Entries match on item types and
 * objectNames, so renaming one in the QML can bring its finding back.
 */
#pragma once

// Overlaps and colours that the views draw on purpose, each with its reason.

#include "tests/layout/item_audit.h"

#include <vector>

namespace vireon::testing {

inline const std::vector<LayoutAllowance>& layout_allowances() {
    // Order counts in the overlap patterns: the white key comes first, the black one after
    // "overlaps". The space after Text#description ends the path there, which leaves out items
    // below it.
    static const std::vector<LayoutAllowance> allowed{
        {"overlap", R"(PianoKeys#pianoKeys/.*white_\d+/KeyArea .*overlaps .*black_\d+/KeyArea)",
         "a piano: the black keys lie over the upper part of the white keys beside them"},
        {"overlap",
         R"(NodeCard#card\d+/MouseArea#dragArea .*overlaps .*NodeCard#card\d+/Rectangle#(in|out)Socket/)",
         "a module's sockets sit on the edge of its card, half over the card that drags it"},
        {"overlap",
         R"(TimelineRow#row\d+/Item#lane/TimelineClip#clip_[-0-9a-f]+/MouseArea#clipMouse .*overlaps .*TimelineRow#row\d+/Item#lane/AutomationLane#automationLane\d+/)",
         "a track's automation curves share one strip along the bottom of its row, over the lower "
         "part of its clips, whose names stay readable above it"},
        {"cut text", R"(PlayCard#playCard/.*Text#description )",
         "the play card gives the instrument's sentence two lines at most and ends it with an ellipsis"},
        {"cut text", R"(ShortcutsSection/(Body)?Text#pathText )",
         "a file path as long as the person's folders, cut in its middle"},
    };
    return allowed;
}

} // namespace vireon::testing
