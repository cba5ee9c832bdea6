// What the host's loader requires of the Windows Module.sep, checked on its
// PE image: a 32-bit DLL whose export directory is named "Module.sep", with
// exactly one export, main, at ordinal 1, importing only system DLLs.
#pragma once

#include <string>
#include <vector>

#include "pe_image.h"

namespace pe_image {

// One text per breach; empty when the image meets every requirement.
std::vector<std::string> ModuleSepFaults(const Image& image);

}  // namespace pe_image
