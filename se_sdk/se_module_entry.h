// The library's one export, "main", written once for every module.
//
//   SE_MODULE_ENTRY(MyModule)
//
// in one source file of the library defines main as one new MyModule per
// call (constructed with the host's callback), or null when its memory
// cannot be obtained, whether the allocation answers null or throws. MyModule derives from
// SEModule_base, or offers the same constructor and Record(). A library that builds its record some
// other way writes the body itself:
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

// Nothing may leave main towards the host: where exceptions are on, a
// constructor that cannot get memory of its own (std::bad_alloc from a
// member's allocation, or an operator new that throws) yields null too.
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
#define SE_MODULE_ENTRY_TRY try
#define SE_MODULE_ENTRY_CATCH \
  catch (...) {               \
    return nullptr;           \
  }
#else
#define SE_MODULE_ENTRY_TRY
#define SE_MODULE_ENTRY_CATCH
#endif

#define SE_MODULE_ENTRY(ClassName)                            \
  SE_MODULE_MAIN(host) {                                      \
    SE_MODULE_ENTRY_TRY {                                     \
      ClassName* module = new (std::nothrow) ClassName(host); \
      return module != nullptr ? module->Record() : nullptr;  \
    }                                                         \
    SE_MODULE_ENTRY_CATCH                                     \
  }
