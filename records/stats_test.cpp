#include "records/stats.h"

#include <string>
#include <vector>

#include "door/menu.h"
#include "door/settings.h"
#include "gtest/gtest.h"
#include "tests/fixtures.h"

namespace kavrel {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

struct Counter {
  int question, choice, value;
};

// A stats file of `size` bytes holding these counters, zero elsewhere.
std::string StatsBytes(std::vector<Counter> counters, std::size_t size = 1000) {
  std::string bytes(size, '\0');
  for (const Counter& c : counters) {
    std::size_t at = 20 * (c.question - 1) + 2 * (c.choice - 1);
    bytes[at] = static_cast<char>(c.value & 0xFF);
    bytes[at + 1] = static_cast<char>((c.value >> 8) & 0xFF);
  }
  return bytes;
}

class StatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings = DoorSettings{};
    Settings.DataPath = dir_.path() + "/";
    Menu[0] = MenuEntry{};
    Menu[0].Prefix = "POLL";
    MenuCount = 1;
    CurrentEntry = 1;
  }
  TempDir dir_;
};

// Between this answering's LoadStats and its SaveStats, another node saves
// its own answering: both must be in the file.
TEST_F(StatsTest, SaveAddsThisAnsweringToWhatTheFileHoldsNow) {
  struct Case {
    const char* name;
    std::string at_load;    // the file when this answering starts
    std::string meanwhile;  // the file once the other node has saved
    std::vector<Counter> answers;
    std::string saved;
  };
  const Case cases[] = {
      {"another node's counts stay",
       StatsBytes({{1, 1, 5}, {2, 3, 1}}),
       StatsBytes({{1, 1, 8}, {2, 3, 4}}),
       {{1, 1, 1}, {1, 1, 1}, {2, 2, 1}},
       StatsBytes({{1, 1, 10}, {2, 2, 1}, {2, 3, 4}})},
      {"a counter stops at 32767",
       StatsBytes({{1, 1, 32760}}),
       StatsBytes({{1, 1, 32766}}),
       {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
       StatsBytes({{1, 1, 32767}})},
      {"a negative counter from a hand edit grows from there",
       StatsBytes({{1, 1, -5}}),
       StatsBytes({{1, 1, -5}}),
       {{1, 1, 1}, {1, 1, 1}},
       StatsBytes({{1, 1, -3}})},
      {"bytes past the first 1000 stay",
       StatsBytes({{50, 10, 7}}, 1200),
       StatsBytes({{50, 10, 7}}, 1200),
       {{1, 1, 1}},
       StatsBytes({{1, 1, 1}, {50, 10, 7}}, 1200)},
      {"a short file is made whole",
       StatsBytes({{1, 1, 2}}, 10),
       StatsBytes({{1, 1, 3}}, 10),
       {{1, 2, 1}},
       StatsBytes({{1, 1, 3}, {1, 2, 1}})},
  };
  for (const Case& c : cases) {
    WriteFile(dir_.File("POLL.STS"), c.at_load);
    LoadStats();
    for (const Counter& answer : c.answers) {
      CountAnswer(answer.question, answer.choice);
    }
    WriteFile(dir_.File("POLL.STS"), c.meanwhile);
    SaveStats();
    EXPECT_EQ(ReadFile(dir_.File("POLL.STS")), c.saved) << c.name;
  }
}

TEST_F(StatsTest, AStatsFileRemovedMeanwhileIsMadeAgainWithThisAnswering) {
  WriteFile(dir_.File("POLL.STS"), StatsBytes({{1, 1, 9}}));
  LoadStats();
  CountAnswer(1, 2);
  std::remove(dir_.File("POLL.STS").c_str());
  SaveStats();
  EXPECT_EQ(ReadFile(dir_.File("POLL.STS")), StatsBytes({{1, 2, 1}}));
}

}  // namespace
}  // namespace kavrel
