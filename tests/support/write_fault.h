#pragma once

#include <cstdint>

// Faults in the file writers of a test program (core's atomic writer calls
// the hook defined beside these functions). A child process takes its fault
// from the environment: VIREON_TEST_FAULT="write:N:ENOSPC" fails the N-th
// write (1-based) with that error, "kill:BYTES" ends the process with SIGKILL
// once BYTES bytes have been written.
namespace vireon::testing {

// The n-th write from now fails with `error` (an errno value).
void fail_nth_write(int n, int error);
// The process is killed once `bytes` more bytes have been written.
void kill_after_bytes(std::uint64_t bytes);
// Back to writes that never fail.
void clear_write_faults();
// Writes seen since the last setting (counted only while a fault is armed).
int writes_seen();

} // namespace vireon::testing
