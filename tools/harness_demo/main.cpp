// Loads Module.sep through the host harness, shows its description, runs a
// second of a built-in signal with a Mode change as a timed event, and shows
// what the host saw.
#include <cmath>
#include <cstdio>
#include <string>

#include "module_host.h"
#include "module_library.h"

using levelhawk_host::ModuleHost;
using levelhawk_host::ModuleLibrary;

namespace {

const char* DirectionName(int32_t code) {
  switch (code) {
    case 0:
      return "in";
    case 1:
      return "out";
    case 3:
      return "setting";
    default:
      return "?";
  }
}

const char* TypeName(int32_t code) {
  switch (code) {
    case 0:
      return "list";
    case 1:
      return "forwarded";
    case 4:
      return "bool";
    case 5:
      return "audio";
    case 6:
      return "int32";
    default:
      return "?";
  }
}

const char* HostOpcodeName(int32_t code) {
  switch (code) {
    case 0:
      return "PinStatus";
    case 2:
      return "ForwardPinValue";
    case 3:
      return "GetSampleClock";
    case 14:
      return "GetPinCount";
    default:
      return "?";
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Without an argument the demo loads the module path set at build time.
  const std::string path = argc > 1 ? argv[1] : LEVELHAWK_DEFAULT_MODULE;
  std::string error;
  auto library = ModuleLibrary::Load(path, &error);
  if (!library) {
    std::fprintf(stderr, "error: %s\n", error.c_str());
    // The same exit code as for a run in which the host recorded faults.
    return 6;
  }

  constexpr int32_t kRate = 44100;
  constexpr int32_t kBlock = 512;
  levelhawk_host::HostSettings settings;
  settings.sample_clock = 1000;
  ModuleHost host(library->Main(), settings);

  const auto info = host.ReadModuleInfo();
  std::printf("module    %s (%s), loaded from %s\n\n", info.name.c_str(), info.unique_id.c_str(),
              path.c_str());
  std::printf("%s\n\n", info.help_text.c_str());
  std::printf("pin  name        direction  type   default  list\n");
  const auto pins = host.ReadPins();
  // The printed index is the pin number that the Buffer and QueueListValue calls below use.
  for (size_t i = 0; i < pins.size(); ++i) {
    std::printf("%-4zu %-11s %-10s %-6s %-8s %s\n", i, pins[i].name.c_str(),
                DirectionName(pins[i].direction), TypeName(pins[i].datatype),
                pins[i].default_value.c_str(), pins[i].list_items.c_str());
  }

  host.SetSampleRate(static_cast<float>(kRate));
  host.SetBlockSize(kBlock);
  host.Open();
  // One block is the most that a Process call below handles, so buffers of this length are enough.
  host.AllocateBuffers(kBlock);

  // Mode: trapezoid from the start, rectangle half way through.
  const uint32_t start = host.HostClock();
  host.QueueListValue(start, 7, 2);
  // Half the rate is 22050 samples, not a multiple of the block size: 43 blocks make 22016, so
  // this stamp lies 34 samples into the following block. The change therefore falls inside a block
  // rather than on its edge.
  host.QueueListValue(start + kRate / 2, 7, 1);

  // A 220 Hz tone in bursts of a quarter second, over low noise.
  uint32_t noise = 12345;
  // A double, so that adding 44100 floats loses little precision.
  double output_sum = 0.0;
  int32_t gate_samples = 0;
  for (int32_t done = 0; done < kRate;) {
    // The last block is short: 86 full blocks cover 44032 samples and leave 68.
    const int32_t frames = kRate - done < kBlock ? kRate - done : kBlock;
    for (int32_t i = 0; i < frames; ++i) {
      // Counted from the start of the run, not of the block, so the tone's phase continues across
      // blocks.
      const int32_t n = done + i;
      // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same noise on every
      // run.
      noise = noise * 1664525u + 1013904223u;
      // The upper 24 bits divided by 2^24 give a value from 0 to just under 1. Centred and scaled,
      // the hiss stays within 0.001 of zero.
      const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.002;
      // A quarter second is 11025 samples: the tone sounds for samples 0 to 11024, rests until
      // 22049, and repeats this once.
      const bool burst = (n / (kRate / 4)) % 2 == 0;
      const double tone = burst ? 0.5 * std::sin(2.0 * 3.141592653589793 * 220.0 * n / kRate) : 0;
      host.Buffer(0)[i] = static_cast<float>(tone + hiss);
      host.Buffer(1)[i] = 0.01f;  // Denoise
      host.Buffer(2)[i] = 1.0f;   // Width: 10 ms
      host.Buffer(3)[i] = 10.0f;  // Nopump: 100 ms
    }
    // The inputs are rewritten from index 0 for each block, so the offset stays 0.
    host.Process(0, frames);
    for (int32_t i = 0; i < frames; ++i) {
      output_sum += host.Buffer(4)[i];
      if (host.Buffer(4)[i] > 0.0f) ++gate_samples;
    }
    done += frames;
  }
  const uint32_t end = host.HostClock();
  std::printf("\nprocessed %d samples at %d Hz in blocks of %d, Mode changed at clock %u\n", kRate,
              kRate, kBlock, start + kRate / 2);
  std::printf("output: sum %.3f, non-zero on %d samples\n", output_sum, gate_samples);
  std::printf("pending events after the run: %s\n", host.NoPendingEvents() ? "none" : "some");
  host.Close();

  // Printed after Close, so that requests made while closing are listed too.
  std::printf("\nrequests the host received:\n");
  for (const auto& request : host.Requests()) {
    // The cast makes the argument match %lu whatever integer type the field has.
    std::printf("  %-15s index %d value %d data %lu\n", HostOpcodeName(request.opcode),
                request.index, request.value, static_cast<unsigned long>(request.data));
  }
  std::printf("host clock: %u at open, %u at close\n", start, end);
  for (const auto& fault : host.Faults()) std::printf("fault: %s\n", fault.c_str());
  // Faults do not cut the run short; they are printed and then turned into a failing exit code.
  return host.Faults().empty() ? 0 : 6;
}
