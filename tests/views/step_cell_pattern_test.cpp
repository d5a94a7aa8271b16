// A step-grid row's picture draws the steps in view, each in its shade,
// and leaves the steps out of view for when they come into it.
#include "step_cell_pattern.h"

#include "tests/views/painted_picture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QStandardItemModel>

namespace {

using vireon::app::qml::StepCellPattern;
using vireon::testing::paintedPicture;

TEST(StepCellPattern, DrawsTheStepsInViewOnly) {
    StepCellPattern pattern;
    pattern.setSize(QSizeF(128, 20));
    pattern.setStepWidth(16);
    pattern.setSteps(8);
    pattern.setBeatColor(QColor(200, 0, 0));
    pattern.setStepColor(QColor(0, 200, 0));
    pattern.setNoteColor(QColor(0, 0, 200));
    pattern.setNote(3, 127);
    pattern.setNote(6, 127);
    pattern.setShownFrom(2);
    pattern.setShownTo(5);
    const QImage image = paintedPicture(pattern);
    const auto at = [&](int step) { return QColor::fromRgba(image.pixel(step * 16 + 7, 10)); };
    EXPECT_EQ(at(2), QColor(0, 200, 0));
    EXPECT_EQ(at(3), QColor(0, 0, 200));
    EXPECT_EQ(at(4), QColor(200, 0, 0)); // a beat's first step
    for (const int step : {0, 1, 5, 6, 7}) EXPECT_EQ(qAlpha(image.pixel(step * 16 + 7, 10)), 0) << step;
    // The gap between two cells stays clear.
    EXPECT_EQ(qAlpha(image.pixel(3 * 16 + 15, 10)), 0);
}

// A picture given its row's model takes the notes of its own steps from it
// and follows the model's changes, added and removed steps included.
TEST(StepCellPattern, FollowsItsRowsModel) {
    constexpr int kFilled = Qt::UserRole + 1;
    constexpr int kVelocity = Qt::UserRole + 2;
    QStandardItemModel row;
    row.setItemRoleNames({{kFilled, "filled"}, {kVelocity, "velocity"}});
    const auto put = [&](int step, bool filled, int velocity) {
        QStandardItem* cell = row.item(step);
        cell->setData(velocity, kVelocity);
        cell->setData(filled, kFilled);
    };
    for (int step = 0; step < 8; ++step) {
        auto* cell = new QStandardItem;
        cell->setData(false, kFilled);
        cell->setData(0, kVelocity);
        row.appendRow(cell);
    }
    put(0, true, 90);
    put(2, true, 100);
    put(5, true, 20);

    StepCellPattern pattern;
    pattern.setSteps(4);
    pattern.setFirstStep(2);
    pattern.setCells(&row);
    const auto velocities = [&] {
        std::vector<int> out;
        for (int step = 0; step < pattern.steps(); ++step) out.push_back(pattern.velocityAt(step));
        return out;
    };
    EXPECT_EQ(velocities(), (std::vector<int>{100, -1, -1, 20}));

    put(3, true, 64);
    put(2, false, 0);
    put(0, true, 10); // before the picture's steps
    EXPECT_EQ(velocities(), (std::vector<int>{-1, 64, -1, 20}));

    row.removeRows(4, 4);
    EXPECT_EQ(velocities(), (std::vector<int>{-1, 64, -1, -1}));
    auto* added = new QStandardItem;
    added->setData(true, kFilled);
    added->setData(127, kVelocity);
    row.insertRow(4, added);
    EXPECT_EQ(velocities(), (std::vector<int>{-1, 64, 127, -1}));

    pattern.setFirstStep(0);
    EXPECT_EQ(velocities(), (std::vector<int>{10, -1, -1, 64}));
}

} // namespace
