#ifndef KAVREL_PLATFORM_REPLACE_FILE_H_
#define KAVREL_PLATFORM_REPLACE_FILE_H_

#include <string>
#include <string_view>

namespace kavrel::platform {

// Puts `bytes` in place as the file `name` in one step: they are written to
// a new file beside it, flushed to the disk and renamed over `name`, so that
// a reader sees the old file or the new one, never a part. The new file
// gets the modes a created file gets (0666 less the umask). False with
// `*error` set to the errno when any step fails; `name` is then unchanged.
bool ReplaceFile(const std::string& name, std::string_view bytes, int* error);

}  // namespace kavrel::platform

#endif  // KAVREL_PLATFORM_REPLACE_FILE_H_
