#ifndef KAVREL_PLATFORM_TELNET_H_
#define KAVREL_PLATFORM_TELNET_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kavrel::platform {

inline constexpr std::uint8_t kTelnetIac = 0xFF;

// Where the receiver stands between two reads: a command or an Enter may
// be split across them.
enum class TelnetState : std::uint8_t {
  kData,
  kAfterCr,            // a CR came: a NUL or LF right after it is dropped
  kCommand,            // after IAC
  kOption,             // after IAC WILL, WONT, DO or DONT
  kSubnegotiation,     // inside IAC SB ... IAC SE
  kSubnegotiationIac,  // after IAC inside it: SE ends it
};

// Appends to `keys` the data bytes of `received`, a piece of what a telnet
// client sent: commands, negotiation and subnegotiation are taken out,
// IAC IAC gives one FFh, and CR NUL or CR LF gives one CR.
void TelnetReceive(TelnetState* state, std::string_view received,
                   std::string* keys);

// What the door says once at the start: the client is to send each key as
// it is typed (suppress go-ahead) and to leave the echo to the door (which
// never echoes a key), instead of sending whole lines that it echoes.
std::string_view TelnetCharacterMode();

}  // namespace kavrel::platform

#endif  // KAVREL_PLATFORM_TELNET_H_
