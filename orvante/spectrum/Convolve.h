// Convolution of a sampled stick spectrum with a line-shape table: the
// direct loop over the non-zero samples for narrow profiles and sparse
// spectra, a real FFT for wide profiles on dense grids. Both give
// out[j] = sum over i of s[i] * shape[h + j - i], for |j - i| <= h, on the
// samples' own index range (nothing wraps round and nothing is kept beyond
// the ends).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace Convolve {

// Runs part(lo, hi) over [0, n) cut into `threads` runs of consecutive
// indexes, each on a thread of its own (this one takes the first, and the
// rest when no more threads are to be had). A part must touch only what its
// own range owns. The first exception of any part is rethrown here once
// all have ended.
void InParts(int64_t n, int32_t threads, const std::function<void(int64_t, int64_t)>& part);

// The direct loop; `out` has the length of `s` and is overwritten. On
// several threads each takes a run of output samples and sums their terms
// in the same order as one thread: the result does not depend on `threads`.
void Direct(const std::vector<double>& s, const std::vector<double>& shape,
            std::vector<double>& out, int32_t threads = 1);
// The same through a zero-padded real FFT. Samples that no non-zero sample
// reaches are exactly 0, as in the direct loop; elsewhere the two agree to
// rounding (about 1e-15 of the largest value). Each pass of the transform
// is cut into pieces fixed by the length alone and shared among `threads`:
// the result does not depend on `threads`. `out` may be `s` itself: the
// result then takes the samples' place, without an array of its own.
void ByFFT(const std::vector<double>& s, const std::vector<double>& shape, std::vector<double>& out,
           int32_t threads = 1);
// ByFFT keeps the transform of the last wide table (tens of megabytes at
// most) for the next call with the same table and length; this drops it.
void ForgetKept();
// Whether the FFT is the cheaper way for this spectrum and table; false
// whenever a sample or table value is not finite (a transform would spread
// it over the whole grid) or the table has one entry.
bool FFTIsFaster(const std::vector<double>& s, const std::vector<double>& shape);
// The faster of the two; the choice does not depend on `threads`. `out` may
// be `s` itself.
void Samples(const std::vector<double>& s, const std::vector<double>& shape,
             std::vector<double>& out, int32_t threads = 1);

// The transform length used for n samples and a half-width h: the smallest
// even length with factors 2, 3, 5 and 7 only that holds n + min(h, n - 1)
// points, so that no wrapped contribution lands on a sample (even: the real
// transform runs as a complex one of half the length).
int64_t TransformLength(int64_t n, int64_t h);

} // namespace Convolve
