// The sysop's report modes through the built door: -W writes the results
// into POLL.PRN, -V shows them on standard output and takes its pauses
// from standard input. No test here has a lastuser.bbs: neither mode reads
// one.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"
#include "tests/screens.h"

namespace kavrel::testing {
namespace {

// The folder of the data files in `dir`: `dir` itself, or its subfolder
// `sub`, made here.
std::string DataFolder(const TempDir& dir, const std::string& sub) {
  if (sub.empty()) return dir.path();
  std::filesystem::create_directory(dir.File(sub));
  return dir.File(sub);
}

const std::string kMore = "\n\rMore? [Yes]/No\n\r";
// The key pause of -V: the prompt after a blank line, then the console's
// own line end once the key is taken.
const std::string kPause = "\n\rPress a key to continue\r\n";

// What both modes write on the console before the report, CR LF ended.
std::string BannerBlock() { return "\r\n" + kBanner + "\r\n\r\n"; }

std::string QuestionHeading(int number) {
  char heading[32];
  std::snprintf(heading, sizeof heading, "Question %2d", number);
  return heading;
}

// The results form of a question; each choice line carries its
// percentage text already.
std::vector<std::string> ResultsForm(
    int number, std::initializer_list<std::string> text,
    std::initializer_list<std::string> choices) {
  std::vector<std::string> lines = {"", QuestionHeading(number)};
  lines.insert(lines.end(), text);
  lines.push_back("");
  lines.insert(lines.end(), choices);
  lines.push_back("");
  return lines;
}

void Append(std::vector<std::string>* lines,
            const std::vector<std::string>& more) {
  lines->insert(lines->end(), more.begin(), more.end());
}

// 16-bit little-endian counters of question q, choice c.
struct Counter {
  int question;
  int choice;
  int value;
};

std::string StatsBytes(std::initializer_list<Counter> counters) {
  std::string bytes(1000, '\0');
  for (const Counter& counter : counters) {
    std::size_t at = 20 * (counter.question - 1) + 2 * (counter.choice - 1);
    bytes[at] = static_cast<char>(counter.value & 0xFF);
    bytes[at + 1] = static_cast<char>((counter.value >> 8) & 0xFF);
  }
  return bytes;
}

// kPollQnr's results with every counter at zero.
std::vector<std::string> ZeroPollResults() {
  std::vector<std::string> lines = {"", "", "   0" + kAnswered};
  Append(&lines, ResultsForm(1, {"* How old are you?"},
                             {"  0.00% A) Under 30", "  0.00% B) 30 or over",
                              "  0.00% C) I won't say"}));
  Append(&lines, ResultsForm(2, {"* Do you call", "", "* every day?"},
                             {"  0.00% A)Yes", "  0.00% B)No"}));
  return lines;
}

// The heading line: its fixed words, then the date and time as
// "dd Mon yyyy hh:mm:ss" (day and hour space-filled) of a moment between
// `since` and `until`.
::testing::AssertionResult IsHeading(const std::string& line, std::time_t since,
                                     std::time_t until) {
  static const std::regex kForm(
      "Statistics for 'POLL\\.QNR' as of, ( [1-9]|[12][0-9]|3[01]) "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ([0-9]{4}) "
      "( [0-9]|1[0-9]|2[0-3]):([0-5][0-9]):([0-5][0-9])");
  std::smatch field;
  if (!std::regex_match(line, field, kForm)) {
    return ::testing::AssertionFailure() << "not a heading: '" << line << "'";
  }
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  std::tm moment{};
  moment.tm_mday = std::stoi(field[1]);
  moment.tm_mon = static_cast<int>(months.find(field[2].str()) / 3);
  moment.tm_year = std::stoi(field[3]) - 1900;
  moment.tm_hour = std::stoi(field[4]);
  moment.tm_min = std::stoi(field[5]);
  moment.tm_sec = std::stoi(field[6]);
  moment.tm_isdst = -1;
  std::time_t shown = std::mktime(&moment);
  if (shown < since - 1 || shown > until + 1) {
    return ::testing::AssertionFailure()
           << "'" << line << "' is not the time of the run";
  }
  return ::testing::AssertionSuccess();
}

// Splits a text at its first LF CR: the line before it, and what follows.
void SplitFirstLine(const std::string& text, std::string* line,
                    std::string* rest) {
  std::size_t end = text.find("\n\r");
  *line = text.substr(0, end);
  *rest = end == std::string::npos ? "" : text.substr(end + 2);
}

// Puts this process, and so the door that it starts, in a time zone whose
// clock shows about `hour`:`minute`:`second` now; the old zone comes back
// at the end.
class LocalClock {
 public:
  LocalClock(int hour, int minute, int second) {
    if (const char* zone = std::getenv("TZ")) saved_ = zone;
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // POSIX zones count west of UTC: local = UTC - offset.
    long offset = (utc.tm_hour * 3600L + utc.tm_min * 60 + utc.tm_sec) -
                  (hour * 3600L + minute * 60 + second);
    offset = ((offset % 86400) + 86400 + 43200) % 86400 - 43200;
    long size = offset < 0 ? -offset : offset;
    char zone[32];
    std::snprintf(zone, sizeof zone, "KVR%c%ld:%02ld:%02ld",
                  offset < 0 ? '-' : '+', size / 3600, size / 60 % 60,
                  size % 60);
    setenv("TZ", zone, 1);
    tzset();
  }
  ~LocalClock() {
    if (saved_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", saved_.c_str(), 1);
    }
    tzset();
  }
  LocalClock(const LocalClock&) = delete;
  LocalClock& operator=(const LocalClock&) = delete;

