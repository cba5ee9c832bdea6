// The averaging folds' kernels against the literal steps, bit for bit, on
// every kernel this machine can run; the fused square folds' guard, shown
// needed by the kernel without it; and a sample of the number-theoretic
// step that the guard rests on (long_runs/fma_guard.sh checks all of it).
#include "fold_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "envelope_test_support.h"
#include "fma_guard_check.h"
#include "kernel_choice.h"
#include "kernel_sets.h"
#include "reference_run.h"
#include "seeded_random.h"

namespace {

using levelhawk_scenarios::SeededRandom;
using levelhawk_test::Bits;
namespace kernels = levelhawk::fold_kernels;

using FoldKernel = void (*)(float*, int32_t, const float*, int32_t);

// The literal steps, one rounding to float per addition.
void LiteralMagnitudes(float* folds, int32_t count, const float* samples, int32_t n) {
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t s = 0; s < n; ++s) {
      folds[i] = static_cast<float>(std::fabs(static_cast<double>(samples[s])) +
                                    static_cast<double>(folds[i]));
    }
  }
}
void LiteralSquares(float* folds, int32_t count, const float* samples, int32_t n) {
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t s = 0; s < n; ++s) {
      const double x = samples[s];
      folds[i] = static_cast<float>(x * x + static_cast<double>(folds[i]));
    }
  }
}

float FromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool SameFold(float expected, float actual) {
  return Bits(expected) == Bits(actual) || (std::isnan(expected) && std::isnan(actual));
}

struct Batch {
  std::vector<float> folds;
  std::vector<float> samples;
};

// A sample whose square lies on a float midpoint (m odd, 2^24 < m^2 <
// 2^25), so that a tiny fold decides its rounding.
float MidpointSquareSample(SeededRandom& random) {
  const uint32_t m = 4097 + 2 * random.Below(847);
  return std::ldexp(static_cast<float>(m), -13);
}

struct BatchCase {
  const char* name;
  std::function<float(SeededRandom&)> fold;
  std::function<float(SeededRandom&)> sample;
};

std::vector<BatchCase> BatchCases() {
  return {
      {"noise on sums of noise", [](SeededRandom& r) { return 100.0f * r.Unit(); },
       [](SeededRandom& r) { return r.Signed(); }},
      {"fresh folds and samples of every exponent", [](SeededRandom&) { return 0.0f; },
       [](SeededRandom& r) { return std::ldexp(r.Signed(), r.Between(-140, 60)); }},
      {"any bit patterns, NaN and infinities among them",
       [](SeededRandom& r) { return std::fabs(FromBits(static_cast<uint32_t>(r.Next() >> 32))); },
       [](SeededRandom& r) { return FromBits(static_cast<uint32_t>(r.Next() >> 32)); }},
      {"tiny folds against squares on float midpoints",
       [](SeededRandom& r) { return r.Below(2) == 0 ? 0.0f : std::ldexp(r.Unit(), -70); },
       [](SeededRandom& r) {
         return r.Below(3) == 0 ? std::ldexp(r.Signed(), -40) : MidpointSquareSample(r);
       }},
      {"subnormal samples and folds", [](SeededRandom& r) { return FromBits(r.Below(1u << 23)); },
       [](SeededRandom& r) { return FromBits(r.Below(1u << 23) | (r.Below(2) << 31)); }},
      {"squares too small to change a fold, -0 folds among them",
       [](SeededRandom& r) {
         return r.Below(3) == 0 ? -0.0f : r.Below(2) == 0 ? 0.0f : FromBits(r.Below(1u << 25));
       },
       [](SeededRandom& r) { return std::ldexp(r.Signed(), -76 - r.Between(0, 60)); }},
      {"16-bit PCM on its running sums",
       [](SeededRandom& r) { return std::ldexp(static_cast<float>(r.Below(1u << 24)), -14); },
       [](SeededRandom& r) {
         return std::ldexp(static_cast<float>(r.Between(-32768, 32767)), -15);
       }},
  };
}

Batch MakeBatch(const BatchCase& c, SeededRandom& random, int32_t count, int32_t n) {
  Batch batch;
  for (int32_t i = 0; i < count; ++i) batch.folds.push_back(c.fold(random));
  for (int32_t s = 0; s < n; ++s) batch.samples.push_back(c.sample(random));
  return batch;
}

