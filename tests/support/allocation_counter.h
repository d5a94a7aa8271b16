#pragma once

// Counts heap allocations made through the global operator new, which
// allocation_counter.cpp replaces. A test program that compiles that file in
// is a program of its own: the replacement applies to everything it runs.
namespace vireon::engine::testing {

// Counts the allocations made on the calling thread from begin to end.
void begin_counting_allocations();
long end_counting_allocations();

// Finer control: which threads are counted, and the running total.
void count_allocations_on_this_thread(bool on);
void count_allocations_on_all_threads(bool on);
void reset_allocation_count();
long allocation_count();

// For further replaced allocation functions (malloc and its kin): adds one
// allocation when the calling thread is being counted.
void note_allocation();

} // namespace vireon::engine::testing
