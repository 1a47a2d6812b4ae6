#include "service/StatusServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

namespace uv {

namespace {

using HandlerResponse = httplib::Server::HandlerResponse;

constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";
constexpr const char* kPageType = "text/html; charset=utf-8";
constexpr const char* kTextType = "text/plain; charset=utf-8";
constexpr const char* kPagePolicy = "default-src 'none'; img-src data:; style-src 'unsafe-inline'";
constexpr const char* kAllowed = "GET, HEAD";

enum class Resource { kNone, kJson, kMetrics, kPage };

// The path without its query string, which the library has already taken
// off (and decoded the rest): only the three names are served.
Resource ResourceOf(const std::string& path) {
  if (path == "/status.json") return Resource::kJson;
  if (path == "/metrics") return Resource::kMetrics;
  if (path == "/") return Resource::kPage;
  return Resource::kNone;
}

const char* ReasonText(int status) {
  switch (status) {
    case 400:
      return "Bad request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not found";
    case 405:
      return "Method not allowed";
    case 413:
      return "Request carries a body";
    case 414:
      return "Request URI too long";
    case 416:
      return "Range not satisfiable";
    case 431:
      return "Request headers too large";
    case 503:
      return "No status published yet";
    default:
      return status >= 500 ? "Server error" : "Request refused";
  }
}

void Refuse(httplib::Response& res, int status) {
  res.status = status;
  res.set_content(std::string(ReasonText(status)) + "\n", kTextType);
}

// A request that announces a body the server does not read must end its
// connection: otherwise the body would be read as the next request. The
// library closes a connection only when writing a response fails, so the
// text goes out through a provider that writes it all and then reports
// failure.
void RefuseAndClose(httplib::Response& res, int status) {
  res.status = status;
  res.set_header("Connection", "close");
  const std::string text = std::string(ReasonText(status)) + "\n";
  res.set_content_provider(text.size(), kTextType,
                           [text](size_t offset, size_t length, httplib::DataSink& sink) {
                             sink.write(text.data() + offset, length);
                             return false;
                           });
}

// Equal or not, in a time that depends only on the expected token's length:
// every byte of it is compared whatever the given text holds.
bool SameToken(std::string_view given, std::string_view expected) {
  unsigned diff = given.size() == expected.size() ? 0U : 1U;
  for (size_t i = 0; i < expected.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0U;
    diff |= static_cast<unsigned>(g ^ static_cast<unsigned char>(expected[i]));
  }
  return diff == 0U;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// "Authorization: Bearer <token>", the scheme in any case, with the token
// as the rest of the value.
bool Authorized(const httplib::Request& req, const std::string& token) {
  const std::string header = req.get_header_value("Authorization");
  std::string_view value = header;
  constexpr std::string_view kScheme = "bearer";
  if (value.size() <= kScheme.size() || !IsBlank(value[kScheme.size()])) return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(value[i])) != kScheme[i]) return false;
  }
  value.remove_prefix(kScheme.size());
  while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
  while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
  return SameToken(value, token);
}

// Whether the request announces a body. None is ever read: every request
// is answered before the library would read one.
bool HasBody(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return true;
  return req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0";
}

// The library bounds each header line (8 KiB) but not how many there are;
// a request with more than a browser ever sends is refused.
constexpr size_t kMaxHeaders = 100;
constexpr size_t kMaxHeaderBytes = 16384;

bool HeadersWithinBounds(const httplib::Request& req) {
  if (req.headers.size() > kMaxHeaders) return false;
  size_t bytes = 0;
  for (const auto& [name, value] : req.headers) bytes += name.size() + value.size() + 4;
  return bytes <= kMaxHeaderBytes;
}

