#ifndef KAVREL_PLATFORM_REPLACE_FILE_H_
#define KAVREL_PLATFORM_REPLACE_FILE_H_

#include <string>
#include <string_view>

#include "base/error.h"

namespace kavrel::platform {

// Puts `bytes` at `name` as a user expects of an output file. Where `name`
// leads (through any symbolic links, which stay) to a regular file or to
// nothing, the bytes are written to a new file beside it, flushed to the
// disk and renamed over it, so that a reader sees the old file or the new
// one, never a part. The file replaced keeps its mode, and its owner and
// group as far as the process may give them (root always; another user
// keeps the group when he is in it); a new one gets 0666 less the umask
// and, made by root in a folder of another user, that folder's owner and
// group. Anything else there (a FIFO, a device) is written into as it is.
// False with `*err` ("can't write 'NAME': reason") when any step fails; a
// regular file is then unchanged.
bool ReplaceFile(const std::string& name, std::string_view bytes, Error* err);

}  // namespace kavrel::platform

#endif  // KAVREL_PLATFORM_REPLACE_FILE_H_
