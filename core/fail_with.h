#pragma once

#include <string>

namespace vireon::core {

// Stores `message` through `error` (unless it is null or points at `message`
// itself) and returns false, so that a reader fails with `return fail_with(...)`.
// Readers of every layer fail this way, so it lives in the lowest one.
bool fail_with(std::string*& error, const std::string& message);

} // namespace vireon::core
