// Every file the door reads may hold anything, or be something else than a
// file: the door never crashes, never hangs, keeps its memory bounded by
// the file's size, and either works or says clearly what is wrong.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {
namespace {

const char kCarrierLost[] = "\nCarrier Lost - Forced Exit!\n\n";
const char kMenu[] = "+1-Poll\r\nPOLL\r\n";
const char kQnr[] = "* Question?\r\n+0,Yes\r\n+0,No\r\n\r\n";
const int kBinarySize = 65536;
const int kManyLines = 100000;
const std::string kMegabyte(1 << 20, 'x');

enum class Kind {
  kBinary,
  kZeros,
  kLongLine,
  kManyLines,
  kDirectory,
  kUnreadable,
  kFifo,
  kDevice,
};

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kBinary:
      return "binary bytes";
    case Kind::kZeros:
      return "NUL bytes";
    case Kind::kLongLine:
      return "a line of a megabyte";
    case Kind::kManyLines:
      return "100,000 lines";
    case Kind::kDirectory:
      return "a directory";
    case Kind::kUnreadable:
      return "no read permission";
    case Kind::kFifo:
      return "a FIFO";
    case Kind::kDevice:
      return "a link to /dev/zero";
  }
  return "";
}

std::string Binary() {
  std::string bytes(kBinarySize, '\0');
  std::uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::string Repeated(const std::string& text, int times) {
  std::string all;
  all.reserve(text.size() * times);
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// The file's sound contents with the megabyte line or the many lines
// where they keep the rest usable.
std::string Contents(const std::string& file, Kind kind) {
  std::string record = UserRecordBytes("John Doe", 2400, false, 24);
  bool long_line = kind == Kind::kLongLine;
  if (kind == Kind::kBinary) return Binary();
  if (kind == Kind::kZeros) return std::string(kBinarySize, '\0');
  if (file == "kavrel.mnu") {
    return (long_line ? "; " + kMegabyte + "\r\n"
                      : Repeated("; comment\r\n", kManyLines)) +
           kMenu;
  }
  if (file == "POLL.QNR") {
    return (long_line ? "* " + kMegabyte + "\r\n"
                      : Repeated("* line of text\r\n", kManyLines)) +
           kQnr;
  }
  if (file == "POLL.XCL") {
    return long_line ? kMegabyte + "\r\n"
                     : Repeated("Jane Roe\r\n", kManyLines);
  }
  if (file == "lastuser.bbs") {
    return record + (long_line ? kMegabyte : Repeated("x\r\n", kManyLines));
  }
  return long_line ? kMegabyte : Repeated("x\r\n", kManyLines);
}

void MakeFile(const TempDir& dir, const std::string& file, Kind kind) {
  std::string path = dir.File(file);
  switch (kind) {
    case Kind::kDirectory:
      ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
      break;
    case Kind::kFifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
      chmod(path.c_str(), 0666);
      break;
    case Kind::kDevice:
      ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
      break;
    case Kind::kUnreadable:
      WriteFile(path, Contents(file, Kind::kZeros));
      chmod(path.c_str(), 0200);
      break;
    default:
      WriteFile(path, Contents(file, kind));
      chmod(path.c_str(), 0666);
  }
}

std::size_t LastOf(const std::string& text, const char* marker) {
  std::size_t at = text.rfind(marker);
  return at == std::string::npos ? 0 : at + 1;
}

// A caller who picks entry 1, displays the questions, answers A to every
// question and shows the results, answering every pause (No at a More?),
// and hangs up at the menu. Returns the door's peak memory in kilobytes,
// or 0 when the door ended by itself.
long PlayVisit(DoorProcess* door) {
  std::vector<std::string> menu_keys = {"1"};
  std::vector<std::string> screen_keys = {"d", "a", "s", "q"};
  for (int step = 0; step < 200; ++step) {
    if (!door->WaitIdle(2000)) return 0;
    const std::string& seen = door->Received();
    std::string key;
    if (seen.ends_with("More? [Yes]/No")) {
      key = "n";
    } else if (seen.ends_with("Press a key to continue")) {
      key = " ";
    } else if (seen.ends_with("[Yes]/No?")) {
      key = "y";
    } else {
      // A Select prompt: of the screen drawn last.
      std::size_t menu = LastOf(seen, "uit this voting system");
      std::size_t screen = LastOf(seen, "uit to questionnaire menu");
      std::size_t question = LastOf(seen, "Question ");
      std::vector<std::string>* keys = nullptr;
      if (menu > screen && menu > question) keys = &menu_keys;
      if (screen > menu && screen > question) keys = &screen_keys;
      if (keys == nullptr) {
        key = "a";
      } else if (!keys->empty()) {
        key = keys->front();
        keys->erase(keys->begin());
      }
    }
    if (key.empty()) break;
    door->Type(key);
  }
  long peak = StatusKilobytes(door->pid(), "VmHWM:");
  door->HangUp();
  return peak;
}

std::string Usage(const std::string& error) {
  return "\n"
         "Kavrel v1.30b - Online Voting System for OPUS, (C) 2026 Kavrel "
         "Team.\n\nError: " +
         error;
}

const std::string kNoDataFiles =
    Usage("Kavrel data files not found! Try adding the -d option.");
const std::string kNoCaller = Usage("Lastuser file: lastuser.bbs not found!");
const std::string kNoQuestionnaire =
    "Kavrel: can't open questionnaire file 'POLL.QNR': ";

// Where the door cannot go on, and what it says (the start of its standard
// error). Every other file and kind works: the visit runs to the caller's
// hang-up.
struct Fault {
  const char* file;
  Kind kind;
  int exit_code;
  std::string message;
};

const Fault kFaults[] = {
    {"kavrel.mnu", Kind::kDirectory, 0, kNoDataFiles},
    {"kavrel.mnu", Kind::kUnreadable, 0, kNoDataFiles},
    // The caller is told and sent back to the menu.
    {"POLL.QNR", Kind::kDirectory, 0,
     kNoQuestionnaire + "Is a directory\n" + kCarrierLost},
    {"POLL.QNR", Kind::kUnreadable, 0,
     kNoQuestionnaire + "Permission denied\n" + kCarrierLost},
    {"POLL.STS", Kind::kDirectory, 21,
     "Kavrel: can't open 'POLL.STS': Is a directory\n"},
    {"POLL.STS", Kind::kUnreadable, 13,
     "Kavrel: can't open 'POLL.STS': Permission denied\n"},
    {"POLL.STS", Kind::kFifo, 29,
     "Kavrel: can't read 'POLL.STS': Illegal seek\n"},
    // No data file is written through a link: the caller is told, and
    // the door ends.
    {"POLL.STS", Kind::kDevice, 40,
     "Kavrel: 'POLL.STS' is a symbolic link: link the data folder, not its "
     "files\n"},
    {"POLL.XCL", Kind::kDirectory, 21,
     "Kavrel: can't open 'POLL.XCL': Is a directory\n"},
    {"POLL.XCL", Kind::kUnreadable, 13,
     "Kavrel: can't open 'POLL.XCL': Permission denied\n"},
    // A save is made durable with a sync, which only a file has: the
    // caller is told, and the door ends.
    {"POLL.XCL", Kind::kFifo, 22,
     "Kavrel: can't write 'POLL.XCL': not a regular file\n"},
    {"POLL.XCL", Kind::kDevice, 40,
     "Kavrel: 'POLL.XCL' is a symbolic link: link the data folder, not its "
     "files\n"},
    {"POLL.RSP", Kind::kDirectory, 21,
     "Kavrel: can't open 'POLL.RSP': Is a directory\n"},
    {"POLL.RSP", Kind::kUnreadable, 13,
     "Kavrel: can't open 'POLL.RSP': Permission denied\n"},
    {"POLL.RSP", Kind::kFifo, 22,
     "Kavrel: can't write 'POLL.RSP': not a regular file\n"},
    {"POLL.RSP", Kind::kDevice, 40,
     "Kavrel: 'POLL.RSP' is a symbolic link: link the data folder, not its "
     "files\n"},
    {"lastuser.bbs", Kind::kDirectory, 0, kNoCaller},
    {"lastuser.bbs", Kind::kUnreadable, 0, kNoCaller},
    {"lastuser.bbs", Kind::kFifo, 0, kNoCaller},
    // A device holds no record.
    {"lastuser.bbs", Kind::kDevice, 0, kNoCaller},
};

Fault Outcome(std::string_view file, Kind kind) {
  for (const Fault& fault : kFaults) {
    if (file == fault.file && fault.kind == kind) return fault;
  }
  return {"", kind, 0, kCarrierLost};
}

void WriteSoundFiles(const TempDir& dir, const std::string& except) {
  const std::pair<const char*, std::string> files[] = {
      {"kavrel.mnu", kMenu},
      {"POLL.QNR", kQnr},
      {"lastuser.bbs", UserRecordBytes("John Doe", 2400, false, 24)}};
  for (const auto& [name, bytes] : files) {
    if (name != except) WriteFile(dir.File(name), bytes);
  }
}

DoorOptions Unprivileged() {
  DoorOptions options;
  options.unprivileged = true;
  return options;
}

TEST(HostileFilesTest, TheDoorWorksOrSaysWhatIsWrong) {
  long baseline = 0;
  {
    TempDir dir;
    WriteSoundFiles(dir, "");
    DoorProcess door(dir.path(), {});
    baseline = PlayVisit(&door);
    ASSERT_GT(baseline, 0);
    EXPECT_EQ(door.WaitExit(), 0);
  }
  for (const char* file : {"kavrel.mnu", "POLL.QNR", "POLL.STS", "POLL.XCL",
                           "POLL.RSP", "lastuser.bbs"}) {
    for (Kind kind :
         {Kind::kBinary, Kind::kZeros, Kind::kLongLine, Kind::kManyLines,
          Kind::kDirectory, Kind::kUnreadable, Kind::kFifo, Kind::kDevice}) {
      std::string name = std::string(file) + " / " + KindName(kind);
      TempDir dir;
      WriteSoundFiles(dir, file);
      MakeFile(dir, file, kind);
      // The unprivileged door may use the folder and the sound files.
      chmod(dir.path().c_str(), 0777);
      DoorProcess door(dir.path(), Unprivileged());
      long peak = PlayVisit(&door);
      Fault expected = Outcome(file, kind);
      EXPECT_EQ(door.WaitExit(), expected.exit_code) << name;
      std::string err = door.Stderr();
      EXPECT_EQ(err.substr(0, expected.message.size()), expected.message)
          << name;
      // The largest test file is just over a megabyte.
      EXPECT_LE(peak, baseline + 16 * 1100) << name;
      // A data file that holds anything is still answered into, and none
      // is left shorter.
      bool content = kind == Kind::kBinary || kind == Kind::kZeros ||
                     kind == Kind::kLongLine || kind == Kind::kManyLines;
      if (!content) continue;
      std::string after = ReadFile(dir.File(file));
      if (std::string(file) == "POLL.XCL") {
        EXPECT_TRUE(after.ends_with("John Doe\r\n")) << name;
      }
      if (std::string(file) == "POLL.STS" || std::string(file) == "POLL.RSP") {
        EXPECT_GE(after.size(), Contents(file, kind).size()) << name;
      }
    }
  }
}

}  // namespace
}  // namespace kavrel::testing
