// Caller names that hold what a line of the exclusion list cannot: line
// ends, Ctrl-Z, escape sequences. Each such caller answers once and is
// refused after, and nobody else is refused for him.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {
namespace {

const char kAlready[] = "you've answered this questionnaire already!";
const char kThanks[] = "Thank you for answering this questionnaire.";

// A caller record whose 36-byte name field is full, with no NUL.
std::string FullFieldRecord() {
  std::string record = UserRecordBytes("x", 2400, false, 24);
  for (int i = 0; i < 36; ++i) record[i] = static_cast<char>('A' + i % 26);
  return record;
}

// One visit: the caller picks the poll and presses A; answers when asked.
// Returns what the door said.
std::string Visit(const TempDir& dir, const std::string& record) {
  WriteFile(dir.File("lastuser.bbs"), record);
  DoorProcess door(dir.path(), {});
  door.Type("1a");
  door.WaitIdle();
  if (door.Received().ends_with("Select: ")) {
    door.Type("a\r");
    door.WaitIdle();
  }
  std::string seen = door.Received();
  door.HangUp();
  EXPECT_EQ(door.WaitExit(), 0);
  if (seen.find(kThanks) != std::string::npos) return kThanks;
  if (seen.find(kAlready) != std::string::npos) return kAlready;
  return seen;
}

TEST(HostileNamesTest, EachAnswersOnceAndRefusesNobodyElse) {
  struct Name {
    const char* what;
    std::string record;
    std::string line;  // as the list holds it
  };
  auto named = [](const char* what, const std::string& name,
                  const std::string& line) {
    return Name{what, UserRecordBytes(name, 2400, false, 24), line};
  };
  std::string high;
  for (int c = 0x80; c <= 0xFF; c += 5) high += static_cast<char>(c);
  const std::vector<Name> names = {
      named("CR inside", "X\rCarol", "X?Carol"),
      named("LF at the end", "Lf\n", "Lf?"),
      named("CR LF inside", "Ann\r\nBob", "Ann??Bob"),
      named("Ctrl-Z inside", "Zed\x1aZ", "Zed?Z"),
      named("Ctrl-Z at the end", "Y\x1a", "Y?"),
      named("bytes 80h to FFh", high, high),
      named("escape sequences", "\x1b[2J\x1b[31mRed", "?[2J?[31mRed"),
      named("DEL and NUL-less control bytes", "A\x7f\x01\x1f", "A???"),
      named("the same name in another case", "JOHN DOE", "JOHN DOE"),
      named("an ordinary caller", "John Doe", "John Doe"),
      // A full field holds no name the board's record gives.
      {"a NUL-less full name field", FullFieldRecord(), ""},
  };
  TempDir dir;
  WriteFile(dir.File("kavrel.mnu"), "*1-Poll\r\nPOLL\r\n");
  WriteFile(dir.File("POLL.QNR"), "* Question?\r\n+0,Yes\r\n+0,No\r\n\r\n");
  std::string list;
  for (const Name& name : names) {
    EXPECT_EQ(Visit(dir, name.record), kThanks) << name.what;
    EXPECT_EQ(Visit(dir, name.record), kAlready) << name.what;
    list += name.line + "\r\n";
    EXPECT_EQ(ReadFile(dir.File("POLL.XCL")), list) << name.what;
  }
  // Carol, whom "X\rCarol" once listed, answers.
  EXPECT_EQ(Visit(dir, UserRecordBytes("Carol", 2400, false, 24)), kThanks);
  EXPECT_EQ(ReadFile(dir.File("POLL.XCL")), list + "Carol\r\n");
  EXPECT_EQ(static_cast<unsigned char>(ReadFile(dir.File("POLL.STS"))[0]),
            names.size() + 1);
}

}  // namespace
}  // namespace kavrel::testing
