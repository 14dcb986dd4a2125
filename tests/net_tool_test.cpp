// kavrel-tool net keygen, the network file, the flow files that net send
// writes into a BinkleyTerm-style outbound, a mailer's busy flag, the
// rounds that reset starts, and the results commands with --network.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"
#include "tests/net_board.h"

// The built tool runs on real files in temporary folders, and its exit code, messages and written
// files are compared with exact expectations. Apart from the key test, each test starts with a hub
// and one member already joined in a network; the member does the sending, and where the hub must
// receive, the test moves the packet itself in place of a mailer. The test of the busy flag starts
// the tool directly, because it has to act while the tool is still running, and hands it this
// environment.
extern char** environ;

namespace kavrel::testing {
namespace {

// Keeps the permission bits with setuid, setgid and sticky, and drops the file type. When stat
// fails, the zeroed struct makes the result 0.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(NetKeygenTest, SecretKeyMadeOnceWithMode0600) {
  TempDir dir;
  const std::string key = dir.File("board.key");
  std::string out, err;
  ASSERT_EQ(RunTool(dir.path(), {"net", "keygen", "--key", key}, &out, &err), 0)
      << err;
  EXPECT_EQ(err, "");
  // The public key: 32 bytes in base64, one line.
  ASSERT_EQ(out.size(), 45u) << out;
  // With the size of 45 this leaves 44 characters for the key: 32 bytes fill 11 groups of base64,
  // at 4 characters each.
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(ModeOf(key), 0600u);
  const std::string secret = ReadFile(key);
  EXPECT_TRUE(secret.starts_with("KAVREL-ED25519-SECRET-KEY\n")) << secret;

  std::string again;
  // The second run must fail and leave the first key as it was, since the public key given to
  // other boards belongs to it.
  EXPECT_EQ(RunTool(dir.path(), {"net", "keygen", "--key", key}, &again, &err),
            1);
  EXPECT_EQ(err, "kavrel-tool: net keygen: '" + key +
                     "' exists already; a key is never overwritten\n");
  EXPECT_EQ(again, "");
  EXPECT_EQ(ReadFile(key), secret);
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

class NetToolTest : public ::testing::Test {
 protected:
  void SetUp() override { JoinNetwork({&hub_, &m2_}); }

  // The true member list, which a test may alter before writing a network file of its own.
  std::map<std::string, std::string> Members() const {
    return {{hub_.address, hub_.public_key}, {m2_.address, m2_.public_key}};
  }

