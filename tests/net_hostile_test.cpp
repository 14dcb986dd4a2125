// Count packets that a hub must not take: forged, damaged, of another
// network or questionnaire, old. Each is made by the built tool as a
// hostile or broken board would, put into the hub's inbound, and refused
// or ignored with the reason told, the totals unchanged.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"
#include "tests/net_board.h"
#include "tools/net_packet.h"

namespace kavrel::testing {
namespace {

// A hub and two members go through two rounds of a poll while SetUp keeps packets from several
// stages, and both tests replay those bytes against the hub. SetUp delivers each member's newest
// packet and records the hub's export and status as one text, which later deliveries must leave as
// it is. The first test feeds one altered or outdated file at a time and checks the reason given
// and where the file ends up. The second puts the hub's saved network state back and repeats
// packets in several orders. What makes a packet old is the order of sends in SetUp.
class NetHostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JoinNetwork({&hub_, &m2_, &m3_});
    // A packet of round 1, then every board starts round 2.
    Answer(m2_, "Ann", "aaa");
    // Sent before the reset, since the board's next packets belong to round 2.
    round_one_ = SendPacket(m2_);
    for (NetBoard* board : {&hub_, &m2_, &m3_}) Reset(*board);
    Answer(m2_, "Bob", "bba");
    // This send has to come before Cid answers, so that two packets of round 2 exist. A packet
    // carries the board's whole counts, so newest_ covers Bob and Cid and replaces this one.
    older_ = SendPacket(m2_);
    Answer(m2_, "Cid", "c");
    newest_ = SendPacket(m2_);
    Answer(m3_, "Dee", "aab");
    m3_packet_ = SendPacket(m3_);
    Answer(hub_, "Eve", "abc");
    // Read after the hub's own caller and before the first delivery: putting it back makes the hub
    // forget the members' packets but not its round.
    state_before_ = ReadFile(hub_.data + "/BBSPOLL.NET");
    std::string out;
    ASSERT_EQ(Deliver(newest_ + m3_packet_, "first.kvp", &out), 0) << out;
    totals_ = Totals();
    ASSERT_NE(totals_.find("1,A,"), std::string::npos) << totals_;
  }

  // Returns void because a failed ASSERT leaves the function with a plain return; the helpers that
  // return a value use EXPECT instead.
  void Answer(const NetBoard& board, const std::string& name,
              const std::string& answers) {
    ASSERT_TRUE(AnswerAsCaller(board.data, name, answers)) << name;
  }

  static void Reset(const NetBoard& board) {
    std::string out, err;
    ASSERT_EQ(board.OnPoll("reset", {}, true, &out, &err), 0) << err;
    EXPECT_NE(out.find("BBSPOLL: round 2 of the network 'kvnet' begins"),
              std::string::npos)
        << out;
  }

  // The one packet file that a send put into the board's outbound; the
  // outbound is emptied.
  static std::string SendPacket(const NetBoard& board) {
    std::string out, err;
    EXPECT_EQ(board.Net({"send"}, &out, &err), 0) << err;
    std::vector<std::string> packets = board.OutboundPackets();
    EXPECT_EQ(packets.size(), 1u) << out;
    std::string bytes = packets.empty() ? "" : ReadFile(packets[0]);
    // Flow files go as well as packets, so the next send starts from an empty outbound and its
    // packet is the only one found.
    for (const auto& entry :
         std::filesystem::directory_iterator(board.outbound)) {
      std::filesystem::remove_all(entry.path());
    }
    return bytes;
  }

