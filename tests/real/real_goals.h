// The de-noiser's goals on real recordings, each a row measured over a set
// of cases (real_cases.h): what the row counts, its goal, and whether the
// figures meet it.
#pragma once

#include <string>
#include <vector>

#include "real_cases.h"

namespace levelhawk_real {

struct CaseRun {
  Case c;
  CaseFigures figures;
};

struct GoalRow {
  std::string measure;  // what the row counts
  std::string goal;     // as the table gives it
  std::string figure;   // measured, "" when no case of the set counts
  bool met = true;
};

// The rows over `runs`, in the table's order.
std::vector<GoalRow> GoalRows(const std::vector<CaseRun>& runs);

// The full set of the long run: voices, noises, ratios, layouts and rates.
std::vector<Case> FullSet();

}  // namespace levelhawk_real
