#ifndef KAVREL_TESTS_SCREENS_H_
#define KAVREL_TESTS_SCREENS_H_

// The door's fixed texts and colour codes as a caller receives them, for
// tests that check screens byte for byte.

#include <string>
#include <vector>

namespace kavrel::testing {

inline const std::string kEsc = "\x1b";
inline const std::string kYellow = kEsc + "[1;33;40m";
inline const std::string kCyan = kEsc + "[0;40;36m";
inline const std::string kWhite = kEsc + "[0;40;37m";
inline const std::string kMagenta = kEsc + "[1;40;35m";
inline const std::string kGreen = kEsc + "[1;40;32m";
inline const std::string kTitleColour = kEsc + "[1;44;33m";
inline const std::string kSelectColour = kEsc + "[1;37;40mSelect: ";
inline const std::string kClear = kEsc + "[2J" + kEsc + "[H";
inline const std::string kColourDefault = kEsc + "[0m";
inline const std::string kBanner =
    "Kavrel v1.30b - Online Voting System for OPUS, (C) 2026 Kavrel Team.";
inline const std::string kColourBanner =
    kMagenta + "Ka" + kWhite + "vrel v1.30b - " + kCyan +
    "Online Voting System for OPUS, " + kYellow + "(C) " + kCyan +
    "2026 Kavrel Team.";
inline const std::string kAnswered =
    " user(s) have answered this questionnaire.";
inline const std::string kPressKey = "Press a key to continue";
// The line end that ends a prompt's line before a plain screen.
inline const std::string kPromptEnd = "\n\r";
inline const std::string kCarrierLost = "\nCarrier Lost - Forced Exit!\n\n";

// A questionnaire of two questions; choice C of the first ends the walk.
inline const char kPollQnr[] =
    "Poll for callers\r\n"
    "\r\n"
    "* How old are you?\r\n"
    "+2, Under 30\r\n"
    "+2, 30 or over\r\n"
    "+0, I won't say\r\n"
    "\r\n"
    "* Do you call\r\n"
    "\r\n"
    "* every day?\r\n"
    "+0,Yes\r\n"
    "+0,No\r\n"
    "\r\n";

// Each text followed by the door's line end, LF then CR.
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n\r";
  return text;
}

// A questionnaire's title line: the entry's text centred in 77 columns
// between brackets, the odd space on the right.
inline std::string TitleLine(const std::string& text) {
  std::size_t left = (77 - text.size()) / 2;
  return "[" + std::string(left, ' ') + text +
         std::string(77 - text.size() - left, ' ') + "]";
}

// The first character bright yellow, the rest cyan; an empty line keeps
// both colour codes.
inline std::string Hot(const std::string& line) {
  if (line.empty()) return kYellow + kCyan;
  return kYellow + line.substr(0, 1) + kCyan + line.substr(1);
}

// What the sysop sees on standard error for a usage error.
inline std::string UsageText(const std::string& message) {
  return "\n" + kBanner + "\n\nError: " + message +
         "\n"
         "Usage: KAVREL -Ddrive:\\path\\ -Ldrive:\\path\\ -Mfilename "
         "-P{1|2|3|4} -N\n"
         "              -Vfilename_prefix -Wfilename_prefix\n"
         "\n"
         "Where -D ,specifies where Kavrel's data files are.\n"
         "      -L ,specifies where 'lastuser.bbs' is.\n"
         "      -M ,specifies filename of the menu file to use.\n"
         "      -P ,specifies which comm port.\n"
         "      -N ,do not drop DTR upon carrier lost.\n"
         "      -V ,specifies the questionnaire stats file to view.\n"
         "      -W ,writes the stats to a text file.\n"
         "\n";
}

}  // namespace kavrel::testing

#endif  // KAVREL_TESTS_SCREENS_H_
