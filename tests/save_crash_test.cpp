// An answering is saved whole or not at all, whatever instant stops the
// door. The door's system calls are followed with ptrace: it is killed on
// entering each system call of a save, found by tracing one save, of a
// save that settles the grown log after its thank-you line, on entering
// each call of a visit that follows a killed save and mends its files, and
// at random points of four saves made at once; one later run
// then reads the files, and they hold the state before the answering or after
// it, never anything between. The same trace shows that every changed file is
// synced before the thank-you line goes out. And a link planted at the
// journal's name or the log's on entering each of those calls leads the
// door nowhere: what it leads to is never written or made.
#include <sys/syscall.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/crash_poll.h"
#include "tests/fixtures.h"
#include "tests/harness.h"
#include "tests/syscall_trace.h"

namespace kavrel::testing {
namespace {

// The save of one answering, traced to its thank-you line.
// Door 0 at its confirmation, its save followed as `*plan` asks (a call
// to be killed at, or one to plant a link at) until it is let go, or with
// `through` on past its thank-you line to its wait for the next key; null
// when it cannot be followed.
std::unique_ptr<DoorProcess> FollowedSave(const TempDir& dir, Traced* plan) {
  auto door = DoorAtConfirmation(dir, 0);
  if (door == nullptr || !Seize(door->pid())) return nullptr;
  door->SendRaw("\r");
  plan->pid = door->pid();
  if (plan->through) {
    FollowVisit(plan, door.get(), "");
    return door;
  }
  std::vector<Traced> traced = {*plan};
  FollowSaves(&traced);
  *plan = traced[0];
  return door;
}

std::vector<Call> TraceOneSave(const TempDir& dir) {
  Traced traced;
  auto door = FollowedSave(dir, &traced);
  if (door == nullptr) return {};
  EXPECT_TRUE(traced.thanked);
  door->Type(" qq");
  EXPECT_EQ(door->WaitExit(), 0);
  return traced.calls;
}

TEST(SaveCrashTest, AKillAtEverySystemCallOfASaveLeavesItWholeOrNone) {
  std::vector<Call> save;
  {
    TempDir dir;
    LayOut(dir, 1);
    save = TraceOneSave(dir);
    ASSERT_FALSE(save.empty()) << "ptrace could not follow the door";
    EXPECT_EQ(AnsweringsIn(ReadState(dir), 1, "the traced save"),
              std::vector<int>{0});
  }
  std::size_t before = 0;
  std::size_t after = 0;
  for (std::size_t k = 0; k < save.size(); ++k) {
    const std::string what = "killed at call " + std::to_string(k) + " of " +
                             std::to_string(save.size());
    TempDir dir;
    LayOut(dir, 1);
    Traced traced;
    traced.kill_at = k;
    ASSERT_NE(FollowedSave(dir, &traced), nullptr) << what;
    ASSERT_TRUE(traced.killed) << what;
    std::vector<int> saved =
        AnsweringsIn(StateAfterALaterRun(dir, k, what), 1, what);
    (saved.empty() ? before : after) += 1;
  }
  // The first calls change nothing yet; the last ones, after the syncs,
  // find the answering saved.
  EXPECT_GT(before, 0u);
  EXPECT_GT(after, 0u);
  std::printf("kill points: %zu (before: %zu, after: %zu)\n", save.size(),
              before, after);
}

// The line write of the thank-you, or -1.
long ThankYou(const std::vector<Call>& calls) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].nr == SYS_write && calls[i].args[0] == 1 &&
        calls[i].data.find("Thank you") != std::string::npos) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

