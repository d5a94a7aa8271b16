/*
 * Turns each new effect chain into the fewest row changes, so that views keep their delegates. The
 * rows lie in one vector: the first shown_ are on display, the rest are parked. sync() drives the
 * private steps in a fixed order: on another track it refills rows in place, then it parks rows
 * whose effect is gone, drops the oldest parked ones above the limit, and at last places and
 * refills the wanted cards from the front. Rows move, come and go only between Qt's begin and end
 * calls, with shown_ adjusted beside them.
 */
#include "app/effect_card_model.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace vireon::app {

int EffectCardModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant EffectCardModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const Card& card = cards_.at(static_cast<std::size_t>(index.row()));
    switch (role) {
    case CardIdRole:
        return card.id;
    case CardKindRole:
        return card.kind;
    case ParkedRole:
        return card.parked;
    case DeviceRole:
        return card.device;
    case KeyNameRole:
        return card.keyName;
    case KeyIdRole:
        return card.keyId;
    case AutomatedKeysRole:
        return card.automatedKeys;
    default:
        return {};
    }
}

QHash<int, QByteArray> EffectCardModel::roleNames() const {
    return {{CardIdRole, QByteArrayLiteral("cardId")},
            {CardKindRole, QByteArrayLiteral("cardKind")},
            {ParkedRole, QByteArrayLiteral("parked")},
            {DeviceRole, QByteArrayLiteral("device")},
            {KeyNameRole, QByteArrayLiteral("keyName")},
            {KeyIdRole, QByteArrayLiteral("keyId")},
            {AutomatedKeysRole, QByteArrayLiteral("automatedKeys")}};
}

int EffectCardModel::indexOf(const QString& effect_id) const {
    for (std::size_t at = 0; at < cards_.size(); ++at)
        if (cards_[at].id == effect_id) return static_cast<int>(at);
    return -1;
}

EffectCardModel::Card EffectCardModel::cardOf(const QVariant& row) {
    const QVariantMap map = row.toMap();
    Card card;
    card.device = map.value(QStringLiteral("device")).toMap();
    card.id = card.device.value(QStringLiteral("id")).toString();
    card.kind = card.device.value(QStringLiteral("deviceId")).toString();
    card.keyName = map.value(QStringLiteral("keyName")).toString();
    card.keyId = map.value(QStringLiteral("keyId")).toString();
    card.automatedKeys = map.value(QStringLiteral("automatedKeys")).toString();
    return card;
}

void EffectCardModel::moveRow(int from, int to) {
    if (from == to) return;
    // Qt wants the row before which the moved one lands, counted before the move: from 1 to 3 it
    // is told 4, from 3 to 1 it is told 1. It refuses a move onto the same place, hence the early
    // return above.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    Card card = std::move(cards_[static_cast<std::size_t>(from)]);
    cards_.erase(cards_.begin() + from);
    // The erase has closed the gap, so `to` is the final index in either direction.
    cards_.insert(cards_.begin() + to, std::move(card));
    endMoveRows();
}

void EffectCardModel::refill(int at, const Card& wanted) {
    Card& card = cards_[static_cast<std::size_t>(at)];
    QList<int> roles;
    // Compares before it writes, so that only roles that differ are announced; a row equal to
    // `wanted` stays silent.
    const auto take = [&roles](auto& held, const auto& value, int role) {
        if (held == value) return;
        held = value;
        roles.append(role);
    };
    take(card.id, wanted.id, CardIdRole);
    take(card.kind, wanted.kind, CardKindRole);
    // Cards made by cardOf() have parked false, so refilling a row taken back from the parked ones
    // also clears its flag.
    take(card.parked, wanted.parked, ParkedRole);
    take(card.device, wanted.device, DeviceRole);
    take(card.keyName, wanted.keyName, KeyNameRole);
    take(card.keyId, wanted.keyId, KeyIdRole);
    take(card.automatedKeys, wanted.automatedKeys, AutomatedKeysRole);
    if (roles.isEmpty()) return;
    ++rowsAnnounced_;
    const QModelIndex changed = index(at);
    Q_EMIT dataChanged(changed, changed, roles);
}

void EffectCardModel::park(int at) {
    // With 3 shown rows and 1 parked, park(0) moves row 0 to index 3 and shown_ falls to 2: rows 2
    // and 3 are now parked, the newest last.
    moveRow(at, count() - 1);
    --shown_;
    // A copy, since refill() finds the change by comparing it with the row; set in the row itself,
    // the flag would go unannounced.
    Card waiting = cards_.back();
    waiting.parked = true;
    refill(count() - 1, waiting);
}

void EffectCardModel::dropOldestParked() {
    // The oldest parked row sits right behind the shown ones. At least one row must be parked.
    beginRemoveRows(QModelIndex(), shown_, shown_);
    cards_.erase(cards_.begin() + shown_);
    endRemoveRows();
}

// Expects the rows before `at` to be placed already, and so searches from `at` on.
void EffectCardModel::placeCard(int at, const Card& wanted, const QStringList& ids) {
    // Its own row further down the shown ones.
    for (int row = at; row < shown_; ++row) {
        if (cards_[static_cast<std::size_t>(row)].id == ids.at(at)) {
            moveRow(row, at);
            return;
        }
    }
    // The latest waiting row of its kind, else a new row.
    for (int row = count() - 1; row >= shown_; --row) {
        if (cards_[static_cast<std::size_t>(row)].kind == wanted.kind) {
            moveRow(row, at);
            ++shown_;
            refill(at, wanted);
            return;
        }
    }
    beginInsertRows(QModelIndex(), at, at);
    cards_.insert(cards_.begin() + at, wanted);
    ++shown_;
    endInsertRows();
}

void EffectCardModel::clear() {
    const bool had = !cards_.empty();
    beginResetModel();
    cards_.clear();
    shown_ = 0;
    track_.clear();
    endResetModel();
    if (had) Q_EMIT countChanged();
}

void EffectCardModel::sync(const QString& track_id, const QVariantList& rows) {
    const int before = count();
    std::vector<Card> wanted;
    wanted.reserve(static_cast<std::size_t>(rows.size()));
    QStringList ids;
    for (const QVariant& row : rows) {
        wanted.push_back(cardOf(row));
        ids.append(wanted.back().id);
    }
    const int n = static_cast<int>(wanted.size());
    // Another track: a row whose effect is not in the new chain takes the
    // effect of its kind in its place.
    if (track_id != track_) {
        track_ = track_id;
        for (int at = 0; at < std::min(shown_, n); ++at) {
            const Card& card = cards_[static_cast<std::size_t>(at)];
            if (card.kind == wanted[static_cast<std::size_t>(at)].kind && !ids.contains(card.id))
                refill(at, wanted[static_cast<std::size_t>(at)]);
        }
    }
    // Runs from the back because park() shifts the rows behind `at`, while those still to be
    // checked keep their index. When five rows go at once with none parked before, the last two of
    // the chain are parked first and so dropped first.
    for (int at = shown_ - 1; at >= 0; --at)
        if (!ids.contains(cards_[static_cast<std::size_t>(at)].id)) park(at);
    while (count() - shown_ > kParkedLimit) dropOldestParked();
    for (int at = 0; at < n; ++at) {
        placeCard(at, wanted[static_cast<std::size_t>(at)], ids);
        // A kept row tells only what changed of its effect.
        refill(at, wanted[static_cast<std::size_t>(at)]);
    }
    // The count includes parked rows, so a card that only changes between shown and parked emits
    // nothing here.
    if (count() != before) Q_EMIT countChanged();
}

} // namespace vireon::app
