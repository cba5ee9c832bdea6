// Framework reports raised by a module compiled into this very program.
// Such a program (a test) links a report that records and returns, and
// registers here how to take what it recorded. A program that loads the
// shipped library registers nothing: that library's report is the
// platform's, which stops the process.
#pragma once

#include <string>
#include <vector>

namespace levelhawk_harness {

// Hands over the reports recorded since the last take, one text each, and
// forgets them.
using FrameworkReportTaker = std::vector<std::string> (*)();

void SetFrameworkReportTaker(FrameworkReportTaker taker);
// Empty when no taker is registered.
std::vector<std::string> TakeFrameworkReports();

}  // namespace levelhawk_harness
