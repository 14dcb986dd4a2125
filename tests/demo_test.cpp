// The demo of `make demo`: examples/demo.sh on a terminal, with a build
// folder of its own that holds the built programs.
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {
namespace {

TEST(DemoTest, AfterTheVisitTheHintsComeAgainAndThePromptOnALineOfItsOwn) {
  TempDir build;
  ASSERT_EQ(symlink(KAVREL_BINARY, build.File("kavrel").c_str()), 0);
  ASSERT_EQ(symlink(KAVREL_TOOL_BINARY, build.File("kavrel-tool").c_str()), 0);
  DoorOptions options;
  options.binary = "/bin/sh";
  options.args = {std::string(KAVREL_EXAMPLES_DIR) + "/../demo.sh",
                  build.path()};
  options.line = LineKind::kCookedPty;
  DoorProcess demo(build.path(), options);
  ASSERT_TRUE(demo.WaitFor("Data files are in " + build.File("demo")));
  ASSERT_TRUE(demo.WaitFor("Select: "));
  demo.Type("q");
  const std::string hints =
      "Kavrel demo: the visit is over. Its data files, your answers counted,"
      "\r\nare in " +
      build.File("demo") + ". The statistics of a questionnaire:\r\n  " +
      build.File("kavrel") + " -D" + build.File("demo") +
      "/ -Vbbspoll < /dev/null\r\n"
      "make demo again starts afresh from the sample data.\r\n";
  ASSERT_TRUE(demo.WaitFor(hints));
  EXPECT_EQ(demo.WaitExit(), 0);
  // After the door's last prompt and its colour reset, the hints on lines
  // of their own, and nothing after their last line end: the shell's
  // prompt starts a line.
  const std::string& seen = demo.Received();
  EXPECT_EQ(seen.substr(seen.rfind("Select: ")),
            "Select: \x1b[0m\r\n\r\n" + hints);
}

}  // namespace
}  // namespace kavrel::testing
