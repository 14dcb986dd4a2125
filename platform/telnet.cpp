/*
 * Reduces a telnet client's bytes to keys with a state machine that takes one byte at a time.
 * TelnetReceive picks the step by the state its caller keeps between reads. TakeData and
 * TakeCommand append a byte that counts as a key and return the state for the next one.
 */
#include "platform/telnet.h"

namespace kavrel::platform {
namespace {

constexpr std::uint8_t kSubnegotiationEnd = 240;    // SE
constexpr std::uint8_t kSubnegotiationBegin = 250;  // SB
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kDont = 254;
constexpr char kCr = '\r';

TelnetState TakeCommand(std::uint8_t byte, std::string* keys) {
  if (byte == kTelnetIac) {
    keys->push_back(static_cast<char>(kTelnetIac));
    return TelnetState::kData;
  }
  // One option byte follows each of 251 to 254, and kOption swallows it: IAC DO 1 must not leave
  // 01h as a key.
  if (byte >= kWill && byte <= kDont) return TelnetState::kOption;
  if (byte == kSubnegotiationBegin) return TelnetState::kSubnegotiation;
  // NOP, data mark, break, interrupt, are-you-there and the rest carry no
  // key for the door.
  return TelnetState::kData;
}

TelnetState TakeData(std::uint8_t byte, std::string* keys) {
  if (byte == kTelnetIac) return TelnetState::kCommand;
  keys->push_back(static_cast<char>(byte));
  return byte == kCr ? TelnetState::kAfterCr : TelnetState::kData;
}

}  // namespace

void TelnetReceive(TelnetState* state, std::string_view received,
                   std::string* keys) {
  for (char c : received) {
    // Where char is signed, FFh would be -1 and never equal kTelnetIac.
    auto byte = static_cast<std::uint8_t>(c);
    switch (*state) {
      case TelnetState::kData:
        *state = TakeData(byte, keys);
        break;
      // The CR is already in the keys; a byte other than NUL or LF is fresh data, so CR CR gives
      // two.
      case TelnetState::kAfterCr:
        // Enter is CR NUL or CR LF on a telnet line: one key.
        *state = (byte == 0 || byte == '\n') ? TelnetState::kData
                                             : TakeData(byte, keys);
        break;
      case TelnetState::kCommand:
        *state = TakeCommand(byte, keys);
        break;
      case TelnetState::kOption:
        *state = TelnetState::kData;
        break;
      case TelnetState::kSubnegotiation:
        if (byte == kTelnetIac) *state = TelnetState::kSubnegotiationIac;
        break;
      // Without SE the block stays open, so a doubled IAC in its data does not end it.
      case TelnetState::kSubnegotiationIac:
        *state = byte == kSubnegotiationEnd ? TelnetState::kData
                                            : TelnetState::kSubnegotiation;
        break;
    }
  }
}

std::string_view TelnetCharacterMode() {
  // IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD.
  static const char kAnnounce[] = "\xff\xfb\x01\xff\xfb\x03";
  return {kAnnounce, sizeof kAnnounce - 1};
}

}  // namespace kavrel::platform
