/*
 * Turns the network state of one shared poll into the bytes of its .NET file and back, and decides
 * which packets enter that state. ReadState has the check value of the bytes confirmed before a
 * Cursor walks the fields, in the very order in which WriteState appends them, so the two sides
 * must change together. TakePacket and MarkSent change the NetState in memory only; a caller must
 * follow them with WriteState for the change to last. Both search by halving and insert at the
 * place found, so their vectors must stay sorted by address.
 */
#include "tools/net_state.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#include "base/coding.h"
#include "platform/spool.h"

namespace kavrel::tool {
namespace {

constexpr char kStateMagic[] = "KVRLNET1";
constexpr std::uint64_t kMaxStateFile = std::uint64_t{1} << 30;
// The fixed fields up to the next order number: with a name of 32 bytes and a prefix of 8, that is
// 8 + 32 + 8 + 4 + 8 = 60. The two counts that follow are left out, so a file ending before them
// is caught by the Cursor instead.
constexpr std::size_t kHeadSize = 8 + kMaxNetworkName + kMaxPrefix + 4 + 8;

// Cuts or pads to exactly `size`, since the reader finds later fields by position alone. A text
// that fills the field has no NUL after it, and Cursor::Text then takes the whole field.
void PutText(std::string* bytes, const std::string& text, std::size_t size) {
  std::string field = text.substr(0, size);
  field.resize(size, '\0');
  bytes->append(field);
}

void PutAddress(std::string* bytes, const FtnAddress& address) {
  for (std::uint16_t part :
       {address.zone, address.net, address.node, address.point}) {
    AppendLittleEndian(bytes, part, 2);
  }
}

// Reads the file's fields in order; any read past the end marks it
// damaged.
struct Cursor {
  std::string_view bytes;
  std::size_t at = 0;
  bool short_of_bytes = false;
  std::string_view Take(std::size_t size) {
    // `at` never passes the end, so this difference cannot wrap below zero, as `at + size` could
    // wrap above for a huge size.
    if (bytes.size() - at < size) {
      short_of_bytes = true;
      // Going to the end makes the later reads fail too, so a caller may read several fields and
      // look at the flag once.
      at = bytes.size();
      return {};
    }
    std::string_view taken = bytes.substr(at, size);
    at += size;
    return taken;
  }
  std::uint64_t Number(std::size_t size) {
    std::string_view field = Take(size);
    return GetLittleEndian(field.data(), field.size());
  }
  std::string Text(std::size_t size) {
    std::string text(Take(size));
    return text.substr(0, text.find('\0'));
  }
  FtnAddress Address() {
    FtnAddress address;
    // One statement for each part, because the order of the reads is the order of the fields that
    // PutAddress wrote.
    address.zone = static_cast<std::uint16_t>(Number(2));
    address.net = static_cast<std::uint16_t>(Number(2));
    address.node = static_cast<std::uint16_t>(Number(2));
    address.point = static_cast<std::uint16_t>(Number(2));
    return address;
  }
};

bool Damaged(const std::string& name, const std::string& what, Error* err) {
  return Failed(err, {0, "'" + name + "' is damaged: " + what});
}

bool ParseHeld(Cursor* cursor, const std::string& name, NetState* state,
               Error* err) {
  std::uint64_t count = cursor->Number(4);
  // The count comes from the file, so the loop also ends at the first short read instead of
  // running on to a count the bytes cannot fill.
  for (std::uint64_t i = 0; i < count && !cursor->short_of_bytes; ++i) {
    HeldPacket held;
    held.order = cursor->Number(8);
    std::string why;
    std::string_view bytes = cursor->Take(kPacketSize);
    // A packet cut off at the end is not decoded; the flag stays set and ParseState reports it
    // once the parts are read.
    if (cursor->short_of_bytes) break;
    if (!DecodePacket(bytes, &held.packet, &why)) {
      return Damaged(name, "packet " + std::to_string(i + 1) + ": " + why, err);
    }
    state->held.push_back(std::move(held));
  }
  return true;
}

bool ParseState(std::string_view bytes, const std::string& name,
                NetState* state, Error* err) {
  // Also keeps the subtraction below from wrapping on a file shorter than the hash.
  if (bytes.size() < platform::kHashSize + kHeadSize) {
    return Damaged(name, "it is cut short", err);
  }
  std::string_view body = bytes.substr(0, bytes.size() - platform::kHashSize);
  platform::Hash hash = platform::HashOf(body);
  if (std::memcmp(hash.data(), bytes.data() + body.size(), hash.size()) != 0) {
    return Damaged(name, "its check value does not match", err);
  }
  Cursor cursor{body};
  // The comparison stops at the literal's NUL, so 8 bytes are set against 8.
  if (cursor.Take(8) != kStateMagic) return Damaged(name, "no KVRLNET1", err);
  state->network = cursor.Text(kMaxNetworkName);
  state->prefix = cursor.Text(kMaxPrefix);
  state->epoch = static_cast<std::uint32_t>(cursor.Number(4));
  state->next_order = cursor.Number(8);
  if (!ParseHeld(&cursor, name, state, err)) return false;
  std::uint64_t sent = cursor.Number(4);
  for (std::uint64_t i = 0; i < sent && !cursor.short_of_bytes; ++i) {
    SentMark mark;
    mark.to = cursor.Address();
    mark.order = cursor.Number(8);
    state->sent.push_back(mark);
  }
  // Bytes left over are refused as well as missing ones. On failure `*state` may already hold part
  // of the file.
  if (cursor.short_of_bytes || cursor.at != body.size()) {
    return Damaged(name, "its parts do not fill it", err);
  }
  return true;
}

}  // namespace

std::string StateFileName(const std::string& base) { return base + ".NET"; }

bool ReadState(const std::string& base, const std::string& network,
               const std::string& prefix, NetState* state, Error* err) {
  *state = NetState{};
  const std::string name = StateFileName(base);
  std::string bytes;
  unsigned mode = 0;
  if (!platform::ReadRegularFile(name, kMaxStateFile, &bytes, &mode, err)) {
    // Only a missing file means a fresh state. Any other failure must stop here, or a later write
    // could put an empty state over one that merely could not be read.
    if (err->code != ENOENT) return false;
    state->network = network;
    state->prefix = prefix;
    return true;
  }
  if (!ParseState(bytes, name, state, err)) return false;
  if ((!network.empty() && state->network != network) ||
      state->prefix != prefix) {
    return Failed(err, {0, "'" + name + "' holds the poll " + state->prefix +
                               " of the network '" + state->network +
                               "', not " + prefix + " of '" + network + "'"});
  }
  return true;
}

bool WriteState(const std::string& base, const NetState& state, Error* err) {
  std::string bytes = kStateMagic;
  PutText(&bytes, state.network, kMaxNetworkName);
  PutText(&bytes, state.prefix, kMaxPrefix);
  AppendLittleEndian(&bytes, state.epoch, 4);
  AppendLittleEndian(&bytes, state.next_order, 8);
  AppendLittleEndian(&bytes, state.held.size(), 4);
  for (const HeldPacket& held : state.held) {
    AppendLittleEndian(&bytes, held.order, 8);
    bytes += held.packet.bytes;
  }
  AppendLittleEndian(&bytes, state.sent.size(), 4);
  for (const SentMark& mark : state.sent) {
    PutAddress(&bytes, mark.to);
    AppendLittleEndian(&bytes, mark.order, 8);
  }
  // The hash covers all that was appended, so no field may be added after this line.
  platform::Hash hash = platform::HashOf(bytes);
  bytes.append(reinterpret_cast<const char*>(hash.data()), hash.size());
  return platform::WriteWholeFile(StateFileName(base), bytes, 0664, true, err);
}

// With an own round of 2 and packets held of rounds 1 and 3, the result is 3.
std::uint32_t NetworkEpoch(const NetState& state) {
  std::uint32_t epoch = state.epoch;
  for (const HeldPacket& held : state.held) {
    epoch = std::max(epoch, held.packet.epoch);
  }
  return epoch;
}

// The pointer leads into `state.held`, so it must not be used after TakePacket has inserted into
// that vector.
const HeldPacket* HeldOf(const NetState& state, const FtnAddress& origin) {
  for (const HeldPacket& held : state.held) {
    if (held.packet.origin == origin) return &held;
  }
  return nullptr;
}

Taking TakePacket(NetState* state, const Packet& packet) {
  // One packet of a newer round shuts out older rounds from every board, because NetworkEpoch
  // looks at all packets held.
  if (packet.epoch < NetworkEpoch(*state)) return Taking::kOldRound;
  auto at =
      std::lower_bound(state->held.begin(), state->held.end(), packet.origin,
                       [](const HeldPacket& held, const FtnAddress& to) {
                         return held.packet.origin < to;
                       });
  if (at != state->held.end() && at->packet.origin == packet.origin) {
    const Packet& held = at->packet;
    // Checked first so that a repeat uses up no order number. It also means the ranks below can
    // never be equal.
    if (held.bytes == packet.bytes) return Taking::kSame;
    auto rank = [](const Packet& p) {
      return std::make_tuple(p.epoch, p.sequence, std::string_view(p.bytes));
    };
    if (rank(held) > rank(packet)) return Taking::kOlder;
    at->packet = packet;
    // A replacement gets a new number too, or boards already sent the old packet would not be
    // found due for this one.
    at->order = state->next_order++;
    return Taking::kTaken;
  }
  state->held.insert(at, HeldPacket{state->next_order++, packet});
  return Taking::kTaken;
}

std::uint64_t SentTo(const NetState& state, const FtnAddress& to) {
  for (const SentMark& mark : state.sent) {
    if (mark.to == to) return mark.order;
  }
  // Order numbers start at 1, so 0 lies below every packet held.
  return 0;
}

void MarkSent(NetState* state, const FtnAddress& to, std::uint64_t order) {
  auto at = std::lower_bound(
      state->sent.begin(), state->sent.end(), to,
      [](const SentMark& mark, const FtnAddress& a) { return mark.to < a; });
  if (at != state->sent.end() && at->to == to) {
    // The mark never goes back: marking 7 after 9 leaves 9.
    at->order = std::max(at->order, order);
  } else {
    state->sent.insert(at, SentMark{to, order});
  }
}

}  // namespace kavrel::tool
