/*
 * Runs a headless Chromium as a child process and talks to it in JSON messages, each ended by a
 * NUL byte, over two pipes. Start launches it, attaches to a blank page and turns on its events;
 * opening pages, scripts and screenshots need that session. Call sends one command at a time and
 * reads through Next until the answer with its number comes, while Note files the events that
 * arrive in between. WaitForEvent looks through those before it reads on. The destructor ends the
 * process and removes its profile folder.
 */
#include "tests/browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace kavrel::testing {
namespace {

constexpr int kWaitMs = 60000;  // for one message; a loaded machine is slow

// Collects six bits a character and gives out a byte as soon as eight are there: "TWFu" becomes
// "Man". Padding and other characters outside the alphabet are skipped, and bits already given out
// just shift off the top of `value`.
std::string Base64Decode(const std::string& text) {
  std::string bytes;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    int digit = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
    if (digit < 0) continue;
    value = (value << 6) | static_cast<unsigned>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return bytes;
}

// Up to 7 bits take one byte, up to 11 two, the rest three: E9h becomes C3 A9, 20ACh becomes E2 82
// AC.
void AppendUtf8(unsigned code, std::string* out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A descriptor moved to `target` for the child, whatever number it had.
void MoveTo(int fd, int target) {
  // dup2 onto the same number does nothing, so close-on-exec has to be cleared by hand there; a
  // copy made by dup2 comes without that flag.
  if (fd == target) {
    fcntl(fd, F_SETFD, 0);
  } else {
    dup2(fd, target);
  }
}

}  // namespace

// Searches the text for the first place, at any depth, where the key is followed by a string,
// instead of parsing it; a key whose value is a number or an object is passed over.
std::string JsonString(const std::string& message, const std::string& key) {
  std::string start = "\"" + key + "\":\"";
  std::size_t at = message.find(start);
  if (at == std::string::npos) return "";
  std::string value;
  for (std::size_t i = at + start.size(); i < message.size(); ++i) {
    char c = message[i];
    if (c == '"') break;
    if (c != '\\' || i + 1 >= message.size()) {
      value += c;
      continue;
    }
    char e = message[++i];
    switch (e) {
      case 'n':
        value += '\n';
        break;
      case 't':
        value += '\t';
        break;
      case 'r':
        value += '\r';
        break;
      case 'b':
        value += '\b';
        break;
      case 'f':
        value += '\f';
        break;
      case 'u':
        AppendUtf8(static_cast<unsigned>(std::strtoul(
                       message.substr(i + 1, 4).c_str(), nullptr, 16)),
                   &value);
        i += 4;
        break;
      default:
        value += e;
    }
  }
  return value;
}

std::string JsonQuoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\n') {
      quoted += "\\n";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string Browser::Find() {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/chromium";
    // An empty PATH entry, as between two colons, is passed over.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

Browser::~Browser() {
  if (pid_ > 0) {
    std::string reply, error;
    // Only a request: its result is ignored, since the wait below kills a process that has not
    // ended after 10 seconds.
    Call("Browser.close", "{}", &reply, &error);
    close(to_browser_);
    close(from_browser_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Comes after the process is gone, which could otherwise still write into the folder; this also
  // clears up after a Start that failed.
  if (!profile_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(profile_, ignored);
  }
}

bool Browser::Start(std::string* error) {
  std::string program = Find();
  if (program.empty()) {
    *error = "chromium is not on PATH";
    return false;
  }
  std::string pattern =
      (std::filesystem::temp_directory_path() / "kavrel-chromium-XXXXXX")
          .string();
  if (mkdtemp(pattern.data()) == nullptr) {
    *error = "mkdtemp failed";
    return false;
  }
  // Kept before the next step that can fail, so that the destructor finds the folder.
  profile_ = pattern;
  int to[2], from[2];
  if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    return false;
  }
  std::vector<std::string> args = {program,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--hide-scrollbars",
                                   "--mute-audio",
                                   "--user-data-dir=" + profile_,
                                   "--remote-debugging-pipe"};
  // Chromium will not start as root inside its sandbox.
  if (geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back("about:blank");
  std::vector<char*> argv;
  // argv points into the strings of `args`, which must not change from here until execv.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // The protocol's pipe is descriptors 3 (commands) and 4 (answers).
    int commands = fcntl(to[0], F_DUPFD_CLOEXEC, 10);
    int answers = fcntl(from[1], F_DUPFD_CLOEXEC, 10);
    // Both ends were first copied to 10 or above, so that filling 3 cannot overwrite the end meant
    // for 4.
    MoveTo(commands, 3);
    MoveTo(answers, 4);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    // Reached only when execv fails; _exit leaves out the exit handlers and buffered output copied
    // from the parent.
    _exit(127);
  }
  // The parent lets go of the child's ends; while it held the answers' write end open, a read
  // would never report that chromium ended.
  close(to[0]);
  close(from[1]);
  to_browser_ = to[1];
  from_browser_ = from[0];
  if (pid_ < 0) {
    *error = "fork failed";
    return false;
  }
  std::string reply;
  if (!Call("Target.createTarget", "{\"url\":\"about:blank\"}", &reply,
            error)) {
    return false;
  }
  std::string target = JsonString(reply, "targetId");
  if (!Call("Target.attachToTarget",
            "{\"targetId\":" + JsonQuoted(target) + ",\"flatten\":true}",
            &reply, error)) {
    return false;
  }
  // From here on Call addresses page commands to this session; the events enabled next are the
  // ones Note and WaitForEvent look at.
  session_ = JsonString(reply, "sessionId");
  return Call("Runtime.enable", "{}", &reply, error) &&
         Call("Log.enable", "{}", &reply, error) &&
         Call("Page.enable", "{}", &reply, error);
}

bool Browser::Next(std::string* message, std::string* error) {
  for (;;) {
    // One read can bring part of a message or several, so what follows the NUL stays in buffer_
    // for the next call.
    std::size_t end = buffer_.find('\0');
    if (end != std::string::npos) {
      *message = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return true;
    }
    pollfd wait = {from_browser_, POLLIN, 0};
    if (poll(&wait, 1, kWaitMs) <= 0) {
      *error = "no answer from chromium";
      return false;
    }
    char chunk[65536];
    ssize_t got = read(from_browser_, chunk, sizeof chunk);
    if (got <= 0) {
      *error = "chromium ended";
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

void Browser::Note(const std::string& message) {
  std::string method = JsonString(message, "method");
  // Every event is listed by name for WaitForEvent; only the error kinds also go into errors_.
  events_.push_back(method);
  if (method == "Runtime.consoleAPICalled" &&
      message.find("\"type\":\"error\"") != std::string::npos) {
    errors_.push_back("console error: " + JsonString(message, "value"));
  } else if (method == "Runtime.exceptionThrown") {
    errors_.push_back("exception: " + JsonString(message, "description"));
  } else if (method == "Log.entryAdded" &&
             message.find("\"level\":\"error\"") != std::string::npos) {
    errors_.push_back("log: " + JsonString(message, "text") + " " +
                      JsonString(message, "url"));
  }
}

bool Browser::Call(const std::string& method, const std::string& params,
                   std::string* reply, std::string* error) {
  int id = ++next_id_;
  std::string command = "{\"id\":" + std::to_string(id) + ",\"method\":\"" +
                        method + "\",\"params\":" + params;
  // Target and Browser commands go to the browser itself, the others to the attached page.
  if (!session_.empty() && !method.starts_with("Target.") &&
      !method.starts_with("Browser.")) {
    command += ",\"sessionId\":" + JsonQuoted(session_);
  }
  command += "}";
  command += '\0';
  if (write(to_browser_, command.data(), command.size()) !=
      static_cast<ssize_t>(command.size())) {
    *error = "can't write to chromium";
    return false;
  }
  // The comma keeps the answer to 1 from matching 12; the test relies on the id standing first in
  // an answer.
  std::string answer_start = "{\"id\":" + std::to_string(id) + ",";
  for (;;) {
    if (!Next(reply, error)) return false;
    if (!reply->starts_with(answer_start)) {
      Note(*reply);
      continue;
    }
    if (reply->starts_with(answer_start + "\"error\"")) {
      *error = method + ": " + JsonString(*reply, "message");
      return false;
    }
    return true;
  }
}

bool Browser::WaitForEvent(const std::string& method, std::string* error) {
  for (;;) {
    // The event may already have come while Call waited for its answer.
    for (const std::string& seen : events_) {
      if (seen == method) return true;
    }
    std::string message;
    if (!Next(&message, error)) return false;
    Note(message);
  }
}

bool Browser::SetViewport(int width, int height, bool mobile,
                          std::string* error) {
  // Kept for Screenshot, which changes only the height.
  width_ = width;
  mobile_ = mobile;
  std::string reply;
  return Call("Emulation.setDeviceMetricsOverride",
              "{\"width\":" + std::to_string(width) +
                  ",\"height\":" + std::to_string(height) +
                  ",\"deviceScaleFactor\":1,\"mobile\":" +
                  (mobile ? "true" : "false") + "}",
              &reply, error);
}

bool Browser::Open(const std::string& url, int width, int height, bool mobile,
                   std::string* error) {
  if (!SetViewport(width, height, mobile, error)) return false;
  // Forgets an earlier page's load event, which WaitForEvent would otherwise take for this one's;
  // done after Page.navigate, it could drop the new one.
  events_.clear();
  std::string reply;
  if (!Call("Page.navigate", "{\"url\":" + JsonQuoted(url) + "}", &reply,
            error)) {
    return false;
  }
  // A navigation that fails, say for an unknown host, still gets a normal answer, with the reason
  // in errorText.
  if (!JsonString(reply, "errorText").empty()) {
    *error = "can't open " + url + ": " + JsonString(reply, "errorText");
    return false;
  }
  return WaitForEvent("Page.loadEventFired", error);
}

bool Browser::Evaluate(const std::string& expression, std::string* value,
                       std::string* error) {
  std::string reply;
  if (!Call("Runtime.evaluate",
            "{\"expression\":" + JsonQuoted(expression) +
                ",\"returnByValue\":true}",
            &reply, error)) {
    return false;
  }
  // An exception in the script is also reported inside a normal answer.
  if (reply.find("\"exceptionDetails\"") != std::string::npos) {
    *error = "the script failed: " + JsonString(reply, "description");
    return false;
  }
  *value = JsonString(reply, "value");
  return true;
}

bool Browser::Screenshot(std::string* png, std::string* error) {
  std::string height;
  // Asks for the height as a string, since JsonString finds no numbers, then makes the viewport as
  // high as the page so that the capture takes in all of it; the viewport stays that high
  // afterwards.
  if (!Evaluate("String(document.documentElement.scrollHeight)", &height,
                error) ||
      !SetViewport(width_, std::atoi(height.c_str()), mobile_, error)) {
    return false;
  }
  std::string reply;
  if (!Call("Page.captureScreenshot", "{\"format\":\"png\"}", &reply, error)) {
    return false;
  }
  *png = Base64Decode(JsonString(reply, "data"));
  return true;
}

}  // namespace kavrel::testing
