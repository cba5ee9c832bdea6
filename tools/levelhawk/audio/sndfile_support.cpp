#include "audio/sndfile_support.h"

#include <fcntl.h>

namespace levelhawk_tool {

bool IsPcmSubtype(int subtype) {
  return subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8 ||
         subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32;
}

SNDFILE* OpenOnDuplicate(int fd, int mode, SF_INFO* info) {
  const int duplicate = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) return nullptr;
  return sf_open_fd(duplicate, mode, info, SF_TRUE);
}

}  // namespace levelhawk_tool
