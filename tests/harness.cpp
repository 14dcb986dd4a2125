#include "tests/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/fixtures.h"

namespace kavrel::testing {
namespace {

using Clock = std::chrono::steady_clock;

int Remaining(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void ReadAvailable(int fd, std::string* into) {
  if (fd < 0) return;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return;
    into->append(buffer, static_cast<std::size_t>(got));
  }
}

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The door's locale comes from the test alone, whatever the machine's.
void SetEnvironment(const std::vector<std::string>& settings) {
  std::vector<std::string> names;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string name(*entry, std::strcspn(*entry, "="));
    if (name == "LANG" || name == "LANGUAGE" || name.starts_with("LC_")) {
      names.push_back(name);
    }
  }
  for (const std::string& name : names) unsetenv(name.c_str());
  for (const std::string& setting : settings) {
    std::size_t equals = setting.find('=');
    setenv(setting.substr(0, equals).c_str(),
           setting.substr(equals + 1).c_str(), 1);
  }
}

// The caller's end and the door's end of the line.
void LinePair(const DoorOptions& options, int pair[2]) {
  switch (options.line) {
    case LineKind::kSocketPair:
    case LineKind::kPacketPair:
      if (socketpair(AF_UNIX,
                     options.line == LineKind::kPacketPair ? SOCK_SEQPACKET
                                                           : SOCK_STREAM,
                     0, pair) != 0) {
        throw std::runtime_error("socketpair failed");
      }
      return;
    case LineKind::kRawPty:
    case LineKind::kCookedPty: {
      if (openpty(&pair[0], &pair[1], nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
      }
      if (options.line == LineKind::kCookedPty) return;
      termios settings{};
      tcgetattr(pair[1], &settings);
      cfmakeraw(&settings);
      tcsetattr(pair[1], TCSANOW, &settings);
      return;
    }
    case LineKind::kTcp:
      LoopbackTcpPair(pair);
      return;
  }
}

// In the child: a mount namespace in which /dev is a fresh tmpfs whose
// entries lead to the real ones, and /dev/log to the test's socket.
bool UseSystemLog(const std::string& log_dir) {
  std::string real_dev = log_dir + "/dev";
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("/dev", real_dev.c_str(), nullptr, MS_BIND | MS_REC, nullptr) !=
          0 ||
      mount("tmpfs", "/dev", "tmpfs", 0, "mode=755") != 0) {
    return false;
  }
  DIR* dir = opendir(real_dev.c_str());
  if (dir == nullptr) return false;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || name == "log") continue;
    if (symlink((real_dev + "/" + name).c_str(), ("/dev/" + name).c_str())) {
      closedir(dir);
      return false;
    }
  }
  closedir(dir);
  return symlink((log_dir + "/log").c_str(), "/dev/log") == 0;
}

// In the child: a mount namespace in which the kernel's boot id reads
// the file `boot_id_file`.
bool UseOtherBoot(const std::string& boot_id_file) {
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(boot_id_file.c_str(), "/proc/sys/kernel/random/boot_id", nullptr,
               MS_BIND, nullptr) == 0;
}

// A copy of `binary` that the unprivileged user can run: the build folder
// may sit in a folder that only its owner may enter (a root user's home
// folder, where a clone lands by default). One copy per binary and test
// process, in a folder of the system's temporary one, removed at exit.
const std::string& ReachableCopy(const std::string& binary) {
  struct Copies {
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> made;
  };
  static Copies copies;
  for (const auto& [from, to] : copies.made) {
    if (from == binary) return to;
  }
  std::string to =
      copies.dir.File(std::to_string(copies.made.size()) + "-" +
                      std::filesystem::path(binary).filename().string());
  std::filesystem::copy_file(binary, to);
  chmod(copies.dir.path().c_str(), 0755);
  chmod(to.c_str(), 0755);
  copies.made.emplace_back(binary, to);
  return copies.made.back().second;
}

// Sets both the soft and the hard limit of `resource` to `value`.
bool SetLimit(decltype(RLIMIT_AS) resource, long value) {
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(value);
  return setrlimit(resource, &limit) == 0;
}

