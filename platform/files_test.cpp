/*
 * Checks file-name lookup, the open modes, the text reader and file locks against real files on
 * the disk. Every test builds what it needs in a temporary folder of its own, mostly runs a table
 * of cases over it, and puts the case's name in the failure message. Results are looked at from
 * outside where possible: by stat, by reading the file back, or by a second process. Some state
 * outlives a call and shapes the tests: a settled folder is kept for the run, the umask belongs to
 * the whole process, and a lock belongs to the process that took it.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures.h"

namespace kavrel::platform {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Needs a file system that tells letter case apart: Both.sts and BOTH.STS must be two files, or
// the two cases where the exact spelling wins could not differ. There is no DATA folder, only
// Data, so DATA in a formed name has to be matched without regard to case before its file is
// looked up.
TEST(ResolveDosNameTest, FindsTheFileTheWayDosWould) {
  TempDir dir;
  const std::string& d = dir.path();
  std::filesystem::create_directory(d + "/Data");
  WriteFile(d + "/Data/poll.qnr", "");
  WriteFile(d + "/Data/Both.sts", "");
  WriteFile(d + "/Data/BOTH.STS", "");
  struct Case {
    std::string name;
    std::string formed;
    std::string resolved;
  };
  // In the last two cases part of the name is missing. POLL.STS keeps its formed spelling but
  // lands in the Data that was found, so a file created under that name joins the existing ones.
  // Below NONE there is nothing to search, so the rest stays as formed.
  const std::vector<Case> cases = {
      {"exact spelling", d + "/Data/poll.qnr", d + "/Data/poll.qnr"},
      {"other case", d + "/DATA/POLL.QNR", d + "/Data/poll.qnr"},
      {"backslashes", d + "\\DATA\\POLL.QNR", d + "/Data/poll.qnr"},
      {"mixed separators", d + "/DATA\\POLL.QNR", d + "/Data/poll.qnr"},
      {"exact spelling wins", d + "/DATA/BOTH.STS", d + "/Data/BOTH.STS"},
      {"exact spelling wins, other one", d + "/DATA/Both.sts",
       d + "/Data/Both.sts"},
      {"missing file in a found directory", d + "/DATA/POLL.STS",
       d + "/Data/POLL.STS"},
      {"missing directory keeps the formed name", d + "/NONE/POLL.QNR",
       d + "/NONE/POLL.QNR"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveDosName(c.formed), c.resolved) << c.name;
  }
}

// Each case in a fresh folder, as a run starts: the folder of `formed` is
// settled, then DATA/POLL.QNR is made, which a name looked up anew from
// the root would be found at. Names in the folder are then looked up in
// the folder found alone, exact spelling first.
TEST(SettleFolderOfTest, TheFolderIsFoundOnceAndItsFilesInIt) {
  struct Case {
    std::string name;
    std::vector<std::string> folders;  // each holding poll.qnr
    std::string formed, given;
    std::string poll;     // where DATA/POLL.QNR is found
    std::string missing;  // and DATA/NEW.STS, which is nowhere
  };
  // The given spelling is tried first, then the formed one, then any match. In the second case
  // dAtA does not exist while DATA does, so DATA wins over Data; in the last two neither spelling
  // exists and Data is matched. The last case passes file names, of which the part up to the last
  // separator counts.
  const std::vector<Case> cases = {
      {"as given first",
       {"data", "Data"},
       "DATA/",
       "data/",
       "data/poll.qnr",
       "data/NEW.STS"},
      {"as formed when the given one is missing",
       {"DATA", "Data"},
       "DATA/",
       "dAtA/",
       "DATA/POLL.QNR",
       "DATA/NEW.STS"},
      {"else matched in any letter case",
       {"Data"},
       "DATA/",
       "dAtA/",
       "Data/poll.qnr",
       "Data/NEW.STS"},
      {"the folder of a file's name",
       {"Data"},
       "DATA/POLL.QNR",
       "dAtA/poll.qnr",
       "Data/poll.qnr",
       "Data/NEW.STS"},
  };
  for (const Case& c : cases) {
    // A new folder for each case, because what SettleFolderOf finds is kept for the run and would
    // otherwise answer for the next case too.
    TempDir dir;
    const std::string d = dir.path() + "/";
    for (const std::string& folder : c.folders) {
      std::filesystem::create_directory(d + folder);
      WriteFile(d + folder + "/poll.qnr", "");
    }
    SettleFolderOf(d + c.formed, d + c.given);
    // Made after settling, as a trap: a lookup from the root would now prefer this exact DATA, and
    // the first case would give DATA/POLL.QNR instead of data/poll.qnr. In the second case the
    // folder is there already, which create_directory accepts.
    std::filesystem::create_directory(d + "DATA");
    WriteFile(d + "DATA/POLL.QNR", "");
    EXPECT_EQ(ResolveDosName(d + "DATA/POLL.QNR"), d + c.poll) << c.name;
    EXPECT_EQ(ResolveDosName(d + "DATA/NEW.STS"), d + c.missing) << c.name;
  }
}

TEST(OpenFileTest, ModesAndDirectories) {
  TempDir dir;
  const std::string name = dir.File("FILE.DAT");
  File file;
  Error err;
  // These two run before the file exists: neither mode may create it, so both must report ENOENT.
  // The second would fail if the first had left a file behind.
  EXPECT_FALSE(OpenFile(name, OpenMode::kRead, &file, &err));
  EXPECT_EQ(err.code, ENOENT);
  EXPECT_FALSE(OpenFile(name, OpenMode::kReadWrite, &file, &err));
  EXPECT_EQ(err.code, ENOENT);

  WriteFile(name, "kept");
  ASSERT_TRUE(OpenFile(name, OpenMode::kCreate, &file, &err));
  EXPECT_TRUE(CloseFile(&file, &err)) << err.message;
  EXPECT_EQ(ReadFile(name), "kept");
  ASSERT_TRUE(OpenFile(name, OpenMode::kTruncate, &file, &err));
  EXPECT_TRUE(CloseFile(&file, &err)) << err.message;
  EXPECT_EQ(ReadFile(name), "");

  // The system's open lets a folder be opened for reading, so EISDIR here has to come from
  // OpenFile's own check.
  EXPECT_FALSE(OpenFile(dir.path(), OpenMode::kRead, &file, &err));
  EXPECT_EQ(err.code, EISDIR);
}

// Reads a whole text through TextReader. TextAtEnd goes before each line because it loads the next
// block when the buffer is used up, so an empty file gives no lines rather than one empty one. A
// failed open comes back as a line of text, which then shows up in the failed comparison.
std::vector<std::string> ReadLines(const std::string& name,
                                   std::size_t max_chars) {
  TextReader reader;
  Error err;
  std::vector<std::string> lines;
  if (!OpenText(name, &reader, &err)) return {"open failed"};
  while (!TextAtEnd(&reader)) lines.push_back(TextReadLine(&reader, max_chars));
  CloseText(&reader);
  return lines;
}

// A message says "create" only for a file that was not there to open, or
// for one that is only ever made anew.
TEST(OpenFileTest, FailedOpenNamesWhatItTried) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("POLL.XCL"));
  WriteFile(dir.File("POLL.JNL"), "");
  struct Case {
    std::string name;
    OpenMode mode;
    const char* operation;
  };
  // The folder "none" is missing, so the modes that may create say "create" and kReadWrite says
  // "open". POLL.XCL is there but is a folder, so even kCreate and kTruncate say "open". POLL.JNL
  // exists too, yet kCreatePrivate can only make a file, so it says "create".
  const std::vector<Case> cases = {
      {dir.File("none/POLL.STS"), OpenMode::kCreate, "create"},
      {dir.File("none/POLL.PRN"), OpenMode::kTruncate, "create"},
      {dir.File("poll.xcl"), OpenMode::kCreate, "open"},
      {dir.File("POLL.XCL"), OpenMode::kTruncate, "open"},
      {dir.File("none/POLL.RSP"), OpenMode::kReadWrite, "open"},
      {dir.File("POLL.JNL"), OpenMode::kCreatePrivate, "create"},
  };
  for (const Case& c : cases) {
    File file;
    Error err;
    ASSERT_FALSE(OpenFile(c.name, c.mode, &file, &err)) << c.name;
    // The message is built from file.name(), not c.name: for poll.xcl the name found on the disk
    // is POLL.XCL, and a failed open leaves that name in the File.
    EXPECT_EQ(err.message, std::string("can't ") + c.operation + " '" +
                               file.name() + "': " + std::strerror(err.code))
        << c.name;
  }
}

// Every mode that writes, but the report file's, refuses a link at the
// name, whether it leads to a file or to nothing, and writes nowhere; the
// folders on the way may be links, and reading goes through a link.
TEST(OpenFileTest, WritesNeverGoThroughALink) {
  TempDir dir;
  const std::string target = dir.File("outside/FILE");
  std::filesystem::create_directory(dir.File("outside"));
  std::filesystem::create_directory(dir.File("data"));
  WriteFile(target, "kept");
  std::filesystem::create_symlink(target, dir.File("data/LINK"));
  std::filesystem::create_symlink(dir.File("outside/NONE"),
                                  dir.File("data/DANGLING"));
  std::filesystem::create_directory_symlink(dir.File("data"),
                                            dir.File("linked"));
  // kReadNoLink is listed with the writing modes because it refuses a link in the same way. kRead
  // and kTruncate are left out, since they follow one.
  const OpenMode writing[] = {OpenMode::kReadWrite, OpenMode::kCreate,
                              OpenMode::kCreateNew, OpenMode::kCreatePrivate,
                              OpenMode::kReadNoLink};
  for (OpenMode mode : writing) {
    // A link to a file, a link to nothing, and a link reached through a linked folder by a name in
    // another letter case. The last shows that the check is made on the name found, LINK, not on
    // the name asked for.
    for (const char* name : {"data/LINK", "data/DANGLING", "linked/link"}) {
      File file;
      Error err;
      const std::string what =
          std::string(name) + " in mode " + std::to_string(int(mode));
      EXPECT_FALSE(OpenFile(dir.File(name), mode, &file, &err)) << what;
      // For kCreateNew and kCreatePrivate an exclusive create would by itself report EEXIST at a
      // link; ELOOP is expected so that the user gets the message about links.
      EXPECT_EQ(err.code, ELOOP) << what;
      EXPECT_EQ(err.message,
                "'" + file.name() +
                    "' is a symbolic link: link the data folder, not its files")
          << what;
    }
  }
  EXPECT_EQ(ReadFile(target), "kept");
  // Creating through DANGLING would have made this file, so its absence shows that no mode
  // followed the link.
  EXPECT_FALSE(std::filesystem::exists(dir.File("outside/NONE")));

  File file;
  Error err;
  ASSERT_TRUE(OpenFile(dir.File("data/link"), OpenMode::kRead, &file, &err));
  char byte = 0;
  EXPECT_EQ(ReadAt(file, 0, &byte, 1), 1u);
  EXPECT_EQ(byte, 'k');
  EXPECT_TRUE(CloseFile(&file, &err)) << err.message;
  ASSERT_TRUE(OpenFile(dir.File("linked/NEW"), OpenMode::kCreate, &file, &err));
  EXPECT_TRUE(CloseFile(&file, &err)) << err.message;
  EXPECT_TRUE(std::filesystem::exists(dir.File("data/NEW")));
}

// What a made file may be at most, under any umask, and the umask's part.
TEST(OpenFileTest, MadeFilesAreNeverWritableByOthers) {
  struct Case {
    OpenMode mode;
    mode_t umask;
    mode_t made;
  };
  // The umask's bits are taken out of the mode asked for: 0664 less 022 is 0644, 0664 less 077 is
  // 0600, and kTruncate's 0666 less 022 is 0644.
  const Case cases[] = {
      {OpenMode::kCreate, 0, 0664},        {OpenMode::kCreate, 022, 0644},
      {OpenMode::kCreateNew, 0, 0664},     {OpenMode::kCreateNew, 077, 0600},
      {OpenMode::kCreatePrivate, 0, 0600}, {OpenMode::kTruncate, 022, 0644},
  };
  TempDir dir;
  // The umask can be read only by setting it, so this call fetches the old value, which is put
  // back after the loop for the tests that follow.
  const mode_t before = umask(0);
  for (const Case& c : cases) {
    umask(c.umask);
    // The name holds both mode and umask (FILE3-0, then FILE3-18 for octal 022), so that each case
    // makes a new file. An existing file would keep its permission bits and the case would test
    // nothing.
    const std::string name = dir.File("FILE" + std::to_string(int(c.mode)) +
                                      "-" + std::to_string(c.umask));
    File file;
    Error err;
    ASSERT_TRUE(OpenFile(name, c.mode, &file, &err)) << name;
    EXPECT_TRUE(CloseFile(&file, &err)) << err.message;
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.made) << name;
  }
  umask(before);
}

// Root's new files in a folder of another user are that user's; a file
// that was there keeps its owner.
TEST(OpenFileTest, RootGivesNewFilesToTheFolderOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  const std::string folder = dir.File("board");
  std::filesystem::create_directory(folder);
  // Made before the folder changes hands, so it belongs to root. The chown below does not reach
  // into the folder, which leaves OLD as the file whose owner must not change.
  WriteFile(folder + "/OLD", "");
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  for (OpenMode mode :
       {OpenMode::kCreate, OpenMode::kCreatePrivate, OpenMode::kTruncate}) {
    const std::string name = folder + "/NEW" + std::to_string(int(mode));
    File file;
    Error err;
    ASSERT_TRUE(OpenFile(name, mode, &file, &err)) << name;
    EXPECT_TRUE(CloseFile(&file, &err)) << err.message;
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u) << name;
    EXPECT_EQ(st.st_gid, 65534u) << name;
  }
  File file;
  Error err;
  ASSERT_TRUE(OpenFile(folder + "/OLD", OpenMode::kCreate, &file, &err));
  EXPECT_TRUE(CloseFile(&file, &err)) << err.message;
  struct stat st {};
  ASSERT_EQ(stat((folder + "/OLD").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

TEST(TextReaderTest, ReadsDosTextLines) {
  struct Case {
    std::string name;
    std::string bytes;
    std::size_t max_chars;
    std::vector<std::string> lines;
  };
  // 65535 characters and the CR fill 64 KiB exactly, so the LF comes first in the next read. Taken
  // as a line end of its own, it would put an empty line before "next".
  const std::string chunk_line(65535, 'y');  // its CR ends a 64 KiB read
  const std::string huge_line(1 << 20, 'z');
  // A "\x" escape swallows every hex digit after it, so the text behind "\x1a" has to begin with a
  // letter beyond f, as "two" and "more" do.
  const std::vector<Case> cases = {
      {"CR LF", "one\r\ntwo\r\n", 80, {"one", "two"}},
      {"lone CR", "one\rtwo\r", 80, {"one", "two"}},
      {"lone LF", "one\ntwo\n", 80, {"one", "two"}},
      {"empty lines", "\r\n\r\nx\r\n", 80, {"", "", "x"}},
      {"CR CR LF", "one\r\r\ntwo", 80, {"one", "", "two"}},
      {"last line without a line end", "one\r\ntwo", 80, {"one", "two"}},
      {"Ctrl-Z ends the file", "one\r\n\x1atwo\r\n", 80, {"one"}},
      {"Ctrl-Z inside a line", "one\x1atwo\r\n", 80, {"one"}},
      {"line cut, rest skipped", "abcdef\r\ngh\r\n", 3, {"abc", "gh"}},
      {"CR LF across a read",
       chunk_line + "\r\nnext\r\n",
       80,
       {chunk_line.substr(0, 80), "next"}},
      {"Ctrl-Z in a later read",
       chunk_line + "\r\nnext\x1amore\r\n",
       80,
       {chunk_line.substr(0, 80), "next"}},
      {"1 MB line",
       huge_line + "\r\nnext",
       80,
       {huge_line.substr(0, 80), "next"}},
      {"empty file", "", 80, {}},
      {"only a Ctrl-Z", "\x1a", 80, {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteFile(dir.File("TEXT.TXT"), c.bytes);
    EXPECT_EQ(ReadLines(dir.File("TEXT.TXT"), c.max_chars), c.lines) << c.name;
  }
}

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
    // One byte is asked for, so that the answer is about this offset alone.
    lock.l_len = 1;
    if (fd < 0 || fcntl(fd, F_GETLK, &lock) != 0) _exit(2);
    // _exit, not exit or return: the child must not flush copied output buffers or carry on with
    // the parent's tests.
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
  // The file is 1000 bytes long, so an offset of 1 << 20 lies far past its end: a lock on just the
  // bytes present would leave it free.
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
    Error err;
    // Opened for writing even for the shared lock, because an exclusive record lock needs a
    // writable descriptor and the cases share this call.
    ASSERT_TRUE(OpenFile(path, OpenMode::kReadWrite, &file, &err));
    ASSERT_EQ(LockFile(file, c.held, {}, &err), LockWait::kLocked);
    EXPECT_EQ(OtherProcessCouldLock(path, c.asked, c.offset), c.free) << c.name;
    EXPECT_TRUE(CloseFile(&file, &err)) << err.message;
    // A write lock conflicts with any lock left over, shared or exclusive, so asking for one shows
    // that closing released whichever kind was held.
    EXPECT_TRUE(OtherProcessCouldLock(path, F_WRLCK, c.offset)) << c.name;
  }
}

}  // namespace
}  // namespace kavrel::platform
