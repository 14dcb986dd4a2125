// An answering is saved whole or not at all, whatever instant stops the
// door. The door's system calls are followed with ptrace: it is killed on
// entering each system call of a save, found by tracing one save, and at
// random points of four saves made at once; one later run then reads the
// files, and they hold the state before the answering or after it, never
// anything between. The same trace shows that every changed file is
// synced before the thank-you line goes out. And a link planted at the
// journal's name on entering each of those calls leads the door nowhere:
// what it leads to is never written or made.
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {
namespace {

// One system call as the door entered it.
struct Call {
  long nr = -1;
  std::uint64_t args[6] = {};
  std::string path;  // the file it names: a path argument, or its descriptor
  std::string data;  // for a write: the first bytes written
};

// A door whose system calls are followed from its confirming key on. The
// calls after it has read that key are its save's, up to and with the
// write of the thank-you line. It is killed on entering call `kill_at`
// (counted from 0), or left to run on at the thank-you line.
struct Traced {
  pid_t pid = -1;
  std::size_t kill_at = static_cast<std::size_t>(-1);
  // On entering call `plant_at`, whatever is at `link` is removed, as
  // anyone who may write in the folder can, and a link to `target` put
  // there. The door is followed on to its thank-you line or its line
  // that the answers could not be saved.
  std::size_t plant_at = static_cast<std::size_t>(-1);
  std::string link, target;
  std::vector<Call> calls;
  bool key_read = false;
  bool killed = false;
  bool thanked = false;
  bool refused = false;
  bool ended = false;  // ended by itself while traced: a fault
};

std::string ReadMemory(pid_t pid, std::uint64_t address, std::size_t size) {
  std::string bytes(size, '\0');
  iovec local{bytes.data(), size};
  iovec remote{reinterpret_cast<void*>(address), size};
  ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

std::string PathArgument(pid_t pid, std::uint64_t address) {
  std::string bytes = ReadMemory(pid, address, 256);
  return bytes.substr(0, bytes.find('\0'));
}

std::string DescriptorPath(pid_t pid, std::uint64_t fd) {
  if (fd > 1024) return "";
  char target[512];
  std::string link =
      "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
  return size > 0 ? std::string(target, static_cast<std::size_t>(size)) : "";
}

Call EnteredCall(pid_t pid, const __ptrace_syscall_info& info) {
  Call call;
  call.nr = static_cast<long>(info.entry.nr);
  std::copy(info.entry.args, info.entry.args + 6, call.args);
  if (call.nr == SYS_openat || call.nr == SYS_unlinkat ||
      call.nr == SYS_newfstatat) {
    call.path = PathArgument(pid, call.args[1]);
  } else if (call.nr == SYS_unlink) {
    call.path = PathArgument(pid, call.args[0]);
  } else {
    call.path = DescriptorPath(pid, call.args[0]);
  }
  if (call.nr == SYS_write || call.nr == SYS_pwrite64) {
    call.data = ReadMemory(pid, call.args[1],
                           std::min<std::uint64_t>(call.args[2], 4096));
  }
  return call;
}

bool Seize(pid_t pid) {
  if (ptrace(PTRACE_SEIZE, pid, 0, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) !=
      0) {
    return false;
  }
  int status = 0;
  return ptrace(PTRACE_INTERRUPT, pid, 0, 0) == 0 &&
         waitpid(pid, &status, __WALL) == pid && WIFSTOPPED(status);
}

// Takes one stop of `door`; false when the door is no longer traced.
bool HandleStop(Traced* door, int status) {
  if (WIFEXITED(status) || WIFSIGNALED(status)) {
    door->ended = true;
    return false;
  }
  int signal = WSTOPSIG(status);
  int inject = 0;
  if (signal == (SIGTRAP | 0x80)) {
    __ptrace_syscall_info info{};
    ptrace(PTRACE_GET_SYSCALL_INFO, door->pid, sizeof info, &info);
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      Call call = EnteredCall(door->pid, info);
      if (!door->key_read) {
        door->key_read = call.nr == SYS_read && call.args[0] == 0;
      } else {
        door->calls.push_back(call);
        if (door->calls.size() - 1 == door->kill_at) {
          kill(door->pid, SIGKILL);
          waitpid(door->pid, &status, __WALL);
          door->killed = true;
          return false;
        }
        if (door->calls.size() - 1 == door->plant_at) {
          unlink(door->link.c_str());
          symlink(door->target.c_str(), door->link.c_str());
        }
        bool line = call.nr == SYS_write && call.args[0] == 1;
        door->thanked =
            line && call.data.find("Thank you") != std::string::npos;
        door->refused =
            line && call.data.find("could not be saved") != std::string::npos;
        if (door->thanked || door->refused) {
          ptrace(PTRACE_DETACH, door->pid, 0, 0);
          return false;
        }
      }
    }
  } else if ((status >> 16) == 0) {
    inject = signal;  // a signal for the door itself, such as a lock tick
  }
  ptrace(PTRACE_SYSCALL, door->pid, 0, inject);
  return true;
}

// Follows the doors, which wait for their confirming key (already on its
// way), until each is killed or has sent its thank-you line.
void FollowSaves(std::vector<Traced>* doors) {
  std::size_t active = 0;
  for (Traced& door : *doors) {
    ptrace(PTRACE_SYSCALL, door.pid, 0, 0);
    ++active;
  }
  while (active > 0) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, __WALL);
    if (pid < 0) break;
    for (Traced& door : *doors) {
      if (door.pid == pid && !HandleStop(&door, status)) --active;
    }
  }
}

