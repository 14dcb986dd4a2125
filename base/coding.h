#ifndef KAVREL_BASE_CODING_H_
#define KAVREL_BASE_CODING_H_

#include <cstddef>
#include <cstdint>
#include <string>

// Numbers in the door's files and packets: little-endian, the low byte
// first, whatever the host.
namespace kavrel {

// Writes the `size` low bytes of `value` at `at`.
inline void PutLittleEndian(void* at, std::uint64_t value, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(at);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
  }
}

// Appends the `size` low bytes of `value` to `out`.
inline void AppendLittleEndian(std::string* out, std::uint64_t value,
                               std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// The number that the `size` bytes at `at` hold (at most 8).
inline std::uint64_t GetLittleEndian(const void* at, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(at);
  std::uint64_t value = 0;
  for (std::size_t i = size; i > 0; --i) value = (value << 8) | bytes[i - 1];
  return value;
}

// The 16-bit words of the door's records: the user record, the stats file.
inline std::uint16_t GetWord(const void* at) {
  return static_cast<std::uint16_t>(GetLittleEndian(at, 2));
}
inline void PutWord(void* at, std::uint16_t value) {
  PutLittleEndian(at, value, 2);
}

}  // namespace kavrel

#endif  // KAVREL_BASE_CODING_H_
