#include "platform/spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/files.h"
#include "platform/process.h"

namespace kavrel::platform {
namespace {

constexpr int kNewFileFlags =
    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Writes, syncs and closes the new file `fd`; on failure errno tells why.
bool FillNewFile(int fd, std::string_view bytes) {
  bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
  int code = errno;
  if (close(fd) != 0 && written) return false;
  errno = code;
  return written;
}

// A name beside `name` that no other writer uses: the process id and a
// count of this process's own.
std::string TempNameBeside(const std::string& name) {
  static std::atomic<unsigned> count{0};
  return name + "." + ProcessIdText() + "-" + std::to_string(++count) + ".tmp";
}

bool PutInPlace(const std::string& temp, const std::string& name,
                bool replace) {
  if (replace) return rename(temp.c_str(), name.c_str()) == 0;
  if (link(temp.c_str(), name.c_str()) != 0) return false;
  // The new name holds the file now; the temporary one only goes.
  unlink(temp.c_str());
  return true;
}

}  // namespace

bool WriteWholeFile(const std::string& name, std::string_view bytes,
                    unsigned mode, bool replace, std::string* err) {
  std::string temp = TempNameBeside(name);
  int fd = open(temp.c_str(), kNewFileFlags, static_cast<mode_t>(mode));
  if (fd < 0) return Failed(err, "create", temp, errno);
  if (!FillNewFile(fd, bytes)) {
    int code = errno;
    unlink(temp.c_str());
    return Failed(err, "write", temp, code);
  }
  if (!PutInPlace(temp, name, replace)) {
    int code = errno;
    unlink(temp.c_str());
    return Failed(err, "create", name, code);
  }
  int code = 0;
  if (!SyncFolderOf(name, &code)) return Failed(err, "sync", name, code);
  return true;
}

bool ReadRegularFile(const std::string& name, std::uint64_t limit,
                     std::string* bytes, unsigned* mode, std::string* err) {
  int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Failed(err, "open", name, errno);
  struct stat st {};
  int code = 0;
  if (fstat(fd, &st) != 0) {
    code = errno;
  } else if (!S_ISREG(st.st_mode)) {
    code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else if (static_cast<std::uint64_t>(st.st_size) > limit) {
    code = EFBIG;
  }
  bool read_all = code == 0;
  if (read_all) {
    *mode = st.st_mode & 07777;
    bytes->resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    File file{fd, name};
    read_all = TryReadAt(file, 0, bytes->data(), bytes->size(), &got, &code);
    bytes->resize(got);
  }
  // The file was only read: its close loses nothing.
  close(fd);
  return read_all || Failed(err, "read", name, code);
}

bool RegularFileSize(const std::string& name, std::uint64_t* size) {
  struct stat st {};
  if (lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool CreateFlagFile(const std::string& name, std::string_view bytes,
                    bool* taken, std::string* err) {
  *taken = false;
  int fd = open(name.c_str(), kNewFileFlags, 0664);
  if (fd < 0 && errno == EEXIST) {
    *taken = true;
    return false;
  }
  if (fd < 0) return Failed(err, "create", name, errno);
  if (!FillNewFile(fd, bytes)) {
    int code = errno;
    unlink(name.c_str());
    return Failed(err, "write", name, code);
  }
  return true;
}

bool AppendLines(const std::string& name, std::string_view bytes,
                 std::string* err) {
  int fd = open(name.c_str(),
                O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0664);
  if (fd < 0) return Failed(err, "open", name, errno);
  struct stat st {};
  char last = '\n';
  int code = 0;
  if (fstat(fd, &st) != 0) {
    code = errno;
  } else if (!S_ISREG(st.st_mode)) {
    code = EINVAL;
  } else if (st.st_size > 0) {
    ssize_t got = pread(fd, &last, 1, st.st_size - 1);
    if (got != 1) code = got < 0 ? errno : EIO;
  }
  if (code == 0) {
    std::string text = last == '\n' ? "" : "\n";
    text += bytes;
    if (!WriteAll(fd, text) || fsync(fd) != 0) code = errno;
  }
  if (close(fd) != 0 && code == 0) code = errno;
  return code == 0 || Failed(err, "write", name, code);
}

bool ListFolder(const std::string& path, std::vector<std::string>* names,
                std::string* err) {
  names->clear();
  DIR* folder = opendir(path.c_str());
  if (folder == nullptr) return Failed(err, "open", path, errno);
  errno = 0;
  while (dirent* entry = readdir(folder)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
  }
  int code = errno;
  // The folder was only read: its close loses nothing.
  closedir(folder);
  if (code != 0) return Failed(err, "read", path, code);
  std::sort(names->begin(), names->end());
  return true;
}

bool MakeFolder(const std::string& path, std::string* err) {
  if (mkdir(path.c_str(), 0775) == 0) return true;
  int code = errno;
  struct stat st {};
  if (code == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return true;
  }
  return Failed(err, "create", path, code);
}

bool MoveFile(const std::string& from, const std::string& to,
              std::string* err) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EXDEV) return Failed(err, "move", from, errno);
  // Another file system: a copy made whole, then the original goes.
  std::string bytes;
  unsigned mode = 0;
  if (!ReadRegularFile(from, UINT64_MAX, &bytes, &mode, err) ||
      !WriteWholeFile(to, bytes, mode, false, err)) {
    return false;
  }
  int code = 0;
  return RemoveFile(from, &code) || Failed(err, "remove", from, code);
}

void SleepMilliseconds(int milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // A signal cuts the wait short; the rest is waited for.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

std::string ProcessIdText() { return std::to_string(getpid()); }

}  // namespace kavrel::platform