 private:
  std::string saved_;
};

bool WritesReport(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "-Wpoll") != args.end();
}

class ReportTest : public ::testing::Test {
 protected:
  // A run that ends by itself, with the moments around it.
  int Run(std::vector<std::string> args, std::string* out, std::string* err) {
    DoorOptions options;
    options.args = std::move(args);
    started_ = std::time(nullptr);
    int code = RunDoorToEnd(dir_.path(), options, err, out);
    ended_ = std::time(nullptr);
    return code;
  }
  TempDir dir_;
  std::time_t started_ = 0;
  std::time_t ended_ = 0;
};

TEST_F(ReportTest, WriteModeReportOfAnUnansweredQuestionnaire) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string data_dir;  // where the questionnaire's files are
  };
  const Case cases[] = {
      {"current folder", {"-Wpoll"}, ""},
      // The heading and the console name the report without the data path,
      // and the report file stays in the current folder.
      {"data path", {"-Ddata/", "-wpoll"}, "data"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string data = DataFolder(dir, c.data_dir);
    WriteFile(data + "/POLL.QNR", kPollQnr);
    WriteFile(data + "/POLL.STS", std::string(1000, '\0'));
    // An older, longer report is replaced whole.
    WriteFile(dir.File("POLL.PRN"), std::string(5000, 'x'));
    DoorOptions options;
    options.args = c.args;
    std::string out, err;
    std::time_t started = std::time(nullptr);
    EXPECT_EQ(RunDoorToEnd(dir.path(), options, &err, &out), 0) << c.name;
    std::time_t ended = std::time(nullptr);
    EXPECT_EQ(err, "") << c.name;

    std::string heading, body;
    SplitFirstLine(ReadFile(dir.File("POLL.PRN")), &heading, &body);
    EXPECT_TRUE(IsHeading(heading, started, ended)) << c.name;
    std::vector<std::string> lines = ZeroPollResults();
    EXPECT_EQ(body, Lines(lines)) << c.name;
    // One mark per line: the heading and 21 more, none meeting a full page.
    EXPECT_EQ(out, BannerBlock() + "Dumping stats to 'POLL.PRN'.\r\n" +
                       std::string(1 + lines.size(), 'o') + "\r\n\r\n")
        << c.name;
    if (!c.data_dir.empty()) {
      EXPECT_FALSE(FileExists(data + "/POLL.PRN")) << c.name;
    }
  }
}

// The report file takes its room ahead, about the questionnaire's size;
// a questionnaire that is mostly comments gives a short report, and the
// room it did not fill must be given back, not left to the file.
TEST_F(ReportTest, ReportFileHoldsNoRoomPastItsText) {
  std::string comments;
  while (comments.size() < (std::size_t{4} << 20)) {
    comments += "; a note for the sysop, never shown to anyone at all\r\n";
  }
  WriteFile(dir_.File("POLL.QNR"), comments + kPollQnr);
  WriteFile(dir_.File("POLL.STS"), std::string(1000, '\0'));
  DoorOptions options;
  options.args = {"-Wpoll"};
  std::string out, err;
  ASSERT_EQ(RunDoorToEnd(dir_.path(), options, &err, &out), 0) << err;
  std::string heading, body;
  SplitFirstLine(ReadFile(dir_.File("POLL.PRN")), &heading, &body);
  EXPECT_EQ(body, Lines(ZeroPollResults()));
  struct stat st {};
  ASSERT_EQ(stat(dir_.File("POLL.PRN").c_str(), &st), 0);
  // Blocks of 512 bytes; a file system may round up to a few of its own.
  EXPECT_LE(st.st_blocks * 512, st.st_size + 65536) << st.st_size;
}

