#include "platform/relay.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cp437.h"
#include "base/telnet.h"
#include "platform/line.h"
#include "platform/process.h"
#include "platform/subprocess.h"

namespace kavrel::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 4096;
// A side whose output waits this much is not read from until it drains.
constexpr std::size_t kMaxPending = 65536;
constexpr auto kWarningAhead = std::chrono::seconds(60);
// How long a door whose line is closed may take to end before it is told
// to by a signal: a door that had no carrier to lose (a local visit).
constexpr int kDoorGraceMilliseconds = 5000;
// How long the next byte of a UTF-8 character may take: a slow serial
// line (300 bit/s) delivers one every 33 ms, while a caller's next key
// comes far later. A character unfinished by then is broken, and goes to
// the door as "?" on its own, so that the next key is not thrown away
// with the door's type-ahead as the second key of one read.
constexpr auto kCharacterGap = std::chrono::milliseconds(50);
// How often the relay looks whether the door has taken a broken
// character's "?", while the keys after it wait.
constexpr int kHeldKeysMilliseconds = 2;

// One limit on the visit: the caller's inactivity or his time left.
struct Limit {
  bool on = false;
  bool warned = false;
  Clock::time_point end;
  const std::string* warning = nullptr;
  const std::string* close = nullptr;
  const std::string* closed = nullptr;  // for the sysop
};

struct Relay {
  const RelaySettings* settings = nullptr;
  int door = -1;     // the relay's end of the door's line
  ErrorPipe errors;  // the door's standard error
  pid_t pid = -1;
  bool telnet = false;
  TelnetState telnet_state;
  Utf8Decoder decoder;
  // When the character the decoder holds counts as broken.
  Clock::time_point character_end = Clock::time_point::max();
  std::string to_caller;
  std::string to_door;
  // Keys that wait until the door has taken everything sent before them:
  // each part after a character broken short by the next byte.
  std::deque<std::string> held;
  bool caller_gone = false;
  bool door_ended = false;
  bool limit_reached = false;
  Limit idle;
  Limit time;
};

enum class Outcome { kCallerGone, kLimitReached, kDoorEnded };

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

bool StartDoor(const std::string& program, const std::vector<std::string>& args,
               Relay* relay, int* error) {
  int pair[2];
  int errors_end = -1;
  if (!OpenErrorPipe(&relay->errors, &errors_end, error)) return false;
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    *error = errno;
    close(errors_end);
    CloseErrorPipe(&relay->errors);
    return false;
  }
  std::vector<std::string> texts = {program};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv = ArgumentVector(&texts);
  int spawn_error =
      SpawnChild(program, argv.data(), pair[1], errors_end, &relay->pid);
  // The door holds its own ends now.
  close(pair[1]);
  close(errors_end);
  if (spawn_error != 0) {
    close(pair[0]);
    CloseErrorPipe(&relay->errors);
    *error = spawn_error;
    return false;
  }
  relay->door = pair[0];
  SetNonBlocking(relay->door);
  return true;
}

// What the door sent, in the caller's character set and, on a telnet
// line, with a data byte FFh doubled.
void ToCaller(Relay* relay, std::string_view cp437) {
  std::string text =
      relay->settings->Utf8 ? Cp437ToUtf8(cp437) : std::string(cp437);
  for (char c : text) {
    relay->to_caller.push_back(c);
    if (relay->telnet && static_cast<std::uint8_t>(c) == kTelnetIac) {
      relay->to_caller.push_back(c);
    }
  }
}

// Where the caller's next keys go: behind those held, if any.
std::string* KeysOut(Relay* relay) {
  return relay->held.empty() ? &relay->to_door : &relay->held.back();
}

// The caller's UTF-8 keys in code page 437. A character broken short by
// the next byte is one key "?"; the door throws away what comes with a
// key in one read as type-ahead, so the byte that broke it, and all after
// it, are held until the door has taken the "?".
void DecodeKeys(Relay* relay, std::string_view keys) {
  for (char c : keys) {
    const bool continues = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    if (relay->decoder.Pending > 0 && !continues) {
      Utf8CutShort(&relay->decoder, KeysOut(relay));
      relay->held.emplace_back();
    }
    Utf8ToCp437(&relay->decoder, std::string_view(&c, 1), KeysOut(relay));
  }
  if (!relay->held.empty() && relay->held.back().empty()) {
    relay->held.pop_back();
  }
}

