// The progress line's text: the share done, the speed against real time and
// the time left; a stream's seconds of audio when the total is not known.
#include "engine/progress.h"

#include <gtest/gtest.h>

namespace levelhawk_tool {
namespace {

TEST(ProgressTextTest, ShowsTheShareTheRateAndTheTimeLeft) {
  const struct {
    ProgressFigures figures;
    const char* text;
  } cases[] = {
      // 40% in 2 s: 3 s left; 60 s of audio in 2 s is 30x.
      {{"levelhawk", 0.4, 60.0, 2.0, 1},
       "levelhawk [################                        ]  40%, 30.0x real time, 0:03 left"},
      {{"levelhawk", 0.5, 10.0, 4000.0, 3},
       "levelhawk [####################                    ]  50% of 3 files, 0.0x real time, "
       "1:06:40 left"},
      // Done: no time left; too early for a rate.
      {{"levelhawk", 1.0, 5.0, 2.0, 1},
       "levelhawk [########################################] 100%, 2.5x real time"},
      {{"levelhawk measuring the noise floor", 0.1, 1.0, 0.05, 1},
       "levelhawk measuring the noise floor [####                                    ]  10%"},
      {{"levelhawk", -1.0, 3725.0, 100.0, 1}, "levelhawk 1:02:05 of audio done, 37.2x real time"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, ProgressText(c.figures));
}

}  // namespace
}  // namespace levelhawk_tool
