#include "platform/files.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "tests/fixtures.h"

namespace kavrel::platform {
namespace {

// Whether another process could lock `type` at `offset` of the file right
// now. POSIX locks never conflict within one process, so a child asks.
bool OtherProcessCouldLock(const std::string& path, short type, off_t offset) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(path.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = 1;
    if (fd < 0 || fcntl(fd, F_GETLK, &lock) != 0) _exit(2);
    _exit(lock.l_type == F_UNLCK ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FilesTest, LocksCoverTheWholeFileUntilItIsClosed) {
  struct Case {
    const char* name;
    LockKind held;
    short asked;
    off_t offset;
    bool free;
  };
  const Case cases[] = {
      {"readers share", LockKind::kShared, F_RDLCK, 0, true},
      {"a reader keeps writers out", LockKind::kShared, F_WRLCK, 0, false},
      {"a writer keeps readers out", LockKind::kExclusive, F_RDLCK, 0, false},
      {"a writer keeps writers out", LockKind::kExclusive, F_WRLCK, 0, false},
      {"past the end too", LockKind::kExclusive, F_RDLCK, 1 << 20, false},
  };
  testing::TempDir dir;
  const std::string path = dir.File("POLL.STS");
  testing::WriteFile(path, std::string(1000, '\0'));
  for (const Case& c : cases) {
    File file;
    int error = 0;
    ASSERT_TRUE(OpenFile(path, OpenMode::kReadWrite, &file, &error));
    LockFile(file, c.held);
    EXPECT_EQ(OtherProcessCouldLock(path, c.asked, c.offset), c.free) << c.name;
    CloseFile(&file);
    EXPECT_TRUE(OtherProcessCouldLock(path, F_WRLCK, c.offset)) << c.name;
  }
}

}  // namespace
}  // namespace kavrel::platform
