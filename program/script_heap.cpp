#include "program/script_heap.h"

#include <QJSEngine>

#include <private/qv4engine_p.h>
#include <private/qv4mm_p.h>

#include <algorithm>
#include <cstddef>

namespace vireon::app {

namespace {

// How close is close: the engine collects when its strings' text passes the
// limit, and when its slots run out with more than twice the slots the last
// collection kept. A gesture makes up to some 40 KB of text and 5,000 slots.
constexpr std::size_t kTextPercent = 90;
constexpr std::size_t kSlotsPercent = 90;

// The engine's memory manager; null before the engine has one.
QV4::MemoryManager* memory_of(QJSEngine& engine) {
    QV4::ExecutionEngine* v4 = engine.handle();
    return v4 != nullptr ? v4->memoryManager : nullptr;
}

// The slots of both of the engine's allocators, as its own limit counts them.
std::size_t all_slots(const QV4::MemoryManager& memory) {
    return memory.blockAllocator.totalSlots() + memory.icAllocator.totalSlots();
}

}  // namespace

bool script_heap_near_collection(QJSEngine& engine) {
    const QV4::MemoryManager* manager = memory_of(engine);
    if (manager == nullptr) return false;
    const QV4::MemoryManager& memory = *manager;
    if (memory.unmanagedHeapSize * 100 >= memory.unmanagedHeapSizeGCLimit * kTextPercent)
        return true;
    const std::size_t slots = memory.blockAllocator.totalSlots();
    const std::size_t all = all_slots(memory);
    // Below twice what was kept (or a small heap), running out adds a chunk instead.
    if (all <= QV4::Chunk::AvailableSlots * 16 || memory.usedSlotsAfterLastFullSweep * 2 >= all)
        return false;
    const std::size_t used = memory.blockAllocator.usedMem() / QV4::Chunk::SlotSize;
    return used * 100 >= slots * kSlotsPercent;
}

ScriptHeapLimits script_heap_make_room(QJSEngine& engine, std::size_t slotBytes,
                                       std::size_t textBytes) {
    QV4::MemoryManager* manager = memory_of(engine);
    if (manager == nullptr) return {};
    QV4::MemoryManager& memory = *manager;
    const ScriptHeapLimits before{memory.unmanagedHeapSizeGCLimit};
    memory.unmanagedHeapSizeGCLimit =
        std::max(memory.unmanagedHeapSizeGCLimit, memory.unmanagedHeapSize + textBytes);
    // The engine collects when a new chunk would take its slots past twice
    // what the last collection kept.
    const std::size_t kept = (all_slots(memory) + slotBytes / QV4::Chunk::SlotSize + 1) / 2;
    memory.usedSlotsAfterLastFullSweep = std::max(memory.usedSlotsAfterLastFullSweep, kept);
    return before;
}

void script_heap_end_room(QJSEngine& engine, const ScriptHeapLimits& limits) {
    QV4::MemoryManager* memory = memory_of(engine);
    if (memory != nullptr && limits.text != 0) memory->unmanagedHeapSizeGCLimit = limits.text;
}

}  // namespace vireon::app