  // A board of its own that signs with `signer`'s key as `address` and
  // believes `network_text` of it.
  static std::string ForgedPacket(
      const std::string& address, const NetBoard& signer,
      const std::function<std::string(const NetBoard&)>& network_text,
      bool edited_questionnaire = false) {
    NetBoard forger(address);
    // The forger's own key, made when the board was built, gives way to the signer's. The public
    // key has to follow before network_text runs, because that function may write it into the
    // member list.
    std::filesystem::copy_file(
        signer.key, forger.key,
        std::filesystem::copy_options::overwrite_existing);
    forger.public_key = signer.public_key;
    WriteFile(forger.network_file, network_text(forger));
    if (edited_questionnaire) {
      std::string qnr = ReadFile(forger.data + "/BBSPOLL.QNR");
      // 12 is the length of "Now and then". The phrase must stay in the sample questionnaire, as
      // replace throws when find returns npos.
      qnr.replace(qnr.find("Now and then"), 12, "Now and again");
      WriteFile(forger.data + "/BBSPOLL.QNR", qnr);
    }
    return SendPacket(forger);
  }

  // Returns the exit code of the receive, which is 0 for refused and ignored packets too; whether
  // a packet was taken shows only in the output and the totals.
  int Deliver(const std::string& bytes, const std::string& name,
              std::string* out, std::string* err = nullptr) {
    WriteFile(hub_.inbound + "/" + name, bytes);
    return hub_.Net({"receive"}, out, err);
  }

  // Joins the network export and the status, so a change in the counts or in what the hub lists
  // about a board makes the text differ.
  std::string Totals() {
    std::string out, err, status;
    EXPECT_EQ(hub_.OnPoll("export", {}, true, &out, &err), 0) << err;
    EXPECT_EQ(hub_.Net({"status"}, &status), 0);
    return out + status;
  }

  std::map<std::string, std::string> Members() const {
    return {{hub_.address, hub_.public_key},
            {m2_.address, m2_.public_key},
            {m3_.address, m3_.public_key}};
  }

  NetBoard hub_{"21:1/1"}, m2_{"21:1/2"}, m3_{"21:1/3"};
  std::string round_one_, older_, newest_, m3_packet_;
  std::string state_before_, totals_;
};