// The save that makes the log pass the size to settle at, killed on
// entering each system call from its confirming key through the settle
// after the thank-you line to the door's wait for the next key: one later
// run finds the answering whole or none, in once it was thanked, and the
// log settled or still sound.
TEST(SaveCrashTest, AKillAtEverySystemCallOfACheckpointLosesNothing) {
  std::vector<Call> calls;
  {
    TempDir dir;
    LayOut(dir, 1);
    LayOutGrownLog(dir);
    Traced traced;
    traced.through = true;
    auto door = FollowedSave(dir, &traced);
    ASSERT_NE(door, nullptr) << "ptrace could not follow the door";
    ASSERT_TRUE(traced.thanked && traced.key_wait) << door->Received();
    calls = traced.calls;
    EXPECT_EQ(AnsweringsIn(ReadState(dir), 1, "the traced checkpoint"),
              std::vector<int>{0});
    EXPECT_EQ(std::filesystem::file_size(dir.File("POLL.WAL")), 0u);
  }
  const long thanks = ThankYou(calls);
  ASSERT_GE(thanks, 0);
  EXPECT_GT(FindLast(calls, SYS_ftruncate, "POLL.WAL"), thanks)
      << "the log is not settled after the thank-you line";
  std::size_t thanked = 0;
  std::size_t settled = 0;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    const std::string what = "checkpoint killed at call " + std::to_string(k) +
                             " of " + std::to_string(calls.size());
    TempDir dir;
    LayOut(dir, 1);
    LayOutGrownLog(dir);
    Traced traced;
    traced.through = true;
    traced.kill_at = k;
    ASSERT_NE(FollowedSave(dir, &traced), nullptr) << what;
    ASSERT_TRUE(traced.killed) << what;
    std::vector<int> saved =
        AnsweringsIn(StateAfterALaterRun(dir, k, what), 1, what);
    if (traced.thanked) {
      ++thanked;
      EXPECT_EQ(saved, std::vector<int>{0}) << what;
    }
    // No log set aside, none that cannot be applied.
    std::string out, err;
    EXPECT_EQ(RunTool(dir.path(), {"check", "POLL.QNR"}, &out, &err), 0)
        << what << ": " << err;
    settled += std::filesystem::file_size(dir.File("POLL.WAL")) == 0 ? 1 : 0;
  }
  EXPECT_GT(thanked, 0u);
  EXPECT_GT(settled, 0u);
  EXPECT_LT(settled, calls.size());
  std::printf("checkpoint kill points: %zu (thanked: %zu, log settled: %zu)\n",
              calls.size(), thanked, settled);
}

// Caller i's whole visit in `dir`, the door traced from its start as
// `*plan` asks, through its end; null when it cannot be followed.
std::unique_ptr<DoorProcess> FollowedVisit(const TempDir& dir, int i,
                                           Traced* plan) {
  DoorOptions options;
  options.args = {"-L" + std::to_string(i) + "/"};
  options.traced = true;
  auto door = std::make_unique<DoorProcess>(dir.path(), options);
  if (!TraceFromStart(door->pid())) return nullptr;
  plan->pid = door->pid();
  plan->from_start = true;
  plan->through = true;
  FollowVisit(plan, door.get(), VisitKeys(i));
  return door;
}

// Lays out in `dir` the files as door 0 leaves them when it is killed in
// its save on entering its last write of a data file: changed in part,
// so that the next program to lock them must mend them.
void LayOutInterruptedSave(const TempDir& dir) {
  long last_write = -1;
  {
    TempDir scratch;
    LayOut(scratch, 2);
    std::vector<Call> save = TraceOneSave(scratch);
    for (const char* file : {"POLL.STS", "POLL.XCL", "POLL.RSP"}) {
      for (long nr : {SYS_write, SYS_pwrite64, SYS_pwritev}) {
        last_write = std::max(last_write, FindLast(save, nr, file));
      }
    }
  }
  ASSERT_GE(last_write, 0) << "ptrace could not follow the door";
  LayOut(dir, 2);
  Traced traced;
  traced.kill_at = static_cast<std::size_t>(last_write);
  ASSERT_NE(FollowedSave(dir, &traced), nullptr);
  ASSERT_TRUE(traced.killed);
  std::vector<int> saved;
  ASSERT_NE(Disagreement(ReadState(dir), 2, &saved), "")
      << "the files need no mending";
}

