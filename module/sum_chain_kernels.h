// The averaging measures' running sums over a stretch of samples: sums[k]
// is the sum once sample k has entered and leaving[k] has left, each from
// the one before, exactly as the per-sample update makes it:
// (sum - leaving term) + entering term in double, rounded to float once,
// and held at +0 below zero.
#pragma once

#include <cstdint>

namespace levelhawk {

// entering[k] and leaving[k] are the samples (any sign); `squares` picks
// RMS's terms over the average magnitude's.
void RunningSums(float sum, const float* entering, const float* leaving, int32_t n, bool squares,
                 float* sums);

// levels[k] = the level of sums[k] over `window`: the mean, or its square
// root, in double as AverageLevel makes it.
void AverageLevels(const float* sums, int32_t n, int32_t window, bool squares, double* levels);

namespace sum_chain_kernels {

// The update step by step, as it is written.
void Literal(float sum, const float* entering, const float* leaving, int32_t n, bool squares,
             float* sums);

// True when every sample is a multiple of `unit` no larger than 1 in
// magnitude, and so is `sum` (with room for n more terms of at most 1 below
// `ceiling`).
bool OnGrid(float sum, const float* entering, const float* leaving, int32_t n, float unit,
            double sum_unit, double ceiling);

// The update on the PCM grid (see sum_chain_kernels.cpp): magnitudes that
// are multiples of 2^-24, samples for squares that are multiples of 2^-15.
void GridMagnitudes(float sum, const float* entering, const float* leaving, int32_t n, float* sums);
void GridSquaresSse2(float sum, const float* entering, const float* leaving, int32_t n,
                     float* sums);
#if defined(__i386__) || defined(__x86_64__)
// With one fused multiply-add a step; only where the processor has FMA.
void GridSquaresFma(float sum, const float* entering, const float* leaving, int32_t n, float* sums);
// AverageLevels four lanes at a time; only where the processor has AVX2.
void AverageLevelsAvx2(const float* sums, int32_t n, int32_t window, bool squares, double* levels);
#endif

}  // namespace sum_chain_kernels
}  // namespace levelhawk
