/*
 * Holds an optional heap-allocated JSON value, where a null pointer stands for an empty object.
 * Reading goes through get(), which hides that difference, while get_mutable() allocates on first
 * need.
 */
#include "model/json_value.h"

#include <nlohmann/json.hpp>

namespace vireon::model {

namespace {
const nlohmann::json& empty_object() {
    // One shared object lets get() return a reference without allocating for the value.
    static const nlohmann::json value = nlohmann::json::object();
    return value;
}
} // namespace

// The special members are defaulted here because the header only forward-declares the JSON type,
// which unique_ptr must see whole to delete.
JsonValue::JsonValue() noexcept = default;

JsonValue::JsonValue(const nlohmann::json& value)
    : value_(std::make_unique<nlohmann::json>(value)) {}

JsonValue::JsonValue(nlohmann::json&& value)
    : value_(std::make_unique<nlohmann::json>(std::move(value))) {}

JsonValue::JsonValue(const JsonValue& other)
    : value_(other.value_ ? std::make_unique<nlohmann::json>(*other.value_) : nullptr) {}

JsonValue::JsonValue(JsonValue&& other) noexcept = default;

JsonValue& JsonValue::operator=(const JsonValue& other) {
    // The copy is made before the old value is released, so a failed allocation leaves this one
    // unchanged.
    if (this != &other)
        value_ = other.value_ ? std::make_unique<nlohmann::json>(*other.value_) : nullptr;
    return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;

JsonValue::~JsonValue() = default;

const nlohmann::json& JsonValue::get() const {
    return value_ ? *value_ : empty_object();
}

nlohmann::json& JsonValue::get_mutable() {
    if (!value_) value_ = std::make_unique<nlohmann::json>(nlohmann::json::object());
    return *value_;
}

bool JsonValue::is_object() const {
    return get().is_object();
}

bool JsonValue::is_empty_object() const {
    const auto& value = get();
    return value.is_object() && value.empty();
}

bool operator==(const JsonValue& a, const JsonValue& b) {
    if (!a.value_ && !b.value_) return true;
    // Through get(), a null value equals a stored empty object.
    return a.get() == b.get();
}

JsonValue as_kept(nlohmann::json&& extras) {
    if (extras.is_object() && extras.empty()) return JsonValue();
    return JsonValue(std::move(extras));
}

nlohmann::json object_base(const JsonValue& extras) {
    return extras.is_object() ? extras.get() : nlohmann::json::object();
}

} // namespace vireon::model