// A door that starts after another was killed in its save mends the
// files, is killed on entering each system call of its visit in turn, and
// one run after that reads them: each answering is whole or not there,
// and the second caller's is there once he was thanked.
TEST(SaveCrashTest, AKillAtEverySystemCallOfARecoveryLeavesItWholeOrNone) {
  TempDir interrupted;
  LayOutInterruptedSave(interrupted);
  if (HasFatalFailure()) return;
  const auto copy = std::filesystem::copy_options::recursive;
  std::size_t calls = 0;
  {
    TempDir dir;
    std::filesystem::copy(interrupted.path(), dir.path(), copy);
    Traced traced;
    auto door = FollowedVisit(dir, 1, &traced);
    ASSERT_NE(door, nullptr);
    ASSERT_TRUE(traced.thanked && traced.exited) << door->Received();
    EXPECT_EQ(door->WaitExit(), 0);
    calls = traced.calls.size();
    std::vector<int> saved = AnsweringsIn(ReadState(dir), 2, "untouched");
    EXPECT_NE(std::find(saved.begin(), saved.end(), 1), saved.end());
  }
  std::size_t thanked = 0;
  std::size_t second_saved = 0;
  for (std::size_t k = 0; k < calls; ++k) {
    const std::string what = "recovering door killed at call " +
                             std::to_string(k) + " of " + std::to_string(calls);
    TempDir dir;
    std::filesystem::copy(interrupted.path(), dir.path(), copy);
    Traced traced;
    traced.kill_at = k;
    ASSERT_NE(FollowedVisit(dir, 1, &traced), nullptr) << what;
    ASSERT_TRUE(traced.killed) << what;
    std::vector<int> saved =
        AnsweringsIn(StateAfterALaterRun(dir, k, what), 2, what);
    bool second = std::find(saved.begin(), saved.end(), 1) != saved.end();
    if (traced.thanked) {
      EXPECT_TRUE(second) << what;
    }
    thanked += traced.thanked ? 1 : 0;
    second_saved += second ? 1 : 0;
  }
  EXPECT_GT(thanked, 0u);
  EXPECT_LT(second_saved, calls);
  std::printf(
      "recovery kill points: %zu (second answering saved: %zu, thanked: "
      "%zu)\n",
      calls, second_saved, thanked);
}

TEST(SaveCrashTest, FourSavesAtOnceKilledAtRandomPointsLoseNothing) {
  constexpr int kDoors = 4;
  constexpr int kRounds = 12;
  std::mt19937 random(20261224);
  int saved_total = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string what = "round " + std::to_string(round);
    TempDir dir;
    LayOut(dir, kDoors);
    std::vector<std::unique_ptr<DoorProcess>> doors;
    std::vector<Traced> traced(kDoors);
    for (int i = 0; i < kDoors; ++i) {
      doors.push_back(DoorAtConfirmation(dir, i));
      ASSERT_NE(doors.back(), nullptr) << what;
    }
    for (int i = 0; i < kDoors; ++i) {
      ASSERT_TRUE(Seize(doors[i]->pid())) << what;
      traced[i].pid = doors[i]->pid();
      // Past the save's calls, or in them: some doors finish.
      traced[i].kill_at =
          std::uniform_int_distribution<std::size_t>(0, 160)(random);
    }
    for (auto& door : doors) door->SendRaw("\r");
    FollowSaves(&traced);
    for (int i = 0; i < kDoors; ++i) {
      EXPECT_FALSE(traced[i].ended) << what << ": door " << i;
      if (traced[i].thanked) {
        doors[i]->Type(" qq");
        EXPECT_EQ(doors[i]->WaitExit(), 0) << what << ": door " << i;
      }
    }
    std::vector<int> saved =
        AnsweringsIn(StateAfterALaterRun(dir, round, what), kDoors, what);
    // Every door that thanked its caller has its answering in.
    for (int i = 0; i < kDoors; ++i) {
      if (traced[i].thanked) {
        EXPECT_NE(std::find(saved.begin(), saved.end(), i), saved.end())
            << what << ": door " << i;
      }
    }
    saved_total += static_cast<int>(saved.size());
  }
  std::printf("rounds: %d of %d doors, answerings saved: %d\n", kRounds, kDoors,
              saved_total);
}

// The answering's record is in the log and on the disk before the first
// change of a data file, and that sync is the save's only one: the data
// files are written after it, without a sync, before the thank-you line.
TEST(SaveCrashTest, TheThankYouLineComesAfterTheLogsOneSync) {
  TempDir dir;
  LayOut(dir, 1);
  std::vector<Call> save = TraceOneSave(dir);
  ASSERT_FALSE(save.empty()) << "ptrace could not follow the door";
  const long thanks = static_cast<long>(save.size()) - 1;
  long log_written = Find(save, 0, SYS_pwrite64, "POLL.WAL");
  long log_synced = Find(save, 0, SYS_fdatasync, "POLL.WAL");
  ASSERT_GE(log_written, 0);
  EXPECT_LT(log_written, log_synced);
  for (const char* file : {"POLL.STS", "POLL.XCL", "POLL.RSP"}) {
    long written = Find(save, 0, SYS_pwrite64, file);
    ASSERT_GE(written, 0) << file;
    EXPECT_LT(log_synced, written) << file;
    EXPECT_LT(written, thanks) << file;
  }
  long syncs = 0;
  for (const Call& call : save) {
    syncs += call.nr == SYS_fsync || call.nr == SYS_fdatasync ||
             call.nr == SYS_sync_file_range || call.nr == SYS_msync ||
             call.nr == SYS_syncfs || call.nr == SYS_sync;
  }
  EXPECT_EQ(syncs, 1);
  EXPECT_NE(save[thanks].data.find("Thank you"), std::string::npos);
}

