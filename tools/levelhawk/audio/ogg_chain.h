// Chained Ogg files: one logical stream after another in one file, as
// streaming radio and joined downloads make them. libsndfile reads the
// first alone; this counts them, so that the rest is not lost unsaid.
#pragma once

namespace levelhawk_tool {

// The links of the chain in the Ogg file on `fd` (read with pread, the
// offset untouched): 1 for a plain Ogg file, more for a chained one; 0 when
// the bytes are no Ogg pages from the start. Page headers only are read;
// the count stops at the first byte that is no page.
int OggChainLinks(int fd);

}  // namespace levelhawk_tool
