/*
 * Reads, writes, lists and moves files that other programs may touch at the same moment, so checks
 * are made on an open descriptor or left to one system call where possible. Whole-file writes go
 * through a neighbouring temporary file, while flag files and appended lines are written straight
 * to their own names. Moving falls back on the whole-file reader and writer when a rename cannot
 * cross file systems. Steps are chained with &&, so the first failure stops the rest and its error
 * is the one reported.
 */
#include "platform/spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files.h"

namespace kavrel::platform {

bool WriteWholeFile(const std::string& name, std::string_view bytes,
                    unsigned mode, bool replace, Error* err) {
  File temp;
  return CreateBeside(name, mode, &temp, err) &&
         PlaceWhole(&temp, bytes, name, replace, err) &&
         SyncFolderOf(name, err);
}

bool ReadRegularFile(const std::string& name, std::uint64_t limit,
                     std::string* bytes, unsigned* mode, Error* err) {
  // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; the pipe is then refused
  // below as not regular.
  const int fd =
      open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Failed(err, "open", name, errno);
  // The file is only read: its close loses nothing.
  const File file(fd, name);
  struct stat st {};
  int code = 0;
  // Asks the descriptor, not the name, so the checks hold for the very file that is read even if
  // the name is replaced meanwhile.
  if (fstat(fd, &st) != 0) {
    code = errno;
  } else if (!S_ISREG(st.st_mode)) {
    code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else if (static_cast<std::uint64_t>(st.st_size) > limit) {
    code = EFBIG;
  }
  if (code != 0) return Failed(err, "read", name, code);
  *mode = st.st_mode & 07777;
  bytes->resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  bool read = TryReadAt(file, 0, bytes->data(), bytes->size(), &got, err);
  // A file that shrank after fstat gives fewer bytes than its size promised; the unfilled tail is
  // cut off.
  bytes->resize(got);
  return read;
}

bool RegularFileSize(const std::string& name, std::uint64_t* size) {
  struct stat st {};
  if (lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool CreateFlagFile(const std::string& name, std::string_view bytes,
                    bool* taken, Error* err) {
  *taken = false;
  File file;
  if (!CreateFile(name, 0664, false, &file, err)) {
    *taken = err->code == EEXIST;
    return false;
  }
  if (TryWrite(file, bytes.data(), bytes.size(), err) && SyncFile(file, err) &&
      CloseFile(&file, err)) {
    return true;
  }
  // Reached only after this call created the file, so a flag found already there stays; a
  // half-made one would keep others off.
  file = File();
  unlink(name.c_str());
  return false;
}

namespace {

// The last byte of the regular file `file`, a line end for an empty one.
bool LastByte(const File& file, char* last, Error* err) {
  struct stat st {};
  if (fstat(file.fd(), &st) != 0)
    return Failed(err, "write", file.name(), errno);
  if (!S_ISREG(st.st_mode)) return Failed(err, "write", file.name(), EINVAL);
  *last = '\n';
  if (st.st_size == 0) return true;
  std::size_t got = 0;
  if (!TryReadAt(file, static_cast<std::uint64_t>(st.st_size) - 1, last, 1,
                 &got, err)) {
    // Reported as a failed write, since the caller is appending and the read is only a step of
    // that.
    return Failed(err, "write", file.name(), err->code);
  }
  return got == 1 || Failed(err, "write", file.name(), EIO);
}

}  // namespace

bool AppendLines(const std::string& name, std::string_view bytes, Error* err) {
  File file;
  char last = '\n';
  if (!CreateFile(name, 0664, true, &file, err) ||
      !LastByte(file, &last, err)) {
    return false;
  }
  // After a file ending in "abc", the bytes "x\n" go out as "\nx\n"; after a line end or in an
  // empty file, unchanged.
  std::string text = last == '\n' ? "" : "\n";
  text += bytes;
  // One write: the file is opened to append, so that each write lands at
  // its end whatever other writers do.
  return TryWrite(file, text.data(), text.size(), err) && SyncFile(file, err) &&
         CloseFile(&file, err);
}

bool ListFolder(const std::string& path, std::vector<std::string>* names,
                Error* err) {
  names->clear();
  DIR* folder = opendir(path.c_str());
  if (folder == nullptr) return Failed(err, "open", path, errno);
  // readdir returns null both at the end and on a fault; only errno, cleared beforehand, tells
  // them apart.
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

bool MakeFolder(const std::string& path, Error* err) {
  if (mkdir(path.c_str(), 0775) == 0) return true;
  int code = errno;
  struct stat st {};
  // lstat does not follow a link, so a link to a folder still fails with EEXIST.
  if (code == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return true;
  }
  return Failed(err, "create", path, code);
}

bool MoveFile(const std::string& from, const std::string& to, Error* err) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EXDEV) return Failed(err, "move", from, errno);
  // Another file system: a copy made whole, then the original goes.
  std::string bytes;
  unsigned mode = 0;
  // The original is removed last, once the copy is synced in place; if that removal fails, both
  // names remain.
  return ReadRegularFile(from, UINT64_MAX, &bytes, &mode, err) &&
         WriteWholeFile(to, bytes, mode, false, err) && RemoveFile(from, err);
}

void SleepMilliseconds(int milliseconds) {
  // 1500 gives 1 second and 500000000 nanoseconds.
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // A signal cuts the wait short; the rest is waited for.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

std::string ProcessIdText() { return std::to_string(getpid()); }

}  // namespace kavrel::platform
