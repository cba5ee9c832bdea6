/*
 * Feeds a scenario's pin samples one at a time to a freshly opened model and collects one output
 * and one preroll value per sample, zeros of the fill phase included.
 */
#include "reference_run.h"

#include "reference_envelope.h"

namespace levelhawk_reference {

levelhawk_scenarios::ScenarioOutputs RunReference(const levelhawk_scenarios::Scenario& scenario) {
  ReferenceEnvelope model(scenario.sample_rate);
  model.Open();
  // Kept across samples, so a list value holds until its next change; both start at 0, peak and
  // continuous.
  SampleInputs inputs;
  levelhawk_scenarios::ScenarioOutputs outputs;
  size_t next_change = 0;
  for (int32_t k = 0; k < scenario.Length(); ++k) {
    // Changes must be sorted by sample, as the scan stops at the first later one. A change at k
    // already governs sample k.
    for (; next_change < scenario.changes.size() && scenario.changes[next_change].sample <= k;
         ++next_change) {
      const auto& change = scenario.changes[next_change];
      // A list pin keeps the low 16 bits of the value.
      const auto value = static_cast<int16_t>(static_cast<uint16_t>(change.value & 0xFFFF));
      if (change.pin == levelhawk_scenarios::kPinMath) inputs.math = value;
      if (change.pin == levelhawk_scenarios::kPinMode) inputs.mode = value;
    }
    inputs.in = scenario.in[size_t(k)];
    inputs.denoise = scenario.denoise[size_t(k)];
    inputs.width_pin = scenario.width[size_t(k)];
    inputs.nopump_pin = scenario.nopump[size_t(k)];
    const SampleOutputs out = model.Step(inputs);
    outputs.output.push_back(out.output);
    outputs.preroll.push_back(out.preroll);
  }
  return outputs;
}

}  // namespace levelhawk_reference
