/*
 * Reads INI text into a flat list of settings. ParseIni cuts the text into trimmed rows and counts
 * them, and TakeLine turns each remaining row into either a new current section or an entry under
 * it. The first bad row ends the reading, and the entries taken before it stay in the list.
 */
#include "base/ini.h"

#include "base/ascii.h"

namespace kavrel {
namespace {

std::string_view Trimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool Refuse(int line, const std::string& what, Error* err) {
  return Failed(err, {0, std::to_string(line) + ": " + what});
}

// Plain comparison is enough to ignore case, because both names were put in lower case before. A
// section opened a second time is still the same section here.
bool GivenBefore(const std::vector<IniEntry>& entries, const IniEntry& entry) {
  for (const IniEntry& other : entries) {
    if (other.section == entry.section && other.key == entry.key) return true;
  }
  return false;
}

// One line that is not empty and no comment, into `*entries`.
bool TakeLine(std::string_view text, int line, std::string* section,
              std::vector<IniEntry>* entries, Error* err) {
  if (text.front() == '[') {
    // A lone "[" fails the first test, so the size is at least 2 when 2 is subtracted from it.
    if (text.back() != ']' ||
        Trimmed(text.substr(1, text.size() - 2)).empty()) {
      return Refuse(line, "a section heading is a name in [ ]", err);
    }
    *section = LowerAsciiText(Trimmed(text.substr(1, text.size() - 2)));
    return true;
  }
  std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) {
    return Refuse(line, "neither a [section] nor a setting KEY = VALUE", err);
  }
  IniEntry entry{*section, LowerAsciiText(Trimmed(text.substr(0, equals))),
                 std::string(Trimmed(text.substr(equals + 1))), line};
  if (entry.section.empty()) {
    return Refuse(line, "a setting before the first [section]", err);
  }
  if (entry.key.empty()) return Refuse(line, "a setting without a key", err);
  if (GivenBefore(*entries, entry)) {
    return Refuse(
        line, "'" + entry.key + "' is given twice in [" + entry.section + "]",
        err);
  }
  entries->push_back(std::move(entry));
  return true;
}

}  // namespace

bool ParseIni(std::string_view text, std::vector<IniEntry>* entries,
              Error* err) {
  entries->clear();
  std::string section;
  int line = 0;
  // A UTF-8 byte order mark would otherwise be part of the first row and hide its "[" or ";".
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    ++line;
    std::size_t end = text.find('\n');
    std::string_view row = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Must come before Trimmed, which strips only spaces and tabs and would leave the CR in the
    // value.
    if (row.ends_with('\r')) row.remove_suffix(1);
    row = Trimmed(row);
    if (row.empty() || row.front() == ';' || row.front() == '#') continue;
    if (!TakeLine(row, line, &section, entries, err)) return false;
  }
  return true;
}

}  // namespace kavrel
