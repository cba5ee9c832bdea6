// The library's one export, "main", written once for every module.
//
//   SE_MODULE_ENTRY(MyModule)
//
// in one source file of the library defines main as one new MyModule per
// call (constructed with the host's callback), or null when its memory
// cannot be obtained. MyModule derives from SEModule_base, or offers the
// same constructor and Record(). A library that builds its record some other
// way writes the body itself:
//
//   SE_MODULE_MAIN(host) { ... return record; }
//
// g++ refuses a function called main that returns a pointer, so the C++ name
// is se_module_main, and the export gets the name main from the linker: an
// asm label on ELF; on Windows the .def file that se_add_module generates,
// which also puts it at ordinal 1.
#pragma once

#include <new>

#include "se_protocol.h"

#if defined(_WIN32)
#define SE_MODULE_MAIN_DECLARATION \
  extern "C" SEModuleRecord* SE_CALL se_module_main(HostCallback host)
#else
#define SE_MODULE_MAIN_DECLARATION                                                          \
  extern "C" __attribute__((visibility("default"))) SEModuleRecord* SE_CALL se_module_main( \
      HostCallback host) __asm__("main")
#endif

#define SE_MODULE_MAIN(host)  \
  SE_MODULE_MAIN_DECLARATION; \
  extern "C" SEModuleRecord* SE_CALL se_module_main(HostCallback host)

#define SE_MODULE_ENTRY(ClassName)                          \
  SE_MODULE_MAIN(host) {                                    \
    ClassName* module = new (std::nothrow) ClassName(host); \
    return module != nullptr ? module->Record() : nullptr;  \
  }
