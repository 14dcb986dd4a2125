/*
 * Checks ParseDropFile from the outside, with whole texts built in memory. Two helpers give the
 * lines of a good file of each kind; a case changes or cuts a few of them, Join adds the line
 * ends, and the parser's answer is compared with the row of a table. One table holds texts that
 * must parse, the other texts that must fail with an exact message, so rewording a message in the
 * parser means changing it here as well.
 */
#include "bbs/drop_file.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace kavrel {
namespace {

// Puts `end` after the last line too. An empty list gives an empty text, which is how the empty
// file is tested.
std::string Join(const std::vector<std::string>& lines, const char* end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// A caller on node 3 with 60 minutes left and ANSI. The real name and the handle differ, so a case
// shows which of the two was taken.
std::vector<std::string> Door32Lines() {
  return {"2",      "5",  "38400", "Board 3.19", "17", "John Doe",
          "Johnny", "90", "60",    "1",          "3"};
}

// The 52 lines of a DOOR.SYS; the fields the door uses are set.
std::vector<std::string> DoorSysLines() {
  std::vector<std::string> lines(52, "0");
  lines[0] = "COM1:";
  lines[1] = "2400";
  lines[3] = "2";
  lines[9] = "JANE ROE";
  lines[18] = "45";
  lines[19] = "GR";
  lines[20] = "23";
  lines[35] = "Janie";
  return lines;
}

// Each row gives a text, the choice of name and every field expected from it. The rows cover both
// line ends, both names and the fields that may be absent or loosely filled.
TEST(DropFileTest, ReadsTheCallerFromEitherKind) {
  struct Case {
    const char* name;
    std::string text;
    bool use_real_name;
    DropFileKind kind;
    std::string caller_name;
    std::uint32_t rate;
    bool ansi;
    bool has_length;
    int length;
    std::uint32_t minutes_left;
    std::uint32_t node;
  };
  // Emulation 0 is the one value without ANSI, and rate 0 is a local logon; neither may be taken
  // for a missing field.
  std::vector<std::string> plain32 = Door32Lines();
  plain32[9] = "0";
  plain32[2] = "0";
  std::vector<std::string> rich32 = Door32Lines();
  rich32[9] = "3";
  std::vector<std::string> ten32 = Door32Lines();
  ten32.resize(10);
  std::vector<std::string> untimed32 = Door32Lines();
  untimed32[8] = "unlimited";
  std::vector<std::string> plain_sys = DoorSysLines();
  // Small letters must be accepted, since the parser compares the mode in capitals. "COM0:" still
  // selects DOOR.SYS because only the "COM" at the start counts.
  plain_sys[19] = "ng";
  plain_sys[0] = "COM0:";
  std::vector<std::string> padded_sys = DoorSysLines();
  // Blanks around a field are trimmed before it is read, so " 9600 " is a number. The empty
  // minutes and the word for a node become 0 instead of failing the file.
  padded_sys[1] = " 9600 ";
  padded_sys[35] = "  Janie  ";
  padded_sys[18] = "";
  padded_sys[3] = "first";
  const Case cases[] = {
      {"DOOR32.SYS, CR LF, handle", Join(Door32Lines(), "\r\n"), false,
       DropFileKind::kDoor32Sys, "Johnny", 38400, true, false, 0, 60, 3},
      {"DOOR32.SYS, LF, real name", Join(Door32Lines(), "\n"), true,
       DropFileKind::kDoor32Sys, "John Doe", 38400, true, false, 0, 60, 3},
      {"DOOR32.SYS, local and plain", Join(plain32, "\r\n"), false,
       DropFileKind::kDoor32Sys, "Johnny", 0, false, false, 0, 60, 3},
      {"DOOR32.SYS, richer emulation is ANSI", Join(rich32, "\n"), false,
       DropFileKind::kDoor32Sys, "Johnny", 38400, true, false, 0, 60, 3},
      {"DOOR32.SYS without its node line", Join(ten32, "\n"), false,
       DropFileKind::kDoor32Sys, "Johnny", 38400, true, false, 0, 60, 0},
      {"DOOR.SYS, CR LF, alias", Join(DoorSysLines(), "\r\n"), false,
       DropFileKind::kDoorSys, "Janie", 2400, true, true, 23, 45, 2},
      {"DOOR.SYS, LF, full name", Join(DoorSysLines(), "\n"), true,
       DropFileKind::kDoorSys, "JANE ROE", 2400, true, true, 23, 45, 2},
      {"DOOR.SYS, no graphics, small letters", Join(plain_sys, "\r\n"), false,
       DropFileKind::kDoorSys, "Janie", 2400, false, true, 23, 45, 2},
      {"DOOR.SYS, blanks around fields, no time, no node",
       Join(padded_sys, "\r\n"), false, DropFileKind::kDoorSys, "Janie", 9600,
       true, true, 23, 0, 0},
      {"DOOR32.SYS, no number of minutes", Join(untimed32, "\n"), false,
       DropFileKind::kDoor32Sys, "Johnny", 38400, true, false, 0, 0, 3},
      {"DOOR.SYS ended by Ctrl-Z", Join(DoorSysLines(), "\r\n") + "\x1a", true,
       DropFileKind::kDoorSys, "JANE ROE", 2400, true, true, 23, 45, 2},
  };
  for (const Case& c : cases) {
    DropFileCaller caller;
    Error err;
    // ASSERT ends the test at the first text that does not parse, as the comparisons below would
    // then look at a partly filled caller. The row's name tells which case it was.
    ASSERT_TRUE(ParseDropFile(c.text, c.use_real_name, &caller, &err))
        << c.name << ": " << err.message;
    EXPECT_EQ(caller.Kind, c.kind) << c.name;
    EXPECT_EQ(caller.Name, c.caller_name) << c.name;
    EXPECT_EQ(caller.Rate, c.rate) << c.name;
    EXPECT_EQ(caller.Ansi, c.ansi) << c.name;
    EXPECT_EQ(caller.HasScreenLength, c.has_length) << c.name;
    // The 0 in the length column of the DOOR32.SYS rows is only a filler and is not compared.
    if (c.has_length) {
      EXPECT_EQ(caller.ScreenLength, c.length) << c.name;
    }
    EXPECT_EQ(caller.MinutesLeft, c.minutes_left) << c.name;
    EXPECT_EQ(caller.Node, c.node) << c.name;
  }
}

// Each row has one reason to fail that the parser meets first, and the message must match to the
// letter, line number included.
TEST(DropFileTest, FaultsNameTheLine) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool use_real_name;
    std::string error;
  };
  // Takes the line number as the message shows it, counted from 1, so the number in a row's call
  // and in its expected text agree.
  auto door32 = [](int line, const std::string& value) {
    std::vector<std::string> lines = Door32Lines();
    lines[line - 1] = value;
    return lines;
  };
  auto door_sys = [](int line, const std::string& value) {
    std::vector<std::string> lines = DoorSysLines();
    lines[line - 1] = value;
    return lines;
  };
  std::vector<std::string> short32 = Door32Lines();
  short32.resize(9);
  std::vector<std::string> short_sys = DoorSysLines();
  short_sys.resize(31);
  const Case cases[] = {
      {"empty file",
       {},
       false,
       "line 1: '' is neither a DOOR32.SYS comm type (0, 1 or 2) nor a "
       "DOOR.SYS port (COM1:)"},
      {"not a drop file",
       {"hello"},
       false,
       "line 1: 'hello' is neither a DOOR32.SYS comm type (0, 1 or 2) nor a "
       "DOOR.SYS port (COM1:)"},
      {"DOOR32.SYS rate not a number", door32(3, "fast"), false,
       "line 3: 'fast' is not a number (the connect rate)"},
      {"DOOR32.SYS empty handle", door32(7, ""), false,
       "line 7: the handle is empty"},
      {"DOOR32.SYS empty real name", door32(6, " "), true,
       "line 6: the real name is empty"},
      {"DOOR32.SYS handle too long", door32(7, std::string(36, 'h')), false,
       "line 7: the handle '" + std::string(36, 'h') +
           "' is longer than 35 characters"},
      {"DOOR32.SYS emulation missing", short32, false,
       "line 10: missing (the emulation)"},
      {"DOOR32.SYS emulation not a number", door32(10, "ANSI"), false,
       "line 10: 'ANSI' is not a number (the emulation)"},
      {"DOOR.SYS rate", door_sys(2, "-1"), false,
       "line 2: '-1' is not a number (the connect rate)"},
      {"DOOR.SYS full name empty", door_sys(10, ""), true,
       "line 10: the full name is empty"},
      {"DOOR.SYS without an alias line", short_sys, false,
       "line 36: missing (the alias)"},
      {"DOOR.SYS graphics mode", door_sys(20, "RIP"), false,
       "line 20: 'RIP' is not a graphics mode (GR or NG)"},
      {"DOOR.SYS page length", door_sys(21, "300"), false,
       "line 21: page length 300 is more than 255"},
      {"DOOR.SYS page length not a number", door_sys(21, "twenty"), false,
       "line 21: 'twenty' is not a number (the page length)"},
  };
  // A new Error for each row, so that a message left by an earlier row cannot satisfy this one.
  for (const Case& c : cases) {
    DropFileCaller caller;
    Error err;
    EXPECT_FALSE(
        ParseDropFile(Join(c.lines, "\r\n"), c.use_real_name, &caller, &err))
        << c.name;
    EXPECT_EQ(err.message, c.error) << c.name;
  }
}

TEST(DropFileTest, ShortDoorSysServesTheFullName) {
  // The 31 lines of the older format hold no alias, but the full name.
  std::vector<std::string> lines = DoorSysLines();
  lines.resize(31);
  DropFileCaller caller;
  Error err;
  ASSERT_TRUE(ParseDropFile(Join(lines, "\r\n"), true, &caller, &err))
      << err.message;
  EXPECT_EQ(caller.Name, "JANE ROE");
}

}  // namespace
}  // namespace kavrel
