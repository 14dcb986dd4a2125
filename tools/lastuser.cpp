#include "tools/lastuser.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bbs/drop_file.h"
#include "tools/common.h"

namespace kavrel::tool {
namespace {

const platform::OptionSpec kLastUserOptions[] = {
    {"name", 0, "NAME", "the caller's name, at most 35 characters"},
    {"rate", 0, "BPS",
     "the connect rate (default 9600: with a dead line, a\nlocal visit)"},
    {"ansi", 0, nullptr, "the caller takes ANSI colour"},
    {"no-ansi", 0, nullptr, "plain text, the default"},
    kLinesOption,
    {"from", 0, "DROPFILE",
     "take name, rate and colour from a DOOR32.SYS or\nDOOR.SYS file"},
    kUseRealNameOption,
};

constexpr std::size_t kMaxName = decltype(UserRecord::Name)::kCapacity;
// The highest rate the door tells apart; a drop file's rate that the
// record's 16 bits cannot hold (115200 on a telnet line) becomes this.
constexpr std::uint32_t kFastestRate = 38400;
constexpr std::uint32_t kMaxRecordRate = 65535;

bool TakeNumber(const platform::GivenOption& option, long high,
                const char* what, long* value, std::string* error) {
  if (!ParseNumber(option.Value, 0, high, value)) {
    *error = "--" + std::string(option.Definition->Long) + ": not " + what +
             " from 0 to " + std::to_string(high) + ": " + option.Value;
    return false;
  }
  return true;
}

void RecordFromOptions(const CallerOptions& options, UserRecord* record) {
  record->Name = options.Name;
  record->BaudRate = static_cast<std::uint16_t>(options.Rate);
  record->UserFlags = options.Ansi ? kAnsiFlag : 0;
  record->ScreenLength = static_cast<std::uint8_t>(options.Lines);
}

bool RecordFromDropFile(const CallerOptions& options, UserRecord* record,
                        DropFileCaller* dropped, std::string* error) {
  std::string text, reason;
  if (!ReadWholeFile(options.From, &text, &reason)) {
    *error = "can't read '" + options.From + "': " + reason;
    return false;
  }
  DropFileCaller caller;
  if (!ParseDropFile(text, options.UseRealName, &caller, &reason)) {
    *error = options.From + ": " + reason;
    return false;
  }
  record->Name = caller.Name;
  record->BaudRate = static_cast<std::uint16_t>(
      caller.Rate > kMaxRecordRate ? kFastestRate : caller.Rate);
  record->UserFlags = caller.Ansi ? kAnsiFlag : 0;
  record->ScreenLength = static_cast<std::uint8_t>(
      options.HaveLines || !caller.HasScreenLength ? options.Lines
                                                   : caller.ScreenLength);
  if (dropped != nullptr) *dropped = caller;
  return true;
}

}  // namespace

const CommandSpec kLastUserCommand = {
    "lastuser", "OUT",
    "Writes one 180-byte caller record, as the board leaves it in\n"
    "lastuser.bbs, for the door to read with -L: from --name and the\n"
    "options beside it, or from a drop file with --from.\n",
    kLastUserOptions};

bool TakeCallerOption(const platform::GivenOption& option,
                      CallerOptions* options, std::string* error) {
  std::string_view name = option.Definition->Long;
  bool ok = true;
  if (name == "ansi" || name == "no-ansi") {
    options->HaveAnsi = true;
    options->Ansi = name == "ansi";
  } else if (name == "use-real-name") {
    options->UseRealName = true;
  } else if (name == "name") {
    options->Name = option.Value;
    options->HaveName = true;
  } else if (name == "from") {
    options->From = option.Value;
  } else if (name == "rate") {
    ok = TakeNumber(option, 65535, "a rate", &options->Rate, error);
    options->HaveRate = true;
  } else if (name == "lines") {
    ok = TakeNumber(option, 255, "a length", &options->Lines, error);
    options->HaveLines = true;
  }
  return ok;
}

bool CheckCallerOptions(const CallerOptions& options, std::string* error) {
  if (!options.From.empty()) {
    if (options.HaveName || options.HaveRate || options.HaveAnsi) {
      *error =
          "--name, --rate, --ansi and --no-ansi can't be used with a drop "
          "file, which gives them";
      return false;
    }
    return true;
  }
  if (options.UseRealName) {
    *error = "--use-real-name needs a drop file";
  } else if (!options.HaveName) {
    *error = "--name (or --from) is required";
  } else if (options.Name.size() > kMaxName) {
    *error = "--name: longer than 35 characters";
  } else if (options.Name.find('\0') != std::string::npos) {
    *error = "--name: holds a zero byte";
  } else {
    return true;
  }
  return false;
}

bool MakeCallerRecord(const CallerOptions& options, UserRecord* record,
                      DropFileCaller* dropped, std::string* error) {
  if (!options.From.empty()) {
    return RecordFromDropFile(options, record, dropped, error);
  }
  RecordFromOptions(options, record);
  return true;
}

bool WriteCallerRecord(const std::string& path, const UserRecord& record,
                       std::string* error) {
  UserRecordBytes bytes = EncodeUserRecord(record);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "can't create '" + path + "': " + std::strerror(errno);
    return false;
  }
  bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  int saved = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    saved = errno;
  }
  if (!written) {
    std::remove(path.c_str());
    *error = "can't write '" + path + "': " + std::strerror(saved);
  }
  return written;
}

int RunLastUser(const std::vector<std::string>& args) {
  platform::ParsedLine line;
  int exit_code = 0;
  if (!ParseCommand(kLastUserCommand, args, &line, &exit_code)) {
    return exit_code;
  }
  CallerOptions options;
  std::string error;
  for (const platform::GivenOption& option : line.Options) {
    if (!TakeCallerOption(option, &options, &error)) {
      return CommandUsageFail(kLastUserCommand, error);
    }
  }
  std::vector<std::string> operands = AllOperands(line);
  if (operands.empty()) {
    return CommandUsageFail(kLastUserCommand, "no output file given");
  }
  if (operands.size() > 1) {
    return CommandUsageFail(kLastUserCommand,
                            "unexpected argument '" + operands[1] + "'");
  }
  if (!CheckCallerOptions(options, &error)) {
    return CommandUsageFail(kLastUserCommand, error);
  }
  UserRecord record;
  if (!MakeCallerRecord(options, &record, nullptr, &error)) {
    return Fail("lastuser: " + error);
  }
  if (!WriteCallerRecord(operands[0], record, &error)) return Fail(error);
  return 0;
}

}  // namespace kavrel::tool
