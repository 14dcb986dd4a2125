// kavrel-tool check on small broken questionnaires and menus: the message
// and the line of each fault, and silence for the sample data.
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {
namespace {

// Small files are written to a temporary folder, kavrel-tool check runs there, and its exit code
// and standard error are compared, mostly in full. An error gives exit code 1, warnings alone give
// 0, and a wrong command line gives 2. Within one file the expected messages follow the order of
// its lines, with those that have no line number first. The table tests share Check, which expects
// its caller to have written the files already.
const char kLost[] =
    "question text taken as the separator of the choice lines before it, and "
    "lost; put an empty line before it";
// The question number is part of the text, so this fits only cases where question 1 is the one
// whose choices are replaced.
const char kReplaced[] =
    "choice lines after the separator of question 1 replace its earlier "
    "choices; a question's choices must follow one another";
// Unlike the two texts above, this one carries its file name, severity and line end, because the
// message has no line number to insert.
const char kNoQuestions[] =
    "T.QNR: error: no questions (a question begins with a line starting with "
    "'*')\n";
const char kNoSeparator[] =
    "warning: the file ends without a separator line after the last question";

// `count` questions, each leading to the next; the last ends.
std::string Chain(int count) {
  std::string qnr;
  for (int q = 1; q <= count; ++q) {
    qnr += "* Question\r\n+" + std::to_string(q < count ? q + 1 : 0) +
           ",Next\r\n\r\n";
  }
  return qnr;
}

std::string Choices(int count) {
  std::string lines;
  for (int c = 0; c < count; ++c) lines += "+0,Choice\r\n";
  return lines;
}

// An empty report means that the tool must stay silent. Check does not read the file member;
// writing it is left to the test.
struct Case {
  const char* name;
  std::string file;
  int exit_code;
  std::string report;  // what goes to standard error
};

// The tool runs inside dir and gets bare file names, so messages begin with "T.QNR" and not with a
// temporary path. EXPECT is used throughout, so one failing case does not stop the rest of a
// table.
void Check(const std::string& dir, const std::vector<std::string>& files,
           const Case& c) {
  std::string out, err;
  std::vector<std::string> args = {"check"};
  args.insert(args.end(), files.begin(), files.end());
  EXPECT_EQ(RunTool(dir, args, &out, &err), c.exit_code) << c.name;
  EXPECT_EQ(err, c.report) << c.name;
  EXPECT_EQ(out, "") << c.name;
}

TEST(ToolCheckTest, QuestionnaireFaultsWithTheirLines) {
  // With "* " in front this is 87 characters, over the limit of 80. The 85-character comment below
  // is over it too but must bring no warning, since the limit matters for text the door shows.
  std::string long_text = "* " + std::string(85, 'x');
  std::string long_comment = std::string(85, ';');
  const Case cases[] = {
      {"next question naming none", "* One\r\n+2,Go\r\n+0,Stop\r\n\r\n", 1,
       "T.QNR:2: error: choice A of question 1 leads to question 2, which the "
       "file does not hold (it has 1)\n"},
      {"question without choices",
       "* One\r\n+2,Go\r\n\r\n* Two\r\n; choices to come\r\n", 1,
       "T.QNR:4: error: question 2 has no choices\n"},
      {"two groups of text are two questions",
       "* One\r\n; a comment\r\n* More of one?\r\n+0,Yes\r\n\r\n", 1,
       "T.QNR:1: error: question 1 has no choices\n"
       "T.QNR:3: warning: question 2 is not reached from question 1\n"},
      {"eleven choices", "* One\r\n" + Choices(11) + "\r\n", 1,
       "T.QNR:12: error: more than ten choices for question 1; the door "
       "passes over this line and the rest of the block\n"},
      {"ten choices are fine", "* One\r\n" + Choices(10) + "\r\n", 0, ""},
      {"51 questions", Chain(51), 1,
       "T.QNR:149: error: choice A of question 50 leads to question 51, which "
       "the file does not hold (it has 50)\n"
       "T.QNR:151: error: a 51st question begins here; the door loads at most "
       "50 questions and reads no further\n"},
      {"50 questions are fine", Chain(50), 0, ""},
      {"question's only text line lost as a separator",
       "* One\r\n+2,Go\r\n* Two\r\n+0,End\r\n\r\n", 1,
       std::string("T.QNR:3: error: ") + kLost +
           "\nT.QNR:4: error: " + kReplaced + "\n"},
      {"first of two text lines lost",
       "* One\r\n+2,Go\r\n* Two\r\n* still two\r\n+0,End\r\n\r\n", 1,
       std::string("T.QNR:3: error: ") + kLost + "\n"},
      {"second choice block after a separator",
       "* One\r\n+0,Yes\r\n\r\n+0,No\r\n\r\n", 1,
       std::string("T.QNR:4: error: ") + kReplaced + "\n"},
      {"choice line without a comma", "* One\r\n+0 End\r\n\r\n", 1,
       "T.QNR:2: error: choice line without a comma; the choice gets no text "
       "and ends the questionnaire\n"},
      {"space between the number and the comma",
       "* One\r\n+2 ,Go\r\n+0,End\r\n\r\n* Two\r\n+0,X\r\n\r\n", 1,
       "T.QNR:2: error: no next-question number directly before the first "
       "comma; the door reads 0 and ends the questionnaire after this "
       "choice\n"
       "T.QNR:5: warning: question 2 is not reached from question 1\n"},
      {"no number at all", "* One\r\n+,Go\r\n\r\n", 1,
       "T.QNR:2: error: no next-question number directly before the first "
       "comma; the door reads 0 and ends the questionnaire after this "
       "choice\n"},
      {"four digits", "* One\r\n+1000,Go\r\n\r\n", 1,
       "T.QNR:2: error: next-question number of more than three digits; the "
       "door reads only the last three\n"},
      {"three digits and commas in the text are fine",
       "* One\r\n+002,Go, or not\r\n\r\n* Two\r\n+000,End\r\n\r\n", 0, ""},
      {"long text line, long comment",
       long_comment + "\r\n" + long_text + "\r\n+0,Yes\r\n\r\n", 0,
       "T.QNR:2: warning: line longer than 80 characters; the door reads only "
       "the first 80\n"},
      {"no final separator, CR LF", "* One\r\n+0,Yes\r\n+0,No", 0,
       std::string("T.QNR:3: ") + kNoSeparator + "\n"},
      {"no final separator, LF", "* One\n+0,Yes\n", 0,
       std::string("T.QNR:2: ") + kNoSeparator + "\n"},
      {"unreached question", "* One\r\n+0,Yes\r\n\r\n* Two\r\n+0,X\r\n\r\n", 0,
       "T.QNR:4: warning: question 2 is not reached from question 1\n"},
      {"loop without an exit", "* One\r\n+2,Go\r\n\r\n* Two\r\n+1,Back\r\n\r\n",
       1,
       "T.QNR:1: error: no walk from question 1 can end: its choices lead "
       "only round a loop\n"
       "T.QNR:4: error: no walk from question 2 can end: its choices lead "
       "only round a loop\n"},
      {"loop with an exit is fine",
       "* One\r\n+2,Go\r\n\r\n* Two\r\n+1,Again\r\n+0,Done\r\n\r\n", 0, ""},
      {"choice line before the first question",
       "+0,Stray\r\n\r\n* One\r\n+0,Yes\r\n\r\n", 1,
       "T.QNR:1: error: choice line before the first question; the door "
       "passes it over\n"},
      {"stray choice eats the first question",
       "+0,Stray\r\n* One\r\n+0,Yes\r\n\r\n", 1,
       std::string(kNoQuestions) +
           "T.QNR:1: error: choice line before the first question; the door "
           "passes it over\n"
           "T.QNR:2: error: " +
           kLost +
           "\n"
           "T.QNR:3: error: choice line before the first question; the door "
           "passes it over\n"},
      {"empty file", "", 1, kNoQuestions},
      {"an empty line before the choices is fine",
       "Title\r\n\r\n* One\r\n\r\n+0,Yes\r\n\r\n", 0, ""},
      {"control characters in a text and a choice",
       "; a comment may hold\x07 one\r\n* One\x1b[2J\x1b[H\x07\r\n"
       "+0,Y\tes\r\n\r\n",
       0,
       "T.QNR:2: warning: control characters ^[ ^G in the text; the door "
       "sends them to callers as they are, and the bulletin, the web page and "
       "the CSV show them as ^[ ^G\n"
       "T.QNR:3: warning: control character ^I in the text; the door sends "
       "it to callers as it is, and the bulletin, the web page and the CSV "
       "show it as ^I\n"},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps one case's files from being found beside the next case's
    // questionnaire.
    TempDir dir;
    WriteFile(dir.File("T.QNR"), c.file);
    Check(dir.path(), {"T.QNR"}, c);
  }
}

TEST(ToolCheckTest, MenuFaultsWithTheirLines) {
  auto entries = [](std::string_view keys) {
    std::string menu;
    for (char key : keys) menu += std::string("*") + key + "-Entry\r\nPOLL\r\n";
    return menu;
  };
  // The height goes between the two parts. It is the number of loaded entries plus seven: 18
  // entries make 25 lines, and 21 make 27, because no more than 20 are loaded.
  const std::string kTall =
      "M.MNU:35: warning: with its heading, the Q)uit line and the prompt the "
      "menu is ";
  // The number 17 follows from the same sum: 24 lines less the seven others.
  const std::string kTallEnd =
      " lines tall, more than a 24-line screen, whose callers see its first "
      "lines scroll away; 17 entries fit\n";
  const char kNoFile[] =
      "M.MNU:2: error: no questionnaire file 'NOPE.QNR' "
      "for prefix 'NOPE': No such file or directory\n";
  const Case cases[] = {
      {"prefix without a questionnaire", "*1-One\r\nNOPE\r\n", 1, kNoFile},
      {"prefix in another letter case", "; menu\r\n*1-One\r\npoll\r\n", 0, ""},
      {"hot key taken twice",
       "*1-One\r\nPOLL\r\n\r\n*1-Two\r\nPOLL\r\n*a-Three\r\nPOLL\r\n"
       "*A-Four\r\nPOLL\r\n",
       1,
       "M.MNU:4: error: hot key 1 is taken by the entry on line 1; this entry "
       "can never be chosen\n"
       "M.MNU:8: error: hot key A is taken by the entry on line 6; this entry "
       "can never be chosen\n"},
      {"hot key Q", "*q-Quiz\r\nPOLL\r\n", 1,
       "M.MNU:1: error: hot key Q hides Q)uit; callers can no longer leave "
       "the menu\n"},
      {"17 entries fit a 24-line screen", entries("ABCDEFGHIJKLMNOPR"), 0, ""},
      {"18 entries do not", entries("ABCDEFGHIJKLMNOPRS"), 0,
       kTall + "25" + kTallEnd},
      {"21 entries", entries("ABCDEFGHIJKLMNOPRSTUV"), 1,
       kTall + "27" + kTallEnd +
           "M.MNU:41: error: a 21st entry begins here; the door reads at most "
           "20 entries and no further\n"},
      {"long prefix", "*1-One\r\nPOLLSTER1\r\n", 1,
       "M.MNU:2: warning: prefix longer than 8 characters; the door uses "
       "'POLLSTER'\n"
       "M.MNU:2: error: no questionnaire file 'POLLSTER.QNR' for prefix "
       "'POLLSTER': No such file or directory\n"},
      {"no entries", "; nothing yet\r\n", 0,
       "M.MNU: warning: no entries; callers see only Q)uit\n"},
      {"control character in a title",
       "*1-On\x7f\x7f"
       "e\r\nPOLL\r\n",
       0,
       "M.MNU:1: warning: control character ^? in the text; the door sends "
       "it to callers as it is, and the bulletin, the web page and the CSV "
       "show it as ^?\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // This questionnaire has to be free of faults, because checking a menu also checks the
    // questionnaires it names.
    WriteFile(dir.File("POLL.QNR"), "* One\r\n+0,Yes\r\n\r\n");
    WriteFile(dir.File("M.MNU"), c.file);
    Check(dir.path(), {"M.MNU"}, c);
  }
}

TEST(ToolCheckTest, MenuChecksItsQuestionnairesOnce) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("sub"));
  // "bad" and "BAD" name the same file, and the command line below names it a third time; its
  // fault must still appear once.
  WriteFile(dir.File("sub/menu.mnu"),
            "*1-One\r\nbad\r\n*2-Two\r\nBAD\r\n*3-Three\r\nGOOD\r\n");
  // The next question is 5 in a file of one question, so a second check of this file would show as
  // a second copy of the error.
  WriteFile(dir.File("sub/bad.qnr"), "* One\r\n+5,Go\r\n\r\n");
  WriteFile(dir.File("sub/good.qnr"), "* One\r\n+0,Yes\r\n\r\n");
  // The questionnaires are found in the menu's folder, in any letter case,
  // and each is checked once however often it is named.
  std::string out, err;
  EXPECT_EQ(
      RunTool(dir.path(), {"check", "sub/menu.mnu", "sub/bad.qnr"}, &out, &err),
      1);
  // The path is made from the prefix as the menu first spells it and ".QNR", not from the name on
  // disk, which ends in ".qnr".
  EXPECT_EQ(err,
            "sub/bad.QNR:2: error: choice A of question 1 leads to question 5, "
            "which the file does not hold (it has 1)\n");
  // -D names another data folder.
  EXPECT_EQ(RunTool(dir.path(), {"check", "-D", "elsewhere", "sub/menu.mnu"},
                    &out, &err),
            1);
  // The first missing questionnaire is enough here; the menu's other prefixes are not found in
  // that folder either.
  EXPECT_EQ(err.substr(0, err.find('\n')),
            "sub/menu.mnu:2: error: no questionnaire file 'elsewhere/bad.QNR' "
            "for prefix 'bad': No such file or directory");
}

// A journal beside a questionnaire is a save that was stopped: a warning,
// since the next run undoes it; check itself changes nothing.
TEST(ToolCheckTest, AJournalLeftByAStoppedSaveIsReported) {
  TempDir dir;
  WriteFile(dir.File("POLL.QNR"), "* One\r\n+0,Yes\r\n\r\n");
  // The lower-case name beside "POLL.QNR" shows that the journal is found in another letter case,
  // and the message gives the name as it stands on disk.
  WriteFile(dir.File("poll.jnl"), "KVRLJNL1");
  std::string out, err;
  // A stopped save counts as a warning, so the exit code stays 0 although something is reported.
  EXPECT_EQ(RunTool(dir.path(), {"check", "POLL.QNR"}, &out, &err), 0);
  EXPECT_EQ(err,
            "POLL.QNR: warning: the journal 'poll.jnl' of a save that was "
            "stopped is there; the next run of the door or of a kavrel-tool "
            "command that reads the data files undoes that save\n");
  // Comparing the bytes shows that the check neither removed the journal nor wrote to it.
  EXPECT_EQ(ReadFile(dir.File("poll.jnl")), "KVRLJNL1");
}

// The log beside a questionnaire: one with a save that the files may lack
// is a warning, since the next run writes it again; one that cannot be
// applied is an error; check itself changes neither.
TEST(ToolCheckTest, TheLogIsReportedWhenItHoldsASaveOrCannotBeApplied) {
  TempDir dir;
  WriteFile(dir.File("POLL.QNR"), "* One\r\n+0,Yes\r\n\r\n");
  // The stats file is 1000 bytes long, the size that the log record below gives; change the two
  // together.
  WriteFile(dir.File("POLL.STS"), std::string(1000, '\0'));
  // The head names a boot other than the present one, so the data files cannot be relied on to
  // hold the save. The record itself is well formed and changes one byte.
  const std::string pending = LogHeadBytes("another boot") +
                              LogRecordBytes({1000, kLeftAlone, kLeftAlone},
                                             {{0, 0, std::string(1, '\1')}}, 1);
  // The first eight bytes are not enough to make a head: with 60 letters after them the log is
  // refused as not beginning as a log does.
  const std::string bad = "KVRLWAL1" + std::string(60, 'x');
  // This local type hides the Case above within the test. It has no name member, so a failure
  // shows the differing texts but no label.
  struct Case {
    std::string log;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {pending, 0,
       "POLL.QNR: warning: the log 'poll.wal' holds a save that the data "
       "files may lack (a save was stopped, or the machine since); the next "
       "run of the door or of a kavrel-tool command that reads the data "
       "files writes it again\n"},
      {bad, 1,
       "POLL.QNR: error: the log 'poll.wal' cannot be applied: it does not "
       "begin as a log does; the next run of the door or of a kavrel-tool "
       "command that reads the data files sets it aside unapplied as "
       "'poll.wal.bad', and no answer is saved until that is removed; look "
       "at it, then remove it\n"},
  };
  // Both cases use one folder, and the second log replaces the first. That works because the check
  // leaves the questionnaire and the stats file as they were.
  for (const Case& c : cases) {
    WriteFile(dir.File("poll.wal"), c.log);
    std::string out, err;
    EXPECT_EQ(RunTool(dir.path(), {"check", "POLL.QNR"}, &out, &err), c.code);
    EXPECT_EQ(err, c.err);
    // The error text says that the next run sets a bad log aside under another name. Reading it
    // back under the old name shows that the check does not do so itself.
    EXPECT_EQ(ReadFile(dir.File("poll.wal")), c.log);
  }
}

TEST(ToolCheckTest, SampleDataChecksClean) {
  std::string out, err;
  // This runs in the examples folder itself, not in a copy, which suits a command that changes
  // nothing.
  EXPECT_EQ(RunTool(KAVREL_EXAMPLES_DIR,
                    {"check", "kavrel.mnu", "BBSPOLL.QNR", "FEATURES.QNR",
                     "FILES.QNR", "LONGPOLL.QNR"},
                    &out, &err),
            0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(out, "");
}

TEST(ToolCheckTest, UnreadableFilesAndBadCommandLines) {
  TempDir dir;
  std::string out, err;
  // Both names are reported, so a file that cannot be opened does not stop the check of those
  // after it.
  EXPECT_EQ(RunTool(dir.path(), {"check", "NONE.QNR", "none.mnu"}, &out, &err),
            1);
  EXPECT_EQ(err,
            "NONE.QNR: error: can't open: No such file or directory\n"
            "none.mnu: error: can't open: No such file or directory\n");
  EXPECT_EQ(RunTool(dir.path(), {"check"}, &out, &err), 2);
  EXPECT_EQ(err,
            "kavrel-tool: check: no files given\nTry 'kavrel-tool check "
            "--help'.\n");
  // T.QNR does not exist here, yet the exit code is 2 and not 1: the option is refused before a
  // file is opened.
  EXPECT_EQ(RunTool(dir.path(), {"check", "--strict", "T.QNR"}, &out, &err), 2);
  EXPECT_TRUE(
      err.starts_with("kavrel-tool: check: unknown option '--strict'\n"));
}

TEST(ToolCheckTest, DataFilesEditedAfterAnswersAndDrift) {
  const std::string two =
      "* One\r\n+2,A\r\n+2,B\r\n\r\n* Two\r\n+0,X\r\n+0,Y\r\n\r\n";
  // Three callers: A then X, A then X, B then Y; one record each.
  const std::string records = std::string("\1\1", 2) + std::string(48, '\0') +
                              std::string("\1\1", 2) + std::string(48, '\0') +
                              std::string("\2\2", 2) + std::string(48, '\0');
  const std::string names = "Ann\r\nBob\r\nCy\r\n";
  // The keys are question and choice, both from 1, and the values are the totals of the records
  // above: choice A of question 1 twice, choice B once. Their sum for question 1, 3, equals the
  // number of names.
  const std::map<std::pair<int, int>, int> three = {
      {{1, 1}, 2}, {{1, 2}, 1}, {{2, 1}, 2}, {{2, 2}, 1}};
  const char kEdited[] =
      ": the questionnaire was edited after callers answered\n";
  // A null list or rsp leaves that file out, and the comparison that needs it is then skipped.
  // There is no exit code member, as the cases all expect 0.
  struct DataCase {
    const char* name;
    std::string qnr;
    std::map<std::pair<int, int>, int> counts;
    const char* list;  // null: no exclusion list
    const char* rsp;   // null: no response file
    std::string report;
  };
  std::map<std::pair<int, int>, int> edited = three;
  // This brings the answers to question 1 to 7 against three names, and the expected report still
  // has no warning about the list. The opposite, four names against three answers, is warned about
  // below.
  edited[{1, 3}] = 4;  // a choice C that the file no longer has
  edited[{3, 1}] = 5;  // and a question 3
  std::map<std::pair<int, int>, int> by_hand = three;
  // The response records hold two answers for this choice, so the counter is now one ahead of
  // them.
  by_hand[{2, 1}] = 3;
  // Most cases spoil one thing and leave the other files in agreement or absent, so one warning
  // can be tied to one cause. In the last case question 2 can lead back to question 1, so one
  // caller may answer it several times, and three answers beside a single name are accepted.
  const DataCase cases[] = {
      {"files that agree", two, three, names.c_str(), records.c_str(), ""},
      {"no data yet", two, {}, nullptr, nullptr, ""},
      {"a choice and a question removed", two, edited, names.c_str(), nullptr,
       std::string("T.QNR: warning: the stats file holds 5 answers to "
                   "question 3, which the file no longer has") +
           kEdited +
           "T.QNR:1: warning: the stats file holds 4 answers to choice C of "
           "question 1, which has no such choice now" +
           kEdited},
      {"a counter changed by hand", two, by_hand, nullptr, records.c_str(),
       "T.QNR:5: warning: the response records disagree with the stats file "
       "at choice A of question 2: it counts 3, the records 2\n"},
      {"a name too many on the list", two, three, "Ann\r\nBob\r\nCy\r\nDi\r\n",
       nullptr,
       "T.QNR: warning: the stats file counts 3 answerings (the answers to "
       "question 1), but the exclusion list holds 4 names\n"},
      {"a loop back to question 1 counts answers, not callers",
       "* One\r\n+2,A\r\n+2,B\r\n\r\n* Two\r\n+1,Again\r\n+0,Y\r\n\r\n", three,
       "Ann\r\n", records.c_str(), ""},
  };
  for (const DataCase& c : cases) {
    TempDir dir;
    WriteFile(dir.File("T.QNR"), c.qnr);
    // With no counts the file is left out, not written empty, as before a first answer.
    if (!c.counts.empty()) WriteFile(dir.File("T.STS"), StatsBytes(c.counts));
    if (c.list != nullptr) WriteFile(dir.File("T.XCL"), c.list);
    // The text comes from records, and c.rsp merely tells whether to write it: made into a string
    // from the pointer, it would end at the first zero byte, after two of its 150 bytes.
    if (c.rsp != nullptr) WriteFile(dir.File("T.RSP"), records);
    // The file member stays empty because Check does not use it. The 0 says that data at odds with
    // the questionnaire brings warnings, not errors.
    Check(dir.path(), {"T.QNR"}, {c.name, "", 0, c.report});
  }
}

}  // namespace
}  // namespace kavrel::testing
