// A module library whose main creates no instance, as when memory runs out:
// the tool must report it, not crash.
#include "se_module_entry.h"

SE_MODULE_MAIN() {
  return nullptr;
}
