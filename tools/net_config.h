#ifndef KAVREL_TOOLS_NET_CONFIG_H_
#define KAVREL_TOOLS_NET_CONFIG_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/signing.h"

namespace kavrel::tool {

// A board's address in an FTN network: zone:net/node, or zone:net/node.point.
struct FtnAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
  auto operator<=>(const FtnAddress&) const = default;
};

// "21:1/100" or "21:1/100.5"; false for anything else (numbers 0 to 65535;
// the zone at least 1).
bool ParseFtnAddress(std::string_view text, FtnAddress* address);
std::string AddressText(const FtnAddress& address);

struct Member {
  FtnAddress address;
  platform::PublicKey key{};
};

// The network file: which network this board is in, how its mailer
// carries files, which polls are shared and who the members are.
struct Network {
  std::string file;  // the file's name, for messages
  std::string name;
  FtnAddress address;
  bool has_hub = false;  // false on the hub itself
  FtnAddress hub;
  std::string key;       // the secret key's file
  std::string outbound;  // the mailer's outbound of the network's zone
  std::string inbound;
  std::string bad;     // where refused files go; "" for the data folder's
  char flavour = 'f';  // of the flow files: f, h, c, d or i
  std::vector<std::string> polls;  // the shared prefixes, in capitals
  std::vector<Member> members;     // in address order
};

inline constexpr std::size_t kMaxNetworkName = 32;
inline constexpr std::size_t kMaxPrefix = 8;

// Reads and checks the network file `file`. False with `*err` set to
// "FILE:LINE: what is wrong" (or "FILE: ..." for the file as a whole).
bool LoadNetwork(const std::string& file, Network* network, Error* err);

// The member at `address`, or null.
const Member* FindMember(const Network& network, const FtnAddress& address);

// The prefix among the network's polls that `prefix` is, in any case;
// "" when the network shares no such poll.
std::string SharedPoll(const Network& network, std::string_view prefix);

}  // namespace kavrel::tool

#endif  // KAVREL_TOOLS_NET_CONFIG_H_
