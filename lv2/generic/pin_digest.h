// The digest of a module's pin table that a generated bundle carries: the
// .ttl describes the ports of one table, and the plug-in refuses a
// Module.sep whose table is another, whose ports would not be the host's.
#pragma once

#include <string>

#include "pin_table.h"

namespace se_lv2 {

// 16 lower-case hex digits: FNV-1a (64 bits) over every pin's direction,
// data type, name, default and list text, in pin order. The variables'
// addresses, which differ from instance to instance, are left out.
std::string PinTableDigest(const levelhawk_host::PinTable& table);

// The digest file's text for `digest`, and the digest that `text` holds
// (empty when it holds none).
std::string DigestFileText(const std::string& digest);
std::string DigestFromFileText(const std::string& text);

}  // namespace se_lv2
