#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/process.h"

namespace kavrel::platform {
namespace {

constexpr std::size_t kReadChunk = 65536;
constexpr std::size_t kWriteChunk = 65536;
constexpr char kCtrlZ = 0x1A;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string Join(const std::string& dir, std::string_view part) {
  if (dir.empty()) return std::string(part);
  if (dir.back() == '/') return dir + std::string(part);
  return dir + "/" + std::string(part);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` that spells `part` in another letter case; when
// several do, the first in byte order, so the choice does not depend on
// the order of the directory.
std::string CaseInsensitiveMatch(const std::string& dir,
                                 std::string_view part) {
  std::string best;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return best;
  while (dirent* entry = readdir(d)) {
    std::string_view name = entry->d_name;
    if (SameIgnoringCase(name, part) && (best.empty() || name < best)) {
      best = std::string(name);
    }
  }
  closedir(d);
  return best;
}

bool Fill(TextReader* reader) {
  if (reader->pos < reader->buffer.size()) return true;
  if (reader->ended) return false;
  std::uint64_t left =
      reader->size > reader->offset ? reader->size - reader->offset : 0;
  std::size_t wanted = left < kReadChunk ? left : kReadChunk;
  reader->buffer.resize(wanted);
  std::size_t got =
      ReadAt(reader->file, reader->offset, reader->buffer.data(), wanted);
  reader->buffer.resize(got);
  reader->offset += got;
  reader->pos = 0;
  if (got == 0) reader->ended = true;
  // A Ctrl-Z ends the file: the block ends there, and nothing is read
  // after it.
  if (const void* ctrl_z = std::memchr(reader->buffer.data(), kCtrlZ, got)) {
    reader->buffer.resize(static_cast<const char*>(ctrl_z) -
                          reader->buffer.data());
    reader->ended = true;
  }
  return reader->pos < reader->buffer.size();
}

bool TryWriteAt(const File& file, std::uint64_t offset, const void* data,
                std::size_t count, int* error) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < count) {
    ssize_t put = pwrite(file.fd, bytes + done, count - done,
                         static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      *error = put < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Puts back what a failed change overwrote. The fault is reported next,
// whether or not this succeeds, so its own failures are not.
void Restore(const File& file, const FileBackup& backup) {
  int ignored = 0;
  TryWriteAt(file, backup.offset, backup.bytes.data(), backup.bytes.size(),
             &ignored);
  struct stat st {};
  bool grew = fstat(file.fd, &st) == 0 &&
              static_cast<std::uint64_t>(st.st_size) > backup.size;
  if (grew) ignored = ftruncate(file.fd, static_cast<off_t>(backup.size));
}

}  // namespace

std::string ResolveDosName(std::string_view formed) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= formed.size(); ++i) {
    if (i == formed.size() || IsSeparator(formed[i])) {
      if (i > start) parts.push_back(formed.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string result = (!formed.empty() && IsSeparator(formed[0])) ? "/" : "";
  bool matching = true;
  for (std::string_view part : parts) {
    std::string exact = Join(result, part);
    if (!matching || part == "." || part == ".." || Exists(exact)) {
      result = exact;
      continue;
    }
    std::string other = CaseInsensitiveMatch(result, part);
    if (other.empty()) {
      // Nothing further down can exist either.
      matching = false;
      result = exact;
    } else {
      result = Join(result, other);
    }
  }
  return result;
}

bool OpenFile(std::string_view name, OpenMode mode, File* file, int* error) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::kRead:
      flags |= O_RDONLY;
      break;
    case OpenMode::kReadWrite:
      flags |= O_RDWR;
      break;
    case OpenMode::kCreate:
      flags |= O_RDWR | O_CREAT;
      break;
    case OpenMode::kTruncate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
  }
  // A data file never makes a terminal the controlling one, and opening it
  // does not wait (for a FIFO without a writer, or a serial line without
  // carrier); it is then used with ordinary, waiting reads and writes. The
  // report may go to a FIFO whose reader comes later.
  flags |= O_NOCTTY;
  if (mode != OpenMode::kTruncate) flags |= O_NONBLOCK;
  std::string path = ResolveDosName(name);
  int fd = path.empty() ? -1 : open(path.c_str(), flags, 0666);
  if (fd < 0) {
    *error = path.empty() ? ENOENT : errno;
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    *error = EISDIR;
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file->fd = fd;
  file->name = std::string(name);
  return true;
}

void CloseFile(File* file) {
  if (file->fd < 0) return;
  int fd = file->fd;
  file->fd = -1;
  if (close(fd) != 0 && errno != EINTR) FileFault("close", file->name, errno);
}

std::uint64_t FileSize(const File& file) {
  struct stat st {};
  if (fstat(file.fd, &st) != 0) FileFault("read", file.name, errno);
  return static_cast<std::uint64_t>(st.st_size);
}

void LockFile(const File& file, LockKind kind) {
  struct flock lock {};
  lock.l_type = kind == LockKind::kShared ? F_RDLCK : F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however far it grows
  while (fcntl(file.fd, F_SETLKW, &lock) != 0) {
    if (errno != EINTR) FileFault("lock", file.name, errno);
  }
}

File OpenLocked(std::string_view name, OpenMode mode, LockKind kind) {
  File file;
  int error = 0;
  if (!OpenFile(name, mode, &file, &error)) FileFault("open", name, error);
  LockFile(file, kind);
  return file;
}

bool TryReadAt(const File& file, std::uint64_t offset, void* data,
               std::size_t count, std::size_t* got, int* error) {
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < count) {
    ssize_t part = pread(file.fd, bytes + done, count - done,
                         static_cast<off_t>(offset + done));
    if (part < 0 && errno == EINTR) continue;
    if (part < 0) {
      *error = errno;
      return false;
    }
    if (part == 0) break;
    done += static_cast<std::size_t>(part);
  }
  *got = done;
  return true;
}

std::size_t ReadAt(const File& file, std::uint64_t offset, void* data,
                   std::size_t count) {
  std::size_t got = 0;
  int error = 0;
  if (!TryReadAt(file, offset, data, count, &got, &error)) {
    FileFault("read", file.name, error);
  }
  return got;
}

void WriteAt(const File& file, std::uint64_t offset, const void* data,
             std::size_t count) {
  int error = 0;
  if (!TryWriteAt(file, offset, data, count, &error)) {
    FileFault("write", file.name, error);
  }
}

FileBackup BackUp(const File& file, std::uint64_t offset, std::size_t count) {
  FileBackup backup;
  backup.size = FileSize(file);
  backup.offset = offset;
  backup.bytes.resize(count);
  backup.bytes.resize(ReadAt(file, offset, backup.bytes.data(), count));
  return backup;
}

void WriteAtOrRestore(const File& file, std::uint64_t offset, const void* data,
                      std::size_t count, const FileBackup& backup) {
  int error = 0;
  if (!TryWriteAt(file, offset, data, count, &error)) {
    Restore(file, backup);
    FileFault("write", file.name, error);
  }
}

void TruncateOrRestore(const File& file, std::uint64_t size,
                       const FileBackup& backup) {
  if (ftruncate(file.fd, static_cast<off_t>(size)) != 0) {
    int error = errno;
    Restore(file, backup);
    FileFault("write", file.name, error);
  }
}

bool OpenText(std::string_view name, TextReader* reader, int* error) {
  *reader = TextReader{};
  if (!OpenFile(name, OpenMode::kRead, &reader->file, error)) return false;
  reader->size = FileSize(reader->file);
  return true;
}

void LockText(TextReader* reader) {
  LockFile(reader->file, LockKind::kShared);
  reader->size = FileSize(reader->file);
}

bool TextAtEnd(TextReader* reader) { return !Fill(reader); }

void TextReadLineInto(TextReader* reader, std::size_t max_chars,
                      std::string* line) {
  line->clear();
  while (Fill(reader)) {
    const char* start = reader->buffer.data() + reader->pos;
    std::size_t left = reader->buffer.size() - reader->pos;
    // The line ends at its first LF or CR, found by block, not by byte.
    const void* lf = std::memchr(start, '\n', left);
    std::size_t before_lf =
        lf != nullptr ? static_cast<const char*>(lf) - start : left;
    const void* cr = std::memchr(start, '\r', before_lf);
    std::size_t length =
        cr != nullptr ? static_cast<const char*>(cr) - start : before_lf;
    if (line->size() < max_chars) {
      line->append(start, std::min(length, max_chars - line->size()));
    }
    reader->pos += length;
    if (length == left) continue;  // the line goes on in the next block
    ++reader->pos;
    if (cr != nullptr && Fill(reader) && reader->buffer[reader->pos] == '\n') {
      ++reader->pos;
    }
    return;
  }
}

std::string TextReadLine(TextReader* reader, std::size_t max_chars) {
  std::string line;
  TextReadLineInto(reader, max_chars, &line);
  return line;
}

void CloseText(TextReader* reader) {
  CloseFile(&reader->file);
  reader->buffer.clear();
  reader->buffer.shrink_to_fit();
}

void WriterPut(FileWriter* writer, char c) {
  writer->buffer.push_back(c);
  if (writer->buffer.size() >= kWriteChunk) WriterFlush(writer);
}

void WriterFlush(FileWriter* writer) {
  if (writer->buffer.empty() || writer->file.fd < 0) return;
  WriteAt(writer->file, writer->offset, writer->buffer.data(),
          writer->buffer.size());
  writer->offset += writer->buffer.size();
  writer->buffer.clear();
}

void CloseWriter(FileWriter* writer) {
  WriterFlush(writer);
  CloseFile(&writer->file);
}

}  // namespace kavrel::platform
