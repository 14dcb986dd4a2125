#ifndef KAVREL_TERMINAL_FOSSIL_H_
#define KAVREL_TERMINAL_FOSSIL_H_

#include <cstdint>
#include <string_view>

namespace kavrel {

// The serial driver's operations, with their 16-bit results. Every port
// names the one line of the host (see platform/line.h).
constexpr std::uint16_t kFossilSignature = 0x1954;
constexpr std::uint16_t kNothingWaiting = 0xFFFF;
constexpr std::uint16_t kCarrierDetect = 0x0080;

// 1954h when the line's descriptors are open.
std::uint16_t FossilInit(std::uint8_t port);

// `line_byte`: the rate code in bits 7 to 5, 8N1 in bits 4 to 0.
void FossilSetLine(std::uint8_t port, std::uint8_t line_byte);

// The rate code's place in the line byte.
constexpr int kRateCodeShift = 5;

// The line byte for `rate_code` (0..7) with 8 data bits, no parity and one
// stop bit.
constexpr std::uint8_t LineByte(std::uint8_t rate_code) {
  constexpr std::uint8_t kEightNoneOne = 0x03;
  return static_cast<std::uint8_t>((rate_code << kRateCodeShift) |
                                   kEightNoneOne);
}

// Status word; bit 7 of the low byte is carrier detect.
std::uint16_t FossilStatus(std::uint8_t port);

// Queues a text and what follows it (a line end), as the driver's block
// write does; returns the status, with the carrier of a serial line read
// again.
std::uint16_t FossilTransmit(std::uint8_t port, std::string_view text,
                             std::string_view more = {});

// Lowering DTR hangs up. DTR is never raised.
void FossilSetDtr(std::uint8_t port, bool raise);

void FossilPurgeOutput(std::uint8_t port);
void FossilPurgeInput(std::uint8_t port);

// The next received character in the low byte, left waiting, or FFFFh.
std::uint16_t FossilPeek(std::uint8_t port);

// The next local keyboard code, left waiting, or FFFFh.
std::uint16_t FossilKeyPeek();

// The next local keyboard code, removed; waits for one.
std::uint16_t FossilKeyRead();

// Local screen writes: both put the text on the console.
void FossilAnsiWrite(std::string_view text);
void FossilBiosWrite(std::string_view text);

}  // namespace kavrel

#endif  // KAVREL_TERMINAL_FOSSIL_H_
