#include "records/exclusion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/fixtures.h"

namespace kavrel {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class ExclusionTest : public ::testing::Test {
 protected:
  std::string Base() const { return dir_.File("POLL"); }
  std::string ListFile() const { return dir_.File("POLL.XCL"); }
  // What MayAnswer finds for `caller_`, which must have gone through.
  bool MayAnswer() {
    bool may = false;
    Error err;
    EXPECT_EQ(kavrel::MayAnswer(Base(), caller_, {}, &may, &err),
              platform::LockWait::kLocked)
        << err.message;
    return may;
  }
  bool SaveListLine() {
    return testing::SaveOnly(testing::SavePart::kList, Base(), caller_);
  }

  TempDir dir_;
  std::string caller_ = "John Doe";
};

TEST_F(ExclusionTest, MayAnswerUnlessTheNameIsOnALine) {
  struct Case {
    std::string name;
    std::optional<std::string> list;  // none: no list file
    bool may_answer;
    std::string user = "John Doe";
  };
  const std::string name35(35, 'n');
  const std::vector<Case> cases = {
      {"name on a line", "Alice\r\nJohn Doe\r\nBob\r\n", false},
      {"name on the last line, no line end", "Alice\r\nJohn Doe", false},
      {"LF line ends", "Alice\nJohn Doe\n", false},
      {"name with a trailing space", "John Doe \r\n", true},
      {"name in another case", "john doe\r\nJOHN DOE\r\n", true},
      {"name inside a longer line", "Mr John Doe\r\n", true},
      {"list without the name", "Alice\r\nBob\r\n", true},
      {"empty list", "", true},
      {"missing list", std::nullopt, true},
      {"rest of a line over 80 characters is no line of its own",
       std::string(80, 'x') + "John Doe\r\n", true},
      {"35-character name with more after it", name35 + "x\r\n", true, name35},
      {"name after a Ctrl-Z", "Alice\r\n\x1aJohn Doe\r\n", true},
  };
  for (const Case& c : cases) {
    if (c.list) {
      WriteFile(ListFile(), *c.list);
    } else {
      std::remove(ListFile().c_str());
    }
    caller_ = c.user;
    EXPECT_EQ(MayAnswer(), c.may_answer) << c.name;
    ASSERT_TRUE(FileExists(ListFile())) << c.name;
    EXPECT_EQ(ReadFile(ListFile()), c.list.value_or("")) << c.name;
  }
}

TEST_F(ExclusionTest, AddedNameIsAppendedAndThenExcluded) {
  ASSERT_TRUE(MayAnswer());
  SaveListLine();
  EXPECT_EQ(ReadFile(ListFile()), "John Doe\r\n");
  EXPECT_FALSE(MayAnswer());

  caller_ = "Alice";
  SaveListLine();
  EXPECT_EQ(ReadFile(ListFile()), "John Doe\r\nAlice\r\n");
}

TEST_F(ExclusionTest, LineReplacesACtrlZInTheLast128Bytes) {
  const std::string filler(128, 'x');
  struct Case {
    std::string name;
    std::string before;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"Ctrl-Z at the end", "Alice\r\n\x1a", "Alice\r\nJohn Doe\r\n"},
      {"from the first of several", "Alice\r\n\x1a\x1a\x1a",
       "Alice\r\nJohn Doe\r\n"},
      {"what follows the Ctrl-Z goes",
       "Alice\r\n\x1aold text, longer than a name", "Alice\r\nJohn Doe\r\n"},
      {"Ctrl-Z as the first of the last 128 bytes",
       "Alice\r\n\x1a" + filler.substr(1), "Alice\r\nJohn Doe\r\n"},
      {"Ctrl-Z before the last 128 bytes stays", "Alice\r\n\x1a" + filler,
       "Alice\r\n\x1a" + filler + "John Doe\r\n"},
      {"only the Ctrl-Z inside the last 128 bytes counts",
       "A\x1a" + filler + "\x1aold", "A\x1a" + filler + "John Doe\r\n"},
  };
  for (const Case& c : cases) {
    WriteFile(ListFile(), c.before);
    SaveListLine();
    EXPECT_EQ(ReadFile(ListFile()), c.after) << c.name;
  }
}

}  // namespace
}  // namespace kavrel
