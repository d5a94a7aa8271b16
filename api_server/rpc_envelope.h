#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace vireon::api_server {

using json = nlohmann::json;

// Requests are bounded by the inbound slot; replies may be far longer
// (instruments.list, devices.catalogue) and have a bound of their own.
inline constexpr std::size_t kMaxRequestBytes = 8191;
inline constexpr std::size_t kMaxReplyBytes = 16u * 1024u * 1024u;

// A failure with the JSON-RPC code to report.
class ApiError : public std::runtime_error {
public:
    ApiError(int code, const std::string& message) : std::runtime_error(message), code(code) {}
    int code;
};

struct RpcRequest {
    std::string id = "null"; // compact JSON text of the id
    std::string method;
    json params = json::object();
    std::string token; // empty when absent or not a string
};

RpcRequest parse_rpc_request(const std::string& line);
std::string make_rpc_result(const std::string& id, const json& result);
std::string make_rpc_error(const std::string& id, int code, const std::string& message);
std::string make_rpc_notification(const std::string& method, const json& params);
std::string extract_request_id(const std::string& line);

std::string make_request_too_long_error();
// The refused request's id when its line gives one, so a client that waits
// for that id hears why.
std::string make_queue_full_error(const std::string& id = "null");
std::string make_busy_error();

// The compact form of every line the Control API writes: sorted keys, no
// spaces, non-ASCII kept, doubles with ".0" when they look like integers.
std::string dump_compact(const json& value);

} // namespace vireon::api_server
