/*
 * Runs the verbs of "kavrel-tool net" and starts new rounds of shared polls. RunNet finds the verb
 * in kVerbs, ParseNet turns the remaining arguments into a NetOptions, and the verb's function
 * does the work and returns the exit code. Keygen writes a secret key file and prints the public
 * key. Status loads the network file and, for each poll in it, adds up the stored state and this
 * board's own files and prints a row per board. StartNewRound stands apart from the verbs: it
 * moves the round number in one poll's stored state.
 */
#include "tools/net_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/ascii.h"
#include "platform/files.h"
#include "platform/signing.h"
#include "platform/spool.h"
#include "records/stats.h"
#include "tools/common.h"
#include "tools/net_config.h"
#include "tools/net_state.h"
#include "tools/net_totals.h"

namespace kavrel::tool {
namespace {

// First line of the secret key's file; the seed follows in base64 on a line of its own.
constexpr char kKeyHeader[] = "KAVREL-ED25519-SECRET-KEY\n";

const platform::OptionSpec kKeyOption{
    "key", 0, "FILE", "the secret key's file, made with mode 0600"};
const platform::OptionSpec kAgainOption{
    "again", 0, nullptr,
    "send every board the newest packets again, as if\nnone had been sent, "
    "with a new one of this board's"};

const platform::OptionSpec kKeygenOptions[] = {kKeyOption};
const platform::OptionSpec kSendOptions[] = {kDataOption, kNetworkOption,
                                             kAgainOption};
const platform::OptionSpec kReceiveOptions[] = {kDataOption, kNetworkOption};

const CommandSpec kKeygenCommand = {
    "net keygen", "",
    "Makes this board's key pair for signing its count packets: the secret\n"
    "key goes into FILE (mode 0600; an existing file is never\n"
    "overwritten), the public key is printed, as it goes into the network\n"
    "file's [members] after this board's address.\n",
    kKeygenOptions};

const CommandSpec kSendCommand = {
    "net send", "",
    "Makes a signed count packet of every shared poll whose counts changed\n"
    "since its last one and attaches it, through the mailer's outbound, to\n"
    "the hub; on the hub, attaches to every member the newest packets of\n"
    "the other boards that came since the last send to it.\n",
    kSendOptions};

const CommandSpec kReceiveCommand = {
    "net receive", "",
    "Checks every count packet (*.kvp) in the mailer's inbound and takes\n"
    "each valid one that is newer than the one held of its board; moves\n"
    "refused files aside, each refusal told on standard error, and removes\n"
    "the others from the inbound.\n",
    kReceiveOptions};

const CommandSpec kStatusCommand = {
    "net status", "",
    "Lists, for every shared poll, each board of the network with its\n"
    "answerings, the sequence number and the date of its packet, and the\n"
    "network's total.\n",
    kReceiveOptions};

struct NetVerb {
  const CommandSpec* command_spec;
  int (*run)(const NetOptions& options);
};

// False means that the command should end with the exit code set here. Which option is required
// depends on the verb, and the verb is told by the address of its spec, so the caller must pass
// the spec object itself and not a copy.
bool ParseNet(const CommandSpec& command_spec,
              const std::vector<std::string>& args, NetOptions* options,
              int* exit_code) {
  platform::ParsedLine line;
  if (!ParseCommand(command_spec, args, &line, exit_code)) return false;
  for (const platform::GivenOption& option : line.Options) {
    std::string_view name = option.Definition->Long;
    if (name == kDataOption.Long)
      options->data_path = FolderPrefix(option.Value);
    if (name == kNetworkOption.Long) options->network = option.Value;
    if (name == kKeyOption.Long) options->key = option.Value;
    if (name == kAgainOption.Long) options->again = true;
  }
  std::vector<std::string> operands = AllOperands(line);
  // Worked out before the operands are checked but reported after them, so a stray argument is
  // named first.
  const char* missing = nullptr;
  if (&command_spec == &kKeygenCommand && options->key.empty())
    missing = "--key FILE";
  if (&command_spec != &kKeygenCommand && options->network.empty()) {
    missing = "--network FILE";
  }
  if (!operands.empty()) {
    *exit_code = CommandUsageFail(command_spec,
                                  "unexpected argument '" + operands[0] + "'");
    return false;
  }
  if (missing != nullptr) {
    *exit_code =
        CommandUsageFail(command_spec, std::string(missing) + " is needed");
    return false;
  }
  return true;
}

// Stores only the seed, from which the public key can be derived again. The public key is printed
// after the file is written, so a key that gets printed has its secret on disk.
int Keygen(const NetOptions& options) {
  platform::KeySeed seed = platform::NewKeySeed();
  std::string text =
      kKeyHeader + platform::Base64(seed.data(), seed.size()) + "\n";
  Error err;
  if (!platform::WriteWholeFile(options.key, text, 0600, false, &err)) {
    // An existing file shows up as EEXIST and gets a message of its own, since the remedy is
    // another file name.
    if (err.code == EEXIST) {
      return Fail("net keygen: '" + options.key +
                  "' exists already; a key is never overwritten");
    }
    return Fail("net keygen: " + err.message);
  }
  platform::PublicKey key = platform::PublicKeyOf(seed);
  std::puts(platform::Base64(key.data(), key.size()).c_str());
  return 0;
}

// The count shows as "?" when it is negative, and as "-" for another board of which no packet is
// held.
void PrintBoard(const BoardTotal& board) {
  char line[160];
  std::string answerings = board.answerings < 0
                               ? std::string("?")
                               : std::to_string(board.answerings);
  std::string packet = "no packet";
  if (board.has_packet) {
    packet = "sequence " + std::to_string(board.sequence) + ", " +
             PacketTimeText(board.made);
  }
  std::string note = board.own ? "  this board" : "";
  // Another version of the questionnaire is given as the reason even when the round differs too.
  // Another board without a packet gets neither note, since its row already says "no packet".
  if (board.other_version) {
    note += "  not counted: another version of the questionnaire";
  } else if ((board.own || board.has_packet) && !board.counted) {
    note += "  not counted: round " + std::to_string(board.epoch);
  }
  if (!board.own && !board.has_packet) answerings = "-";
  std::snprintf(line, sizeof line, "  %-18s %6s %-10s %s",
                AddressText(board.address).c_str(), answerings.c_str(),
                board.answerings == 1 ? "answering" : "answerings",
                packet.c_str());
  // The note is printed apart from the buffer, so the limit of 160 bytes can't cut it off.
  std::printf("%s%s\n", line, note.c_str());
}

bool PollStatus(const Network& network, const NetOptions& options,
                const std::string& poll, Error* err) {
  const std::string base = options.data_path + poll;
  DataBytes data;
  NetState state;
  // The questionnaire has to be loaded before AddUp is called below, because QuestionnaireIdentity
  // takes no argument and answers for what was loaded.
  if (!LoadQuestionnaireFile(base + ".QNR", nullptr, err) ||
      !ReadPollState(network, base, poll, &data, &state, err)) {
    return false;
  }
  const std::string& stats = data.bytes[kStatsFile];
  DecodeStats(reinterpret_cast<const std::uint8_t*>(stats.data()),
              stats.size());
  NetworkTotals totals = AddUp(network, state, QuestionnaireIdentity(),
                               ReachOfFiles(data).answerings);
  std::printf("%s: network %s, round %u\n", poll.c_str(), network.name.c_str(),
              totals.epoch);
  for (const BoardTotal& board : totals.boards) PrintBoard(board);
  std::printf("  total: %ld %s on %d of %zu boards\n", totals.answerings,
              totals.answerings == 1 ? "answering" : "answerings",
              totals.counted, totals.boards.size());
  return true;
}

int Status(const NetOptions& options) {
  Network network;
  Error err;
  if (!LoadNetwork(options.network, &network, &err)) {
    return Fail("net status: " + err.message);
  }
  int exit_code = 0;
  // A poll that fails is reported and the others are still listed; the exit code is then that of
  // the last failure.
  for (const std::string& poll : network.polls) {
    if (!PollStatus(network, options, poll, &err)) {
      exit_code = FailOf("status", poll, err);
    }
  }
  return exit_code;
}

const NetVerb kVerbs[] = {{&kKeygenCommand, Keygen},
                          {&kSendCommand, NetSend},
                          {&kReceiveCommand, NetReceive},
                          {&kStatusCommand, Status}};

}  // namespace

int FailOf(const char* verb, const std::string& what, const Error& err) {
  std::string message = "net ";
  message.append(verb).append(": ").append(what).append(": ").append(
      err.message);
  return Fail(message);
}

const CommandSpec kNetCommand = {
    "net",
    "keygen|send|receive|status [OPTIONS]",
    "Polls shared by a network of boards: 'net keygen' makes this board's\n"
    "signing key, 'net send' attaches signed count packets to the mailer's\n"
    "outbound, 'net receive' takes the packets in its inbound, 'net status'\n"
    "lists the boards' counts. 'kavrel-tool net VERB --help' shows a verb's\n"
    "options.\n",
    {}};

int RunNet(const std::vector<std::string>& args) {
  if (args.empty()) return CommandUsageFail(kNetCommand, "no verb given");
  if (IsHelp(args[0])) {
    std::fputs(CommandUsage(kNetCommand).c_str(), stdout);
    return 0;
  }
  for (const NetVerb& verb : kVerbs) {
    // The specs are named with their command in front, so dropping four characters turns "net
    // send" into "send". A verb added to kVerbs needs the same prefix.
    if (args[0] == std::string_view(verb.command_spec->Name).substr(4)) {
      NetOptions options;
      int exit_code = 0;
      std::vector<std::string> rest(args.begin() + 1, args.end());
      if (!ParseNet(*verb.command_spec, rest, &options, &exit_code))
        return exit_code;
      return verb.run(options);
    }
  }
  return CommandUsageFail(kNetCommand, "no verb '" + args[0] + "'");
}

bool StartNewRound(const std::string& base, const std::string& prefix,
                   const std::string& network_file, std::string* report,
                   Error* err) {
  Network network;
  std::string poll = UpperAsciiText(prefix);
  if (!network_file.empty()) {
    if (!LoadNetwork(network_file, &network, err)) return false;
    if (SharedPoll(network, prefix).empty()) {
      return Failed(err, {0, "the network '" + network.name +
                                 "' does not share the poll " + poll});
    }
  } else if (!platform::NameExists(StateFileName(base))) {
    // Without a network file, a poll that has no state file counts as not shared: the call
    // succeeds with nothing changed or reported.
    return true;
  }
  NetState state;
  if (!ReadState(base, network.name, poll, &state, err)) return false;
  // Goes at least one round on from this board's own, and further when the network is ahead. From
  // round 3, a network still at 3 gives 4, while one already at 6 gives 6, so the board joins the
  // round the others are in.
  state.epoch = std::max(state.epoch + 1, NetworkEpoch(state));
  // A state that already carries a network's name keeps it; only a nameless one takes the name
  // from the network file.
  if (state.network.empty()) state.network = network.name;
  // The report gets its line only after the state is written, so it doesn't announce a round that
  // failed to start.
  if (!WriteState(base, state, err)) return false;
  *report += poll + ": round " + std::to_string(state.epoch) +
             " of the network '" + state.network + "' begins\n";
  return true;
}

}  // namespace kavrel::tool