struct NamedKernel {
  const char* name;
  FoldKernel kernel;
  bool squares;
  bool needs_avx2;
};

std::vector<NamedKernel> Kernels() {
  std::vector<NamedKernel> all = {
      {"SSE2 magnitudes", kernels::MagnitudesSse2, false, false},
      {"SSE2 squares", kernels::SquaresSse2, true, false},
      {"chosen magnitudes", levelhawk::AddMagnitudesInTurn, false, false},
      {"chosen squares", levelhawk::AddSquaresInTurn, true, false},
  };
#if defined(LEVELHAWK_HAS_AVX2_KERNELS)
  all.push_back({"AVX2 magnitudes", kernels::MagnitudesAvx2, false, true});
  all.push_back({"AVX2 squares, fused where exact", kernels::SquaresAvx2, true, true});
#endif
  return all;
}

bool Avx2Offered() {
  return levelhawk::OfferedKernels() == levelhawk::KernelSet::kAvx2Fma;
}

// Fold counts that fill the lanes, leave some over, and need more than one
// sweep; batch lengths from none to a full one.
const int32_t kFoldCounts[] = {1, 3, 7, 8, 9, 16, 31, 47, 48, 49, 97};
const int32_t kBatchLengths[] = {0, 1, 5, 64};

TEST(FoldKernels, EveryKernelGivesTheLiteralStepsBitForBit) {
  for (const NamedKernel& k : Kernels()) {
    if (k.needs_avx2 && !Avx2Offered()) continue;
    for (const BatchCase& c : BatchCases()) {
      SeededRandom random(0xF01D0000u);
      for (int32_t count : kFoldCounts) {
        for (int32_t n : kBatchLengths) {
          const Batch batch = MakeBatch(c, random, count, n);
          std::vector<float> expected = batch.folds;
          std::vector<float> actual = batch.folds;
          (k.squares ? LiteralSquares : LiteralMagnitudes)(expected.data(), count,
                                                           batch.samples.data(), n);
          k.kernel(actual.data(), count, batch.samples.data(), n);
          for (int32_t i = 0; i < count; ++i) {
            ASSERT_TRUE(SameFold(expected[i], actual[i]))
                << k.name << ", " << c.name << ": fold " << i << " of " << count << ", " << n
                << " samples: " << expected[i] << " vs " << actual[i];
          }
        }
      }
    }
  }
}

// The guard is what keeps the fused squares exact: without it the same
// comparison finds folds that differ, with it none.
TEST(FoldKernels, FusedSquaresWithoutTheGuardDifferOnTinyFolds) {
#if defined(LEVELHAWK_HAS_AVX2_KERNELS)
  if (!Avx2Offered()) GTEST_SKIP() << "this processor has no FMA";
  const BatchCase adversarial = BatchCases()[3];
  SeededRandom random(0xF0A40000u);
  int64_t unguarded_wrong = 0;
  int64_t guarded_wrong = 0;
  for (int repeat = 0; repeat < 200; ++repeat) {
    const Batch batch = MakeBatch(adversarial, random, 48, 8);
    std::vector<float> expected = batch.folds;
    LiteralSquares(expected.data(), 48, batch.samples.data(), 8);
    EXPECT_FALSE(kernels::FusedSquaresExact(batch.folds.data(), 48, batch.samples.data(), 8));
    std::vector<float> unguarded = batch.folds;
    std::vector<float> guarded = batch.folds;
    kernels::SquaresFusedUnguarded(unguarded.data(), 48, batch.samples.data(), 8);
    kernels::SquaresAvx2(guarded.data(), 48, batch.samples.data(), 8);
    for (int32_t i = 0; i < 48; ++i) {
      unguarded_wrong += !SameFold(expected[i], unguarded[i]);
      guarded_wrong += !SameFold(expected[i], guarded[i]);
    }
  }
  EXPECT_GT(unguarded_wrong, 0) << "the comparison does not see the unguarded kernel";
  EXPECT_EQ(0, guarded_wrong);
#else
  GTEST_SKIP() << "no AVX2 kernels on this target";
#endif
}

