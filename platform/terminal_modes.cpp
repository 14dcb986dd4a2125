#include "platform/terminal_modes.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kavrel::platform {
namespace {

// Each saved terminal keeps a descriptor of its own: the line's
// descriptors may be replaced by /dev/null at a hang-up, and the settings
// must still reach the device.
struct SavedTerminal {
  int fd;
  termios settings;
};

std::vector<SavedTerminal>& SavedTerminals() {
  static std::vector<SavedTerminal> saved;
  return saved;
}

}  // namespace

void SaveTerminalSettings(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return;
  int own_fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own_fd >= 0) SavedTerminals().push_back({own_fd, settings});
}

void RestoreTerminalSettings(bool at_once) {
  int when = at_once ? TCSANOW : TCSADRAIN;
  // Newest first: when one device was saved twice, its first (original)
  // settings are the ones left in place.
  auto& saved = SavedTerminals();
  // At the end nothing can be done about a terminal that refuses its
  // settings back (it has gone with the hang-up) nor about a close of a
  // descriptor that was only used for its settings.
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
    tcsetattr(it->fd, when, &it->settings);
    close(it->fd);
  }
  saved.clear();
}

void RestoreTerminalsAndExit(int code, bool at_once) {
  RestoreTerminalSettings(at_once);
  std::exit(code);
}

}  // namespace kavrel::platform
