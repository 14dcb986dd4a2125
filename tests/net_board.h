#ifndef KAVREL_TESTS_NET_BOARD_H_
#define KAVREL_TESTS_NET_BOARD_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tests/fixtures.h"

namespace kavrel::testing {

// One board of a test network: a folder with the data folder (the sample
// BBSPOLL questionnaire and menu), the mailer's outbound and inbound, its
// secret key made by the built `net keygen`, and its network file.
struct NetBoard {
  explicit NetBoard(std::string board_address);

  std::string address;     // "21:1/2"
  std::string public_key;  // as net keygen printed it
  TempDir dir;
  std::string data, outbound, inbound, key, network_file;

  // Runs the built kavrel-tool in the data folder with `args`, then
  // -D, the data folder, and --network with the network file.
  int Net(std::vector<std::string> args, std::string* out = nullptr,
          std::string* err = nullptr) const;

  // Runs the built kavrel-tool `command` (reset, export, bulletin, html)
  // on BBSPOLL in the data folder, with `args` and, with `network`,
  // --network with the network file.
  int OnPoll(const std::string& command, std::vector<std::string> args,
             bool network, std::string* out, std::string* err) const;

  // The packet files in the outbound, with their whole paths.
  std::vector<std::string> OutboundPackets() const;
};

// The text of a network file for `board` in the network `name` of
// `members` (address to public key), with `hub` ("" on the hub).
std::string NetworkText(const NetBoard& board, const std::string& name,
                        const std::string& hub,
                        const std::map<std::string, std::string>& members,
                        const std::string& polls = "BBSPOLL");

// Writes the network file of every board of `boards`, the first the hub.
void JoinNetwork(const std::vector<NetBoard*>& boards,
                 const std::string& name = "kvnet");

// The count column of an export, by question and letter ("1,A").
std::map<std::string, long> ExportCounts(const std::string& csv);

// Debian's binkd for one board, on its own port of the loopback, started
// as a server with a configuration of its own and ended at destruction.
class Mailer {
 public:
  // `ports` gives every board's port, `board` among them.
  Mailer(const NetBoard& board, const std::map<std::string, int>& ports,
         const std::vector<const NetBoard*>& others);
  ~Mailer();
  Mailer(const Mailer&) = delete;
  Mailer& operator=(const Mailer&) = delete;

  static bool Installed();
  // A free TCP port of the loopback.
  static int FreePort();

  // One run of binkd as a client that calls every node with mail for it
  // (and `poll`, when given) and ends once it has nothing left: returns
  // its exit code.
  int Call(const std::string& poll = "") const;

 private:
  std::string config_;
  pid_t server_ = -1;
};

}  // namespace kavrel::testing

#endif  // KAVREL_TESTS_NET_BOARD_H_
