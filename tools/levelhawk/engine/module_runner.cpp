#include "engine/module_runner.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/tool_error.h"
#include "engine/module_pins.h"
#include "module_host.h"

namespace levelhawk_tool {
namespace {

using levelhawk_host::HostContractError;
using levelhawk_host::ModuleHost;

constexpr uint64_t kClockRange = uint64_t{1} << 32;

[[noreturn]] void Misbehaved(const std::string& what) {
  throw ToolError(ExitStatus::kModuleFailed, "the module misbehaved: " + what);
}

void CheckFaults(const ModuleHost& host) {
  if (!host.Faults().empty()) Misbehaved(host.Faults().front());
}

}  // namespace

ChannelRunner::ChannelRunner(const levelhawk_host::ModuleLibrary& library, int sample_rate,
                             int32_t block_frames, int32_t math, int32_t mode,
                             std::vector<ListChange> changes)
    : m_block_frames(block_frames), m_changes(std::move(changes)) {
  try {
    m_host = std::make_unique<ModuleHost>(library.Main());
    // The pins of the instance it drives, found by name; a table that lacks
    // one is no Levelhawk2.
    m_pins = std::make_unique<ModulePins>(ReadModulePins(m_host->ReadPins()));
    CheckFaults(*m_host);
    m_host->SetSampleRate(static_cast<float>(sample_rate));
    m_host->SetBlockSize(block_frames);
    m_host->Open();
    m_host->AllocateBuffers(block_frames);
    // The list pins start from the tool's settings, then change at their times.
    const uint32_t start = m_host->HostClock();
    m_host->QueueListValue(start, m_pins->math.pin, math);
    m_host->QueueListValue(start, m_pins->mode.pin, mode);
    CheckFaults(*m_host);
  } catch (const HostContractError& error) {
    Misbehaved(error.what());
  }
}

ChannelRunner::~ChannelRunner() = default;

void ChannelRunner::Process(const float* in, const float* threshold, const float* width,
                            const float* hold, size_t frames, float* output, float* preroll) {
  ModuleHost& host = *m_host;
  const ModulePins& pins = *m_pins;
  try {
    for (size_t at = 0; at < frames;) {
      int32_t count =
          static_cast<int32_t>(std::min<size_t>(frames - at, static_cast<size_t>(m_block_frames)));
      uint32_t clock = host.HostClock();
      // A process call that reaches the clock's wrap delivers no event, so
      // a call with an event in it ends one sample short of the wrap, and
      // the sample on the last clock goes alone. An event due on that very
      // clock cannot be delivered there at all: the clock is brought back
      // to 0 first (opcode 8), which the module's processing never sees.
      const bool has_change =
          m_next_change < m_changes.size() &&
          m_changes[m_next_change].sample < m_done + static_cast<uint64_t>(count);
      if (has_change && uint64_t{clock} + static_cast<uint64_t>(count) >= kClockRange) {
        if (clock != UINT32_MAX) {
          count = static_cast<int32_t>(UINT32_MAX - clock);
        } else if (m_changes[m_next_change].sample > m_done) {
          count = 1;
        } else {
          host.SetHostClock(0);
          host.Resume();
          clock = 0;
        }
      }
      const uint64_t end = m_done + static_cast<uint64_t>(count);
      while (m_next_change < m_changes.size() && m_changes[m_next_change].sample < end) {
        const ListChange& change = m_changes[m_next_change++];
        const uint64_t ahead = std::max(change.sample, m_done) - m_done;
        host.QueueListValue(clock + static_cast<uint32_t>(ahead), change.pin, change.value);
      }
      const size_t bytes = static_cast<size_t>(count) * sizeof(float);
      std::memcpy(host.Buffer(pins.in), in + at, bytes);
      std::memcpy(host.Buffer(pins.denoise), threshold + at, bytes);
      std::memcpy(host.Buffer(pins.width), width + at, bytes);
      std::memcpy(host.Buffer(pins.hold), hold + at, bytes);
      host.Process(0, count);
      CheckFaults(host);
      std::memcpy(output + at, host.Buffer(pins.output), bytes);
      std::memcpy(preroll + at, host.Buffer(pins.preroll), bytes);
      at += static_cast<size_t>(count);
      m_done = end;
    }
  } catch (const HostContractError& error) {
    Misbehaved(error.what());
  }
}

void ChannelRunner::Finish() {
  try {
    m_host->Close();
    CheckFaults(*m_host);
  } catch (const HostContractError& error) {
    Misbehaved(error.what());
  }
}

}  // namespace levelhawk_tool
