/*
 * Checks the journal's bytes in both directions with one small sample. Encoding is compared with
 * bytes built separately by the test fixtures, and decoding is then tried on the encoder's own
 * output, part by part. A last table covers the recognition of the mark.
 */
#include "base/journal_format.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fixtures.h"

namespace kavrel {
namespace {

// The list file stays untouched between two touched ones, so flags or sizes stored in the wrong
// order would show. The two regions differ in length, offset and file for the same reason.
Journal TwoRegions() {
  Journal journal;
  journal.touched[kStatsFile] = true;
  journal.touched[kResponseFile] = true;
  journal.old_size[kStatsFile] = 1004;
  journal.old_size[kResponseFile] = 100;
  journal.saved = {{kStatsFile, 0, "\x05\x05"}, {kResponseFile, 50, "abc"}};
  return journal;
}

// The test's own builder follows the documented layout byte by byte.
TEST(JournalFormatTest, TheBytesAreTheDocumentedLayout) {
  EXPECT_EQ(EncodeJournal(TwoRegions()),
            testing::JournalBytes(
                {true, false, true}, {1004, 0, 100},
                {{kStatsFile, 0, "\x05\x05"}, {kResponseFile, 50, "abc"}}));
}

TEST(JournalFormatTest, ThePartsDecodeBackToTheirFields) {
  const std::string bytes = EncodeJournal(TwoRegions());
  Journal head;
  ASSERT_EQ(DecodeJournalHead(bytes.substr(0, kJournalHeadSize), &head), 2u);
  for (int i = 0; i < kDataFileCount; ++i) {
    EXPECT_EQ(head.touched[i], TwoRegions().touched[i]) << i;
    EXPECT_EQ(head.old_size[i], TwoRegions().old_size[i]) << i;
  }
  // The second region's head follows the first one's two old bytes: 39 + 13 + 2 puts it at byte
  // 54.
  const std::size_t second = kJournalHeadSize + kRegionHeadSize + 2;
  const RegionHead regions[] = {
      DecodeRegionHead(bytes.substr(kJournalHeadSize, kRegionHeadSize)),
      DecodeRegionHead(bytes.substr(second, kRegionHeadSize))};
  EXPECT_EQ(regions[0].file, 0u);
  EXPECT_EQ(regions[0].offset, 0u);
  EXPECT_EQ(regions[0].length, 2u);
  EXPECT_EQ(regions[1].file, 2u);
  EXPECT_EQ(regions[1].offset, 50u);
  EXPECT_EQ(regions[1].length, 3u);
  // The check value covers all but the last four bytes, which hold the value itself.
  const std::size_t body = bytes.size() - kCheckSize;
  EXPECT_EQ(DecodeCheck(bytes.substr(body)),
            ExtendCheck(kCheckStart, bytes.substr(0, body)));
}

TEST(JournalFormatTest, OnlyTheMarkOrAPartOfItBeginsAJournal) {
  struct Case {
    const char* name;
    std::string bytes;
    bool begins;
  };
  const Case cases[] = {
      {"an empty file", "", true},
      {"a part of the mark", "KVRL", true},
      {"the mark and more", "KVRLJNL1\x01\x02", true},
      {"another mark", "KVRLJNL2", false},
      {"the mark after a byte", "xKVRLJNL1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BeginsAsJournal(c.bytes), c.begins) << c.name;
  }
}

}  // namespace
}  // namespace kavrel