// The caller's keys, without telnet commands, in code page 437. Only a
// key counts as activity, not a client's keep-alive.
void FromCaller(Relay* relay, std::string_view received,
                Clock::time_point now) {
  std::string keys;
  if (relay->telnet) {
    // The answers to the client's negotiation go to it as they are.
    TelnetReceive(&relay->telnet_state, received, &keys, &relay->to_caller);
  } else {
    keys.assign(received);
  }
  if (keys.empty()) return;
  if (relay->settings->Utf8) {
    DecodeKeys(relay, keys);
    relay->character_end = relay->decoder.Pending > 0
                               ? now + kCharacterGap
                               : Clock::time_point::max();
  } else {
    relay->to_door += keys;
  }
  if (relay->idle.on) {
    relay->idle.end = now + std::chrono::seconds(relay->settings->IdleSeconds);
    relay->idle.warned = false;
  }
}

enum class ReadResult { kData, kNothing, kEnd };

ReadResult ReadSome(int fd, std::string* into) {
  char buffer[kChunk];
  ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) {
    into->assign(buffer, static_cast<std::size_t>(got));
    return ReadResult::kData;
  }
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
    return ReadResult::kNothing;
  }
  return ReadResult::kEnd;
}

// Writes what `pending` holds as far as `fd` takes it; false when the
// other side has gone.
bool WriteSome(int fd, std::string* pending) {
  ssize_t written = write(fd, pending->data(), pending->size());
  if (written > 0) {
    pending->erase(0, static_cast<std::size_t>(written));
    return true;
  }
  return written < 0 && (errno == EAGAIN || errno == EINTR);
}

// True when the limit has run out; sends its warning when a minute or
// less is left.
bool LimitReached(Relay* relay, Limit* limit, Clock::time_point now) {
  if (!limit->on) return false;
  if (now >= limit->end) return true;
  if (!limit->warned && now >= limit->end - kWarningAhead) {
    ToCaller(relay, *limit->warning);
    limit->warned = true;
  }
  return false;
}

Clock::time_point NextEvent(const Limit& limit) {
  if (!limit.on) return Clock::time_point::max();
  return limit.warned ? limit.end : limit.end - kWarningAhead;
}

// The wait until the next limit event, rounded up so that the wait never
// ends just before it; -1 when there is none.
int TimeoutMilliseconds(const Relay& relay, Clock::time_point now) {
  Clock::time_point next = std::min(
      {NextEvent(relay.idle), NextEvent(relay.time), relay.character_end});
  int held = relay.held.empty() ? -1 : kHeldKeysMilliseconds;
  if (next == Clock::time_point::max()) return held;
  if (next <= now) return 0;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now);
  int wait = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
  return held >= 0 ? std::min(wait, held) : wait;
}

void TakeCallerInput(Relay* relay, short revents, Clock::time_point now) {
  if (revents == 0) return;
  std::string bytes;
  switch (ReadSome(STDIN_FILENO, &bytes)) {
    case ReadResult::kData:
      FromCaller(relay, bytes, now);
      break;
    case ReadResult::kNothing:
      break;
    case ReadResult::kEnd:
      relay->caller_gone = true;
      break;
  }
}

void TakeDoorOutput(Relay* relay, short revents) {
  if (revents & POLLOUT) {
    if (!WriteSome(relay->door, &relay->to_door)) relay->door_ended = true;
  }
  if (!(revents & (POLLIN | POLLHUP | POLLERR))) return;
  std::string bytes;
  switch (ReadSome(relay->door, &bytes)) {
    case ReadResult::kData:
      ToCaller(relay, bytes);
      break;
    case ReadResult::kNothing:
      break;
    case ReadResult::kEnd:
      relay->door_ended = true;
      relay->to_door.clear();
      relay->held.clear();
      break;
  }
}