TEST_F(ReportTest, WriteModeSharesOfEachQuestionsAnswers) {
  WriteFile(dir_.File("POLL.QNR"),
            "* Where did you hear of us?\r\n+2,Friend\r\n+2,Search\r\n"
            "+2,Advert\r\n\r\n"
            "* Colour?\r\n+3,Red\r\n+3,Green\r\n+3,Blue\r\n\r\n"
            "* Coffee?\r\n+4,Yes\r\n+4,No\r\n\r\n"
            "* Modem?\r\n+5,Often\r\n+5,Rarely\r\n\r\n"
            "* Never asked\r\n+0,Left\r\n+0,Right\r\n\r\n");
  // Counters past a question's choices belong to no choice: question 1's
  // fourth does not add to the respondents, question 3's third not to the
  // answers of question 3.
  WriteFile(dir_.File("POLL.STS"), StatsBytes({{1, 1, 10000},
                                               {1, 4, 5},
                                               {2, 1, 1},
                                               {2, 2, 1},
                                               {2, 3, 1},
                                               {3, 1, 1},
                                               {3, 2, 2},
                                               {3, 3, 3},
                                               {4, 1, 1},
                                               {4, 2, 31}}));
  std::string out, err;
  EXPECT_EQ(Run({"-Wpoll"}, &out, &err), 0);
  EXPECT_EQ(err, "");

  std::vector<std::string> lines = {"", "", "10000" + kAnswered};
  Append(&lines, ResultsForm(1, {"* Where did you hear of us?"},
                             {"100.00% A)Friend", "  0.00% B)Search",
                              "  0.00% C)Advert"}));
  Append(&lines,
         ResultsForm(2, {"* Colour?"},
                     {" 33.33% A)Red", " 33.33% B)Green", " 33.33% C)Blue"}));
  Append(&lines,
         ResultsForm(3, {"* Coffee?"}, {" 33.33% A)Yes", " 66.67% B)No"}));
  // 1 of 32 is 3.125 and 31 of 32 is 96.875: halves round up.
  Append(&lines,
         ResultsForm(4, {"* Modem?"}, {"  3.13% A)Often", " 96.88% B)Rarely"}));
  // No answers at all while the others have some.
  Append(&lines, ResultsForm(5, {"* Never asked"},
                             {"  0.00% A)Left", "  0.00% B)Right"}));
  std::string heading, body;
  SplitFirstLine(ReadFile(dir_.File("POLL.PRN")), &heading, &body);
  EXPECT_TRUE(IsHeading(heading, started_, ended_));
  EXPECT_EQ(body, Lines(lines));
  // The 37 question lines start a fresh page: the 22nd meets the full page,
  // and that call marks twice, once for the repeated line.
  EXPECT_EQ(out, BannerBlock() + "Dumping stats to 'POLL.PRN'.\r\n" +
                     std::string(1 + lines.size() + 1, 'o') + "\r\n\r\n");
}

TEST_F(ReportTest, HeadingHourIsSpaceFilledAndMinuteAndSecondZeroFilled) {
  struct Case {
    const char* name;
    int hour, minute, second;
    std::string shown;  // how the time of day begins
  };
  const Case cases[] = {
      {"morning", 9, 5, 4, " 9:05:0"},
      {"evening", 23, 5, 9, "23:05:"},
  };
  WriteFile(dir_.File("POLL.QNR"), kPollQnr);
  WriteFile(dir_.File("POLL.STS"), std::string(1000, '\0'));
  for (const Case& c : cases) {
    LocalClock clock(c.hour, c.minute, c.second);
    std::string out, err;
    EXPECT_EQ(Run({"-Wpoll"}, &out, &err), 0) << c.name;
    std::string heading, body;
    SplitFirstLine(ReadFile(dir_.File("POLL.PRN")), &heading, &body);
    EXPECT_TRUE(IsHeading(heading, started_, ended_)) << c.name;
    // The seconds may have moved on by one while the door started.
    EXPECT_TRUE(heading.substr(heading.size() - 8).starts_with(c.shown))
        << c.name << ": " << heading;
  }
}

