// The running sums' kernels against the update as it is written, bit for
// bit: the PCM-grid forms wherever their check lets them run, and the
// chosen kernel everywhere, on each kernel set; the grid forms shown wrong
// off the grid, so that the comparison would see a kernel without its
// check. long_runs/pcm_grid.sh checks every pair of 16-bit codes.
#include "sum_chain_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "envelope_test_support.h"
#include "kernel_sets.h"
#include "seeded_random.h"

namespace {

using levelhawk_scenarios::SeededRandom;
using levelhawk_test::Bits;
namespace kernels = levelhawk::sum_chain_kernels;

// The update as the per-sample step makes it, written out again.
std::vector<float> Written(float sum, const std::vector<float>& in, const std::vector<float>& out,
                           bool squares, int32_t* holds = nullptr) {
  std::vector<float> sums;
  for (size_t k = 0; k < in.size(); ++k) {
    const double x = in[k];
    const double y = out[k];
    // The old sample leaves before the new one enters, both in double, and only the result is
    // rounded to float. Another order could round differently, which matters here because the sums
    // are compared bit for bit.
    const double updated = squares ? (static_cast<double>(sum) - y * y) + x * x
                                   : (static_cast<double>(sum) - std::fabs(y)) + std::fabs(x);
    // A sum worn below zero is held at +0.0f. A NaN fails the comparison, so it is stored and
    // carried into the later sums.
    sum = updated < 0.0 ? 0.0f : static_cast<float>(updated);
    // Adds to the caller's counter without clearing it, so the caller starts it at zero.
    if (holds != nullptr) *holds += updated < 0.0;
    sums.push_back(sum);
  }
  return sums;
}

// Draws a PCM code as a float: with 16 bits, top is 32768, so code -32768 gives -1.0 and 32767
// gives 32767/32768. Codes of up to 24 bits fit a float's significand, so the scaling by a power
// of two is exact.
float Code(SeededRandom& r, int bits) {
  const int32_t top = 1 << (bits - 1);
  return std::ldexp(static_cast<float>(r.Between(-top, top - 1)), 1 - bits);
}

// `sample` draws both the entering and the leaving samples, and `sum` is the value the chain
// starts from. `name` is more than a label: the test looks for "below zero" in it.
struct ChainCase {
  const char* name;
  std::function<float(SeededRandom&)> sample;
  float sum;
};

std::vector<ChainCase> ChainCases() {
  return {
      {"16-bit codes on a sum from a pass", [](SeededRandom& r) { return Code(r, 16); }, 10.5f},
      {"24-bit codes", [](SeededRandom& r) { return Code(r, 24); }, 3.0f},
      {"16-bit codes leaving twice as loud as they enter, wearing the sum below zero",
       [](SeededRandom& r) { return Code(r, 15) * 0.5f; }, 0x1p-20f},
      {"16-bit codes on a sum near the top of the grid",
       [](SeededRandom& r) { return Code(r, 16); }, 4190000.0f},
      {"16-bit codes with full scale at +1",
       [](SeededRandom& r) { return r.Below(4) == 0 ? 1.0f : Code(r, 16); }, 0.0f},
      {"float noise", [](SeededRandom& r) { return r.Signed(); }, 7.25f},
      {"subnormal noise on a subnormal sum",
       [](SeededRandom& r) { return std::ldexp(r.Signed(), -130); }, 0x1p-140f},
      {"noise below 2^-76 on a sum of zero",
       [](SeededRandom& r) { return std::ldexp(r.Signed(), -77); }, 0.0f},
      {"noise just above 2^-76 on a sum of zero",
       [](SeededRandom& r) { return std::ldexp(1.0f + r.Unit(), -75); }, 0.0f},
      {"16-bit codes on a sum off the grid", [](SeededRandom& r) { return Code(r, 16); },
       1.0f + 0x1p-23f},
      {"codes above full scale", [](SeededRandom& r) { return 2.0f * Code(r, 16); }, 1.0f},
      {"codes with a NaN among them",
       [](SeededRandom& r) { return r.Below(50) == 0 ? std::nanf("") : Code(r, 16); }, 1.0f},
  };
}

class RunningSumsOnEachSet : public levelhawk_test::KernelSetTest {};

TEST_P(RunningSumsOnEachSet, EveryChainGivesTheWrittenUpdateBitForBit) {
  for (const ChainCase& c : ChainCases()) {
    for (bool squares : {false, true}) {
      // Seeded anew for each case and form, so adding a case leaves the samples of the others as
      // they were. The four lengths draw on from one another.
      SeededRandom random(0xC4A10000u + squares);
      for (int32_t n : {1, 7, 64, 256}) {
        std::vector<float> in, out;
        for (int32_t k = 0; k < n; ++k) {
          in.push_back(c.sample(random));
          out.push_back(c.sample(random));
        }
        // Renaming that case without these words would switch off both the louder leaving samples
        // and the check that holds took place.
        const bool wearing = std::string(c.name).find("below zero") != std::string::npos;
        if (wearing) {
          // Each step then takes away 2|x| and adds |x|, a net loss of |x| (3x² with squares), so
          // the tiny starting sum soon falls below zero. The entering codes were halved to keep
          // the doubled ones within full scale.
          for (int32_t k = 0; k < n; ++k) out[k] = 2.0f * in[k];
        }
        int32_t holds = 0;
        const std::vector<float> expected = Written(c.sum, in, out, squares, &holds);
        // A single sample may be zero and wear nothing, so a hold is demanded only of the longer
        // stretches.
        if (wearing && n > 1) {
          EXPECT_GT(holds, 0) << c.name;
        }
        std::vector<float> sums(static_cast<size_t>(n));
        levelhawk::RunningSums(c.sum, in.data(), out.data(), n, squares, sums.data());
        for (int32_t k = 0; k < n; ++k) {
          // Two NaNs count as equal whatever their payloads; other values must match in every bit.
          ASSERT_TRUE(Bits(expected[k]) == Bits(sums[k]) ||
                      (std::isnan(expected[k]) && std::isnan(sums[k])))
              << c.name << (squares ? ", squares" : ", magnitudes") << ", " << n << " samples, sum "
              << k << ": " << expected[k] << " vs " << sums[k];
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, RunningSumsOnEachSet,
                         testing::ValuesIn(levelhawk_test::kKernelSets),
                         levelhawk_test::KernelSetName);

// One grid form with the limits that its check is given: the samples' step, the sum's step and the
// sum's ceiling.
struct GridKernel {
  const char* name;
  void (*chain)(float, const float*, const float*, int32_t, float*);
  bool squares;
  float unit;
  double sum_unit;
  double ceiling;
  bool needs_fma;
};

// Squares of multiples of 2^-15 are multiples of 2^-30, hence their finer sum step; magnitudes
// keep the samples' own step.
std::vector<GridKernel> GridKernels() {
  std::vector<GridKernel> all = {
      {"magnitudes", kernels::GridMagnitudes, false, 0x1p-24f, 0x1p-24, 0x1p28, false},
      {"squares in double", kernels::GridSquaresSse2, true, 0x1p-15f, 0x1p-30, 0x1p22, false},
  };
#if defined(__i386__) || defined(__x86_64__)
  all.push_back({"squares fused", kernels::GridSquaresFma, true, 0x1p-15f, 0x1p-30, 0x1p22, true});
#endif
  return all;
}

// Where the grid check holds, each grid form gives the written update; off
// the grid (noise of every exponent on small sums) the same comparison finds
// sums that differ, and the check refuses those stretches.
TEST(PcmGridChains, GridFormsAgreeOnTheGridAndDifferOffIt) {
  const bool fma = levelhawk::OfferedKernels() == levelhawk::KernelSet::kAvx2Fma;
  for (const GridKernel& g : GridKernels()) {
    if (g.needs_fma && !fma) continue;
    SeededRandom random(0x96A1D000u);
    int64_t checked = 0;
    int64_t off_grid_differing = 0;
    for (int trial = 0; trial < 400; ++trial) {
      const bool on_grid = trial % 2 == 0;
      std::vector<float> in, out;
      for (int32_t k = 0; k < 256; ++k) {
        for (std::vector<float>* v : {&in, &out}) {
          // Each form gets codes that fit its unit: 16-bit codes are multiples of 2^-15, and
          // 24-bit codes, multiples of 2^-23, also lie on the 2^-24 grid.
          v->push_back(on_grid ? (g.squares ? Code(random, 16) : Code(random, 24))
                               : std::ldexp(random.Signed(), -random.Between(0, 30)));
        }
      }
      // On the grid the sum is a multiple of 2^-12 below 256, which suits both sum steps and stays
      // under both ceilings.
      const float sum = on_grid ? std::ldexp(static_cast<float>(random.Below(1u << 20)), -12)
                                : std::ldexp(random.Unit(), -random.Between(0, 20));
      const bool grid =
          kernels::OnGrid(sum, in.data(), out.data(), 256, g.unit, g.sum_unit, g.ceiling);
      const std::vector<float> expected = Written(sum, in, out, g.squares);
      std::vector<float> sums(256);
      // Run whatever the check said, since the refused stretches are the ones that must show
      // differing sums.
      g.chain(sum, in.data(), out.data(), 256, sums.data());
      int32_t differing = 0;
      for (int32_t k = 0; k < 256; ++k) differing += Bits(expected[k]) != Bits(sums[k]);
      if (grid) {
        ++checked;
        EXPECT_EQ(0, differing) << g.name << ", trial " << trial;
      } else {
        off_grid_differing += differing;
      }
      // Pins the check itself in both directions: refusing a stretch on the grid fails as well as
      // accepting one off it.
      EXPECT_EQ(on_grid, grid) << g.name << ", trial " << trial;
    }
    EXPECT_GT(checked, 0) << g.name;
    EXPECT_GT(off_grid_differing, 0) << g.name << ": the comparison never sees a wrong chain";
  }
}

}  // namespace