// Passes on the door's lines for the sysop. Once a limit has closed the
// door, its report of a lost carrier (and the empty lines around it) is
// left out: the relay's own line has said what happened.
void TakeDoorErrors(Relay* relay) {
  std::vector<std::string> lines;
  ReadErrorLines(&relay->errors, &lines);
  for (const std::string& line : lines) {
    bool lost = line.empty() || line == relay->settings->DoorCarrierLost;
    if (!(relay->limit_reached && lost)) SysopLine(line);
  }
}

// The keys not yet sent to the door.
std::size_t KeysPending(const Relay& relay) {
  std::size_t pending = relay.to_door.size();
  for (const std::string& keys : relay.held) pending += keys.size();
  return pending;
}

// True when the door has read all that was sent to it and sleeps, in
// its wait for the next key: what it read has been taken as a key, and
// anything more that came with it thrown away already.
bool DoorTookEverything(const Relay& relay) {
  int unread = 0;
  if (ioctl(relay.door, SIOCOUTQ, &unread) != 0 || unread != 0) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat",
                static_cast<int>(relay.pid));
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

// One pass: waits for either side or the next limit event, then moves
// what is ready.
void RelayPass(Relay* relay, Clock::time_point now) {
  if (relay->to_door.empty() && !relay->held.empty() &&
      DoorTookEverything(*relay)) {
    relay->to_door = std::move(relay->held.front());
    relay->held.pop_front();
  }
  pollfd fds[4];
  std::size_t count = 0;
  int caller_in = -1, caller_out = -1, door = -1, errors = -1;
  if (KeysPending(*relay) < kMaxPending) {
    caller_in = static_cast<int>(count);
    fds[count++] = {STDIN_FILENO, POLLIN, 0};
  }
  if (!relay->to_caller.empty()) {
    caller_out = static_cast<int>(count);
    fds[count++] = {STDOUT_FILENO, POLLOUT, 0};
  }
  if (!relay->door_ended) {
    short events = relay->to_caller.size() < kMaxPending ? POLLIN : 0;
    if (!relay->to_door.empty()) events |= POLLOUT;
    door = static_cast<int>(count);
    fds[count++] = {relay->door, events, 0};
  }
  if (relay->errors.fd >= 0) {
    errors = static_cast<int>(count);
    fds[count++] = {relay->errors.fd, POLLIN, 0};
  }
  int timeout = TimeoutMilliseconds(*relay, now);
  int ready =
      timeout < 0 ? WaitFor(fds, count) : WaitForAtMost(fds, count, timeout);
  if (ready <= 0) return;
  now = Clock::now();
  if (caller_in >= 0) TakeCallerInput(relay, fds[caller_in].revents, now);
  if (caller_out >= 0 && fds[caller_out].revents != 0 &&
      !WriteSome(STDOUT_FILENO, &relay->to_caller)) {
    relay->caller_gone = true;
  }
  if (door >= 0) TakeDoorOutput(relay, fds[door].revents);
  if (errors >= 0 && fds[errors].revents != 0) TakeDoorErrors(relay);
}

Outcome RunRelay(Relay* relay) {
  for (;;) {
    if (relay->caller_gone || HangupSignalled()) return Outcome::kCallerGone;
    Clock::time_point now = Clock::now();
    if (now >= relay->character_end) {
      Utf8CutShort(&relay->decoder, KeysOut(relay));
      relay->character_end = Clock::time_point::max();
    }
    for (Limit* limit : {&relay->idle, &relay->time}) {
      if (LimitReached(relay, limit, now)) {
        ToCaller(relay, *limit->close);
        SysopLine(*limit->closed);
        relay->limit_reached = true;
        return Outcome::kLimitReached;
      }
    }
    if (relay->door_ended && relay->to_caller.empty()) {
      return Outcome::kDoorEnded;
    }
    RelayPass(relay, now);
  }
}

// Writes out what the caller is still owed, for at most a moment: after
// a limit the caller's terminal may have stopped reading.
void FlushToCaller(Relay* relay) {
  auto deadline = Clock::now() + std::chrono::seconds(1);
  while (!relay->to_caller.empty() && !HangupSignalled() &&
         Clock::now() < deadline) {
    pollfd fd{STDOUT_FILENO, POLLOUT, 0};
    if (WaitForAtMost(&fd, 1, 100) > 0 &&
        !WriteSome(STDOUT_FILENO, &relay->to_caller)) {
      return;
    }
  }
}

