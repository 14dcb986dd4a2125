#ifndef KAVREL_PLATFORM_STREAM_H_
#define KAVREL_PLATFORM_STREAM_H_

#include <string>
#include <string_view>

#include "base/error.h"

// Descriptors read and written without waiting, by a program that moves
// bytes between two sides as each is ready (the relay of kavrel-tool door).
namespace kavrel::platform {

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;

// Makes reads and writes of `fd` return at once instead of waiting;
// returns the status flags it had, for RestoreStatusFlags, or -1.
int SetNonBlocking(int fd);

// Puts back the status flags that SetNonBlocking returned (nothing for
// -1).
void RestoreStatusFlags(int fd, int flags);

enum class ReadResult { kData, kNothing, kEnd };

// Reads what `fd` holds, a few KB at the most, into `*into`: kData, or
// kNothing when nothing is there yet, or kEnd at its end or a fault.
ReadResult ReadSome(int fd, std::string* into);

// Writes all of `bytes` on standard output, after what the C library's
// stream holds; false with `*err` ("can't write 'standard output':
// reason").
bool WriteStandardOutput(std::string_view bytes, Error* err);

// Writes what `pending` holds as far as `fd` takes it, and removes that
// from it; false when the other side has gone.
bool WriteSome(int fd, std::string* pending);

}  // namespace kavrel::platform

#endif  // KAVREL_PLATFORM_STREAM_H_
