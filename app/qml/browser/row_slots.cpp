/*
 * Holds a row count and turns each change of it into one insert or remove notice for the views; a
 * row's only data is its own index. The count moves between the begin and end calls, as Qt
 * requires of a model, and is announced after them.
 */
#include "row_slots.h"

#include <algorithm>

namespace vireon::app::qml {

namespace {
constexpr int kRowSlotsRole = Qt::UserRole + 1;
}

RowSlots::RowSlots(QObject* parent) : QAbstractListModel(parent) {}

void RowSlots::setCount(int count) {
    count = std::max(0, count);
    if (count == count_) return;
    if (count > count_) {
        beginInsertRows(QModelIndex(), count_, count - 1);
        count_ = count;
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), count, count_ - 1);
        count_ = count;
        endRemoveRows();
    }
    emit countChanged();
}

void RowSlots::replaceSlots(int at, int removed, int added) {
    at = std::clamp(at, 0, count_);
    removed = std::clamp(removed, 0, count_ - at);
    added = std::max(0, added);
    if (added == removed) return;
    if (added > removed) {
        // With `at` 2, `removed` 1 and `added` 4, rows 3 to 5 are inserted and the count grows by
        // 3.
        beginInsertRows(QModelIndex(), at + removed, at + added - 1);
        count_ += added - removed;
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), at + added, at + removed - 1);
        count_ -= removed - added;
        endRemoveRows();
    }
    emit countChanged();
}

int RowSlots::rowCount(const QModelIndex& parent) const {
    // Zero under a valid parent keeps the list flat.
    return parent.isValid() ? 0 : count_;
}

QVariant RowSlots::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count_ || role != kRowSlotsRole) return {};
    return index.row();
}

QHash<int, QByteArray> RowSlots::roleNames() const {
    return {{kRowSlotsRole, QByteArrayLiteral("slotIndex")}};
}

} // namespace vireon::app::qml
