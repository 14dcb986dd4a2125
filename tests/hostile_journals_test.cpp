// A journal or a log is input like any other: anyone who may write in the
// data folder can put one there, with any numbers in it. None of them
// turns the door against its files: no data file grows or changes, the
// door and the tools read it in little memory whatever its size, and one
// that is not sound is set aside unapplied, with a line for the sysop. The
// results are still shown, saves wait until the sysop has looked, and
// `check` calls every such file an error.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "platform/files.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {
namespace {

const char kNotSaved[] = "\n\rSorry, your answers could not be saved.\n\r";
// The memory the door and the tool may take: an address space of 64 MB,
// far below what a journal of 4 GiB read whole needs. None under
// AddressSanitizer, whose shadow memory alone takes more.
#ifdef __SANITIZE_ADDRESS__
constexpr long kMemoryLimit = 0;
#else
constexpr long kMemoryLimit = 64L << 20;
#endif
constexpr std::uint64_t kTiB = std::uint64_t{1} << 40;

const std::string kStats = std::string(1, 3) + std::string(999, '\0');
const std::string kList = "Jane Roe\r\n";
const std::string kRecords = std::string(1, 2) + std::string(49, '\0');

// A journal that, were it applied, would put 9 answers in the counters.
std::string SoundJournal() {
  return JournalBytes({true, false, false}, {1000, 0, 0}, {{0, 0, "\x09"}});
}

// A record of the log that, were it applied, would put 9 answers in the
// counters; unmarked, as of a save that was stopped.
std::string NineAnswers() {
  return LogRecordBytes({kLeftAlone, kLeftAlone, kLeftAlone}, {{0, 0, "\x09"}},
                        0);
}
// The same record with its answer changed after its check value was made.
std::string Unchecked(std::string record) {
  record[record.find('\x09')] = '\x08';
  return record;
}
const char kAnotherBoot[] = "00000000-0000-4000-8000-000000000000";

// The file set aside: the journal or the log.
struct Aside {
  const char* name;    // at the data folder
  const char* what;    // "journal", "log"
  const char* cannot;  // what `check` says cannot be done to it
};
const Aside kJournal = {"POLL.JNL", "journal", "cannot be undone"};
const Aside kLog = {"POLL.WAL", "log", "cannot be applied"};

enum class Kind { kFile, kFolder, kLink };

struct Case {
  const char* name;
  const Aside* aside;
  Kind kind;
  std::string bytes;   // the file's, or the linked file's
  std::uint64_t size;  // the file's size when it is to be larger (sparse)
  std::string why;     // what the sysop is told
};

const Case kCases[] = {
    {"an old size of 1 TiB", &kJournal, Kind::kFile,
     JournalBytes({false, true, false}, {0, kTiB, 0}, {}), 0,
     "it gives 'data/POLL.XCL' an old size of 1099511627776 bytes, more "
     "than its 10 bytes now and the 0 it saves of it"},
    {"a region past its file's old size", &kJournal, Kind::kFile,
     JournalBytes({true, false, false}, {1000, 0, 0},
                  {{0, 990, std::string(20, 'x')}}),
     0, "a saved region of 'data/POLL.STS' lies past that file's old size"},
    {"a sparse journal of 4 GiB", &kJournal, Kind::kFile, SoundJournal(),
     std::uint64_t{4} << 30, "it is longer than its contents"},
    {"an offset past 2^63", &kJournal, Kind::kFile,
     JournalBytes({true, false, false}, {1000, 0, 0},
                  {{0, (std::uint64_t{1} << 63) + 8, "xx"}}),
     0, "a saved region of 'data/POLL.STS' lies past that file's old size"},
    {"a folder at the journal's name", &kJournal, Kind::kFolder, "", 0,
     "it is not a regular file"},
    {"a link to a sound journal outside", &kJournal, Kind::kLink,
     SoundJournal(), 0, "it is a symbolic link"},
    {"a log that does not begin as a log does", &kLog, Kind::kFile,
     "KVRLWAL0" + (LogHeadBytes(platform::BootId()) + NineAnswers()).substr(8),
     0, "it does not begin as a log does"},
    {"a record that does not check, bytes after it (another boot)", &kLog,
     Kind::kFile,
     LogHeadBytes(kAnotherBoot) + Unchecked(NineAnswers()) + NineAnswers(), 0,
     "the bytes at 48 are not a record of the log"},
    {"a record that grows a file too far", &kLog, Kind::kFile,
     LogHeadBytes(platform::BootId()) +
         LogRecordBytes({kLeftAlone, kLeftAlone, kLeftAlone},
                        {{0, kTiB, "\x09"}}, 0),
     0, "its last record grows a file by more than a record holds"},
};

// The file's path, and the path it is set aside at.
std::string PathOf(const Aside& aside) {
  return "data/" + std::string(aside.name);
}
std::string BadPathOf(const Aside& aside) { return PathOf(aside) + ".bad"; }

// The sysop's line when the file is set aside as its name + "." + `as`,
// and when a change is refused for the one set aside with ".bad".
std::string SetAsideLine(const Case& c, const std::string& as) {
  return "the " + std::string(c.aside->what) + " '" + PathOf(*c.aside) +
         "' is set aside unapplied as '" + PathOf(*c.aside) + "." + as +
         "': " + c.why +
         "; the data files beside it are not changed until that is removed\n";
}
std::string RefusedLine(const Aside& aside) {
  return "'" + BadPathOf(aside) + "' holds a " + aside.what +
         " set aside unapplied: the data files beside it "
         "are not changed until it is removed\n";
}

struct Folder {
  TempDir dir;
  std::string data = dir.File("data");
  std::string outside = dir.File("outside");
};

void LayOut(const Folder& folder, const Case& c) {
  std::filesystem::create_directory(folder.data);
  std::filesystem::create_directory(folder.outside);
  WriteFile(folder.data + "/kavrel.mnu", "+1-Poll\r\nPOLL\r\n");
  WriteFile(folder.data + "/POLL.QNR",
            "* Question?\r\n+0,Yes\r\n+0,No\r\n\r\n");
  WriteFile(folder.data + "/POLL.STS", kStats);
  WriteFile(folder.data + "/POLL.XCL", kList);
  WriteFile(folder.data + "/POLL.RSP", kRecords);
  WriteFile(folder.dir.File("lastuser.bbs"),
            UserRecordBytes("John Doe", 2400, false, 24));
  const std::string journal = folder.dir.File(PathOf(*c.aside));
  switch (c.kind) {
    case Kind::kFile:
      WriteFile(journal, c.bytes);
      if (c.size > 0) std::filesystem::resize_file(journal, c.size);
      break;
    case Kind::kFolder:
      std::filesystem::create_directory(journal);
      WriteFile(journal + "/inside", "");
      break;
    case Kind::kLink:
      WriteFile(folder.outside + "/JOURNAL", c.bytes);
      std::filesystem::create_symlink(folder.outside + "/JOURNAL", journal);
      break;
  }
}

// Runs a command of the tool in the folder within the memory limit.
int Tool(const Folder& folder, std::vector<std::string> args, std::string* out,
         std::string* err) {
  DoorOptions options;
  options.binary = KAVREL_TOOL_BINARY;
  options.args = std::move(args);
  options.memory_limit = kMemoryLimit;
  return RunDoorToEnd(folder.dir.path(), options, err, out);
}

// What stood at the file's name, now set aside unchanged; the name holds
// nothing, or an empty log that the door made since.
void ExpectSetAside(const Folder& folder, const Case& c) {
  const std::string bad = folder.dir.File(BadPathOf(*c.aside));
  const std::string name = folder.dir.File(PathOf(*c.aside));
  const auto status = std::filesystem::symlink_status(name);
  EXPECT_TRUE(!std::filesystem::exists(status) ||
              (std::filesystem::is_regular_file(status) &&
               std::filesystem::file_size(name) == 0))
      << c.name;
  switch (c.kind) {
    case Kind::kFile:
      if (c.size > 0) {
        EXPECT_EQ(std::filesystem::file_size(bad), c.size) << c.name;
      } else {
        EXPECT_EQ(ReadFile(bad), c.bytes) << c.name;
      }
      break;
    case Kind::kFolder:
      EXPECT_TRUE(std::filesystem::is_directory(bad)) << c.name;
      break;
    case Kind::kLink:
      EXPECT_EQ(std::filesystem::read_symlink(bad), folder.outside + "/JOURNAL")
          << c.name;
      EXPECT_EQ(ReadFile(folder.outside + "/JOURNAL"), c.bytes) << c.name;
      break;
  }
}

TEST(HostileJournalsTest, NoJournalTurnsTheDoorAgainstItsFiles) {
  for (const Case& c : kCases) {
    Folder folder;
    LayOut(folder, c);
    std::string out, err;
    EXPECT_EQ(Tool(folder, {"check", "data/POLL.QNR"}, &out, &err), 1)
        << c.name;
    EXPECT_NE(err.find("data/POLL.QNR: error: the " +
                       std::string(c.aside->what) + " '" + PathOf(*c.aside) +
                       "' " + c.aside->cannot + ": " + c.why + "; "),
              std::string::npos)
        << c.name << ": " << err;

    // The caller sees the counts, and is told that his answers could not
    // be saved; the visit goes on.
    DoorOptions options;
    options.args = {"-Ddata/"};
    options.memory_limit = kMemoryLimit;
    DoorProcess door(folder.dir.path(), options);
    door.Type("1s");
    EXPECT_TRUE(door.WaitFor("   3 user(s) have answered this questionnaire."))
        << c.name;
    door.Type("  aa\r");
    EXPECT_TRUE(door.WaitFor(kNotSaved)) << c.name;
    door.Type(" qq");
    EXPECT_EQ(door.WaitExit(), 0) << c.name;
    EXPECT_EQ(door.Stderr(), "Kavrel: " + SetAsideLine(c, "bad") +
                                 "Kavrel: " + RefusedLine(*c.aside))
        << c.name;
    EXPECT_EQ(ReadFile(folder.data + "/POLL.STS"), kStats) << c.name;
    EXPECT_EQ(ReadFile(folder.data + "/POLL.XCL"), kList) << c.name;
    EXPECT_EQ(ReadFile(folder.data + "/POLL.RSP"), kRecords) << c.name;
    ExpectSetAside(folder, c);

    // The reports still show the counts; changes wait, and check says
    // what to do.
    EXPECT_EQ(Tool(folder, {"export", "-D", "data", "POLL"}, &out, &err), 0)
        << c.name << ": " << err;
    EXPECT_NE(out.find("1,A,Yes,3,"), std::string::npos) << c.name;
    EXPECT_EQ(Tool(folder, {"reset", "-D", "data", "POLL"}, &out, &err), 1)
        << c.name;
    EXPECT_EQ(err, "kavrel-tool: reset: " + RefusedLine(*c.aside)) << c.name;
    EXPECT_EQ(ReadFile(folder.data + "/POLL.STS"), kStats) << c.name;
    EXPECT_EQ(Tool(folder, {"check", "data/POLL.QNR"}, &out, &err), 1)
        << c.name;
    EXPECT_NE(err.find("data/POLL.QNR: error: '" + BadPathOf(*c.aside) +
                       "' is a " + c.aside->what + " set aside unapplied"),
              std::string::npos)
        << c.name << ": " << err;
  }
}

// The sysop looks at the journal set aside and removes it: saves go on. A
// journal set aside while another one is there takes the next number.
TEST(HostileJournalsTest, SavesGoOnOnceTheSysopHasRemovedIt) {
  Folder folder;
  LayOut(folder, kCases[0]);
  WriteFile(folder.data + "/POLL.JNL.bad", "an earlier one");
  std::string out, err;
  EXPECT_EQ(Tool(folder, {"export", "-D", "data", "POLL"}, &out, &err), 0);
  EXPECT_EQ(err, "kavrel-tool: " + SetAsideLine(kCases[0], "bad.1"));
  EXPECT_EQ(ReadFile(folder.data + "/POLL.JNL.bad"), "an earlier one");
  EXPECT_EQ(ReadFile(folder.data + "/POLL.JNL.bad.1"), kCases[0].bytes);

  std::filesystem::remove(folder.data + "/POLL.JNL.bad");
  EXPECT_EQ(Tool(folder, {"reset", "-D", "data", "POLL"}, &out, &err), 1);
  std::filesystem::remove(folder.data + "/POLL.JNL.bad.1");
  EXPECT_EQ(Tool(folder, {"check", "data/POLL.QNR"}, &out, &err), 0) << err;

  DoorOptions options;
  options.args = {"-Ddata/"};
  DoorProcess door(folder.dir.path(), options);
  door.Type("1aa\r");
  EXPECT_TRUE(door.WaitFor("Thank you for answering this questionnaire."));
  door.Type(" qq");
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(door.Stderr(), "");
  EXPECT_EQ(ReadFile(folder.data + "/POLL.XCL"), kList + "John Doe\r\n");
}

}  // namespace
}  // namespace kavrel::testing
