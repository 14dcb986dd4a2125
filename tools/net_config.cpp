/*
 * Reads a network file into a Network and answers lookups on it. LoadNetwork parses the INI text
 * and hands each entry, in the order parsed, to TakeSetting or TakeMember, which store it or
 * refuse it with the file and line. CheckWhole then judges what no single entry can show, such as
 * a missing setting or a hub that isn't a member. TakeMember keeps the members sorted by address,
 * and the binary search in FindMember depends on that. Polls are stored in upper case, which
 * SharedPoll relies on when it compares.
 */
#include "tools/net_config.h"

#include <algorithm>
#include <cstdio>

#include "base/ascii.h"
#include "base/ini.h"
#include "platform/spool.h"

namespace kavrel::tool {
namespace {

constexpr std::uint64_t kMaxNetworkFile = 16 << 20;

// The range is checked before the number is narrowed: 65536 is refused, where a bare cast would
// make it 0.
bool ParseNumber16(std::string_view text, std::uint16_t* value) {
  std::uint32_t number = 0;
  if (!ParseDecimal(text, &number) || number > 0xFFFF) return false;
  *value = static_cast<std::uint16_t>(number);
  return true;
}

// Pairs a flavour's name in the file with the letter kept in the Network. The names must be lower
// case, because TakeFlavour lowers the entry's value before it compares.
struct Flavour {
  const char* name;
  char letter;
};
constexpr Flavour kFlavours[] = {{"normal", 'f'},
                                 {"hold", 'h'},
                                 {"crash", 'c'},
                                 {"direct", 'd'},
                                 {"immediate", 'i'}};

// The checks of one file: each refusal carries the file and the line.
struct Reader {
  const std::string& file;
  Error* err;
  // Returns false, so a check can end with "condition || Refuse(...)". A line of 0 is left out of
  // the message, for faults that belong to the file as a whole.
  bool Refuse(int line, const std::string& what) const {
    return Failed(err, {0, file + (line > 0 ? ":" + std::to_string(line) : "") +
                               ": " + what});
  }
};

// Each pass takes one word off the front. With "vote  quiz" the first pass stores VOTE and leaves
// "  quiz"; the second skips the blanks and finds none after the word, so end is npos and substr
// takes the rest. Words are compared in upper case, so "vote Vote" is refused as a repeat.
bool TakePolls(const Reader& reader, const IniEntry& entry, Network* network) {
  std::string_view text = entry.value;
  while (!text.empty()) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" \t", start);
    std::string prefix = UpperAsciiText(text.substr(start, end - start));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    if (prefix.size() > kMaxPrefix ||
        prefix.find_first_of("/\\.:") != std::string::npos) {
      return reader.Refuse(entry.line, "'" + prefix +
                                           "' is no questionnaire prefix (at "
                                           "most 8 characters, no / \\ . :)");
    }
    if (std::find(network->polls.begin(), network->polls.end(), prefix) !=
        network->polls.end()) {
      return reader.Refuse(entry.line, "poll " + prefix + " is named twice");
    }
    network->polls.push_back(prefix);
  }
  return !network->polls.empty() ||
         reader.Refuse(entry.line, "polls names no prefix");
}

bool TakeAddress(const Reader& reader, const IniEntry& entry,
                 FtnAddress* address) {
  return ParseFtnAddress(entry.value, address) ||
         reader.Refuse(entry.line, "'" + entry.value +
                                       "' is no address of the form "
                                       "zone:net/node or zone:net/node.point");
}

bool TakeFlavour(const Reader& reader, const IniEntry& entry,
                 Network* network) {
  for (const Flavour& flavour : kFlavours) {
    if (LowerAsciiText(entry.value) == flavour.name) {
      network->flavour = flavour.letter;
      return true;
    }
  }
  return reader.Refuse(entry.line,
                       "flavour is normal, hold, crash, direct or immediate, "
                       "not '" +
                           entry.value + "'");
}

bool TakeSetting(const Reader& reader, const IniEntry& entry,
                 Network* network) {
  const std::string& key = entry.key;
  // An empty polls is let through, since TakePolls has its own message for a list without a
  // prefix. For the other settings this check also guarantees the non-empty value that
  // path->front() needs below.
  if (entry.value.empty() && key != "polls") {
    return reader.Refuse(entry.line, key + " has no value");
  }
  if (key == "name") {
    network->name = entry.value;
    bool printable = std::none_of(entry.value.begin(), entry.value.end(),
                                  [](char c) { return IsControlChar(c); });
    return (printable && entry.value.size() <= kMaxNetworkName) ||
           reader.Refuse(entry.line,
                         "the name has at most 32 characters, none a "
                         "control character");
  }
  if (key == "address") return TakeAddress(reader, entry, &network->address);
  if (key == "hub") {
    network->has_hub = true;
    return TakeAddress(reader, entry, &network->hub);
  }
  if (key == "polls") return TakePolls(reader, entry, network);
  if (key == "flavour") return TakeFlavour(reader, entry, network);
  // The settings left over are stored as they stand; a null pointer marks a key that is none of
  // them.
  std::string* path = key == "key"        ? &network->key
                      : key == "outbound" ? &network->outbound
                      : key == "inbound"  ? &network->inbound
                      : key == "bad"      ? &network->bad
                                          : nullptr;
  if (path == nullptr) {
    return reader.Refuse(entry.line, "[network] has no setting '" + key + "'");
  }
  *path = entry.value;
  return key != "outbound" || path->front() == '/' ||
         reader.Refuse(entry.line,
                       "outbound is a path from / (the mailer reads the "
                       "paths in its flow files from its own folder)");
}

