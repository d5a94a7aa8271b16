// Kept out of unity batches: the kernel's TCP header, which has the count,
// clashes with the C library's.
#include "tests/api_server/tcp_segments.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vireon::api_server::testing {

std::uint32_t data_segments_received(int handle) {
    tcp_info info{};
    socklen_t size = sizeof(info);
    if (::getsockopt(handle, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
    return info.tcpi_data_segs_in;
}

} // namespace vireon::api_server::testing
