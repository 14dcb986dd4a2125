#ifndef KAVREL_PLATFORM_FILES_H_
#define KAVREL_PLATFORM_FILES_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace kavrel::platform {

// Finds a file the way DOS would: "\" and "/" both separate directories,
// and a component that does not exist with its exact spelling is matched
// among its directory's entries without regard to ASCII letter case (the
// exact spelling wins). What matches nothing keeps the name as formed.
// A name formed in a folder settled by SettleFolderOf is looked up in the
// folder found for it alone: no folder above it is read.
std::string ResolveDosName(std::string_view formed);

// Finds the folder of the name `formed` (up to its last separator; the
// door forms its names from upper-cased options) once, for the run: the
// folder of `given` (the same name with the letter case it was given in)
// when that is a folder, else the folder as formed when that is one, else
// the folder ResolveDosName finds. Call at start-up, before the folder's
// first file is opened.
void SettleFolderOf(std::string_view formed, std::string_view given);

// A folder given on a command line, ready to have a file name put after
// it: `path` with a "/" added unless it is empty (the current folder) or
// ends in "/" or "\" already.
std::string FolderPrefix(std::string_view path);

enum class OpenMode {
  kRead,           // existing file, read only, through a link too
  kReadNoLink,     // existing file, read only, never through a link
  kReadWrite,      // existing file, read and write
  kCreate,         // read and write, created when missing, never truncated
  kCreateNew,      // read and write, created; fails when anything is there
  kCreatePrivate,  // the same, for its owner alone (mode 0600)
  kTruncate,       // write, created when missing, emptied when it exists,
                   // through a link too: the report file
};

// An open file, closed when its handle goes: a handle that only moves,
// so that a descriptor has one owner and no path can leak it. `name()` is
// its path as found on the disk (the name as the door formed it, with the
// letter case that matched), for messages; a failed open leaves the name
// too. A file that was written is closed with CloseFile, which tells
// whether the close lost anything; the handle's own close is for a file
// only read, or whose writes are synced, where a close loses nothing.
class File {
 public:
  File() = default;
  // Takes over the open descriptor `fd` of the file `name`.
  File(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

 private:
  friend bool CloseFile(File* file, Error* err);
  int fd_ = -1;
  std::string name_;
};

// Opens `name`, found as ResolveDosName finds it. Every mode but kRead and
// kTruncate refuses a symbolic link at the name with ELOOP (the folders on
// the way may be links). A file made is given mode 0664 less the umask
// (0600 for kCreatePrivate, 0666 for kTruncate); made by root in a folder
// of another user, it gets that folder's owner and group. False with
// `*err`: "can't create '...': reason" when the mode may create the file
// and nothing is at its name, else "can't open ..." (a file that exists
// but may not be opened is not created); for a refused link, "'...' is a
// symbolic link: link the data folder, not its files".
bool OpenFile(std::string_view name, OpenMode mode, File* file, Error* err);

// Makes a new file at exactly `path`, with no DOS name finding: for
// writing, created exclusively (EEXIST when anything is there), never
// through a link, with `mode` less the umask and, made by root in a folder
// of another user, that folder's owner and group, as OpenFile makes its
// files. With `append` a regular file that is there already is opened for
// appending instead. False with `*err` ("can't create '...': reason").
bool CreateFile(const std::string& path, unsigned mode, bool append, File* file,
                Error* err);

// Makes a new file beside `name` as CreateFile does, under a name that no
// other writer uses: `name` + "." + the process id + "-" + a count of the
// process's own + ".tmp". For a file to be put in place whole.
bool CreateBeside(const std::string& name, unsigned mode, File* file,
                  Error* err);

// Writes `bytes` into `*temp`, made by CreateBeside, syncs and closes it,
// then puts it at `name`: renamed over it with `replace`, else linked to
// it, which fails with EEXIST when something is there. A reader sees the
// old file or the new one, never a part. A failure removes the new file
// and leaves `name` as it was; false with `*err` ("can't write" the new
// file, "can't create" `name`).
bool PlaceWhole(File* temp, std::string_view bytes, const std::string& name,
                bool replace, Error* err);

// Closes the file and tells whether the close lost anything: false with
// `*err` ("can't close '...': reason"). Nothing for a file not open.
bool CloseFile(File* file, Error* err);

// Size in bytes; a failure is a fatal file fault.
std::uint64_t FileSize(const File& file);

// Size in bytes; false with `*err` ("can't read ...") when it cannot be
// had.
bool TryFileSize(const File& file, std::uint64_t* size, Error* err);

// What tells an open file from every other (its device and inode), and its
// size now.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
};

// False with `*err` ("can't read ...") when the file cannot be looked at.
bool TryFileStamp(const File& file, FileStamp* stamp, Error* err);

