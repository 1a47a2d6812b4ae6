/*
 * Turns a mains option into a source and reads mains power from it as 1 (present) or 0 (lost).
 * ParseMainsOption fills a MainsChoice, from which OpenMainsSource makes either a
 * PowerSupplyMains, which reads a file at each call, or a NutMains, whose own thread polls a
 * server and leaves the result in an atomic for ACLineStatus. Both start at 1, keep the last good
 * reading through a failure and report an outage once. In NutMains, mutex_ and wake_ carry two
 * signals: the first attempt is over, and the thread is to stop.
 */
#include "service/MainsSources.h"

#include <upsclient.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace uv {
namespace {

// The first line of a small file, without the line break; false when it
// cannot be read.
bool ReadLine(const std::string& path, std::string& line) {
  std::ifstream in(path);
  if (!in) return false;
  std::getline(in, line);
  // An empty file sets eofbit and failbit but not badbit, so it counts as read, with an empty
  // line; a caller that needs particular text has to compare it.
  return !in.bad();
}

// A UPS or supply name: letters, digits and "._-", as NUT and the kernel
// name them; nothing that could lead out of the class's folder.
bool PlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '.' || ch == '_' || ch == '-';
  });
}

bool PlainHost(const std::string& host) {
  if (host.empty()) return false;
  return std::all_of(host.begin(), host.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '.' || ch == '-' || ch == ':';
  });
}

}  // namespace

// Compares whole words, so "OB LB" gives 0 and "OL CHRG" gives 1; an empty status also gives 1.
int16_t MainsFromUpsStatus(const std::string& status) {
  std::istringstream words(status);
  std::string word;
  while (words >> word) {
    if (word == "OB") return 0;
  }
  return 1;
}

bool ParseMainsOption(const std::string& text, MainsChoice& choice, std::string& error) {
  // Starting from the defaults keeps port 3493 when the text names none. After a false return,
  // choice may be partly filled.
  choice = MainsChoice{};
  const std::string supply = "power-supply";
  if (text == supply || text.rfind(supply + ":", 0) == 0) {
    choice.kind = MainsChoice::Kind::PowerSupply;
    if (text.size() > supply.size()) {
      choice.name = text.substr(supply.size() + 1);
      if (!PlainName(choice.name)) {
        error = "not a power supply's name: \"" + choice.name + "\"";
        return false;
      }
    }
    return true;
  }
  if (text.rfind("nut:", 0) == 0) {
    choice.kind = MainsChoice::Kind::Nut;
    const std::string rest = text.substr(4);
    const size_t at = rest.find('@');
    if (at == std::string::npos) {
      error = "expected nut:UPS@HOST[:PORT]: \"" + text + "\"";
      return false;
    }
    choice.name = rest.substr(0, at);
    std::string host = rest.substr(at + 1);
    const size_t colon = host.rfind(':');
    // A single colon sets off a port: "box:3500" gives host "box" and port 3500. With two or more,
    // as in an IPv6 address, the whole text stays the host and the default port stands.
    if (colon != std::string::npos && host.find(':') == colon) {
      const std::string port = host.substr(colon + 1);
      host = host.substr(0, colon);
      char* end = nullptr;
      const long value = std::strtol(port.c_str(), &end, 10);
      // An overflowing number comes back from strtol as the largest or smallest long, so the range
      // test refuses it too.
      if (port.empty() || *end != '\0' || value < 1 || value > 65535) {
        error = "not a port: \"" + port + "\"";
        return false;
      }
      choice.port = static_cast<uint16_t>(value);
    }
    choice.host = host;
    if (!PlainName(choice.name)) {
      error = "not a UPS name: \"" + choice.name + "\"";
      return false;
    }
    if (!PlainHost(choice.host)) {
      error = "not a host: \"" + choice.host + "\"";
      return false;
    }
    return true;
  }
  error = "expected power-supply[:NAME] or nut:UPS@HOST[:PORT]: \"" + text + "\"";
  return false;
}

std::unique_ptr<MainsSource> OpenMainsSource(const MainsChoice& choice, const Say& say,
                                             std::string& error,
                                             const std::string& powerSupplyRoot) {
  if (choice.kind == MainsChoice::Kind::PowerSupply) {
    return PowerSupplyMains::Find(powerSupplyRoot, choice.name, say, error);
  }
  auto nut = std::make_unique<NutMains>(choice.name, choice.host, choice.port, say);
  // Holds the caller until the first attempt has ended, so that a status read right after opening
  // reflects the server's answer if it gave one, not just the initial 1.
  nut->AwaitFirstReading();
  return nut;
}

// ------------------------------------------------------------ power supply

