/*
 * Converts between JSON-RPC lines and C++ values: parse_rpc_request() checks an incoming line and
 * throws ApiError with the code to report, and the make_ functions build the outgoing lines. An id
 * travels as compact JSON text, so the number 7 and the string "7" stay distinct and return to the
 * client as they came. Output goes through dump_compact(), which gives every line the same form.
 */
#include "api_server/rpc_envelope.h"

namespace vireon::api_server {

namespace {

// Text that is not valid JSON becomes a null id instead of an exception, so an error reply can
// still be built.
json id_value(const std::string& id) {
    json value = json::parse(id, nullptr, false);
    return value.is_discarded() ? json(nullptr) : value;
}

} // namespace

// Invalid UTF-8 is written as the replacement character; the library's default would throw.
std::string dump_compact(const json& value) {
    // nlohmann writes 120.0 for a double of 120 and keeps object keys sorted.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

RpcRequest parse_rpc_request(const std::string& line) {
    // The JSON reader takes a NUL byte for the end of its input.
    if (line.find('\0') != std::string::npos)
        throw ApiError(-32700, "the line holds a NUL byte; it is not valid JSON");
    json value = json::parse(line, nullptr, false, /*ignore_comments=*/false);
    if (value.is_discarded()) throw ApiError(-32700, "the line is not valid JSON");
    if (!value.is_object() || !value.contains("method") || !value["method"].is_string())
        throw ApiError(-32600, "every request needs a \"method\" string");
    RpcRequest request;
    request.method = value["method"].get<std::string>();
    if (auto id = value.find("id"); id != value.end()) request.id = dump_compact(*id);
    // Absent params leave the empty object in place, but an explicit null or an array is refused.
    if (auto params = value.find("params"); params != value.end()) {
        if (!params->is_object()) throw ApiError(-32600, "\"params\" must be an object");
        request.params = *params;
    }
    if (auto token = value.find("token"); token != value.end() && token->is_string())
        request.token = token->get<std::string>();
    return request;
}

std::string make_rpc_result(const std::string& id, const json& result) {
    return dump_compact(json{{"id", id_value(id)}, {"jsonrpc", "2.0"}, {"result", result}});
}

std::string make_rpc_error(const std::string& id, int code, const std::string& message) {
    return dump_compact(json{{"error", {{"code", code}, {"message", message}}},
                             {"id", id_value(id)},
                             {"jsonrpc", "2.0"}});
}

// Carries no id, which is how a client tells it from a reply.
std::string make_rpc_notification(const std::string& method, const json& params) {
    return dump_compact(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

// Reports failure as "null" instead of throwing, and does not ask for a method: {"id":7} gives "7"
// here although parse_rpc_request() refuses it.
std::string extract_request_id(const std::string& line) {
    if (line.find('\0') != std::string::npos) return "null";
    try {
        json value = json::parse(line, nullptr, false);
        if (value.is_object())
            if (auto id = value.find("id"); id != value.end()) return dump_compact(*id);
    } catch (...) {
    }
    return "null";
}

std::string make_request_too_long_error() {
    return make_rpc_error("null", -32003,
                          "the request is longer than " + std::to_string(kMaxRequestBytes) +
                              " bytes");
}

std::string make_queue_full_error(const std::string& id) {
    return make_rpc_error(id, -32002, "the API queue is full; slow down");
}

std::string make_busy_error() {
    return make_rpc_error(
        "null", -32004,
        "another client is already connected (one at a time); try again when it disconnects");
}

} // namespace vireon::api_server
