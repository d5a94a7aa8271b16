#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "engine/node.h"

namespace vireon::app::midi {

// The controller number that stands for the pitch wheel.
constexpr int kBendController = 128;

// What a bound target drives. Targets are texts: "action:<id>",
// "instrument:<word>" (volume, brightness, resonance, attack, release,
// expression) and "device:<track>:<device>:<key>" (a fourth part, when
// there is one, is the key).
struct Target {
    enum class Kind { none, action, instrument_level, instrument_knob, device_knob };
    Kind kind = Kind::none;
    std::string action; // action
    int knob = 0;       // instrument_knob: 0-4
    std::string track;  // device_knob
    std::string device; // device_knob
    std::string key;    // device_knob
};

Target parse_target(const std::string& target);
bool is_action(const std::string& target);
std::string action_target(const std::string& action_id);

// What one incoming message does.
struct Route {
    enum class Kind {
        play,    // the live instrument plays it
        learned, // the armed target is now bound to `number`
        used_up, // map mode swallows it
        drive,   // moves `target` to `value` (0 to 1)
        ignored  // a bound action not pressed, or an action on the wheel
    };
    Kind kind = Kind::play;
    int number = 0;
    std::string target;
    double value = 0.0;
};

// The controller bindings (number to target, 0-127 and the pitch wheel),
// MIDI learn and map mode. A target is bound to at most one controller once
// learned; older maps may hold it on several.
class ControllerMap {
public:
    using Table = std::map<int, std::string>;

    const Table& bindings() const { return bindings_; }
    // The target bound to `number`, or nothing.
    const std::string* target(int number) const;

    // Routes a pitch-wheel or controller message; anything else plays. The
    // sustain pedal (controller 64) always plays.
    Route route(const engine::Event& event);

    // Arms learning of `target`; an empty one cancels. True when it changed.
    bool arm(const std::string& target);
    bool cancel_learn();
    const std::string& learn_target() const { return learnTarget_; }
    // The armed target without "action:" for an action.
    std::string learning_action() const;

    bool map_mode() const { return mapMode_; }
    // Turning map mode off cancels learning. True when it changed.
    bool set_map_mode(bool on);

    // Binds `target` to `number`, off every other controller.
    void bind(int number, const std::string& target);
    bool clear_controller(int number);
    bool clear_target(const std::string& target);
    bool clear_all();
    void replace(Table bindings) { bindings_ = std::move(bindings); }

    // Each target and its lowest controller.
    std::map<std::string, int> controller_of_target() const;
    // Each bound action id and its lowest controller.
    std::map<std::string, int> controller_of_action() const;
    // "   ·  CC 7", "   ·  Pitch", or "" for a target bound to nothing.
    std::string controller_label(const std::string& target) const;

private:
    Table bindings_;
    std::string learnTarget_;
    bool mapMode_ = false;
    // The last value of each controller, for firing actions on the way up.
    std::array<std::uint8_t, 128> level_{};
};

// Bindings carried over from the older two settings: action ids by
// controller, then instrument words by controller where no action is.
ControllerMap::Table older_bindings(const std::map<int, std::string>& actions,
                                    const std::map<int, std::string>& instrument_words);

} // namespace vireon::app::midi
