// Writes that fail: a disk that fills in the middle of a save, a read-only
// data folder, a data file that is no file. The caller is told, the door
// says so and ends with the error number, and the data files are all as
// before the answering.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {
namespace {

const std::string kStats = std::string(1, 3) + std::string(999, '\0');
const std::string kList = "Jane Roe\r\n";
const std::string kResponses = std::string(1, 2) + std::string(49, '\0');

// After John Doe's answer A: one more count, his line, his record in the
// only place there was and the one that stood there moved to the end.
const std::string kStatsAfter = std::string(1, 4) + std::string(999, '\0');
const std::string kListAfter = kList + "John Doe\r\n";
const std::string kResponsesAfter =
    std::string(1, 1) + std::string(49, '\0') + kResponses;

std::string Repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// The three data files; an empty text stands for the one that is no file.
struct Files {
  std::string stats, list, responses;
};

const Files kBefore = {kStats, kList, kResponses};

struct Case {
  const char* name;
  std::vector<std::string> args = {};
  std::string keys = {};  // the caller's, up to where the door ends
  Files before = kBefore;
  std::string full = {};    // the file that is a link to /dev/full
  std::string device = {};  // the file that is a device node like /dev/full
  long file_size_limit = 0;
  bool read_only = false;  // the folder and its files
  int exit_code = 0;
  std::string message = {};
  Files after = {};
  bool not_saved = false;  // the caller is told so
};

// The caller's side of a save that could not be made.
const char kNotSaved[] = "\n\rSorry, your answers could not be saved.\n\r";

// A stats file short enough that the files of a save stay small.
const std::string kShortStats = kStats.substr(0, 10);

const Case kCases[] = {
    // A save is made durable with a sync, which only a file has.
    {.name = "stats file is a device",
     .keys = "1aa\r ",
     .device = "POLL.STS",
     .exit_code = 22,
     .message = "Kavrel: can't write 'POLL.STS': not a regular file",
     .after = {"", kList, kResponses},
     .not_saved = true},
    // The disk fills at each write of the save in turn: the log, the
    // list's line, the displaced response record. Whatever was written
    // goes back: all is as before the answering. (The counters are
    // written over the stats file's first 1000 bytes, after the log took
    // them in: the disk fills in the log first.)
    {.name = "disk fills in the log",
     .keys = "1aa\r ",
     .file_size_limit = 1050,
     .exit_code = 27,
     .message = "Kavrel: can't write 'POLL.WAL': File too large",
     .after = kBefore,
     .not_saved = true},
    // The name's line would end past 1500: no half line stays, and the
    // counters already written go back.
    {.name = "disk fills in the exclusion list's line",
     .keys = "1aa\r ",
     .before = {kShortStats, Repeated(kList, 150) + "Max\r\n", kResponses},
     .file_size_limit = 1500,
     .exit_code = 27,
     .message = "Kavrel: can't write 'POLL.XCL': File too large",
     .after = {kShortStats, Repeated(kList, 150) + "Max\r\n", kResponses},
     .not_saved = true},
    // The displaced record would end past 1500: no half record stays.
    {.name = "disk fills in a response record",
     .keys = "1aa\r ",
     .before = {kShortStats, kList, Repeated(kResponses, 30)},
     .file_size_limit = 1500,
     .exit_code = 27,
     .message = "Kavrel: can't write 'POLL.RSP': File too large",
     .after = {kShortStats, kList, Repeated(kResponses, 30)},
     .not_saved = true},
    {.name = "read-only data folder",
     .keys = "1aa\r ",
     .read_only = true,
     .exit_code = 13,
     .message = "Kavrel: can't open 'POLL.STS': Permission denied",
     .after = kBefore,
     .not_saved = true},
    {.name = "report file on a full disk",
     .args = {"-Wpoll"},
     .full = "POLL.PRN",
     .exit_code = 28,
     .message = "Kavrel: can't write 'POLL.PRN': No space left on device",
     .after = kBefore},
    {.name = "report in a read-only folder",
     .args = {"-Wpoll"},
     .read_only = true,
     .exit_code = 13,
     .message = "Can't create report file 'POLL.PRN': Permission denied",
     .after = kBefore},
};

// The menu, the questionnaire and John Doe's caller record.
void WriteVisitFiles(const TempDir& dir) {
  WriteFile(dir.File("kavrel.mnu"), "+1-Poll\r\nPOLL\r\n");
  WriteFile(dir.File("POLL.QNR"), "* Question?\r\n+0,Yes\r\n+0,No\r\n\r\n");
  WriteFile(dir.File("lastuser.bbs"),
            UserRecordBytes("John Doe", 2400, false, 24));
}

TEST(FileFaultsTest, FailedWritesAreReportedAndLoseNothing) {
  for (const Case& c : kCases) {
    TempDir dir;
    WriteVisitFiles(dir);
    const std::pair<const char*, std::string> files[] = {
        {"POLL.STS", c.before.stats},
        {"POLL.XCL", c.before.list},
        {"POLL.RSP", c.before.responses}};
    for (const auto& [name, bytes] : files) {
      if (name != c.full && name != c.device) WriteFile(dir.File(name), bytes);
    }
    if (!c.full.empty()) {
      ASSERT_EQ(symlink("/dev/full", dir.File(c.full).c_str()), 0) << c.name;
    }
    if (!c.device.empty()) {
      ASSERT_EQ(
          mknod(dir.File(c.device).c_str(), S_IFCHR | 0666, makedev(1, 7)), 0)
          << c.name << ": needs root";
    }
    if (c.read_only) {
      for (const char* name : {"kavrel.mnu", "POLL.QNR", "lastuser.bbs",
                               "POLL.STS", "POLL.XCL", "POLL.RSP"}) {
        chmod(dir.File(name).c_str(), 0444);
      }
      chmod(dir.path().c_str(), 0555);
    }

    DoorOptions options;
    options.args = c.args;
    options.file_size_limit = c.file_size_limit;
    options.unprivileged = c.read_only;
    DoorProcess door(dir.path(), options);
    door.Type(c.keys);
    EXPECT_EQ(door.WaitExit(), c.exit_code) << c.name;
    EXPECT_EQ(door.Received().find(kNotSaved) != std::string::npos, c.not_saved)
        << c.name;
    EXPECT_FALSE(FileExists(dir.File("POLL.JNL"))) << c.name;
    EXPECT_EQ(door.Stderr(), c.message + "\n") << c.name;
    chmod(dir.path().c_str(), 0700);

    const std::pair<const char*, std::string> after[] = {
        {"POLL.STS", c.after.stats},
        {"POLL.XCL", c.after.list},
        {"POLL.RSP", c.after.responses}};
    for (const auto& [name, bytes] : after) {
      if (name == c.full || name == c.device) continue;
      EXPECT_EQ(ReadFile(dir.File(name)), bytes) << c.name << ": " << name;
    }
  }
}

// The message names the file as it is on the disk, not as the door formed
// its name from the options.
TEST(FileFaultsTest, AFaultNamesTheFileAsFound) {
  TempDir dir;
  WriteVisitFiles(dir);
  ASSERT_EQ(mkdir(dir.File("data").c_str(), 0700), 0);
  ASSERT_EQ(
      rename(dir.File("POLL.QNR").c_str(), dir.File("data/Poll.qnr").c_str()),
      0);
  ASSERT_EQ(rename(dir.File("kavrel.mnu").c_str(),
                   dir.File("data/kavrel.mnu").c_str()),
            0);
  WriteFile(dir.File("data/poll.xcl"), kList);
  WriteFile(dir.File("data/Poll.Rsp"), kResponses);
  ASSERT_EQ(mkdir(dir.File("data/poll.sts").c_str(), 0700), 0);
  DoorOptions options;
  options.args = {"-ddata/"};
  DoorProcess door(dir.path(), options);
  door.Type("1a");
  EXPECT_EQ(door.WaitExit(), 21);
  EXPECT_EQ(door.Stderr(),
            "Kavrel: can't open 'data/poll.sts': Is a directory\n");
}

// A sysop resets a poll while a caller answers it: a data file removed
// during the visit is made again by the save, with this answering in; one
// replaced by a directory cannot be saved into, and nothing is written.
TEST(FileFaultsTest, FilesThatGoDuringTheVisit) {
  const std::string kRecord = std::string(1, 1) + std::string(49, '\0');
  struct Change {
    const char* name;
    const char* file;
    bool directory;
    int exit_code;
    std::string message;
    Files after;
  };
  const Change changes[] = {
      {"stats file removed",
       "POLL.STS",
       false,
       0,
       "",
       {std::string(1, 1) + std::string(999, '\0'), kListAfter,
        kResponsesAfter}},
      {"list removed",
       "POLL.XCL",
       false,
       0,
       "",
       {kStatsAfter, "John Doe\r\n", kResponsesAfter}},
      {"response file removed",
       "POLL.RSP",
       false,
       0,
       "",
       {kStatsAfter, kListAfter, kRecord}},
      {"list replaced by a directory",
       "POLL.XCL",
       true,
       21,
       "Kavrel: can't open 'POLL.XCL': Is a directory\n",
       {kStats, "", kResponses}},
      {"response file replaced by a directory",
       "POLL.RSP",
       true,
       21,
       "Kavrel: can't open 'POLL.RSP': Is a directory\n",
       {kStats, kList, ""}},
  };
  for (const Change& c : changes) {
    TempDir dir;
    WriteVisitFiles(dir);
    WriteFile(dir.File("POLL.STS"), kStats);
    WriteFile(dir.File("POLL.XCL"), kList);
    WriteFile(dir.File("POLL.RSP"), kResponses);
    DoorProcess door(dir.path(), {});
    door.Type("1aa");
    ASSERT_TRUE(door.WaitFor("[Yes]/No?")) << c.name;
    ASSERT_EQ(unlink(dir.File(c.file).c_str()), 0) << c.name;
    if (c.directory) {
      ASSERT_EQ(mkdir(dir.File(c.file).c_str(), 0700), 0) << c.name;
    }
    door.Type("\r");
    if (c.exit_code == 0) {
      ASSERT_TRUE(door.WaitFor("Thank you for answering")) << c.name;
      door.Type(" qq");
    } else {
      ASSERT_TRUE(door.WaitFor(kNotSaved)) << c.name;
      door.Type(" ");
    }
    EXPECT_EQ(door.WaitExit(), c.exit_code) << c.name;
    EXPECT_EQ(door.Stderr(), c.message) << c.name;
    const std::pair<const char*, std::string> after[] = {
        {"POLL.STS", c.after.stats},
        {"POLL.XCL", c.after.list},
        {"POLL.RSP", c.after.responses}};
    for (const auto& [name, bytes] : after) {
      if (c.directory && name == std::string(c.file)) continue;
      EXPECT_EQ(ReadFile(dir.File(name)), bytes) << c.name << ": " << name;
    }
  }
}

}  // namespace
}  // namespace kavrel::testing
