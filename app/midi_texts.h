#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace vireon::app {

// The MIDI texts the settings keep: controller maps ("midi.cc_map",
// "midi.action_map", "instrument.midi_map") are JSON objects of controller
// number to target; "midi.profiles" is a JSON object of profile name to such
// a map's text. Anything else in them is passed over.

// A member name read as a base-10 number in [0, max]; nothing otherwise.
std::optional<int> midi_controller_number(const QString& name, int max);
// The text as a JSON object; nothing when it is not one.
std::optional<QJsonObject> midi_json_object(const QString& text);
// Bindings from a map's text, controller numbers in [0, max], into `into`;
// how many it took.
int read_midi_bindings(const QString& text, int max, QMap<int, QString>& into);
// The profiles' text: name to map text.
QMap<QString, QString> read_midi_profiles(const QString& text);

} // namespace vireon::app
