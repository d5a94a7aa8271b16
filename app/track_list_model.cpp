#include "app/track_list_model.h"

#include <QString>
#include <QVariantMap>

#include <algorithm>

namespace vireon::app {

namespace {

QString idOf(const QVariant& row) {
    return row.toMap().value(QStringLiteral("id")).toString();
}

} // namespace

int TrackListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant TrackListModel::data(const QModelIndex& index, int role) const {
    if (role != TrackRole || !index.isValid() || index.row() >= count()) return {};
    return rows_.at(index.row());
}

QHash<int, QByteArray> TrackListModel::roleNames() const {
    return {{TrackRole, QByteArrayLiteral("track")}};
}

QVariantMap TrackListModel::get(int row) const {
    return row >= 0 && row < count() ? rows_.at(row).toMap() : QVariantMap();
}

void TrackListModel::update(const QVariantList& rows) {
    const qsizetype oldCount = rows_.size();
    const qsizetype newCount = rows.size();
    // Rows kept at both ends, matched by track id.
    qsizetype head = 0;
    while (head < oldCount && head < newCount && idOf(rows_.at(head)) == idOf(rows.at(head)))
        ++head;
    qsizetype tail = 0;
    while (tail < oldCount - head && tail < newCount - head &&
           idOf(rows_.at(oldCount - 1 - tail)) == idOf(rows.at(newCount - 1 - tail)))
        ++tail;
    const qsizetype removed = oldCount - head - tail;
    const qsizetype added = newCount - head - tail;
    if (removed > 0 && added > 0) {
        beginResetModel();
        rows_ = rows;
        ++resets_;
        endResetModel();
        Q_EMIT countChanged();
        return;
    }
    if (removed > 0) {
        beginRemoveRows(QModelIndex(), static_cast<int>(head),
                        static_cast<int>(head + removed - 1));
        rows_.remove(head, removed);
        endRemoveRows();
    } else if (added > 0) {
        beginInsertRows(QModelIndex(), static_cast<int>(head), static_cast<int>(head + added - 1));
        for (qsizetype i = 0; i < added; ++i) rows_.insert(head + i, rows.at(head + i));
        endInsertRows();
    }
    // The kept rows: told only where their map changed (shared maps compare at once).
    for (qsizetype at = 0; at < newCount; ++at) {
        if (at >= head && at < head + added) continue;
        if (rows_.at(at) == rows.at(at)) continue;
        rows_[at] = rows.at(at);
        const QModelIndex changed = index(static_cast<int>(at));
        ++rowsAnnounced_;
        Q_EMIT dataChanged(changed, changed, {TrackRole});
    }
    if (removed > 0 || added > 0) Q_EMIT countChanged();
}

} // namespace vireon::app
