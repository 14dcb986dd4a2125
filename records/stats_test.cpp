/*
 * Checks the counters in memory against the exact bytes of the stats file, through loading,
 * counting and saving. The tests write a file by hand, call Load, count answers and compare what
 * SaveCounters leaves on the disk. The counters and increments are static and outlive each test,
 * so Load or DecodeStats has to set them before a test relies on them.
 */
#include "records/stats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "records/response.h"
#include "tests/fixtures.h"

namespace kavrel {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using namespace std::string_literals;

class StatsTest : public ::testing::Test {
 protected:
  // Counters that no test expects, so that one left unread shows.
  void SetUp() override {
    // Each counter then reads 0x5555, which is 21845, so a zero seen later must come from the code
    // under test.
    const std::string marks(kStatsRecordSize, '\x55');
    DecodeStats(reinterpret_cast<const std::uint8_t*>(marks.data()),
                marks.size());
  }

  std::string Base() const { return dir_.File("POLL"); }
  // LoadStats, which must go through.
  void Load(bool records_responses) {
    Error err;
    EXPECT_EQ(LoadStats(Base(), records_responses, {}, &err),
              platform::LockWait::kLocked)
        << err.message;
  }
  void SaveCounters() { testing::SaveOnly(testing::SavePart::kStats, Base()); }
  std::string StatsFile() const { return dir_.File("POLL.STS"); }
  std::string ResponseFile() const { return dir_.File("POLL.RSP"); }

  // Each test runs on its own fixture object and so has its own directory member.
  TempDir dir_;
};

// `count` bytes counting up from `first`, wrapping at 256.
std::string Pattern(std::size_t count, int first) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<char>((first + i) & 0xFF);
  }
  return bytes;
}

TEST_F(StatsTest, MissingFileIsCreatedWithZeroCounters) {
  Load(false);
  EXPECT_EQ(ReadFile(StatsFile()), std::string(kStatsRecordSize, '\0'));
  for (int q = 0; q < kMaxQuestions; ++q) {
    for (int c = 0; c < kMaxChoices; ++c) {
      ASSERT_EQ(StatsTable[q][c], 0)
          << "question " << q + 1 << ", choice " << c + 1;
    }
  }
  // Without recorded responses, loading must not leave a response file behind.
  EXPECT_FALSE(FileExists(ResponseFile()));
}

TEST_F(StatsTest, EntryThatRecordsResponsesGetsAnEmptyResponseFile) {
  Load(true);
  ASSERT_TRUE(FileExists(ResponseFile()));
  EXPECT_EQ(ReadFile(ResponseFile()), "");

  const std::string record = Pattern(kResponseRecordSize, 1);
  // The second load meets a file that already has a record and must leave it untouched rather than
  // empty it again.
  WriteFile(ResponseFile(), record);
  Load(true);
  EXPECT_EQ(ReadFile(ResponseFile()), record);
}

TEST_F(StatsTest, CountersAreLittleEndianQuestionByQuestion) {
  struct Case {
    std::string name;
    int question;
    int choice;
    std::size_t offset;
    std::string bytes;
    std::int16_t value;
  };
  // The offset is 20 * (question - 1) + 2 * (choice - 1): question 3, choice 4 gives 40 + 6 = 46,
  // and the last counter gives 980 + 18 = 998. The s suffix keeps the zero bytes inside the
  // literals, which a plain C string would end at.
  const std::vector<Case> cases = {
      {"first counter", 1, 1, 0, "\x01\x00"s, 1},
      {"inside question 3", 3, 4, 46, "\x34\x12"s, 0x1234},
      {"next question starts at 20", 2, 1, 20, "\xff\x7f"s, 32767},
      {"negative value", 4, 10, 78, "\xfe\xff"s, -2},
      {"last counter", 50, 10, 998, "\x00\x80"s, -32768},
  };
  for (const Case& c : cases) {
    std::string file(kStatsRecordSize, '\0');
    file.replace(c.offset, 2, c.bytes, 0, 2);
    WriteFile(StatsFile(), file);
    Load(false);
    EXPECT_EQ(StatsTable[c.question - 1][c.choice - 1], c.value) << c.name;

    DecodeStats(nullptr, 0);
    SetCounter(c.question, c.choice, c.value);
    SaveCounters();
    // No answer was counted after Load cleared the increments, so the save must give back the same
    // 1000 bytes.
    EXPECT_EQ(ReadFile(StatsFile()), file) << c.name;
  }
}