enum class LockKind {
  kShared,     // for reading: any number of readers at once
  kExclusive,  // for a change: nobody else meanwhile
};

// How long the door and the tools wait for a lock before they give up.
inline constexpr std::chrono::milliseconds kLockLimit =
    std::chrono::seconds(30);

// What a lock wait watches besides the lock.
struct LockWatch {
  // A descriptor whose hang-up ends the wait: the caller's line; -1: none.
  int hangup_fd = -1;
  // How long another program may hold the lock before the wait gives up.
  std::chrono::milliseconds limit = kLockLimit;
};

enum class LockWait {
  kLocked,    // the lock is held
  kHungUp,    // a hang-up (of the line, or SIGHUP or SIGTERM) ended the wait
  kTimedOut,  // another program held the lock for the watch's limit
  kFailed,    // a fault: `*err` tells it
};

// Takes a record lock on the whole file (a POSIX lock, which works on
// network file systems too), waiting while another process holds one. It
// holds until the file is closed, or any other descriptor of the file that
// the process holds. SIGHUP and SIGTERM end the wait, and so does a
// hang-up on the watch's descriptor: within a fifth of a second. While it
// waits it has the interval timer (ITIMER_REAL) tick on SIGALRM, and puts
// both back as they were when it returns. On kTimedOut `*err` says "can't
// lock '...': another program holds its lock"; on kFailed it names the
// fault.
LockWait LockFile(const File& file, LockKind kind, const LockWatch& watch,
                  Error* err);

// True when `file` is still the file its name leads to: it has not been
// removed or replaced since it was opened. A lock on a removed file
// guards nothing.
bool StillNamed(const File& file);

// True when the open file is a regular file (not a FIFO, a device...).
bool IsRegularFile(const File& file);

// Writes the file's data to the disk (fdatasync); false with `*err`
// ("can't write ...": the writes may not have reached the disk).
bool SyncFile(const File& file, Error* err);

// Writes the folder that holds `path` to the disk (fsync), so that a file
// created or removed in it stays so; false with `*err` ("can't sync the
// folder of ...").
bool SyncFolderOf(std::string_view path, Error* err);

// The identity of the machine's boot as the kernel gives it, empty when it
// cannot be read: the writes that no sync has put on the disk are lost
// only when it changes (a power cut, a crash, a restart).
const std::string& BootId();

// Removes the file at `path`; false with `*err` ("can't remove ...").
bool RemoveFile(std::string_view path, Error* err);

// True when something exists at the path `name` leads to.
bool NameExists(std::string_view name);

// The size of what is at the path `name` leads to (a link itself, not its
// target); false when nothing is there.
bool NameSize(std::string_view name, std::uint64_t* size);

// The paths of the entries in the folder of `name` that are named as its
// last part, or as that with "." and a number after it ("POLL.JNL.bad",
// "POLL.JNL.bad.1"), without regard to letter case, in byte order.
std::vector<std::string> NumberedNames(std::string_view name);

// Renames the entry at `from` itself (a link, not its target) to `to`, or
// to `to` + ".1", ".2"... when something is there in any letter case,
// never over anything; `*taken` is the name it got. False with `*err`
// ("can't rename ...").
bool RenameToFreeName(std::string_view from, std::string_view to,
                      std::string* taken, Error* err);

// How an existing file stands to the owner of the folder that holds it.
struct FileAccess {
  bool link = false;         // the name is a symbolic link: nothing else set
  bool owner_writes = true;  // the folder's owner may write the file
  unsigned mode = 0;         // the file's permission bits
  std::string owner, group;  // the file's, as names where there are any
  std::string folder_owner, folder_group;
};

// False with `*err` ("can't look at ...", code ENOENT when nothing is
// there) when `path` cannot be looked at.
bool ExamineAccess(std::string_view path, FileAccess* access, Error* err);

// Reads up to `count` bytes at `offset` into `*got`, less only at the end
// of the file; false with `*err` ("can't read ...") when reading fails.
bool TryReadAt(const File& file, std::uint64_t offset, void* data,
               std::size_t count, std::size_t* got, Error* err);

// Reads up to `count` bytes at `offset` into `*bytes`, which holds as many
// as were read: fewer only at the end of the file.
bool TryReadString(const File& file, std::uint64_t offset, std::size_t count,
                   std::string* bytes, Error* err);

// Reads up to `count` bytes at `offset`; returns how many were read, less
// only at the end of the file. A failure is a fatal file fault.
std::size_t ReadAt(const File& file, std::uint64_t offset, void* data,
                   std::size_t count);

