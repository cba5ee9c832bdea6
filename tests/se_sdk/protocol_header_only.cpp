// Compiled on its own under the strictest warnings: a host can include the
// protocol header and nothing else.
#include "se_protocol.h"

int32_t ProtocolHeaderStandsAlone(const PinInfo& pin) {
  return pin.datatype;
}
