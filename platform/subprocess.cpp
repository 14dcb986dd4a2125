#include "platform/subprocess.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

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

bool AppendStandardErrorTo(const std::string& path, int* error) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) {
    *error = errno;
    if (fd >= 0) close(fd);
    return false;
  }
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

bool MakePrivateFolder(std::string* path, int* error) {
  std::string base = TempBase();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string candidate = base + "/" + RandomName();
    if (mkdir(candidate.c_str(), 0700) == 0) {
      *path = candidate;
      return true;
    }
    if (errno != EEXIST) break;
  }
  *error = errno;
  return false;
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

bool RunProgram(const std::string& program,
                const std::vector<std::string>& args, int* exit_code,
                int* error) {
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv = ArgumentVector(&argv_text);

  // sigemptyset and sigaddset fail only for a signal number that does not
  // exist; these all do.
  struct sigaction pass_on {};
  pass_on.sa_handler = PassOn;
  sigemptyset(&pass_on.sa_mask);
  struct sigaction old_hup {
  }, old_term{};
  if (sigaction(SIGHUP, &pass_on, &old_hup) != 0 ||
      sigaction(SIGTERM, &pass_on, &old_term) != 0) {
    *error = errno;
    return false;
  }

  // The child starts with the signals at their defaults, whatever this
  // process does with them.
  posix_spawnattr_t attributes;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  pid_t pid = 0;
  int spawn_error = posix_spawnattr_init(&attributes);
  if (spawn_error == 0) {
    spawn_error = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (spawn_error == 0) {
      spawn_error =
          posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    if (spawn_error == 0) {
      spawn_error = posix_spawn(&pid, program.c_str(), nullptr, &attributes,
                                argv.data(), environ);
    }
    // Destroying attributes that were made cannot fail on this system.
    posix_spawnattr_destroy(&attributes);
  }

  bool started = spawn_error == 0;
  if (started) {
    child_pid = pid;
    // A signal that came before the child existed is passed on now (it
    // cannot fail for a child not yet waited for).
    if (pending_signal != 0) kill(pid, pending_signal);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    *exit_code = ExitCodeOf(status);
  } else {
    *error = spawn_error;
  }
  child_pid = 0;
  pending_signal = 0;
  // Putting back the actions that sigaction itself returned cannot fail.
  sigaction(SIGHUP, &old_hup, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  return started;
}

}  // namespace kavrel::platform
