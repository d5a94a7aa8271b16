#pragma once

#include <complex>
#include <vector>

namespace vireon::services {

// In-place power-of-two transform (radix-4 passes). Sizes below 2 or not a
// power of two are left untouched. The inverse includes the 1/n scaling. No
// allocation: safe on the audio thread.
void fft(std::vector<std::complex<double>>& data, bool inverse);

} // namespace vireon::services
