#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/ascii.h"
#include "platform/line.h"
#include "platform/process.h"

namespace kavrel::platform {
namespace {

constexpr std::size_t kReadChunk = 65536;
// The report goes out in large writes: the kernel takes a file's new
// pages for a quarter of a megabyte at a time for markedly less than
// 64 KB at a time, and the buffer still stays in the processor's cache.
constexpr std::size_t kWriteChunk = std::size_t{256} << 10;
// While a lock is waited for, the wait is interrupted this often to look
// at the line and the clock.
constexpr long kLockTickMicroseconds = 200000;

void OnLockTick(int) {}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder part of a path, "." for a bare name.
std::string FolderOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

bool TryWrite(const File& file, const char* bytes, std::size_t count,
              int* error) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t put = write(file.fd, bytes + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      *error = put < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string Join(const std::string& dir, std::string_view part) {
  if (dir.empty()) return std::string(part);
  if (dir.back() == '/') return dir + std::string(part);
  return dir + "/" + std::string(part);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` that spells `part` in another letter case; when
// several do, the first in byte order, so the choice does not depend on
// the order of the directory.
std::string CaseInsensitiveMatch(const std::string& dir,
                                 std::string_view part) {
  std::string best;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return best;
  while (dirent* entry = readdir(d)) {
    std::string_view name = entry->d_name;
    if (SameIgnoringCase(name, part) && (best.empty() || name < best)) {
      best = std::string(name);
    }
  }
  // The folder was only read: its close loses nothing.
  closedir(d);
  return best;
}

}  // namespace

bool TextNextBlock(TextReader* reader) {
  if (reader->ended) return false;
  std::uint64_t left =
      reader->size > reader->offset ? reader->size - reader->offset : 0;
  std::size_t wanted = left < kReadChunk ? left : kReadChunk;
  reader->buffer.resize(wanted);
  std::size_t got =
      ReadAt(reader->file, reader->offset, reader->buffer.data(), wanted);
  reader->buffer.resize(got);
  reader->offset += got;
  reader->pos = 0;
  if (got == 0) reader->ended = true;
  // A Ctrl-Z ends the file: the block ends there, and nothing is read
  // after it.
  if (const void* ctrl_z = std::memchr(reader->buffer.data(), kCtrlZ, got)) {
    reader->buffer.resize(static_cast<const char*>(ctrl_z) -
                          reader->buffer.data());
    reader->ended = true;
  }
  return reader->pos < reader->buffer.size();
}

namespace {

// Reads one line into `*line`, whose memory is used again, across as many
// blocks as it takes.
void ReadLineInto(TextReader* reader, std::size_t max_chars,
                  std::string* line) {
  line->clear();
  while (!TextAtEnd(reader)) {
    const LineInBlock found = FindLineEnd(*reader);
    if (line->size() < max_chars) {
      line->append(found.block.data(),
                   std::min(found.length, max_chars - line->size()));
    }
    reader->pos += found.length;
    // The line goes on in the next block.
    if (found.length == found.block.size()) continue;
    ++reader->pos;
    if (found.ends_in_cr && !TextAtEnd(reader) &&
        reader->buffer[reader->pos] == '\n') {
      ++reader->pos;
    }
    return;
  }
}

// A folder found once, for the run (SettleFolderOf): as formed, and as
// found on the disk.
struct SettledFolder {
  std::string formed;
  std::string found;
};

std::vector<SettledFolder> settled_folders;

// The folder part of a name: up to its last separator, with it; "" for a
// name in the current folder.
std::string_view FolderPartOf(std::string_view name) {
  std::size_t last = name.find_last_of("/\\");
  return last == std::string_view::npos ? std::string_view()
                                        : name.substr(0, last + 1);
}

bool IsFolder(std::string_view path) {
  struct stat st {};
  return stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `formed` found part by part from `result`, a folder as found ("" for the
// current folder).
std::string ResolveFrom(std::string result, std::string_view formed) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= formed.size(); ++i) {
    if (i == formed.size() || IsSeparator(formed[i])) {
      if (i > start) parts.push_back(formed.substr(start, i - start));
      start = i + 1;
    }
  }
  bool matching = true;
  for (std::string_view part : parts) {
    std::string exact = Join(result, part);
    if (!matching || part == "." || part == ".." || Exists(exact)) {
      result = exact;
      continue;
    }
    std::string other = CaseInsensitiveMatch(result, part);
    if (other.empty()) {
      // Nothing further down can exist either.
      matching = false;
      result = exact;
    } else {
      result = Join(result, other);
    }
  }
  return result;
}

}  // namespace

std::string ResolveDosName(std::string_view formed) {
  // A name in a settled folder is looked up in the folder found alone.
  const SettledFolder* in = nullptr;
  for (const SettledFolder& folder : settled_folders) {
    if (formed.starts_with(folder.formed) &&
        (in == nullptr || folder.formed.size() > in->formed.size())) {
      in = &folder;
    }
  }
  if (in != nullptr) {
    return ResolveFrom(in->found, formed.substr(in->formed.size()));
  }
  return ResolveFrom(!formed.empty() && IsSeparator(formed[0]) ? "/" : "",
                     formed);
}

void SettleFolderOf(std::string_view formed, std::string_view given) {
  const std::string_view folder = FolderPartOf(formed);
  // The current folder is read as it is: there is nothing to find.
  if (folder.empty()) return;
  const std::string_view given_folder = FolderPartOf(given);
  std::string found = IsFolder(given_folder) ? std::string(given_folder)
                      : IsFolder(folder)     ? std::string(folder)
                                             : ResolveDosName(folder);
  settled_folders.push_back({std::string(folder), std::move(found)});
}

std::string FolderPrefix(std::string_view path) {
  std::string prefix(path);
  if (!prefix.empty() && !IsSeparator(prefix.back())) prefix += '/';
  return prefix;
}

namespace {

bool IsLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool MayCreate(OpenMode mode) {
  return mode == OpenMode::kCreate || mode == OpenMode::kCreateNew ||
         mode == OpenMode::kCreatePrivate || mode == OpenMode::kTruncate;
}

int OpenFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead:
      return O_RDONLY;
    case OpenMode::kReadNoLink:
      return O_RDONLY | O_NOFOLLOW;
    case OpenMode::kReadWrite:
    case OpenMode::kCreate:
    case OpenMode::kCreateNew:
    case OpenMode::kCreatePrivate:
      return O_RDWR | O_NOFOLLOW;
    case OpenMode::kTruncate:
      break;
  }
  return O_WRONLY | O_TRUNC;
}

// Opens `path` in `mode`; `*created` tells whether this call made the
// file, which is tried first, with O_EXCL, where the mode may make it.
int OpenPath(const std::string& path, OpenMode mode, bool* created) {
  // A data file never makes a terminal the controlling one, and opening it
  // does not wait (for a FIFO without a writer, or a serial line without
  // carrier); it is then used with ordinary, waiting reads and writes. The
  // report may go to a FIFO whose reader comes later.
  int flags = OpenFlags(mode) | O_CLOEXEC | O_NOCTTY;
  if (mode != OpenMode::kTruncate) flags |= O_NONBLOCK;
  mode_t permissions = mode == OpenMode::kCreatePrivate ? 0600
                       : mode == OpenMode::kTruncate    ? 0666
                                                        : 0664;
  *created = false;
  if (!MayCreate(mode)) return open(path.c_str(), flags);
  int fd = open(path.c_str(), flags | O_CREAT | O_EXCL, permissions);
  *created = fd >= 0;
  if (fd >= 0 || errno != EEXIST || mode == OpenMode::kCreateNew ||
      mode == OpenMode::kCreatePrivate) {
    return fd;
  }
  return open(path.c_str(), flags | O_CREAT, permissions);
}

// A descriptor that OpenFile cannot hand out: closed unused, which loses
// nothing, so its close is not looked at; a file it made is removed.
bool Refuse(int fd, const std::string& path, bool created, int code,
            int* error) {
  close(fd);
  if (created) unlink(path.c_str());
  *error = code;
  return false;
}

}  // namespace

bool OpenFile(std::string_view name, OpenMode mode, File* file, int* error) {
  std::string path = ResolveDosName(name);
  file->fd = -1;
  file->name = path.empty() ? std::string(name) : path;
  if (path.empty()) {
    *error = ENOENT;
    return false;
  }
  bool created = false;
  int fd = OpenPath(path, mode, &created);
  if (fd < 0) {
    // O_EXCL meets a link as anything else that is there.
    *error = errno == EEXIST && IsLink(path) ? ELOOP : errno;
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) return Refuse(fd, path, created, errno, error);
  if (S_ISDIR(st.st_mode)) return Refuse(fd, path, created, EISDIR, error);
  int status_flags = fcntl(fd, F_GETFL);
  if (status_flags < 0 || fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
    return Refuse(fd, path, created, errno, error);
  }
  int code = 0;
  if (created && !GiveToFolderOwner(File{fd, path}, &code)) {
    return Refuse(fd, path, created, code, error);
  }
  file->fd = fd;
  return true;
}

bool GiveToFolderOwner(const File& file, int* error) {
  // A sysop's test visit as root must not leave files that the board's
  // user can no longer write.
  if (geteuid() != 0) return true;
  struct stat folder {};
  if (stat(FolderOf(file.name).c_str(), &folder) != 0) {
    *error = errno;
    return false;
  }
  if (folder.st_uid == 0) return true;
  if (fchown(file.fd, folder.st_uid, folder.st_gid) != 0) {
    *error = errno;
    return false;
  }
  return true;
}

void CloseFile(File* file) {
  if (file->fd < 0) return;
  int fd = file->fd;
  file->fd = -1;
  if (close(fd) != 0 && errno != EINTR) FileFault("close", file->name, errno);
}

std::uint64_t FileSize(const File& file) {
  std::uint64_t size = 0;
  int error = 0;
  if (!TryFileSize(file, &size, &error)) FileFault("read", file.name, error);
  return size;
}

bool TryFileSize(const File& file, std::uint64_t* size, int* error) {
  FileStamp stamp;
  if (!TryFileStamp(file, &stamp, error)) return false;
  *size = stamp.size;
  return true;
}

bool TryFileStamp(const File& file, FileStamp* stamp, int* error) {
  struct stat st {};
  if (fstat(file.fd, &st) != 0) {
    *error = errno;
    return false;
  }
  stamp->device = static_cast<std::uint64_t>(st.st_dev);
  stamp->inode = static_cast<std::uint64_t>(st.st_ino);
  stamp->size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

LockWait LockFile(const File& file, LockKind kind, bool watch_line,
                  int* error) {
  struct flock lock {};
  lock.l_type = kind == LockKind::kShared ? F_RDLCK : F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however far it grows
  if (fcntl(file.fd, F_SETLK, &lock) == 0) return LockWait::kLocked;
  if (errno != EACCES && errno != EAGAIN) {
    *error = errno;
    return LockWait::kFailed;
  }
  // A waiting lock that a timer interrupts: between two ticks the process
  // sleeps in the kernel's queue for the lock, and gets it the moment it
  // is free; at each tick the line and the clock are looked at.
  struct sigaction tick {};
  struct sigaction old_tick {};
  tick.sa_handler = OnLockTick;
  sigemptyset(&tick.sa_mask);  // fails only for a bad pointer
  itimerval every{{0, kLockTickMicroseconds}, {0, kLockTickMicroseconds}};
  itimerval old_timer{};
  if (sigaction(SIGALRM, &tick, &old_tick) != 0) {
    *error = errno;
    return LockWait::kFailed;
  }
  if (setitimer(ITIMER_REAL, &every, &old_timer) != 0) {
    *error = errno;
    sigaction(SIGALRM, &old_tick, nullptr);
    return LockWait::kFailed;
  }
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(kLockSeconds);
  LockWait result = LockWait::kLocked;
  for (;;) {
    if (HangupSignalled() || (watch_line && !LineCarrier())) {
      result = LockWait::kHungUp;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      result = LockWait::kTimedOut;
      break;
    }
    if (LockOrHangup(file.fd, &lock) == 0) break;
    if (errno != EINTR) {
      *error = errno;
      result = LockWait::kFailed;
      break;
    }
  }
  // Putting back the timer and the action that the calls above returned
  // cannot fail.
  setitimer(ITIMER_REAL, &old_timer, nullptr);
  sigaction(SIGALRM, &old_tick, nullptr);
  return result;
}

bool StillNamed(const File& file) {
  struct stat open_file {};
  struct stat named {};
  return fstat(file.fd, &open_file) == 0 &&
         stat(file.name.c_str(), &named) == 0 && SameFile(open_file, named);
}

bool IsRegularFile(const File& file) {
  struct stat st {};
  return fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool SyncFile(const File& file, int* error) {
  if (fdatasync(file.fd) == 0) return true;
  *error = errno;
  return false;
}

bool SyncFolderOf(std::string_view path, int* error) {
  std::string folder = FolderOf(path);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  bool synced = fsync(fd) == 0;
  if (!synced) *error = errno;
  // The folder was only read and synced: its close loses nothing.
  close(fd);
  return synced;
}

bool RemoveFile(std::string_view path, int* error) {
  if (unlink(std::string(path).c_str()) == 0) return true;
  *error = errno;
  return false;
}

std::string OpenFaultText(const File& file, OpenMode mode, int error) {
  if (error == ELOOP && mode != OpenMode::kRead && IsLink(file.name)) {
    return "'" + file.name +
           "' is a symbolic link: link the data folder, not its files";
  }
  bool made = mode == OpenMode::kCreateNew ||
              mode == OpenMode::kCreatePrivate ||
              (MayCreate(mode) && !NameExists(file.name));
  return FaultText(made ? "create" : "open", file.name, error);
}

bool NameExists(std::string_view name) {
  std::string path = ResolveDosName(name);
  return !path.empty() && Exists(path);
}

namespace {

// The last part of a path.
std::string_view LeafOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// `entry` is `leaf`, or `leaf` + "." + digits, in any letter case.
bool IsNumberedName(std::string_view entry, std::string_view leaf) {
  if (entry.size() < leaf.size() ||
      !SameIgnoringCase(entry.substr(0, leaf.size()), leaf)) {
    return false;
  }
  std::string_view number = entry.substr(leaf.size());
  if (number.empty()) return true;
  return number.size() > 1 && number[0] == '.' &&
         std::all_of(number.begin() + 1, number.end(), IsDecimalDigit);
}

std::string NumberedName(std::string_view name, int number) {
  if (number == 0) return std::string(name);
  return std::string(name) + "." + std::to_string(number);
}

// A user's or a group's name, else its number. The programs have one
// thread: the user database's own buffers do.
std::string UserName(uid_t uid) {
  const passwd* found = getpwuid(uid);
  return found != nullptr ? found->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* found = getgrgid(gid);
  return found != nullptr ? found->gr_name : std::to_string(gid);
}

// The groups the user `uid` is in, from the user database; the group
// `fallback` for a user the database does not know.
std::vector<gid_t> GroupsOf(uid_t uid, gid_t fallback) {
  const passwd* found = getpwuid(uid);
  if (found == nullptr) return {fallback};
  const std::string name = found->pw_name;
  const gid_t primary = found->pw_gid;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  while (getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
  }
  groups.resize(static_cast<std::size_t>(count));
  return groups;
}

// Whether the user `uid` may write a file of `st`, as the kernel decides.
bool UserMayWrite(uid_t uid, gid_t fallback_group, const struct stat& st) {
  if (uid == 0) return true;
  if (st.st_uid == uid) return (st.st_mode & S_IWUSR) != 0;
  std::vector<gid_t> groups = GroupsOf(uid, fallback_group);
  if (std::find(groups.begin(), groups.end(), st.st_gid) != groups.end()) {
    return (st.st_mode & S_IWGRP) != 0;
  }
  return (st.st_mode & S_IWOTH) != 0;
}

}  // namespace

std::vector<std::string> NumberedNames(std::string_view name) {
  std::string path = ResolveDosName(name);
  std::string folder = FolderOf(path);
  std::string_view leaf = LeafOf(path);
  std::vector<std::string> found;
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return found;
  while (dirent* entry = readdir(d)) {
    if (IsNumberedName(entry->d_name, leaf)) {
      found.push_back(path.substr(0, path.size() - leaf.size()) +
                      entry->d_name);
    }
  }
  // The folder was only read: its close loses nothing.
  closedir(d);
  std::sort(found.begin(), found.end());
  return found;
}

bool RenameToFreeName(std::string_view from, std::string_view to,
                      std::string* taken, int* error) {
  const std::string source(from);
  for (int number = 0;; ++number) {
    *taken = NumberedName(to, number);
    // A name taken in another letter case is taken too.
    if (NameExists(*taken)) continue;
    int renamed = renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, taken->c_str(),
                            RENAME_NOREPLACE);
    // A file system that cannot refuse to replace has had its look.
    if (renamed != 0 && errno == EINVAL) {
      renamed = rename(source.c_str(), taken->c_str());
    }
    if (renamed == 0) return true;
    if (errno != EEXIST) {
      *error = errno;
      return false;
    }
  }
}

bool ExamineAccess(std::string_view path, FileAccess* access, int* error) {
  const std::string name(path);
  struct stat st {};
  struct stat folder {};
  if (lstat(name.c_str(), &st) != 0 ||
      stat(FolderOf(name).c_str(), &folder) != 0) {
    *error = errno;
    return false;
  }
  *access = FileAccess{};
  access->link = S_ISLNK(st.st_mode);
  if (access->link) return true;
  access->mode = st.st_mode & 07777;
  access->owner = UserName(st.st_uid);
  access->group = GroupName(st.st_gid);
  access->folder_owner = UserName(folder.st_uid);
  access->folder_group = GroupName(folder.st_gid);
  access->owner_writes = UserMayWrite(folder.st_uid, folder.st_gid, st);
  return true;
}

bool TryReadAt(const File& file, std::uint64_t offset, void* data,
               std::size_t count, std::size_t* got, int* error) {
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < count) {
    ssize_t part = pread(file.fd, bytes + done, count - done,
                         static_cast<off_t>(offset + done));
    if (part < 0 && errno == EINTR) continue;
    if (part < 0) {
      *error = errno;
      return false;
    }
    if (part == 0) break;
    done += static_cast<std::size_t>(part);
  }
  *got = done;
  return true;
}

std::size_t ReadAt(const File& file, std::uint64_t offset, void* data,
                   std::size_t count) {
  std::size_t got = 0;
  int error = 0;
  if (!TryReadAt(file, offset, data, count, &got, &error)) {
    FileFault("read", file.name, error);
  }
  return got;
}

bool TryWriteAt(const File& file, std::uint64_t offset, const void* data,
                std::size_t count, int* error) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < count) {
    ssize_t put = pwrite(file.fd, bytes + done, count - done,
                         static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      *error = put < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool TryTruncate(const File& file, std::uint64_t size, int* error) {
  if (ftruncate(file.fd, static_cast<off_t>(size)) == 0) return true;
  *error = errno;
  return false;
}

bool OpenText(std::string_view name, TextReader* reader, int* error) {
  *reader = TextReader{};
  if (!OpenFile(name, OpenMode::kRead, &reader->file, error)) return false;
  reader->size = FileSize(reader->file);
  return true;
}

std::string_view TextReadSpilledLine(TextReader* reader, std::size_t max_chars,
                                     std::string* spill) {
  ReadLineInto(reader, max_chars, spill);
  return *spill;
}

std::string TextReadLine(TextReader* reader, std::size_t max_chars) {
  std::string spill;
  return std::string(TextReadLineView(reader, max_chars, &spill));
}

void CloseText(TextReader* reader) {
  CloseFile(&reader->file);
  reader->buffer.clear();
  reader->buffer.shrink_to_fit();
}

void WriterReserve(FileWriter* writer, std::uint64_t size) {
  // Room is taken only from an empty file, before anything is written;
  // any failure (a FIFO, a file system that cannot) leaves it as it was.
  writer->reserved = writer->written == 0 && writer->used == 0 && size > 0 &&
                     fallocate(writer->file.fd, FALLOC_FL_KEEP_SIZE, 0,
                               static_cast<off_t>(size)) == 0;
}

void WriterPutLongText(FileWriter* writer, std::string_view text) {
  if (writer->buffer.empty()) writer->buffer.resize(kWriteChunk);
  while (text.size() > kWriteChunk - writer->used) {
    const std::size_t part = kWriteChunk - writer->used;
    std::memcpy(&writer->buffer[writer->used], text.data(), part);
    writer->used = kWriteChunk;
    text.remove_prefix(part);
    WriterFlush(writer);
  }
  std::memcpy(&writer->buffer[writer->used], text.data(), text.size());
  writer->used += text.size();
}

void WriterFlush(FileWriter* writer) {
  if (writer->used == 0 || writer->file.fd < 0) return;
  int error = 0;
  if (!TryWrite(writer->file, writer->buffer.data(), writer->used, &error)) {
    FileFault("write", writer->file.name, error);
  }
  writer->written += writer->used;
  writer->used = 0;
}

void CloseWriter(FileWriter* writer) {
  WriterFlush(writer);
  // Room taken ahead and not filled is given back: the file ends where
  // its text does, and so does the room it holds.
  int error = 0;
  if (writer->reserved && !TryTruncate(writer->file, writer->written, &error)) {
    FileFault("write", writer->file.name, error);
  }
  CloseFile(&writer->file);
}

}  // namespace kavrel::platform
