#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaMethod>
#include <QVariant>
#include <QVariantList>

#include <vector>

namespace vireon::app {

// Rows of maps matched by their "id", so that a view keeps its delegates
// through an edit and re-reads only the rows that changed.
class MapRowModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    MapRowModel(QByteArray role, QObject* parent) : QAbstractListModel(parent), role_(role) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    // The row's map, or an empty map outside the list.
    Q_INVOKABLE QVariantMap get(int row) const;
    // The row whose map has this "id", -1 for none.
    Q_INVOKABLE int indexOf(const QString& id) const;

    // Whether a view follows the rows (is connected to their insertions).
    bool watched() const {
        return isSignalConnected(QMetaMethod::fromSignal(&QAbstractItemModel::rowsInserted));
    }

    // Takes the new list. Rows equal to the ones held stay untold; a row
    // added or removed is an insertion or a removal, any other reordering
    // a reset.
    void update(const QVariantList& rows);

    // Rows announced changed (dataChanged) since the start, for tests.
    int rowsAnnounced() const { return rowsAnnounced_; }
    int resets() const { return resets_; }

Q_SIGNALS:
    void countChanged();

protected:
    static constexpr int kRowRole = Qt::UserRole + 1;
    // Rows [first, first + count) were just added (before the views hear it).
    virtual void rowsAdded(qsizetype first, qsizetype count);
    // Rows [first, first + count) were just removed, as were their maps.
    virtual void rowsDropped(qsizetype first, qsizetype count);
    // Every row was replaced (before the views hear it).
    virtual void rowsReplaced();
    // A kept row's map changed (already held): announces what the views read of it.
    virtual void rowChanged(qsizetype at);
    void announce(qsizetype at, const QList<int>& roles);

    QVariantList rows_;

private:
    QByteArray role_;
    int rowsAnnounced_ = 0;
    int resets_ = 0;
};

// One track's clips (role "clip": the clip's map).
class ClipListModel : public MapRowModel {
    Q_OBJECT

public:
    explicit ClipListModel(QObject* parent) : MapRowModel(QByteArrayLiteral("clip"), parent) {}
};

// The track list as rows: role "track", the row's map without its clips, its
// note count and its instrument settings; role "instrumentConfig", those
// settings; and role "clipRows", a model of the track's clips. An edit of one
// track tells its row only, with the roles that changed, and of the clips
// only the ones that changed: a knob turn leaves the clips untold, a clip or
// note edit tells that clip alone, and a custom instrument's module edit
// (its whole graph is in its settings) tells the settings alone. `get` still
// gives the whole row.
class TrackListModel : public MapRowModel {
    Q_OBJECT

public:
    enum Role { TrackRole = kRowRole, ClipRowsRole, ConfigRole };

    explicit TrackListModel(QObject* parent = nullptr)
        : MapRowModel(QByteArrayLiteral("track"), parent) {}

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The clips of the row (a ClipListModel), nullptr outside the list.
    Q_INVOKABLE QObject* clipRows(int row) const;
    // The row's map without its clips, note count and instrument settings, an
    // empty map outside the list.
    Q_INVOKABLE QVariantMap trackPart(int row) const;
    // The row's instrument settings, an empty map outside the list.
    Q_INVOKABLE QVariantMap instrumentConfig(int row) const;
    // The kind of the track with this id ("midi", "audio", "group",
    // "return"), "" for none.
    Q_INVOKABLE QString kindOf(const QString& id) const;
    // The group and return tracks' rows, in track order.
    Q_INVOKABLE QVariantList busRows() const;
    // Track parts (not clips) announced changed since the start, for tests.
    int tracksAnnounced() const { return tracksAnnounced_; }

protected:
    void rowsAdded(qsizetype first, qsizetype count) override;
    void rowsDropped(qsizetype first, qsizetype count) override;
    void rowsReplaced() override;
    void rowChanged(qsizetype at) override;

private:
    ClipListModel* makeClipRows(qsizetype at);

    QVariantList heads_;   // each row's map without "clipList", "notes" and "instrumentConfig"
    QVariantList configs_; // each row's "instrumentConfig"
    std::vector<ClipListModel*> clips_;
    int tracksAnnounced_ = 0;
};

} // namespace vireon::app
