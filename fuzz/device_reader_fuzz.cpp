/*
 * Parses the input as JSON once and offers the value to the device, note effect and macro readers
 * in turn. Each may refuse it with an error. What one accepts must come back the same after a
 * write and a reread.
 */
#include "fuzz/fuzz_check.h"
#include "model/device_json.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vireon::model;
using nlohmann::json;

namespace {

// Reads the value with one reader; what it accepts writes and reads back the same.
template <class Record, class Read, class Write>
void read_and_write(const json& value, Read read, Write write) {
    Record record;
    std::string error;
    if (!read(value, record, &error)) {
        FUZZ_CHECK(!error.empty());
        return;
    }
    // The first write is the reference, since the input may hold the same record in another form.
    const json written = write(record);
    Record again;
    FUZZ_CHECK(read(written, again, &error));
    FUZZ_CHECK(write(again) == written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The last argument turns exceptions off, so malformed text gives a discarded value and ends
    // the run quietly instead of throwing.
    const json value = json::parse(data, data + size, nullptr, false);
    if (value.is_discarded()) return 0;
    read_and_write<Device>(value, device_from_json, device_to_json);
    read_and_write<NoteEffect>(value, note_effect_from_json, note_effect_to_json);
    read_and_write<Macro>(value, macro_from_json, macro_to_json);
    return 0;
}
