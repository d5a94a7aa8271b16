#pragma once

#include "engine/midi_input.h"

#include <optional>
#include <string>
#include <vector>

namespace vireon::core {
class Logger;
}

namespace vireon::app::midi {

// A sentence for the MIDI status line and whether it reports a problem.
struct Status {
    std::string text;
    bool problem = false;
};

// The MIDI inputs the person chose, opened on the backend: which to open,
// what to say about them, and what to do when one is unplugged or plugged in
// again. Every input delivers to the one callback given here.
class Inputs {
public:
    Inputs(engine::IMidiBackend& backend, engine::MidiInputCallback callback, void* user,
           core::Logger& logger);

    const std::vector<std::string>& selection() const { return selection_; }
    // The selection a start reads: the stored list, or once, while no list
    // was ever stored (`list_text` empty), the older single input.
    static std::vector<std::string> stored_selection(const std::vector<std::string>& list,
                                                     const std::string& list_text,
                                                     const std::string& older_single);
    void restore(std::vector<std::string> ids) { selection_ = std::move(ids); }

    // Closes the inputs that `ids` leaves out; the selection becomes `ids`.
    void closeUnselected(const std::vector<std::string>& ids);
    // Opens every selected input; what the status line says then (nothing
    // when all stay closed without a fault).
    std::optional<Status> openSelected();
    // The status after picking `id` alone ("" for none) or switching `id` on
    // or off, with `current` the status the opening left.
    Status afterSelect(const std::string& id, const Status& current) const;
    Status afterToggle(const Status& current) const;

    // The inputs `wanted` against those `present`: one gone closes and
    // leaves the selection, one back opens and joins it. Whether anything
    // changed, and the status to show then.
    struct Poll {
        bool changed = false;
        std::optional<Status> status;
    };
    Poll poll(const std::vector<std::string>& wanted, const std::vector<std::string>& present);

private:
    bool selected(const std::string& id) const;
    // One input by id, or "N controllers".
    std::string listeningText() const;

    engine::IMidiBackend& backend_;
    engine::MidiInputCallback callback_;
    void* user_;
    core::Logger& logger_;
    std::vector<std::string> selection_;
};

} // namespace vireon::app::midi
