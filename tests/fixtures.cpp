/*
 * Sets up what a test needs around the program: temporary folders, sockets, a lock held by another
 * process, and data files with known bytes. The journal, log and stats builders put their bytes
 * together here, number by number, so they do not depend on the program's own writers, while the
 * caller record goes through the program's encoder. SaveOnly runs the real locking, planning and
 * applying steps for a single part of a save. Several helpers throw when the system refuses a
 * resource, but LockHolder reports failure through locked(). Descriptors handed out through arrays
 * or return values stay open and are the test's to close.
 */
#include "tests/fixtures.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "bbs/user_record.h"
#include "common/settings.h"
#include "platform/line.h"
#include "platform/wait.h"
#include "records/exclusion.h"
#include "records/journal.h"
#include "records/response.h"
#include "records/stats.h"
#include "terminal/screen_texts.h"
#include "terminal/state.h"

namespace kavrel::testing {

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "kavrel-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real folder name only after this
  // call.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void StartVisitOnSocketpair(int fds[2]) {
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  // One end of a socketpair carries both directions, so the same descriptor serves as input and
  // output.
  platform::LineAttach(fds[1], fds[1]);
  platform::InstallSignalHandlers();
  SetSettings(DoorSettings{});
  StartCallerTerminal(false, 21);
  InitScreenTexts();
}

std::string Waiting(int fd) {
  std::string bytes;
  char buffer[4096];
  ssize_t got;
  // The loop stops alike on an empty socket, a closed peer and an error, so an empty result does
  // not tell them apart.
  while ((got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

int BoundLoopbackSocket(sockaddr_in* address) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  *address = sockaddr_in{};
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof *address;
  auto* any = reinterpret_cast<sockaddr*>(address);
  // The zeroed address asks for port 0, which lets the kernel pick a free one; getsockname must
  // follow bind to put that port into `*address`.
  if (fd < 0 || bind(fd, any, size) != 0 || getsockname(fd, any, &size) != 0) {
    throw std::runtime_error("TCP socket on the loopback failed");
  }
  return fd;
}

namespace {

// Appends the low `bytes` bytes of `value`, lowest first: 0x0102 in 2 bytes gives 02 01. Higher
// bytes are dropped, and `bytes` may be at most 8, the width of the value.
void PutNumber(std::string* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// FNV-1a of `bytes`.
std::uint32_t Fnv1a(std::string_view bytes) {
  std::uint32_t check = 2166136261u;
  for (char c : bytes) {
    // Without the cast, a byte above 0x7F would be sign-extended where char is signed and change
    // the upper bits of the hash.
    check ^= static_cast<unsigned char>(c);
    check *= 16777619u;
  }
  return check;
}

}  // namespace

std::string JournalBytes(const bool (&touched)[3],
                         const std::uint64_t (&old_size)[3],
                         const std::vector<SavedRegion>& regions) {
  std::string out = "KVRLJNL1";
  for (int i = 0; i < 3; ++i) {
    PutNumber(&out, touched[i] ? 1 : 0, 1);
    PutNumber(&out, old_size[i], 8);
  }
  PutNumber(&out, regions.size(), 4);
  for (const SavedRegion& region : regions) {
    PutNumber(&out, static_cast<std::uint64_t>(region.file), 1);
    PutNumber(&out, region.offset, 8);
    PutNumber(&out, region.bytes.size(), 4);
    out += region.bytes;
  }
  // The checksum covers all that precedes it, the leading tag included, so it has to come last.
  // With no regions the journal is 8 + 3 * 9 + 4 + 4 = 43 bytes.
  PutNumber(&out, Fnv1a(out), 4);
  return out;
}

std::string LogHeadBytes(std::string_view boot_id) {
  std::string out = "KVRLWAL1" + std::string(boot_id);
  // The boot id fills exactly 36 bytes, padded with zeros or cut, so the head is 48 bytes with its
  // checksum.
  out.resize(8 + 36, '\0');
  PutNumber(&out, Fnv1a(out), 4);
  return out;
}

std::string LogRecordBytes(const std::uint64_t (&new_size)[3],
                           const std::vector<SavedRegion>& writes, char mark) {
  std::string body;
  for (std::uint64_t size : new_size) PutNumber(&body, size, 8);
  PutNumber(&body, writes.size(), 4);
  for (const SavedRegion& write : writes) {
    PutNumber(&body, static_cast<std::uint64_t>(write.file), 1);
    PutNumber(&body, write.offset, 8);
    PutNumber(&body, write.bytes.size(), 4);
    body += write.bytes;
  }
  std::string out;
  PutNumber(&out, body.size(), 4);
  out += body;
  // The checksum covers the leading length and the body, but not the repeated length or the mark,
  // so a record's mark can differ without changing its checksum. One write of 2 bytes gives a body
  // of 24 + 4 + 13 + 2 = 43 bytes and a record of 56.
  PutNumber(&out, Fnv1a(out), 4);
  PutNumber(&out, body.size(), 4);
  out.push_back(mark);
  return out;
}

// The lock is taken in a child because fcntl locks belong to a process and would not conflict with
// the test's own. The constructor returns once the child has reported over the pipe or ended; if
// pipe or fork fails, locked() stays false.
LockHolder::LockHolder(const std::string& path) {
  int ready[2];
  if (pipe(ready) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    // It keeps nothing of the test's open, such as a caller's line.
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != ready[1]) close(fd);
    }
    int fd = open(path.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // F_SETLK fails at once when the file is already locked, and the zero l_len extends the lock
    // to the end of the file however it grows.
    if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    for (;;) pause();
  }
  // The parent must close its write end, or the read below would hang when the child exits without
  // sending its byte.
  close(ready[1]);
  char byte = 0;
  locked_ = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
}

LockHolder::~LockHolder() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Waiting reaps the child and makes sure that its lock is gone when the destructor returns.
    waitpid(pid_, nullptr, 0);
  }
}

