/*
 * Holds the launcher grid as nested list models, one outer row per scene whose inner model has one
 * row per track, and turns a full description of the grid into row inserts, row removals and role
 * changes. update() settles the track columns first, then the names, then the number of scenes,
 * and compares the kept cells last, when both sides have the same shape. setState() patches one
 * cell without that work. The inner models read track names from the outer one, which therefore
 * changes its names before they signal.
 */
#include "app/session_grid_model.h"

#include <QMetaObject>
#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace vireon::app {

// ---- SessionSceneModel ----

SessionSceneModel::SessionSceneModel(const SessionGridModel& grid, std::vector<Cell> cells,
                                     QObject* parent)
    : QAbstractListModel(parent), grid_(grid), cells_(std::move(cells)) {}

int SessionSceneModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

// The row number is the track number. The track name comes from the grid and not from the cell, so
// a rename alters no cell and has to be told through trackRenamed().
QVariant SessionSceneModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const Cell& c = cells_.at(static_cast<std::size_t>(index.row()));
    switch (role) {
    case StateRole:
        return c.state;
    case ClipIdRole:
        return c.clipId;
    case ClipNameRole:
        return c.clipName;
    case NotesRole:
        return c.notes;
    case AudioRole:
        return c.audio;
    case TrackNameRole:
        return grid_.trackName(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> SessionSceneModel::roleNames() const {
    return {{StateRole, QByteArrayLiteral("slotState")},
            {ClipIdRole, QByteArrayLiteral("clipId")},
            {ClipNameRole, QByteArrayLiteral("clipName")},
            {NotesRole, QByteArrayLiteral("notes")},
            {AudioRole, QByteArrayLiteral("audio")},
            {TrackNameRole, QByteArrayLiteral("trackName")}};
}

// The row range given to Qt includes its last row: three cells at 2 announce rows 2 to 4. No cells
// would give a range that ends before it starts, hence the early return.
void SessionSceneModel::insertCells(int at, std::vector<Cell> cells) {
    if (cells.empty()) return;
    beginInsertRows(QModelIndex(), at, at + static_cast<int>(cells.size()) - 1);
    cells_.insert(cells_.begin() + at, std::make_move_iterator(cells.begin()),
                  std::make_move_iterator(cells.end()));
    endInsertRows();
}

void SessionSceneModel::removeCells(int at, int count) {
    if (count <= 0) return;
    beginRemoveRows(QModelIndex(), at, at + count - 1);
    cells_.erase(cells_.begin() + at, cells_.begin() + at + count);
    endRemoveRows();
}

// `track` must be an existing row, as at() throws otherwise. The fields are compared one by one so
// that only the differing roles are told; equal cells send no signal and return false, and the
// callers then leave cellsAnnounced_ alone.
bool SessionSceneModel::setCell(int track, const Cell& cell) {
    Cell& held = cells_.at(static_cast<std::size_t>(track));
    QList<int> roles;
    if (held.state != cell.state) roles.append(StateRole);
    if (held.clipId != cell.clipId) roles.append(ClipIdRole);
    if (held.clipName != cell.clipName) roles.append(ClipNameRole);
    if (held.notes != cell.notes) roles.append(NotesRole);
    if (held.audio != cell.audio) roles.append(AudioRole);
    if (roles.isEmpty()) return false;
    // Stored before the signal, because views read the new values back through data() while it is
    // delivered.
    held = cell;
    const QModelIndex changed = index(track);
    Q_EMIT dataChanged(changed, changed, roles);
    return true;
}

void SessionSceneModel::trackRenamed(int track) {
    const QModelIndex changed = index(track);
    Q_EMIT dataChanged(changed, changed, {TrackNameRole});
}

// ---- SessionGridModel ----

SessionGridModel::SessionGridModel(QObject* parent)
    : QAbstractListModel(parent), tracks_(new MapRowModel(QByteArrayLiteral("entry"), this)) {}

int SessionGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : sceneCount();
}

QVariant SessionGridModel::data(const QModelIndex& index, int role) const {
    if (role != CellsRole || !index.isValid() || index.row() >= sceneCount()) return {};
    return QVariant::fromValue(
        static_cast<QObject*>(scenes_.at(static_cast<std::size_t>(index.row()))));
}

QHash<int, QByteArray> SessionGridModel::roleNames() const {
    return {{CellsRole, QByteArrayLiteral("cells")}};
}

QObject* SessionGridModel::cells(int scene) const {
    return scene >= 0 && scene < sceneCount() ? scenes_.at(static_cast<std::size_t>(scene))
                                              : nullptr;
}

SessionGridModel::Cell SessionGridModel::cell(int track, int scene) const {
    if (scene < 0 || scene >= sceneCount() || track < 0 || track >= trackCount()) return {};
    return scenes_.at(static_cast<std::size_t>(scene))->cell(track);
}

namespace {

QString entryId(const QVariant& entry) {
    return entry.toMap().value(QStringLiteral("id")).toString();
}

QString entryName(const QVariant& entry) {
    return entry.toMap().value(QStringLiteral("name")).toString();
}

} // namespace

// Tracks A B C D becoming A X D keep one column at the head and one at the tail, so two are
// removed and one is added at 1. A track that changes places is not followed as a move: from A B C
// to B A C, the first two columns are removed and added anew.
void SessionGridModel::update(const QVariantList& tracks, int scenes,
                              const std::vector<Cell>& cells) {
    scenes = std::max(0, scenes);
    const int newTracks = static_cast<int>(tracks.size());
    const int oldTracks = trackCount();
    const int oldScenes = sceneCount();
    const Cell empty;
    const auto cellAt = [&](int t, int s) -> const Cell& {
        // Cells lie track by track: with 4 scenes, track 2 scene 1 is entry 9. Without the test of
        // `s`, scene 4 of track 0 would read entry 4, which belongs to track 1.
        const std::size_t at = static_cast<std::size_t>(t) * static_cast<std::size_t>(scenes) +
                               static_cast<std::size_t>(s);
        return s < scenes && at < cells.size() ? cells[at] : empty;
    };
    QList<QString> ids;
    QList<QString> names;
    for (const QVariant& entry : tracks) {
        ids.append(entryId(entry));
        names.append(entryName(entry));
    }
    // Columns kept at both ends, matched by track id; the others between
    // are removed and added in every scene kept.
    int head = 0;
    while (head < oldTracks && head < newTracks && trackIds_.at(head) == ids.at(head)) ++head;
    // The tail may use only columns the head left, or one column would count twice: A A becoming A
    // gives head 1, tail 0 and one removal.
    int tail = 0;
    while (tail < oldTracks - head && tail < newTracks - head &&
           trackIds_.at(oldTracks - 1 - tail) == ids.at(newTracks - 1 - tail))
        ++tail;
    const int removed = oldTracks - head - tail;
    const int added = newTracks - head - tail;
    if (removed > 0) {
        trackIds_.remove(head, removed);
        trackNames_.remove(head, removed);
        for (SessionSceneModel* scene : scenes_) scene->removeCells(head, removed);
    }
    if (added > 0) {
        // Names go in before the cells, since a delegate created by the insert may read trackName
        // from the grid straight away.
        for (int i = 0; i < added; ++i) {
            trackIds_.insert(head + i, ids.at(head + i));
            trackNames_.insert(head + i, names.at(head + i));
        }
        // This runs over the old scenes, also those dropped further down; for them cellAt gives
        // empty cells, which keeps every row model as wide as the track list.
        for (int s = 0; s < oldScenes; ++s) {
            std::vector<Cell> column;
            column.reserve(static_cast<std::size_t>(added));
            for (int t = head; t < head + added; ++t) column.push_back(cellAt(t, s));
            scenes_[static_cast<std::size_t>(s)]->insertCells(head, std::move(column));
        }
    }
    // Renamed tracks: their cells' track names.
    for (int t = 0; t < newTracks; ++t) {
        if (trackNames_.at(t) == names.at(t)) continue;
        trackNames_[t] = names.at(t);
        for (SessionSceneModel* scene : scenes_) scene->trackRenamed(t);
    }
    // Scenes past the new end go; new ones come whole.
    if (scenes < oldScenes) {
        beginRemoveRows(QModelIndex(), scenes, oldScenes - 1);
        // The views may still hold them until their delegates go.
        for (int s = scenes; s < oldScenes; ++s)
            scenes_[static_cast<std::size_t>(s)]->deleteLater();
        scenes_.erase(scenes_.begin() + scenes, scenes_.end());
        endRemoveRows();
    } else if (scenes > oldScenes) {
        beginInsertRows(QModelIndex(), oldScenes, scenes - 1);
        for (int s = oldScenes; s < scenes; ++s) {
            std::vector<Cell> row;
            row.reserve(static_cast<std::size_t>(newTracks));
            for (int t = 0; t < newTracks; ++t) row.push_back(cellAt(t, s));
            scenes_.push_back(new SessionSceneModel(*this, std::move(row), this));
        }
        endInsertRows();
    }
    // Every cell kept: told where it changed.
    for (int s = 0; s < std::min(oldScenes, scenes); ++s)
        for (int t = 0; t < newTracks; ++t)
            if (scenes_[static_cast<std::size_t>(s)]->setCell(t, cellAt(t, s))) ++cellsAnnounced_;
    tracks_->update(tracks);
    // Sent last, when columns, scenes and track entries agree again. Replacing one track by
    // another leaves both counts alike and sends nothing here.
    if (newTracks != oldTracks || scenes != oldScenes) Q_EMIT countsChanged();
}

void SessionGridModel::setState(int track, int scene, const QString& state) {
    if (scene < 0 || scene >= sceneCount() || track < 0 || track >= trackCount()) return;
    SessionSceneModel* row = scenes_[static_cast<std::size_t>(scene)];
    if (row->cell(track).state == state) return;
    // A copy is changed, not the held cell: setCell() finds the roles to tell by comparing the
    // two, and an edit in place would leave no difference.
    Cell next = row->cell(track);
    next.state = state;
    if (row->setCell(track, next)) ++cellsAnnounced_;
}

// The string form of connect finds a signal declared in QML, which has no C++ member to point at.
// The former launcher is disconnected first, so one object at a time drives the grid. `launcher`
// must not be null, as it is read at once.
void SessionGridModel::follow(QObject* launcher) {
    if (launcher_ != nullptr) disconnect(launcher_, nullptr, this, nullptr);
    launcher_ = launcher;
    connect(launcher, SIGNAL(sessionChanged()), this, SLOT(readLauncher()));
    readLauncher();
}

void SessionGridModel::readLauncher() {
    QObject* launcher = launcher_;
    const int count = static_cast<int>(launcher->property("sessionTracks").toList().size());
    const int scenes = launcher->property("sceneCount").toInt();
    QVariantList tracks;
    std::vector<Cell> cells;
    cells.reserve(static_cast<std::size_t>(std::max(0, count * scenes)));
    for (int t = 0; t < count; ++t) {
        QVariant entry;
        // Untyped functions written in QML take and return QVariant, so the result and the
        // arguments need that type for the call to be matched.
        QMetaObject::invokeMethod(launcher, "sessionTrack", Q_RETURN_ARG(QVariant, entry),
                                  Q_ARG(QVariant, t));
        tracks.append(entry.toMap());
        for (int s = 0; s < scenes; ++s) {
            QVariant state;
            QVariant info;
            QMetaObject::invokeMethod(launcher, "sessionState", Q_RETURN_ARG(QVariant, state),
                                      Q_ARG(QVariant, t), Q_ARG(QVariant, s));
            Cell cell;
            cell.state = state.toString();
            // An empty cell keeps the defaults of Cell and is spared the clipInfo call.
            if (cell.state != QLatin1String("empty")) {
                QMetaObject::invokeMethod(launcher, "clipInfo", Q_RETURN_ARG(QVariant, info),
                                          Q_ARG(QVariant, t), Q_ARG(QVariant, s));
                const QVariantMap map = info.toMap();
                cell.clipId = map.value(QStringLiteral("id")).toString();
                cell.clipName = map.value(QStringLiteral("name")).toString();
                cell.notes = map.value(QStringLiteral("notes")).toInt();
                cell.audio = map.value(QStringLiteral("audio")).toBool();
            }
            cells.push_back(std::move(cell));
        }
    }
    update(tracks, scenes, cells);
}

} // namespace vireon::app
