// Where a station PC's mains status comes from: the kernel's power-supply
// class and a Network UPS Tools server, each read as the program asks, and
// neither ever stopping the program when it cannot be read.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "service/MainsSources.h"
#include "support/TempDir.h"

namespace uv {
namespace {

using testing::TempDir;

// A refused text only has to leave a reason in error. The loop goes on to the next row before
// comparing the other columns, so their values in the refused rows are never looked at.
TEST(MainsOption, ReadsEachFormAndRefusesOthers) {
  struct Case {
    const char* text;
    bool ok;
    MainsChoice::Kind kind;
    const char* name;
    const char* host;
    // An accepted power-supply row expects 3493 too: that is the port a choice carries when the
    // text names none, as "nut:ups@localhost" shows.
    uint16_t port;
  };
  using K = MainsChoice::Kind;
  // The refused names would lead out of the class directory or hold characters such as ';' and a
  // space. Ports 0 and 99999 lie outside 1 to 65535.
  const Case cases[] = {
      {"power-supply", true, K::PowerSupply, "", "", 3493},
      {"power-supply:AC0", true, K::PowerSupply, "AC0", "", 3493},
      {"power-supply:../../etc", false, K::PowerSupply, "", "", 0},
      {"power-supply:", false, K::PowerSupply, "", "", 0},
      {"nut:ups@localhost", true, K::Nut, "ups", "localhost", 3493},
      {"nut:eaton-5e@192.168.1.9:3494", true, K::Nut, "eaton-5e", "192.168.1.9", 3494},
      {"nut:ups", false, K::Nut, "", "", 0},
      {"nut:@host", false, K::Nut, "", "", 0},
      {"nut:ups@host:0", false, K::Nut, "", "", 0},
      {"nut:ups@host:99999", false, K::Nut, "", "", 0},
      {"nut:ups@ho st", false, K::Nut, "", "", 0},
      {"nut:u;rm@host", false, K::Nut, "", "", 0},
      {"apc", false, K::PowerSupply, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MainsChoice choice;
    std::string error;
    ASSERT_EQ(ParseMainsOption(c.text, choice, error), c.ok) << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.name, c.name);
    EXPECT_EQ(choice.host, c.host);
    EXPECT_EQ(choice.port, c.port);
  }
}

// The status is a list of words, and OB counts wherever it stands in it, but only as a whole word:
// "LB OB" gives 0 while "BOB" gives 1. An empty status counts as mains present.
TEST(MainsFromUpsStatus, OnlyOnBatteryIsAMainsFailure) {
  EXPECT_EQ(MainsFromUpsStatus("OL"), 1);
  EXPECT_EQ(MainsFromUpsStatus("OL CHRG"), 1);
  EXPECT_EQ(MainsFromUpsStatus("OB"), 0);
  EXPECT_EQ(MainsFromUpsStatus("OB LB"), 0);
  EXPECT_EQ(MainsFromUpsStatus("LB OB"), 0);
  EXPECT_EQ(MainsFromUpsStatus("BOB"), 1);
  EXPECT_EQ(MainsFromUpsStatus(""), 1);
}

// A power-supply class with a battery, a USB supply and a mains adapter.
struct SupplyClass {
  // An empty third text means that no online file is written, as for the battery. The USB supply
  // is written with online 0, so a search that took it for the mains would report 0 where AC says
  // 1.
  SupplyClass() {
    for (const auto& [name, type, online] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"BAT0", "Battery", ""}, {"ucsi-source-psy-1", "USB", "0"}, {"AC", "Mains", "1"}}) {
      std::filesystem::create_directories(dir / name);
      dir.Write(name + "/type", type + "\n");
      if (!online.empty()) dir.Write(name + "/online", online + "\n");
    }
  }
  TempDir dir;
};

TEST(PowerSupplyMains, FollowsTheMainsSupplysOnlineStateAndKeepsItWhenUnreadable) {
  SupplyClass supplies;
  std::vector<std::string> said;
  std::string error;
  // The empty name leaves the choice to Find, which has to go by the type file. The callback holds
  // a reference to said, which is declared first and so outlives mains.
  auto mains = PowerSupplyMains::Find(
      supplies.dir.str(), "", [&](const std::string& s) { said.push_back(s); }, error);
  ASSERT_NE(mains, nullptr) << error;
  EXPECT_NE(mains->Description().find("AC"), std::string::npos);
  EXPECT_EQ(mains->ACLineStatus(), 1);
  supplies.dir.Write("AC/online", "0\n");
  EXPECT_EQ(mains->ACLineStatus(), 0);
  // The file goes while the last reading is 0. A fallback to "mains present" would give 1 here, so
  // the 0 below can only be the kept reading.
  std::filesystem::remove(supplies.dir / "AC/online");
  EXPECT_EQ(mains->ACLineStatus(), 0);
  // A second failed read, to show that the message is not repeated.
  EXPECT_EQ(mains->ACLineStatus(), 0);
  ASSERT_EQ(said.size(), 1u);  // said once
  // A failed read does not end the watching: once the file is back, its value counts again.
  supplies.dir.Write("AC/online", "1\n");
  EXPECT_EQ(mains->ACLineStatus(), 1);
}

