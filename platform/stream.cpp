#include "platform/stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kavrel::platform {
namespace {

constexpr std::size_t kChunk = 4096;

}  // namespace

int SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  // A descriptor that keeps waiting only makes the relay slower to pass
  // the other side's bytes on; it still passes them.
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

void RestoreStatusFlags(int fd, int flags) {
  // The flags that F_GETFL itself gave go back on the same descriptor.
  if (flags >= 0) fcntl(fd, F_SETFL, flags);
}

ReadResult ReadSome(int fd, std::string* into) {
  char buffer[kChunk];
  ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) {
    into->assign(buffer, static_cast<std::size_t>(got));
    return ReadResult::kData;
  }
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
    return ReadResult::kNothing;
  }
  return ReadResult::kEnd;
}

bool WriteStandardOutput(std::string_view bytes, Error* err) {
  std::size_t done = 0;
  int code = std::fflush(stdout) == 0 ? 0 : errno;
  while (code == 0 && done < bytes.size()) {
    ssize_t put =
        write(kStandardOutput, bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put == 0 || errno != EINTR) {
      code = put < 0 ? errno : EIO;
    }
  }
  return code == 0 || Failed(err, "write", "standard output", code);
}

bool WriteSome(int fd, std::string* pending) {
  ssize_t written = write(fd, pending->data(), pending->size());
  if (written > 0) {
    pending->erase(0, static_cast<std::size_t>(written));
    return true;
  }
  return written < 0 && (errno == EAGAIN || errno == EINTR);
}

}  // namespace kavrel::platform
