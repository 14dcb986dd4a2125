// `kavrel-tool html` and `bulletin` with -o, run as root, at whatever
// stands at the path: a device or a FIFO is written into, a link's target
// is replaced and the link stays, a file keeps its mode, owner and group,
// a new file in a folder of another user is that user's, and "-" is
// standard output. Each gets the output the command writes on standard
// output, and nothing else at the path changes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {
namespace {

constexpr uid_t kNobody = 65534;
// Must not be 0: a file that root makes anew would normally have group 0, and the check of the
// kept group could not tell it from the old one.
constexpr gid_t kDaemonGroup = 1;

// Selects what Prepare lays at the path, what ExpectWritten checks there, and the extra steps in
// the test's loop.
enum class Kind {
  kNull,
  kFifo,
  kLink,
  kDanglingLink,
  kOwnedFile,
  kNewFile,
  kStdout
};

struct Case {
  const char* name;
  Kind kind;
  const char* output;  // the -o argument, in the test's folder
};

const Case kCases[] = {
    {"the null device", Kind::kNull, "/dev/null"},
    {"a FIFO with a reader", Kind::kFifo, "results.fifo"},
    {"a link to a file", Kind::kLink, "results.out"},
    {"a link to a file yet to be made", Kind::kDanglingLink, "results.out"},
    {"a 0640 file of another group", Kind::kOwnedFile, "results.out"},
    {"a new file in a folder of another user", Kind::kNewFile,
     "www/results.out"},
    {"-", Kind::kStdout, "-"},
};

// The names only, without "." and "..". Comparing such sets before and after a run shows a
// temporary file left behind or an entry that has gone.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Reads a FIFO to its end, as a print spooler or a pager would.
std::string ReadAll(const std::string& path) {
  // Blocks until a writer opens the FIFO, which is why this runs in a thread of its own. If the
  // open fails, the result is empty.
  int fd = open(path.c_str(), O_RDONLY);
  std::string bytes;
  char block[4096];
  ssize_t got = 0;
  // read may return less than a block at a time; 0 comes once the writer has closed its end.
  while (fd >= 0 && (got = read(fd, block, sizeof block)) > 0) {
    bytes.append(block, static_cast<std::size_t>(got));
  }
  if (fd >= 0) close(fd);
  return bytes;
}

// Runs before the tool writes. A failed ASSERT leaves only this function, and the test goes on to
// its own checks.
void Prepare(const TempDir& dir, const Case& c) {
  const std::string path = dir.File(c.output);
  switch (c.kind) {
    case Kind::kFifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      break;
    case Kind::kLink:
      std::filesystem::create_directory(dir.File("pub"));
      WriteFile(dir.File("pub/results.out"), "old");
      // Differs from the 0644 that a new file gets under the test's umask, so a mode that was not
      // kept shows.
      ASSERT_EQ(chmod(dir.File("pub/results.out").c_str(), 0640), 0);
      // The target is relative to the folder of the link, not to the working directory.
      std::filesystem::create_symlink("pub/results.out", path);
      break;
    case Kind::kDanglingLink:
      std::filesystem::create_directory(dir.File("pub"));
      // The target's folder exists but the target does not, so the tool has to make the file
      // through the link.
      std::filesystem::create_symlink("pub/results.out", path);
      break;
    case Kind::kOwnedFile:
      WriteFile(path, "old");
      ASSERT_EQ(chown(path.c_str(), 0, kDaemonGroup), 0);
      ASSERT_EQ(chmod(path.c_str(), 0640), 0);
      break;
    case Kind::kNewFile:
      std::filesystem::create_directory(dir.File("www"));
      // Only the folder is given away. The tool runs as root, so the new file would be root's
      // unless the tool hands it over.
      ASSERT_EQ(chown(dir.File("www").c_str(), kNobody, kNobody), 0);
      break;
    case Kind::kNull:
    case Kind::kStdout:
      break;
  }
}

// Uses lstat, so a link is described itself and not its target; the link cases therefore pass the
// target's own path. On failure the test is marked failed and the struct comes back zeroed.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The file that holds the output, and what it must be.
void ExpectWritten(const TempDir& dir, const Case& c,
                   const std::string& expected) {
  const std::string path = dir.File(c.output);
  switch (c.kind) {
    case Kind::kLink:
    case Kind::kDanglingLink: {
      // Fails if the link was replaced by a plain file or made to point elsewhere.
      EXPECT_EQ(std::filesystem::read_symlink(path), "pub/results.out");
      const std::string target = dir.File("pub/results.out");
      EXPECT_EQ(ReadFile(target), expected);
      // The mask drops the file type and keeps the permission bits. The old target keeps its 0640;
      // the new one gets 0666 less the umask 022, which is 0644.
      EXPECT_EQ(StatOf(target).st_mode & 07777,
                c.kind == Kind::kLink ? 0640u : 0644u);
      EXPECT_EQ(Names(dir.File("pub")), std::set<std::string>{"results.out"});
      break;
    }
    case Kind::kOwnedFile: {
      EXPECT_EQ(ReadFile(path), expected);
      struct stat st = StatOf(path);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0640u);
      EXPECT_EQ(st.st_uid, 0u);
      EXPECT_EQ(st.st_gid, kDaemonGroup);
      break;
    }
    case Kind::kNewFile: {
      EXPECT_EQ(ReadFile(path), expected);
      struct stat st = StatOf(path);
      EXPECT_EQ(st.st_uid, kNobody);
      EXPECT_EQ(st.st_gid, kNobody);
      EXPECT_EQ(st.st_mode & 07777, 0644u);
      break;
    }
    case Kind::kFifo:
      // Only the kind is checked here: the bytes went to the reader thread, and the test compares
      // them itself.
      EXPECT_TRUE(S_ISFIFO(StatOf(path).st_mode));
      break;
    case Kind::kNull:
    case Kind::kStdout:
      break;
  }
}

