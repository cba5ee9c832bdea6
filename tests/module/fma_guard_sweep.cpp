// The long run behind the fused square folds (long_runs/fma_guard.sh):
//  - the number-theoretic step for every m below 2^24, which the suite
//    samples;
//  - the fused step against the double step for every float significand,
//    at two scales, over folds from 2^-64 to 2^40 times the square and the
//    floats beside them: wherever the guard lets the fused step through,
//    the two agree; where it refuses, some differ, so the sweep would see a
//    kernel without its guard.
// Exit status 0 when all of that holds.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "fma_guard_check.h"
#include "fold_kernels.h"
#include "kernel_choice.h"

namespace {

struct Tally {
  int64_t neighbours = 0;
  int64_t neighbours_looser = 0;
  int64_t passed = 0;
  int64_t passed_differing = 0;
  int64_t refused = 0;
  int64_t refused_differing = 0;
};

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void Sweep(uint32_t first, uint32_t end, Tally* tally) {
  std::vector<float> folds, literal, fused;
  for (uint32_t m = first; m < end; ++m) {
    tally->neighbours += levelhawk_test::MidpointNeighbours(m, 29);
    tally->neighbours_looser += levelhawk_test::MidpointNeighbours(m, 12);
    if (m < (1u << 23)) continue;
#if defined(LEVELHAWK_HAS_AVX2_KERNELS)
    for (int32_t scale : {-23, -83}) {
      const float x = std::ldexp(static_cast<float>(m), scale);
      const double square = static_cast<double>(x) * x;
      folds.clear();
      for (int32_t gap = -64; gap <= 40; ++gap) {
        const float near = static_cast<float>(std::ldexp(square, gap));
        folds.push_back(near);
        folds.push_back(std::nextafter(near, 0.0f));
        folds.push_back(std::nextafter(near, 1e30f));
        folds.push_back(near * 1.5f);
      }
      const int32_t count = static_cast<int32_t>(folds.size());
      literal = folds;
      fused = folds;
      for (float& fold : literal) fold = static_cast<float>(square + static_cast<double>(fold));
      levelhawk::fold_kernels::SquaresFusedUnguarded(fused.data(), count, &x, 1);
      for (int32_t i = 0; i < count; ++i) {
        const bool differ = Bits(literal[i]) != Bits(fused[i]);
        if (levelhawk::fold_kernels::FusedSquaresExact(&folds[i], 1, &x, 1)) {
          ++tally->passed;
          tally->passed_differing += differ;
        } else {
          ++tally->refused;
          tally->refused_differing += differ;
        }
      }
    }
#endif
  }
}

}  // namespace

int main() {
  const bool sweep = levelhawk::OfferedKernels() == levelhawk::KernelSet::kAvx2Fma;
  const uint32_t threads =
      std::thread::hardware_concurrency() > 0 ? std::thread::hardware_concurrency() : 4;
  const uint32_t end = 1u << 24;
  std::vector<Tally> tallies(threads);
  std::vector<std::thread> workers;
  for (uint32_t t = 0; t < threads; ++t) {
    const uint32_t from = 1 + static_cast<uint32_t>(uint64_t{end - 1} * t / threads);
    const uint32_t to = 1 + static_cast<uint32_t>(uint64_t{end - 1} * (t + 1) / threads);
    workers.emplace_back(Sweep, from, to, &tallies[t]);
  }
  Tally total;
  for (uint32_t t = 0; t < threads; ++t) {
    workers[t].join();
    total.neighbours += tallies[t].neighbours;
    total.neighbours_looser += tallies[t].neighbours_looser;
    total.passed += tallies[t].passed;
    total.passed_differing += tallies[t].passed_differing;
    total.refused += tallies[t].refused;
    total.refused_differing += tallies[t].refused_differing;
  }
  std::printf(
      "every m below 2^24: %lld squares beside a multiple of a power of two (%lld with the looser "
      "nearness)\n",
      static_cast<long long>(total.neighbours), static_cast<long long>(total.neighbours_looser));
  bool ok = total.neighbours == 0 && total.neighbours_looser > 0;
  if (sweep) {
    std::printf(
        "fused against double steps: %lld let through, %lld of them differ; %lld refused, "
        "%lld of them differ\n",
        static_cast<long long>(total.passed), static_cast<long long>(total.passed_differing),
        static_cast<long long>(total.refused), static_cast<long long>(total.refused_differing));
    ok = ok && total.passed_differing == 0 && total.refused_differing > 0;
  } else {
    std::printf("no AVX2 and FMA here: the sweep of fused steps did not run\n");
  }
  std::printf("%s\n", ok ? "fma guard: holds" : "fma guard: FAILED");
  return ok ? 0 : 1;
}
