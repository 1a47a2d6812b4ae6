// Where a station PC learns whether mains power is on, in place of the
// simulated box's UPS line: the kernel's power-supply class (a supply of
// type "Mains" and its "online") or a Network UPS Tools server (ups.status:
// "OB" while the UPS runs on its battery), chosen on the command line. A
// source that cannot be read keeps its last reading (present at first) and
// says so once, so a lost UPS link never stops a station.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace uv {

using Say = std::function<void(const std::string&)>;

class MainsSource {
 public:
  virtual ~MainsSource() = default;
  // 0 while mains power is lost, 1 while it is present.
  virtual int16_t ACLineStatus() = 0;
  // "the power supply AC (/sys/class/power_supply/AC)", for the start-up line.
  virtual std::string Description() const = 0;
};

// What --mains asks for: "power-supply", "power-supply:NAME",
// "nut:UPS@HOST" or "nut:UPS@HOST:PORT".
struct MainsChoice {
  enum class Kind { PowerSupply, Nut } kind = Kind::PowerSupply;
  std::string name;  // the supply's name ("" for the first mains supply), or the UPS
  std::string host;
  uint16_t port = 3493;
};
bool ParseMainsOption(const std::string& text, MainsChoice& choice, std::string& error);

// Opens the source chosen; null with error when it cannot be had (no mains
// supply in the class, a UPS name or host that is not one).
std::unique_ptr<MainsSource> OpenMainsSource(
    const MainsChoice& choice, const Say& say, std::string& error,
    const std::string& powerSupplyRoot = "/sys/class/power_supply");

// The power-supply class: the supply's online file, read at each call (a
// read of the kernel's attribute costs microseconds).
class PowerSupplyMains : public MainsSource {
 public:
  // The named supply under root, or the first (by name) of type "Mains".
  static std::unique_ptr<PowerSupplyMains> Find(const std::string& root, const std::string& name,
                                                Say say, std::string& error);
  int16_t ACLineStatus() override;
  std::string Description() const override;

 private:
  PowerSupplyMains(std::string name, std::string path, Say say);
  std::string name_, path_;
  Say say_;
  int16_t last_ = 1;
  bool failing_ = false;
};

// A Network UPS Tools server, asked every two seconds by a thread of its
// own, so the program never waits on the network.
class NutMains : public MainsSource {
 public:
  NutMains(std::string ups, std::string host, uint16_t port, Say say, double intervalSeconds = 2.0);
  ~NutMains() override;
  NutMains(const NutMains&) = delete;
  NutMains& operator=(const NutMains&) = delete;

  int16_t ACLineStatus() override { return status_.load(); }
  std::string Description() const override;
  // Blocks until the first answer or failure, for the start-up line and tests.
  void AwaitFirstReading();

 private:
  void Poll();
  bool Ask(int16_t& status, std::string& error);

  std::string ups_, host_;
  uint16_t port_;
  Say say_;
  double interval_;
  std::atomic<int16_t> status_{1};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool read_ = false;
  std::thread thread_;
};

// Mains from the UPS status text of NUT ("OL", "OB LB", "OL CHRG"): lost
// while "OB" is among its words.
int16_t MainsFromUpsStatus(const std::string& status);

}  // namespace uv
