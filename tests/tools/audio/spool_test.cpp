// A stream spooled for a command that reads its input twice is stored in
// its own sample format where that is exact, and reads back as the file
// itself does; a compressed file read twice is decoded once, its first
// pass kept the same way.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "audio/audio_reader.h"
#include "audio_files.h"

namespace levelhawk_tool {
namespace {

using levelhawk_tool_tests::Channels;

// The size of this process's open spool file: unlinked, so found among its
// descriptors by name.
int64_t SpoolBytes() {
  // Gives -1 when the folder cannot be opened or no spool is among the descriptors. With several
  // open, the last one listed wins, so the tests hold one at a time.
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return -1;
  int64_t bytes = -1;
  while (dirent* entry = readdir(folder)) {
    // readlink adds no terminating zero; the zeroed buffer, with its last byte held back, supplies
    // it.
    char target[4096] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    // The entries . and .. are no links, so readlink fails on them and they are passed over.
    if (readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
    const std::string name = target;
    if (name.find(".levelhawk-tmp-") == std::string::npos ||
        name.find("spool") == std::string::npos) {
      continue;
    }
    struct stat status;
    // stat follows the /proc link, which still leads to the open file; the unlinked name in target
    // would no longer find it.
    if (stat(link.c_str(), &status) == 0) bytes = static_cast<int64_t>(status.st_size);
  }
  closedir(folder);
  return bytes;
}

// Reads from where the reader stands up to its end, so a second pass needs a Rewind first. Read
// counts frames, and a frame holds one sample per channel, hence got * channels.
std::vector<float> ReadAll(AudioReader* reader) {
  const size_t channels = static_cast<size_t>(reader->Channels());
  std::vector<float> samples;
  std::vector<float> block(4096 * channels);
  while (const size_t got = reader->Read(block.data(), 4096)) {
    samples.insert(samples.end(), block.begin(),
                   block.begin() + static_cast<ptrdiff_t>(got * channels));
  }
  return samples;
}

// Each format goes through a FIFO, which cannot seek, and two passes over the spool are held
// against the same bytes read as a plain file. The spool's size tells how samples are stored:
// 30000 frames of 24 bits in two channels take 30000 * 6 = 180000 bytes, where floats would take
// 240000.
TEST(SpoolTest, AStreamIsSpooledInItsOwnSampleFormatWhereThatIsExact) {
  struct Case {
    int format;
    int bits;             // on the grid of; 0: float values
    int64_t frame_bytes;  // in the spool, two channels
  };
  const Case cases[] = {
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, 4},  {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24, 6},
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24, 6}, {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8, 2},
      {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, 8},
  };
  const std::string folder = levelhawk_tool_tests::ScratchFolder();
  const std::string fifo = folder + "/fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  for (const Case& c : cases) {
    Channels input(2);
    for (uint32_t n = 0; n < 30000; ++n) {
      for (uint32_t ch = 0; ch < 2; ++ch) {
        const double value = 0.9 * levelhawk_tool_tests::Noise(ch + 11, n);
        input[ch].push_back(c.bits != 0 ? levelhawk_tool_tests::OnPcmGrid(value, c.bits)
                                        : static_cast<float>(value));
      }
    }
    const std::string path = folder + "/in";
    levelhawk_tool_tests::WriteAudio(path, c.format, 44100, input);
    const std::string bytes = levelhawk_tool_tests::ReadBytes(path);
    // Opening a FIFO for writing waits for a reader, and a pipe holds only a limited amount, so
    // writing on the reader's own thread would block for good.
    std::thread writer([&] {
      const int fd = open(fifo.c_str(), O_WRONLY);
      if (fd < 0) return;
      size_t done = 0;
      while (done < bytes.size()) {
        // write may take only part of what it is given, so the loop goes on from done.
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) break;
        done += static_cast<size_t>(wrote);
      }
      // Closing the write end is what lets the reader see the end of the stream.
      close(fd);
    });
    AudioReader piped(fifo, "input");
    piped.MakeSeekable();
    // The thread uses bytes by reference, so it has to be joined before this round of the loop
    // ends.
    writer.join();
    EXPECT_EQ(30000, piped.Frames());
    EXPECT_EQ(30000 * c.frame_bytes, SpoolBytes()) << c.format;
    EXPECT_EQ(c.format, piped.Format());
    AudioReader file(path, "input");
    const std::vector<float> expected = ReadAll(&file);
    EXPECT_EQ(expected, ReadAll(&piped)) << c.format;
    piped.Rewind();
    EXPECT_EQ(expected, ReadAll(&piped)) << c.format << ", read again";
  }
}

