/*
 * Checks the JSON-RPC envelope as pure text, with no server or socket. Lines go into
 * parse_rpc_request, which returns the fields or throws an ApiError with a code, while
 * extract_request_id finds the id for the reply on its own, even when parsing fails. The reply
 * builders are compared byte by byte. Ids travel between these functions as JSON text, so a string
 * id keeps its quotes.
 */
#include "api_server/rpc_envelope.h"

#include <gtest/gtest.h>

#include <string>

namespace vireon::api_server {
namespace {

struct ErrorCase {
    const char* line;
    int code;
    const char* message;
    const char* id; // as extract_request_id finds it
};

// Every error that the envelope itself raises, with the id the reply carries.
TEST(RpcEnvelope, ErrorTableOfTheParser) {
    // Two families: -32700 for text that is not exactly one JSON value, such as two objects on a
    // line or a comment, and -32600 for valid JSON of the wrong shape. A batch array belongs to
    // the second, and the id inside its element is not picked up.
    const ErrorCase cases[] = {
        {"", -32700, "the line is not valid JSON", "null"},
        {"{\"method\":\"a\"} {\"method\":\"b\"}", -32700, "the line is not valid JSON", "null"},
        {"{\"method\":\"app.ping\" // note\n}", -32700, "the line is not valid JSON", "null"},
        {"{\"id\":5}", -32600, "every request needs a \"method\" string", "5"},
        {"{\"id\":5,\"method\":7}", -32600, "every request needs a \"method\" string", "5"},
        {"[{\"method\":\"app.ping\",\"id\":1}]", -32600, "every request needs a \"method\" string",
         "null"},
        {"\"app.ping\"", -32600, "every request needs a \"method\" string", "null"},
        {"{\"id\":\"a\",\"method\":\"x\",\"params\":[1]}", -32600, "\"params\" must be an object",
         "\"a\""},
        {"{\"id\":1,\"method\":\"x\",\"params\":null}", -32600, "\"params\" must be an object",
         "1"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.line);
        try {
            parse_rpc_request(c.line);
            // Reached when nothing was thrown. It records the failure without leaving the loop, so
            // the other cases still run.
            ADD_FAILURE() << "parsed";
        } catch (const ApiError& error) {
            EXPECT_EQ(error.code, c.code);
            EXPECT_STREQ(error.what(), c.message);
        }
        // A request that is refused for its shape still gets its own id back, so the client can
        // match the error to it.
        EXPECT_EQ(extract_request_id(c.line), c.id);
    }
}

// The JSON reader stops at a NUL byte: whatever stands before it must not
// pass for the whole line.
TEST(RpcEnvelope, ALineHoldingANulByteIsNotJson) {
    using namespace std::string_literals;
    const std::string ping = R"({"id":1,"method":"app.ping","token":"t"})";
    // The s suffix is needed: a plain "\0" literal would be taken as a C string and add nothing.
    // The lines put a NUL after a good request, before garbage, before a second request and at the
    // very start.
    const std::string lines[] = {
        ping + "\0"s,
        ping + "\0garbage }}}"s,
        ping + "\0"s + R"({"id":2,"method":"tracks.add","token":"t"})",
        "\0"s + ping,
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line.size());
        try {
            parse_rpc_request(line);
            ADD_FAILURE() << "parsed";
        } catch (const ApiError& error) {
            EXPECT_EQ(error.code, -32700);
        }
        EXPECT_EQ(extract_request_id(line), "null");
    }
}

// Clients may compare these lines as text, so wording and key order are both fixed. Keys come out
// alphabetically, and the id is inserted as JSON: "5" becomes the number 5 and "null" becomes
// null.
TEST(RpcEnvelope, ErrorLinesAreByteExact) {
    EXPECT_EQ(
        make_rpc_error("null", -32700, "the line is not valid JSON"),
        R"({"error":{"code":-32700,"message":"the line is not valid JSON"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(
        make_rpc_error("5", -32600, "every request needs a \"method\" string"),
        R"({"error":{"code":-32600,"message":"every request needs a \"method\" string"},"id":5,"jsonrpc":"2.0"})");
    EXPECT_EQ(
        make_request_too_long_error(),
        R"({"error":{"code":-32003,"message":"the request is longer than 8191 bytes"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(
        make_queue_full_error(),
        R"({"error":{"code":-32002,"message":"the API queue is full; slow down"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(
        make_busy_error(),
        R"({"error":{"code":-32004,"message":"another client is already connected (one at a time); try again when it disconnects"},"id":null,"jsonrpc":"2.0"})");
}

// The id is parsed and written anew, not echoed: 1.50 returns as 1.5, object keys are sorted and
// spaces dropped, while the value stays the same and é is not escaped.
TEST(RpcEnvelope, IdsOfEveryJsonKindComeBackAsValues) {
    const std::pair<const char*, const char*> cases[] = {
        {"7", "7"},
        {"1.50", "1.5"},
        {"-3", "-3"},
        {"\"a b\"", "\"a b\""},
        {"null", "null"},
        {"true", "true"},
        {"[1,{\"z\":1,\"a\":2}]", "[1,{\"a\":2,\"z\":1}]"},
        {"{\"k\": \"é\"}", "{\"k\":\"é\"}"},
    };
    for (const auto& [sent, written] : cases) {
        SCOPED_TRACE(sent);
        const RpcRequest request =
            parse_rpc_request(std::string("{\"method\":\"m\",\"id\":") + sent + "}");
        EXPECT_EQ(request.id, written);
        EXPECT_EQ(make_rpc_result(request.id, json::object()),
                  std::string("{\"id\":") + written + ",\"jsonrpc\":\"2.0\",\"result\":{}}");
    }
}

TEST(RpcEnvelope, RequestFieldsAndDefaults) {
    // A missing id reads as the text null and missing params as an empty object. An explicit
    // "params":null is an error instead, as the table above shows.
    RpcRequest request = parse_rpc_request(R"({"method":"app.ping","token":"t","jsonrpc":"2.0"})");
    EXPECT_EQ(request.method, "app.ping");
    EXPECT_EQ(request.id, "null");
    EXPECT_EQ(request.params, json::object());
    EXPECT_EQ(request.token, "t");
    // A token that is not a string becomes empty rather than an error, and the trailing carriage
    // return of a CRLF line end is accepted.
    request = parse_rpc_request("{\"method\":\"m\",\"token\":12,\"params\":{\"b\":1}}\r");
    EXPECT_EQ(request.token, "");
    EXPECT_EQ(request.params, (json{{"b", 1}}));
}

TEST(RpcEnvelope, ResultAndNotificationLinesAreCompactAndSorted) {
    // 120.0 keeps its fraction and 2 stays an integer, so a reader can still tell the two number
    // types apart.
    EXPECT_EQ(make_rpc_result("3", json{{"tempo", 120.0}, {"name", "Ünïcode"}, {"count", 2}}),
              R"({"id":3,"jsonrpc":"2.0","result":{"count":2,"name":"Ünïcode","tempo":120.0}})");
    // A notification carries no id, which is how a JSON-RPC client tells it from a reply.
    EXPECT_EQ(
        make_rpc_notification("vireon/project.changed",
                              json{{"trackCount", 2}, {"tempo", 98.5}, {"name", "a\"b"}}),
        R"({"jsonrpc":"2.0","method":"vireon/project.changed","params":{"name":"a\"b","tempo":98.5,"trackCount":2}})");
}

} // namespace
} // namespace vireon::api_server
