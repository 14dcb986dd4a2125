#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/files.h"

namespace kavrel::platform {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// Where the chain of links that starts at `name` ends, when nothing is
// there: the name the new file gets. 0, or the error number.
int FinalTarget(const std::string& name, std::string* target) {
  *target = name;
  for (int links = 0; links < kMaxLinks; ++links) {
    struct stat st {};
    if (lstat(target->c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    std::vector<char> link(static_cast<std::size_t>(st.st_size) + 1);
    ssize_t size = readlink(target->c_str(), link.data(), link.size());
    if (size < 0 || static_cast<std::size_t>(size) >= link.size()) {
      return size < 0 ? errno : EAGAIN;
    }
    std::string next(link.data(), static_cast<std::size_t>(size));
    std::size_t slash = target->rfind('/');
    if (!next.starts_with('/') && slash != std::string::npos) {
      next.insert(0, *target, 0, slash + 1);
    }
    *target = next;
  }
  return ELOOP;
}

// Writes into a FIFO or a device as it stands: it is no file to replace.
bool WriteInto(const std::string& target, std::string_view bytes, Error* err) {
  const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Failed(err, "write", target, errno);
  File file(fd, target);
  return TryWrite(file, bytes.data(), bytes.size(), err) &&
         CloseFile(&file, err);
}

// The new file takes the owner, group and mode of the file it replaces,
// `old`. A user who may not give the file away keeps what he can: the
// group when he is in it, else his own. 0, or the error number.
int TakeOwnerAndMode(const File& file, const struct stat& old) {
  if (fchown(file.fd(), old.st_uid, old.st_gid) != 0 &&
      (errno != EPERM ||
       (fchown(file.fd(), static_cast<uid_t>(-1), old.st_gid) != 0 &&
        errno != EPERM))) {
    return errno;
  }
  // After the owner: a change of owner clears the set-id bits.
  return fchmod(file.fd(), old.st_mode & 07777) == 0 ? 0 : errno;
}

// Writes the new file beside `target` and renames it over `target`; a new
// one is made as CreateFile makes files, 0666 less the umask.
bool ReplaceWhole(const std::string& target, const struct stat* old,
                  std::string_view bytes, Error* err) {
  File temp;
  if (!CreateBeside(target, 0666, &temp, err)) return false;
  const int code = old != nullptr ? TakeOwnerAndMode(temp, *old) : 0;
  if (code != 0) {
    const std::string path = temp.name();
    temp = File();
    unlink(path.c_str());
    return Failed(err, "write", path, code);
  }
  return PlaceWhole(&temp, bytes, target, true, err);
}

bool WriteWhereItLeads(const std::string& name, std::string_view bytes,
                       Error* err) {
  struct stat st {};
  if (stat(name.c_str(), &st) == 0) {
    // The kernel follows the links, /dev/stdout's to a pipe as well.
    if (!S_ISREG(st.st_mode)) return WriteInto(name, bytes, err);
    std::vector<char> target(PATH_MAX);
    if (realpath(name.c_str(), target.data()) == nullptr) {
      return Failed(err, "write", name, errno);
    }
    return ReplaceWhole(target.data(), &st, bytes, err);
  }
  if (errno != ENOENT) return Failed(err, "write", name, errno);
  std::string target;
  const int code = FinalTarget(name, &target);
  if (code != 0) return Failed(err, "write", name, code);
  return ReplaceWhole(target, nullptr, bytes, err);
}

}  // namespace

bool ReplaceFile(const std::string& name, std::string_view bytes, Error* err) {
  // Whichever step failed, the sysop hears of the file he named.
  if (WriteWhereItLeads(name, bytes, err)) return true;
  return Failed(err, "write", name, err->code);
}

}  // namespace kavrel::platform
