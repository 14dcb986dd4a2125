#ifndef KAVREL_BBS_DROP_FILE_H_
#define KAVREL_BBS_DROP_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kavrel {

// The kinds of drop file that boards write for a door.
enum class DropFileKind {
  kDoor32Sys,  // DOOR32.SYS: 11 lines
  kDoorSys,    // DOOR.SYS: line 1 names the port, "COM1:"
};

// The caller as a drop file describes him.
struct DropFileCaller {
  DropFileKind Kind = DropFileKind::kDoor32Sys;
  std::string Name;
  std::uint32_t Rate = 0;  // bits per second; 0 for a local logon
  bool Ansi = false;
  bool HasScreenLength = false;  // DOOR32.SYS gives none
  std::uint8_t ScreenLength = 0;
  // The minutes the caller has left on the board; 0 when the file gives
  // no number there.
  std::uint32_t MinutesLeft = 0;
  // The board's node the caller is on; 0 when the file gives no number.
  std::uint32_t Node = 0;
};

// Reads a DOOR32.SYS or DOOR.SYS text, with CR LF or LF line ends, and
// takes the handle (alias) as the name, or the real name when
// `use_real_name` is set. A missing or malformed field gives false and
// `*err` naming the line ("line 3: ...").
bool ParseDropFile(std::string_view text, bool use_real_name,
                   DropFileCaller* caller, Error* err);

}  // namespace kavrel

#endif  // KAVREL_BBS_DROP_FILE_H_
