#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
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

#include "base/ascii.h"
#include "base/error.h"
#include "platform/process.h"
#include "platform/wait.h"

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

// Opens `path` with `flags`. Where `create` allows, the file is made
// first, exclusively, with `permissions` less the umask, and `*created`
// tells whether this call made it; with `only_new` a file that is there
// is not opened (EEXIST).
int OpenPath(const std::string& path, int flags, mode_t permissions,
             bool create, bool only_new, bool* created) {
  *created = false;
  if (!create) return open(path.c_str(), flags);
  int fd = open(path.c_str(), flags | O_CREAT | O_EXCL, permissions);
  *created = fd >= 0;
  if (fd >= 0 || errno != EEXIST || only_new) return fd;
  return open(path.c_str(), flags | O_CREAT, permissions);
}

// Gives a file that root has just made in a folder of another user to
// that user and the folder's group; does nothing for anyone else. 0, or
// the error number.
int GiveToFolderOwner(int fd, const std::string& path) {
  // A sysop's test visit as root must not leave files that the board's
  // user can no longer write.
  if (geteuid() != 0) return 0;
  struct stat folder {};
  if (stat(FolderOf(path).c_str(), &folder) != 0) return errno;
  if (folder.st_uid == 0) return 0;
  return fchown(fd, folder.st_uid, folder.st_gid) == 0 ? 0 : errno;
}

// A descriptor that cannot be handed out: closed unused, which loses
// nothing, so its close is not looked at; a file it made is removed.
// Returns `code`.
int Refuse(int fd, const std::string& path, bool created, int code) {
  close(fd);
  if (created) unlink(path.c_str());
  return code;
}

// Opens the found `path` in `mode` into `*fd`: 0, or the error number.
int OpenFound(const std::string& path, OpenMode mode, int* fd) {
  // A data file never makes a terminal the controlling one, and opening it
  // does not wait (for a FIFO without a writer, or a serial line without
  // carrier); it is then used with ordinary, waiting reads and writes. The
  // report may go to a FIFO whose reader comes later.
  int flags = OpenFlags(mode) | O_CLOEXEC | O_NOCTTY;
  if (mode != OpenMode::kTruncate) flags |= O_NONBLOCK;
  mode_t permissions = mode == OpenMode::kCreatePrivate ? 0600
                       : mode == OpenMode::kTruncate    ? 0666
                                                        : 0664;
  bool created = false;
  *fd =
      OpenPath(path, flags, permissions, MayCreate(mode),
               mode == OpenMode::kCreateNew || mode == OpenMode::kCreatePrivate,
               &created);
  // O_EXCL meets a link as anything else that is there.
  if (*fd < 0) return errno == EEXIST && IsLink(path) ? ELOOP : errno;
  struct stat st {};
  if (fstat(*fd, &st) != 0) return Refuse(*fd, path, created, errno);
  if (S_ISDIR(st.st_mode)) return Refuse(*fd, path, created, EISDIR);
  int status_flags = fcntl(*fd, F_GETFL);
  if (status_flags < 0 ||
      fcntl(*fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
    return Refuse(*fd, path, created, errno);
  }
  int code = created ? GiveToFolderOwner(*fd, path) : 0;
  return code == 0 ? 0 : Refuse(*fd, path, created, code);
}

// The failure of an open of `name` in `mode` with `code`: a link refused,
// or a file that could not be made or opened.
Error OpenFault(const std::string& name, OpenMode mode, int code) {
  if (code == ELOOP && mode != OpenMode::kRead && IsLink(name)) {
    return {code, "'" + name +
                      "' is a symbolic link: link the data folder, not its "
                      "files"};
  }
  bool made = mode == OpenMode::kCreateNew ||
              mode == OpenMode::kCreatePrivate ||
              (MayCreate(mode) && !NameExists(name));
  return FileError(made ? "create" : "open", name, code);
}

}  // namespace

