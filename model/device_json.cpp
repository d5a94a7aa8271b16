/*
 * Converts devices, note effects and macros between JSON objects and records, in both directions.
 * Devices and note effects share one reading and one writing template, and a ChainKind supplies
 * the member name and message words in which they differ. The three record readers run inside
 * guarded, so a Damaged error thrown by a nested look-up ends as false with a message. Members
 * that a reader does not know go into the record's extras, and the writers build on those extras
 * before setting the known members, so unfamiliar members are carried from a load to the next
 * save.
 */
#include "model/device_json.h"

#include "core/fail_with.h"
#include "core/text_cap.h"
#include "model/document_io.h"
#include "model/document_text.h"

#include <nlohmann/json.hpp>

namespace vireon::model {

using nlohmann::json;
using namespace document_io;
using core::fail_with;

namespace {

// Must name each member that the device reader and writer handle. If "name" were missing here, it
// would also be kept in the extras, and a device whose name was later cleared would get the old
// one back on saving, because the writer omits an empty name.
const std::set<std::string>& device_known() {
    static const std::set<std::string> known{"id", "device_id", "name", "enabled", "parameters"};
    return known;
}

const std::set<std::string>& note_effect_known() {
    static const std::set<std::string> known{"id", "note_effect_id", "name", "enabled",
                                             "parameters"};
    return known;
}

const std::set<std::string>& macro_known() {
    static const std::set<std::string> known{"id", "name", "value", "targets"};
    return known;
}

std::string in_quotes(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    quoted += text;
    quoted += '"';
    return quoted;
}

// What differs between a device and a note effect.
struct ChainKind {
    const char* typeMember;
    // A reference, so the set must outlive the kind; the function-local statics returned by
    // device_known and note_effect_known do.
    const std::set<std::string>& known;
    const char* idMessage;
    const char* knobWord;  // "knob" / "setting"
    const char* ownerWord; // "device" / "note effect"
};

// Devices and note effects share one object layout.
template <class Record>
bool chain_entry_from_json(const json& value, Record& out, std::string* error,
                           const ChainKind& kind) {
    // A value that is not an object also ends here, since member gives null for it and the missing
    // type is what gets reported.
    const json* type = member(value, kind.typeMember);
    if (!type || !type->is_string()) return fail_with(error, kind.idMessage);
    out.extras = as_kept(extras_from_json(value, kind.known));
    out.id = id_from_json(value, "id");
    out.typeId = text_value(*type, "type");
    out.name = read_name(value, "name", "", core::kMaxNameCharacters);
    const json* enabled = member(value, "enabled");
    // Lenient, unlike read_bool: a missing or non-boolean member leaves the entry switched on
    // instead of failing the read.
    out.enabled = enabled && enabled->is_boolean() ? enabled->get<bool>() : true;
    // The record is filled in place, so knobs it already held have to go before the new ones are
    // added.
    out.parameters.clear();
    const json* parameters = member(value, "parameters");
    if (parameters && parameters->is_object()) {
        for (const auto& [key, knob] : parameters->items()) {
            if (!knob.is_number())
                return fail_with(error, std::string(kind.knobWord) + " " + in_quotes(key) + " of " +
                                            kind.ownerWord + " " + out.typeId +
                                            " must be a number");
            // The JSON library's default object iterates in key order, so each key belongs at the
            // end of an ordered map and the hint spares a search. An integer knob such as 3 is
            // stored as 3.0.
            out.parameters.emplace_hint(out.parameters.end(), key, number_value(knob, key));
        }
    }
    return true;
}

template <class Record>
json chain_entry_to_json(const Record& record, const char* typeMember) {
    json object = object_base(record.extras);
    object["id"] = to_string(record.id);
    object[typeMember] = record.typeId;
    if (!record.name.empty()) object["name"] = record.name;
    // The reader takes a missing "enabled" as true, so leaving it out loses nothing.
    if (!record.enabled) object["enabled"] = false;
    json parameters = json::object();
    // A NaN knob written as null would make the reader refuse the whole entry, as null is not a
    // number.
    for (const auto& [key, knob] : record.parameters) parameters[key] = finite_or(knob, 0.0);
    object["parameters"] = std::move(parameters);
    return object;
}

const ChainKind& device_kind() {
    // Built on first use and kept for the life of the program, so readers can hold it by
    // reference.
    static const ChainKind kind{"device_id", device_known(), "a device needs a \"device_id\"",
                                "knob", "device"};
    return kind;
}

const ChainKind& note_effect_kind() {
    static const ChainKind kind{"note_effect_id", note_effect_known(),
                                "a note effect needs a \"note_effect_id\"", "setting",
                                "note effect"};
    return kind;
}

} // namespace

json extras_from_json(const json& object, const std::set<std::string>& known) {
    json extras = json::object();
    if (!object.is_object()) return extras;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!known.count(it.key())) extras.emplace(it.key(), it.value());
    return extras;
}

