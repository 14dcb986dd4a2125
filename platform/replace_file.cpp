#include "platform/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace kavrel::platform {
namespace {

// The process's umask; reading it means setting it, so it is set back.
mode_t CurrentUmask() {
  mode_t mask = umask(022);
  umask(mask);
  return mask;
}

bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool ReplaceFile(const std::string& name, std::string_view bytes, int* error) {
  std::vector<char> temp(name.begin(), name.end());
  for (char c : std::string_view(".XXXXXX")) temp.push_back(c);
  temp.push_back('\0');
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    *error = errno;
    return false;
  }
  bool written = fchmod(fd, 0666 & ~CurrentUmask()) == 0 &&
                 WriteAll(fd, bytes) && fsync(fd) == 0;
  int code = errno;
  if (close(fd) != 0 && written) {
    written = false;
    code = errno;
  }
  if (written && rename(temp.data(), name.c_str()) == 0) return true;
  if (written) code = errno;
  unlink(temp.data());
  *error = code;
  return false;
}

}  // namespace kavrel::platform
