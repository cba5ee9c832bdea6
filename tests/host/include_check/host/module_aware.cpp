// A host file that knows the module: what the include check refuses.
#include "pin_table.h"
#include "length_conversions.h"
