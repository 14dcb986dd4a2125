#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/files.h"

namespace kavrel::platform {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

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

// Where the chain of links that starts at `name` ends, when nothing is
// there: the name the new file gets.
bool FinalTarget(const std::string& name, std::string* target, int* error) {
  *target = name;
  for (int links = 0; links < kMaxLinks; ++links) {
    struct stat st {};
    if (lstat(target->c_str(), &st) != 0) {
      if (errno == ENOENT) return true;
      *error = errno;
      return false;
    }
    if (!S_ISLNK(st.st_mode)) return true;
    std::vector<char> link(static_cast<std::size_t>(st.st_size) + 1);
    ssize_t size = readlink(target->c_str(), link.data(), link.size());
    if (size < 0 || static_cast<std::size_t>(size) >= link.size()) {
      *error = size < 0 ? errno : EAGAIN;
      return false;
    }
    std::string next(link.data(), static_cast<std::size_t>(size));
    std::size_t slash = target->rfind('/');
    if (!next.starts_with('/') && slash != std::string::npos) {
      next.insert(0, *target, 0, slash + 1);
    }
    *target = next;
  }
  *error = ELOOP;
  return false;
}

// Writes into a FIFO or a device as it stands: it is no file to replace.
bool WriteInto(const std::string& target, std::string_view bytes, int* error) {
  int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  bool written = WriteAll(fd, bytes);
  int code = errno;
  if (close(fd) != 0 && written) {
    written = false;
    code = errno;
  }
  if (!written) *error = code;
  return written;
}

// The new file's owner, group and mode: those of the file it replaces
// (`old`), or a new file's. A user who may not give the file away keeps
// what he can: the group when he is in it, else his own.
bool TakeOwnerAndMode(const File& file, const struct stat* old, int* error) {
  if (old == nullptr) {
    if (fchmod(file.fd, 0666 & ~CurrentUmask()) != 0) {
      *error = errno;
      return false;
    }
    return GiveToFolderOwner(file, error);
  }
  if (fchown(file.fd, old->st_uid, old->st_gid) != 0 &&
      (errno != EPERM ||
       (fchown(file.fd, static_cast<uid_t>(-1), old->st_gid) != 0 &&
        errno != EPERM))) {
    *error = errno;
    return false;
  }
  // After the owner: a change of owner clears the set-id bits.
  if (fchmod(file.fd, old->st_mode & 07777) != 0) {
    *error = errno;
    return false;
  }
  return true;
}

// Writes the new file beside `target` and renames it over `target`.
bool ReplaceWhole(const std::string& target, const struct stat* old,
                  std::string_view bytes, int* error) {
  std::vector<char> temp(target.begin(), target.end());
  for (char c : std::string_view(".XXXXXX")) temp.push_back(c);
  temp.push_back('\0');
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    *error = errno;
    return false;
  }
  int code = 0;
  bool written = TakeOwnerAndMode(File{fd, temp.data()}, old, &code);
  if (written && (!WriteAll(fd, bytes) || fsync(fd) != 0)) {
    written = false;
    code = errno;
  }
  if (close(fd) != 0 && written) {
    written = false;
    code = errno;
  }
  if (written && rename(temp.data(), target.c_str()) == 0) return true;
  if (written) code = errno;
  unlink(temp.data());
  *error = code;
  return false;
}

}  // namespace

bool ReplaceFile(const std::string& name, std::string_view bytes, int* error) {
  struct stat st {};
  if (stat(name.c_str(), &st) == 0) {
    // The kernel follows the links, /dev/stdout's to a pipe as well.
    if (!S_ISREG(st.st_mode)) return WriteInto(name, bytes, error);
    std::vector<char> target(PATH_MAX);
    if (realpath(name.c_str(), target.data()) == nullptr) {
      *error = errno;
      return false;
    }
    return ReplaceWhole(target.data(), &st, bytes, error);
  }
  std::string target;
  if (errno != ENOENT) {
    *error = errno;
    return false;
  }
  return FinalTarget(name, &target, error) &&
         ReplaceWhole(target, nullptr, bytes, error);
}

}  // namespace kavrel::platform
