// A whole scenario through the reference model, sample by sample.
#pragma once

#include "scenario.h"

namespace levelhawk_reference {

levelhawk_scenarios::ScenarioOutputs RunReference(const levelhawk_scenarios::Scenario& scenario);

}  // namespace levelhawk_reference
