#pragma once

#include <cstdlib>

// A broken property of a reader: stop here so that the fuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) std::abort();                                                            \
    } while (false)
