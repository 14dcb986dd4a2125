// What a power cut can leave on the disk holds every answering whole or
// not at all, and every answering whose thank-you line went out. Real
// doors answer one after another and a tool resets the questionnaire,
// once with no log at the start and once with a log grown so far that the
// first door settles it (the data files synced, the log emptied), traced
// from their starts: each call that changes a file of the data
// folder is kept with its bytes. The disk is modelled from those calls: a
// file's writes and size changes are on the disk once that file is
// synced, the folder's entries (files made, renamed, removed) once the
// folder is synced; at a cut, any of the changes not yet synced may be
// lost, in any subset. Each disk state so found is laid out in a fresh
// folder and mended as after a reboot, by the real programs in a mount
// namespace whose boot id is another, and what they leave is checked.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "tests/crash_poll.h"
#include "tests/fixtures.h"
#include "tests/harness.h"
#include "tests/syscall_trace.h"

namespace kavrel::testing {
namespace {

constexpr int kCallers = 3;
// At a cut with more unsynced changes than this, a sample of their
// subsets is tried, not all.
constexpr std::size_t kAllSubsetsUpTo = 10;
constexpr int kSampledSubsets = 256;
// Recoveries run at once.
constexpr std::size_t kBatch = 8;
// One state in this many is mended by the door, the others by the tool.
constexpr std::size_t kByTheDoor = 40;

// One change of the disk, as the model replays it.
struct Op {
  enum Kind { kWrite, kSize, kMake, kRename, kLink, kRemove } kind = kWrite;
  int file = -1;             // the file written, sized or made
  std::uint64_t offset = 0;  // where a write goes; a file's new size
  std::string bytes;
  std::string name, new_name;  // the folder's entries
};

Op FileOp(Op::Kind kind, int file, std::uint64_t offset,
          std::string bytes = "") {
  Op op;
  op.kind = kind;
  op.file = file;
  op.offset = offset;
  op.bytes = std::move(bytes);
  return op;
}

// What happens at one point of the runs, in order.
struct Event {
  enum Kind { kChange, kFileSync, kFolderSync, kThanked } kind;
  Op op;
  int file = -1;
  int caller = -1;
  bool by_tool = false;
};

// The data folder's files as the runs change them: the real file each
// model file follows, and the files there at the start.
struct Files {
  std::string folder;
  ino_t folder_inode = 0;
  std::map<ino_t, int> inodes;
  std::vector<std::string> start;      // each file's bytes at the start
  std::map<std::string, int> entries;  // at the start
  int count = 0;                       // files there and made since
};

Files FilesAtStart(const TempDir& dir) {
  Files files;
  files.folder = std::filesystem::canonical(dir.path()).string();
  struct stat about {};
  stat(files.folder.c_str(), &about);
  files.folder_inode = about.st_ino;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    stat(entry.path().c_str(), &about);
    files.inodes[about.st_ino] = static_cast<int>(files.start.size());
    files.entries[entry.path().filename().string()] =
        static_cast<int>(files.start.size());
    files.start.push_back(ReadFile(entry.path().string()));
  }
  files.count = static_cast<int>(files.start.size());
  return files;
}

bool InFolder(const Files& files, const std::string& path) {
  return path.substr(0, path.find_last_of('/')) == files.folder;
}

// The events of one run's calls that touch the data folder.
void AddEvents(const std::vector<Call>& calls, int caller, Files* files,
               std::vector<Event>* events) {
  for (const Call& call : calls) {
    if (!call.returned || call.result < 0) continue;
    Event event;
    event.kind = Event::kChange;
    event.by_tool = caller < 0;
    auto known = files->inodes.find(call.inode);
    const int file = known == files->inodes.end() ? -1 : known->second;
    switch (call.nr) {
      case SYS_openat:
        if (!InFolder(*files, call.path)) continue;
        if (call.created) {
          event.op = FileOp(Op::kMake, files->count++, 0);
          event.op.name = Base(call.path);
          files->inodes[call.inode] = event.op.file;
        } else if ((call.args[2] & O_TRUNC) != 0 && file >= 0) {
          event.op = FileOp(Op::kSize, file, 0);
        } else {
          continue;
        }
        break;
      case SYS_write:
      case SYS_pwrite64:
      case SYS_writev:
      case SYS_pwritev:
        if (call.nr == SYS_write && call.args[0] == 1 &&
            call.data.find("Thank you") != std::string::npos) {
          event.kind = Event::kThanked;
          event.caller = caller;
          break;
        }
        if (file < 0) continue;
        event.op = FileOp(Op::kWrite, file, call.offset, call.data);
        break;
      case SYS_ftruncate:
        if (file < 0) continue;
        event.op = FileOp(Op::kSize, file, call.args[1]);
        break;
      case SYS_fsync:
      case SYS_fdatasync:
        if (call.inode == files->folder_inode) {
          event.kind = Event::kFolderSync;
        } else if (file >= 0) {
          event.kind = Event::kFileSync;
          event.file = file;
        } else {
          continue;
        }
        break;
      case SYS_rename:
      case SYS_renameat:
      case SYS_renameat2:
      case SYS_link:
      case SYS_linkat:
        if (!InFolder(*files, call.new_path)) continue;
        event.op.kind = call.nr == SYS_link || call.nr == SYS_linkat
                            ? Op::kLink
                            : Op::kRename;
        event.op.name = Base(call.path);
        event.op.new_name = Base(call.new_path);
        break;
      case SYS_unlink:
      case SYS_unlinkat:
        if (!InFolder(*files, call.path)) continue;
        event.op.kind = Op::kRemove;
        event.op.name = Base(call.path);
        break;
      default:
        continue;
    }
    events->push_back(event);
  }
}

void ApplyToFile(const Op& op, std::string* bytes) {
  if (op.kind == Op::kSize) {
    bytes->resize(op.offset, '\0');
    return;
  }
  if (bytes->size() < op.offset + op.bytes.size()) {
    bytes->resize(op.offset + op.bytes.size(), '\0');
  }
  bytes->replace(op.offset, op.bytes.size(), op.bytes);
}

// An entry change whose file is not there is lost with it.
void ApplyToFolder(const Op& op, std::map<std::string, int>* entries) {
  if (op.kind == Op::kMake) {
    (*entries)[op.name] = op.file;
    return;
  }
  auto from = entries->find(op.name);
  if (from == entries->end()) return;
  int file = from->second;
  if (op.kind != Op::kLink) entries->erase(from);
  if (op.kind != Op::kRemove) (*entries)[op.new_name] = file;
}

// The disk: what is on it for sure, and the changes not yet synced.
struct Disk {
  std::vector<std::string> synced;
  std::map<std::string, int> entries;
  std::vector<Op> unsynced;  // in order, of files and of the folder
};

bool OfFolder(const Op& op) { return op.kind >= Op::kMake; }

void Take(const Event& event, Disk* disk) {
  if (event.kind == Event::kChange) {
    if (event.op.kind == Op::kMake) disk->synced.emplace_back();
    disk->unsynced.push_back(event.op);
    return;
  }
  std::vector<Op> left;
  for (const Op& op : disk->unsynced) {
    bool now = event.kind == Event::kFolderSync
                   ? OfFolder(op)
                   : !OfFolder(op) && op.file == event.file;
    if (!now) {
      left.push_back(op);
    } else if (OfFolder(op)) {
      ApplyToFolder(op, &disk->entries);
    } else {
      ApplyToFile(op, &disk->synced[op.file]);
    }
  }
  disk->unsynced = left;
}

// The folder's files after a cut that keeps the unsynced changes chosen.
using Folder = std::map<std::string, std::string>;
Folder AfterCut(const Disk& disk, const std::vector<bool>& kept) {
  std::vector<std::string> bytes = disk.synced;
  std::map<std::string, int> entries = disk.entries;
  for (std::size_t i = 0; i < disk.unsynced.size(); ++i) {
    if (!kept[i]) continue;
    const Op& op = disk.unsynced[i];
    if (OfFolder(op)) {
      ApplyToFolder(op, &entries);
    } else {
      ApplyToFile(op, &bytes[op.file]);
    }
  }
  Folder folder;
  for (const auto& [name, file] : entries) folder[name] = bytes[file];
  return folder;
}

// What must hold of the files mended after one cut.
struct Promise {
  std::size_t state;
  std::vector<int> thanked;  // whose thank-you line had gone out
  bool reset_begun = false;  // then the reset state is right too
  bool reset_done = false;   // then only the reset state is
};

// One traced run from its start to its end.
std::vector<Call> TracedRun(const TempDir& dir, DoorOptions options,
                            const std::string& keys) {
  options.traced = true;
  DoorProcess run(dir.path(), options);
  Traced traced;
  traced.whole_writes = true;
  if (!TraceFromStart(run.pid())) return {};
  traced.pid = run.pid();
  traced.from_start = true;
  traced.through = true;
  FollowVisit(&traced, &run, keys);
  EXPECT_TRUE(traced.exited) << options.args[0];
  EXPECT_EQ(run.WaitExit(), 0) << options.args[0] << ": " << run.Stderr();
  return traced.calls;
}

std::string AnotherBootId() {
  std::string id = ReadFile("/proc/sys/kernel/random/boot_id");
  id[0] = id[0] == '0' ? '1' : '0';
  return id;
}

// The folder before the runs.
struct Start {
  const char* name;
  // A log that the first caller's save makes pass the size to settle at,
  // so that his door settles it after his thank-you line.
  bool grown_log;
};

const Start kStarts[] = {{"no log", false}, {"a grown log", true}};

// The runs from `start`, the cuts among their calls, and the states they
// leave mended as after a reboot into the boot of `boot_id_file`.
void CutEverywhere(const Start& start, const std::string& boot_id_file) {
  // The runs, traced.
  TempDir traced_dir;
  LayOut(traced_dir, kCallers);
  if (start.grown_log) LayOutGrownLog(traced_dir);
  Files files = FilesAtStart(traced_dir);
  std::vector<Event> events;
  for (int i = 0; i < kCallers; ++i) {
    DoorOptions door;
    door.args = {"-L" + std::to_string(i) + "/"};
    std::vector<Call> calls = TracedRun(traced_dir, door, VisitKeys(i));
    ASSERT_FALSE(calls.empty()) << "ptrace could not follow the door";
    AddEvents(calls, i, &files, &events);
  }
  if (start.grown_log) {
    const int log = files.entries.at("POLL.WAL");
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const Event& e) {
      return !e.by_tool && e.kind == Event::kChange && e.op.kind == Op::kSize &&
             e.op.file == log && e.op.offset == 0;
    })) << "no door settled the log";
  }
  std::vector<int> all_saved =
      AnsweringsIn(ReadState(traced_dir), kCallers, "the traced runs");
  ASSERT_EQ(all_saved.size(), static_cast<std::size_t>(kCallers));
  DoorOptions reset;
  reset.binary = KAVREL_TOOL_BINARY;
  reset.args = {"reset", "POLL"};
  AddEvents(TracedRun(traced_dir, reset, ""), -1, &files, &events);
  const State reset_state = ReadState(traced_dir);
  ASSERT_EQ(reset_state.list, "");

  // The disk at every point, and the states a cut there may leave.
  Disk disk;
  disk.synced = files.start;
  disk.entries = files.entries;
  std::map<Folder, std::size_t> known;
  std::vector<Folder> states;
  std::vector<Promise> promises;
  std::mt19937 random(20260101);
  std::size_t points = 0;
  std::size_t cuts = 0;
  Promise now{0, {}, false, false};
  for (std::size_t e = 0; e <= events.size(); ++e) {
    // A cut here, before event e; after the last, the tool has ended.
    now.reset_done = e == events.size();
    if (now.reset_done || events[e].kind != Event::kThanked) {
      ++points;
      const std::size_t n = disk.unsynced.size();
      const bool every = n <= kAllSubsetsUpTo;
      const std::size_t tries = every ? std::size_t{1} << n : kSampledSubsets;
      for (std::size_t t = 0; t < tries; ++t) {
        std::vector<bool> kept(n);
        for (std::size_t i = 0; i < n; ++i) {
          kept[i] = every ? ((t >> i) & 1) != 0 : (random() & 1) != 0;
        }
        Folder folder = AfterCut(disk, kept);
        auto [at, fresh] = known.emplace(folder, states.size());
        if (fresh) states.push_back(folder);
        now.state = at->second;
        promises.push_back(now);
        ++cuts;
      }
    }
    if (e == events.size()) break;
    const Event& event = events[e];
    if (event.kind == Event::kThanked) {
      now.thanked.push_back(event.caller);
    } else {
      now.reset_begun = now.reset_begun || event.by_tool;
      Take(event, &disk);
    }
  }

  // Each state laid out and mended as after a reboot.
  std::vector<std::string> faults(states.size());
  std::vector<std::vector<int>> saved(states.size());
  std::vector<State> mended(states.size());
  std::size_t set_aside = 0;
  for (std::size_t first = 0; first < states.size(); first += kBatch) {
    std::vector<std::unique_ptr<TempDir>> dirs;
    std::vector<std::unique_ptr<DoorProcess>> runs;
    const std::size_t end = std::min(states.size(), first + kBatch);
    for (std::size_t s = first; s < end; ++s) {
      dirs.push_back(std::make_unique<TempDir>());
      const TempDir& dir = *dirs.back();
      LayOut(dir, kCallers);
      for (const char* data : {"POLL.STS", "POLL.XCL", "POLL.RSP"}) {
        std::filesystem::remove(dir.File(data));
      }
      for (const auto& [name, bytes] : states[s]) {
        WriteFile(dir.File(name), bytes);
        chmod(dir.File(name).c_str(), 0600);
      }
      if (s % kByTheDoor == 0) continue;
      DoorOptions tool;
      tool.binary = KAVREL_TOOL_BINARY;
      tool.args = {"export", "POLL"};
      tool.boot_id_file = boot_id_file;
      runs.push_back(std::make_unique<DoorProcess>(dir.path(), tool));
    }
    for (std::size_t s = first, run = 0; s < end; ++s) {
      const TempDir& dir = *dirs[s - first];
      const std::string what = "disk state " + std::to_string(s);
      if (s % kByTheDoor == 0) {
        mended[s] = StateAfterALaterRun(dir, 1 + s / kByTheDoor % 2, what,
                                        boot_id_file);
      } else {
        DoorProcess& tool = *runs[run++];
        int code = tool.WaitExit();
        std::string err = tool.Stderr();
        if (code != 0) faults[s] = "the tool's exit " + std::to_string(code);
        if (err.find("set aside") != std::string::npos) ++set_aside;
        mended[s] = ReadState(dir);
      }
      if (faults[s].empty()) {
        faults[s] = Disagreement(mended[s], kCallers, &saved[s]);
      }
    }
  }

  // What each cut promised; the first faults are shown.
  constexpr std::size_t kShown = 5;
  std::size_t inconsistent = 0;
  std::size_t lost = 0;
  for (std::size_t p = 0; p < promises.size(); ++p) {
    const Promise& promise = promises[p];
    const State& state = mended[promise.state];
    const bool is_reset =
        state.stats == reset_state.stats && state.list == reset_state.list &&
        state.responses == reset_state.responses && !state.journal;
    if (promise.reset_begun && is_reset) continue;
    if (promise.reset_done) {
      if (++lost <= kShown) {
        ADD_FAILURE() << "disk state " << promise.state
                      << ": the reset is lost after the tool ended";
      }
      continue;
    }
    if (!faults[promise.state].empty()) {
      if (++inconsistent <= kShown) {
        ADD_FAILURE() << "disk state " << promise.state << ": "
                      << faults[promise.state];
      }
      continue;
    }
    for (int caller : promise.thanked) {
      const std::vector<int>& in = saved[promise.state];
      if (std::find(in.begin(), in.end(), caller) == in.end()) {
        if (++lost <= kShown) {
          ADD_FAILURE() << "disk state " << promise.state << ": caller "
                        << caller << " was thanked and is not saved";
        }
      }
    }
  }
  EXPECT_EQ(inconsistent, 0u);
  EXPECT_EQ(lost, 0u);
  std::printf(
      "%s: cut points: %zu, cuts tried: %zu, disk states: %zu, inconsistent: "
      "%zu, lost: %zu, logs set aside: %zu\n",
      start.name, points, cuts, states.size(), inconsistent, lost, set_aside);
}

TEST(PowerCutTest, AnyWritesLostAfterTheLastSyncsLoseNoAnsweringAndTearNone) {
  if (!OtherBootAvailable()) {
    GTEST_SKIP() << "no mount namespace can be made here (needs root): the "
                    "programs cannot be started as after a reboot";
  }
  TempDir boot;
  WriteFile(boot.File("boot_id"), AnotherBootId());
  for (const Start& start : kStarts) {
    SCOPED_TRACE(start.name);
    CutEverywhere(start, boot.File("boot_id"));
  }
}

}  // namespace
}  // namespace kavrel::testing
