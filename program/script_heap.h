#pragma once

#include <cstddef>

class QJSEngine;

namespace vireon::app {

// Whether the script engine's heap is close to the point where the engine
// would collect its garbage by itself, at its next allocation: the text of
// its strings near their limit, or its slots near full once another chunk
// of them would be past twice what the last collection kept.
bool script_heap_near_collection(QJSEngine& engine);

// The engine's own limit before room was made, to put back.
struct ScriptHeapLimits {
    std::size_t text = 0;
};

// Lets the engine's heap grow by `slotBytes` of objects and `textBytes` of
// string text from now before the engine collects by itself, however close
// its own limits are. A collection ends the room for objects; the room for
// text lasts until `script_heap_end_room`.
ScriptHeapLimits script_heap_make_room(QJSEngine& engine, std::size_t slotBytes,
                                       std::size_t textBytes);
void script_heap_end_room(QJSEngine& engine, const ScriptHeapLimits& limits);

}  // namespace vireon::app
