/*
 * Drives door processes under ptrace and records their system calls, with paths, inodes, offsets
 * and written bytes, and can kill a door or plant a symbolic link at a chosen call. Seize or
 * TraceFromStart must leave a door stopped before FollowSaves resumes it from stop to stop.
 * HandleStop hands a call's entry to Entered, which appends it to the door's list, and its exit to
 * Returned, which completes that last item. FollowVisit repeats FollowSaves for one door and feeds
 * it keys whenever it sleeps waiting for one. Find and FindLast then search the recorded list.
 */
#include "tests/syscall_trace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <utility>

namespace kavrel::testing {
namespace {

// The most a write's bytes are kept of when not whole.
constexpr std::uint64_t kFirstBytes = 4096;

std::string ProcPath(pid_t pid, const std::string& what) {
  return "/proc/" + std::to_string(pid) + "/" + what;
}

std::string LinkTarget(const std::string& link) {
  char target[4096];
  // readlink() adds no terminating NUL, so the string is built from the returned size; a failure
  // gives an empty string.
  ssize_t size = readlink(link.c_str(), target, sizeof target);
  return size > 0 ? std::string(target, static_cast<std::size_t>(size)) : "";
}

std::string DescriptorPath(pid_t pid, std::uint64_t fd) {
  // EnteredCall passes the first argument of calls it does not know, which may be an address or a
  // length; large values are dropped here without a look in /proc.
  if (fd > 1024) return "";
  return LinkTarget(ProcPath(pid, "fd/" + std::to_string(fd)));
}

// The path argument at `address`, made absolute from the folder `dirfd`
// names (AT_FDCWD: the working folder).
std::string PathArgument(pid_t pid, std::uint64_t dirfd,
                         std::uint64_t address) {
  // The name's length is unknown, so a full buffer is read and cut at the first NUL.
  std::string bytes = ReadMemory(pid, address, 4096);
  std::string path = bytes.substr(0, bytes.find('\0'));
  if (path.starts_with('/')) return path;
  std::string folder = static_cast<int>(dirfd) == AT_FDCWD
                           ? LinkTarget(ProcPath(pid, "cwd"))
                           : DescriptorPath(pid, dirfd);
  return folder + "/" + path;
}

// Gives 0 when nothing can be found at `path`, which EnteredCall takes as "no such name". Without
// `follow`, a symbolic link gives its own inode and not its target's.
ino_t InodeAt(const std::string& path, bool follow) {
  struct stat about {};
  int got = follow ? stat(path.c_str(), &about) : lstat(path.c_str(), &about);
  return got == 0 ? about.st_ino : 0;
}

// Following the /proc link reaches the open file itself, even if its name has since been renamed
// or removed.
ino_t DescriptorInode(pid_t pid, std::uint64_t fd) {
  return InodeAt(ProcPath(pid, "fd/" + std::to_string(fd)), true);
}

// Where a write() on `fd` lands: its position, or the file's end when it
// was opened to append.
std::uint64_t WritePosition(pid_t pid, std::uint64_t fd) {
  std::ifstream info(ProcPath(pid, "fdinfo/" + std::to_string(fd)));
  std::string field;
  std::uint64_t position = 0;
  std::string flags;
  while (info >> field) {
    if (field == "pos:") info >> position;
    if (field == "flags:") info >> flags;
  }
  // fdinfo prints the flags in octal, hence base 8: "02001" is 1025, which contains the append bit
  // 02000. An appending write ignores the descriptor's position, so the file's size is used
  // instead.
  if (!flags.empty() && (std::stoul(flags, nullptr, 8) & O_APPEND) != 0) {
    struct stat about {};
    std::string path = ProcPath(pid, "fd/" + std::to_string(fd));
    if (stat(path.c_str(), &about) == 0) return about.st_size;
  }
  return position;
}

// The bytes of `count` iovecs at `address`, up to `limit`.
std::string Gathered(pid_t pid, std::uint64_t address, std::uint64_t count,
                     std::uint64_t limit) {
  std::string vectors = ReadMemory(pid, address, count * sizeof(iovec));
  std::string bytes;
  // Only whole iovecs are decoded; a short or failed read of the array ends the loop early.
  for (std::size_t at = 0; at + sizeof(iovec) <= vectors.size();
       at += sizeof(iovec)) {
    iovec part{};
    std::copy_n(vectors.data() + at, sizeof part,
                reinterpret_cast<char*>(&part));
    // The limit covers all parts together: with 4096, parts of 3000 and 2000 bytes give 3000 and
    // 1096, and later parts give nothing.
    std::uint64_t want =
        std::min<std::uint64_t>(part.iov_len, limit - bytes.size());
    bytes +=
        ReadMemory(pid, reinterpret_cast<std::uint64_t>(part.iov_base), want);
  }
  return bytes;
}

// Must run while the door is stopped at the call's entry: names, inodes and file positions are
// looked up as they are before the call changes them.
Call EnteredCall(pid_t pid, const __ptrace_syscall_info& info, bool whole) {
  Call call;
  call.nr = static_cast<long>(info.entry.nr);
  std::copy(info.entry.args, info.entry.args + 6, call.args);
  const std::uint64_t* a = call.args;
  // The cast widens a negative number to 64 bits; PathArgument narrows it back to int before
  // comparing, so the upper half of the register does not matter.
  const std::uint64_t here = static_cast<std::uint64_t>(AT_FDCWD);
  switch (call.nr) {
    case SYS_openat:
    case SYS_unlinkat:
    case SYS_newfstatat:
      call.path = PathArgument(pid, a[0], a[1]);
      break;
    case SYS_unlink:
      call.path = PathArgument(pid, here, a[0]);
      break;
    case SYS_rename:
    case SYS_link:
      call.path = PathArgument(pid, here, a[0]);
      call.new_path = PathArgument(pid, here, a[1]);
      break;
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_linkat:
      call.path = PathArgument(pid, a[0], a[1]);
      call.new_path = PathArgument(pid, a[2], a[3]);
      break;
    default:
      call.path = DescriptorPath(pid, a[0]);
  }
  // Used only for write and pwrite64, whose third argument is a length; in other calls that
  // argument means something else.
  const std::uint64_t limit = whole ? a[2] : std::min(a[2], kFirstBytes);
  switch (call.nr) {
    case SYS_openat:
      // Whether the open creates the file can only be told beforehand, by the name being absent. A
      // symbolic link counts as present even when its target is missing.
      call.created = (a[2] & O_CREAT) != 0 && InodeAt(call.path, false) == 0;
      break;
    case SYS_unlink:
    case SYS_unlinkat:
    case SYS_rename:
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_link:
    case SYS_linkat:
      // Taken now because after a rename or unlink the old name no longer leads to this inode.
      call.inode = InodeAt(call.path, false);
      break;
    case SYS_write:
      call.offset = WritePosition(pid, a[0]);
      call.data = ReadMemory(pid, a[1], limit);
      call.inode = DescriptorInode(pid, a[0]);
      break;
    case SYS_pwrite64:
      call.offset = a[3];
      call.data = ReadMemory(pid, a[1], limit);
      call.inode = DescriptorInode(pid, a[0]);
      break;
    case SYS_writev:
    case SYS_pwritev:
      call.offset = call.nr == SYS_pwritev ? a[3] : WritePosition(pid, a[0]);
      call.data = Gathered(pid, a[1], a[2], whole ? ~0ull : kFirstBytes);
      call.inode = DescriptorInode(pid, a[0]);
      break;
    case SYS_ftruncate:
    case SYS_fsync:
    case SYS_fdatasync:
      call.inode = DescriptorInode(pid, a[0]);
      break;
    default:
      break;
  }
  return call;
}

// Completes the record made at entry. A failed call keeps the data it tried to write, with the
// negative error in `result`.
void Returned(pid_t pid, const __ptrace_syscall_info& info, Call* call) {
  call->returned = true;
  call->result = static_cast<long>(info.exit.rval);
  if (call->result < 0) return;
  if (call->nr == SYS_openat) {
    // The descriptor exists only once the open has returned, so the inode could not be read at
    // entry.
    call->inode =
        DescriptorInode(pid, static_cast<std::uint64_t>(call->result));
  }
  bool writes = call->nr == SYS_write || call->nr == SYS_pwrite64 ||
                call->nr == SYS_writev || call->nr == SYS_pwritev;
  // A short write keeps only what was taken: 100 bytes offered with a result of 60 leaves 60. Data
  // already capped below the result stays as it is.
  if (writes && static_cast<std::size_t>(call->result) < call->data.size()) {
    call->data.resize(static_cast<std::size_t>(call->result));
  }
}

// Takes the entry of a call; false when the door is no longer followed.
bool Entered(Traced* door, const __ptrace_syscall_info& info) {
  Call call = EnteredCall(door->pid, info, door->whole_writes);
  // For a door joined midway, nothing is recorded until it reads from descriptor 0; that read
  // itself is left out too.
  if (!door->from_start && !door->key_read) {
    door->key_read = call.nr == SYS_read && call.args[0] == 0;
    return true;
  }
  door->calls.push_back(call);
  // `kill_at` and `plant_at` count recorded calls from 0, so calls skipped before the first key
  // read do not shift them.
  const std::size_t index = door->calls.size() - 1;
  if (index == door->kill_at) {
    int status = 0;
    kill(door->pid, SIGKILL);
    // Traced to its exit, it stops there once more before it is gone.
    while (waitpid(door->pid, &status, __WALL) == door->pid &&
           WIFSTOPPED(status)) {
      ptrace(PTRACE_CONT, door->pid, 0, 0);
    }
    // The loop above has already collected the door's exit, so the caller must not wait for this
    // process again.
    door->killed = true;
    return false;
  }
  // The door is still stopped, so the link is in place before the call goes on. The record above
  // holds what was looked up before the planting. The old name goes first because symlink() does
  // not replace an existing one.
  if (index == door->plant_at) {
    unlink(door->link.c_str());
    symlink(door->target.c_str(), door->link.c_str());
  }
  // The texts are looked for within a single write to descriptor 1, and only in the bytes kept of
  // it.
  bool line = call.nr == SYS_write && call.args[0] == 1;
  bool thanks = line && call.data.find("Thank you") != std::string::npos;
  bool refusal =
      line && call.data.find("could not be saved") != std::string::npos;
  door->thanked = door->thanked || thanks;
  door->refused = door->refused || refusal;
  // Detaching lets the door carry on untraced, this write included, unless `through` asks to
  // follow it further.
  if ((thanks || refusal) && !door->through) {
    ptrace(PTRACE_DETACH, door->pid, 0, 0);
    return false;
  }
  int unread = 0;
  // With no unread input the call may sleep, and a blocking wait in FollowSaves would then never
  // end. The door is let into the call and handed back with `running` set, so that FollowVisit can
  // supply a key.
  if (door->line >= 0 && ioctl(door->line, FIONREAD, &unread) == 0 &&
      unread == 0 && WaitsForKey(call.nr, call.args[0], call.args[2])) {
    ptrace(PTRACE_SYSCALL, door->pid, 0, 0);
    door->running = true;
    return false;
  }
  return true;
}

// Takes one stop of `door`; false when the door is no longer followed.
bool HandleStop(Traced* door, int status) {
  if (WIFEXITED(status) || WIFSIGNALED(status)) {
    door->ended = true;
    return false;
  }
  // This stop comes just before the process is gone, and only where TraceFromStart asked for it.
  // Detaching leaves the exit status for a later wait, whereas `ended` means it was collected
  // here.
  if ((status >> 16) == PTRACE_EVENT_EXIT) {
    door->exited = true;
    ptrace(PTRACE_DETACH, door->pid, 0, 0);
    return false;
  }
  int signal = WSTOPSIG(status);
  int inject = 0;
  // PTRACE_O_TRACESYSGOOD sets bit 0x80 on system call stops, which tells them from a real
  // SIGTRAP.
  if (signal == (SIGTRAP | 0x80)) {
    __ptrace_syscall_info info{};
    ptrace(PTRACE_GET_SYSCALL_INFO, door->pid, sizeof info, &info);
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY && !Entered(door, info)) {
      return false;
    }
    // The exit of a call that was not recorded, such as the first key read, finds an empty list
    // and is ignored.
    if (info.op == PTRACE_SYSCALL_INFO_EXIT && !door->calls.empty() &&
        !door->calls.back().returned) {
      Returned(door->pid, info, &door->calls.back());
    }
  } else if ((status >> 16) == 0) {
    inject = signal;  // a signal for the door itself, such as a lock tick
  }
  // A signal not passed on here would be lost to the door; system call and ptrace event stops pass
  // 0.
  ptrace(PTRACE_SYSCALL, door->pid, 0, inject);
  return true;
}

}  // namespace

