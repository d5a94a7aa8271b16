#pragma once

#include "services/render/render_project.h"

namespace vireon::services {

// The project rendered with a whole-song buffer for every track and bus, as
// render_project did before it streamed: the reference the streamed render is
// held to, bit for bit, and the figure it is measured against.
bool render_project_whole_song(const model::Project& project, const RenderSettings& settings,
                               RenderResult& result, std::string* error = nullptr,
                               std::vector<float>* trackPeaks = nullptr,
                               double* outputPeak = nullptr, const StemSink& stemSink = {});

} // namespace vireon::services
