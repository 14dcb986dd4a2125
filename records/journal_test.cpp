#include "records/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/data_files_fixture.h"
#include "tests/fixtures.h"

namespace kavrel {
namespace {

using testing::EveryKind;
using testing::FileExists;
using testing::JournalBytes;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class JournalTest : public testing::DataFilesTest {};

// The journal an earlier version of the door wrote before EveryKind: the
// fixture's sizes, and the bytes that the change overwrites or cuts.
std::string JournalOfEveryKind() {
  return JournalBytes({true, true, true}, {1004, 15, 100},
                      {{kStatsFile, 0, std::string(1000, '\x01')},
                       {kListFile, 7, "\x1aold "},
                       {kResponseFile, 50, std::string(50, '\x02')},
                       {kListFile, 12, "end"}});
}

// A save of that version stopped after its journal and after each of its
// writes in turn: the next run's recovery puts every file back as it was.
TEST_F(JournalTest, AnInterruptedChangeIsUndoneAtTheNextRun) {
  const std::vector<std::string> before = Files();
  const Change change = EveryKind();
  for (std::size_t done = 0; done <= change.writes.size(); ++done) {
    WriteFile(dir_.File("POLL.JNL"), JournalOfEveryKind());
    DataFiles files;
    Lock(&files);
    Error err;
    for (std::size_t w = 0; w < done; ++w) {
      const FileWrite& write = change.writes[w];
      ASSERT_TRUE(platform::TryWriteAt(files.file[write.file], write.offset,
                                       write.bytes.data(), write.bytes.size(),
                                       &err));
    }
    if (done == change.writes.size()) {
      ASSERT_TRUE(platform::TryTruncate(files.file[kListFile], 12, &err));
    }
    UnlockDataFiles(&files);

    ASSERT_EQ(RecoverIfInterrupted(Base(), {}, &err),
              platform::LockWait::kLocked)
        << err.message;
    EXPECT_EQ(Files(), before) << "stopped after " << done << " writes";
    EXPECT_FALSE(FileExists(dir_.File("POLL.JNL"))) << done;
  }
}

// A journal cut short was being written when the save stopped, before any
// change: it is only removed.
TEST_F(JournalTest, AJournalCutShortChangesNothing) {
  const std::string whole = JournalOfEveryKind();
  WriteFile(dir_.File("POLL.STS"), "changed later");
  Error err;
  for (std::size_t size :
       {std::size_t{0}, std::size_t{5}, whole.size() / 2, whole.size() - 1}) {
    WriteFile(dir_.File("POLL.JNL"), whole.substr(0, size));
    ASSERT_EQ(RecoverIfInterrupted(Base(), {}, &err),
              platform::LockWait::kLocked)
        << err.message;
    EXPECT_EQ(ReadFile(dir_.File("POLL.STS")), "changed later") << size;
    EXPECT_FALSE(FileExists(dir_.File("POLL.JNL"))) << size;
  }
}

// The data files' sizes in the fixture: 1004, 15 and 100 bytes.
constexpr std::uint64_t kTiB = std::uint64_t{1} << 40;
constexpr std::uint64_t kPast63 = (std::uint64_t{1} << 63) + 1;

std::string Sound() {
  return JournalBytes({true, false, false}, {1004, 0, 0},
                      {{kStatsFile, 0, "\x05\x05"}});
}

std::string WithLastByte(std::string bytes, char c) {
  bytes.back() = c;
  return bytes;
}

// A sound journal of a whole block of the stats file's old bytes, whose
// every byte only the check value can vouch for.
std::string WholeBlock() {
  return JournalBytes({true, false, false}, {1004, 0, 0},
                      {{kStatsFile, 0, std::string(512, '\x05')}});
}

// `bytes` with the byte at `at` flipped, or `count` bytes from `at` zeroed.
std::string Flipped(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
  return bytes;
}
std::string Zeroed(std::string bytes, std::size_t at, std::size_t count) {
  bytes.replace(at, count, count, '\0');
  return bytes;
}

// Where the saved bytes of a journal's first region begin: after the
// head and the region's numbers.
constexpr std::size_t kFirstSavedByte = kJournalHeadSize + kRegionHeadSize;

// Each rule a journal must meet, at its edge: what it is judged, and why.
TEST_F(JournalTest, AJournalIsUndoneOnlyWhenItIsSound) {
  const std::string sts = dir_.File("POLL.STS");
  const std::string xcl = dir_.File("POLL.XCL");
  struct Case {
    const char* name;
    std::string bytes;
    JournalState state;
    std::string why;
  };
  const Case cases[] = {
      {"sound", Sound(), JournalState::kSound, ""},
      {"cut short in its mark", "KVRL", JournalState::kCutShort, ""},
      {"cut short in its check value", Sound().substr(0, Sound().size() - 1),
       JournalState::kCutShort, ""},
      {"cut short in a region's numbers", Sound().substr(0, 45),
       JournalState::kCutShort, ""},
      {"cut short in a region's bytes", Sound().substr(0, 53),
       JournalState::kCutShort, ""},
      {"no journal at all", "Not a journal, but long enough for one",
       JournalState::kBad, "it does not begin as a journal does"},
      {"longer than its contents", Sound() + "x", JournalState::kBad,
       "it is longer than its contents"},
      {"check value wrong",
       WithLastByte(Sound(), static_cast<char>(Sound().back() ^ 1)),
       JournalState::kBad, "its check value does not match"},
      {"a whole block saved", WholeBlock(), JournalState::kSound, ""},
      {"a byte of its saved bytes flipped",
       Flipped(WholeBlock(), kFirstSavedByte + 300), JournalState::kBad,
       "its check value does not match"},
      {"a block of its saved bytes zeroed",
       Zeroed(WholeBlock(), kFirstSavedByte + 128, 256), JournalState::kBad,
       "its check value does not match"},
      {"a byte of a file's old size flipped",
       Flipped(WholeBlock(), kJournalMark.size() + 1), JournalState::kBad,
       "its check value does not match"},
      {"a region of no data file",
       JournalBytes({true, false, false}, {1004, 0, 0}, {{3, 0, "x"}}),
       JournalState::kBad, "a saved region names no data file"},
      {"a region past its file's old size",
       JournalBytes({true, false, false}, {1004, 0, 0},
                    {{kStatsFile, 1000, "12345"}}),
       JournalState::kBad,
       "a saved region of '" + sts + "' lies past that file's old size"},
      {"a region at an offset past 2^63",
       JournalBytes({true, false, false}, {1004, 0, 0},
                    {{kStatsFile, kPast63, "1"}}),
       JournalState::kBad,
       "a saved region of '" + sts + "' lies past that file's old size"},
      {"a region whose end wraps round",
       JournalBytes({true, false, false}, {1004, 0, 0},
                    {{kStatsFile, ~std::uint64_t{0}, "12"}}),
       JournalState::kBad,
       "a saved region of '" + sts + "' lies past that file's old size"},
      {"an old size of 1 TiB",
       JournalBytes({false, true, false}, {0, kTiB, 0}, {}), JournalState::kBad,
       "it gives '" + xcl +
           "' an old size of 1099511627776 bytes, more than its 15 bytes now "
           "and the 0 it saves of it"},
      {"an old size beyond by just what it saves",
       JournalBytes({false, true, false}, {0, 20, 0},
                    {{kListFile, 15, "12345"}}),
       JournalState::kSound, ""},
      {"an old size beyond by a byte more",
       JournalBytes({false, true, false}, {0, 21, 0},
                    {{kListFile, 15, "12345"}}),
       JournalState::kBad,
       "it gives '" + xcl +
           "' an old size of 21 bytes, more than its 15 bytes now and the 5 "
           "it saves of it"},
  };
  for (const Case& c : cases) {
    WriteFile(dir_.File("POLL.JNL"), c.bytes);
    DataFiles files;
    Lock(&files);
    JournalState state = JournalState::kNone;
    std::string why;
    Error err;
    ASSERT_TRUE(ExamineJournal(files, &state, &why, &err))
        << c.name << err.message;
    UnlockDataFiles(&files);
    EXPECT_EQ(state, c.state) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
    std::filesystem::remove(dir_.File("POLL.JNL"));
  }
}

// A journal that is not sound changes nothing: it goes aside whole, under
// a name that none before it has, and the files are not changed until
// the sysop has removed every one set aside. A journal cut short is only
// removed.
TEST_F(JournalTest, ABadJournalIsSetAsideAndKeepsChangesOut) {
  const std::vector<std::string> before = Files();
  const std::string bad = JournalBytes({false, true, false}, {0, kTiB, 0}, {});
  Error err;
  for (const char* name : {"POLL.JNL", "poll.jnl"}) {
    WriteFile(dir_.File(name), bad);
    DataFiles files;
    Lock(&files);
    bool undone = true;
    EXPECT_TRUE(RecoverInterruptedSave(&files, &undone, &err)) << err.message;
    EXPECT_FALSE(undone);
    UnlockDataFiles(&files);
    EXPECT_FALSE(FileExists(dir_.File(name))) << name;
  }
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(ReadFile(dir_.File("POLL.JNL.bad")), bad);
  EXPECT_EQ(ReadFile(dir_.File("poll.jnl.bad.1")), bad);
  EXPECT_EQ(SetAsideJournals(Base()),
            (std::vector<std::string>{dir_.File("POLL.JNL.bad"),
                                      dir_.File("poll.jnl.bad.1")}));

  EXPECT_FALSE(MayChange(Base(), &err));
  EXPECT_EQ(err.message,
            "'" + dir_.File("POLL.JNL.bad") +
                "' holds a journal set aside unapplied: the data files "
                "beside it are not changed until it is removed");
  std::filesystem::remove(dir_.File("POLL.JNL.bad"));
  EXPECT_FALSE(MayChange(Base(), &err));
  std::filesystem::rename(dir_.File("poll.jnl.bad.1"),
                          dir_.File("POLL.JNL.seen"));
  EXPECT_TRUE(MayChange(Base(), &err)) << err.message;
}

}  // namespace
}  // namespace kavrel
