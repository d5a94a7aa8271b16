// The FX panel's effect cards: a chain edit tells the views of the rows it
// touched, nothing more.
#include "app/effect_card_model.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vireon::app {
namespace {

// An effect of a chain as the panel hands it over.
QVariantMap effectCardRow(const QString& id, const QString& kind, double level = 0.0,
                          const QString& keyName = QString()) {
    // The key id is derived from the key name, "Kick" giving "t-Kick", so setting a key changes
    // two roles at once, while an empty name leaves both empty.
    return QVariantMap{{"device", QVariantMap{{"id", id},
                                              {"deviceId", kind},
                                              {"name", kind},
                                              {"enabled", true},
                                              {"values", QVariantMap{{"level", level}}}}},
                       {"keyName", keyName},
                       {"keyId", keyName.isEmpty() ? QString() : QStringLiteral("t-") + keyName},
                       {"automatedKeys", QString()}};
}

// What the views heard, one line per signal.
class EffectCardEvents {
public:
    // The connections have no context object, so they last as long as the model and call into this
    // object. The model must not signal once the recorder is gone, and the recorder must not be
    // copied or moved in memory.
    explicit EffectCardEvents(EffectCardModel& model) {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int a, int b) {
            lines.push_back("insert " + std::to_string(a) + "-" + std::to_string(b));
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int a, int b) {
            lines.push_back("remove " + std::to_string(a) + "-" + std::to_string(b));
        });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                         [this](const QModelIndex&, int a, int, const QModelIndex&, int to) {
                             // Qt gives the target as the row before which the moved one lands,
                             // counted before the move: row 1 sent to the end of three rows reads
                             // "move 1>3", though it ends up at row 2.
                             lines.push_back("move " + std::to_string(a) + ">" + std::to_string(to));
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { lines.push_back("reset"); });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this, &model](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                             // A single row is written as one number, a range as "1-3". Role names
                             // follow in the order the model lists them, so the expected strings
                             // pin that order too.
                             std::string line = "change " + std::to_string(from.row());
                             if (to.row() != from.row()) line += "-" + std::to_string(to.row());
                             const auto names = model.roleNames();
                             for (int role : roles) line += " " + names.value(role).toStdString();
                             lines.push_back(line);
                         });
    }
    // Taking empties the list, so each check sees only the signals since the previous one.
    std::vector<std::string> take() { return std::exchange(lines, {}); }

private:
    std::vector<std::string> lines;
};

// Lists every row, shown or waiting, in model order; a trailing asterisk marks a parked card.
QStringList effectCardIds(const EffectCardModel& model) {
    QStringList ids;
    for (int row = 0; row < model.count(); ++row) {
        const QModelIndex at = model.index(row);
        ids.append(model.data(at, EffectCardModel::CardIdRole).toString() +
                   (model.data(at, EffectCardModel::ParkedRole).toBool() ? "*" : ""));
    }
    return ids;
}

using EffectCardLines = std::vector<std::string>;

class EffectCardModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        model.sync("t1", {effectCardRow("a", "delay"), effectCardRow("b", "eq"), effectCardRow("c", "reverb")});
        // Drops the signals of the first fill, so the tests start from three settled cards with
        // nothing heard.
        events.take();
    }
    EffectCardModel model;
    // Must stay declared after the model: it connects to it while being constructed, and members
    // are destroyed in reverse order, so the recorder goes before the model does.
    EffectCardEvents events{model};
};

TEST_F(EffectCardModelTest, AKnobTurnTellsItsOwnCardsEffectOnly) {
    // Only the level of b differs from the set-up, 3.0 against 0.0, so only row 1 may speak.
    model.sync("t1", {effectCardRow("a", "delay"), effectCardRow("b", "eq", 3.0), effectCardRow("c", "reverb")});
    EXPECT_EQ(events.take(), (EffectCardLines{"change 1 device"}));
    EXPECT_EQ(model.data(model.index(1), EffectCardModel::DeviceRole).toMap()["values"].toMap()["level"], 3.0);
    // The rows are built anew with equal contents, so silence here means that the model compares
    // values and does not signal on every sync.
    model.sync("t1", {effectCardRow("a", "delay"), effectCardRow("b", "eq", 3.0), effectCardRow("c", "reverb")});
    EXPECT_TRUE(events.take().empty());
    model.sync("t1", {effectCardRow("a", "delay", 0.0, "Kick"), effectCardRow("b", "eq", 3.0),
                      effectCardRow("c", "reverb")});
    EXPECT_EQ(events.take(), (EffectCardLines{"change 0 keyName keyId"}));
}

