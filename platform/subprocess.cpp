#include "platform/subprocess.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/stream.h"
#include "platform/sysop.h"

extern char** environ;

namespace kavrel::platform {
namespace {

constexpr char kNameAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kRandomLength = 10;
constexpr int kAttempts = 100;

volatile sig_atomic_t child_pid = 0;
volatile sig_atomic_t pending_signal = 0;

// A signal that cannot be passed on finds the child gone already, which
// is what it asks for.
void PassOn(int signal_number) {
  if (child_pid > 0) {
    kill(static_cast<pid_t>(child_pid), signal_number);
  } else {
    pending_signal = signal_number;
  }
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

std::string TempBase() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string base = (tmpdir != nullptr && tmpdir[0] == '/') ? tmpdir : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

std::string RandomName() {
  std::random_device random;
  std::uniform_int_distribution<int> pick(0, sizeof kNameAlphabet - 2);
  std::string name = "KAVREL-";
  for (int i = 0; i < kRandomLength; ++i) name += kNameAlphabet[pick(random)];
  return name;
}

// Writes the child's lines for the sysop as they come, until its pipe
// ends with the child.
void PassOnErrorsUntilTheEnd(ErrorPipe* errors) {
  std::vector<std::string> lines;
  while (ReadErrorLines(errors, &lines)) {
    for (const std::string& line : lines) SysopLine(line);
    lines.clear();
    pollfd fd{errors->fd, POLLIN, 0};
    // A signal, passed on to the child, cuts the wait short: the pipe is
    // read again either way.
    poll(&fd, 1, -1);
  }
  for (const std::string& line : lines) SysopLine(line);
}

// Starts `program` with `argv`, the signals at their defaults and none
// blocked, and `errors_end` as its standard error. With a `line` (not -1)
// that is its standard input and output, in a session of its own; else it
// keeps this process's. 0, or the first failing call's error number.
int SpawnChild(const std::string& program, char* const* argv, int line,
               int errors_end, pid_t* pid) {
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (line >= 0) flags |= POSIX_SPAWN_SETSID;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  int error = posix_spawn_file_actions_init(&actions);
  if (error != 0) return error;
  error = posix_spawnattr_init(&attributes);
  if (error == 0) {
    for (int result :
         {line < 0
              ? 0
              : posix_spawn_file_actions_adddup2(&actions, line, STDIN_FILENO),
          line < 0
              ? 0
              : posix_spawn_file_actions_adddup2(&actions, line, STDOUT_FILENO),
          posix_spawn_file_actions_adddup2(&actions, errors_end, STDERR_FILENO),
          posix_spawnattr_setsigmask(&attributes, &none),
          posix_spawnattr_setsigdefault(&attributes, &defaults),
          posix_spawnattr_setflags(&attributes, flags)}) {
      if (error == 0) error = result;
    }
    if (error == 0) {
      error = posix_spawn(pid, program.c_str(), &actions, &attributes, argv,
                          environ);
    }
    // Destroying what was made cannot fail on this system.
    posix_spawnattr_destroy(&attributes);
  }
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

// Makes the pipe of a child's standard error: its read end, which never
// waits, into `*pipe`, and `*write_end` for the child; neither is left
// open in a program started later. 0, or the error number.
int OpenErrorPipe(ErrorPipe* pipe, int* write_end) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return errno;
  int flags = fcntl(ends[0], F_GETFL);
  if (flags < 0 || fcntl(ends[0], F_SETFL, flags | O_NONBLOCK) != 0) {
    const int code = errno;
    close(ends[0]);
    close(ends[1]);
    return code;
  }
  *pipe = ErrorPipe{ends[0], ""};
  *write_end = ends[1];
  return 0;
}

}  // namespace

std::vector<char*> ArgumentVector(std::vector<std::string>* texts) {
  std::vector<char*> argv;
  argv.reserve(texts->size() + 1);
  for (std::string& text : *texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  return argv;
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

bool ReadErrorLines(ErrorPipe* pipe, std::vector<std::string>* lines) {
  if (pipe->fd < 0) return false;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(pipe->fd, buffer, sizeof buffer)) > 0) {
    pipe->partial.append(buffer, static_cast<std::size_t>(got));
    std::size_t end = 0;
    while ((end = pipe->partial.find('\n')) != std::string::npos) {
      lines->push_back(pipe->partial.substr(0, end));
      pipe->partial.erase(0, end + 1);
    }
  }
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  // The end, or a pipe that can no longer be read, which is the same to
  // the reader.
  if (!pipe->partial.empty()) lines->push_back(pipe->partial);
  CloseErrorPipe(pipe);
  return false;
}

void CloseErrorPipe(ErrorPipe* pipe) {
  // A pipe's read end is closed only to let it go: nothing is lost.
  if (pipe->fd >= 0) close(pipe->fd);
  *pipe = ErrorPipe{};
}

bool AppendStandardErrorTo(const std::string& path, Error* err) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) {
    const int code = errno;
    if (fd >= 0) close(fd);
    return Failed(err, "open the log file", path, code);
  }
  // Standard error holds the file now: this other descriptor only goes.
  close(fd);
  return true;
}

std::string ProgramDirectory() {
  std::string path(4096, '\0');
  ssize_t got = readlink("/proc/self/exe", path.data(), path.size());
  if (got <= 0 || static_cast<std::size_t>(got) >= path.size()) return "";
  path.resize(static_cast<std::size_t>(got));
  return path.substr(0, path.rfind('/'));
}