// The data files, as one state.
struct State {
  std::string stats, list, responses;
  bool journal = false;
};

State ReadState(const TempDir& dir) {
  return {ReadFile(dir.File("POLL.STS")), ReadFile(dir.File("POLL.XCL")),
          ReadFile(dir.File("POLL.RSP")), FileExists(dir.File("POLL.JNL"))};
}

std::vector<std::string> Records(const std::string& file) {
  std::vector<std::string> records;
  for (std::size_t at = 0; at + 50 <= file.size(); at += 50) {
    records.push_back(file.substr(at, 50));
  }
  return records;
}

// Question 1 has four choices: caller i takes choice i + 1, and his record
// holds i + 1 at question 1, so that each answering can be told apart.
const char kQnr[] =
    "* Which area?\r\n+0,Files\r\n+0,Messages\r\n+0,Doors\r\n+0,Chat\r\n\r\n";

// Before the answerings: counts from earlier callers, a list whose end is
// a Ctrl-Z and old text (an answering's line replaces them), and three
// records.
const std::string kListBefore = "Jane Roe\r\nMax\r\n\x1aold text";
const std::string kListKept = "Jane Roe\r\nMax\r\n";

std::string StatsBefore() {
  std::string stats(1000, '\0');
  stats[0] = 2;
  stats[2] = 1;
  return stats;
}

std::string RecordsBefore() {
  return std::string(50, '\x0a') + std::string(50, '\x0b') +
         std::string(50, '\x0c');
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

// Door i started, with caller i's answer chosen, at the confirmation.
std::unique_ptr<DoorProcess> DoorAtConfirmation(const TempDir& dir, int i) {
  DoorOptions options;
  options.args = {"-L" + std::to_string(i) + "/"};
  auto door = std::make_unique<DoorProcess>(dir.path(), options);
  door->Type("1a");
  door->Type(std::string(1, static_cast<char>('a' + i)));
  if (!door->WaitFor("[Yes]/No?") || !door->WaitIdle()) return nullptr;
  return door;
}

// Which of the callers' answerings the files hold, checking that each is
// whole: counted, listed and recorded, or none of these; that the other
// records are the earlier ones, none lost or twice; and that no journal
// is left. Empty with a failure when the files disagree.
std::vector<int> AnsweringsIn(const State& state, int callers,
                              const std::string& what) {
  std::vector<int> saved;
  EXPECT_FALSE(state.journal) << what;
  std::string stats = StatsBefore();
  std::string list = kListKept;
  std::vector<std::string> records = Records(RecordsBefore());
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < state.list.size()) {
    std::size_t end = state.list.find("\r\n", at);
    if (end == std::string::npos) break;
    lines.push_back(state.list.substr(at, end - at));
    at = end + 2;
  }
  std::vector<std::string> stored = Records(state.responses);
  for (int i = 0; i < callers; ++i) {
    bool counted = state.stats[2 * i] != StatsBefore()[2 * i];
    bool listed = std::count(lines.begin(), lines.end(), CallerName(i)) == 1;
    std::string record =
        std::string(1, static_cast<char>(i + 1)) + std::string(49, '\0');
    long recorded = std::count(stored.begin(), stored.end(), record);
    EXPECT_EQ(counted, listed) << what << ": caller " << i;
    EXPECT_EQ(recorded, listed ? 1 : 0) << what << ": caller " << i;
    if (counted) stats[2 * i] = static_cast<char>(stats[2 * i] + 1);
    if (listed) {
      saved.push_back(i);
      records.push_back(record);
    }
  }
  EXPECT_EQ(state.stats, stats) << what;
  EXPECT_EQ(state.list.size() == kListBefore.size(), saved.empty()) << what;
  if (saved.empty()) {
    EXPECT_EQ(state.list, kListBefore) << what;
    EXPECT_EQ(state.responses, RecordsBefore()) << what;
  } else {
    EXPECT_TRUE(state.list.starts_with(kListKept)) << what;
    EXPECT_EQ(lines.size(), 2 + saved.size()) << what;
    std::sort(records.begin(), records.end());
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, records) << what;
    EXPECT_EQ(state.responses.size(), 50 * records.size()) << what;
  }
  return saved;
}

