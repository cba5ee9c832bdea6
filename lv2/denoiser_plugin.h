// "Levelhawk2 Denoiser", for DAWs: audio and control ports only. The output
// is Preroll x Output in trapezoid mode, with an optional floor; the stereo
// variant gates both channels together on max(|L|, |R|). Its latency, W - 1
// samples and the gate's look-ahead, goes out on a reportsLatency control
// port.
#pragma once

#include <lv2/core/lv2.h>

namespace levelhawk_lv2 {

const LV2_Descriptor* DenoiserMonoDescriptor();
const LV2_Descriptor* DenoiserStereoDescriptor();

}  // namespace levelhawk_lv2
