#include "api_server/osc_message.h"
#include "api_server/osc_server.h"
#include "fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vireon::api_server;

// One UDP datagram at the OSC door, decoded and matched to its route.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto message = decode_osc_message(data, size);
    if (!message) return 0;
    FUZZ_CHECK(!message->address.empty() && message->address.front() == '/');
    // Every argument but a boolean takes four bytes at least (bytes after the
    // last argument are ignored by design).
    std::size_t sized = 0;
    for (const OscArgument& argument : message->args)
        if (argument.kind != OscArgument::Boolean) ++sized;
    FUZZ_CHECK(sized * 4 <= size);
    for (const OscArgument& argument : message->args)
        FUZZ_CHECK(argument.kind <= OscArgument::Boolean);
    const auto request = osc_to_request(*message);
    if (!request) return 0;
    FUZZ_CHECK(!request->method.empty());
    FUZZ_CHECK(request->params.is_object());
    FUZZ_CHECK(json::accept(dump_compact(request->params)));
    return 0;
}
