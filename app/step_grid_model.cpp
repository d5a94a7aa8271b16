/*
 * Turns a clip's notes into a grid of pitch rows and step cells for a view, as a list model whose
 * rows are list models themselves. Showing a clip reads it, files its notes by pitch and nearest
 * step, then hands each row its sorted filled cells; the row compares them with what it had and
 * signals only the differences. The focus row's velocities are cached apart and reread at the end
 * of an update, when a flag says they may have changed. Setting other pitches reuses the notes
 * already held.
 */
#include "app/step_grid_model.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vireon::app {

namespace {

// The step nearest a start, halves going up.
int nearestStep(double start, double step_beats) {
    // Adding a half and flooring sends 2.5 to 3 and -0.5 to 0, where std::round would take -0.5
    // away from zero.
    const double step = std::floor(start / step_beats + 0.5);
    // A start that is not finite gets a step far below 0, outside the cells. The clamp on the next
    // line keeps huge values inside int, since converting a double that does not fit is undefined.
    if (!std::isfinite(step)) return std::numeric_limits<int>::min();
    return static_cast<int>(std::clamp(step, -1.0e9, 1.0e9));
}

} // namespace

// ---- One row's cells ----

int StepRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant StepRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const Cell& cell = cells_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case FilledRole:
        return !cell.noteId.isEmpty();
    case VelocityRole:
        return cell.velocity;
    case NoteIdRole:
        return cell.noteId;
    case InViewRole:
        // Worked out on reading from the row's range, so scrolling changes no cell.
        return index.row() >= inViewFrom_ && index.row() < inViewTo_;
    default:
        return {};
    }
}

QHash<int, QByteArray> StepRowModel::roleNames() const {
    return {{FilledRole, QByteArrayLiteral("filled")},
            {VelocityRole, QByteArrayLiteral("velocity")},
            {NoteIdRole, QByteArrayLiteral("noteId")},
            {InViewRole, QByteArrayLiteral("inView")}};
}

void StepRowModel::setInView(int from, int to) {
    // A range that ends before it starts becomes an empty one at `from`.
    to = std::max(from, to);
    if (from == inViewFrom_ && to == inViewTo_) return;
    const int oldFrom = inViewFrom_;
    const int oldTo = inViewTo_;
    // Both bounds are stored before any signal, because a view may call data() from within
    // dataChanged.
    inViewFrom_ = from;
    inViewTo_ = to;
    // The steps in one range and not the other: before the later start and
    // from the earlier end on, within the row.
    const auto tell = [this](int first, int end) {
        // The ranges may reach past the row (the default end is the largest int), so they are cut
        // to existing cells. An empty remainder tells nothing.
        first = std::max(first, 0);
        end = std::min(end, count());
        if (first < end) Q_EMIT dataChanged(index(first), index(end - 1), {InViewRole});
    };
    // Ranges without a common step: all of the old one leaves and all of the new one enters. With
    // an overlap only the two edges differ: from 0-16 to 4-20 tells steps 0 to 3 and 16 to 19.
    if (to <= oldFrom || from >= oldTo) {
        tell(oldFrom, oldTo);
        tell(from, to);
        return;
    }
    tell(std::min(from, oldFrom), std::max(from, oldFrom));
    tell(std::min(to, oldTo), std::max(to, oldTo));
}

void StepRowModel::setPitch(int pitch) {
    if (pitch == pitch_) return;
    pitch_ = pitch;
    Q_EMIT pitchChanged();
}

