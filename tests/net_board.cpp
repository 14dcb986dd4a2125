/*
 * Sets up boards that exchange poll packets over loopback, with binkd as the carrier. A board is a
 * temporary folder with its data, a key made by the tool, and outbound and inbound folders that
 * the tool and binkd share. The boards must exist before JoinNetwork, which needs their public
 * keys to write the network files that the net commands name. A Mailer then runs a board's binkd
 * server, and Call makes one outgoing session from the same configuration.
 */
#include "tests/net_board.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/harness.h"

extern char** environ;

namespace kavrel::testing {
namespace {

constexpr char kBinkd[] = "/usr/sbin/binkd";

// Starts argv[0], a full path since PATH is not searched, and returns without waiting; the caller
// owns the process and must reap it with waitpid.
pid_t Spawn(const std::string& dir, std::vector<std::string> argv,
            const std::string& log) {
  std::vector<char*> args;
  // The pointers lead into argv's own strings, which is why argv is taken by value and must stay
  // unchanged until the spawn.
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in this order, so a relative log path would be taken from dir.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Appending keeps the output of earlier runs when several calls share one log.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int code =
      posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno.
  if (code != 0) throw std::runtime_error("can't start " + argv[0]);
  return pid;
}

bool Listening(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool up =
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return up;
}

}  // namespace

// Members are initialised in the order the class declares them, so dir has to be declared ahead of
// the paths made from it.
NetBoard::NetBoard(std::string board_address)
    : address(std::move(board_address)),
      data(dir.File("data")),
      outbound(dir.File("outb")),
      inbound(dir.File("inb")),
      key(dir.File("board.key")),
      network_file(dir.File("net.ini")) {
  for (const std::string& folder : {data, outbound, inbound}) {
    std::filesystem::create_directory(folder);
  }
  std::filesystem::copy_file(std::string(KAVREL_EXAMPLES_DIR) + "/BBSPOLL.QNR",
                             data + "/BBSPOLL.QNR");
  WriteFile(data + "/kavrel.mnu", "*1-How do you reach us?\r\nBBSPOLL\r\n");
  std::string err;
  if (RunTool(dir.path(), {"net", "keygen", "--key", key}, &public_key, &err) !=
      0) {
    throw std::runtime_error("net keygen: " + err);
  }
  // Left in, it would end up inside the member lines of every network file.
  public_key.pop_back();  // its line end
}

// Puts "net" before the arguments and the data folder and network file after them. A null out or
// err is allowed: that output goes to a local string and is dropped.
int NetBoard::Net(std::vector<std::string> args, std::string* out,
                  std::string* err) const {
  std::string ignored_out, ignored_err;
  args.insert(args.begin(), "net");
  args.insert(args.end(), {"-D", data, "--network", network_file});
  return RunTool(data, args, out ? out : &ignored_out,
                 err ? err : &ignored_err);
}

// The command, data folder and poll go before args, and the network file after them. Unlike in
// Net, out and err are passed on as they are.
int NetBoard::OnPoll(const std::string& command, std::vector<std::string> args,
                     bool network, std::string* out, std::string* err) const {
  args.insert(args.begin(), {command, "-D", data, "BBSPOLL"});
  if (network) args.insert(args.end(), {"--network", network_file});
  return RunTool(data, args, out, err);
}

std::vector<std::string> NetBoard::OutboundPackets() const {
  std::vector<std::string> packets;
  for (const auto& entry : std::filesystem::directory_iterator(outbound)) {
    if (entry.path().extension() == ".kvp") packets.push_back(entry.path());
  }
  // A directory is listed in no set order; sorting gives tests a stable one.
  std::sort(packets.begin(), packets.end());
  return packets;
}

std::string NetworkText(const NetBoard& board, const std::string& name,
                        const std::string& hub,
                        const std::map<std::string, std::string>& members,
                        const std::string& polls) {
  std::string text = "; the test network\n[network]\nname = " + name +
                     "\naddress = " + board.address + "\n";
  // A board without a hub line is the hub itself.
  if (!hub.empty()) text += "hub = " + hub + "\n";
  text += "key = " + board.key + "\noutbound = " + board.outbound +
          "\ninbound = " + board.inbound + "\npolls = " + polls +
          "\n\n[members]\n";
  for (const auto& [address, key] : members) {
    text += address + " = " + key + "\n";
  }
  return text;
}

void JoinNetwork(const std::vector<NetBoard*>& boards,
                 const std::string& name) {
  std::map<std::string, std::string> members;
  for (const NetBoard* board : boards) {
    members[board->address] = board->public_key;
  }
  // A second pass, because every file lists the keys of all the boards. The first board is the
  // hub: of A, B and C, A gets no hub line, and B and C name A's address.
  for (const NetBoard* board : boards) {
    std::string hub = board == boards.front() ? "" : boards.front()->address;
    WriteFile(board->network_file, NetworkText(*board, name, hub, members));
  }
}

std::map<std::string, long> ExportCounts(const std::string& csv) {
  std::map<std::string, long> counts;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    // question,choice,text,count,percent,reached,answerings: the count
    // is the fourth field from the end, the three after it have no comma.
    std::size_t end = line.size();
    // Counted from the end because the choice's text may hold commas. In "1,A,Yes,3,75,4,4" end
    // moves to the commas at 14, 12 and 9, start becomes 8, and the count is 3 under the key
    // "1,A".
    for (int i = 0; i < 3; ++i) end = line.rfind(',', end - 1);
    std::size_t start = line.rfind(',', end - 1) + 1;
    counts[line.substr(0, line.find(',', line.find(',') + 1))] =
        std::stol(line.substr(start, end - start));
  }
  return counts;
}

