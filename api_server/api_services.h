#pragma once

#include "api_server/api_dispatcher.h"
#include "api_server/api_server.h"
#include "api_server/osc_server.h"
#include "app/render_worker.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace vireon::core {
class Logger;
class Settings;
} // namespace vireon::core

namespace vireon::api_server {

// The program's Control API and OSC door, built from an ApiContext: both
// servers with their handlers, a pump whenever their network threads have
// requests waiting (no timer: an idle door costs the GUI thread nothing,
// and a request runs as soon as it comes) and the notifications
// "vireon/project.changed" (on every project change) and
// "vireon/render.finished" (per finished export handed to
// notifyRenderOutcomes). The servers start only when api.enabled is on, the
// OSC door only when api.osc.enabled is on as well.
class ApiServices : public QObject {
    Q_OBJECT

public:
    ApiServices(core::Logger& logger, core::Settings& settings, ApiContext context,
                QObject* parent = nullptr);
    ~ApiServices() override;

    // Starts the Control API when api.enabled is set, and the OSC door when
    // api.osc.enabled is set too; a missing api.token is
    // first made as 32 hexadecimal digits and stored in the settings (the
    // caller saves them). Returns whether the Control API runs.
    bool startIfEnabled();
    void stop();
    // Both pumps, the Control API's first; posted by the servers' wake-up.
    void pump();
    // One notification per finished export, in the given order.
    void notifyRenderOutcomes(const std::vector<app::RenderWorker::Outcome>& outcomes);
    void notifyProjectChanged();

    ApiServer& api() { return *api_; }
    OscServer& osc() { return *osc_; }
    ApiContext& context() { return context_; }

private:
    core::Logger& logger_;
    core::Settings& settings_;
    ApiContext context_;
    std::unique_ptr<ApiServer> api_;
    std::unique_ptr<OscServer> osc_;
    std::atomic<bool> pumpPosted_{false};
};

// 32 hexadecimal digits from the system's random source.
std::string make_api_token();

} // namespace vireon::api_server
