#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QVariant>
#include <QVariantList>

namespace vireon::app {

// The track list as rows (one role, "track": the row's map), so that a view
// keeps its delegates through an edit and re-reads only the rows it changed.
class TrackListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { TrackRole = Qt::UserRole + 1 };

    explicit TrackListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    // The row's map, or an empty map outside the list.
    Q_INVOKABLE QVariantMap get(int row) const;

    // Takes the new list. Rows equal to the ones held stay untold; a track
    // added or removed is an insertion or a removal, any other reordering
    // a reset.
    void update(const QVariantList& rows);

    // Rows announced changed (dataChanged) since the start, for tests.
    int rowsAnnounced() const { return rowsAnnounced_; }
    int resets() const { return resets_; }

Q_SIGNALS:
    void countChanged();

private:
    QVariantList rows_;
    int rowsAnnounced_ = 0;
    int resets_ = 0;
};

} // namespace vireon::app
