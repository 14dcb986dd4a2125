/*
 * Puts the error message and the usage text together as one string, shows it on the sysop's side
 * and ends the program.
 */
#include "terminal/usage_error.h"

#include <string>

#include "platform/process.h"
#include "platform/sysop.h"
#include "terminal/report_file.h"
#include "terminal/screen_texts.h"

namespace kavrel {
namespace {

constexpr std::size_t kMaxMessageLength = 80;
constexpr char kUsageLine[] =
    "Usage: KAVREL -Ddrive:\\path\\ -Ldrive:\\path\\ -Mfilename -P{1|2|3|4} -N";

}  // namespace

void UsageError(std::string_view message) {
  const std::string lines[] = {
      "",
      kBanner,
      "",
      "Error: " + std::string(message.substr(0, kMaxMessageLength)),
      kUsageLine,
      "              -Vfilename_prefix -Wfilename_prefix",
      "",
      "Where -D ,specifies where Kavrel's data files are.",
      "      -L ,specifies where 'lastuser.bbs' is.",
      "      -M ,specifies filename of the menu file to use.",
      "      -P ,specifies which comm port.",
      "      -N ,do not drop DTR upon carrier lost.",
      "      -V ,specifies the questionnaire stats file to view.",
      "      -W ,writes the stats to a text file.",
      "",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  // Takes off the line end of the final empty entry, so that the text ends with just the one
  // behind the -W line.
  text.pop_back();
  platform::SysopLine(text);
  // Before EndProgram, since nothing after that call runs and buffered report text is still to be
  // written.
  FlushReportFile();
  platform::EndProgram(0);
}

}  // namespace kavrel
