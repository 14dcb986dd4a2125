#include "records/exclusion.h"

#include <string>

#include "platform/files.h"
#include "platform/process.h"

namespace kavrel {
namespace {

constexpr std::size_t kLineLength = 80;
constexpr std::size_t kEndBlockSize = 128;
constexpr char kCtrlZ = 0x1A;

std::string ExclusionFileName(std::string_view base) {
  return std::string(base) + ".XCL";
}

// Where an appended line goes: at the first Ctrl-Z of the file's last 128
// bytes, as a DOS text file is appended to, or else at the end.
std::uint64_t AppendOffset(const platform::File& file, std::uint64_t size) {
  std::uint64_t start = size > kEndBlockSize ? size - kEndBlockSize : 0;
  char tail[kEndBlockSize];
  std::size_t got = platform::ReadAt(file, start, tail,
                                     static_cast<std::size_t>(size - start));
  for (std::size_t i = 0; i < got; ++i) {
    if (tail[i] == kCtrlZ) return start + i;
  }
  return size;
}

}  // namespace

bool MayAnswer(std::string_view base, std::string_view caller) {
  const std::string name = ExclusionFileName(base);
  platform::TextReader reader;
  int error = 0;
  if (!platform::OpenText(name, &reader, &error)) {
    platform::File file;
    if (!platform::OpenFile(name, platform::OpenMode::kCreate, &file, &error)) {
      platform::FileFault("create", name, error);
    }
    platform::CloseFile(&file);
    return true;
  }
  platform::LockText(&reader);
  bool found = false;
  while (!found && !platform::TextAtEnd(&reader)) {
    found = platform::TextReadLine(&reader, kLineLength) == caller;
  }
  platform::CloseText(&reader);
  return !found;
}

void AddToExclusionList(std::string_view base, std::string_view caller) {
  platform::File file = platform::OpenLocked(ExclusionFileName(base),
                                             platform::OpenMode::kReadWrite,
                                             platform::LockKind::kExclusive);
  std::uint64_t size = platform::FileSize(file);
  std::uint64_t offset = AppendOffset(file, size);
  // What the line replaces, from the Ctrl-Z on: at most the last 128 bytes.
  platform::FileBackup backup =
      platform::BackUp(file, offset, static_cast<std::size_t>(size - offset));
  std::string line = std::string(caller) + "\r\n";
  // The line is written before anything is cut, and a failure puts the old
  // end back, so the list never loses what it held nor keeps half a line.
  platform::WriteAtOrRestore(file, offset, line.data(), line.size(), backup);
  if (offset + line.size() < size) {
    platform::TruncateOrRestore(file, offset + line.size(), backup);
  }
  platform::CloseFile(&file);
}

}  // namespace kavrel
