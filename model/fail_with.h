#pragma once

#include <string>

namespace vireon::engine {

// Stores `message` through `error` (unless it is null or points at `message`
// itself) and returns false, so that a reader fails with `return fail_with(...)`.
// It lives in the model layer, the lowest one whose readers fail this way;
// the instrument layer's readers include it from here.
bool fail_with(std::string*& error, const std::string& message);

} // namespace vireon::engine
