/*
 * Decides what an incoming controller or pitch-wheel message does, using a table from controller
 * number to target text. route() checks in a fixed order: the sustain pedal, an armed target, map
 * mode, then the table; the first that applies settles the result. arm() prepares a learn, and the
 * next message that gets past the pedal check binds the target and disarms it. The remaining
 * functions convert between target texts and their parts, edit the table, or search it from target
 * to controller.
 */
#include "app/midi/controller_map.h"

#include <string_view>
#include <vector>

namespace vireon::app::midi {

namespace {

constexpr std::string_view kActionPrefix = "action:";
constexpr std::string_view kInstrumentPrefix = "instrument:";
constexpr std::string_view kDevicePrefix = "device:";
constexpr int kSustainPedal = 64;

// The word after "instrument:" and what it moves: -1 the level, 0-4 a sound knob.
std::optional<int> instrumentKnob(std::string_view word) {
    // The position is the meaning: the loop returns the index minus one, so "volume" gives -1,
    // "brightness" 0 and "expression" 4. Reordering the words changes what existing targets move,
    // and a further word needs the loop's bound raised too.
    static constexpr std::string_view kWords[] = {"volume", "brightness", "resonance",
                                                  "attack", "release",    "expression"};
    for (int i = 0; i < 6; ++i)
        if (kWords[i] == word) return i - 1;
    return std::nullopt;
}

std::vector<std::string> splitOnColon(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        // At the last part colon is npos, so the count is huge and substr stops at the end of the
        // text. Empty parts are kept: "a::b" gives "a", "" and "b".
        parts.emplace_back(text.substr(start, colon - start));
        if (colon == std::string_view::npos) return parts;
        start = colon + 1;
    }
}

} // namespace

bool is_action(const std::string& target) {
    return target.starts_with(kActionPrefix);
}

std::string action_target(const std::string& action_id) {
    return std::string(kActionPrefix) + action_id;
}

Target parse_target(const std::string& target) {
    Target out;
    const std::string_view text = target;
    if (text.starts_with(kActionPrefix)) {
        out.kind = Target::Kind::action;
        out.action = std::string(text.substr(kActionPrefix.size()));
    } else if (text.starts_with(kInstrumentPrefix)) {
        const auto knob = instrumentKnob(text.substr(kInstrumentPrefix.size()));
        // An unknown word leaves the kind at none, as does a device text with fewer than three
        // parts or a text with no known prefix.
        if (!knob) return out;
        out.kind = *knob < 0 ? Target::Kind::instrument_level : Target::Kind::instrument_knob;
        out.knob = *knob < 0 ? 0 : *knob;
    } else if (text.starts_with(kDevicePrefix)) {
        const std::vector<std::string> parts = splitOnColon(text.substr(kDevicePrefix.size()));
        if (parts.size() < 3) return out;
        out.kind = Target::Kind::device_knob;
        out.track = parts[0];
        out.device = parts[1];
        // "device:t1:d2:cutoff" and "device:t1:d2:x:cutoff" both give the key "cutoff"; in the
        // longer form the third part is dropped, and parts after the fourth are ignored.
        out.key = parts.size() == 3 ? parts[2] : parts[3];
    }
    return out;
}

const std::string* ControllerMap::target(int number) const {
    const auto it = bindings_.find(number);
    return it == bindings_.end() ? nullptr : &it->second;
}

