/*
 * Keeps one program-wide function pointer through which recorded reports are fetched; registering
 * another taker replaces it.
 */
#include "framework_reports.h"

namespace levelhawk_harness {
namespace {

FrameworkReportTaker g_taker = nullptr;

}  // namespace

void SetFrameworkReportTaker(FrameworkReportTaker taker) {
  g_taker = taker;
}

std::vector<std::string> TakeFrameworkReports() {
  if (g_taker == nullptr) return {};
  return g_taker();
}

}  // namespace levelhawk_harness
