#pragma once

namespace vireon::engine::testing {

// Counts the allocations made through operator new on this thread between
// begin and end (the replacement operators live in contract_test.cpp).
void begin_counting_allocations();
long end_counting_allocations();

} // namespace vireon::engine::testing
