#include "api_server/rpc_envelope.h"
#include "fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vireon::api_server;

// One request line of the Control API, as the server hands it over.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxRequestBytes) return 0;
    const std::string line(reinterpret_cast<const char*>(data), size);
    // The id an error reply echoes is always JSON of its own.
    const std::string id = extract_request_id(line);
    FUZZ_CHECK(json::accept(id));
    FUZZ_CHECK(json::accept(make_rpc_error(id, -32700, "parse error")));
    RpcRequest request;
    try {
        request = parse_rpc_request(line);
    } catch (const ApiError& error) {
        FUZZ_CHECK(error.code <= -32000 && error.code >= -32768);
        return 0;
    }
    FUZZ_CHECK(json::accept(request.id));
    FUZZ_CHECK(request.params.is_object());
    FUZZ_CHECK(json::accept(make_rpc_result(request.id, request.params)));
    return 0;
}
