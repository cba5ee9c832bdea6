// The fixed scenarios whose output digests must agree between the native
// and the 32-bit Windows builds: every measure and shape, list changes as
// events, odd block splits with buffer offsets, per-sample width and hold
// changes, the clock wrapping, and degenerate sample rates.
#pragma once

#include <vector>

#include "scenario.h"

namespace levelhawk_scenarios {

struct CatalogueEntry {
  Scenario scenario;
  Partition partition;
};

std::vector<CatalogueEntry> CrossTargetCatalogue();

}  // namespace levelhawk_scenarios
