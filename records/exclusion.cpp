#include "records/exclusion.h"

#include "base/ascii.h"
#include "platform/files.h"
#include "records/journal.h"

namespace kavrel {
namespace {

constexpr std::size_t kLineLength = 80;
constexpr std::size_t kEndBlockSize = 128;

// Where an appended line goes: at the first Ctrl-Z of the list's last 128
// bytes, as a DOS text file is appended to, or else at the end.
std::size_t AppendOffset(std::string_view list) {
  std::size_t start =
      list.size() > kEndBlockSize ? list.size() - kEndBlockSize : 0;
  std::size_t at = list.find(kCtrlZ, start);
  return at == std::string_view::npos ? list.size() : at;
}

// True when a line of the list equals `name`, up to its end or Ctrl-Z.
bool ListHolds(platform::TextReader* reader, std::string_view name) {
  while (!platform::TextAtEnd(reader)) {
    if (platform::TextReadLine(reader, kLineLength) == name) return true;
  }
  return false;
}

}  // namespace

std::string ListName(std::string_view name) {
  std::string line(name);
  for (char& c : line) {
    if (IsControlChar(c)) c = '?';
  }
  return line;
}

platform::LockWait MayAnswer(std::string_view base, std::string_view caller,
                             const platform::LockWatch& watch, bool* may,
                             Error* err) {
  *may = true;
  platform::File file;
  platform::LockWait wait = OpenForReading(base, kListFile, watch, &file, err);
  if (wait != platform::LockWait::kLocked) return wait;
  if (!file.is_open()) {
    // The list made is empty: its close loses nothing.
    return MakeDataFile(base, kListFile, &file, err)
               ? platform::LockWait::kLocked
               : platform::LockWait::kFailed;
  }
  platform::TextReader reader = platform::TextOver(std::move(file));
  *may = !ListHolds(&reader, ListName(caller));
  return platform::LockWait::kLocked;
}

bool AddToExclusionList(const DataFiles& files, std::string_view caller,
                        Change* change, bool* listed, Error* err) {
  std::string list;
  if (!ReadDataFile(files.file[kListFile], &list, err)) return false;
  const std::string name = ListName(caller);
  platform::TextReader reader = platform::TextOfBytes(list);
  *listed = ListHolds(&reader, name);
  if (*listed) return true;
  std::size_t offset = AppendOffset(list);
  std::string line = name + "\r\n";
  // The line replaces a Ctrl-Z and what follows it.
  if (offset + line.size() < list.size()) {
    change->new_size[kListFile] =
        static_cast<std::int64_t>(offset + line.size());
  }
  change->writes.push_back({kListFile, offset, std::move(line)});
  return true;
}

}  // namespace kavrel
