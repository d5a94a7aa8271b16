// The row-count model: growing and shrinking touch only the end, never reset.
#include "row_slots.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using vireon::app::qml::RowSlots;

// Records the model's signals as text in the order they arrive. The lambdas hold this object's
// address and have no context object to disconnect them, so a log must outlive any change to its
// model.
struct RowSlotsLog {
    QStringList events;
    explicit RowSlotsLog(RowSlots& rowModel) {
        QObject::connect(&rowModel, &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex&, int first, int last) {
                             events.append(QStringLiteral("insert %1-%2").arg(first).arg(last));
                         });
        QObject::connect(&rowModel, &QAbstractItemModel::rowsRemoved,
                         [this](const QModelIndex&, int first, int last) {
                             events.append(QStringLiteral("remove %1-%2").arg(first).arg(last));
                         });
        QObject::connect(&rowModel, &QAbstractItemModel::modelReset,
                         [this] { events.append(QStringLiteral("reset")); });
        // The count is read while the signal is being sent, so the entry also shows that the model
        // already reports its new size.
        QObject::connect(&rowModel, &RowSlots::countChanged,
                         [this, &rowModel] { events.append(QStringLiteral("count %1").arg(rowModel.count())); });
    }
};

TEST(RowSlots, CountChangesTouchOnlyTheEnd) {
    RowSlots rowModel;
    RowSlotsLog log(rowModel);
    // From empty, 3 inserts rows 0-2, the repeated 3 is silent, 5 adds 3-4 and 1 removes 1-4. The
    // negative count acts as 0 and removes the last row.
    rowModel.setCount(3);
    rowModel.setCount(3);
    rowModel.setCount(5);
    rowModel.setCount(1);
    rowModel.setCount(-4);
    EXPECT_EQ(log.events, (QStringList{"insert 0-2", "count 3", "insert 3-4", "count 5",
                                       "remove 1-4", "count 1", "remove 0-0", "count 0"}));
    EXPECT_EQ(rowModel.rowCount(), 0);
}

TEST(RowSlots, AReplacedStretchChangesOnlyItsOwnEnd) {
    RowSlots rowModel;
    // Set before the log exists, so the first insert is not among the expected events.
    rowModel.setCount(6);
    RowSlotsLog log(rowModel);
    // The arguments are the first row, the rows replaced and the rows that take their place. One
    // row becoming four keeps row 2 and inserts 3-5; the next call undoes that by removing 3-5.
    rowModel.replaceSlots(2, 1, 4);
    rowModel.replaceSlots(2, 4, 1);
    // Two rows for two changes no count, so nothing is logged.
    rowModel.replaceSlots(0, 2, 2);
    // Only row 5 exists from here on, so the nine are cut to one and five rows remain. The start
    // of 9 in the next call is then pulled back to the end, giving insert 5-6.
    rowModel.replaceSlots(5, 9, 0);
    rowModel.replaceSlots(9, 0, 2);
    EXPECT_EQ(log.events, (QStringList{"insert 3-5", "count 9", "remove 3-5", "count 6",
                                       "remove 5-5", "count 5", "insert 5-6", "count 7"}));
    EXPECT_EQ(rowModel.rowCount(), 7);
}

TEST(RowSlots, EachRowKnowsItsIndex) {
    RowSlots rowModel;
    rowModel.setCount(4);
    EXPECT_EQ(rowModel.rowCount(), 4);
    // The list is flat: a row has no children.
    EXPECT_EQ(rowModel.rowCount(rowModel.index(0)), 0);
    const int role = rowModel.roleNames().key("slotIndex");
    EXPECT_EQ(rowModel.data(rowModel.index(2), role).toInt(), 2);
    EXPECT_FALSE(rowModel.data(rowModel.index(2), Qt::DisplayRole).isValid());
    // Row 7 lies past the four rows, so no value comes back.
    EXPECT_FALSE(rowModel.data(rowModel.index(7), role).isValid());
}

} // namespace
