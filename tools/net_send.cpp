// net send: this board's packets, and on the hub the other boards' too,
// attached to the mailer's outbound. The poll's state is changed under
// its locks, but no lock is held while the outbound is written, which may
// wait for the mailer: the door's saves never wait for a mailer.
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/clock.h"
#include "platform/signing.h"
#include "platform/spool.h"
#include "records/stats.h"
#include "tools/common.h"
#include "tools/net_command.h"
#include "tools/net_config.h"
#include "tools/net_outbound.h"
#include "tools/net_packet.h"
#include "tools/net_state.h"
#include "tools/poll.h"

namespace kavrel::tool {
namespace {

constexpr char kKeyHeader[] = "KAVREL-ED25519-SECRET-KEY";
constexpr std::uint64_t kMaxKeyFile = 4096;

// What one send gives one board.
struct Outgoing {
  FtnAddress to;
  std::string packets;  // the packets one after another
  int count = 0;
  // The highest order given to this board for each poll, which MarkPoll writes to the poll's
  // state.
  std::vector<std::pair<std::string, std::uint64_t>> sent;  // poll, order
  // Set once the flow file lists the packets. MarkPoll passes over boards without it, so their
  // packets are due again in the next send.
  bool attached = false;
};

// Everything one send knows, for every poll.
struct Send {
  const Network& network;
  const NetOptions& options;
  platform::KeySeed seed{};
  // Read once for the whole run: it is the time in each new packet, the least sequence number and
  // a part of the file names.
  std::int64_t now = 0;
  std::vector<Outgoing> outgoing;
};

// Refuses a key file that others can use, then one that does not parse, then a key that is not
// this board's in the member list.
bool LoadKey(const Network& network, platform::KeySeed* seed, Error* err) {
  std::string text;
  unsigned mode = 0;
  if (!platform::ReadRegularFile(network.key, kMaxKeyFile, &text, &mode, err)) {
    return false;
  }
  // The mask covers the group's and others' bits: 0600 gives 0 and passes, 0640 gives 040 and is
  // refused.
  if ((mode & 077) != 0) {
    char octal[16];
    std::snprintf(octal, sizeof octal, "%04o", mode & 07777);
    return Failed(err, {0, "the secret key '" + network.key +
                               "' may be read by others (mode " + octal +
                               "): chmod 600 it"});
  }
  std::string_view rest = text;
  bool parsed = rest.starts_with(kKeyHeader);
  if (parsed) {
    rest.remove_prefix(sizeof kKeyHeader);
    while (rest.ends_with('\n') || rest.ends_with('\r')) rest.remove_suffix(1);
    parsed = platform::FromBase64(rest, seed->data(), seed->size());
  }
  if (!parsed) {
    return Failed(
        err, {0, "'" + network.key + "' is no secret key made by net keygen"});
  }
  // Receivers verify with the key in the member list, so packets signed with a different one would
  // be refused everywhere; it is better told here.
  if (platform::PublicKeyOf(*seed) !=
      FindMember(network, network.address)->key) {
    return Failed(err, {0, "the key '" + network.key +
                               "' is not the one [members] gives for " +
                               AddressText(network.address)});
  }
  return true;
}

std::vector<Outgoing> Destinations(const Network& network) {
  std::vector<Outgoing> outgoing;
  for (const Member& member : network.members) {
    // A board with a hub sends to the hub alone; the hub sends to every member but itself.
    bool to = network.has_hub ? member.address == network.hub
                              : member.address != network.address;
    if (to) outgoing.push_back(Outgoing{member.address, {}, 0, {}, false});
  }
  return outgoing;
}

// This board's packet of the poll from the counters in StatsTable.
bool OwnPacket(const Send& send, const std::string& poll, long answerings,
               Packet* packet, Error* err) {
  // Fills all but the epoch and the sequence number, which PlanPoll sets from the state, and the
  // bytes, which SignPacket makes.
  packet->network = send.network.name;
  packet->prefix = poll;
  packet->identity = QuestionnaireIdentity();
  packet->origin = send.network.address;
  packet->made = send.now;
  packet->answerings = static_cast<std::int32_t>(answerings);
  for (int q = 0; q < kMaxQuestions; ++q) {
    for (int c = 0; c < kMaxChoices; ++c) {
      // CheckPacket refuses a packet with a counter below 0, so one such counter stops the whole
      // poll here.
      if (StatsTable[q][c] < 0) {
        return Failed(
            err,
            {0, "the stats file holds " + std::to_string(StatsTable[q][c]) +
                    " at question " + std::to_string(q + 1) + ", choice " +
                    static_cast<char>('A' + c) +
                    ": a damaged file is not sent (kavrel-tool check "
                    "tells more)"});
      }
      packet->counts[q][c] = StatsTable[q][c];
    }
  }
  return true;
}

// Whether `held` goes to `to` in this send.
bool Forwarded(const Send& send, const NetState& state, const HeldPacket& held,
               const FtnAddress& to, const platform::Hash& identity) {
  const Packet& packet = held.packet;
  bool ours = packet.origin == send.network.address;
  // A packet goes out when it is newer to `to` than the last mark: with order 7 and a mark of 5 it
  // goes, and once 7 is marked it does not. It never goes back to its origin, and it must match
  // the network's round and the loaded questions. Packets of other boards are passed on by the hub
  // alone, and only while their origin is a member.
  return held.order > SentTo(state, to) && packet.origin != to &&
         packet.epoch == NetworkEpoch(state) && packet.identity == identity &&
         (ours || !send.network.has_hub) &&
         FindMember(send.network, packet.origin) != nullptr;
}

// A new packet of this board when its state changed (or with --again),
// and what goes to each board. REQUIRES: the poll's exclusive locks.
bool PlanPoll(Send* send, const DataFiles& files, const std::string& poll,
              std::string* report, Error* err) {
  const std::string base = send->options.data_path + poll;
  DataBytes data;
  NetState state;
  Packet packet;
  if (!ReadLockedData(files, &data, err)) return false;
  // Fills StatsTable, which OwnPacket reads below, so it has to come first.
  LoadCounters(data);
  if (!ReadState(base, send->network.name, poll, &state, err) ||
      !OwnPacket(*send, poll, ReachOfFiles(data).answerings, &packet, err)) {
    return false;
  }
  packet.epoch = state.epoch;
  const HeldPacket* held = HeldOf(state, send->network.address);
  bool fresh = send->options.again || held == nullptr ||
               !SameState(held->packet, packet);
  if (fresh) {
    // The number has to grow even when the clock was set back: after 1000, a clock at 900 gives
    // 1001 and a clock at 2000 gives 2000. With no packet held, the time alone sets it.
    std::uint64_t after = held == nullptr ? 0 : held->packet.sequence + 1;
    packet.sequence = std::max(after, static_cast<std::uint64_t>(send->now));
    SignPacket(send->seed, &packet);
    // In the kOldRound case the packet does not enter the state, so the loop over `state.held`
    // below does not send it.
    if (TakePacket(&state, packet) == Taking::kOldRound) {
      *report += poll + ": this board is in round " +
                 std::to_string(state.epoch) + ", the network in round " +
                 std::to_string(NetworkEpoch(state)) +
                 ": its counts go out once the poll is reset\n";
    } else {
      *report += poll + ": packet " + std::to_string(packet.sequence) +
                 " of round " + std::to_string(packet.epoch) + ", " +
                 std::to_string(packet.answerings) +
                 (packet.answerings == 1 ? " answering\n" : " answerings\n");
    }
  } else {
    *report += poll + ": unchanged since packet " +
               std::to_string(held->packet.sequence) + "\n";
  }
  // Without the marks every held packet counts as unsent, so --again gives each board all that
  // Forwarded otherwise allows.
  if (send->options.again) state.sent.clear();
  for (Outgoing& out : send->outgoing) {
    std::uint64_t top = 0;
    for (const HeldPacket& each : state.held) {
      if (!Forwarded(*send, state, each, out.to, packet.identity)) continue;
      out.packets += each.packet.bytes;
      ++out.count;
      top = std::max(top, each.order);
    }
    // An order that was forwarded is above the mark and so above 0; 0 here means nothing of this
    // poll goes to the board.
    if (top > 0) out.sent.emplace_back(poll, top);
  }
  // Saved before any file is attached. If attaching then fails, the next run finds the counts
  // unchanged but the packet's order still above the mark, and sends the same packet. With nothing
  // new there is nothing to write.
  return !(fresh || send->options.again) || WriteState(base, state, err);
}

bool PreparePoll(Send* send, const std::string& poll, std::string* report,
                 Error* err) {
  const std::string base = send->options.data_path + poll;
  // OwnPacket takes the identity from the loaded questionnaire, so this poll's has to be in place
  // before PlanPoll runs.
  if (!LoadQuestionnaireFile(base + ".QNR", nullptr, err)) return false;
  DataFiles files;
  if (!LockForChange(base, true, true, &files, err)) return false;
  bool planned = PlanPoll(send, files, poll, report, err);
  UnlockDataFiles(&files);
  return planned;
}

std::string AddressForName(const FtnAddress& address) {
  char text[48];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address.zone, address.net,
                address.node, address.point);
  return text;
}

// Writes the packets for `out` into the outbound as a new file and lists
// it in the flow file of its board.
bool Attach(const Send& send, Outgoing* out, std::string* report, Error* err) {
  std::string stem = send.network.outbound + "/kavrel-" +
                     AddressForName(send.network.address) + "-" +
                     std::to_string(send.now) + "-";
  std::string name;
  // Boards served in the same second share the stem, so the number tells their files apart: a name
  // already there gives EEXIST and the next is tried.
  for (int n = 1;; ++n) {
    name = stem + std::to_string(n) + kPacketExtension;
    if (platform::WriteWholeFile(name, out->packets, 0664, false, err)) break;
    if (err->code != EEXIST) return false;
  }
  // Listed only after the file is written in full, so the mailer finds no entry for a file that is
  // still being made.
  if (!AttachFile(send.network, out->to, name, err)) {
    Error ignored;
    // The file was never listed: nothing else knows of it.
    platform::RemoveFile(name, &ignored);
    return false;
  }
  out->attached = true;
  *report += AddressText(out->to) + ": " + std::to_string(out->count) +
             (out->count == 1 ? " packet in " : " packets in ") + name + "\n";
  return true;
}

// Marks in the poll's state what went to each board, where anything did.
bool MarkPoll(const Send& send, const std::string& poll, Error* err) {
  // The locks were given up while the outbound was written, so the state is read afresh and may
  // hold packets that came in since. The marks carry only the orders really sent, so those packets
  // stay due.
  std::vector<std::pair<FtnAddress, std::uint64_t>> marks;
  for (const Outgoing& out : send.outgoing) {
    for (const auto& [sent_poll, order] : out.sent) {
      if (out.attached && sent_poll == poll) marks.emplace_back(out.to, order);
    }
  }
  if (marks.empty()) return true;
  const std::string base = send.options.data_path + poll;
  DataFiles files;
  if (!LockForChange(base, true, true, &files, err)) return false;
  NetState state;
  bool marked = ReadState(base, send.network.name, poll, &state, err);
  for (const auto& [to, order] : marks) MarkSent(&state, to, order);
  marked = marked && WriteState(base, state, err);
  UnlockDataFiles(&files);
  return marked;
}

}  // namespace

