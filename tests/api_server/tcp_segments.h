#pragma once

#include <cstdint>

namespace vireon::api_server::testing {

// Segments carrying data that a TCP connection has received so far (the
// kernel's count): one send of the peer's arrives as one segment on
// loopback, however the reader reads it.
std::uint32_t data_segments_received(int handle);

} // namespace vireon::api_server::testing
