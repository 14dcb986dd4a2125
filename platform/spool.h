#ifndef KAVREL_PLATFORM_SPOOL_H_
#define KAVREL_PLATFORM_SPOOL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// Files shared with other programs in folders that they also write: a
// mailer's outbound and inbound, and the files of the network polls. No
// link is followed; every file is written whole or not at all; a created
// file is made as platform/files.h CreateFile makes one: the mode asked
// for, less the umask, never more, and made by root in a folder of another
// user, that folder's owner and group.
//
// Failures: each function returns false and sets `*err` to a message
// naming the operation and the file ("can't create 'out/0001000a.bsy':
// Permission denied") with the system's error number.
namespace kavrel::platform {

// Puts `bytes` in place as the file `name`: they go into a new file beside
// it (created exclusively, never through a link, with `mode`), synced,
// then, with `replace`, renamed over `name`, else linked to `name`, which
// fails with EEXIST when something is there; then the folder is synced.
// A reader sees the old file or the new one, never a part; a failure
// leaves `name` as it was.
bool WriteWholeFile(const std::string& name, std::string_view bytes,
                    unsigned mode, bool replace, Error* err);

// Reads the whole regular file `name` (not through a link) of at most
// `limit` bytes; `*mode` gets its permission bits. A larger file fails
// with EFBIG, a missing one with ENOENT.
bool ReadRegularFile(const std::string& name, std::uint64_t limit,
                     std::string* bytes, unsigned* mode, Error* err);

// The size of the regular file `name` (not through a link); false for a
// missing file, a link, a folder or a device.
bool RegularFileSize(const std::string& name, std::uint64_t* size);

// Creates the file `name` holding `bytes`, exclusively: when something is
// at that name already, `*taken` is set and false returned, without
// `*err`. For the busy flags by which programs keep each other off a
// node's outbound files.
bool CreateFlagFile(const std::string& name, std::string_view bytes,
                    bool* taken, Error* err);

// Appends `bytes` to the file `name` (created with mode 0664 when
// missing) in one write, after a line end when the file's last byte is
// not one, and syncs it: a reader of whole lines never meets a part.
bool AppendLines(const std::string& name, std::string_view bytes, Error* err);

// The names in folder `path`, sorted, without "." and "..".
bool ListFolder(const std::string& path, std::vector<std::string>* names,
                Error* err);

// Makes the folder `path` (mode 0775 less the umask) unless one is there.
bool MakeFolder(const std::string& path, Error* err);

// Moves the file `from` to `to`, which must not exist (EEXIST), across
// file systems too; the file is at one of the two names, or both, at
// every moment.
bool MoveFile(const std::string& from, const std::string& to, Error* err);

// Waits `milliseconds`, for a wait on another program's busy flag, which
// tells nobody when it goes.
void SleepMilliseconds(int milliseconds);

// This process's id, as decimal text.
std::string ProcessIdText();

}  // namespace kavrel::platform

#endif  // KAVREL_PLATFORM_SPOOL_H_
