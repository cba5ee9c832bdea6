// Reading a chunk ahead gives what reading in place gives: the same chunks,
// the input's progress as of the chunk handed over, and the note of a short
// input printed once, when the chunk that met its end is taken.
#include "audio/read_ahead.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio/audio_reader.h"
#include "audio_files.h"

namespace levelhawk_tool {
namespace {

TEST(ReadAheadTest, ChunksProgressAndTheShortInputsNoteMatchReadingInPlace) {
  const std::string folder = levelhawk_tool_tests::ScratchFolder();
  const std::string whole = folder + "/whole.wav";
  levelhawk_tool_tests::Channels channels(2, std::vector<float>(10000));
  for (size_t i = 0; i < 10000; ++i) {
    channels[0][i] = levelhawk_tool_tests::OnPcmGrid(std::sin(0.01 * i) * 0.5, 16);
    channels[1][i] = levelhawk_tool_tests::OnPcmGrid(std::cos(0.03 * i) * 0.25, 16);
  }
  levelhawk_tool_tests::WriteAudio(whole, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, channels);
  // The same file cut short of what its header says: 6543 frames of 10000.
  const std::string cut = folder + "/cut.wav";
  const std::string bytes = levelhawk_tool_tests::ReadBytes(whole);
  levelhawk_tool_tests::WriteBytes(cut, bytes.substr(0, bytes.size() - (10000 - 6543) * 4));
  struct Case {
    std::string path;
    size_t chunk;
    bool short_input;
  };
  const Case cases[] = {{whole, 1000, false},
                        {whole, 999, false},
                        {cut, 1000, true},
                        {cut, 6543, true},
                        {cut, 7000, true}};
  for (const Case& c : cases) {
    AudioReader in_place(c.path, "input");
    AudioReader ahead_of(c.path, "input");
    std::vector<float> a(c.chunk * 2);
    std::vector<float> b;  // swapped with the reading's buffers
    std::string note_in_place;
    std::string note_ahead;
    {
      ReadAhead ahead(&ahead_of, c.chunk);
      for (int chunk = 0;; ++chunk) {
        testing::internal::CaptureStderr();
        const size_t got = in_place.Read(a.data(), c.chunk);
        note_in_place += testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        const size_t got_ahead = ahead.Next(&b);
        const std::string said = testing::internal::GetCapturedStderr();
        note_ahead += said;
        ASSERT_EQ(got, got_ahead) << c.path << ", chunk " << chunk;
        ASSERT_GE(b.size(), c.chunk * 2) << "room for a whole chunk";
        EXPECT_EQ(std::vector<float>(a.begin(), a.begin() + got * 2),
                  std::vector<float>(b.begin(), b.begin() + got * 2));
        EXPECT_EQ(in_place.Fraction(), ahead.Fraction()) << chunk;
        // The note comes with the chunk that met the end, not a chunk early.
        EXPECT_EQ(note_in_place, note_ahead) << c.path << ", chunk " << chunk;
        if (got < c.chunk) break;
      }
      EXPECT_EQ(0u, ahead.Next(&b));
    }
    EXPECT_EQ(c.short_input, in_place.Truncated());
    EXPECT_EQ(c.short_input, ahead_of.Truncated());
    EXPECT_EQ(c.short_input ? 1 : 0,
              static_cast<int>(std::count(note_ahead.begin(), note_ahead.end(), '\n')))
        << note_ahead;
  }
}

}  // namespace
}  // namespace levelhawk_tool
