#pragma once

#include "se_protocol.h"

// The library's one export, named "main" in the export table: one new
// EnvelopeGateModule per call, or null when its memory cannot be obtained.
// g++ refuses a function called main that returns a pointer, so the C++ name
// differs and the export name is set by the linker (ELF: an asm label and a
// version script; Windows: the .def file).
#if defined(_WIN32)
extern "C" SEModuleRecord* SE_CALL levelhawk_main(HostCallback host);
#else
extern "C" __attribute__((visibility("default"))) SEModuleRecord* levelhawk_main(
    HostCallback host) __asm__("main");
#endif
