// kavrel-tool's command lines as getopt_long reads them: both forms of a
// value, options among the operands, "--", and the faults, each with the
// usage of its command on standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {
namespace {

// Compared with the whole output, line end included, so it has to change together with the tool's
// version.
const char kVersion[] = "kavrel-tool 1.30\n";

TEST(ToolOptionsTest, ValuesOperandsAndFaults) {
  TempDir dir;
  // Each case that names this drop file expects exit code 2. The file is there so that the fault
  // reported is the one in the command line and not a missing file.
  WriteFile(dir.File("DOOR32.SYS"),
            "2\r\n5\r\n9600\r\nBoard\r\n17\r\nJohn Doe\r\nJohnny\r\n90\r\n"
            "60\r\n1\r\n1\r\n");
  // The record that every accepted spelling of the same four options must produce, byte for byte.
  const std::string jane = UserRecordBytes("Jane", 2400, true, 12);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // 2 stands for a fault in the command line, and makes the loop check the whole of standard
    // error too.
    int exit_code;
    std::string first_line;  // of standard error; "" for none
    std::string out_file;    // the record it must write, or none
  };
  // Abbreviations work while they fit one option: --na can only be --name, but --n also fits
  // --no-ansi and is ambiguous. An option that needs a value takes the next word even if it starts
  // with a dash, so in "--name -x" the -x is a name, and the complaint is about --from instead.
  // After "--" the word --OUT is an operand; that case has no out_file because its record goes to
  // a file of that name, which is read after the loop.
  const Case cases[] = {
      {"--opt=value",
       {"lastuser", "OUT", "--name=Jane", "--rate=2400", "--ansi",
        "--lines=12"},
       0,
       "",
       jane},
      {"--opt value, the operand last",
       {"lastuser", "--name", "Jane", "--rate", "2400", "--ansi", "--lines",
        "12", "OUT"},
       0,
       "",
       jane},
      {"a unique abbreviation",
       {"lastuser", "OUT", "--na", "Jane", "--ra", "2400", "--an", "--li",
        "12"},
       0,
       "",
       jane},
      {"a value that looks like an option",
       {"lastuser", "OUT", "--name", "-x", "--from", "DOOR32.SYS"},
       2,
       "kavrel-tool: lastuser: --name, --rate, --ansi and --no-ansi can't be "
       "used with a drop file, which gives them",
       ""},
      {"-- ends the options",
       {"lastuser", "--name", "Jane", "--rate", "2400", "--ansi", "--lines",
        "12", "--", "--OUT"},
       0,
       "",
       ""},
      {"missing value at the end",
       {"lastuser", "OUT", "--name", "Jane", "--lines"},
       2,
       "kavrel-tool: lastuser: option '--lines' requires an argument",
       ""},
      {"missing value of a short option",
       {"check", "-D"},
       2,
       "kavrel-tool: check: option '-D' requires an argument",
       ""},
      {"missing value of the door command",
       {"door", "DOOR32.SYS", "--lines"},
       2,
       "kavrel-tool: door: option '--lines' requires an argument",
       ""},
      {"unknown long option",
       {"lastuser", "OUT", "--name", "Jane", "--colour"},
       2,
       "kavrel-tool: lastuser: unknown option '--colour'",
       ""},
      {"unknown long option with a value",
       {"export", "--bogus=1", "POLL"},
       2,
       "kavrel-tool: export: unknown option '--bogus'",
       ""},
      {"unknown short option",
       {"check", "-x", "POLL.QNR"},
       2,
       "kavrel-tool: check: unknown option '-x'",
       ""},
      {"value to an option that takes none",
       {"lastuser", "OUT", "--name", "Jane", "--ansi=yes"},
       2,
       "kavrel-tool: lastuser: option '--ansi' doesn't allow an argument",
       ""},
      {"ambiguous abbreviation",
       {"lastuser", "OUT", "--n", "Jane"},
       2,
       "kavrel-tool: lastuser: option '--n' is ambiguous",
       ""},
      {"a bad value",
       {"lastuser", "OUT", "--name", "Jane", "--lines=many"},
       2,
       "kavrel-tool: lastuser: --lines: not a length from 0 to 255: many",
       ""},
      {"two operands",
       {"lastuser", "OUT", "--name", "Jane", "MORE"},
       2,
       "kavrel-tool: lastuser: unexpected argument 'MORE'",
       ""},
      {"a time that is not one",
       {"door", "--idle=soon", "DOOR32.SYS"},
       2,
       "kavrel-tool: door: --idle: not a time in minutes or seconds (30s): "
       "soon",
       ""},
      {"no time left at all",
       {"door", "--time", "0s", "DOOR32.SYS"},
       2,
       "kavrel-tool: door: --time: not a time in minutes or seconds (30s): 0s",
       ""},
      {"a character set the relay does not know",
       {"door", "--charset", "latin1", "DOOR32.SYS"},
       2,
       "kavrel-tool: door: --charset: not utf-8 or cp437: latin1",
       ""},
      {"a second operand before the door's options",
       {"door", "DOOR32.SYS", "EXTRA", "--", "-D/srv/"},
       2,
       "kavrel-tool: door: unexpected argument 'EXTRA'; the door's own "
       "options go after --",
       ""},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(RunTool(dir.path(), c.args, &out, &err), c.exit_code) << c.name;
    // With no line end in err, find gives npos and substr takes the whole string, so silence
    // compares equal to an empty first_line.
    EXPECT_EQ(err.substr(0, err.find('\n')), c.first_line) << c.name;
    // args[0] must be the command here, since the hint names it: a fault in "check -x" ends in
    // "Try 'kavrel-tool check --help'."
    if (c.exit_code == 2) {
      // The one line, and where to read on; not the whole help.
      EXPECT_EQ(
          err, c.first_line + "\nTry 'kavrel-tool " + c.args[0] + " --help'.\n")
          << c.name;
    }
    // Holds for the successes as well: lastuser writes its record to the file and says nothing.
    EXPECT_EQ(out, "") << c.name;
    // A refused command line must not leave a file behind, not even an empty one.
    EXPECT_EQ(FileExists(dir.File("OUT")), !c.out_file.empty()) << c.name;
    if (!c.out_file.empty()) {
      EXPECT_EQ(ReadFile(dir.File("OUT")), c.out_file) << c.name;
    }
    // All cases share one folder. Without this, a record from an earlier case would make a later
    // one that must write nothing fail. Where there is no file the call fails, which doesn't
    // matter.
    std::remove(dir.File("OUT").c_str());
  }
  // Still there after the loop, which removes OUT only.
  EXPECT_EQ(ReadFile(dir.File("--OUT")), jane);
}

