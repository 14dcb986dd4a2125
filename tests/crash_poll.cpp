/*
 * Builds a poll's data files in a known state, brings doors to the moment of a save, and judges
 * what the files hold afterwards. LayOut comes first, since LayOutGrownLog reads the stats file it
 * writes and the doors need its menu and caller folders. ReadState, or StateAfterALaterRun once
 * another program has run, then hands a State to Disagreement. That function works out the
 * expected bytes from the same starting data that LayOut wrote, so a change to that data reaches
 * both sides.
 */
#include "tests/crash_poll.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "gtest/gtest.h"
#include "platform/files.h"
#include "records/log.h"

namespace kavrel::testing {
namespace {

// Question 1 has four choices: caller i takes choice i + 1, and his record
// holds i + 1 at question 1, so that each answering can be told apart.
const char kQnr[] =
    "* Which area?\r\n+0,Files\r\n+0,Messages\r\n+0,Doors\r\n+0,Chat\r\n\r\n";

// Before the answerings: counts from earlier callers, a list whose end is
// a Ctrl-Z and old text (an answering's line replaces them), and three
// records.
const std::string kListBefore = "Jane Roe\r\nMax\r\n\x1aold text";
const std::string kListKept = "Jane Roe\r\nMax\r\n";

// Counters lie two bytes apart: byte 0 gives choice 1 a count of 2, byte 2 gives choice 2 a count
// of 1.
std::string StatsBefore() {
  std::string stats(1000, '\0');
  stats[0] = 2;
  stats[2] = 1;
  return stats;
}

// The fill bytes 10, 11 and 12 differ from one another and from an answering's record, so a lost
// or doubled record shows.
std::string RecordsBefore() {
  return std::string(50, '\x0a') + std::string(50, '\x0b') +
         std::string(50, '\x0c');
}

// A tail shorter than 50 bytes is dropped here; Disagreement compares the file's size to catch
// one.
std::vector<std::string> Records(const std::string& file) {
  std::vector<std::string> records;
  for (std::size_t at = 0; at + 50 <= file.size(); at += 50) {
    records.push_back(file.substr(at, 50));
  }
  return records;
}

// Text after the last line end is no line, so "old text" behind the Ctrl-Z is not counted as a
// name.
std::vector<std::string> Lines(const std::string& list) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find("\r\n", at);
    if (end == std::string::npos) break;
    lines.push_back(list.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

}  // namespace

State ReadState(const TempDir& dir) {
  return {ReadFile(dir.File("POLL.STS")), ReadFile(dir.File("POLL.XCL")),
          ReadFile(dir.File("POLL.RSP")), FileExists(dir.File("POLL.JNL"))};
}

void LayOutGrownLog(const TempDir& dir) {
  const std::string stats = ReadFile(dir.File("POLL.STS"));
  const std::uint64_t sizes[3] = {kLeftAlone, kLeftAlone, kLeftAlone};
  // A record of n bytes of the stats file is this much longer than n.
  const std::uint64_t framing = LogRecordBytes(sizes, {{0, 0, ""}}, 1).size();
  std::string log = LogHeadBytes(platform::BootId());
  const std::uint64_t room = kLogSizeToSettle - 1 - log.size();
  const std::uint64_t whole = framing + stats.size();
  // Rounded up, so that no record needs more bytes than the stats file has; substr would cut it
  // short and the log would miss its size.
  const std::uint64_t records = (room + whole - 1) / whole;
  for (std::uint64_t r = 0; r < records; ++r) {
    // The first room % records records take one byte more, which makes the sum exactly room: 2500
    // over 3 records gives 834, 833 and 833.
    const std::uint64_t size = room / records + (r < room % records ? 1 : 0);
    log += LogRecordBytes(sizes, {{0, 0, stats.substr(0, size - framing)}}, 1);
  }
  WriteFile(dir.File("POLL.WAL"), log);
  chmod(dir.File("POLL.WAL").c_str(), 0600);
}

std::string CallerName(int i) { return "Caller " + std::to_string(i); }

void LayOut(const TempDir& dir, int callers) {
  WriteFile(dir.File("kavrel.mnu"), "+1-Poll\r\nPOLL\r\n");
  WriteFile(dir.File("POLL.QNR"), kQnr);
  WriteFile(dir.File("POLL.STS"), StatsBefore());
  WriteFile(dir.File("POLL.XCL"), kListBefore);
  WriteFile(dir.File("POLL.RSP"), RecordsBefore());
  for (int i = 0; i < callers; ++i) {
    std::string folder = dir.File(std::to_string(i));
    mkdir(folder.c_str(), 0700);
    WriteFile(folder + "/lastuser.bbs",
              UserRecordBytes(CallerName(i), 2400, false, 24));
  }
}

// Nothing is confirmed yet: the test must still send the Enter. i goes from 0 to 3, as the
// question has choices a to d.
std::unique_ptr<DoorProcess> DoorAtConfirmation(const TempDir& dir, int i) {
  DoorOptions options;
  options.args = {"-L" + std::to_string(i) + "/"};
  auto door = std::make_unique<DoorProcess>(dir.path(), options);
  door->Type("1a");
  door->Type(std::string(1, static_cast<char>('a' + i)));
  if (!door->WaitFor("[Yes]/No?") || !door->WaitIdle()) return nullptr;
  return door;
}

std::string VisitKeys(int i) {
  return "1a" + std::string(1, static_cast<char>('a' + i)) + "\r qq";
}

// Returns at the first disagreement, so `saved` may then lack later callers.
std::string Disagreement(const State& state, int callers,
                         std::vector<int>* saved) {
  saved->clear();
  if (state.journal) return "a journal is left";
  if (state.stats.size() != StatsBefore().size()) return "the counters' size";
  std::string stats = StatsBefore();
  std::vector<std::string> records = Records(RecordsBefore());
  std::vector<std::string> lines = Lines(state.list);
  std::vector<std::string> stored = Records(state.responses);
  for (int i = 0; i < callers; ++i) {
    const std::string caller = "caller " + std::to_string(i);
    // Choice i + 1 of question 1: its counter's first byte.
    const std::size_t counter = 2 * static_cast<std::size_t>(i);
    // Any change counts here; the comparison after the loop demands exactly one more. For caller
    // 0, byte 0 must go from 2 to 3, and a 4 fails there.
    bool counted = state.stats[counter] != stats[counter];
    bool listed = std::count(lines.begin(), lines.end(), CallerName(i)) == 1;
    std::string record =
        std::string(1, static_cast<char>(i + 1)) + std::string(49, '\0');
    long recorded = std::count(stored.begin(), stored.end(), record);
    if (counted != listed) return caller + ": counted and listed differ";
    if (recorded != (listed ? 1 : 0)) {
      return caller + ": recorded " + std::to_string(recorded) + " times";
    }
    if (counted) stats[counter] = static_cast<char>(stats[counter] + 1);
    if (listed) {
      saved->push_back(i);
      records.push_back(record);
    }
  }
  if (state.stats != stats) return "other counters changed";
  // The list starts at 24 bytes. One answering cuts it to 15 and adds a 10-byte line, making 25,
  // so an unchanged size must mean that nobody was saved.
  if ((state.list.size() == kListBefore.size()) != saved->empty()) {
    return "the list's size";
  }
  if (saved->empty()) {
    if (state.list != kListBefore) return "the list changed";
    if (state.responses != RecordsBefore()) return "the records changed";
    return "";
  }
  if (!state.list.starts_with(kListKept)) return "the earlier names changed";
  if (lines.size() != 2 + saved->size()) return "other names listed";
  // Sorted because a save may put its record in an earlier one's place and move that one to the
  // end; only the order is free.
  std::sort(records.begin(), records.end());
  std::sort(stored.begin(), stored.end());
  if (stored != records) return "other records changed";
  if (state.responses.size() != 50 * records.size()) return "the records' size";
  return "";
}

std::vector<int> AnsweringsIn(const State& state, int callers,
                              const std::string& what) {
  std::vector<int> saved;
  EXPECT_EQ(Disagreement(state, callers, &saved), "") << what;
  return saved;
}

// Turn 2 of each three visits as caller 0, so LayOut must have made at least one caller.
State StateAfterALaterRun(const TempDir& dir, std::size_t turn,
                          const std::string& what,
                          const std::string& boot_id_file) {
  std::string out, err;
  DoorOptions options;
  options.boot_id_file = boot_id_file;
  if (turn % 3 == 0) {
    options.binary = KAVREL_TOOL_BINARY;
    options.args = {"export", "POLL"};
    EXPECT_EQ(RunDoorToEnd(dir.path(), options, &err, &out), 0)
        << what << ": " << err;
  } else if (turn % 3 == 1) {
    options.args = {"-Wpoll"};
    EXPECT_EQ(RunDoorToEnd(dir.path(), options, &err, &out), 0)
        << what << ": " << err;
  } else {
    options.args = {"-L0/"};
    DoorProcess door(dir.path(), options);
    door.Type("1s");
    EXPECT_TRUE(door.WaitFor("user(s) have answered")) << what;
    door.HangUp();
    EXPECT_EQ(door.WaitExit(), 0) << what;
  }
  // Read only after the run has ended, so its changes are complete.
  return ReadState(dir);
}

}  // namespace kavrel::testing
