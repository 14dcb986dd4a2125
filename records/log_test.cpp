#include "records/log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "records/journal.h"
#include "records/save.h"
#include "tests/data_files_fixture.h"
#include "tests/fixtures.h"

namespace kavrel {
namespace {

using testing::EveryKind;
using testing::FileExists;
using testing::kLeftAlone;
using testing::LogHeadBytes;
using testing::LogRecordBytes;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const std::string& kStats = testing::kFixtureStats;
const std::string& kList = testing::kFixtureList;
const std::string& kRecords = testing::kFixtureRecords;

class LogTest : public testing::DataFilesTest {
 protected:
  std::string Log() const { return dir_.File("POLL.WAL"); }

  // Locks the files and mends them as a save does first.
  void LockAndMend(DataFiles* files) {
    Lock(files);
    Error err;
    bool undone = false;
    ASSERT_TRUE(RecoverInterruptedSave(files, &undone, &err)) << err.message;
  }

  void Apply(const Change& change) {
    DataFiles files;
    LockAndMend(&files);
    Error err;
    EXPECT_TRUE(ApplyChange(&files, change, &err)) << err.message;
    UnlockDataFiles(&files);
  }

  void Recover() {
    Error err;
    ASSERT_EQ(RecoverIfInterrupted(Base(), {}, &err),
              platform::LockWait::kLocked)
        << err.message;
  }
};

const std::vector<std::string> kAfterEveryKind = {
    std::string(1000, '\x07') + "tail", "Alice\r\nBob\r\n",
    std::string(50, '\x02') + std::string(50, '\x09') +
        std::string(50, '\x02')};

// EveryKind's record, as the log holds it.
std::string RecordOfEveryKind(char mark) {
  return LogRecordBytes({1004, 12, 150},
                        {{kStatsFile, 0, std::string(1000, '\x07')},
                         {kListFile, 7, "Bob\r\n"},
                         {kResponseFile, 100, std::string(50, '\x02')},
                         {kResponseFile, 50, std::string(50, '\x09')}},
                        mark);
}

TEST_F(LogTest, AChangeGoesIntoTheLogAndTheFilesAndIsMarkedApplied) {
  const mode_t before = umask(0);
  Apply(EveryKind());
  umask(before);
  EXPECT_EQ(Files(), kAfterEveryKind);
  EXPECT_EQ(ReadFile(Log()),
            LogHeadBytes(platform::BootId()) + RecordOfEveryKind(1));
  struct stat st {};
  ASSERT_EQ(lstat(Log().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(FileExists(dir_.File("POLL.JNL")));
}

// A save stopped after its record went in and after each of its writes in
// turn: the next run makes the whole change, and marks it.
TEST_F(LogTest, AChangeStoppedAfterItsRecordIsMadeWholeAtTheNextRun) {
  const Change change = EveryKind();
  for (std::size_t done = 0; done <= change.writes.size(); ++done) {
    LayOut();
    WriteFile(Log(), LogHeadBytes(platform::BootId()) + RecordOfEveryKind(0));
    DataFiles files;
    Lock(&files);
    Error err;
    for (std::size_t w = 0; w < done; ++w) {
      const FileWrite& write = change.writes[w];
      ASSERT_TRUE(platform::TryWriteAt(files.file[write.file], write.offset,
                                       write.bytes.data(), write.bytes.size(),
                                       &err));
    }
    UnlockDataFiles(&files);
    Recover();
    EXPECT_EQ(Files(), kAfterEveryKind) << "stopped after " << done;
    EXPECT_EQ(ReadFile(Log()),
              LogHeadBytes(platform::BootId()) + RecordOfEveryKind(1))
        << done;
  }
}

// After a power cut every record may have lost its writes: all of them go
// in again, in order, but one undone, and the log is emptied.
TEST_F(LogTest, TheRecordsOfAnotherBootAreAllMadeAgain) {
  WriteFile(
      Log(),
      LogHeadBytes("0f3c-another-boot") +
          LogRecordBytes({1004, kLeftAlone, kLeftAlone},
                         {{kStatsFile, 0, std::string(1000, '\x05')}}, 1) +
          LogRecordBytes({kLeftAlone, 12, 150},
                         {{kListFile, 7, "Bob\r\n"},
                          {kResponseFile, 100, std::string(50, 'r')}},
                         1) +
          LogRecordBytes({kLeftAlone, 0, kLeftAlone}, {}, 2) +
          LogRecordBytes({1004, kLeftAlone, kLeftAlone},
                         {{kStatsFile, 0, std::string(1000, '\x06')}}, 0));
  Recover();
  EXPECT_EQ(Files(), (std::vector<std::string>{
                         std::string(1000, '\x06') + "tail", "Alice\r\nBob\r\n",
                         kRecords + std::string(50, 'r')}));
  EXPECT_EQ(ReadFile(Log()), "");
}

// A sysop's edit of the list after a save stays: a record marked applied
// is not made again while the machine runs.
TEST_F(LogTest, AnEditAfterASaveIsKept) {
  Apply(EveryKind());
  const std::string log = ReadFile(Log());
  WriteFile(dir_.File("POLL.XCL"), "Alice\r\n");
  Recover();
  EXPECT_EQ(ReadFile(dir_.File("POLL.XCL")), "Alice\r\n");
  EXPECT_EQ(ReadFile(Log()), log);
}

// What a log must be for its records to go in: any other is set aside,
// whole and unapplied, and keeps every change out; a record cut short is
// only cut off.
TEST_F(LogTest, ALogIsMadeOnlyWhenItIsSound) {
  const std::string head = LogHeadBytes(platform::BootId());
  const std::string record = RecordOfEveryKind(0);
  std::string bad_check = record;
  bad_check[20] ^= 1;
  std::string no_mark = record;
  no_mark.back() = 7;
  const std::string far =
      LogRecordBytes({kLeftAlone, 3u << 20, kLeftAlone},
                     {{kListFile, (3u << 20) - 5, "Bob\r\n"}}, 0);
  std::string too_long = head + "\xff\xff\x7f\x00" + std::string(40, 'x');
  struct Case {
    const char* name;
    std::string log;
    std::vector<std::string> files;  // the files after
    std::string kept;                // the log after, unless set aside
    std::string why = {};            // why it is set aside
  };
  const std::vector<std::string> before = {kStats, kList, kRecords};
  const std::vector<Case> cases = {
      {"an empty log", "", before, ""},
      {"a head cut short", head.substr(0, 20), before, ""},
      {"a head alone", head, before, head},
      {"a record cut short", head + record.substr(0, 90), before, ""},
      {"a whole record, then one cut short",
       head + record + record.substr(0, 10), kAfterEveryKind,
       head + RecordOfEveryKind(1)},
      {"zeros after the last record", head + record + std::string(5000, '\0'),
       kAfterEveryKind, head + RecordOfEveryKind(1)},
      {"a last record that does not check", head + bad_check, before, ""},
      {"a record that does not check, then more, after a restart",
       LogHeadBytes("another") + bad_check + record, before, "",
       "the bytes at 48 are not a record of the log"},
      {"a mark that is no mark", head + no_mark, before, "",
       "the bytes at 48 are not a record of the log"},
      {"a body longer than any record", too_long, before, "",
       "the bytes at 48 are not a record of the log"},
      {"another kind of head", "KVRLWAL2" + head.substr(8) + record, before, "",
       "it does not begin as a log does"},
      {"a record that grows a file too far", head + far, before, "",
       "its last record grows a file by more than a record holds"},
      {"one of another boot that grows a file too far",
       LogHeadBytes("another") + far, before, "",
       "its record at 48 grows a file by more than a record holds"},
  };
  for (const Case& c : cases) {
    LayOut();
    WriteFile(Log(), c.log);
    DataFiles files;
    LockRequest request;
    Error err;
    ASSERT_EQ(LockDataFiles(Base(), request, &files, &err),
              platform::LockWait::kLocked);
    LogState state = LogState::kNone;
    std::string why;
    ASSERT_TRUE(ExamineLog(files, true, &state, &why, &err)) << c.name;
    UnlockDataFiles(&files);
    EXPECT_EQ(state, c.why.empty() ? state : LogState::kBad) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
    Recover();
    EXPECT_EQ(Files(), c.files) << c.name;
    if (c.why.empty()) {
      EXPECT_EQ(ReadFile(Log()), c.kept) << c.name;
      EXPECT_TRUE(MayChange(Base(), &err)) << c.name;
    } else {
      EXPECT_FALSE(FileExists(Log())) << c.name;
      EXPECT_EQ(ReadFile(Log() + ".bad"), c.log) << c.name;
      EXPECT_FALSE(MayChange(Base(), &err)) << c.name;
      std::filesystem::remove(Log() + ".bad");
    }
  }
}

// Whatever someone puts at the log's name is never written into: a link,
// a folder, a file made while the locks were held.
TEST_F(LogTest, NothingPlantedAtTheLogsNameIsWrittenInto) {
  WriteFile(dir_.File("outside"), "kept");
  std::filesystem::create_symlink(dir_.File("outside"), Log());
  Recover();
  EXPECT_TRUE(std::filesystem::is_symlink(Log() + ".bad"));
  std::filesystem::remove(Log() + ".bad");

  std::filesystem::create_directory(Log());
  Recover();
  EXPECT_TRUE(std::filesystem::is_directory(Log() + ".bad"));
  std::filesystem::remove(Log() + ".bad");

  DataFiles files;
  LockAndMend(&files);
  WriteFile(Log(), "planted");
  Error err;
  EXPECT_FALSE(ApplyChange(&files, EveryKind(), &err));
  EXPECT_EQ(err.message, "can't create '" + Log() + "': File exists");
  UnlockDataFiles(&files);
  EXPECT_EQ(ReadFile(dir_.File("outside")), "kept");
  EXPECT_EQ(ReadFile(Log()), "planted");
  EXPECT_EQ(Files(), (std::vector<std::string>{kStats, kList, kRecords}));
}

// Past its limit the log is settled before the next record goes in.
TEST_F(LogTest, AGrownLogIsEmptiedBeforeTheNextRecord) {
  Change big;
  big.writes.push_back(
      {kResponseFile, 100, std::string(kLogSizeLimit / 8, 'b')});
  for (int i = 0; i < 8; ++i) Apply(big);
  EXPECT_GT(ReadFile(Log()).size(), kLogSizeLimit);
  Change change;
  change.writes.push_back({kListFile, 7, "Bob\r\n"});
  change.new_size[kListFile] = 12;
  Apply(change);
  EXPECT_EQ(ReadFile(Log()),
            LogHeadBytes(platform::BootId()) +
                LogRecordBytes({kLeftAlone, 12, kLeftAlone},
                               {{kListFile, 7, "Bob\r\n"}}, 1));
  EXPECT_EQ(ReadFile(dir_.File("POLL.RSP")).size(), 100 + kLogSizeLimit / 8);
}

// Past its size the log is settled after a save, when the door asks.
TEST_F(LogTest, AGrownLogIsSettledAfterASave) {
  Change big;
  big.writes.push_back(
      {kResponseFile, 100, std::string(kLogSizeToSettle / 2, 'b')});
  Apply(big);
  Error err;
  ASSERT_EQ(SettleIfGrown(Base(), {}, &err), platform::LockWait::kLocked);
  EXPECT_GT(ReadFile(Log()).size(), kLogSizeToSettle / 2);
  Apply(big);
  ASSERT_EQ(SettleIfGrown(Base(), {}, &err), platform::LockWait::kLocked)
      << err.message;
  EXPECT_EQ(ReadFile(Log()), "");
  EXPECT_EQ(ReadFile(dir_.File("POLL.RSP")),
            std::string(100, '\x02') + std::string(kLogSizeToSettle / 2, 'b'));
}

// A change whose writes fail is taken back, files as before, and its
// record is marked undone: it never goes in, not even after a power cut.
TEST_F(LogTest, AChangeWhoseWritesFailIsUndoneForGood) {
  Change change;
  change.writes.push_back({kStatsFile, 0, std::string(1000, '\x07')});
  change.writes.push_back({kListFile, 7, "Bob\r\n"});
  change.writes.push_back({kResponseFile, 9000, std::string(50, 'r')});
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Files may not pass 8000 bytes here: the response write fails.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{8000, 8000};
    setrlimit(RLIMIT_FSIZE, &limit);
    DataFiles files;
    LockRequest request;
    request.kind = platform::LockKind::kExclusive;
    Error err;
    bool undone = false;
    bool failed = LockDataFiles(Base(), request, &files, &err) ==
                      platform::LockWait::kLocked &&
                  RecoverInterruptedSave(&files, &undone, &err) &&
                  !ApplyChange(&files, change, &err) && err.code == EFBIG;
    _exit(failed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::vector<std::string> before = {kStats, kList, kRecords};
  EXPECT_EQ(Files(), before);
  std::string log = ReadFile(Log());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), 2);
  Recover();
  EXPECT_EQ(Files(), before);
  WriteFile(Log(), LogHeadBytes("another") + log.substr(48));
  Recover();
  EXPECT_EQ(Files(), before);
}

}  // namespace
}  // namespace kavrel