std::string HostPort(const std::string& address, uint16_t port) {
  const bool v6 = address.find(':') != std::string::npos;
  return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

// Without the library's SO_REUSEPORT, so that a second program on the same
// port fails to bind instead of sharing the connections.
void ListenSocketOptions(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

struct Bodies {
  std::string json;
  std::string metrics;
  std::string page;
};

}  // namespace

struct StatusServer::Impl {
  std::mutex mutex;
  std::shared_ptr<const Bodies> bodies;  // guarded by mutex; null before Publish

  // Set before the server's threads start and only read by them.
  std::string token;

  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  std::atomic<bool> listenEnded{false};
  uint16_t port = 0;

  std::shared_ptr<const Bodies> Current() {
    const std::lock_guard<std::mutex> lock(mutex);
    return bodies;
  }

  HandlerResponse Serve(const httplib::Request& req, httplib::Response& res);
  bool Configure(const StatusServerOptions& options);
};

// Every request ends here, before the library reads a body or looks for a
// handler or a file of its own.
HandlerResponse StatusServer::Impl::Serve(const httplib::Request& req, httplib::Response& res) {
  const bool body = HasBody(req);
  const auto refuse = [&](int status) {
    if (body) {
      RefuseAndClose(res, status);
    } else {
      Refuse(res, status);
    }
    return HandlerResponse::Handled;
  };
  if (!HeadersWithinBounds(req)) {
    RefuseAndClose(res, 431);
    return HandlerResponse::Handled;
  }
  if (!token.empty() && !Authorized(req, token)) {
    res.set_header("WWW-Authenticate", "Bearer");
    return refuse(401);
  }
  if (req.method != "GET" && req.method != "HEAD") {
    res.set_header("Allow", kAllowed);
    return refuse(405);
  }
  if (body) return refuse(413);
  const Resource resource = ResourceOf(req.path);
  if (resource == Resource::kNone) {
    Refuse(res, 404);
    return HandlerResponse::Handled;
  }
  const std::shared_ptr<const Bodies> current = Current();
  if (!current) {
    Refuse(res, 503);
    return HandlerResponse::Handled;
  }
  // The status is left to the library: 200, or 206 for a range it cuts.
  switch (resource) {
    case Resource::kJson:
      res.set_content(current->json, kJsonType);
      break;
    case Resource::kMetrics:
      res.set_content(current->metrics, kMetricsType);
      break;
    default:
      res.set_header("Content-Security-Policy", kPagePolicy);
      res.set_content(current->page, kPageType);
      break;
  }
  return HandlerResponse::Handled;
}

bool StatusServer::Impl::Configure(const StatusServerOptions& options) {
  auto s = std::make_unique<httplib::Server>();
  if (!s->is_valid()) return false;
  const auto threads = static_cast<size_t>(std::max(1, options.threads));
  s->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  s->set_socket_options(ListenSocketOptions);
  // The library writes the head and the body apart; without this a
  // keep-alive client waits for the delayed acknowledgement in between.
  s->set_tcp_nodelay(true);
  s->set_read_timeout(std::max(1, options.readTimeoutSeconds));
  s->set_write_timeout(std::max(1, options.writeTimeoutSeconds));
  s->set_keep_alive_max_count(static_cast<size_t>(std::max(1, options.keepAliveMaxCount)));
  s->set_keep_alive_timeout(std::max(1, options.keepAliveTimeoutSeconds));
  s->set_payload_max_length(0);
  s->set_default_headers({{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});
  s->set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { return Serve(req, res); });
  // What the library refuses by itself (a request line it cannot read, a
  // URI or header line over its limits, a bad range) gets a short text.
  s->set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty() || res.content_provider_) return HandlerResponse::Unhandled;
        Refuse(res, res.status);
        return HandlerResponse::Handled;
      }));
  // "100 Continue" would invite the body that is refused anyway.
  s->set_expect_100_continue_handler([](const httplib::Request&, httplib::Response& res) {
    RefuseAndClose(res, 413);
    // Answered before routing, where the library does not count the
    // provider's length itself.
    res.set_header("Content-Length", std::to_string(res.content_length_));
    return 413;
  });
  server = std::move(s);
  return true;
}

StatusServer::StatusServer() : impl_(std::make_unique<Impl>()) {}

StatusServer::~StatusServer() { Stop(); }

bool StatusServer::Start(const StatusServerOptions& options, std::string& error) {
  const std::string where = HostPort(options.address, options.port);
  if (impl_->server) {
    error = "cannot listen on " + where + ": the status server is already started";
    return false;
  }
  impl_->token = options.token;
  if (!impl_->Configure(options)) {
    error = "cannot listen on " + where + ": the HTTP server cannot be set up";
    return false;
  }
  httplib::Server& server = *impl_->server;
  errno = 0;
  int port = options.port;
  if (options.port == 0) {
    port = server.bind_to_any_port(options.address);
  } else if (!server.bind_to_port(options.address, options.port)) {
    port = -1;
  }
  if (port <= 0 || port > 65535) {
    const int saved = errno;
    error = "cannot listen on " + where + ": " +
            (saved != 0 ? std::strerror(saved) : "the address cannot be bound");
    impl_->server.reset();
    return false;
  }
  impl_->port = static_cast<uint16_t>(port);
  impl_->listenEnded = false;
  impl_->thread = std::thread([impl = impl_.get()] {
    impl->server->listen_after_bind();
    impl->listenEnded = true;
  });
  // Until the library counts itself running, its stop() would be lost; so
  // Start returns only once it serves (or has given up).
  while (!server.is_running() && !impl_->listenEnded) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!server.is_running()) {
    impl_->thread.join();
    impl_->server.reset();
    impl_->port = 0;
    error = "cannot listen on " + where + ": the server stopped at once";
    return false;
  }
  return true;
}

