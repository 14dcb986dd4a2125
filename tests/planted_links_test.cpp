// Links planted in the data folder by someone who may write there but is
// not the door's user: the door, running as the tests run (as root on a
// board that runs its doors so), writes nothing through a link, and makes
// no file where a link leads; the caller is told that his answers could
// not be saved, and the sysop gets the line that says what to do. A linked
// data folder is the way to keep the data elsewhere, and works.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {
namespace {

const char kNotSaved[] = "\n\rSorry, your answers could not be saved.\n\r";
const char kTarget[] = "precious\r\n";
const std::string kStats = std::string(1, 3) + std::string(999, '\0');
const std::string kList = "Jane Roe\r\n";
const std::string kRecords = std::string(1, 2) + std::string(49, '\0');

struct Case {
  const char* name;
  const char* link;  // the name in the data folder that is a link
  bool dangling;     // it leads to nothing, in a folder outside
  bool linked_data;  // the data folder itself is a link
};

const Case kCases[] = {
    {"stats file linked outside", "POLL.STS", false, false},
    {"exclusion list linked outside", "POLL.XCL", false, false},
    {"response file linked outside", "POLL.RSP", false, false},
    {"dangling stats file", "POLL.STS", true, false},
    {"dangling exclusion list", "POLL.XCL", true, false},
    {"dangling response file", "POLL.RSP", true, false},
    // Found without regard to letter case, and refused all the same.
    {"exclusion list linked in other letters", "poll.xcl", false, false},
    {"in a linked data folder too", "POLL.XCL", false, true},
};

std::string Upper(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(c));
  return name;
}

// What stands in `folder`: each entry's name and, for a file, its bytes.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string line = entry.path().filename().string();
    if (entry.is_symlink()) {
      line += " -> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      line += ": " + ReadFile(entry.path().string());
    }
    entries.push_back(line);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(PlantedLinksTest, NoDataFileIsWrittenOrMadeThroughALink) {
  for (const Case& c : kCases) {
    TempDir dir;
    const std::string outside = dir.File("outside");
    const std::string data = dir.File(c.linked_data ? "real" : "data");
    std::filesystem::create_directory(outside);
    std::filesystem::create_directory(data);
    if (c.linked_data) {
      std::filesystem::create_directory_symlink(data, dir.File("data"));
    }
    WriteFile(outside + "/TARGET", kTarget);
    WriteFile(data + "/kavrel.mnu", "+1-Poll\r\nPOLL\r\n");
    WriteFile(data + "/POLL.QNR", "* Question?\r\n+0,Yes\r\n+0,No\r\n\r\n");
    const std::pair<const char*, std::string> files[] = {
        {"POLL.STS", kStats}, {"POLL.XCL", kList}, {"POLL.RSP", kRecords}};
    for (const auto& [name, bytes] : files) {
      if (name != Upper(c.link)) WriteFile(data + "/" + name, bytes);
    }
    std::filesystem::create_symlink(
        outside + (c.dangling ? "/NONE" : "/TARGET"), data + "/" + c.link);
    WriteFile(dir.File("lastuser.bbs"),
              UserRecordBytes("John Doe", 2400, false, 24));
    // The answering makes the log, empty, and nothing else.
    std::vector<std::string> before = Entries(data);
    before.push_back("POLL.WAL: ");
    std::sort(before.begin(), before.end());

    DoorOptions options;
    options.args = {"-Ddata/"};
    DoorProcess door(dir.path(), options);
    door.Type("1aa\r");
    EXPECT_TRUE(door.WaitFor(kNotSaved)) << c.name;
    EXPECT_TRUE(door.WaitFor("Press a key to continue")) << c.name;
    door.Type(" ");
    EXPECT_EQ(door.WaitExit(), ELOOP) << c.name;
    EXPECT_EQ(door.Stderr(), "Kavrel: 'data/" + std::string(c.link) +
                                 "' is a symbolic link: link the data "
                                 "folder, not its files\n")
        << c.name;
    EXPECT_EQ(Entries(outside),
              std::vector<std::string>{"TARGET: precious\r\n"})
        << c.name;
    EXPECT_EQ(Entries(data), before) << c.name;
  }
}

// The data folder may be a link: the door follows it, and saves.
TEST(PlantedLinksTest, ALinkedDataFolderIsSavedInto) {
  TempDir dir;
  const std::string data = dir.File("real");
  std::filesystem::create_directory(data);
  std::filesystem::create_directory_symlink(data, dir.File("data"));
  WriteFile(data + "/kavrel.mnu", "*1-Poll\r\nPOLL\r\n");
  WriteFile(data + "/POLL.QNR", "* Question?\r\n+0,Yes\r\n+0,No\r\n\r\n");
  WriteFile(data + "/POLL.XCL", kList);
  WriteFile(dir.File("lastuser.bbs"),
            UserRecordBytes("John Doe", 2400, false, 24));
  DoorOptions options;
  options.args = {"-Ddata/"};
  DoorProcess door(dir.path(), options);
  door.Type("1aa\r");
  ASSERT_TRUE(door.WaitFor("Thank you for answering this questionnaire."));
  door.Type(" qq");
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(door.Stderr(), "");
  EXPECT_EQ(ReadFile(data + "/POLL.XCL"), kList + "John Doe\r\n");
  EXPECT_EQ(ReadFile(data + "/POLL.STS"),
            std::string(1, 1) + std::string(999, '\0'));
}

}  // namespace
}  // namespace kavrel::testing
