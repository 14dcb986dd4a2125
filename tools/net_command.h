#ifndef KAVREL_TOOLS_NET_COMMAND_H_
#define KAVREL_TOOLS_NET_COMMAND_H_

#include <string>
#include <vector>

#include "base/error.h"
#include "tools/command_line.h"

namespace kavrel::tool {

// kavrel-tool net keygen|send|receive|status: polls shared by a network
// of boards, their counts carried by the boards' mailers.
extern const CommandSpec kNetCommand;
int RunNet(const std::vector<std::string>& args);

// For reset: a new round of the shared poll `prefix` at `base` (the data
// path and the prefix), when `network_file` names a network that shares
// it or, without one, when the poll has a network state: the newest round
// known in the network, or the one after this board's own when none is
// newer. Adds a line to `*report`. REQUIRES: the poll's exclusive locks.
bool StartNewRound(const std::string& base, const std::string& prefix,
                   const std::string& network_file, std::string* report,
                   Error* err);

// The options of the net commands.
struct NetOptions {
  std::string data_path;  // with its trailing "/", or ""
  std::string network;    // the network file
  std::string key;        // keygen's --key
  bool again = false;     // send's --again
};

// The fault line "net VERB: WHAT: ERR" (WHAT a poll or an address);
// returns kFailed.
int FailOf(const char* verb, const std::string& what, const Error& err);

// net send (tools/net_send.cpp) and net receive (tools/net_receive.cpp);
// each returns the exit code.
int NetSend(const NetOptions& options);
int NetReceive(const NetOptions& options);

}  // namespace kavrel::tool

#endif  // KAVREL_TOOLS_NET_COMMAND_H_
