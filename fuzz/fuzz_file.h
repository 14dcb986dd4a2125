#ifndef KAVREL_FUZZ_FUZZ_FILE_H_
#define KAVREL_FUZZ_FUZZ_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace kavrel::fuzz {

// Puts `data` into a file in memory, the same one at every call, and
// returns its name, which the door's file layer opens like any other.
std::string FuzzFile(const std::uint8_t* data, std::size_t size);

// The folder of that name, with its separator, and the name within it.
std::string FuzzFileFolder();
std::string FuzzFileLeaf();

// Ends the run as a finding when an invariant does not hold.
inline void Check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace kavrel::fuzz

#endif  // KAVREL_FUZZ_FUZZ_FILE_H_
