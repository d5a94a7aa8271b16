#pragma once

#include "model/command.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vireon::model {

enum class ChangeKind : std::int32_t {
    Executed = 0,
    Undone = 1,
    Redone = 2,
    TransactionBegun = 3,
    TransactionEnded = 4,
};

struct Change {
    ChangeKind kind = ChangeKind::Executed;
    std::string label;
    // What the command (or, at a transaction's end, every command of it) touched.
    ChangeTarget target;

    friend bool operator==(const Change&, const Change&) = default;
};

using ChangeListener = std::function<void(const Change&)>;

// The undo step of a transaction: applies its commands in order and reverts
// them in reverse order. Never merges.
class CompositeCommand final : public Command {
public:
    CompositeCommand(std::string label, std::vector<std::unique_ptr<Command>> commands);
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override;
    // The target all its commands share, else a structural change.
    ChangeTarget target() const override;

private:
    std::string label_;
    std::vector<std::unique_ptr<Command>> commands_;
};

// Runs every edit of one project: the undo and redo stacks, merging of
// consecutive edits, transactions and change listeners. The only holder of
// the EditKey.
class History {
public:
    History(Project& project, std::size_t limit);
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    void execute(std::unique_ptr<Command> command);
    void undo();
    void redo();
    std::optional<std::string> undoLabel() const;
    std::optional<std::string> redoLabel() const;

    void beginTransaction(std::string label);
    void endTransaction();

    // A number for the document's state as the history has made it: every
    // edit, merge or transaction gives a new one, and an undo or redo returns
    // to the number that state had. Equal numbers mean the same document.
    std::uint64_t state() const;
    bool inTransaction() const { return transaction_.has_value(); }

    std::int32_t addListener(ChangeListener listener);
    void removeListener(std::int32_t id);

private:
    struct Transaction {
        std::string label;
        std::vector<std::unique_ptr<Command>> commands;
    };

    void notify(ChangeKind kind, const std::string& label, const ChangeTarget& target = {});
    // `state`: the one the step had before (a redo), 0 for a new one.
    void pushUndo(std::unique_ptr<Command> command, std::uint64_t state = 0);

    Project& project_;
    EditKey key_;
    std::deque<std::unique_ptr<Command>> undoStack_;
    std::vector<std::unique_ptr<Command>> redoStack_;
    // The state each step of the stacks leads to, beside its step.
    std::deque<std::uint64_t> undoStates_;
    std::vector<std::uint64_t> redoStates_;
    // The state with nothing left to undo, and of a transaction's edits so far.
    std::uint64_t baseState_ = 0;
    std::uint64_t openState_ = 0;
    std::uint64_t nextState_ = 1;
    std::size_t limit_;
    std::optional<Transaction> transaction_;
    std::map<std::int32_t, ChangeListener> listeners_;
    std::int32_t nextListenerId_ = 1;
};

} // namespace vireon::model