bool TakeMember(const Reader& reader, const IniEntry& entry, Network* network) {
  Member member;
  if (!ParseFtnAddress(entry.key, &member.address)) {
    return reader.Refuse(entry.line,
                         "'" + entry.key + "' is no address of a member");
  }
  if (!platform::FromBase64(entry.value, member.key.data(),
                            member.key.size())) {
    return reader.Refuse(entry.line,
                         "the key of " + entry.key +
                             " is no public key (44 characters of base64, as "
                             "net keygen prints it)");
  }
  if (FindMember(*network, member.address) != nullptr) {
    return reader.Refuse(entry.line,
                         AddressText(member.address) + " is listed twice");
  }
  // Inserting at the lower bound keeps the list sorted after every entry, which the duplicate
  // check above needs as soon as the next member comes.
  auto at = std::lower_bound(
      network->members.begin(), network->members.end(), member,
      [](const Member& a, const Member& b) { return a.address < b.address; });
  network->members.insert(at, member);
  return true;
}

// What the file as a whole must give.
bool CheckWhole(const Reader& reader, const Network& network) {
  // Picks the first setting that is still empty. Zone 0 can stand for a missing address because
  // ParseFtnAddress refuses it.
  const char* missing = network.name.empty()        ? "name"
                        : network.address.zone == 0 ? "address"
                        : network.key.empty()       ? "key"
                        : network.outbound.empty()  ? "outbound"
                        : network.inbound.empty()   ? "inbound"
                        : network.polls.empty()     ? "polls"
                                                    : nullptr;
  if (missing != nullptr) {
    return reader.Refuse(0, std::string("[network] gives no ") + missing);
  }
  if (FindMember(network, network.address) == nullptr) {
    return reader.Refuse(0, "this board's address " +
                                AddressText(network.address) +
                                " is not among the [members]");
  }
  // A file without a hub entry passes, as that is how the hub's own file looks. A hub that is
  // named must be another board and a listed member.
  if (network.has_hub && network.hub == network.address) {
    return reader.Refuse(0,
                         "hub is this board's own address; leave it out on "
                         "the hub");
  }
  return !network.has_hub || FindMember(network, network.hub) != nullptr ||
         reader.Refuse(0, "the hub " + AddressText(network.hub) +
                              " is not among the [members]");
}

}  // namespace

bool ParseFtnAddress(std::string_view text, FtnAddress* address) {
  std::size_t colon = text.find(':');
  std::size_t slash = text.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos ||
      slash < colon) {
    return false;
  }
  // In "2:280/464.5" the slash is at 5 and the dot at 9, so the node is the 9 - 5 - 1 = 3
  // characters "464". Without a dot, npos makes the length run past the end, and substr stops
  // where the text does.
  std::size_t dot = text.find('.', slash);
  std::string_view node = text.substr(slash + 1, dot - slash - 1);
  FtnAddress parsed;
  bool fine =
      ParseNumber16(text.substr(0, colon), &parsed.zone) &&
      ParseNumber16(text.substr(colon + 1, slash - colon - 1), &parsed.net) &&
      ParseNumber16(node, &parsed.node) &&
      (dot == std::string_view::npos ||
       ParseNumber16(text.substr(dot + 1), &parsed.point));
  // The result is handed over only after all parts have passed, so a refused text leaves the
  // caller's address unchanged.
  if (!fine || parsed.zone == 0) return false;
  *address = parsed;
  return true;
}

std::string AddressText(const FtnAddress& address) {
  // Three 16-bit numbers need at most 17 characters, as in "65535:65535/65535", so the buffer
  // holds them. A point of 0 is left out: "2:280/464.0" comes back as "2:280/464".
  char text[32];
  std::snprintf(text, sizeof text, "%u:%u/%u", address.zone, address.net,
                address.node);
  std::string result = text;
  if (address.point != 0) result += "." + std::to_string(address.point);
  return result;
}

// The network is cleared first, so nothing of an earlier load mixes in. After a failure it may
// hold part of the file and must not be used.
bool LoadNetwork(const std::string& file, Network* network, Error* err) {
  *network = Network{};
  network->file = file;
  std::string text;
  unsigned mode = 0;
  if (!platform::ReadRegularFile(file, kMaxNetworkFile, &text, &mode, err)) {
    err->message.insert(0, "can't read the network file: ");
    return false;
  }
  std::vector<IniEntry> entries;
  Reader reader{file, err};
  if (!ParseIni(text, &entries, err)) {
    err->message.insert(0, file + ":");
    return false;
  }
  for (const IniEntry& entry : entries) {
    bool taken =
        entry.section == "network" ? TakeSetting(reader, entry, network)
        : entry.section == "members"
            ? TakeMember(reader, entry, network)
            : reader.Refuse(entry.line, "no section [" + entry.section +
                                            "] in a network file");
    if (!taken) return false;
  }
  // Left to the end because sections and settings may come in any order: the members may stand
  // before the board's own address.
  return CheckWhole(reader, *network);
}

// The result points into the network's member list, so it holds only while that list lives and
// isn't changed.
const Member* FindMember(const Network& network, const FtnAddress& address) {
  auto at = std::lower_bound(
      network.members.begin(), network.members.end(), address,
      [](const Member& a, const FtnAddress& b) { return a.address < b; });
  return at != network.members.end() && at->address == address ? &*at : nullptr;
}

// The empty string can mean "not shared" because TakePolls stores only words of at least one
// character.
std::string SharedPoll(const Network& network, std::string_view prefix) {
  std::string upper = UpperAsciiText(prefix);
  for (const std::string& poll : network.polls) {
    if (poll == upper) return poll;
  }
  return "";
}

}  // namespace kavrel::tool