// Returns only the bytes actually read, so the result may be shorter than `size`, and is empty on
// failure.
std::string ReadMemory(pid_t pid, std::uint64_t address, std::size_t size) {
  std::string bytes(size, '\0');
  iovec local{bytes.data(), size};
  iovec remote{reinterpret_cast<void*>(address), size};
  ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

bool Seize(pid_t pid) {
  if (ptrace(PTRACE_SEIZE, pid, 0, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) !=
      0) {
    return false;
  }
  // Seizing does not stop the process; the interrupt and the wait do, as FollowSaves needs a
  // stopped door to resume.
  int status = 0;
  return ptrace(PTRACE_INTERRUPT, pid, 0, 0) == 0 &&
         waitpid(pid, &status, __WALL) == pid && WIFSTOPPED(status);
}

// Expects the SIGTRAP stop that a child which asked to be traced makes at its exec; any other
// first stop gives false.
bool TraceFromStart(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, __WALL) == pid && WIFSTOPPED(status) &&
         WSTOPSIG(status) == SIGTRAP &&
         ptrace(PTRACE_SETOPTIONS, pid, 0,
                PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL |
                    PTRACE_O_TRACEEXIT) == 0;
}

void FollowSaves(std::vector<Traced>* doors) {
  std::size_t active = 0;
  for (Traced& door : *doors) {
    // A door with `running` set was already resumed by FollowVisit; ptrace would refuse a second
    // resume, as it is not stopped.
    if (!door.running) ptrace(PTRACE_SYSCALL, door.pid, 0, 0);
    door.running = false;
    ++active;
  }
  while (active > 0) {
    int status = 0;
    // Waits for any child, so several doors advance side by side. The status of a child not in
    // `doors` is consumed and dropped.
    pid_t pid = waitpid(-1, &status, __WALL);
    if (pid < 0) break;
    for (Traced& door : *doors) {
      if (door.pid == pid && !HandleStop(&door, status)) --active;
    }
  }
}

