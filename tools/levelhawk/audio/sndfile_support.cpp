/*
 * Maps sample formats to their bit depths and opens libsndfile on a duplicate descriptor.
 */
#include "audio/sndfile_support.h"

#include <fcntl.h>

namespace levelhawk_tool {

int PcmBits(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return 8;
    case SF_FORMAT_PCM_16:
      return 16;
    case SF_FORMAT_PCM_24:
      return 24;
    case SF_FORMAT_PCM_32:
      return 32;
    default:
      return 0;
  }
}

bool IsPcmSubtype(int subtype) {
  return PcmBits(subtype) != 0;
}

int IntegerCodeBits(int subtype) {
  if (subtype == SF_FORMAT_ULAW || subtype == SF_FORMAT_ALAW) return 16;
  return PcmBits(subtype);
}

SNDFILE* OpenOnDuplicate(int fd, int mode, SF_INFO* info) {
  const int duplicate = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) return nullptr;
  // SF_TRUE makes sf_close close the duplicate, while `fd` stays the caller's to close. Both share
  // one file offset, so reading through either moves the other.
  return sf_open_fd(duplicate, mode, info, SF_TRUE);
}

}  // namespace levelhawk_tool
