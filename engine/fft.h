#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace vireon::engine {

// In-place power-of-two transform (radix-4 passes). Sizes below 2 or not a
// power of two are left untouched. The inverse includes the 1/n scaling.
//
// Data on a 64-byte boundary (AlignedVector's) is transformed where it is,
// with no allocation: safe on the audio thread. Other data, such as a
// std::vector's, is transformed at the same speed through a copy the calling
// thread keeps, allocated on its first such call at a size; the result is the
// same to the bit.
void fft(std::vector<std::complex<double>>& data, bool inverse);
void fft(std::complex<double>* data, size_t n, bool inverse);

// In-place transform of n real values (n a power of two, 2 or more; other
// sizes are left untouched) to the packed half spectrum: data[0] = X[0] and
// data[1] = X[n/2] (both real), then X[k] as (real, imaginary) at data[2k],
// data[2k + 1] for 0 < k < n/2. The inverse takes that layout back to the
// signal, 1/n scaling included. Half the work of the complex transform of n
// points; allocation as for fft.
void real_fft(std::vector<double>& data, bool inverse);
void real_fft(double* data, size_t n, bool inverse);

// Part `part` (0 .. parts − 1) of real_fft, for callers that spread one long
// transform over several calls: the parts run in order on the same data give
// real_fft's result, each about 1/parts of its work. No allocation (data off
// a 64-byte boundary is transformed where it is, more slowly).
void real_fft_part(double* data, size_t n, bool inverse, int part, int parts);

} // namespace vireon::engine
