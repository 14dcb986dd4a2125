/*
 * Runs the exclusion list's check and save on real files in a temporary folder: which lines count
 * as the caller's, how long lists are searched, and where a new line goes. A test writes the list,
 * calls MayAnswer, SaveListLine or both, and compares the answer and the list's bytes. MayAnswer
 * keeps a mark of what it read in a static variable of the code under test, and the next save uses
 * it up, so the order of the calls in a test matters.
 */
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

// Gives each test its own folder and John Doe as the caller. The MayAnswer that takes a name lets
// a test check one caller and then save another, `caller_`.
class ExclusionTest : public ::testing::Test {
 protected:
  std::string Base() const { return dir_.File("POLL"); }
  std::string ListFile() const { return dir_.File("POLL.XCL"); }
  // What MayAnswer finds for `caller` in `base`, which must have gone
  // through.
  static bool MayAnswer(const std::string& base, const std::string& caller) {
    bool may = false;
    Error err;
    // An EXPECT, as gtest's ASSERT macros need a function that returns void; a failure is noted
    // and the test goes on.
    EXPECT_EQ(kavrel::MayAnswer(base, caller, {}, &may, &err),
              platform::LockWait::kLocked)
        << err.message;
    return may;
  }
  bool MayAnswer() { return MayAnswer(Base(), caller_); }
  // The tests count on true when the caller's line was added and false when he was already on the
  // list.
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
  // A line keeps 80 characters. One character more after a name of 35 makes it another name; after
  // a name of 80 the rest of the line is not looked at; a name of 81 is longer than any line and
  // is not found even on its own.
  const std::string name35(35, 'n');
  const std::string name80(80, 'n');
  const std::string name81(81, 'n');
  // For the empty name the line ends decide. In "Alice\r\rBob" the second CR follows a CR and is
  // no LF, so an empty line starts at place 6. In "Alice\r\nBob\r\n" the LF at place 6 belongs to
  // the CR before it, and no line starts there.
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
      {"lone CR line ends", "Alice\rJohn Doe\rBob", false},
      {"80-character name on a longer line", name80 + "x\r\n", false, name80},
      {"81-character name on its own line", name81 + "\r\n", true, name81},
      {"empty name on an empty line", "Alice\r\n\r\nBob\r\n", false, ""},
      {"empty name on an empty first line", "\nAlice\r\n", false, ""},
      {"empty name between lone CRs", "Alice\r\rBob", false, ""},
      {"empty name: CR LF is one line end", "Alice\r\nBob\r\n", true, ""},
      {"empty name: no line after the last line end", "Alice\n", true, ""},
      {"empty name: an empty line after a Ctrl-Z", "A\r\n\x1a\r\n", true, ""},
  };
  for (const Case& c : cases) {
    if (c.list) {
      WriteFile(ListFile(), *c.list);
    } else {
      // The list of the case before is still in the folder and would be found instead.
      std::remove(ListFile().c_str());
    }
    caller_ = c.user;
    EXPECT_EQ(MayAnswer(), c.may_answer) << c.name;
    // The check makes a missing list, empty, and leaves the bytes of an existing one as they are.
    ASSERT_TRUE(FileExists(ListFile())) << c.name;
    EXPECT_EQ(ReadFile(ListFile()), c.list.value_or("")) << c.name;
  }
}

// A list longer than the blocks it is read in: the caller's line, or one
// that only looks like it, at every place around the first two ends of a
// block of 64 KB. The first line fills the list up to that place.
TEST_F(ExclusionTest, LinesAroundTheEndsOfBlocksAreJudgedAlike) {
  struct Form {
    std::string name;
    std::string before;  // what stands before the caller's name
    std::string after;   // and after it
    bool listed;
  };
  const std::vector<Form> forms = {
      {"CR LF line", "\r\n", "\r\nBob\r\n", true},
      {"LF line", "\n", "\n", true},
      {"lone CR line", "\r", "\rBob", true},
      {"last line without an end", "\r\n", "", true},
      {"last line before a Ctrl-Z", "\r\n", "\x1a\r\n", true},
      {"inside a line", "\r\nx", "\r\n", false},
      {"start of a longer line", "\r\n", "x\r\n", false},
      {"after a Ctrl-Z", "\x1a\r\n", "\r\n", false},
  };
  for (const std::size_t block_end : {65536, 131072}) {
    // The name has 8 characters and is judged with the byte after it, so the first block judges
    // places up to 65527. The second is read from 65527 and judges from 65528 on; it ends at
    // 131063, and the third takes over at place 131055. Both changes of block lie inside the
    // ranges tried.
    for (std::size_t at = block_end - 32; at < block_end + 4; ++at) {
      for (const Form& form : forms) {
        // The filler is shorter by what stands before the name, so the name starts exactly at `at`
        // in each form.
        WriteFile(ListFile(), std::string(at - form.before.size(), 'x') +
                                  form.before + caller_ + form.after);
        EXPECT_EQ(MayAnswer(Base(), caller_), !form.listed)
            << form.name << ", the name at " << at;
      }
    }
  }
}

