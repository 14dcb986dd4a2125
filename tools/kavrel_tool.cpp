// kavrel-tool: the sysop's companion to the door.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/user_record.h"

namespace {

constexpr std::size_t kMaxNameLength = 35;

const char kUsage[] =
    "usage: kavrel-tool <command> [options]\n"
    "\n"
    "commands:\n"
    "  lastuser OUT   write a caller record for the door\n"
    "  help           show this list\n";

const char kLastUserUsage[] =
    "usage: kavrel-tool lastuser OUT --name NAME [--rate BPS] "
    "[--ansi|--no-ansi] [--lines N]\n"
    "\n"
    "Writes one 180-byte caller record, as the board leaves it in\n"
    "lastuser.bbs, for the door to read with -L.\n"
    "  --name NAME  the caller's name, at most 35 characters\n"
    "  --rate BPS   the connect rate (default 9600, a local logon)\n"
    "  --ansi       the caller takes ANSI colour (--no-ansi: plain, the "
    "default)\n"
    "  --lines N    the caller's screen length (default 24)\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "kavrel-tool: %s\n", message.c_str());
  return 2;
}

bool ParseNumber(std::string_view text, long low, long high, long* value) {
  if (text.empty() || text.size() > 9) return false;
  long number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number < low || number > high) return false;
  *value = number;
  return true;
}

int LastUser(const std::vector<std::string>& args) {
  std::string out;
  std::string name;
  bool have_name = false;
  long rate = 9600;
  long lines = 24;
  bool ansi = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool has_value = i + 1 < args.size();
    if (arg == "--help" || arg == "-h") {
      std::fputs(kLastUserUsage, stdout);
      return 0;
    } else if (arg == "--ansi") {
      ansi = true;
    } else if (arg == "--no-ansi") {
      ansi = false;
    } else if (arg == "--name" && has_value) {
      name = args[++i];
      have_name = true;
    } else if (arg == "--rate" && has_value) {
      if (!ParseNumber(args[++i], 0, 65535, &rate)) {
        return Fail("--rate: not a rate from 0 to 65535: " + args[i]);
      }
    } else if (arg == "--lines" && has_value) {
      if (!ParseNumber(args[++i], 0, 255, &lines)) {
        return Fail("--lines: not a length from 0 to 255: " + args[i]);
      }
    } else if (!arg.empty() && arg[0] != '-' && out.empty()) {
      out = arg;
    } else {
      return Fail("lastuser: unexpected argument '" + arg + "'");
    }
  }
  if (out.empty()) return Fail("lastuser: no output file given");
  if (!have_name) return Fail("lastuser: --name is required");
  if (name.size() > kMaxNameLength) {
    return Fail("--name: longer than 35 characters");
  }
  if (name.find('\0') != std::string::npos) {
    return Fail("--name: holds a zero byte");
  }
  kavrel::UserRecord record;
  record.Name = name;
  record.BaudRate = static_cast<std::uint16_t>(rate);
  record.ScreenLength = static_cast<std::uint8_t>(lines);
  record.UserFlags = ansi ? kavrel::kAnsiFlag : 0;
  kavrel::UserRecordBytes bytes = kavrel::EncodeUserRecord(record);
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (file == nullptr) {
    return Fail("can't create '" + out + "': " + std::strerror(errno));
  }
  bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) {
    return Fail("can't write '" + out + "': " + std::strerror(errno));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string command = args[0];
  args.erase(args.begin());
  if (command == "help" || command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "lastuser") return LastUser(args);
  std::fputs(kUsage, stderr);
  return Fail("unknown command '" + command + "'");
}