// Works in two parts: first the steps present both before and after are compared and told, then
// the row grows or shrinks at its end. The first part must run while the old size still holds,
// since its signals carry indexes of existing rows.
int StepRowModel::take(int step_count, std::vector<Filled> filled) {
    const int had = count();
    const int kept = std::min(had, step_count);
    int told = 0;
    const auto tell = [&](int step, Cell wanted) {
        Cell& cell = cells_[static_cast<std::size_t>(step)];
        // An equal cell is neither told nor counted, even though the walk below visits it.
        if (cell == wanted) return;
        QList<int> roles;
        if (cell.noteId.isEmpty() != wanted.noteId.isEmpty()) roles.append(FilledRole);
        if (cell.velocity != wanted.velocity) roles.append(VelocityRole);
        if (cell.noteId != wanted.noteId) roles.append(NoteIdRole);
        cell = std::move(wanted);
        const QModelIndex changed = index(step);
        Q_EMIT dataChanged(changed, changed, roles);
        ++told;
    };
    // The kept steps filled before or now, in step order.
    auto before = filledSteps_.cbegin();
    auto now = filled.begin();
    // Merges the two sorted step lists, with `kept` standing for "no more". Filled before at 0, 4,
    // 8 and now at 0, 6: step 0 is compared, 4 is emptied, 6 is filled, 8 is emptied, and no other
    // cell is touched.
    while (true) {
        const int old = before != filledSteps_.cend() && *before < kept ? *before : kept;
        const int fresh = now != filled.end() && now->first < kept ? now->first : kept;
        if (old == kept && fresh == kept) break;
        // A step in the new list takes its new cell whether or not it was filled before. When both
        // lists hold it, both advance, so it is visited once.
        if (fresh <= old) {
            tell(fresh, std::move(now->second));
            ++now;
            if (old == fresh) ++before;
        } else {
            tell(old, Cell{});
            ++before;
        }
    }
    // Moving the cells out above left the step numbers in `filled` intact, so the list for the
    // next call can still be built from them.
    filledSteps_.clear();
    for (const Filled& each : filled) filledSteps_.push_back(each.first);
    if (step_count > had) {
        beginInsertRows(QModelIndex(), had, step_count - 1);
        cells_.resize(static_cast<std::size_t>(step_count));
        // `now` stopped at the first step past the old end, so what remains belongs to the added
        // cells. They are filled before endInsertRows, so a view first sees them complete.
        for (; now != filled.end(); ++now) cells_[static_cast<std::size_t>(now->first)] = std::move(now->second);
        endInsertRows();
        Q_EMIT countChanged();
    } else if (step_count < had) {
        // Filled steps past the new end get no dataChanged; the removal itself covers them.
        beginRemoveRows(QModelIndex(), step_count, had - 1);
        cells_.resize(static_cast<std::size_t>(step_count));
        endRemoveRows();
        Q_EMIT countChanged();
    }
    return told;
}

// ---- The grid ----

StepGridModel::StepGridModel(Reader reader, QObject* parent)
    : QAbstractListModel(parent), reader_(std::move(reader)) {}

int StepGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant StepGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    StepRowModel* row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case PitchRole:
        return row->pitch();
    case StepsRole:
        // Passed as a plain QObject pointer. The grid is the parent of its rows and keeps
        // ownership.
        return QVariant::fromValue(static_cast<QObject*>(row));
    default:
        return {};
    }
}

QHash<int, QByteArray> StepGridModel::roleNames() const {
    return {{PitchRole, QByteArrayLiteral("pitch")}, {StepsRole, QByteArrayLiteral("steps")}};
}

// The pointer is good only while the row exists: applyRows schedules the deletion of rows it
// drops.
QObject* StepGridModel::steps(int row) const {
    return row < 0 || row >= count() ? nullptr : rows_[static_cast<std::size_t>(row)];
}

int StepGridModel::noteIndexAt(int pitch, int step) const {
    if (pitch < 0 || pitch > 127) return -1;
    const auto& notes = byPitch_[static_cast<std::size_t>(pitch)];
    // Searched from the back so that the latest note in the clip wins, the same choice filledOf
    // makes for the cells.
    for (auto it = notes.rbegin(); it != notes.rend(); ++it)
        if (it->first == step) return it->second;
    return -1;
}

