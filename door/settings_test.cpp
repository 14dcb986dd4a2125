/*
 * Tests the parts of the settings code that work on their arguments alone: RateCodeFor and
 * PageLengthFor map one number to another, and ParseCommandLine fills the DoorSettings it is
 * handed. None of them needs the global Settings, a caller's record or a terminal, so the tests do
 * without a fixture and can run in any order. Tables of cases drive them, and the rate or case
 * name is printed with a failed comparison.
 */
#include "door/settings.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace kavrel {
namespace {

// The driver's rates with their codes, lowest first: a caller's rate
// takes the code of the highest of them not above it.
TEST(RateCodeForTest, HighestTableRateNotAboveTheCallersRate) {
  const std::pair<unsigned, int> table[] = {{300, 2},   {600, 3},  {1200, 4},
                                            {2400, 5},  {4800, 6}, {9600, 7},
                                            {19200, 0}, {38400, 1}};
  const std::size_t steps = std::size(table);
  for (std::size_t i = 0; i < steps; ++i) {
    const auto [rate, code] = table[i];
    // The last rate that still takes this row's code: 599 for the 300 row, as 600 starts the next,
    // and 65535, the most a 16-bit rate holds, for the final row. Testing both ends of each step
    // catches a boundary that is off by one.
    const unsigned last = i + 1 < steps ? table[i + 1].first - 1 : 65535;
    EXPECT_EQ(RateCodeFor(static_cast<std::uint16_t>(rate)), code) << rate;
    EXPECT_EQ(RateCodeFor(static_cast<std::uint16_t>(last)), code) << last;
  }
  // Below the lowest rate, the lowest code; 0 is a local logon, at 9600.
  EXPECT_EQ(RateCodeFor(299), 2);
  EXPECT_EQ(RateCodeFor(1), 2);
  EXPECT_EQ(RateCodeFor(0), 7);
}

TEST(PageLengthForTest, ThreeLinesLessThanTheScreen) {
  struct Case {
    std::string name;
    std::uint8_t screen_length;
    int page_length;
  };
  // 5 and 6 are the two sides of the cut: 6 - 3 gives 3, while 5 falls back to 21, the same as a
  // 24-line screen.
  const std::vector<Case> cases = {
      {"24 lines", 24, 21}, {"smallest usable", 6, 3}, {"too short", 5, 21},
      {"not set", 0, 21},   {"largest", 255, 252},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageLengthFor(c.screen_length), c.page_length) << c.name;
  }
}

// The parse gives the first fault's message and returns, whatever it
// meets; the program goes on.
TEST(SettingsTest, ParseReturnsTheFirstFaultAndTheSettings) {
  // An empty `fault` means the parse has to succeed. The fields after it have defaults so that a
  // fault case can stop at its message, since its settings are not compared.
  struct Case {
    const char* name;
    std::vector<const char*> args;
    std::string fault;
    std::string data_path = {};
    std::string last_user_path = {};
    std::uint8_t comm_port = 0;
    bool keep_dtr = false;
  };
  // Each -L goes before the path built so far: "-L/a" makes "/A/lastuser.bbs", and "-L/b" then
  // makes "/B//A/lastuser.bbs". -D replaces the folder instead, so an empty one clears what an
  // earlier -D set.
  const Case cases[] = {
      {"defaults", {}, "", "", "lastuser.bbs", 0, false},
      {"options upper-cased, any order",
       {"-n", "-p2", "-dc:\\door\\"},
       "",
       "C:\\DOOR\\",
       "lastuser.bbs",
       1,
       true},
      {"a second -L goes in front",
       {"-Lc:\\a\\", "-Ld:\\b\\"},
       "",
       "",
       "D:\\B\\C:\\A\\lastuser.bbs",
       0,
       false},
      {"folders without their separator get one",
       {"-D/srv/bbs/kavrel", "-L/srv/bbs/node1"},
       "",
       "/SRV/BBS/KAVREL/",
       "/SRV/BBS/NODE1/lastuser.bbs",
       0,
       false},
      {"a separator given is kept, either kind",
       {"-D/srv/kavrel/", "-Lc:\\bbs\\"},
       "",
       "/SRV/KAVREL/",
       "C:\\BBS\\lastuser.bbs",
       0,
       false},
      {"each -L gets its own", {"-L/a", "-L/b"}, "", "", "/B//A/lastuser.bbs"},
      {"an empty -D and -L stay the current folder",
       {"-D/srv/kavrel", "-D", "-L"},
       "",
       "",
       "lastuser.bbs",
       0,
       false},
      {"the first fault wins", {"-q", "-P0"}, "Unknown option Q"},
      {"a faulty argument before the -V and -W test",
       {"-Vpoll", "-Wpoll", "-P9"},
       "Invalid comm port: 9"},
      {"-V with -W",
       {"-Vpoll", "-Wpoll"},
       "Sorry, -V and -W are mutually exclusive."},
  };
  for (const Case& c : cases) {
    // argv[0] is the program's name, which the parse skips.
    std::vector<const char*> argv = {"kavrel"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    DoorSettings settings;
    Error err;
    EXPECT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data(),
                               &settings, &err),
              c.fault.empty())
        << c.name;
    EXPECT_EQ(err.message, c.fault) << c.name;
    if (!c.fault.empty()) continue;
    EXPECT_EQ(settings.DataPath.str(), c.data_path) << c.name;
    EXPECT_EQ(settings.LastUserPath.str(), c.last_user_path) << c.name;
    EXPECT_EQ(settings.CommPort, c.comm_port) << c.name;
    EXPECT_EQ(settings.KeepDtr, c.keep_dtr) << c.name;
  }
}

}  // namespace
}  // namespace kavrel