// Plans every poll first, so that a board gets one file with the packets of all its polls, then
// attaches the files and marks what went. Marking comes last: a run stopped before it sends the
// same packets again, and the receivers ignore them as held already.
int NetSend(const NetOptions& options) {
  Network network;
  platform::KeySeed seed{};
  Error err;
  if (!LoadNetwork(options.network, &network, &err) ||
      !LoadKey(network, &seed, &err)) {
    return Fail("net send: " + err.message);
  }
  Send ready{network, options, seed, platform::UnixTime(),
             Destinations(network)};
  int exit_code = 0;
  std::string report;
  for (const std::string& poll : network.polls) {
    // A poll that fails sets the exit code but does not hold up the others; the same goes for a
    // board or a mark below.
    if (!PreparePoll(&ready, poll, &report, &err)) {
      exit_code = FailOf("send", poll, err);
    }
  }
  bool any = false;
  for (Outgoing& out : ready.outgoing) {
    if (out.count == 0) continue;
    any = true;
    if (!Attach(ready, &out, &report, &err)) {
      exit_code = FailOf("send", AddressText(out.to), err);
    }
  }
  for (const std::string& poll : network.polls) {
    if (!MarkPoll(ready, poll, &err)) {
      exit_code = FailOf("send", poll, err);
    }
  }
  if (!any) report += "nothing new to send\n";
  std::fputs(report.c_str(), stdout);
  return exit_code;
}

}  // namespace kavrel::tool