// True once the door has ended; it is left to be waited for.
bool DoorEnded(const Relay& relay) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(relay.pid), &info,
                WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == relay.pid;
}

// Passes on the door's lines until its standard error ends, which is when
// the door ends (or the door has ended, and something it left running
// holds the pipe); false if that takes more than `milliseconds`.
bool DoorErrorsEndWithin(Relay* relay, int milliseconds) {
  auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (relay->errors.fd >= 0 && !DoorEnded(*relay)) {
    if (Clock::now() >= deadline) return false;
    pollfd fd{relay->errors.fd, POLLIN, 0};
    WaitForAtMost(&fd, 1, 100);
    TakeDoorErrors(relay);
  }
  // What the door wrote last is still in the pipe.
  TakeDoorErrors(relay);
  return true;
}

// Waits for the door's end; a door that outlasts its grace after its line
// closed is sent SIGTERM, which it takes as a hang-up, then SIGKILL, and
// the sysop is told.
int WaitForDoor(Relay* relay) {
  const std::pair<int, const char*> signals[] = {{SIGTERM, "SIGTERM"},
                                                 {SIGKILL, "SIGKILL"}};
  for (const auto& [signal_number, name] : signals) {
    if (DoorErrorsEndWithin(relay, kDoorGraceMilliseconds)) break;
    FaultLine("door: the door still ran " +
              std::to_string(kDoorGraceMilliseconds / 1000) +
              " s after its line closed; sent " + name);
    kill(relay->pid, signal_number);
  }
  // A pipe that outlives the door (held by a program it left running)
  // is let go.
  CloseErrorPipe(&relay->errors);
  int status = 0;
  while (waitpid(relay->pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ExitCodeOf(status);
}

void StartLimit(Limit* limit, long seconds, const std::string* warning,
                const std::string* close, const std::string* closed) {
  limit->on = seconds > 0;
  limit->end = Clock::now() + std::chrono::seconds(seconds);
  limit->warning = warning;
  limit->close = close;
  limit->closed = closed;
}

}  // namespace

bool CallerLineDead() {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  if (poll(&fd, 1, 0) < 0) return true;
  return (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool RunRelayed(const std::string& program,
                const std::vector<std::string>& args,
                const RelaySettings& settings, int* exit_code, int* error) {
  InstallSignalHandlers();
  // The caller's side of the line as the door would set it up itself: raw
  // mode on a tty, character mode asked of a telnet client.
  LineAttachStandard();
  LineSetRaw(settings.BitsPerSecond);
  LineFlush();
  Relay relay;
  relay.settings = &settings;
  relay.telnet = LineTelnet(&relay.telnet_state);
  StartLimit(&relay.idle, settings.IdleSeconds, &settings.IdleWarning,
             &settings.IdleClose, &settings.IdleClosed);
  StartLimit(&relay.time, settings.TimeLeftSeconds, &settings.TimeWarning,
             &settings.TimeClose, &settings.TimeClosed);
  if (!StartDoor(program, args, &relay, error)) {
    RestoreTerminalSettings(false);
    return false;
  }
  int in_flags = fcntl(STDIN_FILENO, F_GETFL);
  int out_flags = fcntl(STDOUT_FILENO, F_GETFL);
  SetNonBlocking(STDIN_FILENO);
  SetNonBlocking(STDOUT_FILENO);
  Outcome outcome = RunRelay(&relay);
  // The door's line closes first, so that the door ends at once and
  // writes nothing more.
  shutdown(relay.door, SHUT_RDWR);
  close(relay.door);
  if (outcome == Outcome::kLimitReached) FlushToCaller(&relay);
  if (in_flags >= 0) fcntl(STDIN_FILENO, F_SETFL, in_flags);
  if (out_flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, out_flags);
  RestoreTerminalSettings(outcome == Outcome::kCallerGone);
  *exit_code = WaitForDoor(&relay);
  return true;
}

}  // namespace kavrel::platform
