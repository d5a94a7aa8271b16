/*
 * Turns each complete new list of rows into the smallest set of model signals it can find, so that
 * views keep their delegates. MapRowModel::update compares ids from both ends, inserts or removes
 * the span between, or resets, and then looks for changed maps among the kept rows. It reports
 * each step to virtual hooks, through which TrackListModel keeps its track parts, instrument
 * settings and clip models parallel to rows_, index by index. Each clip model runs the same update
 * on its own track's clips. The hooks read rows_, so it must hold the new maps before they are
 * called.
 */
#include "app/track_list_model.h"

#include <QString>
#include <QVariantMap>

#include <algorithm>

namespace vireon::app {

namespace {

QString rowIdOf(const QVariant& row) {
    return row.toMap().value(QStringLiteral("id")).toString();
}

const QString kClipList = QStringLiteral("clipList");
const QString kNoteCount = QStringLiteral("notes");
const QString kConfig = QStringLiteral("instrumentConfig");

// A note added or removed changes the clip's row, not the track's own part;
// nor does a module edit of a custom instrument, whose graph is in its settings.
QVariant headOf(const QVariant& row) {
    QVariantMap map = row.toMap();
    map.remove(kClipList);
    map.remove(kNoteCount);
    map.remove(kConfig);
    return map;
}

// A missing entry and an empty one both become an empty map, so a change from one to the other is
// not told.
QVariant configOf(const QVariant& row) {
    return row.toMap().value(kConfig).toMap();
}

QVariantList clipListOf(const QVariant& row) {
    return row.toMap().value(kClipList).toList();
}

} // namespace

// ---- MapRowModel ----

int MapRowModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant MapRowModel::data(const QModelIndex& index, int role) const {
    if (role != kRowRole || !index.isValid() || index.row() >= count()) return {};
    return rows_.at(index.row());
}

QHash<int, QByteArray> MapRowModel::roleNames() const {
    return {{kRowRole, role_}};
}

QVariantMap MapRowModel::get(int row) const {
    return row >= 0 && row < count() ? rows_.at(row).toMap() : QVariantMap();
}

// The first match counts if an id occurs twice.
int MapRowModel::indexOf(const QString& id) const {
    for (qsizetype at = 0; at < rows_.size(); ++at)
        if (rowIdOf(rows_.at(at)) == id) return static_cast<int>(at);
    return -1;
}

void MapRowModel::rowsAdded(qsizetype, qsizetype) {}
void MapRowModel::rowsDropped(qsizetype, qsizetype) {}
void MapRowModel::rowsReplaced() {}

void MapRowModel::rowChanged(qsizetype at) {
    announce(at, {kRowRole});
}

void MapRowModel::announce(qsizetype at, const QList<int>& roles) {
    const QModelIndex changed = index(static_cast<int>(at));
    ++rowsAnnounced_;
    Q_EMIT dataChanged(changed, changed, roles);
}

// From a b c d to a c d, head is 1 and tail is 2, which leaves one row removed and none added: a
// removal at row 1. From a b to b a nothing matches at either end, two are removed and two added,
// and the model resets.
void MapRowModel::update(const QVariantList& rows) {
    const qsizetype oldCount = rows_.size();
    const qsizetype newCount = rows.size();
    // Rows kept at both ends, matched by id.
    qsizetype head = 0;
    while (head < oldCount && head < newCount && rowIdOf(rows_.at(head)) == rowIdOf(rows.at(head)))
        ++head;
    qsizetype tail = 0;
    // The bounds keep a row from counting in both head and tail. From one row x to two rows with
    // that id, head is 1 and tail must stay 0, giving one row added.
    while (tail < oldCount - head && tail < newCount - head &&
           rowIdOf(rows_.at(oldCount - 1 - tail)) == rowIdOf(rows.at(newCount - 1 - tail)))
        ++tail;
    const qsizetype removed = oldCount - head - tail;
    const qsizetype added = newCount - head - tail;
    if (removed > 0 && added > 0) {
        beginResetModel();
        rows_ = rows;
        // The derived lists are rebuilt before endResetModel, as views read the rows again during
        // that call.
        rowsReplaced();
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
        rowsDropped(head, removed);
    } else if (added > 0) {
        beginInsertRows(QModelIndex(), static_cast<int>(head), static_cast<int>(head + added - 1));
        for (qsizetype i = 0; i < added; ++i) rows_.insert(head + i, rows.at(head + i));
        // Runs before endInsertRows for the same reason: a view asks for the new rows' data as
        // soon as it hears of them.
        rowsAdded(head, added);
        endInsertRows();
    }
    // The kept rows: told only where their map changed (shared maps compare at once).
    for (qsizetype at = 0; at < newCount; ++at) {
        // Both lists now have the same length and order, so one index serves both; the added rows
        // already hold their new maps.
        if (at >= head && at < head + added) continue;
        if (rows_.at(at) == rows.at(at)) continue;
        // Stored before the hook, which reads the new map from rows_.
        rows_[at] = rows.at(at);
        rowChanged(at);
    }
    if (removed > 0 || added > 0) Q_EMIT countChanged();
}

// ---- TrackListModel ----

QVariant TrackListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    if (role == TrackRole) return heads_.at(index.row());
    if (role == ConfigRole) return configs_.at(index.row());
    // Passed as a plain QObject pointer, the form in which QML can take it as a model.
    if (role == ClipRowsRole)
        return QVariant::fromValue(static_cast<QObject*>(clips_.at(index.row())));
    return {};
}