QVariant StepGridModel::noteAt(int pitch, int step) const {
    // The last clip's notes are still held while the grid is hidden, so `shown_` has to be asked
    // first.
    const int at = shown_ ? noteIndexAt(pitch, step) : -1;
    // A variant of nullptr reaches QML as null, whereas an empty QVariant would arrive as
    // undefined.
    if (at < 0) return QVariant::fromValue(nullptr);
    const StepGridNote& note = clip_.notes[static_cast<std::size_t>(at)];
    return QVariantMap{{QStringLiteral("id"), note.id},
                       {QStringLiteral("pitch"), note.pitch},
                       {QStringLiteral("velocity"), note.velocity},
                       {QStringLiteral("start"), note.start},
                       {QStringLiteral("length"), note.length},
                       {QStringLiteral("probability"), note.probability}};
}

int StepGridModel::velocityAt(int pitch, int step) const {
    const int at = shown_ ? noteIndexAt(pitch, step) : -1;
    return at < 0 ? -1 : clip_.notes[static_cast<std::size_t>(at)].velocity;
}

bool StepGridModel::hasNotes(int pitch) const {
    return shown_ && pitch >= 0 && pitch <= 127 && !byPitch_[static_cast<std::size_t>(pitch)].empty();
}

// Counts notes and not filled cells: two notes of this pitch on one step add 2. Notes whose step
// falls before the first cell or past the last are left out.
int StepGridModel::cellNotes(int pitch) const {
    if (!shown_ || pitch < 0 || pitch > 127) return 0;
    int count = 0;
    for (const auto& [step, at] : byPitch_[static_cast<std::size_t>(pitch)])
        if (step >= 0 && step < stepCount_) ++count;
    return count;
}

// Slides a window of `span` rows down the grid, adding the row that enters and subtracting the one
// that leaves. With 0, 2, 1, 0, 3 notes per row and a span of 2, the runs hold 2, 3, 1 and 3. The
// tie between rows 1 and 3 goes to 1 for `near` 0 and to 3 for `near` 4.
int StepGridModel::busiestRows(int span, int near, bool fromFoot) const {
    const int rows = count();
    if (rows == 0) return 0;
    span = std::clamp(span, 1, rows);
    std::vector<int> perRow(static_cast<std::size_t>(rows));
    int first = -1;
    int last = -1;
    for (int row = 0; row < rows; ++row) {
        const int notes = cellNotes(rows_[static_cast<std::size_t>(row)]->pitch());
        perRow[static_cast<std::size_t>(row)] = notes;
        if (notes > 0) {
            if (first < 0) first = row;
            last = row;
        }
    }
    // Takes the rows from the first to the last with notes, gaps included. In the example above
    // they are rows 1 to 4, more than 2, so the answer is row 3, whose run ends on row 4. If they
    // fit in the span, the normal search goes on.
    if (fromFoot && first >= 0 && last - first + 1 > span) return std::max(0, last - span + 1);
    int best = std::clamp(near, 0, rows - span);
    // Starting below 0 lets a run without notes be chosen too, so in an empty grid the ties lead
    // to the run nearest `near`.
    int bestNotes = -1;
    int inRun = 0;
    for (int row = 0; row < rows; ++row) {
        inRun += perRow[static_cast<std::size_t>(row)];
        if (row >= span) inRun -= perRow[static_cast<std::size_t>(row - span)];
        // The window is not full until row span - 1.
        if (row < span - 1) continue;
        const int from = row - span + 1;
        // The strict comparison keeps the upper run when two equal ones lie equally far from
        // `near`.
        if (inRun > bestNotes || (inRun == bestNotes && std::abs(from - near) < std::abs(best - near))) {
            best = from;
            bestNotes = inRun;
        }
    }
    return best;
}

