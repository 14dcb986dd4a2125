#include "door/settings.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace kavrel {
namespace {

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