TEST_F(ReportTest, RespondentCountIsRightAlignedInFourOrMore) {
  struct Case {
    const char* name;
    std::initializer_list<Counter> counters;
    std::string count;
  };
  const Case cases[] = {
      {"one", {{1, 2, 1}}, "   1"},
      {"summed over question 1's choices",
       {{1, 1, 4000}, {1, 2, 5000}, {1, 3, 999}},
       "9999"},
      {"five digits", {{1, 3, 12345}}, "12345"},
      // Later questions' answers do not count callers.
      {"only question 1 counts", {{1, 1, 2}, {2, 1, 7}}, "   2"},
  };
  WriteFile(dir_.File("POLL.QNR"), kPollQnr);
  for (const Case& c : cases) {
    WriteFile(dir_.File("POLL.STS"), StatsBytes(c.counters));
    std::string out, err;
    EXPECT_EQ(Run({"-Wpoll"}, &out, &err), 0) << c.name;
    std::string heading, body;
    SplitFirstLine(ReadFile(dir_.File("POLL.PRN")), &heading, &body);
    EXPECT_TRUE(body.starts_with(Lines({"", "", c.count + kAnswered, ""})))
        << c.name << "\n"
        << body;
  }
}

TEST_F(ReportTest, ViewModeListsOnStandardOutputWithItsPauses) {
  WriteFile(dir_.File("POLL.QNR"), kPollQnr);
  WriteFile(dir_.File("POLL.STS"), StatsBytes({{1, 1, 2}, {1, 3, 1}}));
  std::time_t started = std::time(nullptr);
  DoorOptions options;
  options.args = {"-Vpoll"};
  DoorProcess door(dir_.path(), options);
  door.Type("  ");
  EXPECT_EQ(door.WaitExit(), 0);
  std::time_t ended = std::time(nullptr);
  EXPECT_EQ(door.Stderr(), "");

  std::string out = door.Received();
  ASSERT_TRUE(out.starts_with(BannerBlock())) << out;
  std::string heading, body;
  SplitFirstLine(out.substr(BannerBlock().size()), &heading, &body);
  EXPECT_TRUE(IsHeading(heading, started, ended));
  std::string listing =
      Lines(ResultsForm(1, {"* How old are you?"},
                        {" 66.67% A) Under 30", "  0.00% B) 30 or over",
                         " 33.33% C) I won't say"})) +
      Lines(ResultsForm(2, {"* Do you call", "", "* every day?"},
                        {"  0.00% A)Yes", "  0.00% B)No"}));
  EXPECT_EQ(body,
            Lines({"", "", "   3" + kAnswered}) + kPause + listing + kPause);
}

// Four questions of eight lines each, every counter zero.
std::vector<std::string> LongListing() {
  std::vector<std::string> lines;
  for (int q = 1; q <= 4; ++q) {
    Append(&lines,
           ResultsForm(q, {"* Colour " + std::to_string(q) + "?"},
                       {"  0.00% A)Red", "  0.00% B)Green", "  0.00% C)Blue"}));
  }
  return lines;
}

TEST_F(ReportTest, ViewModePagesAtTwentyOneLines) {
  std::string qnr;
  for (int q = 1; q <= 4; ++q) {
    qnr += "* Colour " + std::to_string(q) + "?\r\n+0,Red\r\n+0,Green\r\n" +
           "+0,Blue\r\n\r\n";
  }
  WriteFile(dir_.File("POLL.QNR"), qnr);
  WriteFile(dir_.File("POLL.STS"), std::string(1000, '\0'));
  struct Case {
    const char* name;
    // For the pause after the count, the More? pause and the closing one.
    std::string keys;
    bool ahead;  // all keys written at once, as from a pipe
    bool close_stdin;
    bool goes_on;
  };
  const Case cases[] = {
      {"space goes on", "   ", false, false, true},
      {"Enter goes on", " \r ", false, false, true},
      {"Y goes on", " Y ", false, false, true},
      {"N ends the listing and the program", " N", false, false, false},
      {"small n too", " n", false, false, false},
      // Each pause takes one byte of what is waiting.
      {"keys typed ahead", " n", true, false, false},
      // Every pause takes Enter.
      {"no standard input", "", false, true, true},
  };
  std::vector<std::string> listing = LongListing();
  std::vector<std::string> first_page(listing.begin(), listing.begin() + 21);
  std::vector<std::string> after(listing.begin() + 21, listing.end());
  // The 22nd line, question 3's "B)Green", meets the pause and opens the
  // next page.
  ASSERT_EQ(after.front(), "  0.00% B)Green");
  for (const Case& c : cases) {
    DoorOptions options;
    options.args = {"-Vpoll"};
    options.close_stdin = c.close_stdin;
    DoorProcess door(dir_.path(), options);
    if (c.ahead) {
      door.SendRaw(c.keys);
    } else {
      door.Type(c.keys);
    }
    EXPECT_EQ(door.WaitExit(), 0) << c.name;
    EXPECT_EQ(door.Stderr(), "") << c.name;
    std::string out = door.Received();
    ASSERT_TRUE(out.starts_with(BannerBlock())) << c.name << "\n" << out;
    std::string heading, body;
    SplitFirstLine(out.substr(BannerBlock().size()), &heading, &body);
    std::string expected = Lines({"", "", "   0" + kAnswered}) + kPause +
                           Lines(first_page) + kMore;
    if (c.goes_on) expected += Lines(after) + kPause;
    EXPECT_EQ(body, expected) << c.name;
  }
}

