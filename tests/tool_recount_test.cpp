// kavrel-tool recount and reset on files that real answerings through the
// built door leave behind, and each of them racing twenty doors that save
// at the same moment: nothing lost, nothing counted twice.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {
namespace {

// Question 1 branches: Files leads to question 2, Games ends.
const char kPollQnr[] =
    "* Which area?\r\n+2,Files\r\n+0,Games\r\n\r\n"
    "* Any good?\r\n+0,Yes\r\n+0,No\r\n\r\n";

constexpr int kCallers = 20;

std::string Number(int i) {
  return std::string(1, static_cast<char>('0' + i / 10)) +
         static_cast<char>('0' + i % 10);
}

// The counters that response records stand for, as a stats file.
std::string CountsOf(const std::string& records) {
  std::map<std::pair<int, int>, int> counts;
  for (std::size_t r = 0; r + 50 <= records.size(); r += 50) {
    for (int q = 1; q <= 50; ++q) {
      int choice = static_cast<unsigned char>(records[r + q - 1]);
      if (choice != 0) ++counts[{q, choice}];
    }
  }
  return StatsBytes(counts);
}

// Two stats files added counter by counter.
std::string Sum(const std::string& a, const std::string& b) {
  std::string sum(1000, '\0');
  for (std::size_t i = 0; i < 1000; i += 2) {
    int value = (static_cast<unsigned char>(a[i]) | a[i + 1] << 8) +
                (static_cast<unsigned char>(b[i]) | b[i + 1] << 8);
    sum[i] = static_cast<char>(value & 0xFF);
    sum[i + 1] = static_cast<char>(value >> 8);
  }
  return sum;
}

long Lines(const std::string& list) {
  long lines = 0;
  for (char c : list) lines += c == '\n';
  return lines;
}

class ToolRecountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_.File("kavrel.mnu"), "+1-Areas\r\nPOLL\r\n");
    WriteFile(dir_.File("POLL.QNR"), kPollQnr);
  }
  void Answer(const std::string& name, const std::string& answers) {
    ASSERT_TRUE(AnswerAsCaller(dir_.path(), name, answers)) << name;
  }
  std::string Tool(const std::vector<std::string>& args, int exit_code = 0) {
    std::string out, err;
    EXPECT_EQ(RunTool(dir_.path(), args, &out, &err), exit_code) << err;
    EXPECT_EQ(err, "");
    return out;
  }
  // Twenty doors answer up to their last key and take it at once, with
  // `tool` started among them four times; returns the tool's exit codes.
  void Race(const std::vector<std::string>& tool,
            std::vector<int>* exit_codes) {
    std::vector<std::unique_ptr<DoorProcess>> doors;
    for (int i = 0; i < kCallers; ++i) {
      std::string folder = dir_.File(Number(i));
      ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
      WriteFile(folder + "/lastuser.bbs",
                UserRecordBytes("Caller " + Number(i), 2400, false, 24));
      DoorOptions options;
      options.args = {"-L" + Number(i) + "/"};
      doors.push_back(std::make_unique<DoorProcess>(dir_.path(), options));
      DoorProcess& door = *doors.back();
      door.Type("1a");
      door.Type(i % 2 == 0 ? "a\r" : "b");
      if (i % 2 == 0) door.Type(i % 4 == 0 ? "a" : "b");
      ASSERT_TRUE(door.WaitFor("[Yes]/No?")) << i;
      ASSERT_TRUE(door.WaitIdle()) << i;
    }
    for (auto& door : doors) door->Signal(SIGSTOP);
    for (auto& door : doors) door->SendRaw("\r");
    // The tool starts four times while the doors go on one by one.
    DoorOptions options;
    options.binary = KAVREL_TOOL_BINARY;
    options.args = tool;
    std::vector<std::unique_ptr<DoorProcess>> runs;
    for (int i = 0; i < kCallers; ++i) {
      if (i % 5 == 0) {
        runs.push_back(std::make_unique<DoorProcess>(dir_.path(), options));
      }
      doors[i]->Signal(SIGCONT);
    }
    for (int i = 0; i < kCallers; ++i) {
      ASSERT_TRUE(doors[i]->WaitFor("Thank you for answering")) << i;
      doors[i]->Type(" qq");
      EXPECT_EQ(doors[i]->WaitExit(), 0) << i;
      EXPECT_EQ(doors[i]->Stderr(), "") << i;
    }
    for (auto& run : runs) {
      exit_codes->push_back(run->WaitExit());
      EXPECT_EQ(run->Stderr(), "");
    }
  }
  TempDir dir_;
};