// In the child: becomes the door with the line on 0 and 1.
[[noreturn]] void ExecDoor(const std::string& dir, const DoorOptions& options,
                           int line, int pty_slave_fd, const std::string& err) {
  setsid();
  if (pty_slave_fd >= 0) ioctl(pty_slave_fd, TIOCSCTTY, 0);
  // A board's pty is the door's line and its controlling terminal.
  if (options.line == LineKind::kRawPty ||
      options.line == LineKind::kCookedPty) {
    ioctl(line, TIOCSCTTY, 0);
  }
  SetEnvironment(options.env);
  dup2(line, 0);
  dup2(line, 1);
  int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(options.stderr_on_line ? line : err_fd, 2);
  if (!options.system_log_dir.empty() &&
      !UseSystemLog(options.system_log_dir)) {
    _exit(125);
  }
  if (!options.boot_id_file.empty() && !UseOtherBoot(options.boot_id_file)) {
    _exit(125);
  }
  if (options.close_stdin) close(0);
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  if (chdir(dir.c_str()) != 0) _exit(126);
  if (options.file_size_limit > 0) {
    signal(SIGXFSZ, SIG_IGN);
    if (!SetLimit(RLIMIT_FSIZE, options.file_size_limit)) _exit(126);
  }
  if (options.memory_limit > 0 && !SetLimit(RLIMIT_AS, options.memory_limit)) {
    _exit(126);
  }
  if (options.unprivileged && geteuid() == 0) {
    const gid_t kNobody = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
        setuid(kNobody) != 0) {
      _exit(126);
    }
  }
  std::vector<char*> argv;
  std::string binary = options.binary.empty() ? KAVREL_BINARY : options.binary;
  argv.push_back(binary.data());
  std::vector<std::string> args = options.args;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  signal(SIGPIPE, SIG_DFL);
  if (options.traced) {
    // A build with AddressSanitizer would look for leaks at the end, which
    // it cannot do under ptrace: it does not for a traced program.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string leaks_off =
        std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    if (setenv("ASAN_OPTIONS", leaks_off.c_str(), 1) != 0 ||
        ptrace(PTRACE_TRACEME, 0, 0, 0) != 0) {
      _exit(125);
    }
  }
  execv(binary.c_str(), argv.data());
  _exit(127);
}

}  // namespace

DoorProcess::DoorProcess(const std::string& dir, DoorOptions options) {
  if (options.local_console && options.line != LineKind::kSocketPair) {
    throw std::runtime_error("a pty or TCP line goes without local console");
  }
  if (options.unprivileged && geteuid() == 0) {
    options.binary =
        ReachableCopy(options.binary.empty() ? KAVREL_BINARY : options.binary);
  }
  int pair[2] = {-1, options.line_fd};
  if (options.line_fd < 0) LinePair(options, pair);
  int pty_slave = -1;
  if (options.local_console &&
      openpty(&pty_master_, &pty_slave, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  char err_name[] = "/tmp/kavrel-stderr-XXXXXX";
  int err_fd = mkstemp(err_name);
  close(err_fd);
  stderr_path_ = err_name;
  if (options.line_dead && pair[0] >= 0) close(pair[0]);
  if (options.line_send_buffer > 0) {
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &options.line_send_buffer,
               sizeof options.line_send_buffer);
  }
  pid_ = fork();
  if (pid_ == 0) ExecDoor(dir, options, pair[1], pty_slave, stderr_path_);
  pty_slave_ = pty_slave;
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  line_ = options.line_dead ? -1 : pair[0];
  door_line_ = pair[1];
  if (line_ >= 0) SetNonBlocking(line_);
  if (pty_master_ >= 0) SetNonBlocking(pty_master_);
}

DoorProcess::~DoorProcess() {
  if (!exited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {line_, door_line_, pty_master_, pty_slave_, pidfd_}) {
    if (fd >= 0) close(fd);
  }
  unlink(stderr_path_.c_str());
}

void DoorProcess::Drain(int timeout_ms) {
  pollfd fds[2];
  nfds_t count = 0;
  int line = reading_ ? line_ : -1;
  if (line >= 0) fds[count++] = {line, POLLIN, 0};
  if (pty_master_ >= 0) fds[count++] = {pty_master_, POLLIN, 0};
  if (count == 0) return;
  poll(fds, count, timeout_ms);
  ReadAvailable(line, &received_);
  ReadAvailable(pty_master_, &local_received_);
}

bool DoorProcess::WaitFor(std::string_view text, int timeout_ms) {
  return WaitIn(received_, &found_, text, timeout_ms);
}

bool DoorProcess::WaitForLocal(std::string_view text, int timeout_ms) {
  return WaitIn(local_received_, &local_found_, text, timeout_ms);
}

bool DoorProcess::WaitIn(const std::string& received, std::size_t* found,
                         std::string_view text, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    std::size_t at = received.find(text, *found);
    if (at != std::string::npos) {
      *found = at + text.size();
      return true;
    }
    if (Remaining(deadline) == 0) return false;
    Drain(std::min(Remaining(deadline), 20));
  }
}

// The program started, or its child when it is a wrapper that runs the
// door as its child (kavrel-tool door): the child is the one that waits
// and reads.
std::string DoorProcess::DoorPid() const {
  std::string pid = std::to_string(pid_);
  std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
  std::string child;
  if (children >> child) pid = child;
  return pid;
}

