// A module library whose main creates no instance, as when memory runs out:
// the tool must report it, not crash.
#include "se_protocol.h"

// g++ refuses a function called main that returns a pointer; the asm label
// gives the export its name.
extern "C" __attribute__((visibility("default")))
SEModuleRecord* null_module_main(HostCallback) __asm__("main");

SEModuleRecord* null_module_main(HostCallback) {
  return nullptr;
}