// Returns once the server accepts connections. ports must hold the address of this board and of
// all the others, or at() throws.
Mailer::Mailer(const NetBoard& board, const std::map<std::string, int>& ports,
               const std::vector<const NetBoard*>& others)
    : config_(board.dir.File("binkd.cfg")) {
  std::string text =
      "domain kvnet " + board.outbound + " 21\naddress " + board.address +
      "@kvnet\nsysname \"test\"\nsysop \"test\"\n"
      "location \"loopback\"\nnodeinfo 115200,TCP,BINKP\n"
      "iport " +
      std::to_string(ports.at(board.address)) + "\ninbound " + board.inbound +
      "\ninbound-nonsecure " + board.inbound + "\nlog " +
      board.dir.File("binkd.log") + "\nloglevel 4\npid-file " +
      board.dir.File("binkd.pid") + "\ncall-delay 1\nrescan-delay 1\n";
  for (const NetBoard* other : others) {
    // Every board gives the same password, so both ends of a session agree on it.
    text += "node " + other->address +
            "@kvnet 127.0.0.1:" + std::to_string(ports.at(other->address)) +
            " secret\n";
  }
  WriteFile(config_, text);
  server_ = Spawn(board.dir.path(), {kBinkd, "-s", "-q", config_},
                  board.dir.File("binkd.out"));
  auto start = std::chrono::steady_clock::now();
  // The server opens its port some time after the spawn, and a call from another board before that
  // would be refused.
  while (!Listening(ports.at(board.address))) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) {
      throw std::runtime_error("binkd does not listen");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Mailer::~Mailer() {
  // kill with 0 or a negative id would signal a whole group of processes.
  if (server_ <= 0) return;
  kill(server_, SIGTERM);
  int status = 0;
  // Waiting reaps the server and makes sure it has stopped using the board's folder, which must
  // outlive the Mailer.
  waitpid(server_, &status, 0);
}

bool Mailer::Installed() { return access(kBinkd, X_OK) == 0; }

int Mailer::FreePort() {
  sockaddr_in address{};
  // Closed at once so that binkd can bind the port; the number stays in address.
  close(BoundLoopbackSocket(&address));
  return ntohs(address.sin_port);
}

// Runs a client session to its end, calling the node named by poll if there is one. A client
// killed by a signal gives 128 plus its number, so SIGTERM (15) gives 143.
int Mailer::Call(const std::string& poll) const {
  std::vector<std::string> argv = {kBinkd, "-p", "-q"};
  if (!poll.empty()) {
    argv.emplace_back("-P");
    argv.push_back(poll + "@kvnet");
  }
  argv.push_back(config_);
  std::string folder = config_.substr(0, config_.rfind('/'));
  pid_t pid = Spawn(folder, argv, folder + "/binkd-client.out");
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace kavrel::testing