TEST(ToolOptionsTest, HelpAndWrongCommands) {
  TempDir dir;
  struct Case {
    // May be empty, for the tool run with no command, so the loop must not use args[0] as the
    // first test does.
    std::vector<std::string> args;
    int exit_code;
    // Only the start is compared, so the rest of a help text can change freely. An empty string
    // means that there must be no output at all.
    std::string out_start;  // of standard output
    std::string err;
  };
  // The hint names the level at which the fault was found: an unknown command points to the tool's
  // own --help, while a bad operand or option of help points to "help --help". "-h reset" must
  // give the same usage as "help reset".
  const Case cases[] = {
      {{}, 2, "", "kavrel-tool: no command given\nTry 'kavrel-tool --help'.\n"},
      {{"bogus"},
       2,
       "",
       "kavrel-tool: unknown command 'bogus'\nTry 'kavrel-tool --help'.\n"},
      {{"help", "bogus"},
       2,
       "",
       "kavrel-tool: help: no such command 'bogus'\nTry 'kavrel-tool help "
       "--help'.\n"},
      {{"help", "check", "export"},
       2,
       "",
       "kavrel-tool: help: one command at most\nTry 'kavrel-tool help "
       "--help'.\n"},
      {{"help", "-x"},
       2,
       "",
       "kavrel-tool: help: unknown option '-x'\nTry 'kavrel-tool help "
       "--help'.\n"},
      {{"help"}, 0, "usage: kavrel-tool COMMAND [OPTIONS] ...\n", ""},
      {{"--help"}, 0, "usage: kavrel-tool COMMAND [OPTIONS] ...\n", ""},
      {{"help", "--help"},
       0,
       "usage: kavrel-tool help [OPTIONS] [COMMAND]\n",
       ""},
      {{"help", "help"},
       0,
       "usage: kavrel-tool help [OPTIONS] [COMMAND]\n",
       ""},
      {{"help", "reset"}, 0, "usage: kavrel-tool reset [OPTIONS] PREFIX\n", ""},
      {{"-h", "reset"}, 0, "usage: kavrel-tool reset [OPTIONS] PREFIX\n", ""},
      {{"help", "--version"}, 0, kVersion, ""},
  };
  for (const Case& c : cases) {
    std::string name;
    // Joins the arguments to label the failures, as in " help bogus"; the case without arguments
    // has an empty label.
    for (const std::string& arg : c.args) name += " " + arg;
    std::string out, err;
    EXPECT_EQ(RunTool(dir.path(), c.args, &out, &err), c.exit_code) << name;
    EXPECT_TRUE(out.starts_with(c.out_start)) << name << ": " << out;
    // Needed because every string starts with the empty one, so the check above can't fail for
    // these cases.
    if (c.out_start.empty()) {
      EXPECT_EQ(out, "") << name;
    }
    EXPECT_EQ(err, c.err) << name;
  }
  // The list names every command, help too.
  std::string out, err;
  ASSERT_EQ(RunTool(dir.path(), {"help"}, &out, &err), 0);
  for (const char* command : {"lastuser", "door", "check", "export", "bulletin",
                              "html", "recount", "reset", "net", "help"}) {
    // The line end and two spaces before the name, and the space after it, tie the match to an
    // entry of the list. A bare "net" or "help" could be found inside other words or in the usage
    // line.
    EXPECT_NE(out.find(std::string("\n  ") + command + " "), std::string::npos)
        << command;
  }
}

