// The command-line parse on any arguments (the input split at its NUL
// bytes): it returns one of the door's own messages, or settings that
// hold together.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/settings.h"
#include "fuzz/fuzz_file.h"

using kavrel::fuzz::Check;

namespace {

// The last two messages end in at most one character of the argument, so their lengths are capped:
// 15 + 1 for the option letter and 19 + 1 for the port.
bool KnownFault(std::string_view fault) {
  static const std::string_view kFaults[] = {
      "Command line options should be prefixed with '-'",
      "-V...Questionnaire file name?",
      "-W...Questionnaire file name?",
      "Sorry, -V and -W are mutually exclusive.",
  };
  for (std::string_view known : kFaults) {
    if (fault == known) return true;
  }
  return (fault.starts_with("Unknown option ") && fault.size() <= 16) ||
         (fault.starts_with("Invalid comm port: ") && fault.size() <= 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::vector<std::string> args(1, "kavrel");
  std::string arg;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(arg);
      arg.clear();
    } else {
      arg.push_back(static_cast<char>(data[i]));
    }
  }
  // The piece after the last NUL counts too, so empty input still gives one empty argument, which
  // the parse refuses for lacking its dash.
  args.push_back(arg);
  // Pointers are taken only once `args` is complete, because a push_back that grows the vector
  // moves the strings and would leave earlier pointers dangling.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  kavrel::DoorSettings settings;
  kavrel::Error fault;
  if (!kavrel::ParseCommandLine(static_cast<int>(argv.size()), argv.data(),
                                &settings, &fault)) {
    Check(KnownFault(fault.message));
    return 0;
  }
  Check(!(settings.ViewMode && settings.WriteMode));
  Check(settings.CommPort <= 3);
  Check(!settings.ViewMode || !settings.ViewPrefix.empty());
  Check(!settings.WriteMode || !settings.WritePrefix.empty());
  // Each -L puts more text in front of the path, so the bound must hold for any number of them.
  Check(settings.LastUserPath.size() <= 200 && settings.DataPath.size() <= 78);
  // A second parse of the same arguments must agree with the first, so nothing may carry over
  // between calls.
  kavrel::DoorSettings again;
  kavrel::Error again_fault;
  Check(kavrel::ParseCommandLine(static_cast<int>(argv.size()), argv.data(),
                                 &again, &again_fault) &&
        again_fault.message.empty());
  Check(again.LastUserPath == settings.LastUserPath.str() &&
        again.DataPath == settings.DataPath.str());
  return 0;
}
