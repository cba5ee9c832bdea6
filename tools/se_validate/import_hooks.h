// Counts what a loaded module library asks of the C and C++ runtime while a
// counting scope runs on the calling thread: allocations and locks. The
// library's own import slots (the ELF GOT, the PE import address table) are
// pointed at counting wrappers that pass every call on, so nothing else in
// the process is touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace se_validate {

struct RuntimeCalls {
  int64_t allocations = 0;
  int64_t locks = 0;
  std::vector<std::string> names;  // the first few functions called, for the report
};

// Hooks the loaded library that holds `address` (its main, say). False with
// the reason when its import slots cannot be found; `hooked` gets the names
// of the functions that were hooked (a module may import none).
bool HookModuleImports(const void* address, std::vector<std::string>* hooked, std::string* error);

// Counting on this thread while one lives.
class CountingScope {
 public:
  CountingScope();
  ~CountingScope();
  CountingScope(const CountingScope&) = delete;
  CountingScope& operator=(const CountingScope&) = delete;
  // What the library called on this thread since the scope began.
  RuntimeCalls Calls() const;
};

}  // namespace se_validate
