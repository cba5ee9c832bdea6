// The library's one export, main: one new SlewLimiterModule per call.
#include "SlewLimiterModule.h"
#include "se_module_entry.h"

SE_MODULE_ENTRY(SlewLimiterModule)
