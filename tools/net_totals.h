#ifndef KAVREL_TOOLS_NET_TOTALS_H_
#define KAVREL_TOOLS_NET_TOTALS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/limits.h"
#include "platform/options.h"
#include "tools/net_config.h"
#include "tools/net_state.h"
#include "tools/poll.h"

namespace kavrel::tool {

// What one board adds to a shared poll's totals.
struct BoardTotal {
  FtnAddress address;
  bool own = false;            // this board: its counts as they stand now
  bool has_packet = false;     // a packet of it is held (this board: one sent)
  bool counted = false;        // its round is the network's, its questionnaire
                               // this one
  bool other_version = false;  // its packet is of another questionnaire
  long answerings = -1;        // -1: not known
  std::uint64_t sequence = 0;
  std::int64_t made = 0;
  std::uint32_t epoch = 0;
};

struct NetworkTotals {
  std::uint32_t epoch = 0;
  long counts[kMaxQuestions][kMaxChoices] = {};
  long answerings = 0;             // of the boards counted that know theirs
  int counted = 0;                 // boards counted
  std::vector<BoardTotal> boards;  // every member, in address order
};

// --network FILE, for the results commands and the net commands.
inline constexpr platform::OptionSpec kNetworkOption{
    "network", 0, "FILE",
    "the network file: the totals of every board of the\nnetwork that "
    "shares the poll"};

// Poll `prefix`'s data files (`base` is the data path and the prefix) and
// its network state, read together under the poll's shared locks.
bool ReadPollState(const Network& network, const std::string& base,
                   const std::string& prefix, DataBytes* data, NetState* state,
                   Error* err);

// The totals: this board's counts as StatsTable holds them now, with
// `own_answerings`, and the newest packet held of every other member;
// only boards of the network's round and of the questionnaire `identity`
// count.
NetworkTotals AddUp(const Network& network, const NetState& state,
                    const platform::Hash& identity, long own_answerings);

// For --network of the results commands: the totals of poll `prefix` in
// `data_path` take the place of the board's own counts (ShowNetworkCounts),
// `*reach` is made
// from them and `*boards` gets one line per board. REQUIRES: the
// questionnaire loaded.
bool LoadNetworkResults(const std::string& network_file,
                        const std::string& data_path, const std::string& prefix,
                        PollReach* reach, std::vector<std::string>* boards,
                        Error* err);

// "24 Dec 2026 07:15" for a packet's time.
std::string PacketTimeText(std::int64_t made);

}  // namespace kavrel::tool

#endif  // KAVREL_TOOLS_NET_TOTALS_H_