Uuid id_from_json(const json& value, std::string_view key) {
    const json* text = member(value, key);
    Uuid id;
    // A missing, non-text or malformed id does not fail the read. The replacement is generated
    // anew each time, so reading the same damaged value twice gives two different ids.
    if (text && text->is_string() && parse_uuid(text->get_ref<const std::string&>(), id)) return id;
    return generate_uuid();
}

bool device_from_json(const json& value, Device& out, std::string* error) {
    return guarded(error, [&] { return chain_entry_from_json(value, out, error, device_kind()); });
}

json device_to_json(const Device& device) {
    return chain_entry_to_json(device, "device_id");
}

bool note_effect_from_json(const json& value, NoteEffect& out, std::string* error) {
    return guarded(error,
                   [&] { return chain_entry_from_json(value, out, error, note_effect_kind()); });
}

json note_effect_to_json(const NoteEffect& effect) {
    return chain_entry_to_json(effect, "note_effect_id");
}

bool macro_from_json(const json& value, Macro& out, std::string* error) {
    return guarded(error, [&] {
        if (!value.is_object()) return fail_with(error, "a macro must be an object");
        // Starts from the defaults, so optional members that are absent or of the wrong type keep
        // them, and targets of an earlier read do not linger.
        out = Macro{};
        out.extras = as_kept(extras_from_json(value, macro_known()));
        out.id = id_from_json(value, "id");
        const json* name = member(value, "name");
        // A name that is not text is ignored here, whereas read_name would throw Damaged for it.
        if (name && name->is_string()) out.name = core::capped_text(name->get<std::string>());
        if (auto v = number_only(value, "value")) out.value = *v;
        const json* targets = member(value, "targets");
        if (!targets) return true;
        if (!targets->is_array()) return fail_with(error, "a macro's \"targets\" must be a list");
        for (const json& element : *targets) {
            // An element that is not an object gives null here too, so it fails with the same
            // message as one lacking the member.
            const json* parameter = member(element, "parameter");
            if (!parameter || !parameter->is_string())
                return fail_with(error, "each macro target needs a \"parameter\" knob key");
            MacroTarget target;
            target.deviceId = id_from_json(element, "device_id");
            target.parameter = text_value(*parameter, "parameter");
            // Each end of the range is optional by itself: a target with just "high" keeps the
            // default "low".
            if (auto low = number_only(element, "low")) target.low = *low;
            if (auto high = number_only(element, "high")) target.high = *high;
            out.targets.push_back(std::move(target));
        }
        return true;
    });
}

json macro_to_json(const Macro& macro) {
    json object = object_base(macro.extras);
    object["id"] = to_string(macro.id);
    if (!macro.name.empty()) object["name"] = macro.name;
    const double value = finite_or(macro.value, 0.0);
    // Zero is left out, and so is a NaN or infinite value, which finite_or has just turned into
    // zero.
    if (value != 0.0) object["value"] = value;
    json targets = json::array();
    for (const MacroTarget& target : macro.targets) {
        targets.push_back(json{{"device_id", to_string(target.deviceId)},
                               {"parameter", target.parameter},
                               {"low", finite_or(target.low, 0.0)},
                               {"high", finite_or(target.high, 1.0)}});
    }
    object["targets"] = std::move(targets);
    return object;
}

} // namespace vireon::model
