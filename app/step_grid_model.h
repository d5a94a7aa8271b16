#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace vireon::app {

// One note of a clip as the step grid reads it.
struct StepGridNote {
    QString id;
    int pitch = 0;
    int velocity = 0;
    double start = 0.0;  // beats from the clip's start
    double length = 0.0; // beats
    double probability = 1.0;
};

// The cells of one row of the step grid: one row per step, with the roles
// "filled", "velocity" and "noteId" of the note the step shows (velocity 0
// and no id when it shows none), and "inView", whether the step lies in the
// steps the grid's scroll shows (every step until told otherwise).
class StepRowModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int pitch READ pitch NOTIFY pitchChanged)

public:
    enum Role { FilledRole = Qt::UserRole + 1, VelocityRole, NoteIdRole, InViewRole };
    struct Cell {
        QString noteId;
        int velocity = 0;
        bool operator==(const Cell& other) const {
            return velocity == other.velocity && noteId == other.noteId;
        }
    };

    explicit StepRowModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(cells_.size()); }
    int pitch() const { return pitch_; }
    const std::vector<Cell>& cells() const { return cells_; }
    // A step and the note it shows.
    using Filled = std::pair<int, Cell>;

    void setPitch(int pitch);
    // Takes the row's new cells: `step_count` steps, of which `filled`
    // (sorted by step, each step once, all below `step_count`) show a note.
    // A kept step whose note changed is told with the roles that changed,
    // steps past the old end are added, steps past the new end removed; only
    // the steps filled before or now are looked at. Returns how many kept
    // steps were told.
    int take(int step_count, std::vector<Filled> filled);
    // The steps `from` up to `to` are in view; the steps that come into view
    // or leave it are told.
    void setInView(int from, int to);

Q_SIGNALS:
    void countChanged();
    void pitchChanged();

private:
    std::vector<Cell> cells_;
    std::vector<int> filledSteps_; // sorted
    int pitch_ = -1;
    int inViewFrom_ = 0;
    int inViewTo_ = std::numeric_limits<int>::max();
};

// The step grid's notes, keyed by pitch and step: one row per row of the
// grid (roles "pitch" and "steps", the row's StepRowModel of cells). `show`
// reads the clip's notes from the project through the reader it was made
// with; each note belongs to the step nearest its start, and of two notes of
// one pitch on one step the later in the clip shows. Only what changed is
// told: a toggle tells one cell, another clip the cells whose note differs,
// a row that takes another pitch the cells that differ between the two.
// While no clip is found the cells stay as they were (the grid hides them),
// so showing that clip again tells nothing.
class StepGridModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int stepCount READ stepCount NOTIFY stepCountChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(int noteCount READ noteCount NOTIFY notesChanged)
    Q_PROPERTY(QList<int> markSteps READ markSteps NOTIFY notesChanged)
    Q_PROPERTY(int focusRow READ focusRow WRITE setFocusRow NOTIFY focusRowChanged)
    Q_PROPERTY(QList<int> focusVelocities READ focusVelocities NOTIFY focusVelocitiesChanged)

public:
    enum Role { PitchRole = Qt::UserRole + 1, StepsRole };
    struct Clip {
        double length = 0.0; // beats
        std::vector<StepGridNote> notes;
    };
    // Fills `clip` with the clip `clip_id` of the track `track_id` (its notes
    // in the clip's order); false when there is no such clip.
    using Reader = std::function<bool(const QString& track_id, const QString& clip_id, Clip& clip)>;

    explicit StepGridModel(Reader reader, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    // Cells per row: the clip's steps, round(length / step), kept while no clip shows.
    int stepCount() const { return stepCount_; }
    bool shown() const { return shown_; }
    int noteCount() const { return static_cast<int>(clip_.notes.size()); }
    // Every note's step, in the clip's order (also pitches without a row).
    QList<int> markSteps() const { return markSteps_; }
    int focusRow() const { return focusRow_; }
    void setFocusRow(int row);
    // The velocity of the focus row's note at each step (-1 for none), the
    // row held to the rows.
    QList<int> focusVelocities() const { return focusVelocities_; }

    // Reads the clip `clip_id` of the track `track_id` with steps of
    // `step_beats`, for rows of these pitches (top to bottom). With
    // `focus_notes`, a focus row without notes moves to the first row with
    // some (the velocity lane is told once, of where it ends).
    Q_INVOKABLE void show(const QString& track_id, const QString& clip_id, double step_beats,
                          const QList<int>& pitches, bool focus_notes = false);
    // The rows take these pitches, with the notes held.
    Q_INVOKABLE void setPitches(const QList<int>& pitches);
    // The steps the grid's scroll shows, `from` up to `to`, for every row.
    Q_INVOKABLE void setStepsInView(int from, int to);
    // The note the cell of `pitch` at `step` shows, as {"id", "pitch",
    // "velocity", "start", "length", "probability"}; null for none or while
    // no clip shows. A note past the clip's last step is found too.
    Q_INVOKABLE QVariant noteAt(int pitch, int step) const;
    // That note's velocity, -1 for none.
    Q_INVOKABLE int velocityAt(int pitch, int step) const;
    // Whether the clip holds a note of this pitch (at any step).
    Q_INVOKABLE bool hasNotes(int pitch) const;
    // How many of the clip's notes of this pitch have a cell (0 while no clip shows).
    Q_INVOKABLE int cellNotes(int pitch) const;
    // Of every run of `span` rows one under the other, the first row of the
    // one whose cells hold the most notes; of equal runs the one nearest
    // `near` (a run's first row). With `fromFoot`, rows whose notes do not
    // all fit in a run end at the lowest row with notes instead (a kit's
    // kick and snare, under its hats and toms). 0 without rows.
    Q_INVOKABLE int busiestRows(int span, int near = 0, bool fromFoot = false) const;
    // The cells of a row (a StepRowModel), nullptr outside the rows.
    Q_INVOKABLE QObject* steps(int row) const;

    // Cells told changed (dataChanged of a kept step) since the start, for tests.
    int cellsAnnounced() const { return cellsAnnounced_; }

Q_SIGNALS:
    void countChanged();
    void stepCountChanged();
    void shownChanged();
    void notesChanged();
    void focusRowChanged();
    void focusVelocitiesChanged();

private:
    // The note shown at (pitch, step), -1 for none.
    int noteIndexAt(int pitch, int step) const;
    std::vector<StepRowModel::Filled> filledOf(int pitch) const;
    // Gives every row its pitch and cells, telling what changed.
    void applyRows(const QList<int>& pitches, int step_count);
    void readFocus();

    Reader reader_;
    Clip clip_;
    // The notes of each pitch as (step, index into clip_.notes), in the clip's order.
    std::array<std::vector<std::pair<int, int>>, 128> byPitch_;
    std::vector<StepRowModel*> rows_;
    // The note index shown at each step while a row's cells are worked out, else -1.
    mutable std::vector<int> stepNote_;
    QList<int> markSteps_;
    QList<int> focusVelocities_;
    int stepCount_ = 0;
    int focusRow_ = 0;
    int inViewFrom_ = 0;
    int inViewTo_ = std::numeric_limits<int>::max();
    // The focus row's cells may have changed since the lane was told.
    bool focusDirty_ = true;
    bool shown_ = false;
    int cellsAnnounced_ = 0;
};

} // namespace vireon::app
