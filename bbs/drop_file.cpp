#include "bbs/drop_file.h"

#include <vector>

#include "base/ascii.h"
#include "bbs/user_record.h"

namespace kavrel {
namespace {

constexpr std::size_t kMaxName = decltype(UserRecord::Name)::kCapacity;

// The drop file's lines, each without its line end and without the blanks
// around it; a Ctrl-Z ends the text as it ends a DOS text file.
std::vector<std::string> SplitLines(std::string_view text) {
  text = text.substr(0, text.find(kCtrlZ));
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? "" : text.substr(end + 1);
    std::size_t first = line.find_first_not_of(" \t\r");
    std::size_t last = line.find_last_not_of(" \t\r");
    lines.emplace_back(first == std::string_view::npos
                           ? std::string_view()
                           : line.substr(first, last - first + 1));
  }
  return lines;
}

// Reads the fields of one drop file, remembering the first fault.
struct FieldReader {
  const std::vector<std::string>& lines;
  Error* err;

  bool Fail(int line, const std::string& message) {
    return Failed(err, {0, "line " + std::to_string(line) + ": " + message});
  }

  bool Field(int line, const char* what, std::string* value) {
    if (static_cast<std::size_t>(line) > lines.size()) {
      return Fail(line, std::string("missing (") + what + ")");
    }
    *value = lines[line - 1];
    return true;
  }

  bool Number(int line, const char* what, std::uint32_t* value) {
    std::string text;
    if (!Field(line, what, &text)) return false;
    if (!ParseDecimal(text, value)) {
      return Fail(line, "'" + text + "' is not a number (" + what + ")");
    }
    return true;
  }

  // A number when the line holds one, else 0: a field that boards fill
  // loosely, which no fault of its own should keep the caller out for.
  std::uint32_t OptionalNumber(int line) {
    if (static_cast<std::size_t>(line) > lines.size()) return 0;
    std::uint32_t number = 0;
    return ParseDecimal(lines[line - 1], &number) ? number : 0;
  }

  bool Name(int line, const char* what, std::string* value) {
    if (!Field(line, what, value)) return false;
    if (value->empty()) return Fail(line, std::string(what) + " is empty");
    if (value->size() > kMaxName || value->find('\0') != std::string::npos) {
      return Fail(line, std::string(what) + " '" + *value +
                            "' is longer than 35 characters");
    }
    return true;
  }
};

// DOOR32.SYS: line 1 the comm type, 3 the rate, 6 the real name, 7 the
// handle, 9 the minutes left, 10 the emulation (0 plain, 1 ANSI, 2 and up
// richer ones that include ANSI), 11 the node.
bool ParseDoor32Sys(FieldReader* reader, bool use_real_name,
                    DropFileCaller* caller) {
  std::uint32_t emulation = 0;
  caller->Kind = DropFileKind::kDoor32Sys;
  bool ok = reader->Number(3, "the connect rate", &caller->Rate) &&
            (use_real_name ? reader->Name(6, "the real name", &caller->Name)
                           : reader->Name(7, "the handle", &caller->Name)) &&
            reader->Number(10, "the emulation", &emulation);
  caller->Ansi = emulation >= 1;
  caller->HasScreenLength = false;
  caller->MinutesLeft = reader->OptionalNumber(9);
  caller->Node = reader->OptionalNumber(11);
  return ok;
}

// DOOR.SYS: line 2 the rate, 4 the node, 10 the full name, 19 the minutes
// left, 20 the graphics mode, 21 the page length, 36 the alias.
bool ParseDoorSys(FieldReader* reader, bool use_real_name,
                  DropFileCaller* caller) {
  caller->Kind = DropFileKind::kDoorSys;
  std::string mode;
  std::uint32_t length = 0;
  if (!reader->Number(2, "the connect rate", &caller->Rate) ||
      !(use_real_name ? reader->Name(10, "the full name", &caller->Name)
                      : reader->Name(36, "the alias", &caller->Name)) ||
      !reader->Field(20, "the graphics mode", &mode) ||
      !reader->Number(21, "the page length", &length)) {
    return false;
  }
  mode = UpperAsciiText(mode);
  // 7E is the plain mode of a caller on a 7-bit line.
  if (mode != "GR" && mode != "NG" && mode != "7E") {
    return reader->Fail(20, "'" + mode + "' is not a graphics mode (GR or NG)");
  }
  if (length > 255) {
    return reader->Fail(
        21, "page length " + std::to_string(length) + " is more than 255");
  }
  caller->Ansi = mode == "GR";
  caller->HasScreenLength = true;
  caller->ScreenLength = static_cast<std::uint8_t>(length);
  caller->MinutesLeft = reader->OptionalNumber(19);
  caller->Node = reader->OptionalNumber(4);
  return true;
}

}  // namespace

bool ParseDropFile(std::string_view text, bool use_real_name,
                   DropFileCaller* caller, Error* err) {
  std::vector<std::string> lines = SplitLines(text);
  FieldReader reader{lines, err};
  std::string first = lines.empty() ? "" : lines[0];
  if (UpperAsciiText(first).starts_with("COM")) {
    return ParseDoorSys(&reader, use_real_name, caller);
  }
  std::uint32_t comm_type = 0;
  if (!ParseDecimal(first, &comm_type)) {
    return reader.Fail(1, "'" + first +
                              "' is neither a DOOR32.SYS comm type (0, 1 or 2) "
                              "nor a DOOR.SYS port (COM1:)");
  }
  return ParseDoor32Sys(&reader, use_real_name, caller);
}

}  // namespace kavrel