// Writes all `count` bytes at `offset`; false with `*err` ("can't write
// ...") when writing fails (a short write that makes no progress is
// ENOSPC).
bool TryWriteAt(const File& file, std::uint64_t offset, const void* data,
                std::size_t count, Error* err);

// Writes all `count` bytes at the file's position, in order, as a FIFO
// or a device takes them; false with `*err` as TryWriteAt.
bool TryWrite(const File& file, const void* data, std::size_t count,
              Error* err);

// Cuts the file to `size`; false with `*err` ("can't write ...").
bool TryTruncate(const File& file, std::uint64_t size, Error* err);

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

// Opens `name` as OpenFile does in kRead; false with `*err`.
bool OpenText(std::string_view name, TextReader* reader, Error* err);

// Reads the next block of the text into the reader's buffer, which has been
// used up; false when nothing is left.
bool TextNextBlock(TextReader* reader);

// True at the physical end of the file or at a Ctrl-Z.
inline bool TextAtEnd(TextReader* reader) {
  return reader->pos >= reader->buffer.size() && !TextNextBlock(reader);
}

// Reads one line and keeps its first `max_chars` characters; the rest of
// the line is skipped.
std::string TextReadLine(TextReader* reader, std::size_t max_chars);

// Where the line that starts the unread part of the reader's block ends:
// at its first LF or CR, found by block, not by byte; when the block holds
// neither, the whole block is the line's so far.
struct LineInBlock {
  std::string_view block;  // the unread part of the block
  std::size_t length;      // the line's characters in it
  bool ends_in_cr;         // the line ends at a CR (an LF may follow)
};

inline LineInBlock FindLineEnd(const TextReader& reader) {
  const char* start = reader.buffer.data() + reader.pos;
  const std::size_t left = reader.buffer.size() - reader.pos;
  const auto* lf = static_cast<const char*>(std::memchr(start, '\n', left));
  const std::size_t before_lf = lf != nullptr ? lf - start : left;
  const auto* cr =
      static_cast<const char*>(std::memchr(start, '\r', before_lf));
  return {std::string_view(start, left),
          cr != nullptr ? static_cast<std::size_t>(cr - start) : before_lf,
          cr != nullptr};
}

// TextReadLineView of a line that does not lie whole in the block: it is
// gathered in `*spill`, across as many blocks as it takes.
std::string_view TextReadSpilledLine(TextReader* reader, std::size_t max_chars,
                                     std::string* spill);

// The same as TextReadLine without a copy where it can: a view of the
// line in the reader's block, valid until the next read; a line that
// crosses two blocks is gathered in `*spill`, and the view is of that.
inline std::string_view TextReadLineView(TextReader* reader,
                                         std::size_t max_chars,
                                         std::string* spill) {
  if (!TextAtEnd(reader)) {
    const LineInBlock found = FindLineEnd(*reader);
    const std::size_t left = found.block.size();
    // The line and its whole line end lie in this block (a CR that ends
    // the block may have its LF in the next): the line is a view of it.
    bool whole =
        found.length < left && (!found.ends_in_cr || found.length + 1 < left);
    if (whole) {
      reader->pos += found.length + 1;
      if (found.ends_in_cr && reader->buffer[reader->pos] == '\n') {
        ++reader->pos;
      }
      return {found.block.data(),
              found.length < max_chars ? found.length : max_chars};
    }
  }
  return TextReadSpilledLine(reader, max_chars, spill);
}

void CloseText(TextReader* reader);

// A file written through a buffer, in order, for the report: it may be a
// FIFO that a print spooler reads.
struct FileWriter {
  File file;
  std::string buffer;  // room for one write, made at the first text
  std::size_t used = 0;
  std::uint64_t written = 0;
  bool reserved = false;  // room was taken ahead: CloseWriter gives back
                          // what the file did not fill
};

// Asks the file system to take room for `size` bytes of the writer's file
// at once, its size unchanged, so that the writes need not find room for
// each block as they go. Advice: a file system or a kind of file that
// refuses it is written the same way without.
void WriterReserve(FileWriter* writer, std::uint64_t size);
void WriterPutLongText(FileWriter* writer, std::string_view text);
// A text into the buffer; one that does not fit (or the first) goes by
// WriterPutLongText, which writes out the buffer as it fills.
inline void WriterPutText(FileWriter* writer, std::string_view text) {
  if (text.empty()) return;
  if (text.size() > writer->buffer.size() - writer->used) {
    WriterPutLongText(writer, text);
    return;
  }
  std::memcpy(writer->buffer.data() + writer->used, text.data(), text.size());
  writer->used += text.size();
}
void WriterFlush(FileWriter* writer);
void CloseWriter(FileWriter* writer);

}  // namespace kavrel::platform

#endif  // KAVREL_PLATFORM_FILES_H_
