/*
 * Adds up a shared poll over the boards of its network and words one line about each.
 * LoadNetworkResults drives the work: ReadPollState fetches the data files and the network state,
 * LoadCounters fills StatsTable, AddUp sums it with the packets held, and ShowNetworkCounts puts
 * the sums where ResultCount finds them. StatsTable and the counts behind ResultCount are shared
 * by the whole program, so these steps must keep their order.
 */
#include "tools/net_totals.h"

#include <cstdio>

#include "platform/clock.h"
#include "records/stats.h"
#include "tools/net_packet.h"

namespace kavrel::tool {
namespace {

void Add(BoardTotal* board, NetworkTotals* totals) {
  ++totals->counted;
  // A board whose callers are not known (-1) still counts as a board, but must not take one off
  // the sum.
  if (board->answerings > 0) totals->answerings += board->answerings;
}

std::string BoardLine(const BoardTotal& board) {
  std::string line = AddressText(board.address);
  if (board.own) line += " (this board)";
  if (board.other_version) {
    return line + ": not counted, another version of the questionnaire";
  }
  if (!board.own && !board.has_packet) return line + ": no counts yet";
  // The network's round is the highest one known, so a board that reaches this line uncounted can
  // only be behind it.
  if (!board.counted) return line + ": not counted, an older round";
  std::string callers = board.answerings < 0 ? std::string("callers not known")
                        : board.answerings == 1
                            ? std::string("1 caller")
                            : std::to_string(board.answerings) + " callers";
  return line + ": " + callers + ", counts of " +
         (board.own ? std::string("now") : PacketTimeText(board.made));
}

}  // namespace

bool ReadPollState(const Network& network, const std::string& base,
                   const std::string& prefix, DataBytes* data, NetState* state,
                   Error* err) {
  DataFiles files;
  if (!LockForChange(base, false, false, &files, err)) return false;
  // Both reads happen under one lock, so the counts and the round belong to the same moment. The
  // unlock below runs whether or not they succeed.
  bool read = ReadLockedData(files, data, err) &&
              ReadState(base, network.name, prefix, state, err);
  UnlockDataFiles(&files);
  return read;
}

NetworkTotals AddUp(const Network& network, const NetState& state,
                    const platform::Hash& identity, long own_answerings) {
  NetworkTotals totals;
  totals.epoch = NetworkEpoch(state);
  for (const Member& member : network.members) {
    BoardTotal board;
    board.address = member.address;
    board.own = member.address == network.address;
    const HeldPacket* held = HeldOf(state, member.address);
    if (held != nullptr) {
      const Packet& packet = held->packet;
      board.has_packet = true;
      board.sequence = packet.sequence;
      board.made = packet.made;
      board.epoch = packet.epoch;
      board.answerings = packet.answerings;
      board.other_version = !board.own && packet.identity != identity;
    }
    if (board.own) {
      // This board goes by its state's round, not its last packet's. If the state is at round 2
      // and another member's packet is of round 3, its own counts stay out of the totals.
      board.epoch = state.epoch;
      board.answerings = own_answerings;
    }
    board.counted = (board.own || board.has_packet) && !board.other_version &&
                    board.epoch == totals.epoch;
    if (board.counted) {
      Add(&board, &totals);
      for (int q = 0; q < kMaxQuestions; ++q) {
        for (int c = 0; c < kMaxChoices; ++c) {
          // `held` is not null here: a board other than this one is counted only when it has a
          // packet.
          totals.counts[q][c] +=
              board.own ? StatsTable[q][c] : held->packet.counts[q][c];
        }
      }
    }
    totals.boards.push_back(board);
  }
  return totals;
}

bool LoadNetworkResults(const std::string& network_file,
                        const std::string& data_path, const std::string& prefix,
                        PollReach* reach, std::vector<std::string>* boards,
                        Error* err) {
  Network network;
  if (!LoadNetwork(network_file, &network, err)) return false;
  std::string poll = SharedPoll(network, prefix);
  if (poll.empty()) {
    return Failed(err,
                  {0, "the network '" + network.name + "' (" + network_file +
                          ") does not share the poll " + prefix});
  }
  // The files are found by the prefix as the caller gave it, while the state is checked against
  // the one SharedPoll returned.
  const std::string base = data_path + prefix;
  DataBytes data;
  NetState state;
  if (!ReadPollState(network, base, poll, &data, &state, err)) return false;
  LoadCounters(data);
  // ReachOfFiles reads through ResultCount, so it must run before ShowNetworkCounts for its answer
  // to be this board's alone.
  NetworkTotals totals = AddUp(network, state, QuestionnaireIdentity(),
                               ReachOfFiles(data).answerings);
  // From here ResultCount gives the network's sums, and the ReachOf below is worked out from them.
  ShowNetworkCounts(totals.counts);
  *reach = ReachOf(false, "", totals.answerings);
  boards->clear();
  for (const BoardTotal& board : totals.boards) {
    boards->push_back(BoardLine(board));
  }
  return true;
}

std::string PacketTimeText(std::int64_t made) {
  platform::DateTime when = platform::LocalTimeOf(made);
  char time[16];
  // The remainders hold each number to two digits, so the text always fits the buffer.
  std::snprintf(time, sizeof time, " %02u:%02u", when.Hour % 100u,
                when.Minute % 100u);
  return DateText(when) + time;
}

}  // namespace kavrel::tool