TEST_F(ToolRecountTest, FindsACounterChangedByHandAndPutsItRight) {
  // Nobody has answered yet: no counters, no records, nothing differs.
  EXPECT_EQ(Tool({"recount", "POLL"}),
            "The counters agree with the 0 response records.\n");
  Answer("Ann", "aa");
  Answer("Bob", "b");
  Answer("Cy", "ab");
  const std::string saved = ReadFile(dir_.File("POLL.STS"));
  EXPECT_EQ(saved, CountsOf(ReadFile(dir_.File("POLL.RSP"))));
  EXPECT_EQ(Tool({"recount", "POLL"}),
            "The counters agree with the 3 response records.\n");

  std::string changed = saved;
  changed[0] = 7;   // question 1, choice A
  changed[22] = 0;  // question 2, choice B
  WriteFile(dir_.File("POLL.STS"), changed);
  const std::string differences =
      "question 1, choice A: the stats file counts 7, the records 2\n"
      "question 2, choice B: the stats file counts 0, the records 1\n";
  EXPECT_EQ(Tool({"recount", "POLL"}, 1),
            differences + "2 counters differ from the 3 response records.\n");
  EXPECT_EQ(ReadFile(dir_.File("POLL.STS")), changed);

  EXPECT_EQ(Tool({"recount", "-D", dir_.path(), "POLL", "--write"}, 1),
            differences +
                "2 counters differ from the 3 response records; the rebuilt "
                "counters are in place.\n");
  EXPECT_EQ(ReadFile(dir_.File("POLL.STS")), saved);
  EXPECT_FALSE(FileExists(dir_.File("POLL.JNL")));
  EXPECT_EQ(Tool({"recount", "POLL"}),
            "The counters agree with the 3 response records.\n");
}