TEST_F(ReportTest, MissingQuestionnaireIsAUsageErrorBeforeAnyOutput) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string file;
  };
  const Case cases[] = {
      {"view", {"-Vpoll"}, "POLL.QNR"},
      {"write", {"-Wpoll"}, "POLL.QNR"},
      {"view with a data path", {"-Dnowhere/", "-Vpoll"}, "NOWHERE/POLL.QNR"},
      {"write with a data path", {"-Wpoll", "-Dnowhere/"}, "NOWHERE/POLL.QNR"},
      {"DOS data path", {"-Dc:\\door\\", "-Vpoll"}, "C:\\DOOR\\POLL.QNR"},
  };
  WriteFile(dir_.File("POLL.STS"), std::string(1000, '\0'));
  for (const Case& c : cases) {
    std::remove(dir_.File("POLL.PRN").c_str());
    std::string out, err;
    EXPECT_EQ(Run(c.args, &out, &err), 0) << c.name;
    EXPECT_EQ(err, UsageText("Can't open questionnaire file '" + c.file + "'."))
        << c.name;
    EXPECT_EQ(out, "") << c.name;
    // -W has made its report file, empty, before it looked for anything.
    bool write = WritesReport(c.args);
    EXPECT_EQ(FileExists(dir_.File("POLL.PRN")), write) << c.name;
    if (write) {
      EXPECT_EQ(ReadFile(dir_.File("POLL.PRN")), "") << c.name;
    }
  }
}

TEST_F(ReportTest, MissingStatsFileEndsTheReportAfterItsHeading) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string data_dir;
    std::string stats_name;
  };
  const Case cases[] = {
      {"view", {"-Vpoll"}, "", "POLL"},
      {"write", {"-Wpoll"}, "", "POLL"},
      {"view with a data path", {"-Ddata/", "-Vpoll"}, "data", "DATA/POLL"},
      {"write with a data path", {"-Ddata/", "-Wpoll"}, "data", "DATA/POLL"},
      // The backslash separates folders as "/" does.
      {"DOS data path", {"-Ddata\\", "-Wpoll"}, "data", "DATA\\POLL"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string data = DataFolder(dir, c.data_dir);
    WriteFile(data + "/POLL.QNR", kPollQnr);
    DoorOptions options;
    options.args = c.args;
    std::string out, err;
    std::time_t started = std::time(nullptr);
    EXPECT_EQ(RunDoorToEnd(dir.path(), options, &err, &out), 0) << c.name;
    std::time_t ended = std::time(nullptr);
    EXPECT_EQ(err, UsageText("Stats file, '" + c.stats_name + "', not found!"))
        << c.name;

    bool write = WritesReport(c.args);
    // -W marks the heading on the console and has it in the file; -V
    // shows it after the banner.
    std::string console =
        BannerBlock() + (write ? "Dumping stats to 'POLL.PRN'.\r\no" : "");
    ASSERT_TRUE(out.starts_with(console)) << c.name << "\n" << out;
    if (write) {
      EXPECT_EQ(out, console) << c.name;
    }
    std::string heading_text =
        write ? ReadFile(dir.File("POLL.PRN")) : out.substr(console.size());
    std::string heading, rest;
    SplitFirstLine(heading_text, &heading, &rest);
    EXPECT_TRUE(IsHeading(heading, started, ended)) << c.name;
    EXPECT_EQ(heading_text, heading + "\n\r") << c.name;
  }
}

TEST_F(ReportTest, ReportFileThatCannotBeCreated) {
  WriteFile(dir_.File("POLL.QNR"), kPollQnr);
  WriteFile(dir_.File("POLL.STS"), std::string(1000, '\0'));
  std::filesystem::create_directory(dir_.File("POLL.PRN"));
  std::string out, err;
  EXPECT_EQ(Run({"-Wpoll"}, &out, &err), EISDIR);
  EXPECT_EQ(err, "Can't create report file 'POLL.PRN': " +
                     std::string(std::strerror(EISDIR)) + "\n");
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace kavrel::testing