// KeepForRewind comes before the first read, and the file is overwritten with other samples
// between the passes. A second pass equal to the first must then come from the spool, and a
// differing one from the file.
TEST(SpoolTest, ACompressedFileReadTwiceIsKeptFromItsFirstPassAndAPlainFileIsNot) {
  struct Case {
    int format;
    int bits;             // on the grid of; 0: float values
    int64_t frame_bytes;  // in the spool, two channels; 0: nothing kept
  };
  // Vorbis has no PCM grid, so its decoded samples are kept as floats: 2 channels * 4 bytes = 8.
  const Case cases[] = {
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16, 4}, {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24, 6},
      {SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0, 8},   {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, 0},
      {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, 0},
  };
  const std::string folder = levelhawk_tool_tests::ScratchFolder();
  // The seeds 5 and 9 give the channels 5 and 6 in one file and 9 and 10 in the other, so the two
  // have no noise channel in common.
  const auto samples = [](const Case& c, uint32_t seed) {
    Channels input(2);
    for (uint32_t n = 0; n < 30000; ++n) {
      for (uint32_t ch = 0; ch < 2; ++ch) {
        const double value = 0.5 * levelhawk_tool_tests::Noise(ch + seed, n);
        input[ch].push_back(c.bits != 0 ? levelhawk_tool_tests::OnPcmGrid(value, c.bits)
                                        : static_cast<float>(value));
      }
    }
    return input;
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string path = folder + "/in" + std::to_string(index);
    const std::string other = folder + "/other" + std::to_string(index++);
    levelhawk_tool_tests::WriteAudio(path, c.format, 44100, samples(c, 5));
    levelhawk_tool_tests::WriteAudio(other, c.format, 44100, samples(c, 9));
    AudioReader reader(path, "input");
    reader.KeepForRewind();
    const std::vector<float> first = ReadAll(&reader);
    ASSERT_EQ(60000u, first.size()) << c.format;
    // The file changes under the reader: a kept pass does not see it.
    levelhawk_tool_tests::WriteBytes(path, levelhawk_tool_tests::ReadBytes(other));
    reader.Rewind();
    // Where nothing is kept, SpoolBytes must find no spool at all, hence -1 and not 0.
    EXPECT_EQ(c.frame_bytes != 0 ? 30000 * c.frame_bytes : -1, SpoolBytes()) << c.format;
    const std::vector<float> second = ReadAll(&reader);
    if (c.frame_bytes != 0) {
      EXPECT_EQ(first, second) << c.format;
      EXPECT_EQ(c.format, reader.Format());
      EXPECT_EQ(30000, reader.Frames());
    } else {
      EXPECT_NE(first, second) << c.format << ": read again from the file";
    }
  }
}

// Only the tail is cut off, so the header in front stays as written for the whole file. The kept
// pass has to repeat the shortened audio and still report it as truncated.
TEST(SpoolTest, ACutCompressedFileGivesWhatItHoldsOnBothPasses) {
  Channels input(1);
  for (uint32_t n = 0; n < 200000; ++n) {
    input[0].push_back(
        levelhawk_tool_tests::OnPcmGrid(0.7 * levelhawk_tool_tests::Noise(3, n), 16));
  }
  const std::string folder = levelhawk_tool_tests::ScratchFolder();
  const std::string whole = folder + "/whole.flac";
  levelhawk_tool_tests::WriteAudio(whole, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, input);
  const std::string bytes = levelhawk_tool_tests::ReadBytes(whole);
  const std::string cut = folder + "/cut.flac";
  levelhawk_tool_tests::WriteBytes(cut, bytes.substr(0, bytes.size() * 6 / 10));
  AudioReader reader(cut, "input");
  reader.KeepForRewind();
  const std::vector<float> first = ReadAll(&reader);
  ASSERT_TRUE(reader.Truncated());
  ASSERT_GT(first.size(), 0u);
  // The std::equal below reads first.size() samples from input[0], so a longer first must stop the
  // test here.
  ASSERT_LT(first.size(), input[0].size());
  // What was read is the file's start, sample for sample.
  EXPECT_TRUE(std::equal(first.begin(), first.end(), input[0].begin()));
  reader.Rewind();
  EXPECT_EQ(first, ReadAll(&reader));
  EXPECT_TRUE(reader.Truncated());
  // After the rewind the length is that of the samples really read; with one channel, samples and
  // frames are the same number.
  EXPECT_EQ(static_cast<int64_t>(first.size()), reader.Frames());
}

}  // namespace
}  // namespace levelhawk_tool
