#include "app/step_grid_model.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vireon::app {

namespace {

// The step nearest a start, halves going up.
int nearestStep(double start, double step_beats) {
    const double step = std::floor(start / step_beats + 0.5);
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
    default:
        return {};
    }
}

QHash<int, QByteArray> StepRowModel::roleNames() const {
    return {{FilledRole, QByteArrayLiteral("filled")},
            {VelocityRole, QByteArrayLiteral("velocity")},
            {NoteIdRole, QByteArrayLiteral("noteId")}};
}

int StepRowModel::velocityAt(int step) const {
    if (step < 0 || step >= count()) return -1;
    const Cell& cell = cells_[static_cast<std::size_t>(step)];
    return cell.noteId.isEmpty() ? -1 : cell.velocity;
}

void StepRowModel::setPitch(int pitch) {
    if (pitch == pitch_) return;
    pitch_ = pitch;
    Q_EMIT pitchChanged();
}

int StepRowModel::take(std::vector<Cell> cells) {
    const std::size_t had = cells_.size();
    const std::size_t kept = std::min(had, cells.size());
    int told = 0;
    for (std::size_t at = 0; at < kept; ++at) {
        Cell& cell = cells_[at];
        Cell& wanted = cells[at];
        if (cell == wanted) continue;
        QList<int> roles;
        if (cell.noteId.isEmpty() != wanted.noteId.isEmpty()) roles.append(FilledRole);
        if (cell.velocity != wanted.velocity) roles.append(VelocityRole);
        if (cell.noteId != wanted.noteId) roles.append(NoteIdRole);
        cell = std::move(wanted);
        const QModelIndex changed = index(static_cast<int>(at));
        Q_EMIT dataChanged(changed, changed, roles);
        ++told;
    }
    if (cells.size() > had) {
        beginInsertRows(QModelIndex(), static_cast<int>(had), static_cast<int>(cells.size()) - 1);
        cells_.insert(cells_.end(), std::make_move_iterator(cells.begin() + static_cast<std::ptrdiff_t>(had)),
                      std::make_move_iterator(cells.end()));
        endInsertRows();
        Q_EMIT countChanged();
    } else if (cells.size() < had) {
        beginRemoveRows(QModelIndex(), static_cast<int>(cells.size()), static_cast<int>(had) - 1);
        cells_.resize(cells.size());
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
        return QVariant::fromValue(static_cast<QObject*>(row));
    default:
        return {};
    }
}

QHash<int, QByteArray> StepGridModel::roleNames() const {
    return {{PitchRole, QByteArrayLiteral("pitch")}, {StepsRole, QByteArrayLiteral("steps")}};
}

QObject* StepGridModel::steps(int row) const {
    return row < 0 || row >= count() ? nullptr : rows_[static_cast<std::size_t>(row)];
}

int StepGridModel::noteIndexAt(int pitch, int step) const {
    if (pitch < 0 || pitch > 127) return -1;
    const auto& notes = byPitch_[static_cast<std::size_t>(pitch)];
    for (auto it = notes.rbegin(); it != notes.rend(); ++it)
        if (it->first == step) return it->second;
    return -1;
}

QVariant StepGridModel::noteAt(int pitch, int step) const {
    const int at = shown_ ? noteIndexAt(pitch, step) : -1;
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

std::vector<StepRowModel::Cell> StepGridModel::cellsOf(int pitch) const {
    std::vector<StepRowModel::Cell> cells(static_cast<std::size_t>(stepCount_));
    if (pitch < 0 || pitch > 127) return cells;
    // In the clip's order: a later note on a step replaces an earlier one.
    for (const auto& [step, at] : byPitch_[static_cast<std::size_t>(pitch)]) {
        if (step < 0 || step >= stepCount_) continue;
        const StepGridNote& note = clip_.notes[static_cast<std::size_t>(at)];
        cells[static_cast<std::size_t>(step)] = StepRowModel::Cell{note.id, note.velocity};
    }
    return cells;
}

void StepGridModel::applyRows(const QList<int>& pitches, int step_count) {
    const bool stepsChanged = step_count != stepCount_;
    stepCount_ = step_count;
    const int had = count();
    const int wanted = static_cast<int>(pitches.size());
    for (int at = 0; at < std::min(had, wanted); ++at) {
        StepRowModel* row = rows_[static_cast<std::size_t>(at)];
        const int pitch = pitches[at];
        if (row->pitch() != pitch) {
            row->setPitch(pitch);
            const QModelIndex changed = index(at);
            Q_EMIT dataChanged(changed, changed, {PitchRole});
        }
        cellsAnnounced_ += row->take(cellsOf(pitch));
    }
    if (wanted > had) {
        beginInsertRows(QModelIndex(), had, wanted - 1);
        for (int at = had; at < wanted; ++at) {
            auto* row = new StepRowModel(this);
            row->setPitch(pitches[at]);
            row->take(cellsOf(pitches[at]));
            rows_.push_back(row);
        }
        endInsertRows();
        Q_EMIT countChanged();
    } else if (wanted < had) {
        beginRemoveRows(QModelIndex(), wanted, had - 1);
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
    const bool found = reader_ && reader_(track_id, clip_id, clip) && clip.length > 0.0;
    if (!found) {
        // The grid hides its cells; they stay for the next clip.
        if (shown_) {
            shown_ = false;
            Q_EMIT shownChanged();
        }
        return;
    }
    if (!(step_beats > 0.0)) step_beats = 1.0;
    clip_ = std::move(clip);
    for (auto& notes : byPitch_) notes.clear();
    QList<int> marks;
    marks.reserve(static_cast<qsizetype>(clip_.notes.size()));
    for (std::size_t at = 0; at < clip_.notes.size(); ++at) {
        const StepGridNote& note = clip_.notes[at];
        const int step = nearestStep(note.start, step_beats);
        marks.append(step);
        if (note.pitch >= 0 && note.pitch <= 127)
            byPitch_[static_cast<std::size_t>(note.pitch)].emplace_back(step, static_cast<int>(at));
    }
    const bool wasShown = shown_;
    shown_ = true;
    const int steps = std::max(0, nearestStep(clip_.length, step_beats));
    applyRows(pitches, steps);
    if (focus_notes && !rows_.empty() &&
        !hasNotes(rows_[static_cast<std::size_t>(std::clamp(focusRow_, 0, count() - 1))]->pitch())) {
        for (int row = 0; row < count(); ++row) {
            if (!hasNotes(rows_[static_cast<std::size_t>(row)]->pitch())) continue;
            focusRow_ = row;
            Q_EMIT focusRowChanged();
            break;
        }
    }
    readFocus();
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

void StepGridModel::setFocusRow(int row) {
    if (row == focusRow_) return;
    focusRow_ = row;
    Q_EMIT focusRowChanged();
    readFocus();
}

void StepGridModel::readFocus() {
    QList<int> velocities;
    if (!rows_.empty()) {
        const int at = std::clamp(focusRow_, 0, count() - 1);
        const StepRowModel* row = rows_[static_cast<std::size_t>(at)];
        velocities.reserve(row->count());
        for (const StepRowModel::Cell& cell : row->cells())
            velocities.append(cell.noteId.isEmpty() ? -1 : cell.velocity);
    }
    if (velocities == focusVelocities_) return;
    focusVelocities_ = std::move(velocities);
    Q_EMIT focusVelocitiesChanged();
}

} // namespace vireon::app
