#ifndef KAVREL_TESTS_HARNESS_H_
#define KAVREL_TESTS_HARNESS_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::testing {

// What the caller's line is.
enum class LineKind {
  kSocketPair,  // a Unix-domain socketpair: a plain byte pipe
  // A socketpair of packets (SOCK_SEQPACKET): what the caller writes in
  // one write the door reads in one read, never together with the next,
  // so bytes written one by one come in reads of their own, as a slow
  // serial line delivers them.
  kPacketPair,
  kRawPty,     // a pty in raw mode, also the door's controlling terminal
  kCookedPty,  // the same, left as the kernel sets up a new pty (cooked)
  kTcp,        // a TCP connection over 127.0.0.1: a telnet line
};

// How the door is started.
struct DoorOptions {
  std::vector<std::string> args;  // the command line, without the program
  bool local_console = false;     // a pty as controlling terminal (the sysop's)
  bool line_dead = false;         // the caller's end is closed before the start
  bool close_stdin = false;       // descriptor 0 closed
  std::string binary;             // default: the built kavrel
  LineKind line = LineKind::kSocketPair;
  // A descriptor handed over as the line instead (for example a socket
  // accepted from a real client); the harness owns it and reads nothing.
  int line_fd = -1;
  // "NAME=value" settings for the door's environment, which starts without
  // any locale variable (the C locale).
  std::vector<std::string> env;
  // Run as the unprivileged user 65534 when the test runs as root, so that
  // file permissions bite; the data folder must let that user in.
  bool unprivileged = false;
  // The send buffer of the door's end of the line in bytes (0: the
  // system's), so that a long output fills the line.
  int line_send_buffer = 0;
  // When set, no file can grow past this many bytes (RLIMIT_FSIZE, with
  // SIGXFSZ ignored): a write past it fails as on a full disk.
  long file_size_limit = 0;
  // When set, the door's memory (its address space, RLIMIT_AS) can never
  // grow past this many bytes: an allocation past it fails.
  long memory_limit = 0;
  // Standard error is the line too, as boards start doors on a pty.
  bool stderr_on_line = false;
  // When set, the folder of a SystemLog: the door runs in a mount
  // namespace of its own in which /dev/log is that log's socket.
  std::string system_log_dir;
  // When set, a file holding a boot id: the program runs in a mount
  // namespace of its own in which /proc/sys/kernel/random/boot_id reads
  // that file, as after a reboot. See OtherBootAvailable.
  std::string boot_id_file;
  // The program stops at its start, traced by the test's thread
  // (PTRACE_TRACEME), which must follow it on (tests/syscall_trace.h).
  bool traced = false;
};

// True where the harness can start a program as in another boot
// (DoorOptions::boot_id_file): a mount namespace can be made here.
bool OtherBootAvailable();

// Whether system call `call`, entered with `first` and `third` as its
// first and third arguments, is the door's wait for a key: a poll of some
// kind, or a read of the line. A ppoll with a time-out is the door's
// short wait for the rest of an escape sequence, within a key it is
// taking.
bool WaitsForKey(long call, std::uint64_t first, std::uint64_t third);

// A system log of the test's own, as syslog(3) reaches it: a datagram
// socket that the door's /dev/log leads to (DoorOptions::system_log_dir).
// Needs root, for the mount namespace; see Available.
class SystemLog {
 public:
  SystemLog();
  ~SystemLog();
  SystemLog(const SystemLog&) = delete;
  SystemLog& operator=(const SystemLog&) = delete;

  // True where the harness can give a door a /dev/log of its own.
  static bool Available();

  const std::string& dir() const { return dir_; }

  // Every message so far from the identity "kavrel", each without its
  // priority, time and identity.
  const std::vector<std::string>& Messages();

  // Waits until a message holding `text` has come; false after the time.
  bool WaitFor(std::string_view text, int timeout_ms = 5000);

 private:
  std::string dir_;
  int fd_ = -1;
  std::vector<std::string> messages_;
};

// The built door in a data folder, with a socketpair as its line: the test
// plays the caller on one end and, with `local_console`, the sysop on the
// master side of a pty.
class DoorProcess {
 public:
  DoorProcess(const std::string& dir, DoorOptions options);
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // Waits until `text` has arrived on the line after what the last wait
  // found; false after `timeout_ms`.
  bool WaitFor(std::string_view text, int timeout_ms = 5000);

  // The same on the local console.
  bool WaitForLocal(std::string_view text, int timeout_ms = 5000);

  // True while the door sleeps in a wait for a key (WaitsForKey).
  bool KeyWaiting() const;