// Between the check before the questions and the save the list changes,
// as other nodes, a reset or a sysop change it: the save finds the caller
// wherever the list holds him now, and else lists him at its end.
TEST_F(ExclusionTest, TheSaveSeesEveryChangeSinceTheCheck) {
  std::string callers;
  // Each line has 14 bytes, so the list has 140000: more than two search blocks, with a middle far
  // from the two samples of 4096 bytes that the save compares.
  for (int i = 0; i < 10000; ++i) {
    callers += "Caller " + std::to_string(10000 + i) + "\r\n";
  }
  const std::string last_line = "Caller 19999\r\n";
  const std::string before_last = callers.substr(0, callers.size() - 14);
  std::string middle_him = callers;
  // Half of 140000 is 70000, a multiple of 14, so one whole line gives way to 14 other bytes. Size
  // and samples stay the same, and only the new file's inode makes the save read the whole list.
  middle_him.replace(callers.size() / 2 - callers.size() / 2 % 14, 14,
                     "John Doe\r\nZZ\r\n");
  // A sysop's edit in place that leaves the list's start and end as they
  // were: two of many lines alike give way to his, and the list is shorter.
  std::string alike;
  for (int i = 0; i < 10000; ++i) alike += "Bob Bobson12\r\n";
  std::string him_for_two = alike;
  // The 28 bytes of two lines become 14, and the line added below brings the last line's start
  // back to 140000. Start and samples then match the check's, and only the size, 140087 after
  // 140101, gives the edit away.
  him_for_two.replace(14 * 5000, 28, "John Doe\r\nZZ\r\n");
  alike += "\x1a" + std::string(100, 'j');
  him_for_two += "Bob Bobson12\r\n\x1a" + std::string(86, 'j');
  struct Case {
    std::string name;
    std::string before;
    std::string after;
    bool new_file;  // written to another file, renamed over the list
    bool listed;
    std::string checked = "John Doe";  // whose check came first
  };
  // The cases pass through the different ways a save picks its starting point. Lines added at the
  // end, or a last line that grew, are found by reading on from the last line's start. A name put
  // first changes the head sample, one put above the last two lines changes the tail sample, and a
  // cut list is shorter; each of these has the whole list read.
  const std::vector<Case> cases = {
      {"unchanged", callers, callers, false, false},
      {"another node listed him", callers, callers + "John Doe\r\n", false,
       true},
      {"another node listed someone else", callers, callers + "Alice\r\n",
       false, false},
      {"another node listed him over the Ctrl-Z that ended it",
       callers + "\x1a", callers + "John Doe\r\n", false, true},
      {"the list's last line, without its end, grew to his", callers + "John",
       callers + "John Doe\r\n", false, true},
      {"the LF of the last CR LF came after", callers + "Al\r",
       callers + "Al\r\nJohn Doe\r\n", false, true},
      {"a sysop put him first", callers, "John Doe\r\n" + callers, false, true},
      {"a sysop put him above the last lines", callers,
       before_last.substr(0, before_last.size() - 14) + "John Doe\r\n" +
           callers.substr(before_last.size() - 14),
       false, true},
      {"another file in its place holds him in the middle", callers, middle_him,
       true, true},
      {"the list was cut and holds him", callers, "John Doe\r\n", false, true},
      {"a sysop put him in place of two lines, the list shorter", alike,
       him_for_two, false, true},
      {"the list was cut and grew past its old size", callers,
       "Alice\r\nJohn Doe\r\n" + callers, false, true},
      {"the check was another caller's", "John Doe\r\n" + callers,
       "John Doe\r\n" + callers, false, true, "Alice"},
  };
  for (const Case& c : cases) {
    WriteFile(ListFile(), c.before);
    // Besides being a precondition, this leaves the mark that the save below compares with the
    // changed list.
    ASSERT_TRUE(MayAnswer(Base(), c.checked)) << c.name;
    if (c.new_file) {
      WriteFile(ListFile() + ".new", c.after);
      ASSERT_EQ(std::rename((ListFile() + ".new").c_str(), ListFile().c_str()),
                0);
    } else {
      WriteFile(ListFile(), c.after);
    }
    EXPECT_EQ(SaveListLine(), !c.listed) << c.name;
    EXPECT_EQ(ReadFile(ListFile()),
              c.listed ? c.after : c.after + "John Doe\r\n")
        << c.name;
  }
}

TEST_F(ExclusionTest, AddedNameIsAppendedAndThenExcluded) {
  ASSERT_TRUE(MayAnswer());
  SaveListLine();
  EXPECT_EQ(ReadFile(ListFile()), "John Doe\r\n");
  EXPECT_FALSE(MayAnswer());

  // The check that found John Doe left no mark, so this save has nothing to go on from and
  // searches from the list's start.
  caller_ = "Alice";
  SaveListLine();
  EXPECT_EQ(ReadFile(ListFile()), "John Doe\r\nAlice\r\n");
}

TEST_F(ExclusionTest, LineReplacesACtrlZInTheLast128Bytes) {
  // As long as the part of the list searched for a Ctrl-Z. With one character less after it a
  // Ctrl-Z is the first byte of that part; with all 128 it lies just before it and is not seen.
  const std::string filler(128, 'x');
  struct Case {
    std::string name;
    std::string before;
    std::string after;
  };
  // Writing over the old bytes is not enough when they reach further than the line. With "old
  // text, longer than a name" the list has 36 bytes and the line fills places 7 to 16, so the list
  // must also be cut to 17.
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