TEST_F(ToolRecountTest, QuestionsOnALoopAndFilesItCannotUse) {
  WriteFile(dir_.File("LOOP.QNR"),
            "* Rate an area?\r\n+2,Files\r\n\r\n* Another?\r\n+1,Yes\r\n"
            "+0,No\r\n\r\n* Why?\r\n+0,So\r\n\r\n");
  WriteFile(dir_.File("LOOP.STS"), StatsBytes({{{1, 1}, 3}, {{3, 1}, 2}}));
  WriteFile(dir_.File("LOOP.RSP"),
            std::string("\1\2\0", 3) + std::string(47, '\0') +
                std::string("\1\2\0", 3) + std::string(47, '\0'));
  EXPECT_EQ(Tool({"recount", "LOOP"}, 1),
            "question 1 is on a loop: the records keep one answer of each "
            "caller there, so its counters are left as they are\n"
            "question 2 is on a loop: the records keep one answer of each "
            "caller there, so its counters are left as they are\n"
            "question 3, choice A: the stats file counts 2, the records 0\n"
            "1 counters differ from the 2 response records.\n");

  WriteFile(dir_.File("POLL.STS"), StatsBytes({}));
  WriteFile(dir_.File("BAD.QNR"), kPollQnr);
  WriteFile(dir_.File("BAD.STS"), StatsBytes({}));
  WriteFile(dir_.File("BAD.RSP"), std::string("\3", 1) + std::string(49, '\0'));
  // recount exits 2 when it could not compare; reset 1 for a fault.
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string message;  // the first line of standard error
  };
  const Case cases[] = {
      {{"recount", "POLL"},
       2,
       "kavrel-tool: recount: no response file 'POLL.RSP': recount works "
       "from the response records of a questionnaire whose menu entry keeps "
       "them ('+')"},
      {{"recount", "BAD", "--write"},
       2,
       "kavrel-tool: recount: BAD.RSP: record 1 holds 3 for question 1, which "
       "has 2 choices"},
      {{"recount", "NONE"},
       2,
       "kavrel-tool: recount: can't open questionnaire file 'NONE.QNR': No "
       "such file or directory"},
      {{"recount"}, 2, "kavrel-tool: recount: no questionnaire prefix given"},
      {{"reset", "NONE"},
       1,
       "kavrel-tool: reset: no questionnaire file 'NONE.QNR'"},
      {{"reset", "POLL", "--archive", "no/such/folder"},
       1,
       "kavrel-tool: reset: can't create 'no/such/folder/POLL-"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(RunTool(dir_.path(), c.args, &out, &err), c.exit_code)
        << c.message;
    EXPECT_TRUE(err.starts_with(c.message)) << err;
    EXPECT_EQ(out, "");
  }
  // Nothing was changed or made by the failures.
  EXPECT_EQ(ReadFile(dir_.File("BAD.STS")), StatsBytes({}));
  EXPECT_EQ(ReadFile(dir_.File("POLL.STS")), StatsBytes({}));
  EXPECT_FALSE(FileExists(dir_.File("NONE.STS")));
}

TEST_F(ToolRecountTest, ResetKeepsTheOldFilesAndStartsAfresh) {
  Answer("Ann", "aa");
  Answer("Bob", "b");
  const std::string stats = ReadFile(dir_.File("POLL.STS"));
  const std::string list = ReadFile(dir_.File("POLL.XCL"));
  const std::string records = ReadFile(dir_.File("POLL.RSP"));
  std::filesystem::create_directory(dir_.File("old"));
  std::string out = Tool({"reset", "POLL", "--archive", "old"});
  EXPECT_EQ(ReadFile(dir_.File("POLL.STS")), StatsBytes({}));
  EXPECT_EQ(ReadFile(dir_.File("POLL.XCL")), "");
  EXPECT_EQ(ReadFile(dir_.File("POLL.RSP")), "");
  std::vector<std::string> kept;
  for (const auto& entry :
       std::filesystem::directory_iterator(dir_.File("old"))) {
    kept.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(kept.size(), 4u);
  std::string stem = kept[0].substr(0, kept[0].size() - 4);
  // POLL-YYYYMMDD-HHMMSS, of today.
  char today[16];
  std::time_t now = std::time(nullptr);
  std::strftime(today, sizeof today, "%Y%m%d", std::localtime(&now));
  EXPECT_EQ(stem.substr(0, 13), std::string("POLL-") + today) << stem;
  EXPECT_EQ(stem.size(), 20u) << stem;
  EXPECT_EQ(ReadFile(dir_.File("old/" + stem + ".STS")), stats);
  EXPECT_EQ(ReadFile(dir_.File("old/" + stem + ".XCL")), list);
  EXPECT_EQ(ReadFile(dir_.File("old/" + stem + ".RSP")), records);
  // The questionnaire the counters belong to, which may be edited later.
  EXPECT_EQ(ReadFile(dir_.File("old/" + stem + ".QNR")), kPollQnr);
  EXPECT_EQ(out, "kept POLL.QNR as old/" + stem +
                     ".QNR\nkept POLL.STS as old/" + stem +
                     ".STS\nkept POLL.XCL as old/" + stem +
                     ".XCL\nkept POLL.RSP as old/" + stem +
                     ".RSP\nPOLL: the counters are 0 and the exclusion list "
                     "and the response file are empty\n");
  // Ann may answer again; a second reset within the second keeps both
  // archives.
  Answer("Ann", "b");
  EXPECT_EQ(ReadFile(dir_.File("POLL.XCL")), "Ann\r\n");
  Tool({"reset", "POLL", "--archive", dir_.File("old")});
  std::size_t archives = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(dir_.File("old"))) {
    archives += entry.path().extension() == ".XCL";
    archives += entry.path().extension() == ".QNR";
  }
  EXPECT_EQ(archives, 4u);
  // A questionnaire that keeps no records gets no response file.
  WriteFile(dir_.File("PLAIN.QNR"), kPollQnr);
  EXPECT_EQ(Tool({"reset", "PLAIN"}),
            "PLAIN: the counters are 0 and the exclusion list is empty\n");
  EXPECT_EQ(ReadFile(dir_.File("PLAIN.STS")), StatsBytes({}));
  EXPECT_FALSE(FileExists(dir_.File("PLAIN.RSP")));
}

