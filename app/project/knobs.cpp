/*
 * Answers questions about the knobs of a device type: its table, a value held in range, and the
 * names its steps carry. The tables come from a cache shared by all callers under one lock, and
 * clamping looks its knob up there. Step names are not stored anywhere as data; they are parsed
 * out of the knob's description text on each call.
 */
#include "app/project/knobs.h"

#include "engine/instruments/device_registry.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace vireon::app::project {

std::span<const engine::KnobSpec> knob_table(const std::string& typeId) {
    // The lock is held while a device is built too, so two threads asking for the same new type do
    // not both build one.
    static std::mutex mutex;
    static std::map<std::string, std::span<const engine::KnobSpec>> tables;
    const std::lock_guard<std::mutex> lock(mutex);
    auto found = tables.find(typeId);
    if (found != tables.end()) return found->second;
    // Knob tables are static per device type: one throw-away device per type.
    std::span<const engine::KnobSpec> table;
    if (std::unique_ptr<engine::DeviceNode> device = engine::create_device(typeId))
        table = device->knobs.specs();
    // An unknown type is stored with its empty table, so asking again does not try to create the
    // device a second time.
    tables.emplace(typeId, table);
    return table;
}

bool is_effect_type(const std::string& typeId) {
    return engine::is_effect_device(typeId);
}

std::optional<double> clamped_knob_value(const std::string& typeId, const std::string& key,
                                         double value) {
    // NaN would slip through both range comparisons below and come back unchanged; infinities are
    // refused as well, not clamped.
    if (!std::isfinite(value)) return std::nullopt;
    for (const engine::KnobSpec& knob : knob_table(typeId)) {
        if (key != knob.id) continue;
        if (value > knob.max) return static_cast<double>(knob.max);
        if (value < knob.min) return static_cast<double>(knob.min);
        return value;
    }
    return std::nullopt;
}

KnobValueNames knob_value_names(const engine::KnobSpec& knob) {
    if (knob.kind != engine::KnobKind::Stepped || knob.description == nullptr) return {};
    return knob_value_names(knob.description, knob.min, knob.max);
}

KnobValueNames knob_value_names(std::string_view text, double min, double max) {
    KnobValueNames names;
    // A span of 16 is 17 values, as in 0 to 16. Written as a negation so that a NaN range names
    // nothing either.
    if (!(max - min <= 16.0)) return names;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    for (std::size_t at = 0; at < text.size(); ++at) {
        // A number that starts a word: "-1 =", "(0 =", not "x2 =" or "1.5 =".
        if (!isDigit(text[at])) continue;
        std::size_t start = at;
        // The minus sign joins the number before the character in front is tested, so "0-2 =" is
        // not taken as a name for -2.
        if (start > 0 && text[start - 1] == '-') --start;
        if (start > 0 && !isSpace(text[start - 1]) && text[start - 1] != '(' &&
            text[start - 1] != ',' && text[start - 1] != ';' && text[start - 1] != ':') {
            while (at + 1 < text.size() && isDigit(text[at + 1])) ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && isDigit(text[end])) ++end;
        std::size_t eq = end;
        while (eq < text.size() && isSpace(text[eq])) ++eq;
        // Leaves the scan on the number's last digit, so it resumes right behind it whichever test
        // below rejects the match.
        at = end - 1;
        if (eq >= text.size() || text[eq] != '=' || (end < text.size() && text[end] == '.'))
            continue;
        std::size_t from = eq + 1;
        while (from < text.size() && isSpace(text[from])) ++from;
        std::size_t to = from;
        while (to < text.size() && std::string_view("(),.;").find(text[to]) == std::string_view::npos)
            ++to;
        std::string_view name = text.substr(from, to - from);
        while (!name.empty() && isSpace(name.back())) name.remove_suffix(1);
        // Words are counted as whitespace characters plus one, so a double space inside a name
        // counts as an extra word.
        int words = name.empty() ? 0 : 1;
        for (char c : name) words += isSpace(c) ? 1 : 0;
        if (words == 0 || words > 3) continue;
        const int value = std::stoi(std::string(text.substr(start, end - start)));
        if (value < min || value > max) continue;
        names.emplace_back(value, std::string(name));
    }
    return names;
}

} // namespace vireon::app::project