std::string FindProgram(std::string_view name, std::string_view folder) {
  std::string beside = std::string(folder) + "/" + std::string(name);
  if (!folder.empty() && IsExecutableFile(beside)) return beside;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "";
  while (!dirs.empty()) {
    std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? "" : dirs.substr(colon + 1);
    if (dir.empty()) continue;
    std::string candidate = std::string(dir) + "/" + std::string(name);
    if (IsExecutableFile(candidate)) return candidate;
  }
  return "";
}

bool MakePrivateFolder(std::string* path, Error* err) {
  std::string base = TempBase();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string candidate = base + "/" + RandomName();
    if (mkdir(candidate.c_str(), 0700) == 0) {
      *path = candidate;
      return true;
    }
    if (errno != EEXIST) break;
  }
  return Failed(err, "create a temporary folder in", base, errno);
}

// What cannot be removed (a file the door left read-only in a folder it
// made so) stays in the temporary folder; the door's own end matters more,
// and the folder holds only the caller record the tool wrote.
void RemovePrivateFolder(const std::string& path) {
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") {
        unlink(std::string(path).append("/").append(name).c_str());
      }
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

bool StartOnLine(const std::string& program,
                 const std::vector<std::string>& args, Child* child,
                 Error* err) {
  int pair[2];
  int errors_end = -1;
  int code = OpenErrorPipe(&child->errors, &errors_end);
  if (code != 0) return Failed(err, "run", program, code);
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    code = errno;
    close(errors_end);
    CloseErrorPipe(&child->errors);
    return Failed(err, "run", program, code);
  }
  std::vector<std::string> texts = {program};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv = ArgumentVector(&texts);
  pid_t pid = -1;
  int spawn_error = SpawnChild(program, argv.data(), pair[1], errors_end, &pid);
  // The child holds its own ends now.
  close(pair[1]);
  close(errors_end);
  if (spawn_error != 0) {
    close(pair[0]);
    CloseErrorPipe(&child->errors);
    return Failed(err, "run", program, spawn_error);
  }
  child->pid = pid;
  child->line = pair[0];
  SetNonBlocking(child->line);
  return true;
}

void CloseChildLine(Child* child) {
  // A socket's shutdown and close fail only for a descriptor that is not
  // one, which the child's line always is.
  shutdown(child->line, SHUT_RDWR);
  close(child->line);
  child->line = -1;
}

bool ChildEnded(const Child& child) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(child.pid), &info,
                WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == child.pid;
}

void SignalChild(const Child& child, EndSignal signal) {
  // A child not yet waited for can always be signalled.
  kill(child.pid, signal == EndSignal::kTerminate ? SIGTERM : SIGKILL);
}

int WaitForChild(const Child& child) {
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ExitCodeOf(status);
}

bool RunProgram(const std::string& program,
                const std::vector<std::string>& args, int* exit_code,
                Error* err) {
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv = ArgumentVector(&argv_text);
  ErrorPipe errors;
  int errors_end = -1;
  int code = OpenErrorPipe(&errors, &errors_end);
  if (code != 0) return Failed(err, "run", program, code);

  // sigemptyset and sigaddset fail only for a signal number that does not
  // exist; these all do.
  struct sigaction pass_on {};
  pass_on.sa_handler = PassOn;
  sigemptyset(&pass_on.sa_mask);
  struct sigaction old_hup {
  }, old_term{};
  if (sigaction(SIGHUP, &pass_on, &old_hup) != 0 ||
      sigaction(SIGTERM, &pass_on, &old_term) != 0) {
    code = errno;
    close(errors_end);
    CloseErrorPipe(&errors);
    return Failed(err, "run", program, code);
  }

  pid_t pid = 0;
  int spawn_error = SpawnChild(program, argv.data(), -1, errors_end, &pid);
  // The child holds its own end now; closing the parent's cannot lose
  // anything.
  close(errors_end);
  bool started = spawn_error == 0;
  if (started) {
    child_pid = pid;
    // A signal that came before the child existed is passed on now (it
    // cannot fail for a child not yet waited for).
    if (pending_signal != 0) kill(pid, pending_signal);
    PassOnErrorsUntilTheEnd(&errors);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    *exit_code = ExitCodeOf(status);
  } else {
    Failed(err, "run", program, spawn_error);
  }
  CloseErrorPipe(&errors);
  child_pid = 0;
  pending_signal = 0;
  // Putting back the actions that sigaction itself returned cannot fail.
  sigaction(SIGHUP, &old_hup, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  return started;
}

bool ChildTookItsInput(const Child& child) {
  // On a socket, what the other end has not read yet.
  int unread = 0;
  if (ioctl(child.line, SIOCOUTQ, &unread) != 0 || unread != 0) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", child.pid);
  std::FILE* stat = std::fopen(path, "re");
  if (stat == nullptr) return false;
  char line[512];
  bool read = std::fgets(line, sizeof line, stat) != nullptr;
  // Only read: the close loses nothing.
  std::fclose(stat);
  // The state follows the name, which is in parentheses and may hold any
  // character.
  const char* name_end = read ? std::strrchr(line, ')') : nullptr;
  return name_end != nullptr && name_end[1] == ' ' && name_end[2] == 'S';
}

}  // namespace kavrel::platform
