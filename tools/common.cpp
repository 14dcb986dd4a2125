/*
 * Gives the commands shared ways to report a fault, read a bounded number and load a file. The
 * reporting functions return the exit code, so a caller can report and return in one statement.
 */
#include "tools/common.h"

#include "base/ascii.h"
#include "platform/files.h"
#include "platform/sysop.h"

namespace kavrel::tool {

int Fail(const std::string& message, int exit_code) {
  platform::FaultLine(message);
  return exit_code;
}

int UsageFail(const std::string& message, std::string_view command) {
  std::string help =
      command.empty() ? "--help" : std::string(command) + " --help";
  platform::FaultLine(message + "\nTry 'kavrel-tool " + help + "'.");
  return kUsageError;
}

bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

bool ParseNumber(std::string_view text, long low, long high, long* value) {
  std::uint32_t number = 0;
  // The value is written only on success, so a caller's default survives a bad number.
  if (!ParseDecimal(text, &number) || number < low || number > high) {
    return false;
  }
  *value = number;
  return true;
}

bool ReadWholeFile(const std::string& name, std::string* bytes, Error* err) {
  platform::File file;
  if (!platform::OpenFile(name, platform::OpenMode::kRead, &file, err)) {
    return Failed(err, "read", file.name(), err->code);
  }
  bytes->resize(platform::FileSize(file));
  // Cuts the buffer to the count ReadAt returned, so no filler bytes stay at the end when fewer
  // arrive than the size promised.
  bytes->resize(platform::ReadAt(file, 0, bytes->data(), bytes->size()));
  return true;
}

}  // namespace kavrel::tool
