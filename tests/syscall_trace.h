#ifndef KAVREL_TESTS_SYSCALL_TRACE_H_
#define KAVREL_TESTS_SYSCALL_TRACE_H_

// A door's or a tool's system calls followed with ptrace, from its start
// or from the confirming key of a save on: each call as it was entered
// and what it returned, with a kill or a planted link at a chosen call.
//
//   DoorOptions options;  options.traced = true;
//   DoorProcess door(dir, options);
//   Traced traced;  traced.from_start = true;
//   TraceFromStart(door.pid(), &traced);
//   FollowVisit(&traced, &door, "1a" ...);   each key as it waits for one

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness.h"

namespace kavrel::testing {

// One system call as the program entered it, and what it returned.
struct Call {
  long nr = -1;
  std::uint64_t args[6] = {};
  // The file it names: a path argument (made absolute), or its
  // descriptor's; for a rename or a link, `path` is the old name and
  // `new_path` the new one.
  std::string path, new_path;
  // For a write: the bytes written (the first 4096 unless `whole_writes`),
  // and where (its position in the file, or the file's end when it was
  // opened to append).
  std::string data;
  std::uint64_t offset = 0;
  // The file the descriptor or the path named at entry; for an openat,
  // the file opened, once it has returned. 0 when there is none.
  ino_t inode = 0;
  bool created = false;  // an openat that made its file
  bool returned = false;
  long result = 0;
};

// A program whose system calls are followed. Calls are counted (from 0)
// from its start (`from_start`), or else from its first read of the line
// on: the calls of a save, from its confirming key. It is killed on
// entering call `kill_at`, or let go at its thank-you line or its line
// that the answers could not be saved, unless `through`.
struct Traced {
  pid_t pid = -1;
  bool from_start = false;
  bool through = false;
  bool whole_writes = false;
  std::size_t kill_at = static_cast<std::size_t>(-1);
  // On entering call `plant_at`, whatever is at `link` is removed, as
  // anyone who may write in the folder can, and a link to `target` put
  // there.
  std::size_t plant_at = static_cast<std::size_t>(-1);
  std::string link, target;
  // When set, the door's end of its line: following stops whenever the
  // door enters a call that may wait for a key while none is there, and
  // the door is left `running` in it.
  int line = -1;
  bool running = false;
  std::vector<Call> calls;
  bool key_read = false;
  bool key_wait = false;
  bool killed = false;
  bool thanked = false;  // its thank-you line was written (the last call)
  bool refused = false;
  bool exited = false;  // came to its end, and was let go there
  bool ended = false;   // ended while traced without being let go: a fault
};

std::string ReadMemory(pid_t pid, std::uint64_t address, std::size_t size);

// Takes a running program: false when it cannot be traced.
bool Seize(pid_t pid);

// Takes a program started with DoorOptions::traced at its first stop.
bool TraceFromStart(pid_t pid);

// Follows the programs, from where each stopped (or on, when `running`),
// until each is killed, let go, ended or in a wait for a key.
void FollowSaves(std::vector<Traced>* doors);

// Follows the door, typing each key of `keys` in turn whenever it waits
// for one, until it is killed, let go or ended; `key_wait` when it waits
// for a key after the last.
void FollowVisit(Traced* door, DoorProcess* process, std::string_view keys);

// A path's last part.
std::string Base(const std::string& path);

// The index of the first call at or after `from` that `nr` makes on the
// file named `name` (a base name, or "" for any), or -1.
long Find(const std::vector<Call>& calls, std::size_t from, long nr,
          const std::string& name);

// The last such call, or -1.
long FindLast(const std::vector<Call>& calls, long nr, const std::string& name);

}  // namespace kavrel::testing

#endif  // KAVREL_TESTS_SYSCALL_TRACE_H_
