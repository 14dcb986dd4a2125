#ifndef KAVREL_TESTS_REAL_CLIENTS_PROGRAMS_H_
#define KAVREL_TESTS_REAL_CLIENTS_PROGRAMS_H_

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace kavrel::testing {

// The path of an installed program, or "" when it is not installed.
std::string FindProgram(std::string_view name);

// Runs `argv` with the environment `env` alone and standard input from
// /dev/null; returns its exit code and fills `*output` with what it wrote
// on standard output.
int RunProgram(const std::vector<std::string>& argv,
               const std::vector<std::string>& env, std::string* output);

// Waits until `path` exists; false after `timeout_ms`.
bool WaitForFile(const std::string& path, int timeout_ms = 5000);

// Waits until process `pid` is gone; false after `timeout_ms`.
bool WaitForEnd(pid_t pid, int timeout_ms = 5000);

// One character of a pane's screen with its colours as SGR codes.
struct Cell {
  char ch = ' ';
  bool bold = false;
  int foreground = 39;  // 30..37, or 39 for the default
  int background = 49;  // 40..47, or 49 for the default
};

// What `capture-pane -e` gives, taken apart into rows of characters. A
// colour set in one row holds in the next ones until it is changed.
std::vector<std::vector<Cell>> ParseScreen(std::string_view capture);

// A tmux server of the test's own, on a private socket in `dir` and with a
// clean environment, holding one session of one pane that runs `command`
// (a shell command line). The server is killed with the object.
class TmuxPane {
 public:
  TmuxPane(const std::string& dir, const std::string& command, int width,
           int height);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // The visible rows of the pane, as text or with their colours.
  std::vector<std::string> Screen();
  std::vector<std::vector<Cell>> ColouredScreen();

  // How often `text` occurs in all that the pane has shown, history
  // included: it only ever grows while the pane lives.
  int Count(std::string_view text);

  // Waits until `text` has been shown `count` times in all; false after
  // `timeout_ms`.
  bool WaitForCount(std::string_view text, int count, int timeout_ms = 5000);

  // Types `keys` literally, or presses the named key ("Enter", "C-]").
  void Type(std::string_view keys);
  void Press(std::string_view key_name);

  // Types `keys`, or presses the named key, and waits until `text` has
  // been shown once more.
  bool TypeAndWait(std::string_view keys, std::string_view text);
  bool PressAndWait(std::string_view key_name, std::string_view text);

  // The pane's height in rows.
  int Height();

  // Destroys the pane, as a board does when its caller's session ends.
  void Kill();

 private:
  std::string Tmux(std::vector<std::string> args, int* code = nullptr);

  std::string tmux_;
  std::string socket_;
  std::vector<std::string> env_;
};

}  // namespace kavrel::testing

#endif  // KAVREL_TESTS_REAL_CLIENTS_PROGRAMS_H_
