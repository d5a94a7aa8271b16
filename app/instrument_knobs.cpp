// The live instrument's level, five sound knobs, effects switch and the MIDI
// controllers bound to them.
#include "app/instrument_controller.h"

#include "app/audio_controller.h"
#include "app/settings_bridge.h"
#include "core/logger.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>

namespace vireon::app {

namespace {

constexpr const char* kKnobsCategory = "instrument";
// Used when controller 11 has no binding of its own; handleController then moves the expression
// knob with it.
constexpr int kExpressionController = 11;

// The knob targets, in macro order after "volume".
enum Target { kVolume, kBrightness, kResonance, kAttack, kRelease, kExpression, kTargetCount };
// Indexed by Target, so the two lists must keep the same order: target_index returns a position
// here that is then compared with the enum values.
constexpr const char* kTargetNames[kTargetCount] = {"volume", "brightness", "resonance",
                                                    "attack", "release",    "expression"};

// Matches the exact text, case included. An empty or unknown name gives -1, which callers test
// before using the result as an index.
int target_index(const QString& target) {
    for (int i = 0; i < kTargetCount; ++i)
        if (target == QLatin1String(kTargetNames[i])) return i;
    return -1;
}

// Every controller cleared: a member that names no controller keeps the
// object from being empty (which would read back as the standard map).
constexpr const char* kNoControllers = R"({"none":""})";

// A member name read as a controller number; false when it is not a decimal integer.
bool parse_controller(const std::string& name, int& out) {
    // Success needs the whole name consumed: "74" passes, "7x" stops at the x and fails, and
    // "none" has no digits at all. A failed call may still have written out ("7x" leaves 7 there),
    // so callers must look at the result first.
    const char* end = name.data() + name.size();
    const auto [ptr, ec] = std::from_chars(name.data(), end, out);
    return ec == std::errc() && ptr == end && !name.empty();
}

} // namespace

// Brightness has two controllers here, 1 and 74; controllerMap reports only 1 for it, while both
// move the knob.
QMap<int, QString> InstrumentController::defaultControllerMap() {
    return {{1, "brightness"}, {7, "volume"},  {71, "resonance"},
            {72, "release"},   {73, "attack"}, {74, "brightness"}};
}

QVariantMap InstrumentController::controllerMap() const {
    QVariantMap map;
    // Ascending controller order: the first entry of a target is its lowest number.
    for (auto it = ccTargets_.cbegin(); it != ccTargets_.cend(); ++it)
        if (!map.contains(it.value())) map.insert(it.value(), it.key());
    return map;
}

void InstrumentController::readStoredControllerMap() {
    if (settings_ == nullptr) return;
    const std::string text = settings_->value("instrument.midi_map").toString().toStdString();
    const nlohmann::json stored = nlohmann::json::parse(text, nullptr, false);
    // Text that does not parse comes back as a discarded value, not an exception, and fails
    // is_object. Nothing stored, damaged text or an empty object therefore leaves the current map
    // as it was.
    if (!stored.is_object() || stored.empty()) return;
    // Cleared only once the stored object is accepted. With {"none":""} the map is emptied here
    // and the loop skips "none", so a user who removed all bindings gets none back.
    ccTargets_.clear();
    for (const auto& [name, value] : stored.items()) {
        int controller = 0;
        if (!parse_controller(name, controller)) continue;
        // A value that is not a string leaves the controller bound to an empty target:
        // handleController still takes its events, and applyControl ignores them.
        ccTargets_.insert(controller, value.is_string()
                                          ? QString::fromStdString(value.get<std::string>())
                                          : QString());
    }
}

void InstrumentController::saveControllerMap() {
    if (settings_ == nullptr) return;
    nlohmann::json stored = nlohmann::json::object();
    // JSON member names are text, so the numbers are written in decimal, the form parse_controller
    // reads back.
    for (auto it = ccTargets_.cbegin(); it != ccTargets_.cend(); ++it)
        stored[std::to_string(it.key())] = it.value().toStdString();
    const std::string text = stored.empty() ? std::string(kNoControllers) : stored.dump();
    settings_->setValue("instrument.midi_map", QString::fromStdString(text));
}

// Level and sound knobs

void InstrumentController::setLevel(double level) {
    // NaN and infinity are dropped here, with no signal, before they can reach the host.
    if (!std::isfinite(level)) return;
    host_.set_level(static_cast<float>(level));
    Q_EMIT levelChanged();
}

// Stores the level as the host now holds it. setLevel and applyControl change the level without
// writing the setting, so this call is what saves it.
void InstrumentController::commitLevel() {
    if (settings_ != nullptr)
        settings_->setValue("instrument.level", static_cast<double>(host_.level()));
}

// The index is a macro index, which starts at brightness: 0 is kBrightness and 3 is kRelease (4 -
// 1).
void InstrumentController::setSoundKnob(int index, double value) {
    if (!std::isfinite(value)) return;
    host_.set_macro(index, static_cast<float>(value));
    Q_EMIT soundChanged();
}

void InstrumentController::resetSound() {
    // 0.5 is the middle of the 0 to 1 range that controllers are scaled to. The level is not a
    // macro and stays as it is.
    for (int i = 0; i < kSoundKnobs; ++i) host_.set_macro(i, 0.5f);
    Q_EMIT soundChanged();
}

void InstrumentController::setEffects(bool on) {
    // An unchanged value stops here, which spares a running instrument a needless reinstall.
    // Otherwise the host has the new value before the reinstall at the end.
    if (on == host_.effects()) return;
    logger_.noteStep(kKnobsCategory, on ? "echo and room on" : "echo and room off");
    host_.set_effects(on);
    if (settings_ != nullptr) settings_->setValue("instrument.effects", on);
    Q_EMIT effectsChanged();
    reinstallIfRunning();
}

// Expects a value from 0 to 1. Volume is the one target that is not a macro, so it goes to the
// host's level and the others shift down by one: "resonance" is Target 2 and macro 1.
void InstrumentController::applyControl(const QString& target, double value) {
    const int index = target_index(target);
    if (index < 0) return;
    if (index == kVolume) {
        host_.set_level(static_cast<float>(value));
        Q_EMIT levelChanged();
        return;
    }
    host_.set_macro(index - kBrightness, static_cast<float>(value));
    Q_EMIT soundChanged();
}

// MIDI learn

void InstrumentController::learnControl(const QString& target) {
    if (target_index(target) < 0) return;
    // Asking again for the target being learned cancels the learning; asking for another target
    // switches to it.
    learning_ = learning_ == target ? QString() : target;
    Q_EMIT learningChanged();
    if (!learning_.isEmpty())
        setMessage(tr("Move a knob or wheel on your MIDI keyboard to assign it to %1.").arg(target),
                   false);
}

void InstrumentController::cancelLearn() {
    if (learning_.isEmpty()) return;
    learning_.clear();
    Q_EMIT learningChanged();
}

// Tries four uses in order and stops at the first that fits: finish a learn, move a bound target,
// act as expression, or pass the event to the host. A learned or bound controller therefore does
// not reach the host as MIDI.
void InstrumentController::handleController(const engine::Event& event) {
    const int controller = event.key;
    const int value = event.velocity;
    if (!learning_.isEmpty()) {
        // Takes the target and ends the learning in one step, so the next controller event is
        // handled normally.
        const QString target = std::exchange(learning_, QString());
        // Frees the target from its old controllers, so it ends with just the new one. Learning
        // brightness with controller 7 on the default map drops 1 and 74 and also takes 7 from
        // volume, which is left without a controller.
        for (auto it = ccTargets_.begin(); it != ccTargets_.end();)
            it = it.value() == target ? ccTargets_.erase(it) : std::next(it);
        ccTargets_.remove(controller);
        ccTargets_.insert(controller, target);
        saveControllerMap();
        logger_.noteStep(kKnobsCategory, "MIDI controller " + std::to_string(controller) +
                                        " assigned to " + target.toStdString());
        Q_EMIT learningChanged();
        Q_EMIT controllerMapChanged();
        setMessage(tr("Controller %1 now moves %2.").arg(controller).arg(target), false);
        return;
    }
    if (ccTargets_.contains(controller)) {
        // Scales the 7-bit value to 0 to 1: 127 gives 1.0 and 64 about 0.504.
        applyControl(ccTargets_.value(controller), value / 127.0);
        return;
    }
    // Reached only when 11 is unbound, so a binding the user made for it wins.
    if (controller == kExpressionController) {
        host_.set_macro(kExpression - kBrightness, static_cast<float>(value / 127.0));
        Q_EMIT soundChanged();
        audio_.touchActivity();
        return;
    }
    // Remaining controllers, such as the sustain pedal (64) when unbound, go to the instrument,
    // and are dropped while it is not ready.
    if (host_.is_ready()) host_.handle_midi(event);
}

void InstrumentController::clearControl(const QString& target) {
    bool removed = false;
    for (auto it = ccTargets_.begin(); it != ccTargets_.end();) {
        if (it.value() == target) {
            it = ccTargets_.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    // With nothing removed, neither the setting nor the listeners are touched.
    if (!removed) return;
    saveControllerMap();
    Q_EMIT controllerMapChanged();
}

void InstrumentController::resetControllers() {
    ccTargets_ = defaultControllerMap();
    learning_.clear();
    // Stores empty text, not the default map: readStoredControllerMap finds no object in it and
    // keeps the map it already has.
    if (settings_ != nullptr) settings_->setValue("instrument.midi_map", QString());
    Q_EMIT learningChanged();
    Q_EMIT controllerMapChanged();
}

} // namespace vireon::app
