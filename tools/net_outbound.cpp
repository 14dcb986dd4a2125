/*
 * Adds entries to the mailer's flow files. The flow file and the busy flag of a node are both
 * named from NodeStem, so they stand in the same folder and differ only in extension. AttachFile
 * makes the folders first, because the flag is itself a file in them, then takes the flag, appends
 * the line and removes the flag.
 */
#include "tools/net_outbound.h"

#include <cerrno>
#include <cstdio>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/spool.h"
#include "platform/sysop.h"

namespace kavrel::tool {
namespace {

constexpr int kBusyPollMilliseconds = 100;

// `digits` is the least width, not a limit: zone 21 in three digits is "015", while a zone above
// 4095 takes four.
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

// The outbound folder of `to`'s zone.
std::string ZoneFolder(const Network& network, const FtnAddress& to) {
  if (to.zone == network.address.zone) return network.outbound;
  // "outb/" has to give "outb.015" and not "outb/.015"; a lone "/" is kept.
  std::string folder = network.outbound;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "." + Hex(to.zone, 3);
}

// The name of `to`'s outbound files without their extension.
std::string NodeStem(const Network& network, const FtnAddress& to) {
  std::string stem =
      ZoneFolder(network, to) + "/" + Hex(to.net, 4) + Hex(to.node, 4);
  if (to.point != 0) stem += ".pnt/0000" + Hex(to.point, 4);
  return stem;
}

bool MakeFolders(const Network& network, const FtnAddress& to, Error* err) {
  if (!platform::MakeFolder(ZoneFolder(network, to), err)) return false;
  if (to.point == 0) return true;
  std::string stem = NodeStem(network, to);
  return platform::MakeFolder(stem.substr(0, stem.rfind('/')), err);
}

// Makes `to`'s busy flag, waiting while another program holds it.
bool TakeBusyFlag(const std::string& flag, Error* err) {
  const std::string pid = platform::ProcessIdText() + "\n";
  bool told = false;
  for (int waited = 0; waited <= kBusySeconds * 1000;
       waited += kBusyPollMilliseconds) {
    bool taken = false;
    if (platform::CreateFlagFile(flag, pid, &taken, err)) return true;
    // A failure with `taken` still false is not about another program's flag, so waiting would not
    // help and the error goes back at once.
    if (!taken) return false;
    if (!told) {
      platform::FaultLine("net send: '" + flag +
                          "' is there: the mailer is busy with that node; "
                          "waiting for it");
      told = true;
    }
    platform::SleepMilliseconds(kBusyPollMilliseconds);
  }
  return Failed(
      err, {EBUSY, "'" + flag + "' stayed for " + std::to_string(kBusySeconds) +
                       " seconds: the mailer (or another program) "
                       "is busy with that node"});
}

}  // namespace

std::string FlowFileName(const Network& network, const FtnAddress& to) {
  return NodeStem(network, to) + "." + network.flavour + "lo";
}

std::string BusyFlagName(const Network& network, const FtnAddress& to) {
  return NodeStem(network, to) + ".bsy";
}

bool AttachFile(const Network& network, const FtnAddress& to,
                const std::string& file, Error* err) {
  const std::string flag = BusyFlagName(network, to);
  if (!MakeFolders(network, to, err) || !TakeBusyFlag(flag, err)) return false;
  bool listed =
      platform::AppendLines(FlowFileName(network, to), "^" + file + "\n", err);
  // The flag goes even when the append failed, or the node would stay blocked. The separate Error
  // keeps the append's own message in `*err`.
  Error removed;
  if (!platform::RemoveFile(flag, &removed) && listed) {
    return Failed(err, removed);
  }
  return listed;
}

}  // namespace kavrel::tool