TEST(ToolOptionsTest, EveryCommandShowsItsTableAndTheVersion) {
  TempDir dir;
  for (const char* command : {"lastuser", "door", "check", "export"}) {
    std::string out, err;
    EXPECT_EQ(RunTool(dir.path(), {command, "--help"}, &out, &err), 0);
    EXPECT_TRUE(out.starts_with(std::string("usage: kavrel-tool ") + command +
                                " [OPTIONS] "))
        << out;
    // The two patterns also pin the columns: an option without a short form is indented by six
    // spaces, the room that "  -h, " takes, so that the long names line up.
    EXPECT_NE(out.find("\n  -h, --help "), std::string::npos) << command;
    EXPECT_NE(out.find("\n      --version "), std::string::npos) << command;
    EXPECT_EQ(RunTool(dir.path(), {command, "--version"}, &out, &err), 0);
    EXPECT_EQ(out, kVersion);
    EXPECT_EQ(err, "");
  }
  std::string out, err;
  EXPECT_EQ(RunTool(dir.path(), {"lastuser", "--help"}, &out, &err), 0);
  // The descriptions share a column too. "--from DROPFILE" has 15 characters and two spaces after
  // it, "--lines N" has 9 and eight, so both texts start 17 characters after the dashes.
  EXPECT_NE(out.find("\n      --lines N        the caller's screen length"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n      --from DROPFILE  take name"), std::string::npos);
  // --version works without a command as well, and prints the same line.
  EXPECT_EQ(RunTool(dir.path(), {"--version"}, &out, &err), 0);
  EXPECT_EQ(out, kVersion);
}

}  // namespace
}  // namespace kavrel::testing