// Builds the list StepRowModel::take asks for: sorted, each step once, within the row. Notes on
// steps 4, 0, 4 give steps 0 and 4, with the third note shown on 4.
std::vector<StepRowModel::Filled> StepGridModel::filledOf(int pitch) const {
    std::vector<StepRowModel::Filled> filled;
    if (pitch < 0 || pitch > 127) return filled;
    // This scratch table only grows, and between calls every entry is -1. The loop at the end
    // resets just the entries it used, so a sparse row does not pay for clearing the whole table.
    if (stepNote_.size() < static_cast<std::size_t>(stepCount_))
        stepNote_.assign(static_cast<std::size_t>(stepCount_), -1);
    // In the clip's order: a later note on a step replaces an earlier one.
    std::vector<int> steps;
    for (const auto& [step, at] : byPitch_[static_cast<std::size_t>(pitch)]) {
        if (step < 0 || step >= stepCount_) continue;
        int& shown = stepNote_[static_cast<std::size_t>(step)];
        // Only the first note on a step adds the step; later ones just replace the index.
        if (shown < 0) steps.push_back(step);
        shown = at;
    }
    // Notes come in the clip's order, which need not be by start.
    if (!std::is_sorted(steps.begin(), steps.end())) std::sort(steps.begin(), steps.end());
    filled.reserve(steps.size());
    for (const int step : steps) {
        int& shown = stepNote_[static_cast<std::size_t>(step)];
        const StepGridNote& note = clip_.notes[static_cast<std::size_t>(shown)];
        filled.emplace_back(step, StepRowModel::Cell{note.id, note.velocity});
        shown = -1;
    }
    return filled;
}

void StepGridModel::applyRows(const QList<int>& pitches, int step_count) {
    const bool stepsChanged = step_count != stepCount_;
    // Set before any row is filled, because filledOf cuts the notes to this count.
    stepCount_ = step_count;
    const int had = count();
    const int wanted = static_cast<int>(pitches.size());
    // The row that `focusRow_` stands for once held to the new rows; 0 when there are none.
    const int focus = std::clamp(focusRow_, 0, std::max(0, wanted - 1));
    // Another step count changes the length of the velocity list, and another row count can move
    // the held focus to a different row. A changed cell in the focus row sets the flag further
    // down.
    if (stepsChanged || wanted != had || focus >= had) focusDirty_ = true;
    // Rows are matched by position and reused, so a pitch change keeps the row object that a view
    // may be bound to.
    for (int at = 0; at < std::min(had, wanted); ++at) {
        StepRowModel* row = rows_[static_cast<std::size_t>(at)];
        const int pitch = pitches[at];
        if (row->pitch() != pitch) {
            row->setPitch(pitch);
            const QModelIndex changed = index(at);
            Q_EMIT dataChanged(changed, changed, {PitchRole});
        }
        const int told = row->take(stepCount_, filledOf(pitch));
        cellsAnnounced_ += told;
        if (told > 0 && at == focus) focusDirty_ = true;
    }
    if (wanted > had) {
        beginInsertRows(QModelIndex(), had, wanted - 1);
        for (int at = had; at < wanted; ++at) {
            auto* row = new StepRowModel(this);
            // The new row gets its pitch, view range and cells before endInsertRows announces it.
            // Its cells are not part of `cellsAnnounced_`, which counts only changes in rows that
            // existed.
            row->setPitch(pitches[at]);
            row->setInView(inViewFrom_, inViewTo_);
            row->take(stepCount_, filledOf(pitches[at]));
            rows_.push_back(row);
        }
        endInsertRows();
        Q_EMIT countChanged();
    } else if (wanted < had) {
        beginRemoveRows(QModelIndex(), wanted, had - 1);
        // Deletion waits for the event loop, so code still using a row during this call does not
        // lose it midway.
        for (int at = wanted; at < had; ++at) rows_[static_cast<std::size_t>(at)]->deleteLater();
        rows_.resize(static_cast<std::size_t>(wanted));
        endRemoveRows();
        Q_EMIT countChanged();
    }
    if (stepsChanged) Q_EMIT stepCountChanged();
}

