// The station's status over HTTP, read-only: three fixed paths and nothing
// else.
//   GET /status.json  the status snapshot as JSON
//   GET /metrics      the Prometheus text exposition
//   GET /             the status page
// HEAD answers as GET without the body. A query string is ignored
// ("/metrics?x" is /metrics); any other path is 404, any other method 405
// with an Allow header, a request that carries a body 413. Until the first
// Publish the three paths answer 503. With a token set, every request must
// carry "Authorization: Bearer <token>" or gets 401; the token is compared
// in constant time and never logged or echoed.
//
// The bodies are replaced whole by Publish (from any thread); the requests
// are served on the HTTP library's threads, a small pool of them, with read
// and write timeouts of a few seconds and a bounded keep-alive, so that a
// slow or idle client ties up a worker for a few seconds at most between
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace uv {

struct StatusServerOptions {
  // An address to bind ("127.0.0.1", "0.0.0.0", "::1", "localhost"); see
  // ParseListenAddress for the text a user gives.
  std::string address = "127.0.0.1";
  // 0 binds any free port (Port() tells which).
  uint16_t port = 0;
  // When not empty, every request must carry it as a bearer token.
  std::string token;
  int readTimeoutSeconds = 5;
  int writeTimeoutSeconds = 5;
  // Requests on one connection before it is closed, and how long an idle
  // connection is kept open for the next.
  int keepAliveMaxCount = 5;
  int keepAliveTimeoutSeconds = 3;
  // Worker threads: connections beyond these wait their turn.
  int threads = 4;
};

class StatusServer {
 public:
  StatusServer();
  ~StatusServer();
  StatusServer(const StatusServer&) = delete;
  StatusServer& operator=(const StatusServer&) = delete;

  // Binds and serves on a background thread. False, with the reason in
  // error ("cannot listen on 127.0.0.1:80: Permission denied"), when the
  // address cannot be bound or the server is already started.
  bool Start(const StatusServerOptions& options, std::string& error);
  // The bound port while started, else 0.
  uint16_t Port() const;
  // Stops serving and joins the threads; a request being served is
  // finished first. Does nothing when not started.
  void Stop();

  // Replaces the three bodies at once.
  void Publish(std::string json, std::string metrics, std::string page);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A listen address as a user writes it: "8080" (the loopback address),
// "0.0.0.0:8080", "192.168.1.5:8080", "[::1]:8080", "localhost:8080". The
// address is an IPv4 address in dotted form, an IPv6 address in brackets,
// or "localhost"; the port 0..65535. False with the reason in error.
bool ParseListenAddress(const std::string& text, std::string& address, uint16_t& port,
                        std::string& error);

// 127.x.x.x, ::1 (bracketed or not, and as a mapped IPv4 address) and
// "localhost".
bool IsLoopbackAddress(const std::string& address);

// The token is the file's first line without the white space around it.
// False, with the reason in error (never the token), when the file cannot be
// read, is over 4 KiB, or its first line is empty or has characters other
// than visible ASCII.
bool ReadTokenFile(const std::string& path, std::string& token, std::string& error);

// The bytes of the token file's size limit.
inline constexpr std::size_t kTokenFileMaxBytes = 4096;

}  // namespace uv
