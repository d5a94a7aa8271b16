/*
 * Hands a reader's failure message to its caller and returns false.
 */
#include "model/fail_with.h"

namespace vireon::engine {

bool fail_with(std::string*& error, const std::string& message) {
    if (error && error != &message) *error = message;
    return false;
}

} // namespace vireon::engine