void StepGridModel::show(const QString& track_id, const QString& clip_id, double step_beats,
                         const QList<int>& pitches, bool focus_notes) {
    Clip clip;
    // An empty reader and a clip without a positive length are treated like a clip that was not
    // found.
    const bool found = reader_ && reader_(track_id, clip_id, clip) && clip.length > 0.0;
    if (!found) {
        // The grid hides its cells; they stay for the next clip.
        if (shown_) {
            shown_ = false;
            Q_EMIT shownChanged();
        }
        return;
    }
    // Written as a negation so that NaN falls back to one beat as well as zero and negative
    // values.
    if (!(step_beats > 0.0)) step_beats = 1.0;
    // The indexes in `byPitch_` point into these notes, so both are replaced together, before
    // anything is signalled.
    clip_ = std::move(clip);
    for (auto& notes : byPitch_) notes.clear();
    QList<int> marks;
    marks.reserve(static_cast<qsizetype>(clip_.notes.size()));
    for (std::size_t at = 0; at < clip_.notes.size(); ++at) {
        const StepGridNote& note = clip_.notes[at];
        const int step = nearestStep(note.start, step_beats);
        // Every note leaves a mark, also one whose pitch lies outside 0 to 127 and so goes into no
        // pitch list.
        marks.append(step);
        if (note.pitch >= 0 && note.pitch <= 127)
            byPitch_[static_cast<std::size_t>(note.pitch)].emplace_back(step, static_cast<int>(at));
    }
    const bool wasShown = shown_;
    // hasNotes answers false while this is unset, and the focus search below needs it. The signal
    // waits until the rows are filled.
    shown_ = true;
    // A length of 4 beats in steps of 0.25 gives 16 cells; a clip shorter than half a step gives
    // none.
    const int steps = std::max(0, nearestStep(clip_.length, step_beats));
    applyRows(pitches, steps);
    // hasNotes also counts notes outside the cells, so a focus row whose notes all lie past the
    // last step stays where it is. When no row has notes the focus does not move.
    if (focus_notes && !rows_.empty() &&
        !hasNotes(rows_[static_cast<std::size_t>(std::clamp(focusRow_, 0, count() - 1))]->pitch())) {
        for (int row = 0; row < count(); ++row) {
            if (!hasNotes(rows_[static_cast<std::size_t>(row)]->pitch())) continue;
            focusRow_ = row;
            focusDirty_ = true;
            Q_EMIT focusRowChanged();
            break;
        }
    }
    // Read after the focus may have moved, so the velocities are told once and for the final row.
    readFocus();
    // The marks hold one entry per note, so equal marks also mean an equal note count. A grid that
    // was hidden tells its notes again regardless.
    if (marks != markSteps_ || !wasShown) {
        markSteps_ = std::move(marks);
        Q_EMIT notesChanged();
    }
    if (!wasShown) Q_EMIT shownChanged();
}

void StepGridModel::setPitches(const QList<int>& pitches) {
    applyRows(pitches, stepCount_);
    readFocus();
}

void StepGridModel::setStepsInView(int from, int to) {
    // Remembered as well as passed on, because applyRows gives this range to rows it creates
    // later.
    inViewFrom_ = from;
    inViewTo_ = std::max(from, to);
    for (StepRowModel* row : rows_) row->setInView(inViewFrom_, inViewTo_);
}

void StepGridModel::setFocusRow(int row) {
    if (row == focusRow_) return;
    // Stored as given and held to the rows only on reading: 20 with 8 rows reads row 7, and means
    // row 20 again once there are enough rows.
    focusRow_ = row;
    focusDirty_ = true;
    Q_EMIT focusRowChanged();
    readFocus();
}

void StepGridModel::readFocus() {
    if (!focusDirty_) return;
    // Cleared before the signal, so a listener that changes the grid in turn can set it again.
    focusDirty_ = false;
    QList<int> velocities;
    if (!rows_.empty()) {
        const int at = std::clamp(focusRow_, 0, count() - 1);
        const StepRowModel* row = rows_[static_cast<std::size_t>(at)];
        velocities.reserve(row->count());
        // -1 marks an empty cell, which keeps it apart from a note of velocity 0.
        for (const StepRowModel::Cell& cell : row->cells())
            velocities.append(cell.noteId.isEmpty() ? -1 : cell.velocity);
    }
    // The flag says only that the row may have changed; the comparison keeps an equal list from
    // being told.
    if (velocities == focusVelocities_) return;
    focusVelocities_ = std::move(velocities);
    Q_EMIT focusVelocitiesChanged();
}

} // namespace vireon::app