  NetBoard hub_{"21:1/1"}, m2_{"21:1/2"};
};

TEST_F(NetToolTest, NetworkFileFaultsNameTheirLine) {
  struct Case {
    const char* name;
    std::string from;  // replaced in the member's file
    std::string to;
    std::string message;
  };
  const std::string file = m2_.network_file;
  const Case cases[] = {
      {"a bad address", "address = 21:1/2", "address = 21:1",
       file + ":4: '21:1' is no address of the form zone:net/node or "
              "zone:net/node.point"},
      {"an unknown setting", "polls = BBSPOLL", "poll = BBSPOLL",
       file + ":9: [network] has no setting 'poll'"},
      {"a long prefix", "polls = BBSPOLL", "polls = BBSPOLL LONGPOLLS",
       file + ":9: 'LONGPOLLS' is no questionnaire prefix (at most 8 "
              "characters, no / \\ . :)"},
      {"a relative outbound", "outbound = /", "outbound = ./",
       file + ":7: outbound is a path from / (the mailer reads the paths in "
              "its flow files from its own folder)"},
      {"a broken key", "21:1/1 = ", "21:1/1 = x",
       file + ":12: the key of 21:1/1 is no public key (44 characters of "
              "base64, as net keygen prints it)"},
      {"not a member", "21:1/2 = ", "21:1/3 = ",
       file + ": this board's address 21:1/2 is not among the [members]"},
      {"no name", "name = kvnet\n", "", file + ": [network] gives no name"},
      {"an unknown section", "[members]", "[boards]",
       file + ":12: no section [boards] in a network file"},
  };
  // Read once, so each case changes the intact file and not the one the case before it broke.
  const std::string text = ReadFile(file);
  for (const Case& c : cases) {
    std::string changed = text;
    // Stops a case whose text is no longer in the file; replace would throw on npos.
    ASSERT_NE(changed.find(c.from), std::string::npos) << c.name;
    changed.replace(changed.find(c.from), c.from.size(), c.to);
    WriteFile(file, changed);
    std::string out, err;
    // The status command is enough to reach these faults, as it reads the network file. Nothing
    // may be printed on standard output before the fault is found.
    EXPECT_EQ(m2_.Net({"status"}, &out, &err), 1) << c.name;
    EXPECT_EQ(err, "kavrel-tool: net status: " + c.message + "\n") << c.name;
    EXPECT_EQ(out, "") << c.name;
  }
}

TEST_F(NetToolTest, FlowFileEntriesAsTheMailerReadsThem) {
  ASSERT_TRUE(AnswerAsCaller(m2_.data, "Ann", "aaa"));
  // A flow file that another program left without its last line end.
  const std::string flow = m2_.outbound + "/00010001.flo";
  // The send has to end this line before adding its own, or the two entries would run together as
  // one path. The name is net 1 and node 1, each as four hex digits.
  WriteFile(flow, "#/var/spool/ftn/outb/00010001.out");
  std::string out, err;
  ASSERT_EQ(m2_.Net({"send"}, &out, &err), 0) << err;
  std::vector<std::string> packets = m2_.OutboundPackets();
  ASSERT_EQ(packets.size(), 1u);
  // The entry already there stays first. The mark ^ tells the mailer to delete the packet once it
  // is sent.
  EXPECT_EQ(ReadFile(flow),
            "#/var/spool/ftn/outb/00010001.out\n^" + packets[0] + "\n");
  EXPECT_EQ(std::filesystem::file_size(packets[0]), 1176u);
  EXPECT_NE(out.find("21:1/1: 1 packet in " + packets[0]), std::string::npos)
      << out;
  // A busy flag left behind would keep the mailer away from this node.
  EXPECT_FALSE(FileExists(m2_.outbound + "/00010001.bsy"));

  struct Case {
    const char* name;
    std::string hub;
    std::string flavour;
    std::string flow;  // beside the outbound's folder
  };
  // Net and node are written in hex: 300/4660 gives 012c1234 and 10/255 gives 000a00ff. Zone 2 is
  // not the board's own, so its folder takes the suffix .002, while a point gets a .pnt folder
  // named after its node. The flavour sets the first letter of the extension: h, c or d in place
  // of f.
  const Case cases[] = {
      {"a point, hold", "21:1/1.5", "hold", "outb/00010001.pnt/00000005.hlo"},
      {"another zone, crash", "2:300/4660", "crash", "outb.002/012c1234.clo"},
      {"direct", "21:10/255", "direct", "outb/000a00ff.dlo"},
  };
  for (const Case& c : cases) {
    // Built as a whole board only to have a valid public key for the new hub address.
    NetBoard hub(c.hub);
    auto members = Members();
    members.erase(hub_.address);
    members[hub.address] = hub.public_key;
    std::string text = NetworkText(m2_, "kvnet", hub.address, members);
    // Placed before the [members] header so that the setting falls into the section above it.
    text.insert(text.find("[members]"), "flavour = " + c.flavour + "\n");
    WriteFile(m2_.network_file, text);
    // Nobody has answered since Ann, yet there is something to send, because this hub has had no
    // packet so far.
    ASSERT_EQ(m2_.Net({"send"}, &out, &err), 0) << c.name << err;
    const std::string name = m2_.dir.File(c.flow);
    // Only the flow file moves with the hub's address; the packet stays in the board's main
    // outbound and is named by its whole path.
    EXPECT_TRUE(ReadFile(name).starts_with("^" + m2_.outbound + "/kavrel-"))
        << c.name << ": " << name;
  }
}

TEST_F(NetToolTest, SendWaitsWhileTheMailerIsBusy) {
  ASSERT_TRUE(AnswerAsCaller(m2_.data, "Ann", "aaa"));
  const std::string flag = m2_.outbound + "/00010001.bsy";
  const std::string flow = m2_.outbound + "/00010001.flo";
  WriteFile(flag, "4242\n");
  // Close-on-exec keeps both ends out of the tool; the copy that dup2 makes as its standard error
  // stays open.
  int err_pipe[2];
  ASSERT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
  std::vector<std::string> argv = {
      KAVREL_TOOL_BINARY, "net",       "send",          "-D",
      m2_.data,           "--network", m2_.network_file};
  std::vector<char*> args;
  // The pointers lead into the strings of argv, which must stay unchanged until the spawn. The
  // list ends with a null pointer, as posix_spawn expects.
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ),
            0);
  posix_spawn_file_actions_destroy(&actions);
  // With the test's own write end closed, read returns 0 if the tool ends early, and the test
  // fails instead of hanging.
  close(err_pipe[1]);
  // The tool says that it waits; meanwhile the flow file is untouched.
  std::string said;
  char buffer[512];
  // A read may bring only part of the line, so the pieces are gathered until the line end arrives.
  while (said.find('\n') == std::string::npos) {
    ssize_t got = read(err_pipe[0], buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    said.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(said, "kavrel-tool: net send: '" + flag +
                      "' is there: the mailer is busy with that node; "
                      "waiting for it\n");
  EXPECT_FALSE(FileExists(flow));
  // The waiting tool must neither remove nor rewrite a flag that belongs to the mailer.
  EXPECT_EQ(ReadFile(flag), "4242\n");
  // Removing the flag, as the mailer does when it is done, lets the tool go on.
  std::filesystem::remove(flag);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Closed only after the tool has ended; a later message to a pipe without a reader would kill it
  // with SIGPIPE.
  close(err_pipe[0]);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::string> packets = m2_.OutboundPackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(ReadFile(flow), "^" + packets[0] + "\n");
  EXPECT_FALSE(FileExists(flag));
}

TEST_F(NetToolTest, KeyReadableByOthersIsRefused) {
  ASSERT_EQ(chmod(m2_.key.c_str(), 0644), 0);
  std::string out, err;
  EXPECT_EQ(m2_.Net({"send"}, &out, &err), 1);
  EXPECT_EQ(err, "kavrel-tool: net send: the secret key '" + m2_.key +
                     "' may be read by others (mode 0644): chmod 600 it\n");
  EXPECT_TRUE(m2_.OutboundPackets().empty());
  // Another board's key in its place does not pass for this board's.
  std::filesystem::copy_file(hub_.key, m2_.key,
                             std::filesystem::copy_options::overwrite_existing);
  // The mode has to be right here, or the refusal would again be about the mode and not about
  // whose key it is.
  ASSERT_EQ(chmod(m2_.key.c_str(), 0600), 0);
  EXPECT_EQ(m2_.Net({"send"}, &out, &err), 1);
  EXPECT_EQ(err, "kavrel-tool: net send: the key '" + m2_.key +
                     "' is not the one [members] gives for 21:1/2\n");
}

TEST_F(NetToolTest, ResetStartsARoundAndResultsShowTheBoards) {
  ASSERT_TRUE(AnswerAsCaller(m2_.data, "Ann", "aaa"));
  ASSERT_TRUE(AnswerAsCaller(hub_.data, "Bob", "bba"));
  std::string out, err;
  ASSERT_EQ(m2_.Net({"send"}, &out, &err), 0) << err;
  // Moves the packet as a mailer would. It leaves the member's outbound, so the next send's packet
  // is again the first one found.
  std::filesystem::rename(m2_.OutboundPackets()[0], hub_.inbound + "/a.kvp");
  ASSERT_EQ(hub_.Net({"receive"}, &out, &err), 0) << err;

  ASSERT_EQ(hub_.OnPoll("bulletin", {"--plain"}, true, &out, &err), 0) << err;
  EXPECT_NE(out.find("2 callers have answered."), std::string::npos) << out;
  EXPECT_NE(out.find(" The boards of the network\r\n"
                     " 21:1/1 (this board): 1 caller, counts of now\r\n"
                     " 21:1/2: 1 caller, counts of "),
            std::string::npos)
      << out;
  ASSERT_EQ(hub_.OnPoll("html", {}, true, &out, &err), 0) << err;
  EXPECT_NE(out.find("<li>21:1/1 (this board): 1 caller, counts of now</li>"),
            std::string::npos)
      << out;

  // The member starts round 2: its counts of round 1 no longer count on
  // the hub, nor the hub's own until it joins the round.
  ASSERT_EQ(m2_.OnPoll("reset", {}, false, &out, &err), 0) << err;
  EXPECT_EQ(out,
            "BBSPOLL: round 2 of the network 'kvnet' begins\n"
            "BBSPOLL: the counters are 0 and the exclusion list is empty\n");
  // A packet goes out although nobody has answered in round 2: it is how the hub learns of the new
  // round.
  ASSERT_EQ(m2_.Net({"send"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("of round 2, 0 answerings"), std::string::npos) << out;
  std::filesystem::rename(m2_.OutboundPackets()[0], hub_.inbound + "/b.kvp");
  ASSERT_EQ(hub_.Net({"receive"}, &out, &err), 0) << err;
  ASSERT_EQ(hub_.Net({"status"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("BBSPOLL: network kvnet, round 2\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("this board  not counted: round 1\n"), std::string::npos)
      << out;
  // The member counts as one board with 0 answerings. Bob's answer on the hub belongs to round 1
  // and is left out.
  EXPECT_NE(out.find("total: 0 answerings on 1 of 2 boards"), std::string::npos)
      << out;
  // The hub joins round 2 (not 3): the newest round it knows.
  ASSERT_EQ(hub_.OnPoll("reset", {}, true, &out, &err), 0) << err;
  EXPECT_TRUE(
      out.starts_with("BBSPOLL: round 2 of the network 'kvnet' "
                      "begins\n"))
      << out;
  // Both boards are now in round 2, so both count, still without an answer.
  ASSERT_EQ(hub_.Net({"status"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("total: 0 answerings on 2 of 2 boards"), std::string::npos)
      << out;
}

}  // namespace
}  // namespace kavrel::testing
