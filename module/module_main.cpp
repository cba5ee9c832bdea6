// The library's one export, main: one new EnvelopeGateModule per call, or
// null when its memory cannot be obtained.
#include "EnvelopeGateModule.h"
#include "se_module_entry.h"

SE_MODULE_ENTRY(EnvelopeGateModule)