void LoopbackTcpPair(int fds[2]) {
  sockaddr_in address{};
  int listener = BoundLoopbackSocket(&address);
  socklen_t size = sizeof address;
  auto* any = reinterpret_cast<sockaddr*>(&address);
  if (listen(listener, 1) != 0) throw std::runtime_error("TCP listener failed");
  fds[0] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The kernel completes the connection from the listen backlog, so one thread can connect first
  // and accept afterwards.
  if (connect(fds[0], any, size) != 0) {
    throw std::runtime_error("TCP connect failed");
  }
  fds[1] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string; FileExists tells a missing file from an
// empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool FileExists(const std::string& path) {
  return std::filesystem::exists(path);
}

bool SaveOnly(SavePart part, std::string_view base, std::string_view caller) {
  LockRequest request;
  request.kind = platform::LockKind::kExclusive;
  // Only the file of the chosen part is marked for creation.
  request.create[kStatsFile] = part == SavePart::kStats;
  request.create[kListFile] = part == SavePart::kList;
  request.create[kResponseFile] = part == SavePart::kResponse;
  DataFiles files;
  Error err;
  if (LockDataFiles(base, request, &files, &err) !=
      platform::LockWait::kLocked) {
    throw std::runtime_error(err.message);
  }
  Change change;
  bool listed = false;
  bool planned = false;
  switch (part) {
    case SavePart::kStats:
      planned = SaveStats(files, &change, &err);
      break;
    case SavePart::kList:
      planned = AddToExclusionList(files, caller, &change, &listed, &err);
      break;
    case SavePart::kResponse:
      planned = StoreResponse(files, &change, &err);
      break;
  }
  bool undone = false;
  // The chain stops at the first failure, and a caller already listed skips both recovery and
  // applying.
  bool saved = planned && !listed &&
               RecoverInterruptedSave(&files, &undone, &err) &&
               ApplyChange(&files, change, &err);
  UnlockDataFiles(&files);
  // The locks are released before this throw. An already listed caller is no error and returns
  // false.
  if (!planned || (!listed && !saved)) throw std::runtime_error(err.message);
  return saved;
}

std::string UserRecordBytes(std::string_view name, unsigned rate, bool ansi,
                            unsigned screen_length) {
  UserRecord record;
  record.Name = name;
  // The rate is cut to 16 bits, so 115200 would be stored as 49664; the screen length is cut to 8.
  record.BaudRate = static_cast<std::uint16_t>(rate);
  record.UserFlags = ansi ? kAnsiFlag : 0;
  record.ScreenLength = static_cast<std::uint8_t>(screen_length);
  auto bytes = EncodeUserRecord(record);
  return std::string(bytes.begin(), bytes.end());
}

std::string StatsBytes(const std::map<std::pair<int, int>, int>& counts) {
  std::string bytes(1000, '\0');
  for (const auto& [at, count] : counts) {
    // Each question has 20 bytes, ten counters of two bytes, low byte first: question 2, choice 2
    // lies at 20 + 2 = 22. Both numbers start at 1, and nothing checks them, so keep questions
    // within 1 to 50 and choices within 1 to 10.
    std::size_t offset = 20 * (at.first - 1) + 2 * (at.second - 1);
    bytes[offset] = static_cast<char>(count & 0xFF);
    bytes[offset + 1] = static_cast<char>((count >> 8) & 0xFF);
  }
  return bytes;
}

void LaySampleResults(const std::string& examples, const TempDir& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(examples)) {
    // File("") ends in a slash, so entries land inside the folder. Copying throws if a file of
    // that name is there already.
    std::filesystem::copy(entry.path(), dir.File(""));
  }
  // Written after the copying, so these counts replace any stats file of that name among the
  // examples.
  WriteFile(dir.File("BBSPOLL.STS"), StatsBytes({{{1, 1}, 99},
                                                 {{1, 2}, 1},
                                                 {{2, 1}, 33},
                                                 {{2, 2}, 66},
                                                 {{3, 1}, 1},
                                                 {{4, 1}, 50},
                                                 {{4, 2}, 50}}));
}

}  // namespace kavrel::testing
