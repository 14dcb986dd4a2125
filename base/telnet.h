#ifndef KAVREL_BASE_TELNET_H_
#define KAVREL_BASE_TELNET_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavrel {

inline constexpr std::uint8_t kTelnetIac = 0xFF;

// Where the receiver stands between two reads: a command or an Enter may
// be split across them.
enum class TelnetStep : std::uint8_t {
  kData,
  kAfterCr,            // a CR came: a NUL or LF right after it is dropped
  kCommand,            // after IAC
  kOption,             // after IAC WILL, WONT, DO or DONT
  kSubnegotiation,     // inside IAC SB ... IAC SE
  kSubnegotiationIac,  // after IAC inside it: SE ends it
};

// One side of one option, as the negotiation of RFC 1143 keeps it. The door
// never asks to switch an option off, so it is never waiting for a WONT.
enum class OptionState : std::uint8_t {
  kNo,
  kYes,
  kWantYes,  // asked for, no answer yet
};

// The receiver and both sides of every option. The door does ECHO and
// SUPPRESS-GO-AHEAD itself and lets the client suppress go-ahead; every
// other option is refused, each time it is asked for.
struct TelnetState {
  TelnetStep step = TelnetStep::kData;
  std::uint8_t verb = 0;  // WILL, WONT, DO or DONT, until its option comes
  std::array<OptionState, 256> ours{};    // what the door does
  std::array<OptionState, 256> theirs{};  // what the client does
};

// Appends to `keys` the data bytes of `received`, a piece of what a telnet
// client sent: commands, negotiation and subnegotiation are taken out,
// IAC IAC gives one FFh, and CR NUL or CR LF gives one CR. The answers to
// the client's negotiation go to `replies`.
void TelnetReceive(TelnetState* state, std::string_view received,
                   std::string* keys, std::string* replies);

// What the door says once at the start, into `out`: the client is to send
// each key as it is typed (suppress go-ahead) and to leave the echo to the
// door (which never echoes a key), instead of sending whole lines that it
// echoes. An option the client has already asked for is not offered again.
void TelnetCharacterMode(TelnetState* state, std::string* out);

}  // namespace kavrel

#endif  // KAVREL_BASE_TELNET_H_