uint16_t StatusServer::Port() const { return impl_->server ? impl_->port : 0; }

void StatusServer::Stop() {
  if (!impl_ || !impl_->server) return;
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->server.reset();
  impl_->port = 0;
}

void StatusServer::Publish(std::string json, std::string metrics, std::string page) {
  auto next =
      std::make_shared<const Bodies>(Bodies{std::move(json), std::move(metrics), std::move(page)});
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->bodies = std::move(next);
}

// --- the listen address ---

namespace {

bool ParsePort(const std::string& text, uint16_t& port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10U + static_cast<unsigned>(c - '0');
  }
  if (value > 65535U) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

bool IsIpv4(const std::string& text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

bool IsIpv6(const std::string& text) {
  in6_addr a{};
  return inet_pton(AF_INET6, text.c_str(), &a) == 1;
}

// Splits "host:port" or "[v6]:port"; a port alone means the loopback
// address. False with the reason in error.
bool SplitHostPort(const std::string& text, std::string& host, std::string& portText,
                   std::string& error) {
  if (text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) {
      error = "an IPv6 address needs its closing bracket, as in [::1]:8080";
      return false;
    }
    host = text.substr(1, close - 1);
    if (close + 1 >= text.size() || text[close + 1] != ':') {
      error = "the port is missing after the address, as in [::1]:8080";
      return false;
    }
    portText = text.substr(close + 2);
    if (!IsIpv6(host)) {
      error = "\"" + host + "\" is not an IPv6 address";
      return false;
    }
    return true;
  }
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    host = "127.0.0.1";
    portText = text;
    return true;
  }
  if (text.find(':') != colon) {
    error = "an IPv6 address goes in brackets, as in [::1]:8080";
    return false;
  }
  host = text.substr(0, colon);
  portText = text.substr(colon + 1);
  if (host == "localhost" || IsIpv4(host)) return true;
  error = host.empty() ? std::string("the address is missing before the ':'")
                       : "\"" + host +
                             "\" is not an IPv4 address (such as 0.0.0.0), an IPv6 address in "
                             "brackets or localhost";
  return false;
}

}  // namespace

bool ParseListenAddress(const std::string& text, std::string& address, uint16_t& port,
                        std::string& error) {
  const std::string prefix = "listen address \"" + text + "\": ";
  if (text.empty()) {
    error =
        "the listen address is empty: give a port (8080) or an address and port "
        "(0.0.0.0:8080)";
    return false;
  }
  std::string host;
  std::string portText;
  std::string why;
  if (!SplitHostPort(text, host, portText, why)) {
    error = prefix + why;
    return false;
  }
  uint16_t value = 0;
  if (!ParsePort(portText, value)) {
    error = prefix + (portText.empty() ? std::string("the port is missing")
                                       : "\"" + portText + "\" is not a port (0 to 65535)");
    return false;
  }
  address = host;
  port = value;
  return true;
}

bool IsLoopbackAddress(const std::string& address) {
  std::string text = address;
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  std::string lower;
  for (const char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127U;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
  }
  return false;
}

// --- the token file ---

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// At most limit + 1 bytes, so that a longer file shows as too long.
bool ReadBounded(int fd, size_t limit, std::string& bytes, int& failure) {
  bytes.assign(limit + 1, '\0');
  size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = errno;
      return false;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  bytes.resize(have);
  return true;
}

}  // namespace

bool ReadTokenFile(const std::string& path, std::string& token, std::string& error) {
  const std::string what = "the token file " + path;
  // Not blocking, so that a named pipe does not hold the program up.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    error = "cannot read " + what + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    error = "cannot read " + what + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "cannot read " + what + ": " +
            (S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file");
    return false;
  }
  std::string bytes;
  int failure = 0;
  if (!ReadBounded(fd.get(), kTokenFileMaxBytes, bytes, failure)) {
    error = "cannot read " + what + ": " + std::strerror(failure);
    return false;
  }
  if (bytes.size() > kTokenFileMaxBytes) {
    error = what + " is over 4 KiB; it holds one token on its first line";
    return false;
  }
  std::string_view line(bytes);
  line = line.substr(0, line.find('\n'));
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!line.empty() && space(line.front())) line.remove_prefix(1);
  while (!line.empty() && space(line.back())) line.remove_suffix(1);
  if (line.empty()) {
    error = what + " has no token on its first line";
    return false;
  }
  for (const char c : line) {
    if (c < '!' || c > '~') {
      error = what + " has characters other than visible ASCII in its token";
      return false;
    }
  }
  token.assign(line);
  return true;
}

}  // namespace uv