TEST(ToolOutputTest, OutputsRespectWhatStandsAtTheirPath) {
  // Only root may give files to other users, as Prepare does.
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  // The expected 0644 of new files depends on this value, which the tool inherits. The umask
  // belongs to the whole process, so the old one is put back at the end.
  const mode_t umask_before = umask(022);
  // Root could really replace /dev/null by a plain file, and for the whole machine, so its state
  // is kept for comparison after the loop.
  const struct stat null_before = StatOf("/dev/null");
  const std::set<std::string> dev_before = Names("/dev");
  for (const char* command : {"html", "bulletin"}) {
    for (const Case& c : kCases) {
      const std::string what = std::string(command) + " to " + c.name;
      TempDir dir;
      LaySampleResults(KAVREL_EXAMPLES_DIR, dir);
      std::string expected, err;
      // Taken before Prepare and from the same data, so that each case is compared with what the
      // command prints without -o.
      ASSERT_EQ(RunTool(dir.path(), {command, "BBSPOLL"}, &expected, &err), 0)
          << what << ": " << err;
      Prepare(dir, c);
      // Taken after Prepare, so the FIFO or link it made is included. Each output then exists
      // already, goes to a subfolder or lies outside, and the names must be the same after the
      // run.
      const std::set<std::string> names = Names(dir.path());
      std::string read;
      std::thread reader;
      if (c.kind == Kind::kFifo) {
        // Must start before the tool, which would otherwise wait in its open for a reader. The
        // thread fills `read` by reference, so `read` may be looked at only after the join.
        reader = std::thread([&] { read = ReadAll(dir.File(c.output)); });
      }
      std::string out;
      EXPECT_EQ(
          RunTool(dir.path(), {command, "BBSPOLL", "-o", c.output}, &out, &err),
          0)
          << what << ": " << err;
      if (reader.joinable()) reader.join();
      EXPECT_EQ(err, "") << what;
      EXPECT_EQ(out, c.kind == Kind::kStdout ? expected : "") << what;
      if (c.kind == Kind::kFifo) {
        EXPECT_EQ(read, expected) << what;
      }
      ExpectWritten(dir, c, expected);
      if (c.kind == Kind::kNewFile) {
        EXPECT_EQ(Names(dir.File("www")), std::set<std::string>{"results.out"})
            << what;
      }
      EXPECT_EQ(Names(dir.path()), names) << what;
    }
  }
  const struct stat null_after = StatOf("/dev/null");
  EXPECT_TRUE(S_ISCHR(null_after.st_mode));
  // The same inode means the node was not replaced; the device number and mode show that it is
  // still the same device with the same permissions.
  EXPECT_EQ(null_after.st_ino, null_before.st_ino);
  EXPECT_EQ(null_after.st_rdev, null_before.st_rdev);
  EXPECT_EQ(null_after.st_mode, null_before.st_mode);
  EXPECT_EQ(Names("/dev"), dev_before);
  umask(umask_before);
}

}  // namespace
}  // namespace kavrel::testing
