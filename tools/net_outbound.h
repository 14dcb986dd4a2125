#ifndef KAVREL_TOOLS_NET_OUTBOUND_H_
#define KAVREL_TOOLS_NET_OUTBOUND_H_

// Files handed to the mailer through its BinkleyTerm-style outbound. A
// node's files are listed in its flow file, named from its address in
// hexadecimal: net and node in four digits each, "0001000a.flo" for net 1,
// node 10, in the outbound of the network's zone; another zone's outbound
// is the folder beside it with the zone in three hex digits
// ("outb.015"); a point's are in "NNNNnnnn.pnt/0000PPPP.flo". The letter
// before "lo" is the flavour (f normal, h hold, c crash, d direct, i
// immediate). Each line of a flow file names one file to send; a leading
// "^" has the mailer delete the file once sent.
//
// While a mailer is in a session with a node it keeps the node's busy
// flag, "NNNNnnnn.bsy" beside the flow file, and every program that
// changes the node's outbound files makes that flag first, exclusively,
// and removes it when done. So an entry is added only under the flag, as
// one whole line in one write: a mailer that reads the flow file meanwhile
// is kept out, and one that reads it after sees every entry whole.

#include <string>

#include "base/error.h"
#include "tools/net_config.h"

namespace kavrel::tool {

// How long the busy flag of another program is waited for.
inline constexpr int kBusySeconds = 30;

// The flow file and the busy flag of `to` in `network`'s outbound.
std::string FlowFileName(const Network& network, const FtnAddress& to);
std::string BusyFlagName(const Network& network, const FtnAddress& to);

// Lists `file` (a path from /) in the flow file of `to`, to be deleted
// once sent, under `to`'s busy flag; the folders a point or another zone
// needs are made. While another program holds the flag, one line on
// standard error says so and the flag is waited for, kBusySeconds at
// most. False with `*err` set when the entry could not be made.
bool AttachFile(const Network& network, const FtnAddress& to,
                const std::string& file, Error* err);

}  // namespace kavrel::tool

#endif  // KAVREL_TOOLS_NET_OUTBOUND_H_