// A name in the data folder at which a link is planted, and what the
// sysop is told of a link there.
struct PlantedAt {
  const char* name;
  const char* what;  // "journal", "log"
};

const PlantedAt kPlantedAt[] = {{"POLL.JNL", "journal"}, {"POLL.WAL", "log"}};

std::string SetAsideLine(const PlantedAt& at) {
  const std::string name = at.name;
  return "the " + std::string(at.what) + " '" + name +
         "' is set aside unapplied as '" + name +
         ".bad': it is a symbolic link; the data files beside it are not "
         "changed until that is removed\n";
}

std::string RefusedLine(const PlantedAt& at) {
  return "'" + std::string(at.name) + ".bad' holds a " + at.what +
         " set aside unapplied: the data files beside "
         "it are not changed until it is removed\n";
}

// A link is planted at the journal's name, or at the log's, on entering
// each system call of a save in turn, alternately to a file outside the
// folder and to a name there that nothing has. The door never writes that
// file nor makes that name; its caller is told either way. A link that is
// there when the save looks for a journal or opens the log is set aside,
// with its line, and the save is refused; one planted once the log is
// open is never opened, since the save writes the log it holds open, and
// is set aside, with its line, by the next run.
TEST(SaveCrashTest, ALinkPlantedAtTheJournalOrTheLogAtEveryCallLeadsNowhere) {
  std::size_t calls = 0;
  {
    TempDir dir;
    LayOut(dir, 1);
    calls = TraceOneSave(dir).size();
    ASSERT_GT(calls, 0u) << "ptrace could not follow the door";
  }
  for (const PlantedAt& at : kPlantedAt) {
    const std::string name = at.name;
    std::size_t thanked = 0;
    std::size_t refused = 0;
    for (std::size_t k = 0; k < calls; ++k) {
      const bool dangling = k % 2 == 1;
      const std::string what = "link at " + name + " planted at call " +
                               std::to_string(k) +
                               (dangling ? ", dangling" : "");
      TempDir dir;
      LayOut(dir, 1);
      TempDir outside;
      WriteFile(outside.File("TARGET"), "precious");
      Traced traced;
      traced.plant_at = k;
      traced.link = dir.File(name);
      traced.target = outside.File(dangling ? "NONE" : "TARGET");
      auto door = FollowedSave(dir, &traced);
      ASSERT_NE(door, nullptr) << what;
      ASSERT_TRUE(traced.thanked || traced.refused) << what;
      door->Type(" ");
      if (door->WaitIdle()) door->Type("qq");
      int exit_code = door->WaitExit();
      std::string sysop = door->Stderr();
      if (traced.thanked) {
        ++thanked;
        EXPECT_EQ(exit_code, 0) << what;
        EXPECT_EQ(sysop, "") << what;
      } else {
        // Planted before the save looked at the file: the link is set
        // aside, and saves wait for the sysop. (No save makes either
        // file: the log is made before it, at the questionnaire's start.)
        ++refused;
        EXPECT_EQ(exit_code, 0) << what;
        EXPECT_EQ(sysop,
                  "Kavrel: " + SetAsideLine(at) + "Kavrel: " + RefusedLine(at))
            << what;
        EXPECT_EQ(std::filesystem::read_symlink(dir.File(name + ".bad")),
                  traced.target)
            << what;
      }
      const bool left = std::filesystem::is_symlink(dir.File(name));
      std::string out, err;
      EXPECT_EQ(RunTool(dir.path(), {"export", "POLL"}, &out, &err), 0) << what;
      EXPECT_EQ(err, left ? "kavrel-tool: " + SetAsideLine(at) : "") << what;
      std::vector<int> saved = AnsweringsIn(ReadState(dir), 1, what);
      EXPECT_EQ(saved.empty(), traced.refused) << what;
      EXPECT_EQ(ReadFile(outside.File("TARGET")), "precious") << what;
      EXPECT_FALSE(FileExists(outside.File("NONE"))) << what;
    }
    EXPECT_GT(thanked, 0u) << name;
    EXPECT_GT(refused, 0u) << name;
    std::printf("link points at %s: %zu (thanked: %zu, refused: %zu)\n",
                at.name, calls, thanked, refused);
  }
}

}  // namespace
}  // namespace kavrel::testing
