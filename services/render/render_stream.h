#pragma once

#include "services/render/render_project.h"

#include <cstdint>

namespace vireon::services {

// render_project_streamed with pieces of `chunkBlocks` blocks (it uses 16):
// the result does not depend on it.
bool render_project_in_chunks(const model::Project& project, const RenderSettings& settings,
                              RenderStreamSink& sink, RenderStreamInfo* info,
                              std::vector<std::string>* warnings, std::string* error,
                              std::vector<float>* trackPeaks, double* outputPeak,
                              std::int64_t chunkBlocks);

} // namespace vireon::services
