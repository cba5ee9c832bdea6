// libFuzzer's entry: each input is a host program (interface_driver.h) run
// against a fresh instance of the module library, whose report records and
// returns. Any fault found ends the run with the fault named, and libFuzzer
// keeps the input.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "interface_driver.h"
#include "module_library.h"

namespace {

using TakeReports = void (*)(void (*)(const char*, void*), void*);

// Loaded once for the whole process and shared by each input, so reports left untaken by one input
// would turn up while the next one runs.
std::unique_ptr<levelhawk_host::ModuleLibrary> g_library;
TakeReports g_take_reports = nullptr;

// Never returns, as FailFunction requires. The text is flushed first because abort need not flush
// streams, and the abort is what makes libFuzzer save the input.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "interface fault: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// A lambda without captures converts to the plain function pointer the library takes, so the
// vector has to travel through the context pointer.
std::vector<std::string> TakeReported() {
  std::vector<std::string> texts;
  g_take_reports(
      [](const char* expression, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(expression);
      },
      &texts);
  return texts;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) joined += (joined.empty() ? "\"" : ", \"") + text + "\"";
  return "[" + joined + "]";
}

class RecordedReports : public levelhawk_fuzz::ReportWatch {
 public:
  // Empties the record ahead of the call, so that what After takes belongs to that call alone.
  void Before(const std::vector<std::string>&, const char* call) override {
    const std::vector<std::string> stray = TakeReported();
    if (!stray.empty()) Fail(std::string("reports outside any call before ") + call);
  }
  // Compares whole vectors, so order and repeats count: one report raised twice does not match a
  // single expected one.
  void After(const std::vector<std::string>& expected, const char* call) override {
    const std::vector<std::string> raised = TakeReported();
    if (raised != expected) {
      Fail(std::string(call) + " raised " + Joined(raised) + ", the model expects " +
           Joined(expected));
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string error;
  g_library = levelhawk_host::ModuleLibrary::Load(LEVELHAWK_FUZZ_MODULE_PATH, &error);
  if (g_library == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
  }
  // Looked up by name at run time; a library without this export stops here, before any input
  // runs.
  g_take_reports = reinterpret_cast<TakeReports>(g_library->Symbol("levelhawk_take_reports"));
  if (g_take_reports == nullptr) {
    std::fprintf(stderr, "%s records no reports\n", LEVELHAWK_FUZZ_MODULE_PATH);
    std::exit(2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Declared before the driver so that it is destroyed after it: the driver's destructor still
  // closes a live instance and holds a reference to this object.
  RecordedReports reports;
  levelhawk_fuzz::ByteProgram program(data, size);
  levelhawk_fuzz::InterfaceDriver driver(g_library->Main(), reports, &Fail);
  driver.Run(program, 200);
  return 0;
}