TEST_F(ToolRecountTest, RecountWriteRacingTwentyDoors) {
  Answer("Ann", "aa");
  std::string changed = ReadFile(dir_.File("POLL.STS"));
  changed[2] = 9;  // Games, by hand
  WriteFile(dir_.File("POLL.STS"), changed);
  // The first run to take the lock finds the counter and puts it right;
  // the others find the counters agreeing with the records.
  std::vector<int> exit_codes;
  Race({"recount", "POLL", "--write"}, &exit_codes);
  std::sort(exit_codes.begin(), exit_codes.end());
  EXPECT_EQ(exit_codes, (std::vector<int>{0, 0, 0, 1}));
  // Every answering is in the records once, and the counters are theirs.
  std::string records = ReadFile(dir_.File("POLL.RSP"));
  EXPECT_EQ(records.size(), 50u * (kCallers + 1));
  EXPECT_EQ(Lines(ReadFile(dir_.File("POLL.XCL"))), kCallers + 1);
  EXPECT_EQ(ReadFile(dir_.File("POLL.STS")), CountsOf(records));
}

TEST_F(ToolRecountTest, ResetRacingTwentyDoors) {
  Answer("Ann", "aa");
  std::filesystem::create_directory(dir_.File("old"));
  std::vector<int> exit_codes;
  Race({"reset", "POLL", "--archive", "old"}, &exit_codes);
  EXPECT_EQ(exit_codes, (std::vector<int>{0, 0, 0, 0}));
  // Each answering landed wholly before a reset, in an archive, or after
  // the last, in the files: the files and every archive agree in
  // themselves, and together they hold every answering once.
  std::string stats = ReadFile(dir_.File("POLL.STS"));
  std::string records = ReadFile(dir_.File("POLL.RSP"));
  long names = Lines(ReadFile(dir_.File("POLL.XCL")));
  EXPECT_EQ(stats, CountsOf(records));
  EXPECT_EQ(static_cast<long>(records.size() / 50), names);
  std::string all_records = records;
  std::string all_stats = stats;
  for (const auto& entry :
       std::filesystem::directory_iterator(dir_.File("old"))) {
    if (entry.path().extension() != ".RSP") continue;
    std::string stem = entry.path().string();
    stem.resize(stem.size() - 4);
    std::string kept_records = ReadFile(stem + ".RSP");
    std::string kept_stats = ReadFile(stem + ".STS");
    EXPECT_EQ(kept_stats, CountsOf(kept_records)) << stem;
    EXPECT_EQ(static_cast<long>(kept_records.size() / 50),
              Lines(ReadFile(stem + ".XCL")))
        << stem;
    all_records += kept_records;
    all_stats = Sum(all_stats, kept_stats);
  }
  EXPECT_EQ(all_records.size(), 50u * (kCallers + 1));
  EXPECT_EQ(all_stats, CountsOf(all_records));
}

}  // namespace
}  // namespace kavrel::testing
