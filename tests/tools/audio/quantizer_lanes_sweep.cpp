// The long run behind the float-lane quantizer (long_runs/quantizer_lanes.sh):
// every one of the 2^32 float patterns at 16 and 24 bits, against rounding
// in double, code for code and in the clipped and full-scale counts. Exit
// status 0 when all agree.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/double_rounding.h"
#include "audio/pcm_lanes.h"

namespace {

// Each worker writes to a tally of its own, and main reads it only after the join, so the counters
// need no lock.
struct Tally {
  int64_t differing_codes = 0;
  levelhawk_test::PcmCounts lanes;
  levelhawk_test::PcmCounts in_double;
};

// Goes through the patterns from first up to end in whole chunks, so end - first must be a
// multiple of kChunk, or the last chunk would run past end. The bounds are 64 bits wide because
// the last end is 2^32, which a 32-bit counter could never reach.
void Sweep(int bits, uint64_t first, uint64_t end, Tally* tally) {
  constexpr size_t kChunk = 1 << 16;
  std::vector<float> samples(kChunk);
  std::vector<int32_t> codes(kChunk);
  for (uint64_t base = first; base < end; base += kChunk) {
    for (size_t k = 0; k < kChunk; ++k) {
      const uint32_t pattern = static_cast<uint32_t>(base + k);
      std::memcpy(&samples[k], &pattern, sizeof pattern);
    }
    levelhawk_tool::ConvertInFloatLanes(samples.data(), codes.data(), kChunk, bits,
                                        &tally->lanes.clipped, &tally->lanes.full_scale);
    for (size_t k = 0; k < kChunk; ++k) {
      // A mismatch adds 1. The call also adds to the counts in double, so it has to run for each
      // sample.
      tally->differing_codes +=
          levelhawk_test::QuantizeInDouble(samples[k], bits, &tally->in_double) != codes[k];
    }
  }
}

}  // namespace

int main() {
  // hardware_concurrency() may return 0 when the number is not known, and the share below is
  // divided by it.
  const uint32_t threads =
      std::thread::hardware_concurrency() > 0 ? std::thread::hardware_concurrency() : 4;
  bool ok = true;
  for (int bits : {16, 24}) {
    std::vector<Tally> tallies(threads);
    std::vector<std::thread> workers;
    const uint64_t all = uint64_t{1} << 32;
    // Rounded up to whole chunks, as Sweep needs: with 12 threads, 2^32 / 12 = 357913941 becomes
    // 5462 chunks, or 357957632 patterns. Twelve of those pass 2^32, so the bounds below are held
    // to it and the last share is shorter.
    const uint64_t share = (all / threads + (1 << 16) - 1) / (1 << 16) * (1 << 16);
    for (uint32_t t = 0; t < threads; ++t) {
      const uint64_t from = share * t < all ? share * t : all;
      const uint64_t to = share * (t + 1) < all ? share * (t + 1) : all;
      workers.emplace_back(Sweep, bits, from, to, &tallies[t]);
    }
    Tally total;
    for (uint32_t t = 0; t < threads; ++t) {
      workers[t].join();
      total.differing_codes += tallies[t].differing_codes;
      total.lanes.clipped += tallies[t].lanes.clipped;
      total.lanes.full_scale += tallies[t].lanes.full_scale;
      total.in_double.clipped += tallies[t].in_double.clipped;
      total.in_double.full_scale += tallies[t].in_double.full_scale;
    }
    std::printf(
        "%d bits, all 2^32 floats: %lld codes differ; clipped %llu in lanes, %llu in double; "
        "full scale %llu in lanes, %llu in double\n",
        bits, static_cast<long long>(total.differing_codes),
        static_cast<unsigned long long>(total.lanes.clipped),
        static_cast<unsigned long long>(total.in_double.clipped),
        static_cast<unsigned long long>(total.lanes.full_scale),
        static_cast<unsigned long long>(total.in_double.full_scale));
    // Equal codes are not enough: a kernel that counts 1.0 as clipped still gives the right codes,
    // and only the counts show it.
    ok = ok && total.differing_codes == 0 && total.lanes.clipped == total.in_double.clipped &&
         total.lanes.full_scale == total.in_double.full_scale;
  }
  std::printf("%s\n", ok ? "quantizer lanes: agree" : "quantizer lanes: DIFFER");
  return ok ? 0 : 1;
}
