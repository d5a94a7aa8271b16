/*
 * Keeps the chosen MIDI inputs in step with what the backend has open, and words the status line.
 * A new choice goes through closeUnselected(), which stores the ids, then openSelected(), which
 * opens them; afterSelect() or afterToggle() then adjusts the status that opening left. poll()
 * deals with devices that come and go, and edits the selection itself.
 */
#include "app/midi/inputs.h"

#include "core/logger.h"

#include <algorithm>
#include <utility>

namespace vireon::app::midi {

namespace {

constexpr const char* kInputsCategory = "midi";
constexpr const char* kNoneSelected = "No MIDI keyboard selected.";

std::string joinedIds(const std::vector<std::string>& ids) {
    std::string text;
    for (const std::string& id : ids) text += (text.empty() ? "" : ", ") + id;
    return text;
}

} // namespace

Inputs::Inputs(engine::IMidiBackend& backend, engine::MidiInputCallback callback, void* user,
               core::Logger& logger)
    : backend_(backend), callback_(callback), user_(user), logger_(logger) {}

std::vector<std::string> Inputs::stored_selection(const std::vector<std::string>& list,
                                                  const std::string& list_text,
                                                  const std::string& older_single) {
    // A list the person emptied ("[]") stays empty.
    if (list.empty() && list_text.empty() && !older_single.empty()) return {older_single};
    return list;
}

bool Inputs::selected(const std::string& id) const {
    return std::find(selection_.begin(), selection_.end(), id) != selection_.end();
}

std::string Inputs::listeningText() const {
    return selection_.size() == 1 ? selection_.front()
                                  : std::to_string(selection_.size()) + " controllers";
}

void Inputs::closeUnselected(const std::vector<std::string>& ids) {
    // Compares against the old selection, so this must run before the assignment below. Newly
    // added ids are only stored here; openSelected() opens them.
    for (const std::string& id : selection_)
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) backend_.close(id);
    selection_ = ids;
}

std::optional<Status> Inputs::openSelected() {
    std::vector<std::string> missing;
    std::vector<std::string> failed;
    bool opened = false;
    for (const std::string& id : selection_) {
        const core::ActionScope scope("MIDI > open input device " + id, logger_);
        std::string error;
        if (backend_.open(id, callback_, user_, &error)) {
            opened = true;
        } else if (error.find("not plugged in") != std::string::npos) {
            missing.push_back(id);
        } else {
            failed.push_back(id);
            logger_.warn(kInputsCategory, error);
        }
    }
    if (opened) logger_.info(kInputsCategory, "listening to MIDI device(s) on " + backend_.name());
    if (selection_.empty()) return Status{kNoneSelected, false};
    // Failures outrank absent devices, and these outrank listening. With one input open and
    // another absent, the status names the absent one.
    if (!failed.empty())
        return Status{"Could not open the MIDI keyboard: " + joinedIds(failed), true};
    if (!missing.empty())
        return Status{"“" + joinedIds(missing) +
                          "” is not plugged in. Vireon will connect when it "
                          "appears.",
                      false};
    if (backend_.anyOpen())
        return Status{"Listening to " + listeningText() + ". Play a key.", false};
    return std::nullopt;
}

Status Inputs::afterSelect(const std::string& id, const Status& current) const {
    if (selection_.empty()) return {kNoneSelected, true};
    if (backend_.anyOpen()) return {"Listening to " + id + ". Play a key.", false};
    // With nothing open, the text from the opening is kept but shown as no problem; afterToggle()
    // does the same.
    return {current.text, false};
}

Status Inputs::afterToggle(const Status& current) const {
    if (selection_.empty()) return {kNoneSelected, true};
    if (backend_.anyOpen()) return {"Listening to " + listeningText() + ".", false};
    return {current.text, false};
}

Inputs::Poll Inputs::poll(const std::vector<std::string>& wanted,
                          const std::vector<std::string>& present) {
    Poll result;
    bool unplugged = false;
    // The wanted list must be separate from selection_, which is edited inside this loop. An
    // unplugged id leaves the selection, and only the wanted list still names it, so that a later
    // poll can reopen it.
    for (const std::string& id : wanted) {
        const bool there = std::find(present.begin(), present.end(), id) != present.end();
        const bool open = backend_.isOpen(id);
        if (open && !there) {
            logger_.warn(kInputsCategory, "the MIDI device disconnected: " + id);
            backend_.close(id);
            selection_.erase(std::remove(selection_.begin(), selection_.end(), id),
                             selection_.end());
            result.changed = true;
            // Stops the listening text after the loop from replacing the unplugged message when
            // another device was opened in the same poll. If several are unplugged at once, the
            // last one's message stays.
            unplugged = true;
            result.status = Status{"“" + id +
                                       "” was unplugged. Vireon will reconnect when it is "
                                       "plugged in again.",
                                   true};
        } else if (there && !open) {
            std::string error;
            // A failed open is not logged and changes nothing; the next poll that finds the device
            // present and closed tries again.
            if (backend_.open(id, callback_, user_, &error)) {
                result.changed = true;
                // An id chosen while its device was absent is already in the selection, and adding
                // it again would list it twice.
                if (!selected(id)) selection_.push_back(id);
            }
        }
    }
    if (result.changed && !unplugged)
        result.status =
            backend_.anyOpen()
                ? Status{"Listening to " + joinedIds(selection_) + ". Play a key.", false}
                : Status{kNoneSelected, false};
    return result;
}

} // namespace vireon::app::midi
