#include "base/tool_error.h"

#include <exception>
#include <new>

#include "pin_table.h"

namespace levelhawk_tool {

Failure CurrentFailure() {
  try {
    throw;
  } catch (const ToolError& error) {
    return Failure{error.Status(), error.what()};
  } catch (const levelhawk_host::PinTableError& error) {
    // A table the tool cannot use is the module's fault, wherever it is met.
    return Failure{ExitStatus::kModuleFailed, error.what()};
  } catch (const std::bad_alloc&) {
    return Failure{ExitStatus::kInternal, "out of memory"};
  } catch (const std::exception& error) {
    return Failure{ExitStatus::kInternal, error.what()};
  } catch (...) {
    return Failure{ExitStatus::kInternal, "an internal fault"};
  }
}

}  // namespace levelhawk_tool
