// Showing is not writing: the results screen and the sysop's reports work
// on a data folder the door may only read, and create nothing in it. And
// the -W report goes in order into a FIFO, as to a print spooler.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {
namespace {

const char kQnr[] = "* Question?\r\n+0,Yes\r\n+0,No\r\n\r\n";

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  DIR* dir = opendir(folder.c_str());
  while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
    names.insert(entry->d_name);
  }
  if (dir != nullptr) closedir(dir);
  return names;
}

DoorOptions Args(std::vector<std::string> args) {
  DoorOptions options;
  options.args = std::move(args);
  return options;
}

DoorOptions Unprivileged(std::vector<std::string> args) {
  DoorOptions options = Args(std::move(args));
  options.unprivileged = true;
  return options;
}

// The data in data/, read-only for the door, which runs as another user;
// the current folder, where -W writes, is open to it.
TEST(ReadOnlyTest, ShowingAndReportsCreateNothing) {
  for (bool with_stats : {true, false}) {
    const std::string what = with_stats ? "with a stats file" : "without";
    TempDir dir;
    const std::string data = dir.File("data");
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    WriteFile(data + "/kavrel.mnu", "+1-Poll\r\nPOLL\r\n");
    WriteFile(data + "/POLL.QNR", kQnr);
    std::string stats(1000, '\0');
    stats[0] = 2;
    stats[2] = 1;
    if (with_stats) WriteFile(data + "/POLL.STS", stats);
    WriteFile(dir.File("lastuser.bbs"),
              UserRecordBytes("John Doe", 2400, false, 24));
    for (const std::string& name : Names(data)) {
      chmod((data + "/" + name).c_str(), 0444);
    }
    chmod(data.c_str(), 0555);
    chmod(dir.path().c_str(), 0777);
    const std::set<std::string> before = Names(data);
    const std::string count = with_stats ? "   3 user(s)" : "   0 user(s)";

    DoorProcess door(dir.path(), Unprivileged({"-Ddata/"}));
    door.Type("1s");
    EXPECT_TRUE(door.WaitFor(count + " have answered this questionnaire."))
        << what;
    door.Type(" ");
    door.HangUp();
    EXPECT_EQ(door.WaitExit(), 0) << what;
    EXPECT_EQ(door.Stderr(), "\nCarrier Lost - Forced Exit!\n\n") << what;

    if (with_stats) {
      DoorProcess view(dir.path(), Unprivileged({"-Ddata/", "-Vpoll"}));
      EXPECT_TRUE(view.WaitFor(count + " have answered this questionnaire."));
      view.Type("  ");
      EXPECT_EQ(view.WaitExit(), 0);
      EXPECT_EQ(view.Stderr(), "");
      std::string err, out;
      EXPECT_EQ(RunDoorToEnd(dir.path(), Unprivileged({"-Ddata/", "-Wpoll"}),
                             &err, &out),
                0);
      EXPECT_EQ(err, "");
      EXPECT_NE(ReadFile(dir.File("POLL.PRN")).find(count), std::string::npos);
    }
    EXPECT_EQ(Names(data), before) << what;
    if (with_stats) {
      EXPECT_EQ(ReadFile(data + "/POLL.STS"), stats);
    }
    chmod(data.c_str(), 0755);
  }
}

// A questionnaire whose report is larger than the door writes at once.
std::string LargeQuestionnaire() {
  std::string text;
  for (int q = 1; q <= 50; ++q) {
    for (int line = 0; line < 20; ++line) {
      text += "* " + std::string(70, static_cast<char>('a' + line)) + "\r\n";
    }
    text += "+" + std::to_string(q < 50 ? q + 1 : 0) + ",Yes\r\n+0,No\r\n\r\n";
  }
  return text;
}

std::string AfterFirstLine(const std::string& text) {
  return text.substr(std::min(text.size(), text.find("\n\r") + 2));
}

TEST(ReadOnlyTest, ReportIntoAFifoComesWholeAndInOrder) {
  TempDir dir;
  WriteFile(dir.File("POLL.QNR"), LargeQuestionnaire());
  std::string stats(1000, '\0');
  stats[0] = 3;
  WriteFile(dir.File("POLL.STS"), stats);
  std::string err, out;
  ASSERT_EQ(RunDoorToEnd(dir.path(), Args({"-Wpoll"}), &err, &out), 0) << err;
  const std::string file = ReadFile(dir.File("POLL.PRN"));
  // More than the 64 KB the door writes at once.
  ASSERT_GT(file.size(), 65536u);
  ASSERT_EQ(unlink(dir.File("POLL.PRN").c_str()), 0);

  ASSERT_EQ(mkfifo(dir.File("POLL.PRN").c_str(), 0600), 0);
  std::string spooled;
  std::thread spooler([&] {
    int fd = open(dir.File("POLL.PRN").c_str(), O_RDONLY);
    char buffer[4096];
    ssize_t got = 0;
    while (fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0) {
      spooled.append(buffer, static_cast<std::size_t>(got));
    }
    if (fd >= 0) close(fd);
  });
  EXPECT_EQ(RunDoorToEnd(dir.path(), Args({"-Wpoll"}), &err, &out), 0);
  spooler.join();
  EXPECT_EQ(err, "");
  EXPECT_TRUE(spooled.starts_with("Statistics for 'POLL.QNR' as of, "));
  EXPECT_EQ(AfterFirstLine(spooled), AfterFirstLine(file));
}

}  // namespace
}  // namespace kavrel::testing
