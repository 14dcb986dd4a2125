// The files the door and the tool make are never open to others, whatever
// the umask, and a sysop who runs them as root in the board's folder (a
// test visit, a reset) leaves files that the board's user can still
// write. `check` names every data file that the folder's owner cannot
// write, with the command that mends it.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {
namespace {

const char kThanks[] = "Thank you for answering this questionnaire.";
const char* const kDataFiles[] = {"POLL.STS", "POLL.XCL", "POLL.RSP"};
constexpr uid_t kNobody = 65534;

// A questionnaire that keeps response records, in `data`, and a caller.
void LayOut(const TempDir& dir, const std::string& data,
            const std::string& caller) {
  std::filesystem::create_directories(data);
  WriteFile(data + "/kavrel.mnu", "+1-Poll\r\nPOLL\r\n");
  WriteFile(data + "/POLL.QNR", "* Question?\r\n+0,Yes\r\n+0,No\r\n\r\n");
  WriteFile(dir.File("lastuser.bbs"), UserRecordBytes(caller, 2400, false, 24));
}

bool Answer(const TempDir& dir, DoorOptions options) {
  options.args = {"-Ddata/"};
  DoorProcess door(dir.path(), options);
  door.Type("1aa\r");
  bool thanked = door.WaitFor(kThanks);
  door.Type(" qq");
  return door.WaitExit() == 0 && thanked;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(FileOwnersTest, MadeFilesAreNeverWritableByOthers) {
  struct Case {
    mode_t umask;
    mode_t data_files;
  };
  for (const Case& c : {Case{0, 0664}, Case{022, 0644}}) {
    TempDir dir;
    const std::string data = dir.File("data");
    LayOut(dir, data, "John Doe");
    std::filesystem::create_directory(data + "/old");
    const mode_t before = umask(c.umask);
    bool answered = Answer(dir, {});
    std::string out, err;
    int reset = RunTool(
        dir.path(), {"reset", "-D", "data", "POLL", "--archive", "data/old"},
        &out, &err);
    umask(before);
    ASSERT_TRUE(answered) << c.umask;
    ASSERT_EQ(reset, 0) << err;
    std::vector<std::string> made;
    for (const char* name : kDataFiles) made.push_back(data + "/" + name);
    for (const auto& entry :
         std::filesystem::directory_iterator(data + "/old")) {
      made.push_back(entry.path().string());
    }
    // The three data files; in the archive their copies and the
    // questionnaire's.
    EXPECT_EQ(made.size(), 7u);
    for (const std::string& path : made) {
      EXPECT_EQ(StatOf(path).st_mode & 0777, c.data_files)
          << path << " under umask " << c.umask;
    }
  }
}

// A network that shares POLL, of this board alone.
std::string NetworkOfOne(const TempDir& dir) {
  return "[network]\nname = kvnet\naddress = 21:1/2\nkey = " +
         dir.File("kavrel.key") + "\noutbound = " + dir.File("out") +
         "\ninbound = " + dir.File("in") +
         "\npolls = POLL\n\n[members]\n21:1/2 = " + std::string(43, 'A') +
         "=\n";
}

// The sysop's test visit and reset as root, in a folder of the board's
// user (here nobody): every file made is the board's user's, who answers
// afterwards as before.
TEST(FileOwnersTest, RootLeavesFilesTheBoardsUserCanWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  const std::string data = dir.File("data");
  LayOut(dir, data, "Sysop");
  std::filesystem::create_directory(data + "/old");
  WriteFile(dir.File("kvnet.ini"), NetworkOfOne(dir));
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  for (const std::string& folder : {data, data + "/old"}) {
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
  }
  ASSERT_TRUE(Answer(dir, {}));
  std::string out, err;
  ASSERT_EQ(RunTool(dir.path(),
                    {"reset", "-D", "data", "POLL", "--archive", "data/old",
                     "--network", "kvnet.ini"},
                    &out, &err),
            0)
      << err;
  ASSERT_TRUE(Answer(dir, {}));
  std::vector<std::string> made;
  for (const char* name : kDataFiles) made.push_back(data + "/" + name);
  for (const auto& entry : std::filesystem::directory_iterator(data + "/old")) {
    made.push_back(entry.path().string());
  }
  EXPECT_EQ(made.size(), 7u);
  // The round that the reset began, in the poll's network state.
  made.push_back(data + "/POLL.NET");
  for (const std::string& path : made) {
    struct stat st = StatOf(path);
    EXPECT_EQ(st.st_uid, kNobody) << path;
    EXPECT_EQ(st.st_gid, kNobody) << path;
  }
  EXPECT_EQ(RunTool(dir.path(), {"check", "data/POLL.QNR"}, &out, &err), 0)
      << err;

  WriteFile(dir.File("lastuser.bbs"),
            UserRecordBytes("John Doe", 2400, false, 24));
  DoorOptions board;
  board.unprivileged = true;
  EXPECT_TRUE(Answer(dir, board));
  EXPECT_EQ(ReadFile(data + "/POLL.XCL"), "Sysop\r\nJohn Doe\r\n");
}

std::string UserName(uid_t uid) { return getpwuid(uid)->pw_name; }
std::string GroupName(gid_t gid) { return getgrgid(gid)->gr_name; }

// What check says of a stats file of each owner and mode in a folder of
// nobody's, and that its command mends it; and of one that is a link.
TEST(FileOwnersTest, CheckNamesDataFilesTheFoldersOwnerCannotWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const std::string nobody = UserName(kNobody);
  const std::string nogroup = GroupName(kNobody);
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::string report;  // after "data/POLL.QNR: error: 'data/POLL.STS' "
    bool link = false;   // the stats file is a link to such a file
  };
  const std::string cannot =
      ") cannot be written by " + nobody +
      ", the owner of its folder, so saves into it fail; mend it with: ";
  const Case cases[] = {
      {"left by root", 0, 0, 0644,
       "(owner root, group root, mode 0644" + cannot + "chown " + nobody + ":" +
           nogroup + " 'data/POLL.STS'"},
      {"read-only", kNobody, kNobody, 0444,
       "(owner " + nobody + ", group " + nogroup + ", mode 0444" + cannot +
           "chmod u+w 'data/POLL.STS'"},
      {"root's, read-only", 0, 0, 0444,
       "(owner root, group root, mode 0444" + cannot + "chown " + nobody + ":" +
           nogroup + " 'data/POLL.STS' && chmod u+w 'data/POLL.STS'"},
      {"the owner's group may write", 0, kNobody, 0664, ""},
      {"everyone may write", 0, 0, 0666, ""},
      {"the owner's", kNobody, kNobody, 0644, ""},
      {"a link", kNobody, kNobody, 0644,
       "is a symbolic link: link the data folder, not its files; the door "
       "saves nothing through it",
       true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string data = dir.File("data");
    LayOut(dir, data, "John Doe");
    const std::string stats = dir.File(c.link ? "elsewhere" : "data/POLL.STS");
    WriteFile(stats, std::string(1000, '\0'));
    if (c.link) std::filesystem::create_symlink(stats, data + "/POLL.STS");
    ASSERT_EQ(chown(data.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(stats.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(stats.c_str(), c.mode), 0);
    std::string out, err;
    int code = RunTool(dir.path(), {"check", "data/POLL.QNR"}, &out, &err);
    if (c.report.empty()) {
      EXPECT_EQ(code, 0) << c.name;
      EXPECT_EQ(err, "") << c.name;
      continue;
    }
    EXPECT_EQ(code, 1) << c.name;
    EXPECT_EQ(err, "data/POLL.QNR: error: 'data/POLL.STS' " + c.report + "\n")
        << c.name;
    if (c.link) continue;
    const std::string command = c.report.substr(c.report.find("with: ") + 6);
    ASSERT_EQ(std::system(("cd '" + dir.path() + "' && " + command).c_str()), 0)
        << c.name;
    EXPECT_EQ(RunTool(dir.path(), {"check", "data/POLL.QNR"}, &out, &err), 0)
        << c.name << ": " << err;
  }
}

}  // namespace
}  // namespace kavrel::testing
