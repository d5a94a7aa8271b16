#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <vector>

#include "app/track_list_model.h"

namespace vireon::app {

class SessionGridModel;

// One scene of the launcher grid: one row per track, with the roles
// "slotState" (the launcher's state word), "clipId", "clipName", "notes",
// "audio" (the cell's clip, empty for an empty cell) and "trackName".
class SessionSceneModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count CONSTANT)

public:
    enum Role {
        StateRole = Qt::UserRole + 1,
        ClipIdRole,
        ClipNameRole,
        NotesRole,
        AudioRole,
        TrackNameRole
    };
    struct Cell {
        QString state = QStringLiteral("empty");
        QString clipId;
        QString clipName;
        int notes = 0;
        bool audio = false;
        bool operator==(const Cell& other) const = default;
    };

    SessionSceneModel(const SessionGridModel& grid, std::vector<Cell> cells, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(cells_.size()); }
    const Cell& cell(int track) const { return cells_.at(static_cast<std::size_t>(track)); }

private:
    friend class SessionGridModel;
    void insertCells(int at, std::vector<Cell> cells);
    void removeCells(int at, int count);
    // Takes a kept cell; tells the roles that changed. Whether it was told.
    bool setCell(int track, const Cell& cell);
    void trackRenamed(int track);

    const SessionGridModel& grid_;
    std::vector<Cell> cells_;
};

// The launcher grid as the Session view reads it: one row per scene (role
// "cells": the scene's SessionSceneModel), the tracks' entries as rows of
// `tracks` (role "entry", matched by id). An update tells only what changed:
// a cell whose state or clip changed is told alone, with its changed roles;
// a track added or removed adds or removes its cell in every scene; a scene
// added or removed adds or removes its row; every other cell is kept.
class SessionGridModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int sceneCount READ sceneCount NOTIFY countsChanged)
    Q_PROPERTY(int trackCount READ trackCount NOTIFY countsChanged)
    Q_PROPERTY(QObject* tracks READ tracks CONSTANT)

public:
    enum Role { CellsRole = Qt::UserRole + 1 };
    using Cell = SessionSceneModel::Cell;

    explicit SessionGridModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int sceneCount() const { return static_cast<int>(scenes_.size()); }
    int trackCount() const { return static_cast<int>(trackNames_.size()); }
    MapRowModel* tracks() const { return tracks_; }
    // The scene's cells (a SessionSceneModel), nullptr outside the grid.
    Q_INVOKABLE QObject* cells(int scene) const;
    // The cell (empty outside the grid).
    Cell cell(int track, int scene) const;
    QString trackName(int track) const { return trackNames_.value(track); }

    // Takes the grid: one entry per track (maps with at least "id" and
    // "name"), `scenes` scenes, and the cells track by track, scene by scene
    // (`tracks.size()` × `scenes`; missing ones are empty).
    void update(const QVariantList& tracks, int scenes, const std::vector<Cell>& cells);
    // One cell's state word, told when it changed.
    void setState(int track, int scene, const QString& state);
    // Follows a QML stand-in of the launcher (sessionTracks, sessionTrack,
    // sceneCount, sessionState and clipInfo as script functions): reads it
    // whole now and at each of its `sessionChanged`.
    void follow(QObject* launcher);

    // Cells told changed (dataChanged) since the start, for tests.
    int cellsAnnounced() const { return cellsAnnounced_; }

Q_SIGNALS:
    void countsChanged();

private Q_SLOTS:
    void readLauncher();

private:
    friend class SessionSceneModel;

    QObject* launcher_ = nullptr;
    MapRowModel* tracks_;
    QList<QString> trackIds_;
    QList<QString> trackNames_;
    std::vector<SessionSceneModel*> scenes_;
    int cellsAnnounced_ = 0;
};

} // namespace vireon::app