File::~File() {
  // The handle's own close is for a file whose close loses nothing: one
  // only read, or whose writes were synced (see CloseFile).
  if (fd_ >= 0) close(fd_);
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

bool OpenFile(std::string_view name, OpenMode mode, File* file, Error* err) {
  const std::string path = ResolveDosName(name);
  *file = File(-1, path.empty() ? std::string(name) : path);
  int fd = -1;
  const int code = path.empty() ? ENOENT : OpenFound(path, mode, &fd);
  if (code != 0) return Failed(err, OpenFault(file->name(), mode, code));
  *file = File(fd, path);
  return true;
}

bool CreateFile(const std::string& path, unsigned mode, bool append, File* file,
                Error* err) {
  const int flags =
      (append ? O_RDWR | O_APPEND : O_WRONLY) | O_NOFOLLOW | O_CLOEXEC;
  bool created = false;
  int fd =
      OpenPath(path, flags, static_cast<mode_t>(mode), true, !append, &created);
  int code = fd < 0 ? errno : created ? GiveToFolderOwner(fd, path) : 0;
  if (fd >= 0 && code != 0) Refuse(fd, path, created, code);
  // A file that was there already was only opened.
  if (code != 0) return Failed(err, append ? "open" : "create", path, code);
  *file = File(fd, path);
  return true;
}

bool CloseFile(File* file, Error* err) {
  if (file->fd_ < 0) return true;
  const int fd = std::exchange(file->fd_, -1);
  if (close(fd) == 0 || errno == EINTR) return true;
  return Failed(err, "close", file->name_, errno);
}

bool CreateBeside(const std::string& name, unsigned mode, File* file,
                  Error* err) {
  static unsigned count = 0;
  return CreateFile(name + "." + std::to_string(getpid()) + "-" +
                        std::to_string(++count) + ".tmp",
                    mode, false, file, err);
}

bool PlaceWhole(File* temp, std::string_view bytes, const std::string& name,
                bool replace, Error* err) {
  const std::string path = temp->name();
  bool placed = TryWrite(*temp, bytes.data(), bytes.size(), err) &&
                SyncFile(*temp, err) && CloseFile(temp, err);
  if (placed) {
    placed = replace ? rename(path.c_str(), name.c_str()) == 0
                     : link(path.c_str(), name.c_str()) == 0;
    if (!placed) *err = FileError("create", name, errno);
  }
  // The new file goes unless it is at `name` by a rename: after a link it
  // has two names, and its own only goes.
  if (!placed || !replace) {
    *temp = File();
    unlink(path.c_str());
  }
  return placed;
}

std::uint64_t FileSize(const File& file) {
  std::uint64_t size = 0;
  Error err;
  if (!TryFileSize(file, &size, &err)) FatalError(err);
  return size;
}

bool TryFileSize(const File& file, std::uint64_t* size, Error* err) {
  FileStamp stamp;
  if (!TryFileStamp(file, &stamp, err)) return false;
  *size = stamp.size;
  return true;
}

bool TryFileStamp(const File& file, FileStamp* stamp, Error* err) {
  struct stat st {};
  if (fstat(file.fd(), &st) != 0) {
    return Failed(err, "read", file.name(), errno);
  }
  stamp->device = static_cast<std::uint64_t>(st.st_dev);
  stamp->inode = static_cast<std::uint64_t>(st.st_ino);
  stamp->size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

namespace {

// How often a lock wait looks at the line and the clock: every tick, or
// as often as a shorter limit lasts.
long TickMicroseconds(std::chrono::milliseconds limit) {
  return std::clamp(static_cast<long>(limit.count()) * 1000, 1000L,
                    kLockTickMicroseconds);
}

bool WriteFailed(const File& file, int code, Error* err) {
  return Failed(err, "write", file.name(), code);
}

LockWait LockFailed(const File& file, int code, Error* err) {
  *err = FileError("lock", file.name(), code);
  return LockWait::kFailed;
}

// A hang-up seen on `fd` without reading from it: the caller's keys stay
// for the door.
bool HungUp(int fd) {
  if (fd < 0) return false;
  pollfd watched{fd, POLLRDHUP, 0};
  return poll(&watched, 1, 0) > 0 &&
         (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

LockWait LockFile(const File& file, LockKind kind, const LockWatch& watch,
                  Error* err) {
  const bool exclusive = kind == LockKind::kExclusive;
  if (LockOrHangup(file.fd(), exclusive, false) == 0) return LockWait::kLocked;
  if (errno != EACCES && errno != EAGAIN) return LockFailed(file, errno, err);
  // A waiting lock that a timer interrupts: between two ticks the process
  // sleeps in the kernel's queue for the lock, and gets it the moment it
  // is free; at each tick the line and the clock are looked at.
  struct sigaction tick {};
  struct sigaction old_tick {};
  tick.sa_handler = OnLockTick;
  sigemptyset(&tick.sa_mask);  // fails only for a bad pointer
  const long tick_us = TickMicroseconds(watch.limit);
  itimerval every{{0, tick_us}, {0, tick_us}};
  itimerval old_timer{};
  if (sigaction(SIGALRM, &tick, &old_tick) != 0) {
    return LockFailed(file, errno, err);
  }
  if (setitimer(ITIMER_REAL, &every, &old_timer) != 0) {
    const int code = errno;
    sigaction(SIGALRM, &old_tick, nullptr);
    return LockFailed(file, code, err);
  }
  const auto deadline = std::chrono::steady_clock::now() + watch.limit;
  LockWait result = LockWait::kLocked;
  for (;;) {
    if (HangupSignalled() || HungUp(watch.hangup_fd)) {
      result = LockWait::kHungUp;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      *err = FileError("lock", file.name(), EAGAIN,
                       "another program holds its lock");
      result = LockWait::kTimedOut;
      break;
    }
    if (LockOrHangup(file.fd(), exclusive, true) == 0) break;
    if (errno != EINTR) {
      result = LockFailed(file, errno, err);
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
  return fstat(file.fd(), &open_file) == 0 &&
         stat(file.name().c_str(), &named) == 0 && SameFile(open_file, named);
}

bool IsRegularFile(const File& file) {
  struct stat st {};
  return fstat(file.fd(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SyncFile(const File& file, Error* err) {
  return fdatasync(file.fd()) == 0 || Failed(err, "write", file.name(), errno);
}

bool SyncFolderOf(std::string_view path, Error* err) {
  const std::string folder_path = FolderOf(path);
  const int fd = open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failed(err, "sync the folder of", path, errno);
  // The folder is only read and synced: its close loses nothing.
  const File folder(fd, folder_path);
  return fsync(fd) == 0 || Failed(err, "sync the folder of", path, errno);
}

bool RemoveFile(std::string_view path, Error* err) {
  return unlink(std::string(path).c_str()) == 0 ||
         Failed(err, "remove", path, errno);
}

bool NameExists(std::string_view name) {
  std::string path = ResolveDosName(name);
  return !path.empty() && Exists(path);
}

bool NameSize(std::string_view name, std::uint64_t* size) {
  std::string path = ResolveDosName(name);
  struct stat st {};
  if (path.empty() || lstat(path.c_str(), &st) != 0) return false;
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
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
                      std::string* taken, Error* err) {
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
    if (errno != EEXIST) return Failed(err, "rename", from, errno);
  }
}

bool ExamineAccess(std::string_view path, FileAccess* access, Error* err) {
  const std::string name(path);
  struct stat st {};
  struct stat folder {};
  if (lstat(name.c_str(), &st) != 0 ||
      stat(FolderOf(name).c_str(), &folder) != 0) {
    return Failed(err, "look at", name, errno);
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
               std::size_t count, std::size_t* got, Error* err) {
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < count) {
    ssize_t part = pread(file.fd(), bytes + done, count - done,
                         static_cast<off_t>(offset + done));
    if (part < 0 && errno == EINTR) continue;
    if (part < 0) return Failed(err, "read", file.name(), errno);
    if (part == 0) break;
    done += static_cast<std::size_t>(part);
  }
  *got = done;
  return true;
}

namespace {

std::string ReadBootId() {
  char id[64];
  int fd = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  ssize_t got = read(fd, id, sizeof id);
  close(fd);
  if (got <= 0) return {};
  std::string_view text(id, static_cast<std::size_t>(got));
  return std::string(text.substr(0, text.find('\n')));
}

}  // namespace

const std::string& BootId() {
  // A process lives within one boot: the kernel is asked once.
  static const std::string id = ReadBootId();
  return id;
}

bool TryReadString(const File& file, std::uint64_t offset, std::size_t count,
                   std::string* bytes, Error* err) {
  bytes->resize(count);
  std::size_t got = 0;
  if (!TryReadAt(file, offset, bytes->data(), count, &got, err)) return false;
  bytes->resize(got);
  return true;
}

std::size_t ReadAt(const File& file, std::uint64_t offset, void* data,
                   std::size_t count) {
  std::size_t got = 0;
  Error err;
  if (!TryReadAt(file, offset, data, count, &got, &err)) {
    FatalError(err);
  }
  return got;
}

bool TryWriteAt(const File& file, std::uint64_t offset, const void* data,
                std::size_t count, Error* err) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < count) {
    ssize_t put = pwrite(file.fd(), bytes + done, count - done,
                         static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return WriteFailed(file, put < 0 ? errno : ENOSPC, err);
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool TryWrite(const File& file, const void* data, std::size_t count,
              Error* err) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < count) {
    ssize_t put = write(file.fd(), bytes + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return WriteFailed(file, put < 0 ? errno : ENOSPC, err);
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool TryTruncate(const File& file, std::uint64_t size, Error* err) {
  return ftruncate(file.fd(), static_cast<off_t>(size)) == 0 ||
         Failed(err, "write", file.name(), errno);
}

bool OpenText(std::string_view name, TextReader* reader, Error* err) {
  *reader = TextReader{};
  if (!OpenFile(name, OpenMode::kRead, &reader->file, err)) return false;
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
  // The text was only read: its close loses nothing.
  reader->file = File();
  reader->buffer.clear();
  reader->buffer.shrink_to_fit();
}

void WriterReserve(FileWriter* writer, std::uint64_t size) {
  // Room is taken only from an empty file, before anything is written;
  // any failure (a FIFO, a file system that cannot) leaves it as it was.
  writer->reserved = writer->written == 0 && writer->used == 0 && size > 0 &&
                     fallocate(writer->file.fd(), FALLOC_FL_KEEP_SIZE, 0,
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
  if (writer->used == 0 || !writer->file.is_open()) return;
  Error err;
  if (!TryWrite(writer->file, writer->buffer.data(), writer->used, &err)) {
    FatalError(err);
  }
  writer->written += writer->used;
  writer->used = 0;
}

void CloseWriter(FileWriter* writer) {
  WriterFlush(writer);
  // Room taken ahead and not filled is given back: the file ends where
  // its text does, and so does the room it holds.
  Error err;
  if ((writer->reserved && !TryTruncate(writer->file, writer->written, &err)) ||
      !CloseFile(&writer->file, &err)) {
    FatalError(err);
  }
}

}  // namespace kavrel::platform
