#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <vector>

namespace vireon::app {

// The effect cards of the FX panel: one row per effect of the shown track's
// chain, kept by the effect's id, so an effect added, moved or removed adds,
// moves or removes its own row and an edit tells the row of its own effect
// only, with the roles that changed. After the shown rows wait, hidden, the
// rows of the latest removed effects (`kParkedLimit`), each for the next
// effect of its kind (an effect tried, removed and added again, another
// track's chain); on another track a row takes the effect of its kind in its
// place. Rows keep their delegates through all of it.
//
// Roles: "cardId" (the effect's id), "cardKind" (its device type), "parked",
// "device" (the chain row), "keyName" and "keyId" (the track it keys from),
// "automatedKeys" ("|key|key|", its knobs with lanes).
class EffectCardModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        CardIdRole = Qt::UserRole + 1,
        CardKindRole,
        ParkedRole,
        DeviceRole,
        KeyNameRole,
        KeyIdRole,
        AutomatedKeysRole,
    };
    static constexpr int kParkedLimit = 3;

    explicit EffectCardModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Every row, the waiting ones too.
    int count() const { return static_cast<int>(cards_.size()); }
    int shownCount() const { return shown_; }
    // The row showing or keeping the effect with this id, -1 for none.
    Q_INVOKABLE int indexOf(const QString& effect_id) const;

    // Takes the chain of `track_id` as cards: per effect {"device" (with its
    // "id" and "deviceId"), "keyName", "keyId", "automatedKeys"}, in chain
    // order.
    Q_INVOKABLE void sync(const QString& track_id, const QVariantList& cards);
    // No cards: a new panel starts from none.
    Q_INVOKABLE void clear();

    // Rows announced changed (dataChanged) since the start, for tests.
    int rowsAnnounced() const { return rowsAnnounced_; }

Q_SIGNALS:
    void countChanged();

private:
    struct Card {
        QString id;
        QString kind;
        bool parked = false;
        QVariantMap device;
        QString keyName;
        QString keyId;
        QString automatedKeys;
    };
    static Card cardOf(const QVariant& row);
    void park(int at);
    void dropOldestParked();
    void placeCard(int at, const Card& wanted, const QStringList& ids);
    void moveRow(int from, int to);
    // Gives the row at `at` the id and state of `wanted`, telling the roles that changed.
    void refill(int at, const Card& wanted);

    std::vector<Card> cards_; // the shown rows, then the parked ones, oldest first
    int shown_ = 0;
    QString track_;
    int rowsAnnounced_ = 0;
};

} // namespace vireon::app
