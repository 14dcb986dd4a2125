#ifndef KAVREL_TESTS_BROWSER_H_
#define KAVREL_TESTS_BROWSER_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace kavrel::testing {

// Headless Chromium (Debian's chromium, found on PATH), driven over the
// DevTools protocol on a pipe: a page opened in a viewport of a given
// size, scripts evaluated in it, screenshots, and the errors it logged.
class Browser {
 public:
  Browser() = default;
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // The chromium program on PATH, or "" when there is none.
  static std::string Find();

  // Starts it with a fresh profile; false with `*error` set on failure.
  bool Start(std::string* error);

  // Opens `url` in a viewport `width` CSS pixels wide and `height` high, as
  // a phone's (touch, a mobile viewport) when `mobile`; waits for its load.
  bool Open(const std::string& url, int width, int height, bool mobile,
            std::string* error);

  // The value of `expression`, which must give a string.
  bool Evaluate(const std::string& expression, std::string* value,
                std::string* error);

  // A PNG of the whole page at the viewport's width.
  bool Screenshot(std::string* png, std::string* error);

  // Console errors, uncaught exceptions and failed loads, since Start.
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  // Sends a command and waits for its answer, keeping the events that
  // come meanwhile. The answer's whole message goes into `*reply`.
  bool Call(const std::string& method, const std::string& params,
            std::string* reply, std::string* error);
  bool Next(std::string* message, std::string* error);
  void Note(const std::string& message);
  bool WaitForEvent(const std::string& method, std::string* error);
  bool SetViewport(int width, int height, bool mobile, std::string* error);

  pid_t pid_ = -1;
  int to_browser_ = -1;
  int from_browser_ = -1;
  int next_id_ = 0;
  int width_ = 0;
  bool mobile_ = false;
  std::string session_;
  std::string profile_;
  std::string buffer_;
  std::vector<std::string> events_;
  std::vector<std::string> errors_;
};

// The JSON string value of `"key":"..."` in `message`, unescaped; "" when
// there is none.
std::string JsonString(const std::string& message, const std::string& key);

// `text` as a JSON string, quotes included.
std::string JsonQuoted(const std::string& text);

}  // namespace kavrel::testing

#endif  // KAVREL_TESTS_BROWSER_H_