TEST_F(NetHostileTest, RefusedOrIgnoredWithTheReason) {
  struct Case {
    const char* name;
    std::string bytes;
    bool refused;  // else ignored
    std::string why;
  };
  const std::string kvnet = "kvnet";
  std::string tampered = newest_;
  // Changes one byte among the counters and leaves the size alone, so the file still divides into
  // whole packets and only the signature can give it away.
  ++tampered[tool::kPacketCountersAt + 2];
  // The forger's own view: its address with the key it signs with.
  auto own_view = [&](const NetBoard& forger) {
    auto members = Members();
    // Adds 21:1/9 as a fourth member, or gives 21:1/2 the key of m3_. Without this the forger's
    // own send would stop, as it checks its key against the member list. The hub's file keeps the
    // true list.
    members[forger.address] = forger.public_key;
    return NetworkText(forger, kvnet, hub_.address, members);
  };
  // The sizes follow from a packet of 1176 bytes: three members and one poll allow 3 * 1176 =
  // 3528, and the long file holds 1176 + 5 * 1048576 = 5244056. The 700 bytes are less than one
  // packet.
  const Case cases[] = {
      {"signed by a board that is not a member",
       ForgedPacket("21:1/9", m3_, own_view), true,
       "packet 1: from 21:1/9, which is not a member"},
      {"signed by a member for another board's address",
       ForgedPacket("21:1/2", m3_, own_view), true,
       "packet 1: its signature is not that of 21:1/2's key"},
      {"a counter changed after signing", tampered, true,
       "packet 1: its signature is not that of 21:1/2's key"},
      {"cut short", newest_.substr(0, 700), true,
       "it ends in 700 bytes that are no whole packet (cut short?)"},
      {"far too long", newest_ + std::string(5 << 20, 'x'), true,
       "it holds 5244056 bytes, more than the 3528 of a packet of every "
       "member for every poll"},
      {"of another network",
       ForgedPacket("21:1/2", m2_,
                    [&](const NetBoard& forger) {
                      // Address, key and members are the true ones, so the network's name is the
                      // only ground for refusal.
                      return NetworkText(forger, "othernet", hub_.address,
                                         Members());
                    }),
       true, "packet 1: of the network 'othernet', not 'kvnet'"},
      {"of another version of the questionnaire",
       ForgedPacket(
           "21:1/2", m2_,
           [&](const NetBoard& forger) {
             return NetworkText(forger, kvnet, hub_.address, Members());
           },
           true),
       true, "packet 1: of another version of the questionnaire BBSPOLL"},
      {"an old sequence sent again", older_, false,
       "21:1/2's round 2, sequence "},
      {"the same packet again", newest_, false,
       "the packet of 21:1/2 held already"},
      {"an older round", round_one_, false,
       "21:1/2's round 1 is older than the network's round 2"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    const std::string name = "hostile.kvp";
    // Guards the cases themselves: apart from the two about length, a file must be whole packets,
    // or it would be refused for its size before the intended check.
    ASSERT_EQ(c.bytes.size() % tool::kPacketSize == 0 ||
                  std::string(c.name) == "cut short" ||
                  std::string(c.name) == "far too long",
              true)
        << c.name;
    EXPECT_EQ(Deliver(c.bytes, name, &out, &err), 0) << c.name << "\n" << err;
    const std::string file = hub_.inbound + "/" + name;
    const std::string aside = hub_.data + "/bad/" + name;
    if (c.refused) {
      EXPECT_NE(err.find("kavrel-tool: net receive: refused '" + file + "', " +
                         c.why + "; moved to '"),
                std::string::npos)
          << c.name << "\n"
          << err;
      // A refused file is set aside byte for byte, under its own name.
      EXPECT_EQ(ReadFile(aside), c.bytes) << c.name;
    } else {
      // An ignored packet is no error: the notice goes to standard output and standard error stays
      // empty.
      EXPECT_EQ(err, "") << c.name;
      EXPECT_NE(out.find("ignored packet 1 of '" + file + "': " + c.why),
                std::string::npos)
          << c.name << "\n"
          << out;
    }
    EXPECT_FALSE(FileExists(file)) << c.name;
    EXPECT_EQ(Totals(), totals_) << c.name;
    // Every case uses the same file name, so the folder is cleared to keep one case's file from
    // standing in for the next.
    std::filesystem::remove_all(hub_.data + "/bad");
  }
}

TEST_F(NetHostileTest, AnyOrderAndAnyNumberOfTimesGiveTheSameTotals) {
  std::vector<std::string> packets = {round_one_, older_,  newest_,
                                      m3_packet_, newest_, older_};
  std::vector<int> order = {0, 1, 2, 3, 4, 5};
  int tries = 0;
  do {
    // Each order starts from the state before the first delivery; otherwise the newest packets
    // would be held already and the order would not matter.
    WriteFile(hub_.data + "/BBSPOLL.NET", state_before_);
    std::string out, err;
    for (int i : order) {
      // The ASSERT covers the exit code, and the check after it that old and repeated packets
      // count as ignored, not refused.
      ASSERT_EQ(Deliver(packets[static_cast<std::size_t>(i)],
                        "p" + std::to_string(i) + ".kvp", &out, &err),
                0);
      EXPECT_EQ(err, "") << out;
    }
    EXPECT_EQ(Totals(), totals_) << "order " << tries;
  } while (std::next_permutation(order.begin(), order.end()) && ++tries < 8);
  // A hub's send in the other order, twice.
  WriteFile(hub_.data + "/BBSPOLL.NET", state_before_);
  // The packets stand in the reverse of the order SetUp used, and the second file repeats the
  // first under another name.
  std::string out;
  for (const char* name : {"one.kvp", "two.kvp"}) {
    ASSERT_EQ(Deliver(m3_packet_ + newest_, name, &out), 0) << out;
  }
  EXPECT_EQ(Totals(), totals_);
}

}  // namespace
}  // namespace kavrel::testing
