#include "audio/ogg_chain.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstring>

namespace levelhawk_tool {

int OggChainLinks(int fd) {
  // A page: "OggS", version, header type (0x02: the first page of a logical
  // stream), granule position, serial, sequence, CRC, the segment count and
  // the segment table, whose bytes sum to the body's length.
  constexpr size_t kFixedBytes = 27;
  constexpr unsigned char kFirstPage = 0x02;
  unsigned char header[kFixedBytes + 255];
  off_t at = 0;
  int links = 0;
  bool in_first_pages = false;  // among the first pages of a link's streams
  for (;;) {
    const ssize_t got = pread(fd, header, sizeof header, at);
    if (got < static_cast<ssize_t>(kFixedBytes) || std::memcmp(header, "OggS", 4) != 0) break;
    const size_t segments = header[26];
    if (static_cast<size_t>(got) < kFixedBytes + segments) break;
    const bool first_page = (header[5] & kFirstPage) != 0;
    // Streams multiplexed in one link all begin before any goes on.
    if (first_page && !in_first_pages) ++links;
    in_first_pages = first_page;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += header[kFixedBytes + i];
    at += static_cast<off_t>(kFixedBytes + segments + body);
  }
  return links;
}

}  // namespace levelhawk_tool
