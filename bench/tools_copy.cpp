// The yardstick for levelhawk's speed: a plain libsndfile copy, reading
// float blocks and writing them in the input's own format, with the tool's
// block size. No processing at all.
//   tools_copy IN OUT
#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tools_copy IN OUT\n");
    return 2;
  }
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SNDFILE* in = sf_open(argv[1], SFM_READ, &info);
  if (in == nullptr) {
    std::fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(nullptr));
    return 1;
  }
  SF_INFO out_info = info;
  SNDFILE* out = sf_open(argv[2], SFM_WRITE, &out_info);
  if (out == nullptr) {
    std::fprintf(stderr, "%s: %s\n", argv[2], sf_strerror(nullptr));
    return 1;
  }
  sf_command(out, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  constexpr sf_count_t kFrames = 16384;
  std::vector<float> block(static_cast<size_t>(kFrames * info.channels));
  for (;;) {
    const sf_count_t got = sf_readf_float(in, block.data(), kFrames);
    if (got <= 0) break;
    if (sf_writef_float(out, block.data(), got) != got) return 1;
  }
  sf_close(in);
  return sf_close(out) == 0 ? 0 : 1;
}
