#include "tools/lastuser.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bbs/drop_file.h"
#include "tools/common.h"

namespace kavrel::tool {

const char kLastUserUsage[] =
    "usage: kavrel-tool lastuser OUT --name NAME [--rate BPS] "
    "[--ansi|--no-ansi] [--lines N]\n"
    "       kavrel-tool lastuser OUT --from DROPFILE [--use-real-name] "
    "[--lines N]\n"
    "\n"
    "Writes one 180-byte caller record, as the board leaves it in\n"
    "lastuser.bbs, for the door to read with -L.\n"
    "  --name NAME      the caller's name, at most 35 characters\n"
    "  --rate BPS       the connect rate (default 9600: with a dead line, a\n"
    "                   local visit)\n"
    "  --ansi           the caller takes ANSI colour (--no-ansi: plain, the\n"
    "                   default)\n"
    "  --lines N        the caller's screen length (default 24)\n"
    "  --from DROPFILE  take name, rate and colour from a DOOR32.SYS or\n"
    "                   DOOR.SYS file (DOOR.SYS gives the screen length too;\n"
    "                   --lines sets or replaces it)\n"
    "  --use-real-name  with --from: the real name instead of the handle\n";

namespace {

constexpr std::size_t kMaxName = decltype(UserRecord::Name)::kCapacity;
// The highest rate the door tells apart; a drop file's rate that the
// record's 16 bits cannot hold (115200 on a telnet line) becomes this.
constexpr std::uint32_t kFastestRate = 38400;
constexpr std::uint32_t kMaxRecordRate = 65535;

bool TakeValue(const std::vector<std::string>& args, std::size_t* i,
               std::string* value, std::string* error) {
  if (*i + 1 >= args.size()) {
    *error = args[*i] + ": needs a value";
    return false;
  }
  *value = args[++*i];
  return true;
}

bool TakeNumber(const std::vector<std::string>& args, std::size_t* i, long high,
                const char* what, long* value, std::string* error) {
  std::string text;
  if (!TakeValue(args, i, &text, error)) return false;
  if (!ParseNumber(text, 0, high, value)) {
    *error = args[*i - 1] + ": not " + what + " from 0 to " +
             std::to_string(high) + ": " + text;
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
                        std::string* error) {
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
  return true;
}

}  // namespace

OptionResult TakeCallerOption(const std::vector<std::string>& args,
                              std::size_t* i, CallerOptions* options,
                              std::string* error) {
  const std::string& arg = args[*i];
  bool ok = true;
  if (arg == "--ansi" || arg == "--no-ansi") {
    options->HaveAnsi = true;
    options->Ansi = arg == "--ansi";
  } else if (arg == "--use-real-name") {
    options->UseRealName = true;
  } else if (arg == "--name") {
    ok = TakeValue(args, i, &options->Name, error);
    options->HaveName = true;
  } else if (arg == "--from") {
    ok = TakeValue(args, i, &options->From, error);
  } else if (arg == "--rate") {
    ok = TakeNumber(args, i, 65535, "a rate", &options->Rate, error);
    options->HaveRate = true;
  } else if (arg == "--lines") {
    ok = TakeNumber(args, i, 255, "a length", &options->Lines, error);
    options->HaveLines = true;
  } else {
    return OptionResult::kNotMine;
  }
  return ok ? OptionResult::kTaken : OptionResult::kFault;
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
                      std::string* error) {
  if (!options.From.empty()) return RecordFromDropFile(options, record, error);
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
  std::string out;
  CallerOptions options;
  std::string error;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (IsHelp(args[i])) {
      std::fputs(kLastUserUsage, stdout);
      return 0;
    }
    switch (TakeCallerOption(args, &i, &options, &error)) {
      case OptionResult::kTaken:
        continue;
      case OptionResult::kFault:
        return UsageFail("lastuser: " + error, kLastUserUsage);
      case OptionResult::kNotMine:
        break;
    }
    if (args[i].empty() || args[i][0] == '-' || !out.empty()) {
      return UsageFail("lastuser: unexpected argument '" + args[i] + "'",
                       kLastUserUsage);
    }
    out = args[i];
  }
  if (out.empty()) {
    return UsageFail("lastuser: no output file given", kLastUserUsage);
  }
  if (!CheckCallerOptions(options, &error)) {
    return UsageFail("lastuser: " + error, kLastUserUsage);
  }
  UserRecord record;
  if (!MakeCallerRecord(options, &record, &error)) {
    return Fail("lastuser: " + error);
  }
  if (!WriteCallerRecord(out, record, &error)) return Fail(error);
  return 0;
}

}  // namespace kavrel::tool