TEST_F(StatsTest, CountersOfQuestionsNotLoadedAreCarried) {
  std::string file(kStatsRecordSize, '\0');
  // Question 7 starts at byte 120 and gets the bytes 0x30 to 0x43, so each of its ten counters has
  // a different value.
  file.replace(20 * 6, 20, Pattern(20, 0x30));  // question 7
  WriteFile(StatsFile(), file);
  Load(false);
  CountAnswer(1, 2);
  CountAnswer(5, 1);
  SaveCounters();

  std::string expected = file;
  // Choice 2 of question 1 lies at byte 2, and choice 1 of question 5 at 20 * 4 = 80. Both
  // counters go from 0 to 1, which changes their low bytes only.
  expected[2] = '\x01';
  expected[80] = '\x01';
  EXPECT_EQ(ReadFile(StatsFile()), expected);
}

TEST_F(StatsTest, CountAnswerStopsAt32767) {
  // A size of 0 means that nothing is read through the null pointer and the whole table becomes
  // zero.
  DecodeStats(nullptr, 0);
  SetCounter(3, 2, 32766);
  CountAnswer(3, 2);
  EXPECT_EQ(StatsTable[2][1], 32767);
  CountAnswer(3, 2);
  EXPECT_EQ(StatsTable[2][1], 32767);
  // The neighbours on both sides stay 0, which shows that the full counter did not spill over and
  // that the right choice was counted.
  EXPECT_EQ(StatsTable[2][0], 0);
  EXPECT_EQ(StatsTable[2][2], 0);
}

// The results of a poll nobody has answered are zeros, and nothing is
// made for them; the caller (a report) learns that there is no file.
TEST_F(StatsTest, MissingStatsFileIsFoundMissingAndNotMade) {
  // Starting from true proves that the call itself sets the flag to false.
  bool found = true;
  Error err;
  ASSERT_EQ(LoadShownStats(Base(), {}, &found, &err),
            platform::LockWait::kLocked)
      << err.message;
  EXPECT_FALSE(found);
  for (int q = 0; q < kMaxQuestions; ++q) {
    // The table held the marks from SetUp, so it has to be cleared even when there is no file to
    // read.
    for (int c = 0; c < kMaxChoices; ++c) ASSERT_EQ(StatsTable[q][c], 0);
  }
  EXPECT_FALSE(FileExists(StatsFile()));
}

struct Counter {
  int question, choice, value;
};

// A stats file of `size` bytes holding these counters (what of them fits),
// zero elsewhere.
std::string StatsBytes(const std::vector<Counter>& counters,
                       std::size_t size = 1000) {
  // The buffer is never shorter than a full table, so a counter beyond a small `size` can still be
  // written before the cut. With size 7, the counter 0x0304 at offset 6 keeps only its low byte,
  // 4.
  std::string bytes(std::max<std::size_t>(size, 1000), '\0');
  for (const Counter& c : counters) {
    std::size_t at = std::size_t{20} * (c.question - 1) + 2 * (c.choice - 1);
    bytes[at] = static_cast<char>(c.value & 0xFF);
    bytes[at + 1] = static_cast<char>((c.value >> 8) & 0xFF);
  }
  return bytes.substr(0, size);
}

