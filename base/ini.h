#ifndef KAVREL_BASE_INI_H_
#define KAVREL_BASE_INI_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace kavrel {

// One setting of an INI-style file: `key = value` under `[section]`.
// Section names and keys are kept in lower case, values as written without
// the blanks around them; `line` is the setting's line, from 1.
struct IniEntry {
  std::string section;
  std::string key;
  std::string value;
  int line = 0;
};

// Reads `text`: lines of `[section]`, of `key = value`, empty lines and
// comments (a line whose first character other than a blank is ";" or
// "#"); lines end in LF or CR LF. There is no quoting and no comment after
// a value: a value is the rest of its line. False with `*err` set to
// "LINE: what is wrong" for any other line, a setting before the first
// section, a setting without a key, or a key given twice in a section.
bool ParseIni(std::string_view text, std::vector<IniEntry>* entries,
              Error* err);

}  // namespace kavrel

#endif  // KAVREL_BASE_INI_H_