std::unique_ptr<PowerSupplyMains> PowerSupplyMains::Find(const std::string& root,
                                                         const std::string& name, Say say,
                                                         std::string& error) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code passed in, a root that cannot be opened yields no entries, and the search
  // ends in the "no power supply" error below.
  for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting makes the unnamed choice the same at each start.
  std::sort(names.begin(), names.end());
  for (const std::string& candidate : names) {
    if (!name.empty() && candidate != name) continue;
    std::string folder = root;
    folder += '/';
    folder += candidate;
    std::string type, online;
    if (!ReadLine(folder + "/type", type) || type != "Mains") {
      // A supply asked for by name must be of type Mains, so a mismatch ends the search; without a
      // name, batteries and the like are passed over.
      if (!name.empty()) {
        error = "the power supply " + candidate + " is not of type Mains";
        return nullptr;
      }
      continue;
    }
    if (!ReadLine(folder + "/online", online)) {
      error = "the power supply " + candidate + " has no readable online state";
      return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<PowerSupplyMains>(
        new PowerSupplyMains(candidate, folder + "/online", std::move(say)));
  }
  error = name.empty() ? "no power supply of type Mains in " + root
                       : "no power supply " + name + " in " + root;
  return nullptr;
}

PowerSupplyMains::PowerSupplyMains(std::string name, std::string path, Say say)
    : name_(std::move(name)), path_(std::move(path)), say_(std::move(say)) {}

int16_t PowerSupplyMains::ACLineStatus() {
  std::string online;
  // Any text other than "0" or "1" counts as a failed reading. failing_ limits the message to one
  // per outage, and the next good reading arms it again.
  if (ReadLine(path_, online) && (online == "0" || online == "1")) {
    last_ = online == "1" ? 1 : 0;
    failing_ = false;
  } else if (!failing_) {
    failing_ = true;
    if (say_) say_("mains: cannot read " + path_ + "; keeping the last reading");
  }
  return last_;
}

std::string PowerSupplyMains::Description() const {
  return "the power supply " + name_ + " (" + path_ + ")";
}

// -------------------------------------------------------------------- NUT

NutMains::NutMains(std::string ups, std::string host, uint16_t port, Say say,
                   double intervalSeconds)
    : ups_(std::move(ups)),
      host_(std::move(host)),
      port_(port),
      say_(std::move(say)),
      interval_(intervalSeconds) {
  // Started in the body, when all the members Poll uses, mutex_ and wake_ among them, are already
  // constructed.
  thread_ = std::thread([this] { Poll(); });
}

NutMains::~NutMains() {
  {
    // Setting the flag under the mutex keeps the notification from falling between Poll's test of
    // stopping_ and its sleep. The join can still last as long as an exchange in progress, since
    // Poll looks at the flag only between polls.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::string NutMains::Description() const {
  return "the UPS " + ups_ + "@" + host_ + ":" + std::to_string(port_);
}

void NutMains::AwaitFirstReading() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate also covers a first attempt that ended before this wait began.
  wake_.wait(lock, [this] { return read_ || stopping_; });
}

bool NutMains::Ask(int16_t& status, std::string& error) {
  UPSCONN_t connection;
  std::memset(&connection, 0, sizeof connection);
  if (upscli_connect(&connection, host_.c_str(), port_, 0) != 0) {
    error = upscli_strerror(&connection);
    upscli_disconnect(&connection);
    return false;
  }
  const char* query[] = {"VAR", ups_.c_str(), "ups.status"};
  size_t count = 0;
  char** answer = nullptr;
  // A good answer repeats the three query words and then gives the value, so four words are needed
  // before answer[3] may be read.
  const bool ok = upscli_get(&connection, 3, query, &count, &answer) == 0 && count >= 4;
  if (ok) {
    // The answer's words belong to the connection and must be used before it is disconnected.
    status = MainsFromUpsStatus(answer[3]);
  } else {
    error = upscli_strerror(&connection);
  }
  upscli_disconnect(&connection);
  return ok;
}

void NutMains::Poll() {
  bool failing = false;
  for (;;) {
    int16_t status = 1;
    std::string error;
    if (Ask(status, error)) {
      // Stored only after a successful exchange, which is how the last reading survives a failure.
      status_ = status;
      if (failing && say_) say_("mains: " + Description() + " answers again");
      failing = false;
    } else if (!failing) {
      failing = true;
      if (say_) {
        say_("mains: " + Description() + " does not answer (" + error +
             "); keeping the last reading");
      }
    }
    // Locked only after the network exchange, so neither the destructor nor AwaitFirstReading
    // waits for the mutex meanwhile. read_ follows the store to status_, so whoever it wakes sees
    // the first reading.
    std::unique_lock<std::mutex> lock(mutex_);
    if (!read_) {
      read_ = true;
      wake_.notify_all();
    }
    // Returns the predicate's value: false once the interval has passed, which starts the next
    // poll, and true as soon as a stop is asked for.
    if (wake_.wait_for(lock, std::chrono::duration<double>(interval_),
                       [this] { return stopping_; })) {
      return;
    }
  }
}

}  // namespace uv
