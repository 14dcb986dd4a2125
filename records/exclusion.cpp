#include "records/exclusion.h"

#include "base/ascii.h"
#include "platform/files.h"
#include "records/save.h"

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

bool MayAnswer(std::string_view base, std::string_view caller) {
  platform::File file;
  std::string err;
  EndUnlessLocked(OpenForReading(base, kListFile, DoorLockWatch(), &file, &err),
                  err);
  if (file.fd < 0) {
    if (MakeDataFile(base, kListFile, &file)) platform::CloseFile(&file);
    return true;
  }
  platform::TextReader reader = platform::TextOver(file);
  bool found = ListHolds(&reader, ListName(caller));
  platform::CloseFile(&file);
  return !found;
}

bool AddToExclusionList(const DataFiles& files, std::string_view caller,
                        Change* change, bool* listed, std::string* err) {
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
