#pragma once

#include "model/command.h"

#include <string>
#include <utility>
#include <vector>

namespace vireon::model {

// Lanes saved whole with their positions in the track's lane list. Undo puts
// them back exactly: points, kept members and order.
struct SavedLanes {
    std::vector<std::pair<std::size_t, AutomationLane>> lanes;
};

// The automation commands. Each checks the track (and, for a Device lane, the
// device) before its first change and saves the lanes it can touch, so undo
// restores the track's lanes to exactly what they were. The lanes are the
// track's own: an edit changes that track's row and no other.

class SetAutomationPointCommand final : public Command {
public:
    SetAutomationPointCommand(const Uuid& trackId, AutomationTargetKind kind, const Uuid& deviceId,
                              std::string key, double beat, double value)
        : trackId_(trackId), kind_(kind), deviceId_(deviceId), key_(std::move(key)), beat_(beat),
          value_(value) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override;
    ChangeTarget target() const override { return {ChangeScope::Structure, trackId_, {}, {}}; }
    bool mergeWith(const Command& next) override;

private:
    Uuid trackId_;
    AutomationTargetKind kind_;
    Uuid deviceId_;
    std::string key_;
    double beat_;
    double value_;
    SavedLanes saved_;
};

// A merged drag replays each of its moves, so a point that the drag passed
// over is gone after a redo as it was after the drag.
class MoveAutomationPointCommand final : public Command {
public:
    MoveAutomationPointCommand(const Uuid& trackId, AutomationTargetKind kind, const Uuid& deviceId,
                               std::string key, double fromBeat, double toBeat, double value)
        : trackId_(trackId), kind_(kind), deviceId_(deviceId),
          key_(std::move(key)), moves_{{fromBeat, toBeat, value}} {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Move " + key_ + " automation point"; }
    ChangeTarget target() const override { return {ChangeScope::Structure, trackId_, {}, {}}; }
    bool mergeWith(const Command& next) override;

private:
    Uuid trackId_;
    AutomationTargetKind kind_;
    Uuid deviceId_;
    struct Move {
        double fromBeat;
        double toBeat;
        double value;
    };
    std::string key_;
    std::vector<Move> moves_;
    SavedLanes saved_;
};

class EraseAutomationPointCommand final : public Command {
public:
    EraseAutomationPointCommand(const Uuid& trackId, AutomationTargetKind kind,
                                const Uuid& deviceId, std::string key, double beat)
        : trackId_(trackId), kind_(kind), deviceId_(deviceId), key_(std::move(key)), beat_(beat) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Erase " + key_ + " automation point"; }
    ChangeTarget target() const override { return {ChangeScope::Structure, trackId_, {}, {}}; }

private:
    Uuid trackId_;
    AutomationTargetKind kind_;
    Uuid deviceId_;
    std::string key_;
    double beat_;
    SavedLanes saved_;
};

class SetAutomationCommand final : public Command {
public:
    SetAutomationCommand(const Uuid& trackId, AutomationTargetKind kind, const Uuid& deviceId,
                         std::string key, std::vector<AutomationPoint> points)
        : trackId_(trackId), kind_(kind), deviceId_(deviceId), key_(std::move(key)),
          points_(std::move(points)) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Set " + key_ + " automation"; }
    ChangeTarget target() const override { return {ChangeScope::Structure, trackId_, {}, {}}; }

private:
    Uuid trackId_;
    AutomationTargetKind kind_;
    Uuid deviceId_;
    std::string key_;
    std::vector<AutomationPoint> points_;
    SavedLanes saved_;
};

class RemoveDeviceAutomationCommand final : public Command {
public:
    RemoveDeviceAutomationCommand(const Uuid& trackId, const Uuid& deviceId)
        : trackId_(trackId), deviceId_(deviceId) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Remove device automation"; }
    ChangeTarget target() const override { return {ChangeScope::Structure, trackId_, {}, {}}; }

private:
    Uuid trackId_;
    Uuid deviceId_;
    SavedLanes saved_;
};

} // namespace vireon::model
