/*
 * Backs the fuzzers' input with one anonymous file in memory, created at first use and kept open,
 * so its /proc/self/fd name stays the same for every input.
 */
#include "fuzz/fuzz_file.h"

#include <sys/mman.h>
#include <unistd.h>

namespace kavrel::fuzz {
namespace {

int MemoryFile() {
  static const int fd = memfd_create("kavrel-fuzz", 0);
  Check(fd >= 0);
  return fd;
}

}  // namespace

std::string FuzzFile(const std::uint8_t* data, std::size_t size) {
  int fd = MemoryFile();
  // Emptied first, or a shorter input would keep the tail of a longer one before it.
  Check(ftruncate(fd, 0) == 0);
  std::size_t done = 0;
  while (done < size) {
    ssize_t put = pwrite(fd, data + done, size - done, done);
    Check(put > 0);
    done += static_cast<std::size_t>(put);
  }
  return FuzzFileFolder() + FuzzFileLeaf();
}

std::string FuzzFileFolder() { return "/proc/self/fd/"; }

std::string FuzzFileLeaf() { return std::to_string(MemoryFile()); }

}  // namespace kavrel::fuzz
