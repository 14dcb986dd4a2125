/*
 * Builds the caller record that the door reads, from command-line options or from a drop file, and
 * writes it out. TakeCallerOption gathers the options one at a time into a CallerOptions, and
 * CheckCallerOptions then judges the set as a whole. Only after that may MakeCallerRecord turn it
 * into a record, since the conversion from options relies on the ranges and the name length
 * checked earlier. WriteCallerRecord encodes the result and puts the file in place. RunLastUser
 * runs these steps in that order.
 */
#include "tools/lastuser.h"

#include "bbs/drop_file.h"
#include "platform/replace_file.h"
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

// The callers pass the limit of the record's field as the highest value, 65535 for the 16-bit rate
// and 255 for the 8-bit length, so that RecordFromOptions can narrow the numbers without loss.
bool TakeNumber(const platform::GivenOption& option, long high,
                const char* what, long* value, Error* err) {
  if (!ParseNumber(option.Value, 0, high, value)) {
    return Failed(err, {0, "--" + std::string(option.Definition->Long) +
                               ": not " + what + " from 0 to " +
                               std::to_string(high) + ": " + option.Value});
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
                        DropFileCaller* dropped, Error* err) {
  std::string text;
  if (!ReadWholeFile(options.From, &text, err)) return false;
  DropFileCaller caller;
  if (!ParseDropFile(text, options.UseRealName, &caller, err)) {
    // The new text is built from the parser's message before Failed overwrites the error, so the
    // reason survives behind the drop file's name.
    return Failed(err, {0, options.From + ": " + err->message});
  }
  record->Name = caller.Name;
  // A plain cast would keep the low 16 bits and turn 115200 into 49664. A rate of 57600 still fits
  // and is kept as it is, although it lies above the substitute 38400.
  record->BaudRate = static_cast<std::uint16_t>(
      caller.Rate > kMaxRecordRate ? kFastestRate : caller.Rate);
  record->UserFlags = caller.Ansi ? kAnsiFlag : 0;
  // A length given with --lines wins over the drop file's; with neither, options.Lines still holds
  // its default of 24.
  record->ScreenLength = static_cast<std::uint8_t>(
      options.HaveLines || !caller.HasScreenLength ? options.Lines
                                                   : caller.ScreenLength);
  // The copy keeps the caller as parsed, with a rate that wasn't lowered to fit the record.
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

// The Have flags record that an option was given, which the values alone can't show: --rate 9600
// looks just like the default. Of --ansi and --no-ansi the later one counts.
bool TakeCallerOption(const platform::GivenOption& option,
                      CallerOptions* options, Error* err) {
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
    ok = TakeNumber(option, 65535, "a rate", &options->Rate, err);
    options->HaveRate = true;
  } else if (name == "lines") {
    ok = TakeNumber(option, 255, "a length", &options->Lines, err);
    options->HaveLines = true;
  }
  return ok;
}

bool CheckCallerOptions(const CallerOptions& options, Error* err) {
  if (!options.From.empty()) {
    // --lines isn't among these, because RecordFromDropFile lets it override the drop file's
    // length.
    if (options.HaveName || options.HaveRate || options.HaveAnsi) {
      return Failed(
          err,
          {0,
           "--name, --rate, --ansi and --no-ansi can't be used with a drop "
           "file, which gives them"});
    }
    return true;
  }
  if (options.UseRealName) {
    *err = {0, "--use-real-name needs a drop file"};
  } else if (!options.HaveName) {
    *err = {0, "--name (or --from) is required"};
  } else if (options.Name.size() > kMaxName) {
    *err = {0, "--name: longer than 35 characters"};
  } else if (options.Name.find('\0') != std::string::npos) {
    *err = {0, "--name: holds a zero byte"};
  } else {
    return true;
  }
  return false;
}

bool MakeCallerRecord(const CallerOptions& options, UserRecord* record,
                      DropFileCaller* dropped, Error* err) {
  if (!options.From.empty()) {
    return RecordFromDropFile(options, record, dropped, err);
  }
  RecordFromOptions(options, record);
  return true;
}

bool WriteCallerRecord(const std::string& path, const UserRecord& record,
                       Error* err) {
  // The view below is given its size, since the record is binary and may hold zero bytes. It only
  // points into this array, which must therefore outlive the call.
  const UserRecordBytes bytes = EncodeUserRecord(record);
  return platform::ReplaceFile(
      path,
      std::string_view(reinterpret_cast<const char*>(bytes.data()),
                       bytes.size()),
      err);
}

// Mistakes in the command line end in CommandUsageFail, before a drop file is read or the output
// touched; failures with the files themselves end in Fail.
int RunLastUser(const std::vector<std::string>& args) {
  platform::ParsedLine line;
  int exit_code = 0;
  if (!ParseCommand(kLastUserCommand, args, &line, &exit_code)) {
    return exit_code;
  }
  CallerOptions options;
  Error err;
  for (const platform::GivenOption& option : line.Options) {
    if (!TakeCallerOption(option, &options, &err)) {
      return CommandUsageFail(kLastUserCommand, err.message);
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
  if (!CheckCallerOptions(options, &err)) {
    return CommandUsageFail(kLastUserCommand, err.message);
  }
  UserRecord record;
  if (!MakeCallerRecord(options, &record, nullptr, &err)) {
    return Fail("lastuser: " + err.message);
  }
  if (!WriteCallerRecord(operands[0], record, &err)) return Fail(err.message);
  return 0;
}

}  // namespace kavrel::tool
