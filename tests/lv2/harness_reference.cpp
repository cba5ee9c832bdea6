/*
 * Plays an input through a module block by block under the harness and returns its two output
 * streams. Rate and block size are set before Open, and the list changes are queued before the
 * first Process call, at positions counted from the first sample. Faults are read after Close, so
 * those found while closing count too.
 */
#include "harness_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "module_harness.h"
#include "module_library.h"

namespace levelhawk_lv2_test {

HarnessStreams RunHarness(ModuleMainFunction main, const HarnessInput& input) {
  levelhawk_harness::ModuleHarness host(main);
  host.SetSampleRate(input.sample_rate);
  host.SetBlockSize(input.block);
  host.Open();
  host.AllocateBuffers(input.block);
  for (const ListChangeAt& change : input.changes) {
    if (change.sample < input.in.size()) {
      host.QueueListValue(static_cast<uint32_t>(change.sample), change.pin, change.value);
    }
  }
  HarnessStreams streams;
  streams.output.resize(input.in.size());
  streams.preroll.resize(input.in.size());
  for (size_t done = 0; done < input.in.size();) {
    // The last block may be shorter: 12000 samples in blocks of 1024 end with one of 736.
    const size_t frames =
        std::min<size_t>(input.in.size() - done, static_cast<size_t>(input.block));
    std::copy_n(input.in.begin() + done, frames, host.Buffer(0));
    std::copy_n(input.denoise.begin() + done, frames, host.Buffer(1));
    std::copy_n(input.width.begin() + done, frames, host.Buffer(2));
    std::copy_n(input.nopump.begin() + done, frames, host.Buffer(3));
    host.Process(0, static_cast<int32_t>(frames));
    std::copy_n(host.Buffer(4), frames, streams.output.begin() + done);
    std::copy_n(host.Buffer(5), frames, streams.preroll.begin() + done);
    done += frames;
  }
  host.Close();
  for (const std::string& fault : host.Faults()) ADD_FAILURE() << "harness: " << fault;
  return streams;
}

ModuleMainFunction BuiltModuleMain() {
  // The library stays loaded until the program ends, which keeps the returned function valid. A
  // failed load is reported once and gives null from then on.
  static std::unique_ptr<levelhawk_host::ModuleLibrary> library = [] {
    std::string error;
    auto loaded = levelhawk_host::ModuleLibrary::Load(LEVELHAWK_MODULE_SEP, &error);
    if (loaded == nullptr) ADD_FAILURE() << error;
    return loaded;
  }();
  return library != nullptr ? library->Main() : nullptr;
}

}  // namespace levelhawk_lv2_test
