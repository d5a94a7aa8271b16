#pragma once

#include "app/project_controller.h"
#include "app/render_worker.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace vireon::testing {

// Collects the project controller's finished renders as the program's 40 ms
// poll does, until an outcome of `kind` arrives or `timeoutMs` pass. Posted
// single shots run first, so a scheduled rebuild is submitted. Returns every
// outcome taken, in order.
inline std::vector<app::RenderWorker::Outcome>
pollUntilOutcome(app::ProjectController& project, std::uint32_t kind, int timeoutMs = 20000) {
    std::vector<app::RenderWorker::Outcome> taken;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
        bool arrived = false;
        for (auto& outcome : project.pollRenderResults()) {
            arrived |= outcome.kind == kind;
            taken.push_back(std::move(outcome));
        }
        if (arrived) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return taken;
}

} // namespace vireon::testing