Route ControllerMap::route(const engine::Event& event) {
    Route route;
    int number = 0;
    double value = 0.0;
    bool rising = false;
    if (event.type == engine::EventType::PitchBend) {
        number = kBendController;
        // Maps -1 to 0, the middle 0 to 0.5 and 1 to 1, the same range controller values get
        // below.
        value = event.value * 0.5 + 0.5;
    } else if (event.type == engine::EventType::Controller) {
        number = event.key;
        const std::uint8_t previous = level_[number & 0x7F];
        // Stored before any return, so the level stays right through learning and map mode. If the
        // message that teaches an action holds 100, a following 110 sees 100 as its previous value
        // and does not fire the action.
        level_[number & 0x7F] = event.velocity;
        if (number == kSustainPedal) return route;
        value = event.velocity / 127.0;
        // An action fires once per press: when the value crosses 64 upward.
        rising = previous < 64 && event.velocity >= 64;
    } else {
        return route;
    }
    // Comes before the map mode check, so an armed target can still be learned while map mode
    // swallows everything else. The target is copied into the route before it is cleared, because
    // bind() still needs it.
    if (!learnTarget_.empty()) {
        route.kind = Route::Kind::learned;
        route.number = number;
        route.target = learnTarget_;
        learnTarget_.clear();
        bind(number, route.target);
        return route;
    }
    if (mapMode_) {
        route.kind = Route::Kind::used_up;
        return route;
    }
    const std::string* bound = target(number);
    if (bound == nullptr) return route;
    // The wheel springs back through its middle: never an action.
    if (is_action(*bound) && (number == kBendController || !rising)) {
        // Releases (127 to 0) and changes above the threshold (90 to 100) end here as ignored, not
        // as play.
        route.kind = Route::Kind::ignored;
        return route;
    }
    route.kind = Route::Kind::drive;
    route.number = number;
    route.target = *bound;
    route.value = value;
    return route;
}

bool ControllerMap::arm(const std::string& target) {
    if (target.empty()) return cancel_learn();
    learnTarget_ = target;
    return true;
}

bool ControllerMap::cancel_learn() {
    if (learnTarget_.empty()) return false;
    learnTarget_.clear();
    return true;
}

std::string ControllerMap::learning_action() const {
    if (is_action(learnTarget_)) return learnTarget_.substr(kActionPrefix.size());
    return learnTarget_;
}

bool ControllerMap::set_map_mode(bool on) {
    if (on == mapMode_) return false;
    mapMode_ = on;
    if (!on) learnTarget_.clear();
    return true;
}

void ControllerMap::bind(int number, const std::string& target) {
    // Erasing first takes the target off its old controllers; the assignment then replaces
    // whatever this number held. With 7 on A and 10 on B, binding A to 10 leaves only 10 on A.
    std::erase_if(bindings_, [&](const auto& entry) { return entry.second == target; });
    bindings_[number] = target;
}

bool ControllerMap::clear_controller(int number) {
    return bindings_.erase(number) != 0;
}

bool ControllerMap::clear_target(const std::string& target) {
    return std::erase_if(bindings_, [&](const auto& entry) { return entry.second == target; }) != 0;
}

bool ControllerMap::clear_all() {
    if (bindings_.empty()) return false;
    bindings_.clear();
    return true;
}

std::map<std::string, int> ControllerMap::controller_of_target() const {
    std::map<std::string, int> out;
    // The table is ordered by number, so the first number seen is the lowest.
    for (const auto& [number, target] : bindings_) out.try_emplace(target, number);
    return out;
}

std::map<std::string, int> ControllerMap::controller_of_action() const {
    std::map<std::string, int> out;
    for (const auto& [number, target] : bindings_)
        if (is_action(target)) out.try_emplace(target.substr(kActionPrefix.size()), number);
    return out;
}

std::string ControllerMap::controller_label(const std::string& target) const {
    // Walks upward by number, so a target held by both 7 and the wheel (128) is labelled "CC 7".
    for (const auto& [number, bound] : bindings_) {
        if (bound != target) continue;
        if (number == kBendController) return "   \u00B7  Pitch";
        return "   \u00B7  CC " + std::to_string(number);
    }
    return {};
}

ControllerMap::Table older_bindings(const std::map<int, std::string>& actions,
                                    const std::map<int, std::string>& instrument_words) {
    ControllerMap::Table out;
    for (const auto& [number, action] : actions) out[number] = action_target(action);
    // try_emplace leaves a number alone that already has an action. Actions {20: "play"} with
    // words {20: "volume", 21: "attack"} give "action:play" on 20 and "instrument:attack" on 21.
    for (const auto& [number, word] : instrument_words)
        out.try_emplace(number, std::string(kInstrumentPrefix) + word);
    return out;
}

} // namespace vireon::app::midi
