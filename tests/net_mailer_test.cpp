// A network poll carried by real mailers: a hub and two members on the
// loopback, each with its own data folder, network file and Debian's
// binkd, callers answering through the built door on all three.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"
#include "tests/net_board.h"

namespace kavrel::testing {
namespace {

class NetMailerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Mailer::Installed()) {
      if (std::getenv("CI") != nullptr) FAIL() << "binkd is missing";
      GTEST_SKIP() << "binkd is not installed (apt-get install binkd)";
    }
    JoinNetwork({&hub_, &m2_, &m3_});
    for (NetBoard* board : boards_) ports_[board->address] = Mailer::FreePort();
    hub_mailer_ = std::make_unique<Mailer>(
        hub_, ports_, std::vector<const NetBoard*>{&m2_, &m3_});
    for (NetBoard* member : {&m2_, &m3_}) {
      member_mailers_.push_back(std::make_unique<Mailer>(
          *member, ports_, std::vector<const NetBoard*>{&hub_}));
    }
  }

  void Answer(const NetBoard& board, const std::string& name,
              const std::string& answers) {
    ASSERT_TRUE(AnswerAsCaller(board.data, name, answers)) << name;
  }

  void Run(const NetBoard& board, const std::string& verb) {
    std::string out, err;
    ASSERT_EQ(board.Net({verb}, &out, &err), 0)
        << board.address << " net " << verb << ": " << err;
    EXPECT_EQ(err, "") << board.address << " net " << verb;
  }

  // A round as the boards' events run it: the members send and call the
  // hub, the hub takes what came and sends, calls the members, and they
  // take what came.
  void Round() {
    for (std::size_t i = 0; i < 2; ++i) {
      Run(*members_[i], "send");
      ASSERT_EQ(member_mailers_[i]->Call(hub_.address), 0);
    }
    Run(hub_, "receive");
    Run(hub_, "send");
    ASSERT_EQ(hub_mailer_->Call(), 0);
    for (NetBoard* member : members_) Run(*member, "receive");
  }

  std::string Export(const NetBoard& board, bool network) {
    std::string out, err;
    EXPECT_EQ(board.OnPoll("export", {}, network, &out, &err), 0) << err;
    return out;
  }

  // On every board, the network's counts are the sum of every board's own.
  void ExpectTotals(long answerings) {
    std::map<std::string, long> sum;
    for (NetBoard* board : boards_) {
      for (const auto& [row, count] : ExportCounts(Export(*board, false))) {
        sum[row] += count;
      }
    }
    const std::string total =
        "total: " + std::to_string(answerings) + " answerings on 3 of 3 boards";
    for (NetBoard* board : boards_) {
      std::string csv = Export(*board, true);
      EXPECT_EQ(ExportCounts(csv), sum) << board->address << "\n" << csv;
      EXPECT_TRUE(csv.ends_with("," + std::to_string(answerings) + "\r\n"))
          << board->address << "\n"
          << csv;
      std::string out;
      ASSERT_EQ(board->Net({"status"}, &out), 0);
      for (NetBoard* listed : boards_) {
        EXPECT_NE(out.find("  " + listed->address + " "), std::string::npos)
            << board->address << "\n"
            << out;
      }
      EXPECT_NE(out.find(total), std::string::npos) << out;
    }
  }

  NetBoard hub_{"21:1/1"}, m2_{"21:1/2"}, m3_{"21:1/3"};
  std::vector<NetBoard*> boards_ = {&hub_, &m2_, &m3_};
  std::vector<NetBoard*> members_ = {&m2_, &m3_};
  std::map<std::string, int> ports_;
  std::unique_ptr<Mailer> hub_mailer_;
  std::vector<std::unique_ptr<Mailer>> member_mailers_;
};

TEST_F(NetMailerTest, EveryBoardShowsTheSumOfAll) {
  Answer(hub_, "Ann", "aaa");
  Answer(hub_, "Bob", "bba");
  Answer(m2_, "Cid", "c");
  Answer(m3_, "Dee", "aab");
  Answer(m3_, "Eve", "bbb");
  Answer(m3_, "Fay", "abc");
  Round();
  ExpectTotals(6);
  for (NetBoard* board : boards_) {
    EXPECT_TRUE(std::filesystem::is_empty(board->inbound)) << board->address;
    EXPECT_TRUE(std::filesystem::is_empty(board->outbound)) << board->address;
  }

  // More answers, on a member and on the hub: the next round carries them.
  Answer(m2_, "Gil", "aaa");
  Answer(hub_, "Hal", "c");
  Round();
  ExpectTotals(8);

  // A round with nothing new changes nothing and sends nothing.
  std::vector<std::string> before;
  for (NetBoard* board : boards_) before.push_back(Export(*board, true));
  for (NetBoard* board : boards_) {
    std::string out;
    ASSERT_EQ(board->Net({"send"}, &out), 0);
    EXPECT_NE(out.find("nothing new to send"), std::string::npos) << out;
  }
  Round();
  for (std::size_t i = 0; i < boards_.size(); ++i) {
    EXPECT_EQ(Export(*boards_[i], true), before[i]) << boards_[i]->address;
  }
  ExpectTotals(8);
}

}  // namespace
}  // namespace kavrel::testing
