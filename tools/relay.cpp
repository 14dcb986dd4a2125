#include "tools/relay.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cp437.h"
#include "base/telnet.h"
#include "platform/line.h"
#include "platform/stream.h"
#include "platform/subprocess.h"
#include "platform/sysop.h"
#include "platform/terminal_modes.h"
#include "platform/wait.h"

namespace kavrel::tool {
namespace {

using Clock = std::chrono::steady_clock;
using platform::kStandardInput;
using platform::kStandardOutput;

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
constexpr auto kHeldKeysLook = std::chrono::milliseconds(2);
// How often the waits at the end look again.
constexpr auto kEndLook = std::chrono::milliseconds(100);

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
  platform::Child door;  // the door, and the relay's end of its line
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

// The moment of the next limit event or broken character, the wait's
// time event.
platform::Deadline NextDeadline(const Relay& relay) {
  platform::Deadline held = relay.held.empty()
                                ? platform::kNoDeadline
                                : platform::DeadlineIn(kHeldKeysLook);
  return std::min({NextEvent(relay.idle), NextEvent(relay.time),
                   relay.character_end, held});
}

void TakeCallerInput(Relay* relay, Clock::time_point now) {
  std::string bytes;
  switch (platform::ReadSome(kStandardInput, &bytes)) {
    case platform::ReadResult::kData:
      FromCaller(relay, bytes, now);
      break;
    case platform::ReadResult::kNothing:
      break;
    case platform::ReadResult::kEnd:
      relay->caller_gone = true;
      break;
  }
}

void TakeDoorOutput(Relay* relay, const platform::FileEvent& event) {
  if (event.writable &&
      !platform::WriteSome(relay->door.line, &relay->to_door)) {
    relay->door_ended = true;
  }
  if (!event.readable && !event.broken) return;
  std::string bytes;
  switch (platform::ReadSome(relay->door.line, &bytes)) {
    case platform::ReadResult::kData:
      ToCaller(relay, bytes);
      break;
    case platform::ReadResult::kNothing:
      break;
    case platform::ReadResult::kEnd:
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
  platform::ReadErrorLines(&relay->door.errors, &lines);
  for (const std::string& line : lines) {
    bool lost = line.empty() || line == relay->settings->DoorCarrierLost;
    if (!(relay->limit_reached && lost)) platform::SysopLine(line);
  }
}

// The keys not yet sent to the door.
std::size_t KeysPending(const Relay& relay) {
  std::size_t pending = relay.to_door.size();
  for (const std::string& keys : relay.held) pending += keys.size();
  return pending;
}

// One pass: waits for either side or the next limit event, then moves
// what is ready.
void RelayPass(Relay* relay) {
  if (relay->to_door.empty() && !relay->held.empty() &&
      platform::ChildTookItsInput(relay->door)) {
    relay->to_door = std::move(relay->held.front());
    relay->held.pop_front();
  }
  platform::FileEvent events[4];
  std::size_t count = 0;
  int caller_in = -1, caller_out = -1, door = -1, errors = -1;
  if (KeysPending(*relay) < kMaxPending) {
    caller_in = static_cast<int>(count);
    events[count++] = {.fd = kStandardInput, .read = true};
  }
  if (!relay->to_caller.empty()) {
    caller_out = static_cast<int>(count);
    events[count++] = {.fd = kStandardOutput, .write = true};
  }
  if (!relay->door_ended) {
    door = static_cast<int>(count);
    events[count++] = {.fd = relay->door.line,
                       .read = relay->to_caller.size() < kMaxPending,
                       .write = !relay->to_door.empty()};
  }
  if (relay->door.errors.fd >= 0) {
    errors = static_cast<int>(count);
    events[count++] = {.fd = relay->door.errors.fd, .read = true};
  }
  if (platform::WaitForEvents({events, count}, NextDeadline(*relay)) <= 0) {
    return;
  }
  Clock::time_point now = Clock::now();
  if (caller_in >= 0 && events[caller_in].Ready()) {
    TakeCallerInput(relay, now);
  }
  if (caller_out >= 0 && events[caller_out].Ready() &&
      !platform::WriteSome(kStandardOutput, &relay->to_caller)) {
    relay->caller_gone = true;
  }
  if (door >= 0) TakeDoorOutput(relay, events[door]);
  if (errors >= 0 && events[errors].Ready()) TakeDoorErrors(relay);
}

Outcome RunRelay(Relay* relay) {
  for (;;) {
    if (relay->caller_gone || platform::HangupSignalled()) {
      return Outcome::kCallerGone;
    }
    Clock::time_point now = Clock::now();
    if (now >= relay->character_end) {
      Utf8CutShort(&relay->decoder, KeysOut(relay));
      relay->character_end = Clock::time_point::max();
    }
    for (Limit* limit : {&relay->idle, &relay->time}) {
      if (LimitReached(relay, limit, now)) {
        ToCaller(relay, *limit->close);
        platform::SysopLine(*limit->closed);
        relay->limit_reached = true;
        return Outcome::kLimitReached;
      }
    }
    if (relay->door_ended && relay->to_caller.empty()) {
      return Outcome::kDoorEnded;
    }
    RelayPass(relay);
  }
}

// Writes out what the caller is still owed, for at most a moment: after
// a limit the caller's terminal may have stopped reading.
void FlushToCaller(Relay* relay) {
  auto deadline = Clock::now() + std::chrono::seconds(1);
  while (!relay->to_caller.empty() && !platform::HangupSignalled() &&
         Clock::now() < deadline) {
    platform::FileEvent room{.fd = kStandardOutput, .write = true};
    if (platform::WaitForEvents({&room, 1}, platform::DeadlineIn(kEndLook)) >
            0 &&
        !platform::WriteSome(kStandardOutput, &relay->to_caller)) {
      return;
    }
  }
}

// Passes on the door's lines until its standard error ends, which is when
// the door ends (or the door has ended, and something it left running
// holds the pipe); false if that takes more than `milliseconds`.
bool DoorErrorsEndWithin(Relay* relay, int milliseconds) {
  auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (relay->door.errors.fd >= 0 && !platform::ChildEnded(relay->door)) {
    if (Clock::now() >= deadline) return false;
    platform::FileEvent errors{.fd = relay->door.errors.fd, .read = true};
    platform::WaitForEvents({&errors, 1}, platform::DeadlineIn(kEndLook));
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
  const std::pair<platform::EndSignal, const char*> signals[] = {
      {platform::EndSignal::kTerminate, "SIGTERM"},
      {platform::EndSignal::kKill, "SIGKILL"}};
  for (const auto& [signal, name] : signals) {
    if (DoorErrorsEndWithin(relay, kDoorGraceMilliseconds)) break;
    platform::FaultLine("door: the door still ran " +
                        std::to_string(kDoorGraceMilliseconds / 1000) +
                        " s after its line closed; sent " + name);
    platform::SignalChild(relay->door, signal);
  }
  // A pipe that outlives the door (held by a program it left running)
  // is let go.
  platform::CloseErrorPipe(&relay->door.errors);
  return platform::WaitForChild(relay->door);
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

bool RunRelayed(const std::string& program,
                const std::vector<std::string>& args,
                const RelaySettings& settings, int* exit_code, Error* err) {
  platform::InstallSignalHandlers();
  // The caller's side of the line as the door would set it up itself: raw
  // mode on a tty, character mode asked of a telnet client.
  platform::LineAttachStandard();
  platform::LineSetRaw(settings.BitsPerSecond);
  platform::LineFlush();
  Relay relay;
  relay.settings = &settings;
  relay.telnet = platform::LineTelnet(&relay.telnet_state);
  StartLimit(&relay.idle, settings.IdleSeconds, &settings.IdleWarning,
             &settings.IdleClose, &settings.IdleClosed);
  StartLimit(&relay.time, settings.TimeLeftSeconds, &settings.TimeWarning,
             &settings.TimeClose, &settings.TimeClosed);
  if (!platform::StartOnLine(program, args, &relay.door, err)) {
    platform::RestoreTerminalSettings(false);
    return false;
  }
  const int in_flags = platform::SetNonBlocking(kStandardInput);
  const int out_flags = platform::SetNonBlocking(kStandardOutput);
  Outcome outcome = RunRelay(&relay);
  // The door's line closes first, so that the door ends at once and
  // writes nothing more.
  platform::CloseChildLine(&relay.door);
  if (outcome == Outcome::kLimitReached) FlushToCaller(&relay);
  platform::RestoreStatusFlags(kStandardInput, in_flags);
  platform::RestoreStatusFlags(kStandardOutput, out_flags);
  platform::RestoreTerminalSettings(outcome == Outcome::kCallerGone);
  *exit_code = WaitForDoor(&relay);
  return true;
}

}  // namespace kavrel::tool