// Three failures with three reasons: a supply that exists with the wrong type, a name that does
// not exist, and a search by type that finds nothing.
TEST(PowerSupplyMains, NamesWhatIsMissing) {
  SupplyClass supplies;
  std::string error;
  EXPECT_EQ(PowerSupplyMains::Find(supplies.dir.str(), "BAT0", nullptr, error), nullptr);
  EXPECT_NE(error.find("not of type Mains"), std::string::npos) << error;
  EXPECT_EQ(PowerSupplyMains::Find(supplies.dir.str(), "AC9", nullptr, error), nullptr);
  EXPECT_NE(error.find("no power supply AC9"), std::string::npos) << error;
  TempDir empty;
  EXPECT_EQ(PowerSupplyMains::Find(empty.str(), "", nullptr, error), nullptr);
  EXPECT_NE(error.find("no power supply of type Mains"), std::string::npos) << error;
}

// A NUT server on loopback that answers GET VAR with the status it is given.
class FakeUpsServer {
 public:
  FakeUpsServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero in the cleared address, which lets the kernel pick a free one.
    // getsockname then reads it back into the same structure.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    ::listen(listener_, 8);
    // The thread starts last, when the socket already listens and port_ is set, so a client may
    // connect as soon as the constructor returns.
    thread_ = std::thread([this] { Serve(); });
  }
  // Shutting the listener down wakes a waiting accept, which fails and lets Serve return. While a
  // client is still connected Serve waits in read instead, and the join lasts until that client
  // ends its connection.
  ~FakeUpsServer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  uint16_t Port() const { return port_; }
  void SetStatus(const std::string& status) {
    // The test's thread writes the status while the serving thread may be building an answer from
    // it.
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
  }
  int Queries() const { return queries_.load(); }

 private:
  // Serves one client at a time, and takes the next when the current one has closed. Reading byte
  // by byte up to the newline finds whole commands however TCP splits them.
  void Serve() {
    while (!stop_) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      std::string line;
      char ch = 0;
      while (::read(client, &ch, 1) == 1) {
        if (ch != '\n') {
          line += ch;
          continue;
        }
        std::string answer;
        // Only this exact query gets the status. Another UPS name falls to the next branch and its
        // error, which the unknown UPS test relies on.
        if (line == "GET VAR ups ups.status") {
          std::lock_guard<std::mutex> lock(mutex_);
          answer = "VAR ups ups.status \"" + status_ + "\"\n";
          ++queries_;
        } else if (line.rfind("GET VAR ", 0) == 0) {
          answer = "ERR UNKNOWN-UPS\n";
        } else if (line == "LOGOUT") {
          answer = "OK Goodbye\n";
        } else {
          answer = "ERR UNKNOWN-COMMAND\n";
        }
        line.clear();
        if (::write(client, answer.data(), answer.size()) < 0) break;
      }
      ::close(client);
    }
  }
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string status_ = "OL";
  std::atomic<int> queries_{0};
  std::thread thread_;
};

TEST(NutMains, FollowsTheUpsStatusAndKeepsTheLastWhenTheServerIsGone) {
  auto server = std::make_unique<FakeUpsServer>();
  std::vector<std::string> said;
  // The callback can run on the poller's thread while the test reads said, so both take this
  // mutex.
  std::mutex saidMutex;
  NutMains mains(
      "ups", "127.0.0.1", server->Port(),
      [&](const std::string& s) {
        std::lock_guard<std::mutex> lock(saidMutex);
        said.push_back(s);
      },
      0.01);
  mains.AwaitFirstReading();
  EXPECT_EQ(mains.ACLineStatus(), 1);
  // OB LB has to turn the reading from 1 to 0. The loop leaves as soon as it does and gives up
  // after 3000 sleeps of a millisecond.
  server->SetStatus("OB LB");
  // The poller asks again every hundredth of a second.
  for (int i = 0; i < 3000 && mains.ACLineStatus() != 0; ++i) usleep(1000);
  EXPECT_EQ(mains.ACLineStatus(), 0);
  server.reset();
  for (int i = 0; i < 3000; ++i) {
    {
      // Locked for the look only: held through the sleep, it would keep the callback from adding
      // its message.
      std::lock_guard<std::mutex> lock(saidMutex);
      if (!said.empty()) break;
    }
    usleep(1000);
  }
  EXPECT_EQ(mains.ACLineStatus(), 0);  // the last reading stays
  std::lock_guard<std::mutex> lock(saidMutex);
  // The poller goes on asking a server that is gone, yet speaks of it once.
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("does not answer"), std::string::npos) << said[0];
}

TEST(NutMains, AnUnknownUpsCountsAsPresentAndIsSaid) {
  // Declared before mains and so destroyed after it: the client is gone by the time the server
  // joins its thread.
  FakeUpsServer server;
  std::vector<std::string> said;
  NutMains mains(
      "other", "127.0.0.1", server.Port(), [&](const std::string& s) { said.push_back(s); }, 60);
  // With 60 seconds between polls no second one is due during the test, so said can be read
  // without a mutex and holds one message.
  mains.AwaitFirstReading();
  EXPECT_EQ(mains.ACLineStatus(), 1);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("other@127.0.0.1"), std::string::npos) << said[0];
}

}  // namespace
}  // namespace uv