void FollowVisit(Traced* door, DoorProcess* process, std::string_view keys) {
  std::vector<Traced> doors(1);
  // The caller's `door` is moved from until the end of the visit; look at `traced` meanwhile.
  doors[0] = std::move(*door);
  doors[0].line = process->door_end();
  std::size_t next = 0;
  for (;;) {
    FollowSaves(&doors);
    Traced& traced = doors[0];
    if (!traced.running) break;
    // In a call that may wait for a key: it returns by itself, or the
    // door sleeps in it until a key comes.
    int status = 0;
    pid_t stopped = 0;
    // Polls without blocking, as 0 means no stop yet. With keys "1q", the first two sleeps take
    // "1" and "q"; a third sets `key_wait` and leaves with `stopped` at 0, which ends the visit
    // with the door still asleep in its call.
    while ((stopped = waitpid(traced.pid, &status, WNOHANG | __WALL)) == 0) {
      if (!process->KeyWaiting()) continue;
      if (next == keys.size()) {
        traced.key_wait = true;
        break;
      }
      process->Received();  // the line never fills
      process->SendRaw(keys.substr(next++, 1));
      stopped = waitpid(traced.pid, &status, __WALL);
      break;
    }
    if (stopped != traced.pid || !HandleStop(&traced, status)) break;
    // HandleStop has resumed the door, so the next FollowSaves must not do it again.
    traced.running = true;
  }
  *door = std::move(doors[0]);
}

std::string Base(const std::string& path) {
  // Without a slash, npos + 1 wraps to 0 and the whole path is returned.
  return path.substr(path.find_last_of('/') + 1);
}

// An empty `name` matches any path. The result is an index into `calls`, or -1, so test it before
// using it as one.
long Find(const std::vector<Call>& calls, std::size_t from, long nr,
          const std::string& name) {
  for (std::size_t i = from; i < calls.size(); ++i) {
    if (calls[i].nr == nr && (name.empty() || Base(calls[i].path) == name)) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

long FindLast(const std::vector<Call>& calls, long nr,
              const std::string& name) {
  long last = -1;
  // Each search starts one past the last match: matches at 2 and 7 give 7, and none leaves -1.
  for (long i = Find(calls, 0, nr, name); i >= 0;
       i = Find(calls, static_cast<std::size_t>(i) + 1, nr, name)) {
    last = i;
  }
  return last;
}

}  // namespace kavrel::testing
