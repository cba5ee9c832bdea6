// The averaging folds' inner loops: each fold in flight takes the terms of a
// batch of samples in turn, rounded to float after every addition, exactly
// as a full pass adds them. The entry points choose the AVX2 or the SSE2
// kernels (kernel_choice.h); the kernels themselves are named so that tests
// can set them against each other and against the literal steps.
#pragma once

#include <cstdint>

namespace levelhawk {

// fold = (float)(|x| + fold) for each sample x of samples[0 .. n), oldest
// first, and each of folds[0 .. count).
void AddMagnitudesInTurn(float* folds, int32_t count, const float* samples, int32_t n);

// fold = (float)((double)x * x + (double)fold), the same way.
void AddSquaresInTurn(float* folds, int32_t count, const float* samples, int32_t n);

namespace fold_kernels {

void MagnitudesSse2(float* folds, int32_t count, const float* samples, int32_t n);
void SquaresSse2(float* folds, int32_t count, const float* samples, int32_t n);

// True when every sample's square is too small to change any fold or sum
// that is not -0.
bool SquaresVanish(const float* samples, int32_t n);
bool NoNegativeZero(const float* values, int32_t n);

// True when one fused multiply-add per step, fmaf(x, x, fold), gives every
// fold of the batch what the double step gives; see fold_kernels_avx2.cpp
// for why this test suffices.
bool FusedSquaresExact(const float* folds, int32_t count, const float* samples, int32_t n);

#if defined(__i386__) || defined(__x86_64__)
// Compiled for AVX2 and FMA; call only where the processor has both.
void MagnitudesAvx2(float* folds, int32_t count, const float* samples, int32_t n);
// The fused steps where FusedSquaresExact holds, the double ones otherwise.
void SquaresAvx2(float* folds, int32_t count, const float* samples, int32_t n);
// The fused steps without the test: wrong when a fold is tiny against a
// square. Only for the tests that show the test is needed.
void SquaresFusedUnguarded(float* folds, int32_t count, const float* samples, int32_t n);
#define LEVELHAWK_HAS_AVX2_KERNELS 1
#endif

}  // namespace fold_kernels
}  // namespace levelhawk
