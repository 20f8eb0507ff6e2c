#include "pipe.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace velquor::cli {

void widen_pipe(int fd, int bytes) {
#ifdef F_SETPIPE_SZ
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
  const int size = ::fcntl(fd, F_GETPIPE_SZ);
  // A pipe its owner widened further is never narrowed.
  if (size < 0 || size >= bytes) return;
  (void)::fcntl(fd, F_SETPIPE_SZ, bytes);
#else
  (void)fd;
  (void)bytes;
#endif
}

}  // namespace velquor::cli