// The run after the kill, which undoes the save that was stopped before
// it reads anything: in turn the export, the -W report, and a caller's
// results view.
State StateAfterALaterRun(const TempDir& dir, std::size_t turn,
                          const std::string& what) {
  std::string out, err;
  if (turn % 3 == 0) {
    EXPECT_EQ(RunTool(dir.path(), {"export", "POLL"}, &out, &err), 0)
        << what << ": " << err;
  } else if (turn % 3 == 1) {
    DoorOptions report;
    report.args = {"-Wpoll"};
    EXPECT_EQ(RunDoorToEnd(dir.path(), report, &err, &out), 0)
        << what << ": " << err;
  } else {
    DoorOptions visit;
    visit.args = {"-L0/"};
    DoorProcess door(dir.path(), visit);
    door.Type("1s");
    EXPECT_TRUE(door.WaitFor("user(s) have answered")) << what;
    door.HangUp();
    EXPECT_EQ(door.WaitExit(), 0) << what;
  }
  return ReadState(dir);
}

// The save of one answering, traced to its thank-you line.
// Door 0 at its confirmation, its save followed as `*plan` asks (a call
// to be killed at, or one to plant a link at) until it is let go; null
// when it cannot be followed.
std::unique_ptr<DoorProcess> FollowedSave(const TempDir& dir, Traced* plan) {
  auto door = DoorAtConfirmation(dir, 0);
  if (door == nullptr || !Seize(door->pid())) return nullptr;
  door->SendRaw("\r");
  plan->pid = door->pid();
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

std::string Base(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

// The index of the first call at or after `from` that `nr` makes on the
// file named `name` (a base name, or "" for any), or -1.
long Find(const std::vector<Call>& calls, std::size_t from, long nr,
          const std::string& name) {
  for (std::size_t i = from; i < calls.size(); ++i) {
    if (calls[i].nr == nr && (name.empty() || Base(calls[i].path) == name)) {
      return static_cast<long>(i);
    }
  }
  return -1;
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

const std::string kSetAside =
    "Kavrel: the journal 'POLL.JNL' is set aside unapplied as 'POLL.JNL.bad': "
    "it is a symbolic link; the data files beside it are not changed until "
    "that is removed\n";
const std::string kRefused =
    "Kavrel: 'POLL.JNL.bad' holds a journal set aside unapplied: the data "
    "files beside it are not changed until it is removed\n";

// A link is planted at the journal's name on entering each system call of
// a save in turn, alternately to a file outside the folder and to a name
// there that nothing has. The door never writes that file nor makes that
// name; its caller is told either way; a save refused by the link leaves
// nothing written and tells the sysop, and a link left after a save is
// set aside, with its line, by the next run.
TEST(SaveCrashTest, ALinkPlantedAtTheJournalAtEveryCallLeadsNowhere) {
  std::size_t calls = 0;
  {
    TempDir dir;
    LayOut(dir, 1);
    calls = TraceOneSave(dir).size();
    ASSERT_GT(calls, 0u) << "ptrace could not follow the door";
  }
  std::size_t thanked = 0;
  std::size_t refused = 0;
  for (std::size_t k = 0; k < calls; ++k) {
    const bool dangling = k % 2 == 1;
    const std::string what = "link planted at call " + std::to_string(k) +
                             (dangling ? ", dangling" : "");
    TempDir dir;
    LayOut(dir, 1);
    TempDir outside;
    WriteFile(outside.File("TARGET"), "precious");
    Traced traced;
    traced.plant_at = k;
    traced.link = dir.File("POLL.JNL");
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
    } else if (exit_code == ELOOP) {
      // Planted before the journal was made: the save stops there.
      ++refused;
      EXPECT_EQ(sysop,
                "Kavrel: 'POLL.JNL' is a symbolic link: link the data folder, "
                "not its files\n")
          << what;
    } else {
      // Planted before the save looked for a journal: it is set aside,
      // and saves wait for the sysop.
      ++refused;
      EXPECT_EQ(exit_code, 0) << what;
      EXPECT_EQ(sysop, kSetAside + kRefused) << what;
    }
    const bool left = std::filesystem::is_symlink(dir.File("POLL.JNL"));
    std::string out, err;
    EXPECT_EQ(RunTool(dir.path(), {"export", "POLL"}, &out, &err), 0) << what;
    EXPECT_EQ(err, left ? "kavrel-tool: " + kSetAside.substr(8) : "") << what;
    std::vector<int> saved = AnsweringsIn(ReadState(dir), 1, what);
    EXPECT_EQ(saved.empty(), traced.refused) << what;
    EXPECT_EQ(ReadFile(outside.File("TARGET")), "precious") << what;
    EXPECT_FALSE(FileExists(outside.File("NONE"))) << what;
  }
  EXPECT_GT(thanked, 0u);
  EXPECT_GT(refused, 0u);
  std::printf("link points: %zu (thanked: %zu, refused: %zu)\n", calls, thanked,
              refused);
}

}  // namespace
}  // namespace kavrel::testing
