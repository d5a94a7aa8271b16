#pragma once

class QJSEngine;

namespace vireon::app {

// Whether the script engine's heap is close to the point where the engine
// would collect its garbage by itself, at its next allocation: the text of
// its strings near their limit, or its slots near full once another chunk
// of them would be past twice what the last collection kept.
bool script_heap_near_collection(QJSEngine& engine);

}  // namespace vireon::app
