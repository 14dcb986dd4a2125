#ifndef KAVREL_TESTS_FIXTURES_H_
#define KAVREL_TESTS_FIXTURES_H_

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrel::testing {

// A fresh temporary folder, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // `path()` + "/" + name.
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// A caller's visit in this process over a real line: a socketpair whose
// `fds[1]` is the door's line and `fds[0]` the caller's end, the hang-up
// signals taken, the settings of a plain start, a terminal without colour
// of 21 lines to a page and the screen strings built. The caller throws
// when there is no socketpair.
void StartVisitOnSocketpair(int fds[2]);

// What the socket `fd` has been sent and holds now, taken without
// waiting.
std::string Waiting(int fd);

// A TCP socket bound to a free port of 127.0.0.1, which `*address` gets.
int BoundLoopbackSocket(sockaddr_in* address);

// Both ends of a fresh TCP connection over 127.0.0.1; `fds[1]` is the
// accepted one.
void LoopbackTcpPair(int fds[2]);

// Another program: a child process that holds an exclusive lock on the
// whole of `path` until it is ended.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool locked() const { return locked_; }

 private:
  int pid_ = -1;
  bool locked_ = false;
};

// One part of a save (SaveStats, AddToExclusionList for `caller` or
// StoreResponse), planned and applied alone under the save's locks on the
// files `base` + extension, as a save applies it. False, with nothing
// written, when the caller is on the list already.
enum class SavePart { kStats, kList, kResponse };
bool SaveOnly(SavePart part, std::string_view base,
              std::string_view caller = "");

// A journal's bytes, built by hand as its layout is documented: for each
// data file whether the change touches it and its old size, then the
// regions saved, each of a file (0 to 2) at an offset.
struct SavedRegion {
  int file;
  std::uint64_t offset;
  std::string bytes;
};
std::string JournalBytes(const bool (&touched)[3],
                         const std::uint64_t (&old_size)[3],
                         const std::vector<SavedRegion>& regions);

// The write-ahead log's bytes, built by hand as its layout is documented:
// its head for the boot `boot_id`; one record, with the size of each data
// file after it (all ones for one it leaves alone), its writes, its mark
// (0 written, 1 applied, 2 undone).
std::string LogHeadBytes(std::string_view boot_id);
inline constexpr std::uint64_t kLeftAlone = ~std::uint64_t{0};
std::string LogRecordBytes(const std::uint64_t (&new_size)[3],
                           const std::vector<SavedRegion>& writes, char mark);

// A caller record of 180 bytes with these fields.
std::string UserRecordBytes(std::string_view name, unsigned rate, bool ansi,
                            unsigned screen_length);

// A stats file of 1000 bytes: the counter of (question, choice) is the
// count given, the others 0.
std::string StatsBytes(const std::map<std::pair<int, int>, int>& counts);

// The sample data of folder `examples` in `dir`, with the counts of 100
// callers of BBSPOLL: 99 by modem (33 slow, 66 fast), 1 by telnet (with a
// terminal program); 50 call every day, 50 once or twice a week.
void LaySampleResults(const std::string& examples, const TempDir& dir);

}  // namespace kavrel::testing

#endif  // KAVREL_TESTS_FIXTURES_H_
