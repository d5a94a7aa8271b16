#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace vireon::model {

// A JSON value held by a record (kept members, instrument settings) without
// pulling the JSON library into every header. Copies are deep and equality is
// the JSON library's. A default value is an empty JSON object and allocates
// nothing, so records that keep no extras stay small and cheap to copy.
class JsonValue {
public:
    JsonValue() noexcept;
    JsonValue(const nlohmann::json& value);
    JsonValue(nlohmann::json&& value);
    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue();

    // The held value; an empty object when nothing was stored.
    const nlohmann::json& get() const;
    // The held value for editing in place.
    nlohmann::json& get_mutable();

    const nlohmann::json& operator*() const { return get(); }
    const nlohmann::json* operator->() const { return &get(); }

    bool is_object() const;
    // True for an empty JSON object (the default).
    bool is_empty_object() const;

    friend bool operator==(const JsonValue& a, const JsonValue& b);

private:
    std::unique_ptr<nlohmann::json> value_;
};

// Kept members for a record: an empty object stays the allocation-free default.
JsonValue as_kept(nlohmann::json&& extras);
// The base object of a writer: a copy of the kept members when they are an
// object, else an empty object.
nlohmann::json object_base(const JsonValue& extras);

} // namespace vireon::model