  // Waits until the door is blocked waiting for a key, with everything it
  // had to send sent.
  bool WaitIdle(int timeout_ms = 5000);

  // Waits, without reading the line, until the door has taken every key
  // and sits in a wait or in a write to the line. After a key
  // whose answer is more than the line holds, that is the wait for room to
  // write the rest.
  bool WaitBlocked(int timeout_ms = 5000);

  // Types each key as the caller, one at a time: before each key the door
  // is waiting for one, and each key is taken before the next is typed.
  void Type(std::string_view keys);

  // Types keys on the local keyboard, one at a time in the same way.
  void TypeLocal(std::string_view keys);

  // Writes bytes on the line at once, as a caller typing ahead.
  void SendRaw(std::string_view bytes);

  // Writes each byte in a write of its own while the door is stopped, so
  // that all of them wait for it when it goes on: on a kPacketPair line
  // it reads them one by one, each there at once, as from a slow line
  // whatever the machine's load.
  void SendByteByByte(std::string_view bytes);

  // Writes bytes on the local keyboard at once and returns when the door's
  // side of the console has them to read.
  void SendLocalRaw(std::string_view bytes);

  // Everything received on the line / the console so far; and what
  // arrived since the last call of TakeNew.
  const std::string& Received();
  const std::string& LocalReceived();
  std::string TakeNew();

  // True when the door hung up the line itself: the caller's end reads an
  // end of file although the harness still holds the door's end.
  bool DoorHungUp();

  // The caller's terminal stops taking output: from now on nothing more is
  // read from the line, so the door's writes to it wait.
  void StopReading();

  // The caller hangs up: the harness closes its end of the line.
  void HangUp();

  // Sends a signal to the door.
  void Signal(int signal_number);
  // Waits until the door is stopped (SIGSTOP has taken effect).
  bool WaitStopped(int timeout_ms = 5000);

  // Waits for the end of the door; returns its exit code, or -1 after the
  // time-out (the door is then killed), or 128 + signal when killed.
  int WaitExit(int timeout_ms = 10000);

  // What the door wrote on standard error. REQUIRES: WaitExit.
  std::string Stderr() const;

  pid_t pid() const { return pid_; }

  // The door's end of the line, kept open by the harness.
  int door_end() const { return door_line_; }

 private:
  void Drain(int timeout_ms);
  // Waits until `text` is in `received` after `*found`, which then moves
  // past it; `received` grows as Drain reads.
  bool WaitIn(const std::string& received, std::size_t* found,
              std::string_view text, int timeout_ms);
  std::string DoorPid() const;
  char DoorState() const;
  bool LineWriteWaiting() const;
  bool Ended() const;  // the process has ended (not yet waited for)
  void TypeOn(int fd, std::string_view keys);
  long BytesRead() const;  // by the door, all descriptors together

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int line_ = -1;       // the caller's end of the socketpair
  int door_line_ = -1;  // the door's end, kept to see what it has not read
  int pty_master_ = -1;
  int pty_slave_ = -1;  // kept to see what the door has not read
  std::string stderr_path_;
  std::string received_;
  std::string local_received_;
  std::size_t found_ = 0;
  std::size_t local_found_ = 0;
  std::size_t taken_ = 0;
  bool reading_ = true;
  bool exited_ = false;
  int exit_code_ = -1;
};

// Runs the door to its end without typing anything, for runs that end by
// themselves. Returns the exit code; fills `*err` and `*line_output`.
// A size in kilobytes from /proc/PID/status, such as "VmRSS:" or "VmHWM:".
long StatusKilobytes(pid_t pid, std::string_view field);

// A counter of /proc/PID/io, such as "rchar:", "syscr:" or "syscw:" (the
// read and write system calls), or -1.
long long IoCounter(pid_t pid, std::string_view field);

int RunDoorToEnd(const std::string& dir, DoorOptions options, std::string* err,
                 std::string* line_output);

// One caller's whole visit in `dir`: `name`'s record as lastuser.bbs, menu
// entry 1, A, then each letter of `answers` confirmed with Enter. True
// once the door has thanked him and, after his hang-up, ended with 0.
bool AnswerAsCaller(const std::string& dir, const std::string& name,
                    std::string_view answers);

// Runs the built kavrel-tool in `dir` to its end. Returns the exit code;
// fills what it wrote on standard output and standard error.
int RunTool(const std::string& dir, std::vector<std::string> args,
            std::string* out, std::string* err);

}  // namespace kavrel::testing

#endif  // KAVREL_TESTS_HARNESS_H_
