#include "module_main.h"

#include <new>

#include "EnvelopeGateModule.h"

SEModuleRecord* SE_CALL levelhawk_main(HostCallback host) {
  EnvelopeGateModule* module = new (std::nothrow) EnvelopeGateModule(host);
  return module != nullptr ? module->Record() : nullptr;
}
