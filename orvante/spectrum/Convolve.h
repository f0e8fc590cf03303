// Convolution of a sampled stick spectrum with a line-shape table: the
// direct loop over the non-zero samples for narrow profiles and sparse
// spectra, a real FFT for wide profiles on dense grids. Both give
// out[j] = sum over i of s[i] * shape[h + j - i], for |j - i| <= h, on the
// samples' own index range (nothing wraps round and nothing is kept beyond
// the ends).
#pragma once

#include <cstdint>
#include <vector>

namespace Convolve {

// The direct loop; `out` has the length of `s` and is overwritten.
void Direct(const std::vector<double>& s, const std::vector<double>& shape,
            std::vector<double>& out);
// The same through a zero-padded real FFT. Samples that no non-zero sample
// reaches are exactly 0, as in the direct loop; elsewhere the two agree to
// rounding (about 1e-15 of the largest value).
void ByFFT(const std::vector<double>& s, const std::vector<double>& shape,
           std::vector<double>& out);
// Whether the FFT is the cheaper way for this spectrum and table; false
// whenever a sample or table value is not finite (a transform would spread
// it over the whole grid) or the table has one entry.
bool FFTIsFaster(const std::vector<double>& s, const std::vector<double>& shape);
// The faster of the two.
void Samples(const std::vector<double>& s, const std::vector<double>& shape,
             std::vector<double>& out);

// The transform length used for n samples and a half-width h: the smallest
// length with factors 2, 3, 5 and 7 only that holds n + min(h, n - 1)
// points, so that no wrapped contribution lands on a sample.
int64_t TransformLength(int64_t n, int64_t h);

} // namespace Convolve
