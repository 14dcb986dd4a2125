/*
 * Checks where a new response lands in the file and what becomes of the record it displaces. Store
 * fills the shared ResponseRecord with one repeated byte and saves it, so a whole record can be
 * recognised by its value, and Records cuts the file back into such pieces for comparison.
 */
#include "records/response.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/fixtures.h"

namespace kavrel {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class ResponseTest : public ::testing::Test {
 protected:
  // The file exists but is empty, so the first save takes the branch for zero records.
  void SetUp() override { WriteFile(ResponseFile(), ""); }

  std::string ResponseFile() const { return dir_.File("POLL.RSP"); }

  // Stores a response whose every answer is `answer`; returns its bytes.
  std::string Store(char answer) {
    for (int q = 1; q <= kMaxQuestions; ++q) RecordChoice(q, answer);
    testing::SaveOnly(testing::SavePart::kResponse, dir_.File("POLL"));
    return std::string(kResponseRecordSize, answer);
  }

  TempDir dir_;
};

std::vector<std::string> Records(const std::string& file) {
  std::vector<std::string> records;
  // Only whole records are returned; a shorter remainder is dropped.
  for (std::size_t i = 0; i + kResponseRecordSize <= file.size();
       i += kResponseRecordSize) {
    records.push_back(file.substr(i, kResponseRecordSize));
  }
  return records;
}

TEST_F(ResponseTest, FirstTwoResponsesGoToRecordZero) {
  const std::string first = Store(1);
  EXPECT_EQ(ReadFile(ResponseFile()), first);

  const std::string second = Store(2);
  // With one record in the file the draw can only give place 0, so the order is certain despite
  // the random seed.
  EXPECT_EQ(ReadFile(ResponseFile()), second + first);
}

TEST_F(ResponseTest, NewRecordTakesAPlaceWhoseRecordMovesToTheEnd) {
  constexpr int kOld = 10;
  std::string file;
  for (int i = 0; i < kOld; ++i) {
    file += std::string(kResponseRecordSize, static_cast<char>(i + 1));
  }
  const std::vector<std::string> old = Records(file);
  std::set<std::size_t> places;
  for (int run = 0; run < 100; ++run) {
    WriteFile(ResponseFile(), file);
    // 0xEE differs from the old fill bytes 1 to 10, so the search below cannot mistake an old
    // record for the new one.
    const std::string added = Store(static_cast<char>(0xEE));
    const std::string stored = ReadFile(ResponseFile());
    ASSERT_EQ(stored.size(), (kOld + 1) * kResponseRecordSize);
    const std::vector<std::string> now = Records(stored);
    std::size_t place = 0;
    while (place < old.size() && now[place] != added) ++place;
    ASSERT_LT(place, old.size()) << "new record not among the old places";
    for (std::size_t i = 0; i < old.size(); ++i) {
      if (i != place) {
        EXPECT_EQ(now[i], old[i]) << "record " << i;
      }
    }
    EXPECT_EQ(now[kOld], old[place]) << "displaced record at the end";
    places.insert(place);
  }
  // A uniform draw over ten places would hit a single place in all 100 runs with a chance of about
  // 1 in 10^99.
  EXPECT_GT(places.size(), 1u) << "every response went to the same place";
}

}  // namespace
}  // namespace kavrel
