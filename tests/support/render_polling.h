#pragma once

#include "app/project_controller.h"
#include "app/render_worker.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace vireon::testing {

// Collects the project controller's finished renders until an outcome of
// `kind` arrives or `timeoutMs` pass: runs the event loop (posted single
// shots submit scheduled rebuilds; the worker's posted call takes finished
// renders). Returns every outcome taken, in order.
inline std::vector<app::RenderWorker::Outcome>
pollUntilOutcome(app::ProjectController& project, std::uint32_t kind, int timeoutMs = 20000) {
    std::vector<app::RenderWorker::Outcome> taken;
    bool arrived = false;
    QObject listener;
    QObject::connect(&project, &app::ProjectController::renderResultsTaken, &listener,
                     [&](const std::vector<app::RenderWorker::Outcome>& outcomes) {
                         for (const auto& outcome : outcomes) {
                             arrived |= outcome.kind == kind;
                             taken.push_back(outcome);
                         }
                     });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!arrived && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return taken;
}

} // namespace vireon::testing
