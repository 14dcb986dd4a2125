#include "door/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrel {
namespace {

TEST(RateCodeForTest, HighestTableRateNotAboveTheCallersRate) {
  struct Case {
    std::string name;
    std::uint16_t rate;
    int code;
  };
  const std::vector<Case> cases = {
      {"300", 300, 2},     {"600", 600, 3},       {"1200", 1200, 4},
      {"2400", 2400, 5},   {"4800", 4800, 6},     {"9600", 9600, 7},
      {"19200", 19200, 0}, {"local logon", 0, 7}, {"38400", 38400, 1},
      {"57600", 57600, 1}, {"110", 110, 2},       {"1", 1, 2},
      {"2000", 2000, 4},   {"14400", 14400, 7},   {"28800", 28800, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RateCodeFor(c.rate), c.code) << c.name;
  }
}

TEST(PageLengthForTest, ThreeLinesLessThanTheScreen) {
  struct Case {
    std::string name;
    std::uint8_t screen_length;
    int page_length;
  };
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
  struct Case {
    const char* name;
    std::vector<const char*> args;
    std::string fault;
    std::string data_path = {};
    std::string last_user_path = {};
    std::uint8_t comm_port = 0;
    bool keep_dtr = false;
  };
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
      {"the first fault wins", {"-q", "-P0"}, "Unknown option Q"},
      {"a faulty argument before the -V and -W test",
       {"-Vpoll", "-Wpoll", "-P9"},
       "Invalid comm port: 9"},
      {"-V with -W",
       {"-Vpoll", "-Wpoll"},
       "Sorry, -V and -W are mutually exclusive."},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"kavrel"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    DoorSettings settings;
    EXPECT_EQ(
        ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &settings),
        c.fault)
        << c.name;
    if (!c.fault.empty()) continue;
    EXPECT_EQ(settings.DataPath.str(), c.data_path) << c.name;
    EXPECT_EQ(settings.LastUserPath.str(), c.last_user_path) << c.name;
    EXPECT_EQ(settings.CommPort, c.comm_port) << c.name;
    EXPECT_EQ(settings.KeepDtr, c.keep_dtr) << c.name;
  }
}

}  // namespace
}  // namespace kavrel
