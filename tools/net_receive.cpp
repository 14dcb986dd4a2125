// net receive: the count packets in the mailer's inbound, checked, and the
// newest of every board kept in the poll's network state. A file leaves
// the inbound only once what it brought is in the state on the disk, so a
// run stopped midway leaves it for the next, which takes it again to the
// same effect.
#include <cerrno>
#include <cstdio>
#include <map>

#include "base/ascii.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/spool.h"
#include "platform/sysop.h"
#include "tools/common.h"
#include "tools/net_command.h"
#include "tools/net_config.h"
#include "tools/net_packet.h"
#include "tools/net_state.h"
#include "tools/poll.h"

namespace kavrel::tool {
namespace {

// One file of the inbound.
struct Incoming {
  // The path with the inbound folder in front; Finish removes or moves the file by it.
  std::string name;                   // as found in the inbound
  // One entry is enough to send the whole file to the bad folder, even when its other packets were
  // taken.
  std::vector<std::string> refusals;  // why, one a packet
  bool kept = false;                  // a fault here: it stays for the next run
};

struct Arrival {
  // An index into Receive::files and not a pointer, since that vector still grows while later
  // files are read.
  std::size_t file = 0;
  std::size_t number = 0;  // in its file, from 1
  Packet packet;
};

// Holds references to the network and the options, so both have to outlive it. ReadFile fills
// `files` and `polls`, TakePoll works through `polls`, and Finish settles each file last.
struct Receive {
  const Network& network;
  const NetOptions& options;
  std::vector<Incoming> files;
  std::map<std::string, std::vector<Arrival>> polls;  // by poll
  std::string report;
};

bool IsPacketFile(std::string_view name) {
  return LowerAsciiText(name).ends_with(kPacketExtension);
}

std::string PacketName(const Incoming& file, std::size_t number) {
  return "packet " + std::to_string(number) + " of '" + file.name + "'";
}

// The most bytes a file can rightly hold: a packet of every member for
// every poll.
std::uint64_t LargestFile(const Network& network) {
  // With 5 members and 3 polls this is 1176 * 15 = 17640 bytes.
  return kPacketSize * network.members.size() * network.polls.size();
}

// Cuts the bytes into packets and sorts the good ones by poll. A bad packet does not stop those
// after it, because the size alone tells where each begins. Of 3000 bytes, two packets (2352
// bytes) are read and the last 648 are refused.
void ReadPackets(Receive* receive, std::size_t index, std::string_view bytes) {
  Incoming& file = receive->files[index];
  std::size_t whole = bytes.size() / kPacketSize;
  for (std::size_t i = 0; i < whole; ++i) {
    Arrival arrival{index, i + 1, {}};
    std::string why;
    if (!DecodePacket(bytes.substr(i * kPacketSize, kPacketSize),
                      &arrival.packet, &why) ||
        !CheckPacket(receive->network, arrival.packet, &why)) {
      file.refusals.push_back("packet " + std::to_string(i + 1) + ": " + why);
      continue;
    }
    std::string poll = SharedPoll(receive->network, arrival.packet.prefix);
    // A poll that is not shared here is reported but is no refusal: if nothing else is wrong, the
    // file is removed as dealt with.
    if (poll.empty()) {
      receive->report += "ignored " + PacketName(file, i + 1) + ": the poll " +
                         arrival.packet.prefix + " is not shared here\n";
      continue;
    }
    receive->polls[poll].push_back(std::move(arrival));
  }
  // An empty file has no packet to fail and no odd bytes at its end, so without this it would be
  // removed as if it had been taken.
  if (bytes.empty()) file.refusals.emplace_back("it is empty");
  if (bytes.size() % kPacketSize != 0) {
    file.refusals.push_back("it ends in " +
                            std::to_string(bytes.size() % kPacketSize) +
                            " bytes that are no whole packet (cut short?)");
  }
}

void ReadFile(Receive* receive, const std::string& name) {
  receive->files.push_back(Incoming{name, {}, false});
  std::size_t index = receive->files.size() - 1;
  Incoming& file = receive->files[index];
  std::uint64_t size = 0;
  std::uint64_t largest = LargestFile(receive->network);
  if (!platform::RegularFileSize(name, &size)) {
    file.refusals.emplace_back("it is no regular file");
    return;
  }
  // Checked before the read, so an oversized file is refused without being loaded.
  if (size > largest) {
    file.refusals.push_back("it holds " + std::to_string(size) +
                            " bytes, more than the " + std::to_string(largest) +
                            " of a packet of every member for every poll");
    return;
  }
  std::string bytes;
  Error err;
  unsigned mode = 0;
  if (!platform::ReadRegularFile(name, largest, &bytes, &mode, &err)) {
    platform::FaultLine("net receive: " + err.message);
    // A failed read says nothing against the file's contents, so it is left for the next run and
    // not moved to the bad folder.
    file.kept = true;
    return;
  }
  ReadPackets(receive, index, bytes);
}

// Takes one arrival into the state; says why when it is not taken.
bool TakeArrival(Receive* receive, const platform::Hash& identity,
                 const Arrival& arrival, NetState* state) {
  Incoming& file = receive->files[arrival.file];
  const Packet& packet = arrival.packet;
  const std::string what = PacketName(file, arrival.number);
  // Counts for other questions cannot be set beside this board's, so this is a refusal. The cases
  // below are ordinary repeats and latecomers, which are only reported.
  if (packet.identity != identity) {
    file.refusals.push_back("packet " + std::to_string(arrival.number) +
                            ": of another version of the questionnaire " +
                            state->prefix);
    return false;
  }
  const std::string from = AddressText(packet.origin);
  // This board's counts enter the state through net send, from the stats file; a copy that comes
  // back is not taken.
  if (packet.origin == receive->network.address) {
    receive->report += "ignored " + what + ": this board's own\n";
    return false;
  }
  // Looked up before TakePacket may change the state, and read only in the kOlder case, for the
  // message.
  const HeldPacket* held = HeldOf(*state, packet.origin);
  switch (TakePacket(state, packet)) {
    case Taking::kTaken:
      return true;
    case Taking::kSame:
      receive->report +=
          "ignored " + what + ": the packet of " + from + " held already\n";
      break;
    case Taking::kOlder:
      receive->report += "ignored " + what + ": " + from + "'s round " +
                         std::to_string(packet.epoch) + ", sequence " +
                         std::to_string(packet.sequence) +
                         ", is older than the one held (round " +
                         std::to_string(held->packet.epoch) + ", sequence " +
                         std::to_string(held->packet.sequence) + ")\n";
      break;
    case Taking::kOldRound:
      receive->report += "ignored " + what + ": " + from + "'s round " +
                         std::to_string(packet.epoch) +
                         " is older than the network's round " +
                         std::to_string(NetworkEpoch(*state)) + "\n";
      break;
  }
  return false;
}

// Takes the arrivals of one poll under its locks. REQUIRES: the
// questionnaire loaded.
bool TakePoll(Receive* receive, const std::string& poll,
              const std::vector<Arrival>& arrivals, Error* err) {
  const std::string base = receive->options.data_path + poll;
  // Hashes whatever questionnaire is loaded, so NetReceive loads this poll's file just before the
  // call.
  platform::Hash identity = QuestionnaireIdentity();
  DataFiles files;
  // The state is read, changed and written under one hold of the locks, so no other run that takes
  // them can write in between and have its change lost.
  if (!LockForChange(base, true, true, &files, err)) return false;
  NetState state;
  bool done = ReadState(base, receive->network.name, poll, &state, err);
  int taken = 0;
  for (const Arrival& arrival : arrivals) {
    if (done && TakeArrival(receive, identity, arrival, &state)) ++taken;
  }
  // When nothing was taken the state is as it was, so the write is skipped and the poll still
  // counts as done. There is no return between locking and unlocking, so a failed read or write
  // gives up the locks too.
  done = done && (taken == 0 || WriteState(base, state, err));
  UnlockDataFiles(&files);
  if (done) {
    receive->report += poll + ": " + std::to_string(taken) + " of " +
                       std::to_string(arrivals.size()) +
                       (arrivals.size() == 1 ? " packet" : " packets") +
                       " taken\n";
  }
  return done;
}

std::string BadFolder(const Receive& receive) {
  if (!receive.network.bad.empty()) return receive.network.bad;
  return receive.options.data_path + "bad";
}

// Moves a refused file aside, under a name that is free there.
bool MoveAside(const Receive& receive, const Incoming& file, std::string* moved,
               Error* err) {
  const std::string folder = BadFolder(receive);
  if (!platform::MakeFolder(folder, err)) return false;
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which takes the whole name.
  std::string base = folder + "/" + file.name.substr(file.name.rfind('/') + 1);
  *moved = base;
  // A name in use gives EEXIST and the next number is tried: "x.kvp", then "x.kvp.1", "x.kvp.2".
  // Another error ends the search.
  for (int n = 1; !platform::MoveFile(file.name, *moved, err); ++n) {
    if (err->code != EEXIST) return false;
    *moved = base + "." + std::to_string(n);
  }
  return true;
}

bool Finish(const Receive& receive, const Incoming& file) {
  // This comes before the look at the refusals: packets of a kept file may not be in the state on
  // the disk yet, so even a partly refused file stays, and the next run finds the same refusals
  // again.
  if (file.kept) return false;
  std::string moved;
  Error err;
  if (file.refusals.empty()) {
    if (platform::RemoveFile(file.name, &err)) return true;
    Fail("net receive: " + err.message);
    return false;
  }
  if (!MoveAside(receive, file, &moved, &err)) {
    Fail("net receive: " +
         FileError("move aside the refused", file.name, err.code, err.message)
             .message);
    return false;
  }
  const std::string refused = "net receive: refused '" + file.name + "', ";
  const std::string where = "; moved to '" + moved + "'";
  // The reasons are told only after the move, so that each line can say where the file now lies.
  for (const std::string& why : file.refusals) {
    std::string line = refused;
    line.append(why).append(where);
    platform::FaultLine(line);
  }
  return true;
}

}  // namespace

// Works in three passes: read all files, take the packets poll by poll, then settle the files. One
// file may bring packets of several polls, so its fate is known only when the last poll is done.
int NetReceive(const NetOptions& options) {
  Network network;
  Error err;
  std::vector<std::string> names;
  if (!LoadNetwork(options.network, &network, &err) ||
      !platform::ListFolder(network.inbound, &names, &err)) {
    return Fail("net receive: " + err.message);
  }
  Receive receive{network, options, {}, {}, {}};
  for (const std::string& name : names) {
    if (IsPacketFile(name)) ReadFile(&receive, network.inbound + "/" + name);
  }
  int exit_code = 0;
  for (const auto& [poll, arrivals] : receive.polls) {
    if (!LoadQuestionnaireFile(options.data_path + poll + ".QNR", nullptr,
                               &err) ||
        !TakePoll(&receive, poll, arrivals, &err)) {
      // The other polls go on. Every file with a packet for this one stays; what it brought for
      // other polls is met again in the next run and ignored there as held already.
      exit_code = FailOf("receive", poll, err);
      for (const Arrival& arrival : arrivals) {
        receive.files[arrival.file].kept = true;
      }
    }
  }
  for (const Incoming& file : receive.files) {
    // A refused file that was moved aside is no failure of the run. A kept one was reported when
    // it was marked.
    if (!Finish(receive, file) && !file.kept) exit_code = kFailed;
  }
  if (receive.files.empty())
    receive.report += "no count packets in the inbound\n";
  std::fputs(receive.report.c_str(), stdout);
  return exit_code;
}

}  // namespace kavrel::tool
