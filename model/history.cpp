/*
 * Applies commands to a project and keeps the steps needed to take them back. A command given to
 * execute is applied at once, then joins the open transaction, merges into the newest undo step or
 * becomes a new step. Undo and redo move a step between the two stacks, and its state number moves
 * in parallel, so each stack must stay as long as its list of numbers. Listeners are told once the
 * change is in place.
 */
#include "model/history.h"

#include <stdexcept>

namespace vireon::model {

CompositeCommand::CompositeCommand(std::string label,
                                   std::vector<std::unique_ptr<Command>> commands)
    : label_(std::move(label)), commands_(std::move(commands)) {}

void CompositeCommand::apply(Project& project, EditKey key) {
    for (auto& command : commands_) command->apply(project, key);
}

void CompositeCommand::revert(Project& project, EditKey key) {
    // A later command may rely on what an earlier one made, such as a clip in a track just
    // inserted, so the last is taken back first.
    for (auto it = commands_.rbegin(); it != commands_.rend(); ++it) (*it)->revert(project, key);
}

std::string CompositeCommand::label() const {
    return label_;
}

ChangeTarget CompositeCommand::target() const {
    if (commands_.empty()) return {};
    const ChangeTarget first = commands_.front()->target();
    for (const auto& command : commands_)
        if (command->target() != first) return {};
    return first;
}

History::History(Project& project, std::size_t limit) : project_(project), limit_(limit) {}

void History::execute(std::unique_ptr<Command> command) {
    // Applying comes first, so a command that throws is not recorded and the redo steps survive.
    command->apply(project_, key_);
    // Label and target are read now because the command is moved away or dropped below.
    const std::string label = command->label();
    const ChangeTarget target = command->target();
    if (transaction_) {
        transaction_->commands.push_back(std::move(command));
        openState_ = nextState_++;
    } else {
        redoStack_.clear();
        redoStates_.clear();
        if (!undoStack_.empty() && undoStack_.back()->mergeWith(*command)) {
            command.reset();
            // The merged step leads to a different document, so it needs a new number.
            undoStates_.back() = nextState_++;
        } else {
            pushUndo(std::move(command));
        }
    }
    notify(ChangeKind::Executed, label, target);
}

void History::pushUndo(std::unique_ptr<Command> command, std::uint64_t state) {
    undoStack_.push_back(std::move(command));
    undoStates_.push_back(state != 0 ? state : nextState_++);
    // A limit of 0 keeps every step. With a limit of 2, pushing state 3 onto 1 and 2 drops the
    // first step and sets baseState_ to 1, the number reported once both remaining steps are
    // undone.
    if (limit_ != 0)
        while (undoStack_.size() > limit_) {
            undoStack_.pop_front();
            // The oldest step left is now where undoing stops.
            baseState_ = undoStates_.front();
            undoStates_.pop_front();
        }
}

void History::undo() {
    if (undoStack_.empty()) return;
    std::unique_ptr<Command> command = std::move(undoStack_.back());
    undoStack_.pop_back();
    // With steps 1 and 2, undoing moves 2 across, so state() gives 1 and a redo brings 2 back.
    redoStates_.push_back(undoStates_.back());
    undoStates_.pop_back();
    command->revert(project_, key_);
    const std::string label = command->label();
    const ChangeTarget target = command->target();
    redoStack_.push_back(std::move(command));
    notify(ChangeKind::Undone, label, target);
}

void History::redo() {
    if (redoStack_.empty()) return;
    std::unique_ptr<Command> command = std::move(redoStack_.back());
    redoStack_.pop_back();
    const std::uint64_t state = redoStates_.back();
    redoStates_.pop_back();
    command->apply(project_, key_);
    const std::string label = command->label();
    const ChangeTarget target = command->target();
    pushUndo(std::move(command), state);
    notify(ChangeKind::Redone, label, target);
}

std::optional<std::string> History::undoLabel() const {
    if (undoStack_.empty()) return std::nullopt;
    return undoStack_.back()->label();
}

std::optional<std::string> History::redoLabel() const {
    if (redoStack_.empty()) return std::nullopt;
    return redoStack_.back()->label();
}

void History::beginTransaction(std::string label) {
    if (transaction_) throw std::logic_error("a transaction is already in progress");
    transaction_ = Transaction{label, {}};
    notify(ChangeKind::TransactionBegun, label);
}

void History::endTransaction() {
    if (!transaction_) throw std::logic_error("no transaction is in progress");
    Transaction closed = std::move(*transaction_);
    // Closed before the notification, so a listener sees no open transaction and may begin
    // another.
    transaction_.reset();
    ChangeTarget target;
    // An empty transaction adds no step and leaves the redo steps alone.
    if (!closed.commands.empty()) {
        redoStack_.clear();
        redoStates_.clear();
        auto step = std::make_unique<CompositeCommand>(closed.label, std::move(closed.commands));
        target = step->target();
        // The step keeps the number of its last edit, since closing does not change the document.
        pushUndo(std::move(step), openState_);
    }
    openState_ = 0;
    notify(ChangeKind::TransactionEnded, closed.label, target);
}

std::uint64_t History::state() const {
    if (transaction_ && !transaction_->commands.empty()) return openState_;
    return undoStates_.empty() ? baseState_ : undoStates_.back();
}

std::int32_t History::addListener(ChangeListener listener) {
    const std::int32_t id = nextListenerId_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void History::removeListener(std::int32_t id) {
    listeners_.erase(id);
}

void History::notify(ChangeKind kind, const std::string& label, const ChangeTarget& target) {
    const Change change{kind, label, target};
    // A copy, so listeners may add or remove listeners while being called.
    const auto listeners = listeners_;
    // Ids grow, so listeners run in the order they were added; one removed during the round is
    // still called from the copy.
    for (const auto& [id, listener] : listeners) listener(change);
}

} // namespace vireon::model