// Between this answering's LoadStats and its SaveStats, another node saves
// its own answering: both must be in the file.
TEST_F(StatsTest, SaveAddsThisAnsweringToWhatTheFileHoldsNow) {
  struct Case {
    const char* name;
    std::string at_load;          // the file when this answering starts
    std::vector<Counter> loaded;  // every counter LoadStats reads not as 0
    std::string meanwhile;        // the file once the other node has saved
    std::vector<Counter> answers;
    std::string saved;
  };
  // In the first case the file has moved from 5 to 8 by the time of the save, and two answers make
  // it 10. In the second, 32766 plus three answers would be 32769 and is held at 32767. The
  // negative counter goes from -5 to -3, and the 7-byte file comes back with all 1000 bytes.
  const Case cases[] = {
      {"another node's counts stay",
       StatsBytes({{1, 1, 5}, {2, 3, 1}}),
       {{1, 1, 5}, {2, 3, 1}},
       StatsBytes({{1, 1, 8}, {2, 3, 4}}),
       {{1, 1, 1}, {1, 1, 1}, {2, 2, 1}},
       StatsBytes({{1, 1, 10}, {2, 2, 1}, {2, 3, 4}})},
      {"a counter stops at 32767",
       StatsBytes({{1, 1, 32760}}),
       {{1, 1, 32760}},
       StatsBytes({{1, 1, 32766}}),
       {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
       StatsBytes({{1, 1, 32767}})},
      {"a negative counter from a hand edit grows from there",
       StatsBytes({{1, 1, -5}}),
       {{1, 1, -5}},
       StatsBytes({{1, 1, -5}}),
       {{1, 1, 1}, {1, 1, 1}},
       StatsBytes({{1, 1, -3}})},
      {"bytes past the first 1000 stay",
       StatsBytes({{50, 10, 7}}) + Pattern(200, 1),
       {{50, 10, 7}},
       StatsBytes({{50, 10, 7}}) + Pattern(200, 1),
       {{1, 1, 1}},
       StatsBytes({{1, 1, 1}, {50, 10, 7}}) + Pattern(200, 1)},
      {"a short file gives what it holds, a half counter its low byte, and "
       "is made whole",
       StatsBytes({{1, 1, 2}, {1, 4, 0x0304}}, 7),
       {{1, 1, 2}, {1, 4, 4}},
       StatsBytes({{1, 1, 3}, {1, 4, 0x0304}}, 7),
       {{1, 2, 1}},
       StatsBytes({{1, 1, 3}, {1, 2, 1}, {1, 4, 4}})},
  };
  for (const Case& c : cases) {
    WriteFile(dir_.File("POLL.STS"), c.at_load);
    Load(false);
    int nonzero = 0;
    for (int q = 0; q < kMaxQuestions; ++q) {
      for (int ch = 0; ch < kMaxChoices; ++ch)
        nonzero += StatsTable[q][ch] != 0;
    }
    // Together with the value checks below, this count proves that no counter outside `loaded` was
    // read as nonzero. It works because the listed values are themselves nonzero and name
    // different counters.
    EXPECT_EQ(nonzero, static_cast<int>(c.loaded.size())) << c.name;
    for (const Counter& counter : c.loaded) {
      EXPECT_EQ(StatsTable[counter.question - 1][counter.choice - 1],
                counter.value)
          << c.name;
    }
    // The value of an answer is not used: each entry counts once, so two answers to the same
    // choice are listed twice.
    for (const Counter& answer : c.answers) {
      CountAnswer(answer.question, answer.choice);
    }
    // The file changes after the answers are counted, so the table in memory is stale. In the
    // first case it holds 7 for the first counter, and writing that out would lose the other
    // node's three.
    WriteFile(dir_.File("POLL.STS"), c.meanwhile);
    SaveCounters();
    EXPECT_EQ(ReadFile(dir_.File("POLL.STS")), c.saved) << c.name;
  }
}

TEST_F(StatsTest, AStatsFileRemovedMeanwhileIsMadeAgainWithThisAnswering) {
  WriteFile(dir_.File("POLL.STS"), StatsBytes({{1, 1, 9}}));
  Load(false);
  CountAnswer(1, 2);
  std::remove(dir_.File("POLL.STS").c_str());
  SaveCounters();
  // The 9 read at load must not return: only the increment of choice 2 belongs to this answering,
  // and the missing file contributes zeros.
  EXPECT_EQ(ReadFile(dir_.File("POLL.STS")), StatsBytes({{1, 2, 1}}));
}

}  // namespace
}  // namespace kavrel
