/*
 * Joins the two servers to the GUI thread. Requests wait inside the servers until a pump, posted
 * to this object's thread by their wake-up, runs them through one dispatcher with one shared
 * context. Starting reads the settings, while project changes and export results go out as
 * notifications through the Control API alone.
 */
#include "api_server/api_services.h"

#include "app/project_controller.h"
#include "core/logger.h"
#include "core/settings.h"

#include <random>

namespace vireon::api_server {

std::string make_api_token() {
    std::random_device source;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    // Each digit takes the low four bits of one draw: 171 & 15 is 11, which gives 'b'. Sixteen
    // divides the range of a draw evenly, so no digit is favoured.
    for (int i = 0; i < 32; ++i) token.push_back(kDigits[source() & 15u]);
    return token;
}

ApiServices::ApiServices(core::Logger& logger, core::Settings& settings, ApiContext context,
                         QObject* parent)
    : QObject(parent), logger_(logger), settings_(settings), context_(context),
      api_(std::make_unique<ApiServer>(logger)), osc_(std::make_unique<OscServer>(logger)) {
    api_->setHandler([this](const std::string& method, const std::string& params) {
        return handle_api_call(context_, method, params);
    });
    // OSC calls have their track numbers rewritten against the current context first, then take
    // the same path as Control API calls.
    osc_->setHandler([this](const std::string& method, const std::string& params) {
        return handle_api_call(context_, method,
                               rewrite_osc_track_numbers(context_, method, params));
    });
    // The network threads wake this (the GUI) thread when requests wait:
    // one pump is posted at a time, and a request that comes while it runs
    // posts the next.
    const auto wakeUp = [this] {
        // Both servers share this flag. When their threads come here together, the exchange gives
        // false to one of them, and that one posts a pump that serves both.
        if (!pumpPosted_.exchange(true))
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Cleared before the pump, not after: a request that arrives once the pump has
                    // passed its queue would otherwise find the flag set, post nothing and stay
                    // waiting.
                    pumpPosted_.store(false);
                    pump();
                },
                Qt::QueuedConnection);
    };
    api_->setWakeUp(wakeUp);
    osc_->setWakeUp(wakeUp);
    if (context_.project != nullptr)
        connect(context_.project, &app::ProjectController::projectChanged, this,
                &ApiServices::notifyProjectChanged);
}

ApiServices::~ApiServices() {
    // The servers stop while everything their callbacks use still exists. Members are destroyed in
    // reverse order, so pumpPosted_ would go before the servers.
    stop();
}

bool ApiServices::startIfEnabled() {
    if (!settings_.boolValue("api.enabled")) return false;
    // The token must exist before the start below, because the server refuses an empty one.
    if (settings_.textValue("api.token").empty())
        settings_.setValue("api.token", core::SettingValue(make_api_token()));
    // A failure here does not end the function: the OSC door is still tried, and the result speaks
    // for the Control API alone.
    const bool apiRunning = api_->start(static_cast<std::uint16_t>(settings_.intValue("api.port")),
                                        settings_.textValue("api.token"));
    if (!apiRunning)
        logger_.warn("api_server", "the Control API could not start; the app runs without it");
    // The door asks for no token: it opens only when asked for on its own.
    if (!settings_.boolValue("api.osc.enabled"))
        logger_.info("api_server", "the OSC door is off (setting api.osc.enabled)");
    else if (!osc_->start(static_cast<std::uint16_t>(settings_.intValue("api.osc.port"))))
        logger_.warn("api_server", "the OSC door could not start; the app runs without it");
    return apiRunning;
}

void ApiServices::stop() {
    // The door closes before the Control API, as at shut-down.
    osc_->stop();
    api_->stop();
}

void ApiServices::pump() {
    api_->pump();
    osc_->pump();
}

void ApiServices::notifyRenderOutcomes(const std::vector<app::RenderWorker::Outcome>& outcomes) {
    for (const app::RenderWorker::Outcome& outcome : outcomes) {
        // Outcomes of other kinds are passed over. A failed export is announced under the same
        // method as a good one, and carries "error" in place of "path" and "seconds".
        if (outcome.kind != app::RenderWorker::kExport) continue;
        if (outcome.ok)
            api_->notify("vireon/render.finished",
                         json{{"path", outcome.path}, {"seconds", outcome.seconds}});
        else
            api_->notify("vireon/render.finished", json{{"error", outcome.message}});
    }
}

void ApiServices::notifyProjectChanged() {
    app::ProjectController& project = *context_.project;
    api_->notify("vireon/project.changed", json{{"name", project.name().toStdString()},
                                                {"tempo", project.tempo()},
                                                {"trackCount", project.document().tracks.size()}});
}

} // namespace vireon::api_server
