// The checks that run instances: lifecycle, event delivery, block splits,
// special inputs and instances on threads.
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <thread>

#include "checks.h"
#include "module_harness.h"
#include "module_runs.h"

namespace se_validate {
namespace {

using levelhawk_harness::ModuleHarness;
using levelhawk_host::PinTable;

// Events left undelivered are the event check's to report; the other
// checks would only repeat it.
bool IsUndeliveredEvents(const std::string& fault) {
  // This goes by the wording of the harness's fault, so a change to that text must be made here as
  // well.
  return fault.find("never delivered") != std::string::npos;
}

// Turns each fault of a run into a failure of the check, prefixed with the run's name. Undelivered
// events are dropped unless the caller asks for them.
void AddFaults(CheckResult* result, const std::string& run, const RunResult& outcome,
               bool with_undelivered = false) {
  for (const std::string& fault : outcome.faults) {
    if (with_undelivered || !IsUndeliveredEvents(fault)) result->Fail(run + ": " + fault);
  }
}

// The first settable pin's first other value, as an update at `clock`.
bool FirstUpdate(const PinTable& table, uint32_t clock, PinUpdate* update, std::string* text) {
  for (int32_t pin = 0; pin < table.Count(); ++pin) {
    if (!IsSettable(table.At(pin))) continue;
    const auto values = OtherValues(table, pin);
    // A list with a single item offers nothing to change to, so the search moves on to the next
    // pin. When no pin qualifies, the outputs stay untouched and the caller runs with the defaults
    // alone.
    if (values.empty()) continue;
    *update = PinUpdate{clock, pin, values.front().first};
    *text =
        table.At(pin).name + "=" + values.front().second + " at sample " + std::to_string(clock);
    return true;
  }
  return false;
}

// Only the first and last non-finite samples are kept, so finite ones may lie between them. Bad
// samples 2048 to 2147 of 8192 read as "not finite from sample 2048 to 2147, finite again after";
// if the last were 8191, the text would say "to the end".
std::string Describe(const std::vector<float>& samples, int32_t from) {
  int32_t first_bad = -1, last_bad = -1;
  for (int32_t i = 0; i < static_cast<int32_t>(samples.size()); ++i) {
    if (!std::isfinite(samples[static_cast<size_t>(i)])) {
      if (first_bad < 0) first_bad = i;
      last_bad = i;
    }
  }
  if (first_bad < 0) return "finite throughout";
  std::ostringstream text;
  text << "not finite from sample " << first_bad;
  if (last_bad == static_cast<int32_t>(samples.size()) - 1) {
    text << " to the end";
  } else {
    text << " to " << last_bad << ", finite again after";
  }
  if (first_bad < from) text << " (before the special stretch)";
  return text.str();
}

}  // namespace

// Compares one reference run with a second instance made after the first closed, then with four
// instances alive together. The outputs must agree to the bit, so state that outlives an instance
// or leaks between instances shows up as a difference.
CheckResult CheckLifecycle(const ModuleUnderTest& module) {
  CheckResult result{"lifecycle"};
  {
    // Created and closed without an Open.
    ModuleHarness host(module.library->Main());
    if (host.Close() != 1) result.Fail("Close without Open answers other than 1");
  }
  RunPlan plan;
  plan.blocks = {256};
  const RunResult first = RunModule(module, plan);
  AddFaults(&result, "open, process, close", first);
  // RunModule closes its harness before it returns, so this instance starts only after the first
  // is gone.
  const RunResult again = RunModule(module, plan);
  AddFaults(&result, "a second instance after the first closed", again);
  const std::string reopened = FirstDifference(module.table, first, again);
  if (!reopened.empty()) {
    result.Fail("an instance made after another closed gives other output: " + reopened +
                " (state kept in static variables?)");
  }

  // Several instances side by side, their calls interleaved block by block.
  constexpr int kInstances = 4;
  std::vector<std::unique_ptr<ModuleHarness>> hosts;
  const std::vector<float> signal = TestSignal(kFrames);
  for (int i = 0; i < kInstances; ++i) {
    hosts.push_back(std::make_unique<ModuleHarness>(module.library->Main()));
  }
  RunResult side_by_side[kInstances];
  // All instances are opened before any of them processes, so one whose Open resets something
  // shared would disturb the others. The block size has to match the plan's 256, because the
  // outputs are compared with that run.
  for (auto& host : hosts) {
    host->SetSampleRate(kSampleRate);
    host->SetBlockSize(256);
    host->Open();
    host->AllocateBuffers(kFrames);
  }
  // The same inputs as RunModule gives: one plan, run in lock step.
  for (int i = 0; i < kInstances; ++i) {
    ModuleHarness& host = *hosts[static_cast<size_t>(i)];
    // This has to stay in step with the way RunModule fills inputs and queues defaults; otherwise
    // the outputs would differ for a reason that is not the module's.
    bool signal_given = false;
    for (int32_t pin = 0; pin < module.table.Count(); ++pin) {
      const auto& description = module.table.At(pin);
      if (IsAudioInput(description)) {
        double value = 0.0;
        levelhawk_host::ReadDecimal(description.default_value, &value);
        float* buffer = host.Buffer(pin);
        if (!signal_given) {
          std::copy(signal.begin(), signal.end(), buffer);
        } else {
          std::fill_n(buffer, kFrames, static_cast<float>(value));
        }
        signal_given = true;
      } else if (IsSettable(description)) {
        host.QueueListValue(0, pin, DefaultValue(module.table, pin));
      }
    }
  }
  // Each instance handles a block before any moves on to the next, so shared state would be
  // overwritten between an instance's calls. 8192 is 32 times 256, so no shorter last block is
  // needed.
  for (int32_t done = 0; done < kFrames; done += 256) {
    for (auto& host : hosts) host->Process(done, 256);
  }
  for (int i = 0; i < kInstances; ++i) {
    ModuleHarness& host = *hosts[static_cast<size_t>(i)];
    for (const auto& [pin, samples] : first.outputs) {
      const float* buffer = host.Buffer(pin);
      // The samples are copied before this instance closes, while later instances are still open.
      // Closing one must therefore not spoil the output or the Close of the next.
      side_by_side[i].outputs[pin].assign(buffer, buffer + kFrames);
    }
    host.Close();
    side_by_side[i].faults = host.Faults();
    AddFaults(&result, "instance " + std::to_string(i + 1) + " of " + std::to_string(kInstances),
              side_by_side[i]);
    const std::string differs = FirstDifference(module.table, first, side_by_side[i]);
    if (!differs.empty()) {
      result.Fail("instance " + std::to_string(i + 1) + " of " + std::to_string(kInstances) +
                  " side by side: " + differs + " (instances share state?)");
    }
  }
  if (result.passed) {
    result.Note("open, close, a new instance, and " + std::to_string(kInstances) +
                " instances side by side give the same output");
  }
  return result;
}

// Sends every other value of each settable pin at several clocks, running each update twice: once
// with the usual blocks and once with a block ending exactly at the update. The two must agree,
// and neither the block edge nor the update may show before its sample.
CheckResult CheckEventDelivery(const ModuleUnderTest& module) {
  CheckResult result{"event delivery"};
  const PinTable& table = module.table;
  RunPlan plain;
  plain.blocks = {4096};
  const RunResult reference = RunModule(module, plain);
  // The harness's own fault about undelivered events is left out when events_left is set, because
  // the failure below already explains it.
  AddFaults(&result, "with the defaults", reference, !reference.events_left);
  if (reference.events_left) {
    result.Fail(
        "the defaults sent at sample 0 were still queued after the whole signal had been "
        "processed: the module never delivered them. SEModule_base::Process splits each block at "
        "its events and delivers them; a routine named Process overrides it and nothing is "
        "delivered. Name your routine ProcessSamples and install it with SetProcessFunction in "
        "Open");
    // If even the defaults stay queued, each later run would fail for the same reason, so one
    // report is enough.
    return result;
  }
  int tried = 0, visible = 0;
  // With blocks of 4096 these clocks hit the first sample, the one after it, the middle of a
  // block, the last sample of the first block, the first of the second, and the inside of the
  // second.
  constexpr uint32_t kClocks[] = {0, 1, 1000, 4095, 4096, 6001};
  for (int32_t pin = 0; pin < table.Count(); ++pin) {
    if (!IsSettable(table.At(pin))) continue;
    for (const auto& [value, name] : OtherValues(table, pin)) {
      for (uint32_t clock : kClocks) {
        const std::string what =
            table.At(pin).name + "=" + name + " at sample " + std::to_string(clock);
        ++tried;
        RunPlan mid = plain;  // the update falls inside a block (or on its edge)
        mid.updates = {PinUpdate{clock, pin, value}};
        RunPlan split = mid;  // a block ends exactly at the update
        split.blocks.clear();
        // For clock 1000 the blocks become 1000, 4096 and 3096. Clock 0 adds no entry, since a
        // block of length 0 would process nothing.
        if (clock > 0) split.blocks.push_back(static_cast<int32_t>(clock));
        split.blocks.push_back(4096);
        const RunResult in_block = RunModule(module, mid);
        const RunResult at_edge = RunModule(module, split);
        AddFaults(&result, what, in_block, !in_block.events_left);
        if (in_block.events_left) {
          result.Fail(what +
                      ": still queued after that sample was processed; the module never "
                      "delivered it (a routine named Process replaces the base's, which "
                      "delivers events: name yours ProcessSamples)");
          // An update that never arrived says nothing about timing, so the output comparisons are
          // skipped.
          continue;
        }
        const std::string edge = FirstDifference(table, at_edge, in_block);
        if (!edge.empty()) {
          result.Fail(what + ": the output depends on where the block ends (" + edge +
                      " between a block ending at the update and one going past it)");
        }
        const std::string change = FirstDifference(table, reference, in_block);
        // No change is not a failure: the pin may simply have no effect on this signal. The final
        // note tells how many updates were visible.
        if (change.empty()) continue;
        ++visible;
        // The first differing sample may not lie before the update.
        const size_t at = change.find("first at sample ");
        // Reads the sample number back out of FirstDifference's text, so the two wordings must
        // match. The searched phrase is 16 characters long and stol stops at the space after the
        // digits: "first at sample 1000 (" gives 1000, which is fine for clock 1000 but not for
        // 1001.
        const long first = at == std::string::npos ? 0 : std::stol(change.substr(at + 16));
        if (first < static_cast<long>(clock)) {
          result.Fail(what + ": the output changed before the update's sample (" + change + ")");
        }
      }
    }
  }
  if (tried == 0) {
    result.Note("the module has no List, Bool or Int32 input: only its defaults were sent");
  } else if (result.passed) {
    result.Note(std::to_string(tried) + " updates delivered at their samples, " +
                std::to_string(visible) + " with a visible effect on the validator's signal");
  }
  return result;
}

CheckResult CheckBlockSplits(const ModuleUnderTest& module) {
  CheckResult result{"block splits"};
  RunPlan whole;
  std::string update_text;
  PinUpdate update;
  // Sample 3001 is no multiple of 7, 64 or 4096, so in those splits the update falls inside a
  // block rather than on its edge.
  if (FirstUpdate(module.table, 3001, &update, &update_text)) whole.updates = {update};
  const RunResult reference = RunModule(module, whole);
  AddFaults(&result, "one block", reference);

  // The seed fixes the lengths and is printed in the split's name, so a failing split can be run
  // again with --seed.
  std::mt19937 random(module.seed);
  std::vector<int32_t> random_blocks;
  // The sum may pass kFrames; RunModule cuts the last block. If 8000 samples are covered and 500
  // is drawn next, that block runs with 192.
  for (int32_t total = 0; total < kFrames;) {
    random_blocks.push_back(std::uniform_int_distribution<int32_t>(1, 700)(random));
    total += random_blocks.back();
  }
  const std::pair<std::string, std::vector<int32_t>> splits[] = {
      {"blocks of 1", {1}},
      {"blocks of 7", {7}},
      {"blocks of 64", {64}},
      {"blocks of 4096", {4096}},
      {"random blocks (seed " + std::to_string(module.seed) + ")", random_blocks}};
  for (const auto& [name, blocks] : splits) {
    // The copy keeps the update, so only the block lengths differ from the reference.
    RunPlan plan = whole;
    plan.blocks = blocks;
    const RunResult split = RunModule(module, plan);
    AddFaults(&result, name, split);
    const std::string differs = FirstDifference(module.table, reference, split);
    if (!differs.empty()) result.Fail(name + ": " + differs + ", against one block");
  }
  if (result.passed) {
    result.Note("the same output to the bit for blocks of 1, 7, 64, 4096 and random lengths" +
                (update_text.empty() ? std::string() : ", with " + update_text));
  }
  return result;
}

// Puts each odd value into a short stretch of one Audio input at a time. Only faults from the
// harness fail this check; what the outputs do is noted for the reader, non-finite samples
// included.
CheckResult CheckSpecialInputs(const ModuleUnderTest& module) {
  CheckResult result{"special inputs"};
  const std::pair<const char*, float> kValues[] = {
      {"NaN", std::numeric_limits<float>::quiet_NaN()},
      {"+inf", std::numeric_limits<float>::infinity()},
      {"-inf", -std::numeric_limits<float>::infinity()},
      {"1e30", 1e30f},
      {"-FLT_MAX", -FLT_MAX},
      {"1e-40 (subnormal)", 1e-40f}};
  // The stretch covers samples 2048 to 2147 and starts on a block edge, as 2048 is four blocks of
  // 512. The 6044 samples after it show whether the output recovers.
  constexpr int32_t kFrom = 2048, kCount = 100;
  const std::vector<float> signal = TestSignal(kFrames);
  bool first_input = true;
  for (int32_t pin = 0; pin < module.table.Count(); ++pin) {
    const auto& description = module.table.At(pin);
    if (!IsAudioInput(description)) continue;
    std::vector<float> base = signal;
    // Rebuilds what RunModule would give this pin, so that outside the stretch the input is the
    // same as in an ordinary run.
    if (!first_input) {
      double value = 0.0;
      levelhawk_host::ReadDecimal(description.default_value, &value);
      base.assign(kFrames, static_cast<float>(value));
    }
    first_input = false;
    for (const auto& [name, value] : kValues) {
      RunPlan plan;
      plan.blocks = {512};
      plan.inputs[pin] = base;
      std::fill_n(plan.inputs[pin].begin() + kFrom, kCount, value);
      const std::string what = description.name + " = " + name;
      const RunResult run = RunModule(module, plan);
      AddFaults(&result, what, run);
      std::string seen;
      for (const auto& [out, samples] : run.outputs) {
        seen +=
            (seen.empty() ? "" : "; ") + module.table.At(out).name + " " + Describe(samples, kFrom);
      }
      result.Note(what + " over samples " + std::to_string(kFrom) + "-" +
                  std::to_string(kFrom + kCount - 1) + ": " + seen);
    }
  }
  return result;
}

CheckResult CheckThreads(const ModuleUnderTest& module) {
  CheckResult result{"threads"};
  RunPlan plan;
  plan.blocks = {64};
  std::string update_text;
  PinUpdate update;
  if (FirstUpdate(module.table, 2500, &update, &update_text)) plan.updates = {update};
  // The reference is finished before any thread starts, so nothing can overlap with it.
  const RunResult reference = RunModule(module, plan);
  constexpr int kThreads = 4;
  RunResult results[kThreads];
  std::string errors[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // An exception that leaves a thread's function ends the whole program, so it is kept as text
    // for the report. Each thread writes only its own entries of results and errors, and these are
    // read after the joins, so no lock is needed.
    threads.emplace_back([&, t] {
      try {
        // Several runs each, so that the threads' calls overlap.
        for (int round = 0; round < 3 && errors[t].empty(); ++round) {
          results[t] = RunModule(module, plan);
          // Stopping here keeps the differing run in results; another round would overwrite it
          // before it could be reported.
          if (!FirstDifference(module.table, reference, results[t]).empty()) break;
        }
      } catch (const std::exception& e) {
        errors[t] = e.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    const std::string which = "thread " + std::to_string(t + 1) + " of " + std::to_string(kThreads);
    if (!errors[t].empty()) {
      result.Fail(which + ": " + errors[t]);
      // A run that threw may have left no outputs, and FirstDifference would then throw when it
      // looks up the pin.
      continue;
    }
    AddFaults(&result, which, results[t]);
    const std::string differs = FirstDifference(module.table, reference, results[t]);
    if (!differs.empty()) {
      result.Fail(which + ", an instance of its own: " + differs +
                  " against one thread alone (instances share unguarded state?)");
    }
  }
  if (result.passed) {
    result.Note(std::to_string(kThreads) +
                " instances on threads of their own give the output of one alone");
  }
  return result;
}

}  // namespace se_validate
