/*
 * Passes on a failure text where the caller wants one.
 */
#include "core/fail_with.h"

namespace vireon::core {

bool fail_with(std::string*& error, const std::string& message) {
    if (error && error != &message) *error = message;
    return false;
}

} // namespace vireon::core
