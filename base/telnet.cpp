#include "base/telnet.h"

namespace kavrel {
namespace {

constexpr std::uint8_t kSubnegotiationEnd = 240;    // SE
constexpr std::uint8_t kSubnegotiationBegin = 250;  // SB
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kEcho = 1;
constexpr std::uint8_t kSuppressGoAhead = 3;
constexpr char kCr = '\r';

void Say(std::uint8_t verb, std::uint8_t option, std::string* out) {
  out->push_back(static_cast<char>(kTelnetIac));
  out->push_back(static_cast<char>(verb));
  out->push_back(static_cast<char>(option));
}

bool DoorDoes(std::uint8_t option) {
  return option == kEcho || option == kSuppressGoAhead;
}

// The door needs no go-ahead from the client, whose keys it takes one by
// one; every other option of the client's is one it does not use.
bool DoorLetsClient(std::uint8_t option) { return option == kSuppressGoAhead; }

// One side of an option, after the client's WILL or DO (`enable`) or its
// WONT or DONT: the negotiation of RFC 1143. A request for the state the
// option is in, or a refusal of something the door did not ask for, gets
// no answer, so that no two sides can answer each other for ever; a
// refusal of the door's own offer is taken silently. A request for an
// option the door does not do is refused each time it comes: after a
// refusal the option is off on both sides, and asking again is a new
// request.
void Negotiate(bool enable, std::uint8_t option, bool door_does,
               std::uint8_t yes, std::uint8_t no, OptionState* side,
               std::string* replies) {
  if (enable) {
    if (*side == OptionState::kWantYes) {
      *side = OptionState::kYes;
    } else if (*side == OptionState::kNo) {
      if (door_does) *side = OptionState::kYes;
      Say(door_does ? yes : no, option, replies);
    }
    return;
  }
  if (*side == OptionState::kYes) Say(no, option, replies);
  *side = OptionState::kNo;
}

void TakeOption(TelnetState* state, std::uint8_t option, std::string* replies) {
  if (state->verb == kDo || state->verb == kDont) {
    Negotiate(state->verb == kDo, option, DoorDoes(option), kWill, kWont,
              &state->ours[option], replies);
  } else {
    Negotiate(state->verb == kWill, option, DoorLetsClient(option), kDo, kDont,
              &state->theirs[option], replies);
  }
}

TelnetStep TakeCommand(TelnetState* state, std::uint8_t byte,
                       std::string* keys) {
  if (byte == kTelnetIac) {
    keys->push_back(static_cast<char>(kTelnetIac));
    return TelnetStep::kData;
  }
  if (byte >= kWill && byte <= kDont) {
    state->verb = byte;
    return TelnetStep::kOption;
  }
  if (byte == kSubnegotiationBegin) return TelnetStep::kSubnegotiation;
  // NOP, data mark, break, interrupt, are-you-there and the rest carry no
  // key for the door.
  return TelnetStep::kData;
}

TelnetStep TakeData(std::uint8_t byte, std::string* keys) {
  if (byte == kTelnetIac) return TelnetStep::kCommand;
  keys->push_back(static_cast<char>(byte));
  return byte == kCr ? TelnetStep::kAfterCr : TelnetStep::kData;
}

}  // namespace

void TelnetReceive(TelnetState* state, std::string_view received,
                   std::string* keys, std::string* replies) {
  for (char c : received) {
    auto byte = static_cast<std::uint8_t>(c);
    switch (state->step) {
      case TelnetStep::kData:
        state->step = TakeData(byte, keys);
        break;
      case TelnetStep::kAfterCr:
        // Enter is CR NUL or CR LF on a telnet line: one key.
        state->step = (byte == 0 || byte == '\n') ? TelnetStep::kData
                                                  : TakeData(byte, keys);
        break;
      case TelnetStep::kCommand:
        state->step = TakeCommand(state, byte, keys);
        break;
      case TelnetStep::kOption:
        TakeOption(state, byte, replies);
        state->step = TelnetStep::kData;
        break;
      case TelnetStep::kSubnegotiation:
        if (byte == kTelnetIac) state->step = TelnetStep::kSubnegotiationIac;
        break;
      case TelnetStep::kSubnegotiationIac:
        state->step = byte == kSubnegotiationEnd ? TelnetStep::kData
                                                 : TelnetStep::kSubnegotiation;
        break;
    }
  }
}

void TelnetCharacterMode(TelnetState* state, std::string* out) {
  for (std::uint8_t option : {kEcho, kSuppressGoAhead}) {
    if (state->ours[option] != OptionState::kNo) continue;
    state->ours[option] = OptionState::kWantYes;
    Say(kWill, option, out);
  }
}

}  // namespace kavrel
