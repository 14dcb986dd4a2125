#ifndef KAVREL_TOOLS_NET_PACKET_H_
#define KAVREL_TOOLS_NET_PACKET_H_

// A count packet: one board's state of one shared poll, signed by that
// board, as the boards' mailers carry it between them. A packet holds the
// board's whole state (all its counters and its number of answerings),
// never a change, so that taking the newest packet of every board and
// dropping the rest gives the same totals however often, and in whatever
// order, packets arrive.
//
// Packet layout, 1176 bytes, numbers little-endian:
//   offset  size
//      0      8   "KVRLPKT1"
//      8     32   the network's name, padded with NUL bytes
//     40      8   the poll's prefix in capitals, padded with NUL bytes
//     48     32   the questionnaire's identity: BLAKE2b-256 of its
//                 questions, text lines, choices and next questions
//     80      8   the board's address: zone, net, node, point, 2 bytes each
//     88      8   the sequence number: grows with every packet of the board
//     96      4   the poll's round (its reset epoch) on the board
//    100      8   when the packet was made: seconds since 1970, signed
//    108      4   the board's answerings, signed; -1 when not known
//    112   1000   the counters as the stats file holds them: question 1's
//                 choices 1 to 10, then question 2's..., 2 bytes each,
//                 signed, each 0 to 32767
//   1112     64   Ed25519 signature of bytes 0 to 1111 by the board's key
//
// A packet file (name ending in ".kvp") is one or more packets one after
// another, nothing between them: a board's send holds one per shared
// poll, a hub's send to a member the packets of the other boards.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/limits.h"
#include "platform/signing.h"
#include "tools/net_config.h"

namespace kavrel::tool {

inline constexpr char kPacketMagic[] = "KVRLPKT1";
inline constexpr std::size_t kPacketCountersAt = 112;
inline constexpr std::size_t kPacketSignedSize = 1112;
inline constexpr std::size_t kPacketSize = 1176;
inline constexpr char kPacketExtension[] = ".kvp";

struct Packet {
  std::string network;
  std::string prefix;
  platform::Hash identity{};
  FtnAddress origin;
  std::uint64_t sequence = 0;
  std::uint32_t epoch = 0;
  std::int64_t made = 0;
  std::int32_t answerings = -1;
  std::int16_t counts[kMaxQuestions][kMaxChoices] = {};
  std::string bytes;  // the whole packet as signed
};

// The packet's bytes for its fields, signed with `seed`: fills
// `packet->bytes`.
void SignPacket(const platform::KeySeed& seed, Packet* packet);

// Reads the fields of the 1176 bytes `bytes`, without a look at the
// signature. False with `*why` set when they are no packet.
bool DecodePacket(std::string_view bytes, Packet* packet, std::string* why);

// The checks that need no poll's files: the network, a member's address,
// the member's signature, the counters' bounds. False with `*why` set.
bool CheckPacket(const Network& network, const Packet& packet,
                 std::string* why);

// The identity of the loaded questionnaire: a hash of its questions, their
// text lines, choices and next questions. REQUIRES: a questionnaire loaded.
platform::Hash QuestionnaireIdentity();

// True when the counts, answerings, round and questionnaire of `a` and `b`
// are the same: a new packet would tell nothing new.
bool SameState(const Packet& a, const Packet& b);

}  // namespace kavrel::tool

#endif  // KAVREL_TOOLS_NET_PACKET_H_