// One fold and one sample over fold sizes from far below the square to far
// above it: wherever the guard lets the fused step through, it gives the
// double step's result. A sample of what long_runs/fma_guard.sh sweeps.
TEST(FoldKernels, TheGuardLetsThroughOnlyFusedStepsThatAreExact) {
#if defined(LEVELHAWK_HAS_AVX2_KERNELS)
  if (!Avx2Offered()) GTEST_SKIP() << "this processor has no FMA";
  SeededRandom random(0x6A4D0000u);
  int64_t passed = 0;
  int64_t refused_and_differing = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    const float x = trial % 2 == 0 ? MidpointSquareSample(random)
                                   : std::ldexp(1.0f + random.Unit(), random.Between(-60, 60));
    std::vector<float> folds;
    for (int32_t gap = -64; gap <= 40; ++gap) {
      const float scale = std::ldexp(1.0f, gap);
      folds.push_back(x * x * scale * (1.0f + random.Unit()));
      folds.push_back(std::nextafter(x * x * scale, 0.0f));
    }
    const int32_t count = static_cast<int32_t>(folds.size());
    std::vector<float> literal = folds;
    std::vector<float> fused = folds;
    LiteralSquares(literal.data(), count, &x, 1);
    kernels::SquaresFusedUnguarded(fused.data(), count, &x, 1);
    for (int32_t i = 0; i < count; ++i) {
      const bool exact = SameFold(literal[i], fused[i]);
      if (kernels::FusedSquaresExact(&folds[i], 1, &x, 1)) {
        ++passed;
        ASSERT_TRUE(exact) << "fold " << folds[i] << ", sample " << x;
      } else {
        refused_and_differing += !exact;
      }
    }
  }
  EXPECT_GT(passed, 0);
  EXPECT_GT(refused_and_differing, 0) << "the sweep never reaches a fold the guard must refuse";
#else
  GTEST_SKIP() << "no AVX2 kernels on this target";
#endif
}

// No 24-bit square lies just beside a multiple of a power of two, on a
// sample of m; with a looser nearness the same search does find some.
TEST(FmaGuardLemma, NoSquareLiesBesideAnOddMultipleOnASample) {
  SeededRandom random(0x1E44A000u);
  int64_t found = 0;
  int64_t found_looser = 0;
  for (int trial = 0; trial < 40000; ++trial) {
    uint32_t m = 1 + random.Below((1u << 24) - 1);
    if (trial < 48) m = (1u << (trial / 2)) + (trial % 2 == 0 ? 1u : 0xFFFFFFFFu);
    if (m == 0 || m >= (1u << 24)) continue;
    found += levelhawk_test::MidpointNeighbours(m, 29);
    found_looser += levelhawk_test::MidpointNeighbours(m, 12);
  }
  EXPECT_EQ(0, found);
  EXPECT_GT(found_looser, 0);
}

// The module's averaging measures on a window long enough for many folds,
// on each kernel set, against the direct full passes that the model makes:
// the differential test runs the same way, and so does the digest check.
class FoldsInTheModule : public levelhawk_test::KernelSetTest {};

TEST_P(FoldsInTheModule, LongWindowsOnTinyThenMidpointSquaresMatchTheModel) {
  SeededRandom random(0xA11CE000u);
  for (int16_t math : {int16_t{1}, int16_t{2}}) {
    std::vector<float> in;
    for (int32_t block = 0; block < 60; ++block) {
      for (int32_t k = 0; k < 700; ++k) in.push_back(std::ldexp(random.Signed(), -40));
      for (int32_t k = 0; k < 700; ++k) {
        const float x = MidpointSquareSample(random);
        in.push_back(random.Below(2) == 0 ? x : -x);
      }
    }
    const auto scenario = levelhawk_test::SteadyScenario(44100.0f, math, 0, 50.0f, 1.0f, in, 0.1f);
    const auto expected = levelhawk_reference::RunReference(scenario);
    const auto actual = levelhawk_test::RunModule(scenario);
    ASSERT_EQ(expected.output.size(), actual.output.size());
    for (size_t k = 0; k < expected.output.size(); ++k) {
      ASSERT_EQ(Bits(expected.output[k]), Bits(actual.output[k]))
          << "math " << math << ", sample " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, FoldsInTheModule, testing::ValuesIn(levelhawk_test::kKernelSets),
                         levelhawk_test::KernelSetName);

}  // namespace
