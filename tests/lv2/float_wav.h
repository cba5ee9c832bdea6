// Float WAV files for the hosts, so that nothing is rounded on the way.
#pragma once

#include <string>
#include <vector>

namespace levelhawk_lv2_test {

using Channels = std::vector<std::vector<float>>;  // [channel][sample]

void WriteFloatWav(const std::string& path, int sample_rate, const Channels& channels);
// Throws when the file cannot be read.
Channels ReadWav(const std::string& path, int* sample_rate = nullptr);

}  // namespace levelhawk_lv2_test
