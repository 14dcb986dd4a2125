// Several copies of the door on the same data files at once, as a board
// with one copy per line runs them.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {
namespace {

constexpr int kCallers = 20;

// Question 1 has four choices, question 2 five: caller i takes choice
// i % 4 + 1 and then i / 4 + 1, so every caller's answers differ.
const char kStressQnr[] =
    "* Which area?\r\n+2,Files\r\n+2,Messages\r\n+2,Doors\r\n+2,Chat\r\n\r\n"
    "* How often?\r\n+0,Daily\r\n+0,Weekly\r\n+0,Monthly\r\n+0,Rarely\r\n"
    "+0,Never\r\n\r\n";

std::string Number(int i) {
  return std::string(1, static_cast<char>('0' + i / 10)) +
         static_cast<char>('0' + i % 10);
}

// The pieces of `text`, each cut after `size` bytes or after `end`, sorted.
std::vector<std::string> SortedPieces(const std::string& text, std::size_t size,
                                      std::string_view end) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = end.empty() ? at + size : text.find(end, at);
    next = next == std::string::npos ? text.size() : next + end.size();
    pieces.push_back(text.substr(at, next - at));
    at = next;
  }
  std::sort(pieces.begin(), pieces.end());
  return pieces;
}

TEST(NodesTest, TwentyCallersAnsweringAtOnceLoseNothing) {
  TempDir dir;
  WriteFile(dir.File("kavrel.mnu"), "+1-Stress poll\r\nPOLL\r\n");
  WriteFile(dir.File("POLL.QNR"), kStressQnr);
  // Counts from earlier callers, and one the questionnaire does not use.
  std::string stats(1000, '\0');
  stats[0] = 100;
  stats[998] = 7;
  WriteFile(dir.File("POLL.STS"), stats);

  std::vector<std::unique_ptr<DoorProcess>> doors;
  for (int i = 0; i < kCallers; ++i) {
    // Each line has its own caller record, named by digits so that the
    // upper-cased -L path finds it.
    std::string folder = dir.File(Number(i));
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    WriteFile(folder + "/lastuser.bbs",
              UserRecordBytes("Caller " + Number(i), 2400, false, 24));
    DoorOptions options;
    options.args = {"-L" + Number(i) + "/"};
    doors.push_back(std::make_unique<DoorProcess>(dir.path(), options));
  }
  // Every copy loads the counters and answers up to the last confirmation
  // before any of them saves.
  for (int i = 0; i < kCallers; ++i) {
    DoorProcess& door = *doors[i];
    door.Type("1a");
    door.Type(std::string(1, static_cast<char>('a' + i % 4)) + "\r");
    door.Type(std::string(1, static_cast<char>('a' + i / 4)));
    ASSERT_TRUE(door.WaitFor("Your choice is '" +
                             std::string(1, static_cast<char>('A' + i / 4)) +
                             "' , [Yes]/No?"))
        << i;
    ASSERT_TRUE(door.WaitIdle()) << i;
  }
  // All twenty confirm at the same moment.
  for (auto& door : doors) door->Signal(SIGSTOP);
  for (auto& door : doors) door->SendRaw("\r");
  for (auto& door : doors) door->Signal(SIGCONT);
  for (int i = 0; i < kCallers; ++i) {
    DoorProcess& door = *doors[i];
    ASSERT_TRUE(door.WaitFor("Thank you for answering this questionnaire."))
        << i;
    door.Type(" qq");
    EXPECT_EQ(door.WaitExit(), 0) << i;
    EXPECT_EQ(door.Stderr(), "") << i;
  }

  std::string expected_stats = stats;
  std::vector<std::string> expected_names;
  std::vector<std::string> expected_records;
  for (int i = 0; i < kCallers; ++i) {
    expected_stats[2 * (i % 4)] += 1;
    expected_stats[20 + 2 * (i / 4)] += 1;
    expected_names.push_back("Caller " + Number(i) + "\r\n");
    std::string record(50, '\0');
    record[0] = static_cast<char>(i % 4 + 1);
    record[1] = static_cast<char>(i / 4 + 1);
    expected_records.push_back(record);
  }
  EXPECT_EQ(ReadFile(dir.File("POLL.STS")), expected_stats);

  std::sort(expected_names.begin(), expected_names.end());
  EXPECT_EQ(SortedPieces(ReadFile(dir.File("POLL.XCL")), 0, "\r\n"),
            expected_names);
  std::sort(expected_records.begin(), expected_records.end());
  EXPECT_EQ(SortedPieces(ReadFile(dir.File("POLL.RSP")), 50, ""),
            expected_records);
}

// The same caller on two lines at once, both at the last confirmation:
// whether both confirm at the same moment or one finishes before the other
// confirms, one answering is counted and the other is refused.
TEST(NodesTest, OneCallerOnTwoNodesAnswersOnce) {
  constexpr int kTries = 40;
  const char kThanks[] = "Thank you for answering this questionnaire.";
  const char kAlready[] = "you've answered this questionnaire already!";
  for (int t = 0; t < kTries; ++t) {
    const bool together = t % 2 == 0;
    const std::string what =
        (together ? "together, try " : "in turn, try ") + std::to_string(t);
    TempDir dir;
    WriteFile(dir.File("kavrel.mnu"), "+1-Poll\r\nPOLL\r\n");
    WriteFile(dir.File("POLL.QNR"), "* Question?\r\n+0,Yes\r\n+0,No\r\n\r\n");
    WriteFile(dir.File("lastuser.bbs"),
              UserRecordBytes("John Doe", 2400, false, 24));
    DoorProcess first(dir.path(), {});
    DoorProcess second(dir.path(), {});
    for (DoorProcess* door : {&first, &second}) {
      door->Type("1aa");
      ASSERT_TRUE(door->WaitFor("[Yes]/No?")) << what;
      ASSERT_TRUE(door->WaitIdle()) << what;
    }
    if (together) {
      first.Signal(SIGSTOP);
      second.Signal(SIGSTOP);
      first.SendRaw("\r");
      second.SendRaw("\r");
      first.Signal(SIGCONT);
      second.Signal(SIGCONT);
    } else {
      first.Type("\r");
      ASSERT_TRUE(first.WaitFor(kThanks)) << what;
      second.Type("\r");
    }
    int thanked = 0;
    int refused = 0;
    for (DoorProcess* door : {&first, &second}) {
      ASSERT_TRUE(door->WaitFor("Press a key to continue")) << what;
      const std::string& seen = door->Received();
      thanked += seen.find(kThanks) != std::string::npos;
      refused += seen.find(kAlready) != std::string::npos;
      door->HangUp();
      EXPECT_EQ(door->WaitExit(), 0) << what;
    }
    EXPECT_EQ(thanked, 1) << what;
    EXPECT_EQ(refused, 1) << what;
    EXPECT_EQ(ReadFile(dir.File("POLL.STS")),
              std::string(1, 1) + std::string(999, '\0'))
        << what;
    EXPECT_EQ(ReadFile(dir.File("POLL.XCL")), "John Doe\r\n") << what;
    EXPECT_EQ(ReadFile(dir.File("POLL.RSP")),
              std::string(1, 1) + std::string(49, '\0'))
        << what;
  }
}

}  // namespace
}  // namespace kavrel::testing
