#ifndef KAVREL_TESTS_DATA_FILES_FIXTURE_H_
#define KAVREL_TESTS_DATA_FILES_FIXTURE_H_

// The data files of one questionnaire, POLL, in a folder of their own, for
// the tests of the changes made whole: a stats file of 1004 bytes, a list
// of 15 ending in a Ctrl-Z and old text, a response file of 100.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/data_files.h"
#include "tests/fixtures.h"

namespace kavrel::testing {

inline const std::string kFixtureStats = std::string(1000, '\x01') + "tail";
inline const std::string kFixtureList = "Alice\r\n\x1aold end";
inline const std::string kFixtureRecords = std::string(100, '\x02');

class DataFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { LayOut(); }

  // The files as they are at the start.
  void LayOut() {
    WriteFile(dir_.File("POLL.STS"), kFixtureStats);
    WriteFile(dir_.File("POLL.XCL"), kFixtureList);
    WriteFile(dir_.File("POLL.RSP"), kFixtureRecords);
  }

  std::string Base() const { return dir_.File("POLL"); }

  // Takes the exclusive locks of the files, and nothing else.
  void Lock(DataFiles* files) {
    LockRequest request;
    request.kind = platform::LockKind::kExclusive;
    Error err;
    ASSERT_EQ(LockDataFiles(Base(), request, files, &err),
              platform::LockWait::kLocked)
        << err.message;
  }

  std::vector<std::string> Files() const {
    return {ReadFile(dir_.File("POLL.STS")), ReadFile(dir_.File("POLL.XCL")),
            ReadFile(dir_.File("POLL.RSP"))};
  }

  TempDir dir_;
};

// A change of every kind: an overwrite, a growth, a cut.
inline Change EveryKind() {
  Change change;
  change.writes.push_back({kStatsFile, 0, std::string(1000, '\x07')});
  change.writes.push_back({kListFile, 7, "Bob\r\n"});
  change.new_size[kListFile] = 12;
  change.writes.push_back({kResponseFile, 100, std::string(50, '\x02')});
  change.writes.push_back({kResponseFile, 50, std::string(50, '\x09')});
  return change;
}

}  // namespace kavrel::testing

#endif  // KAVREL_TESTS_DATA_FILES_FIXTURE_H_
