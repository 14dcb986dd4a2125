#ifndef KAVREL_PLATFORM_OPTIONS_H_
#define KAVREL_PLATFORM_OPTIONS_H_

#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace kavrel::platform {

// One option of a command line: "--Long", and "-Short" when Short is not
// 0. Value names the option's value ("N", "FILE") and is null when the
// option takes none. Help is what a usage text says of it.
struct OptionSpec {
  const char* Long;
  char Short;
  const char* Value;
  const char* Help;
};

// One option as given, in the order given.
struct GivenOption {
  const OptionSpec* Definition;
  std::string Value;
};

struct ParsedLine {
  std::vector<GivenOption> Options;
  std::vector<std::string> Operands;       // before "--", in order
  std::vector<std::string> AfterDashDash;  // all that follows "--"
};

// Parses `args` by getopt_long against `table`: "--opt=value", "--opt
// value", "-Xvalue", "-X value", unique abbreviations of long names, and
// operands among the options; "--" ends the options. False with `*err`
// ("option '--lines' requires an argument") on a wrong command line.
bool ParseOptions(std::span<const OptionSpec> table,
                  const std::vector<std::string>& args, ParsedLine* parsed,
                  Error* err);

}  // namespace kavrel::platform

#endif  // KAVREL_PLATFORM_OPTIONS_H_
