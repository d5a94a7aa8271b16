#pragma once

#include <QQuickPaintedItem>

namespace vireon::app::qml {

// Sets one value a painted item draws: a new value repaints the item and
// announces itself through `changed`; the same value does nothing.
template <typename Item, typename T>
void setPaintedValue(Item* item, T& field, const T& value, void (Item::*changed)()) {
    if (field == value) return;
    field = value;
    item->update();
    emit(item->*changed)();
}

} // namespace vireon::app::qml
