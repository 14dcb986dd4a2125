#ifndef KAVREL_TOOLS_NET_STATE_H_
#define KAVREL_TOOLS_NET_STATE_H_

// The network state of one shared poll, `base` + ".NET" beside its data
// files: the poll's round on this board (its reset epoch), the newest
// packet held of every board, this board's own last one among them, and
// for every board that this one sends to, how far its sends have gone.
// Every packet taken gets the next order number, so that a send picks out
// what came since the last send to a board by number alone. The file is
// read and written under the poll's locks (tool/poll.h LockForChange) and
// put in place whole (a new file renamed over it), so a reader sees the
// old state or the new one.
//
// Layout, numbers little-endian:
//   8 bytes    "KVRLNET1"
//   32 bytes   the network's name, padded with NUL bytes
//   8 bytes    the poll's prefix in capitals, padded with NUL bytes
//   4 bytes    the poll's round on this board
//   8 bytes    the order number of the next packet taken
//   4 bytes    the number of packets held, then each:
//              8 bytes its order number, 1176 bytes the packet as signed
//              (tools/net_packet.h), in the order of their boards' addresses
//   4 bytes    the number of boards sent to, then each:
//              8 bytes the board's address (zone, net, node, point), 8 bytes
//              the highest order number sent to it
//   32 bytes   BLAKE2b-256 of everything before it

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "tools/net_config.h"
#include "tools/net_packet.h"

namespace kavrel::tool {

struct HeldPacket {
  std::uint64_t order = 0;
  Packet packet;
};

struct SentMark {
  FtnAddress to;
  std::uint64_t order = 0;
};

struct NetState {
  std::string network;
  std::string prefix;
  std::uint32_t epoch = 1;  // the first round is 1
  std::uint64_t next_order = 1;
  std::vector<HeldPacket> held;  // in address order, one per board
  std::vector<SentMark> sent;    // in address order
};

// `base` + ".NET".
std::string StateFileName(const std::string& base);

// Reads the state of `base`'s poll `prefix`; a poll without one has a
// fresh state of round 1. False with `*err` set for a damaged file or one
// of another network (unless `network` is "") or poll. REQUIRES: the
// poll's locks.
bool ReadState(const std::string& base, const std::string& network,
               const std::string& prefix, NetState* state, Error* err);

// Puts the state in place whole. REQUIRES: the poll's exclusive locks.
bool WriteState(const std::string& base, const NetState& state, Error* err);

// The round of the network as this board knows it: the newest of its own
// and of every packet held. Only counts of that round are added up.
std::uint32_t NetworkEpoch(const NetState& state);

// The packet held of `origin`, or null.
const HeldPacket* HeldOf(const NetState& state, const FtnAddress& origin);

enum class Taking {
  kTaken,     // it replaces the one held of its board, or is the first
  kOlder,     // the one held is newer (a higher round, or sequence)
  kSame,      // the one held is this very packet
  kOldRound,  // of a round older than the network's
};

// Takes `packet` into the state when it is newer than the one held of its
// board: a higher round, else a higher sequence; a packet of the same
// round and sequence that differs is taken when its bytes sort higher, so
// that the order of arrival never decides. REQUIRES: a checked packet.
Taking TakePacket(NetState* state, const Packet& packet);

// The highest order number sent to `to` (0 for none), and its new value.
std::uint64_t SentTo(const NetState& state, const FtnAddress& to);
void MarkSent(NetState* state, const FtnAddress& to, std::uint64_t order);

}  // namespace kavrel::tool

#endif  // KAVREL_TOOLS_NET_STATE_H_
