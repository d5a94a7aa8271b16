/*
 * Lets tests send the dispatcher a method name with JSON parameters and receive the raw reply, the
 * parsed reply or the refusal as a value. The helpers build on text(), which makes the actual
 * call: call() parses what it returns, while refusal() catches the error it throws and message()
 * checks that error's code. Others add tracks and clips or take a snapshot to compare.
 */
#pragma once

#include "api_server/api_dispatcher.h"
#include "app/project_controller.h"
#include "app/transport_controller.h"
#include "tests/support/controller_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vireon::app::testing {

using json = nlohmann::json;

// The dispatcher on the real controllers of a fresh project.
class DispatchTest : public ::testing::Test, protected vireon::testing::ProjectFixture {
protected:
    // Refills the member from the current controllers at each use, so the returned reference stays
    // valid as long as the fixture lives.
    api_server::ApiContext& context() {
        context_ = api_server::ApiContext{project.get(), transport.get()};
        return context_;
    }
    std::string text(const std::string& method, const json& params = json::object()) {
        return api_server::handle_api_call(context(), method, params.dump());
    }
    // A refusal is not caught here; the ApiError escapes and fails the test.
    json call(const std::string& method, const json& params = json::object()) {
        return json::parse(text(method, params));
    }
    // The refusal's code and message; code 0 when the call succeeded.
    std::pair<int, std::string> refusal(const std::string& method, const json& params) {
        try {
            text(method, params);
        } catch (const api_server::ApiError& error) {
            return {error.code, error.what()};
        }
        return {0, ""};
    }
    std::string message(const std::string& method, const json& params) {
        auto [code, text] = refusal(method, params);
        // The code is JSON-RPC's "invalid params". A call that succeeds yields code 0 and fails
        // here, but the text is still returned for the caller to compare.
        EXPECT_EQ(code, -32602) << method << " " << params.dump() << ": " << text;
        return text;
    }
    // Works on a copy of base; where both have a key, the one in extra wins.
    static json with(json base, const json& extra) {
        base.update(extra);
        return base;
    }
    std::string addTrack() { return call("tracks.add")["id"]; }
    // Goes straight to the controller, not through the dispatcher.
    std::string addAudioTrack() { return project->addAudioTrack().toStdString(); }
    std::string addClip(const std::string& track, double start = 0, double length = 4) {
        return call("clips.add",
                    {{"trackId", track}, {"startBeats", start}, {"lengthBeats", length}})["clipId"];
    }
    // A snapshot of the document for "left unchanged" checks.
    std::string documentText() { return call("tracks.list").dump() + call("project.get").dump(); }

private:
    api_server::ApiContext context_;
};

} // namespace vireon::app::testing
