#include "records/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures.h"

namespace kavrel {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_.File("POLL.STS"), std::string(1000, '\x01') + "tail");
    WriteFile(dir_.File("POLL.XCL"), "Alice\r\n\x1aold end");
    WriteFile(dir_.File("POLL.RSP"), std::string(100, '\x02'));
  }

  std::string Base() const { return dir_.File("POLL"); }

  void Lock(DataFiles* files) {
    LockRequest request;
    request.kind = platform::LockKind::kExclusive;
    std::string err;
    ASSERT_EQ(LockDataFiles(Base(), request, files, &err),
              platform::LockWait::kLocked)
        << err;
  }

  std::vector<std::string> Files() const {
    return {ReadFile(dir_.File("POLL.STS")), ReadFile(dir_.File("POLL.XCL")),
            ReadFile(dir_.File("POLL.RSP"))};
  }

  TempDir dir_;
};

// A change of every kind: an overwrite, a growth, a cut.
Change EveryKind() {
  Change change;
  change.writes.push_back({kStatsFile, 0, std::string(1000, '\x07')});
  change.writes.push_back({kListFile, 7, "Bob\r\n"});
  change.new_size[kListFile] = 12;
  change.writes.push_back({kResponseFile, 100, std::string(50, '\x02')});
  change.writes.push_back({kResponseFile, 50, std::string(50, '\x09')});
  return change;
}

TEST_F(JournalTest, ACommittedChangeIsWholeAndLeavesNoJournal) {
  DataFiles files;
  Lock(&files);
  std::string err;
  ASSERT_TRUE(ApplyChange(files, EveryKind(), &err)) << err;
  UnlockDataFiles(&files);
  EXPECT_EQ(Files(), (std::vector<std::string>{
                         std::string(1000, '\x07') + "tail", "Alice\r\nBob\r\n",
                         std::string(50, '\x02') + std::string(50, '\x09') +
                             std::string(50, '\x02')}));
  EXPECT_FALSE(FileExists(dir_.File("POLL.JNL")));
}

// A save stopped after its journal and after each of its writes in turn:
// the next run's recovery puts every file back as it was.
TEST_F(JournalTest, AnInterruptedChangeIsUndoneAtTheNextRun) {
  const std::vector<std::string> before = Files();
  const Change change = EveryKind();
  for (std::size_t done = 0; done <= change.writes.size(); ++done) {
    DataFiles files;
    Lock(&files);
    Journal journal;
    std::string err;
    ASSERT_TRUE(BeginChange(files, change, &journal, &err)) << err;
    for (std::size_t w = 0; w < done; ++w) {
      const FileWrite& write = change.writes[w];
      int error = 0;
      ASSERT_TRUE(platform::TryWriteAt(files.file[write.file], write.offset,
                                       write.bytes.data(), write.bytes.size(),
                                       &error));
    }
    if (done == change.writes.size()) {
      int error = 0;
      ASSERT_TRUE(platform::TryTruncate(files.file[kListFile], 12, &error));
    }
    UnlockDataFiles(&files);
    ASSERT_TRUE(FileExists(dir_.File("POLL.JNL"))) << done;

    ASSERT_EQ(RecoverIfInterrupted(Base(), false, &err),
              platform::LockWait::kLocked)
        << err;
    EXPECT_EQ(Files(), before) << "stopped after " << done << " writes";
    EXPECT_FALSE(FileExists(dir_.File("POLL.JNL"))) << done;
  }
}

// A journal cut short was being written when the save stopped, before any
// change: it is only removed.
TEST_F(JournalTest, AJournalCutShortChangesNothing) {
  DataFiles files;
  Lock(&files);
  Journal journal;
  std::string err;
  ASSERT_TRUE(BeginChange(files, EveryKind(), &journal, &err)) << err;
  UnlockDataFiles(&files);
  const std::string whole = ReadFile(dir_.File("POLL.JNL"));
  WriteFile(dir_.File("POLL.STS"), "changed later");
  for (std::size_t size :
       {std::size_t{0}, std::size_t{5}, whole.size() / 2, whole.size() - 1}) {
    WriteFile(dir_.File("POLL.JNL"), whole.substr(0, size));
    ASSERT_EQ(RecoverIfInterrupted(Base(), false, &err),
              platform::LockWait::kLocked)
        << err;
    EXPECT_EQ(ReadFile(dir_.File("POLL.STS")), "changed later") << size;
    EXPECT_FALSE(FileExists(dir_.File("POLL.JNL"))) << size;
  }
}

}  // namespace
}  // namespace kavrel