bool WaitsForKey(long call, std::uint64_t first, std::uint64_t third) {
  if (call == SYS_ppoll && third != 0) return false;
  bool waits = call == SYS_poll || call == SYS_ppoll || call == SYS_select ||
               call == SYS_pselect6 || call == SYS_epoll_wait ||
               call == SYS_epoll_pwait;
  bool reads_line =
      (call == SYS_read || call == SYS_recvfrom || call == SYS_readv) &&
      first == 0;
  return waits || reads_line;
}

bool OtherBootAvailable() {
  TempDir dir;
  WriteFile(dir.File("boot_id"), "00000000-0000-4000-8000-000000000000\n");
  pid_t child = fork();
  if (child == 0) _exit(UseOtherBoot(dir.File("boot_id")) ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child &&
         WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The door waits for a key blocked in a system call that waits on its
// line or keyboard. The kernel shows a sleeping process's call in
// /proc/PID/syscall ("running" while it runs), and its state in
// /proc/PID/stat: S is a sleep that a key ends.
bool DoorProcess::KeyWaiting() const {
  std::string pid = DoorPid();
  if (DoorState() != 'S') return false;
  std::ifstream in("/proc/" + pid + "/syscall");
  std::string number, first, second, third;
  in >> number >> first >> second >> third;
  if (number.empty() || number == "running") return false;
  return WaitsForKey(std::stol(number), std::stoull(first, nullptr, 16),
                     std::stoull(third, nullptr, 16));
}

// The door's process state from /proc/PID/stat, or 0 when it cannot be
// read. The state follows the name, which is in parentheses and may hold
// any character.
char DoorProcess::DoorState() const {
  std::ifstream stat("/proc/" + DoorPid() + "/stat");
  std::string fields;
  std::getline(stat, fields);
  std::size_t name_end = fields.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= fields.size()) return 0;
  return fields[name_end + 2];
}

bool DoorProcess::WaitStopped(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (DoorState() == 'T') return true;
    if (Remaining(deadline) == 0 || Ended()) return false;
    Drain(1);
  }
}

// The door sits in a write() to its line, descriptor 1, that waits for room.
bool DoorProcess::LineWriteWaiting() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
  std::string number, fd;
  in >> number >> fd;
  return number == std::to_string(SYS_write) && fd == "0x1";
}

bool DoorProcess::WaitIdle(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    Drain(0);
    int unread = 0;
    ioctl(door_line_, FIONREAD, &unread);
    if (unread == 0 && KeyWaiting()) {
      Drain(0);
      return true;
    }
    if (Remaining(deadline) == 0 || Ended()) return false;
    Drain(1);
  }
}

bool DoorProcess::Ended() const {
  pollfd fd{pidfd_, POLLIN, 0};
  return poll(&fd, 1, 0) > 0;
}

bool DoorProcess::WaitBlocked(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  pollfd fd{pidfd_, POLLIN, 0};
  for (;;) {
    // Whether the door took its keys is seen first: its wait then is a
    // later one than the one the keys ended.
    int unread = 0;
    ioctl(door_line_, FIONREAD, &unread);
    if (unread == 0 && (KeyWaiting() || LineWriteWaiting())) return true;
    if (Remaining(deadline) == 0) return false;
    if (poll(&fd, 1, 1) > 0) return false;  // the door has ended
  }
}

// Types one key at a time on `fd`: each key waits until the door waits
// for one, and counts as taken once the door has read it. Bytes written on
// a pty's master reach the slave a moment later, so what the door's side
// holds unread cannot tell; the kernel's count of the bytes the door has
// read can.
void DoorProcess::TypeOn(int fd, std::string_view keys) {
  for (char key : keys) {
    if (!WaitIdle()) return;
    long before = BytesRead();
    if (write(fd, &key, 1) != 1) return;
    auto deadline = Clock::now() + std::chrono::milliseconds(5000);
    while (BytesRead() == before && Remaining(deadline) > 0) Drain(1);
  }
}

long DoorProcess::BytesRead() const {
  return static_cast<long>(IoCounter(std::stoi(DoorPid()), "rchar:"));
}

void DoorProcess::Type(std::string_view keys) { TypeOn(line_, keys); }

void DoorProcess::TypeLocal(std::string_view keys) {
  TypeOn(pty_master_, keys);
}

void DoorProcess::SendRaw(std::string_view bytes) {
  if (write(line_, bytes.data(), bytes.size()) < 0) return;
}

void DoorProcess::SendByteByByte(std::string_view bytes) {
  // The process that reads the line, also behind a wrapper.
  const pid_t reader = std::stoi(DoorPid());
  kill(reader, SIGSTOP);
  if (WaitStopped()) {
    for (char byte : bytes) SendRaw(std::string_view(&byte, 1));
  }
  kill(reader, SIGCONT);
}