QHash<int, QByteArray> TrackListModel::roleNames() const {
    return {{TrackRole, QByteArrayLiteral("track")},
            {ClipRowsRole, QByteArrayLiteral("clipRows")},
            {ConfigRole, QByteArrayLiteral("instrumentConfig")}};
}

QObject* TrackListModel::clipRows(int row) const {
    return row >= 0 && row < count() ? clips_.at(static_cast<std::size_t>(row)) : nullptr;
}

QVariantMap TrackListModel::trackPart(int row) const {
    return row >= 0 && row < count() ? heads_.at(row).toMap() : QVariantMap();
}

QVariantMap TrackListModel::instrumentConfig(int row) const {
    return row >= 0 && row < count() ? configs_.at(row).toMap() : QVariantMap();
}

// An unknown id gives row -1, for which trackPart returns an empty map, and so an empty string.
QString TrackListModel::kindOf(const QString& id) const {
    return trackPart(indexOf(id)).value(QStringLiteral("kind")).toString();
}

// Gives the whole rows, clips and settings included, not just the track parts.
QVariantList TrackListModel::busRows() const {
    QVariantList buses;
    for (const QVariant& row : rows_) {
        const QString kind = row.toMap().value(QStringLiteral("kind")).toString();
        if (kind == QLatin1String("group") || kind == QLatin1String("return")) buses.append(row);
    }
    return buses;
}

// Filled before anyone can be connected to it. The parent keeps it owned here; a QObject without
// one could pass to the script engine when returned from an invokable method.
ClipListModel* TrackListModel::makeClipRows(qsizetype at) {
    auto* clips = new ClipListModel(this);
    clips->update(clipListOf(rows_.at(at)));
    return clips;
}

void TrackListModel::rowsAdded(qsizetype first, qsizetype count) {
    // Goes upwards, so each insertion lands at its final index and the lists stay in step with
    // rows_.
    for (qsizetype i = first; i < first + count; ++i) {
        heads_.insert(i, headOf(rows_.at(i)));
        configs_.insert(i, configOf(rows_.at(i)));
        clips_.insert(clips_.begin() + i, makeClipRows(i));
    }
}

// The rows have already left rows_, so this works from the parallel lists alone.
void TrackListModel::rowsDropped(qsizetype first, qsizetype count) {
    heads_.remove(first, count);
    configs_.remove(first, count);
    // The views may still hold them until their delegates go.
    for (qsizetype i = first; i < first + count; ++i) clips_.at(static_cast<std::size_t>(i))->deleteLater();
    clips_.erase(clips_.begin() + first, clips_.begin() + first + count);
}

void TrackListModel::rowsReplaced() {
    // Deleted later, not at once, as delegates may still use the old models while the reset is
    // going on.
    for (ClipListModel* clips : clips_) clips->deleteLater();
    clips_.clear();
    heads_.clear();
    configs_.clear();
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        heads_.append(headOf(rows_.at(i)));
        configs_.append(configOf(rows_.at(i)));
        clips_.push_back(makeClipRows(i));
    }
}

// Compares each part with the one held and announces just the roles that differ. A note edit
// changes neither the track part nor the settings, so the row stays silent and the clip model
// tells the clip. The clip role is not announced, because the model object stays the same.
void TrackListModel::rowChanged(qsizetype at) {
    QList<int> roles;
    const QVariant head = headOf(rows_.at(at));
    if (head != heads_.at(at)) {
        heads_[at] = head;
        ++tracksAnnounced_;
        roles.append(TrackRole);
    }
    const QVariant config = configOf(rows_.at(at));
    if (config != configs_.at(at)) {
        configs_[at] = config;
        roles.append(ConfigRole);
    }
    if (!roles.isEmpty()) announce(at, roles);
    // Called for every changed row; with equal clips it emits nothing.
    clips_.at(static_cast<std::size_t>(at))->update(clipListOf(rows_.at(at)));
}

} // namespace vireon::app
