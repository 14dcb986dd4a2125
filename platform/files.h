#ifndef KAVREL_PLATFORM_FILES_H_
#define KAVREL_PLATFORM_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavrel::platform {

// Finds a file the way DOS would: "\" and "/" both separate directories,
// and a component that does not exist with its exact spelling is matched
// among its directory's entries without regard to ASCII letter case (the
// exact spelling wins). What matches nothing keeps the name as formed.
std::string ResolveDosName(std::string_view formed);

// An open file. `name` is the name as the door formed it, for messages.
struct File {
  int fd = -1;
  std::string name;
};

enum class OpenMode {
  kRead,       // existing file, read only
  kReadWrite,  // existing file, read and write
  kCreate,     // read and write, created when missing, never truncated
  kTruncate,   // write, created when missing, emptied when it exists
};

// Opens `name`; on failure returns false and sets `*error` to the errno.
bool OpenFile(std::string_view name, OpenMode mode, File* file, int* error);

// Closes the file; a failure is a fatal file fault.
void CloseFile(File* file);

// Size in bytes; a failure is a fatal file fault.
std::uint64_t FileSize(const File& file);

enum class LockKind {
  kShared,     // for reading: any number of readers at once
  kExclusive,  // for a read-modify-write: nobody else meanwhile
};

// Waits for a record lock on the whole file (a POSIX lock, which works on
// network file systems too). It holds until the file is closed, or any
// other descriptor of the file that the process holds. A failure is a
// fatal file fault.
void LockFile(const File& file, LockKind kind);

// Opens `name` in `mode` and takes the lock, for one read-modify-write; a
// file that cannot be opened is a fatal file fault.
File OpenLocked(std::string_view name, OpenMode mode, LockKind kind);

// Reads up to `count` bytes at `offset` into `*got`, less only at the end
// of the file; false with `*error` set when reading fails.
bool TryReadAt(const File& file, std::uint64_t offset, void* data,
               std::size_t count, std::size_t* got, int* error);

// Reads up to `count` bytes at `offset`; returns how many were read, less
// only at the end of the file. A failure is a fatal file fault.
std::size_t ReadAt(const File& file, std::uint64_t offset, void* data,
                   std::size_t count);

// Writes all `count` bytes at `offset`; a failure or a short write is a
// fatal file fault.
void WriteAt(const File& file, std::uint64_t offset, const void* data,
             std::size_t count);

// A file's size and the bytes of one of its regions as they were before a
// change, so that a change that fails can put the file back.
struct FileBackup {
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::string bytes;
};

// Keeps the file's size and its bytes from `offset` on, at most `count`.
FileBackup BackUp(const File& file, std::uint64_t offset, std::size_t count);

// Writes all `count` bytes at `offset`. When that fails, the backed-up
// bytes are written back and a file that grew is cut back to its size, so
// that it is as it was; then the fault is fatal.
void WriteAtOrRestore(const File& file, std::uint64_t offset, const void* data,
                      std::size_t count, const FileBackup& backup);

// Cuts the file to `size`; a failure restores `backup` as WriteAtOrRestore
// does and is a fatal file fault.
void TruncateOrRestore(const File& file, std::uint64_t size,
                       const FileBackup& backup);

// A text file read line by line with the DOS conventions: a line ends at
// CR LF, a lone CR or a lone LF, and a Ctrl-Z ends the file.
// Only the bytes the file held when it was opened (or locked) are read,
// so a device or a file that keeps growing still has an end.
struct TextReader {
  File file;
  std::string buffer;
  std::size_t pos = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  bool ended = false;
};

bool OpenText(std::string_view name, TextReader* reader, int* error);

// Takes a shared lock on the open text file; the reading then ends where
// the file ended once the lock was held. REQUIRES: nothing read yet.
void LockText(TextReader* reader);

// True at the physical end of the file or at a Ctrl-Z.
bool TextAtEnd(TextReader* reader);

// Reads one line and keeps its first `max_chars` characters; the rest of
// the line is skipped.
std::string TextReadLine(TextReader* reader, std::size_t max_chars);

// The same into `*line`, whose memory is used again.
void TextReadLineInto(TextReader* reader, std::size_t max_chars,
                      std::string* line);

void CloseText(TextReader* reader);

// A file written through a buffer, for the report.
struct FileWriter {
  File file;
  std::string buffer;
  std::uint64_t offset = 0;
};

void WriterPut(FileWriter* writer, char c);
void WriterFlush(FileWriter* writer);
void CloseWriter(FileWriter* writer);

// Little-endian 16-bit values, whatever the host.
inline std::uint16_t GetWord(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline void PutWord(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value & 0xFF);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace kavrel::platform

#endif  // KAVREL_PLATFORM_FILES_H_
