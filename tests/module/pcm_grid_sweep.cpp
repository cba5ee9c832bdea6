// The long run behind the running sums' PCM-grid forms
// (long_runs/pcm_grid.sh): every pair of 16-bit codes, entering and
// leaving, through each grid form against the update as it is written,
// starting from sums at the bottom, in the middle and near the top of the
// grid. Exit status 0 when every sum agrees to the bit.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "kernel_choice.h"
#include "sum_chain_kernels.h"

namespace {

namespace kernels = levelhawk::sum_chain_kernels;

struct Form {
  const char* name;
  void (*chain)(float, const float*, const float*, int32_t, float*);
  bool squares;
};

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float Code(int32_t code) {
  return std::ldexp(static_cast<float>(code), -15);
}

// Entering code x with every leaving code in turn, as one chain from `sum`.
int64_t Differences(const Form& form, int32_t first, int32_t end, float start) {
  std::vector<float> entering(65536), leaving(65536), sums(65536);
  int64_t differing = 0;
  for (int32_t k = 0; k < 65536; ++k) leaving[k] = Code(k - 32768);
  for (int32_t x = first; x < end; ++x) {
    for (float& e : entering) e = Code(x - 32768);
    form.chain(start, entering.data(), leaving.data(), 65536, sums.data());
    float sum = start;
    for (int32_t k = 0; k < 65536; ++k) {
      const double in = entering[k];
      const double out = leaving[k];
      const double updated = form.squares
                                 ? (static_cast<double>(sum) - out * out) + in * in
                                 : (static_cast<double>(sum) - std::fabs(out)) + std::fabs(in);
      sum = updated < 0.0 ? 0.0f : static_cast<float>(updated);
      differing += Bits(sum) != Bits(sums[k]);
    }
  }
  return differing;
}

}  // namespace

int main() {
  std::vector<Form> forms = {{"magnitudes", kernels::GridMagnitudes, false},
                             {"squares in double", kernels::GridSquaresSse2, true}};
#if defined(__i386__) || defined(__x86_64__)
  if (levelhawk::OfferedKernels() == levelhawk::KernelSet::kAvx2Fma) {
    forms.push_back({"squares fused", kernels::GridSquaresFma, true});
  }
#endif
  // Sums on the grid: 0, a small one, one in the middle, and one whose
  // chain ends near the squares' ceiling of 2^22.
  const float starts[] = {0.0f, 0x1p-20f, 1234.5f, 4128768.0f};
  const uint32_t threads =
      std::thread::hardware_concurrency() > 0 ? std::thread::hardware_concurrency() : 4;
  bool ok = true;
  for (const Form& form : forms) {
    for (float start : starts) {
      std::vector<int64_t> found(threads, 0);
      std::vector<std::thread> workers;
      for (uint32_t t = 0; t < threads; ++t) {
        const int32_t from = static_cast<int32_t>(65536u * t / threads);
        const int32_t to = static_cast<int32_t>(65536u * (t + 1) / threads);
        workers.emplace_back([&, from, to, t] { found[t] = Differences(form, from, to, start); });
      }
      int64_t differing = 0;
      for (uint32_t t = 0; t < threads; ++t) {
        workers[t].join();
        differing += found[t];
      }
      std::printf("%s from %g: 2^32 steps, %lld differ\n", form.name, start,
                  static_cast<long long>(differing));
      ok = ok && differing == 0;
    }
  }
  std::printf("%s\n", ok ? "pcm grid: holds" : "pcm grid: FAILED");
  return ok ? 0 : 1;
}