void DoorProcess::SendLocalRaw(std::string_view bytes) {
  if (write(pty_master_, bytes.data(), bytes.size()) < 0) return;
  auto deadline = Clock::now() + std::chrono::milliseconds(5000);
  int unread = 0;
  while (Remaining(deadline) > 0) {
    ioctl(pty_slave_, FIONREAD, &unread);
    if (static_cast<std::size_t>(unread) >= bytes.size()) return;
    Drain(1);
  }
}

const std::string& DoorProcess::Received() {
  Drain(0);
  return received_;
}

const std::string& DoorProcess::LocalReceived() {
  Drain(0);
  return local_received_;
}

std::string DoorProcess::TakeNew() {
  Drain(0);
  std::string fresh = received_.substr(taken_);
  taken_ = received_.size();
  return fresh;
}

bool DoorProcess::DoorHungUp() {
  Drain(0);
  char byte;
  return line_ >= 0 && read(line_, &byte, 1) == 0;
}

void DoorProcess::StopReading() { reading_ = false; }

void DoorProcess::HangUp() {
  Drain(0);
  if (line_ >= 0) close(line_);
  line_ = -1;
}

void DoorProcess::Signal(int signal_number) { kill(pid_, signal_number); }

int DoorProcess::WaitExit(int timeout_ms) {
  if (exited_) return exit_code_;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Remaining(deadline) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      exited_ = true;
      exit_code_ = -1;
      return exit_code_;
    }
    Drain(0);
    pollfd fd{pidfd_, POLLIN, 0};
    poll(&fd, 1, std::min(Remaining(deadline), 20));
  }
  Drain(0);
  exited_ = true;
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exit_code_;
}

std::string DoorProcess::Stderr() const {
  std::ifstream in(stderr_path_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

SystemLog::SystemLog() {
  char name[] = "/tmp/kavrel-syslog-XXXXXX";
  if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = name;
  mkdir((dir_ + "/dev").c_str(), 0700);
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = dir_ + "/log";
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd_ < 0 ||
      bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("can't bind the system log socket");
  }
}

SystemLog::~SystemLog() {
  if (fd_ >= 0) close(fd_);
  unlink((dir_ + "/log").c_str());
  rmdir((dir_ + "/dev").c_str());
  rmdir(dir_.c_str());
}

bool SystemLog::Available() { return geteuid() == 0; }

// syslog(3) sends "<PRI>Mmm dd hh:mm:ss IDENT[PID]: TEXT".
const std::vector<std::string>& SystemLog::Messages() {
  char buffer[4096];
  for (ssize_t got; (got = recv(fd_, buffer, sizeof buffer, 0)) > 0;) {
    std::string message(buffer, static_cast<std::size_t>(got));
    std::size_t tag = message.find(" kavrel[");
    std::size_t text = message.find("]: ", tag);
    if (tag == std::string::npos || text == std::string::npos) continue;
    messages_.push_back(message.substr(text + 3));
  }
  return messages_;
}

bool SystemLog::WaitFor(std::string_view text, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    for (const std::string& message : Messages()) {
      if (message.find(text) != std::string::npos) return true;
    }
    if (Remaining(deadline) == 0) return false;
    pollfd fd{fd_, POLLIN, 0};
    poll(&fd, 1, std::min(Remaining(deadline), 20));
  }
}

long StatusKilobytes(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string name;
  long value = 0;
  while (status >> name) {
    if (name == field) status >> value;
  }
  return value;
}

long long IoCounter(pid_t pid, std::string_view field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string name;
  long long value = 0;
  while (in >> name >> value) {
    if (name == field) return value;
  }
  return -1;
}

int RunDoorToEnd(const std::string& dir, DoorOptions options, std::string* err,
                 std::string* line_output) {
  DoorProcess door(dir, std::move(options));
  int code = door.WaitExit();
  *err = door.Stderr();
  *line_output = door.Received();
  return code;
}

bool AnswerAsCaller(const std::string& dir, const std::string& name,
                    std::string_view answers) {
  WriteFile(dir + "/lastuser.bbs", UserRecordBytes(name, 2400, false, 24));
  DoorProcess door(dir, {});
  door.Type("1a");
  for (char answer : answers) door.Type(std::string(1, answer) + "\r");
  if (!door.WaitFor("Thank you for answering this questionnaire.")) {
    return false;
  }
  door.HangUp();
  return door.WaitExit() == 0;
}

int RunTool(const std::string& dir, std::vector<std::string> args,
            std::string* out, std::string* err) {
  DoorOptions options;
  options.args = std::move(args);
  options.binary = KAVREL_TOOL_BINARY;
  return RunDoorToEnd(dir, std::move(options), err, out);
}

}  // namespace kavrel::testing
