// Writes that fail: a full disk, a disk that fills in the middle of a
// write, a read-only data folder. The door says so and ends with the
// error number, and no data file is left shorter or half-written.
#include <sys/stat.h>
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

// The three data files; an empty text stands for the one on /dev/full.
struct Files {
  std::string stats, list, responses;
};

const Files kBefore = {kStats, kList, kResponses};

struct Case {
  const char* name;
  std::vector<std::string> args = {};
  std::string keys = {};  // the caller's, up to where the door ends
  Files before = kBefore;
  std::string full = {};  // the file that is /dev/full
  long file_size_limit = 0;
  bool read_only = false;  // the folder and its files
  int exit_code = 0;
  std::string message = {};
  Files after = {};
};

const Case kCases[] = {
    {.name = "stats file on a full disk",
     .keys = "1aa\r",
     .full = "POLL.STS",
     .exit_code = 28,
     .message = "Kavrel: can't write 'POLL.STS': No space left on device",
     .after = {"", kList, kResponses}},
    {.name = "exclusion list on a full disk",
     .keys = "1aa\r",
     .full = "POLL.XCL",
     .exit_code = 28,
     .message = "Kavrel: can't write 'POLL.XCL': No space left on device",
     .after = {kStatsAfter, "", kResponses}},
    {.name = "response file on a full disk",
     .keys = "1aa\r",
     .full = "POLL.RSP",
     .exit_code = 28,
     .message = "Kavrel: can't write 'POLL.RSP': No space left on device",
     .after = {kStatsAfter, kListAfter, ""}},
    // A short stats file grows to 1000 bytes when saved: the disk fills
    // at 700, and the file goes back to its 500 bytes.
    {.name = "disk fills in the stats file",
     .keys = "1aa\r",
     .before = {kStats.substr(0, 500), kList, kResponses},
     .file_size_limit = 700,
     .exit_code = 27,
     .message = "Kavrel: can't write 'POLL.STS': File too large",
     .after = {kStats.substr(0, 500), kList, kResponses}},
    // The name's line would end at 1015: no half line stays.
    {.name = "disk fills in the exclusion list's line",
     .keys = "1aa\r",
     .before = {kStats, Repeated(kList, 100) + "Max\r\n", kResponses},
     .file_size_limit = 1010,
     .exit_code = 27,
     .message = "Kavrel: can't write 'POLL.XCL': File too large",
     .after = {kStatsAfter, Repeated(kList, 100) + "Max\r\n", kResponses}},
    // The displaced record would end at 1050: no half record stays.
    {.name = "disk fills in a response record",
     .keys = "1aa\r",
     .before = {kStats, kList, Repeated(kResponses, 20)},
     .file_size_limit = 1010,
     .exit_code = 27,
     .message = "Kavrel: can't write 'POLL.RSP': File too large",
     .after = {kStatsAfter, kListAfter, Repeated(kResponses, 20)}},
    {.name = "read-only data folder",
     .keys = "1a",
     .read_only = true,
     .exit_code = 13,
     .message = "Kavrel: can't create 'POLL.STS': Permission denied",
     .after = kBefore},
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

TEST(FileFaultsTest, FailedWritesAreReportedAndLoseNothing) {
  for (const Case& c : kCases) {
    TempDir dir;
    WriteFile(dir.File("kavrel.mnu"), "+1-Poll\r\nPOLL\r\n");
    WriteFile(dir.File("POLL.QNR"), "* Question?\r\n+0,Yes\r\n+0,No\r\n\r\n");
    WriteFile(dir.File("lastuser.bbs"),
              UserRecordBytes("John Doe", 2400, false, 24));
    const std::pair<const char*, std::string> files[] = {
        {"POLL.STS", c.before.stats},
        {"POLL.XCL", c.before.list},
        {"POLL.RSP", c.before.responses}};
    for (const auto& [name, bytes] : files) {
      if (name != c.full) WriteFile(dir.File(name), bytes);
    }
    if (!c.full.empty()) {
      ASSERT_EQ(symlink("/dev/full", dir.File(c.full).c_str()), 0) << c.name;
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
    EXPECT_EQ(door.Stderr(), c.message + "\n") << c.name;
    chmod(dir.path().c_str(), 0700);

    const std::pair<const char*, std::string> after[] = {
        {"POLL.STS", c.after.stats},
        {"POLL.XCL", c.after.list},
        {"POLL.RSP", c.after.responses}};
    for (const auto& [name, bytes] : after) {
      if (name == c.full) continue;
      EXPECT_EQ(ReadFile(dir.File(name)), bytes) << c.name << ": " << name;
    }
  }
}

}  // namespace
}  // namespace kavrel::testing