TEST_F(EffectCardModelTest, AddsAndMovesTouchOnlyTheirOwnRows) {
    model.sync("t1", {effectCardRow("a", "delay"), effectCardRow("b", "eq"), effectCardRow("c", "reverb"),
                      effectCardRow("d", "chorus")});
    EXPECT_EQ(events.take(), (EffectCardLines{"insert 3-3"}));
    // Swapping two neighbours is told as one move: c leaves row 2 for the place before row 1, and
    // b slides down without a signal of its own.
    model.sync("t1", {effectCardRow("a", "delay"), effectCardRow("c", "reverb"), effectCardRow("b", "eq"),
                      effectCardRow("d", "chorus")});
    EXPECT_EQ(events.take(), (EffectCardLines{"move 2>1"}));
    EXPECT_EQ(effectCardIds(model), (QStringList{"a", "c", "b", "d"}));
    EXPECT_EQ(model.shownCount(), 4);
}

// A removed effect's card waits hidden after the shown ones and takes the
// next effect of its kind: an undo brings its card back, not a new one.
TEST_F(EffectCardModelTest, ARemovedEffectsCardWaitsForItsKind) {
    // The card of b first moves behind c and is then marked parked at its new row 2, so the order
    // of the two signals matters for the row numbers.
    model.sync("t1", {effectCardRow("a", "delay"), effectCardRow("c", "reverb")});
    EXPECT_EQ(events.take(), (EffectCardLines{"move 1>3", "change 2 parked"}));
    EXPECT_EQ(effectCardIds(model), (QStringList{"a", "c", "b*"}));
    EXPECT_EQ(model.shownCount(), 2);
    // The new eq e takes the parked card: it moves back to row 1, then gets its new id and device
    // values. No insert may appear, and the old id b is no longer found.
    model.sync("t1", {effectCardRow("a", "delay"), effectCardRow("e", "eq", 5.0), effectCardRow("c", "reverb")});
    EXPECT_EQ(events.take(), (EffectCardLines{"move 2>1", "change 1 cardId parked device"}));
    EXPECT_EQ(effectCardIds(model), (QStringList{"a", "e", "c"}));
    EXPECT_EQ(model.indexOf("b"), -1);
}

TEST_F(EffectCardModelTest, AtMostThreeCardsWait) {
    model.sync("t1", {});
    EXPECT_EQ(model.count(), 3);
    model.sync("t1", {effectCardRow("d", "chorus")});
    model.sync("t1", {});
    // Cards wait oldest first. Emptying the track left c, b and a waiting in that order; parking d
    // makes a fourth, so c is dropped from the front.
    EXPECT_EQ(effectCardIds(model), (QStringList{"b*", "a*", "d*"}));
    events.take();
    model.sync("t1", {effectCardRow("x", "reverb")});
    // The reverb's card was the oldest waiting one, gone by now.
    EXPECT_EQ(events.take(), (EffectCardLines{"insert 0-0"}));
}

TEST_F(EffectCardModelTest, ClearedThereAreNoCards) {
    model.sync("t1", {effectCardRow("a", "delay")});
    // The sync before has parked b and c, so clearing must drop waiting cards as well as shown
    // ones. The delay synced afterwards is therefore an insert, not a reused card.
    model.clear();
    EXPECT_EQ(events.take().back(), "reset");
    EXPECT_EQ(model.count(), 0);
    model.sync("t1", {effectCardRow("a", "delay")});
    EXPECT_EQ(events.take(), (EffectCardLines{"insert 0-0"}));
}

// On another track a card keeps its place for an effect of its kind there.
TEST_F(EffectCardModelTest, ATrackSwitchKeepsTheCardsOfMatchingKinds) {
    model.sync("t2", {effectCardRow("p", "delay", 2.0), effectCardRow("q", "gate"), effectCardRow("r", "eq")});
    const EffectCardLines heard = events.take();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), "change 0 cardId device");
    // Only the first three rows are compared, because the reverb has no counterpart on this track
    // and its card may still wait behind the shown ones.
    EXPECT_EQ(effectCardIds(model).mid(0, 3), (QStringList{"p", "q", "r"}));
    EXPECT_EQ(model.indexOf("a"), -1);
    // The eq's card moved to the eq's place; the gate's is new.
    for (const std::string& line : heard) EXPECT_NE(line, "reset");
    EXPECT_EQ(model.shownCount(), 3);
}

} // namespace
} // namespace vireon::app
