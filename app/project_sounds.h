#pragma once

// The sound files a document names, for the project controller's recording
// code (app/project/files.h holds them).

#include "app/project/files.h"

namespace vireon::app {

using project::document_sound_names;

} // namespace vireon::app
