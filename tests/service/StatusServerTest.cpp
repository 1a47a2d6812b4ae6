/*
 * Runs the status server on real loopback connections and checks codes, headers and bodies, then
 * the functions that read listen addresses and token files. The fixture starts a server and
 * Publish hands it the three bodies that later requests get; its port is known only after the
 * start. Ordinary requests go through httplib's client. RawConnection sends bytes as they are and
 * gathers what comes back in one buffer, from which a single response or all the rest is taken.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "service/StatusServer.h"
#include "support/TempDir.h"

namespace uv {
namespace {

// Safety bounds only: on a busy machine a request may take long, but none
// should hang a test.
constexpr int kSafetySeconds = 30;

// Three bodies unlike one another, so that an answer with the wrong one is noticed.
const std::string kJson = R"({"state":"measuring"})";
const std::string kMetrics = "uv_runs_started_total 3\n";
const std::string kPage = "<!DOCTYPE html><title>uvlogger</title>";

httplib::Client ClientOf(uint16_t port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(kSafetySeconds);
  client.set_read_timeout(kSafetySeconds);
  client.set_write_timeout(kSafetySeconds);
  return client;
}

// A connection of the test's own, for what a client library would not send.
class RawConnection {
 public:
  // A failed connection does not throw: it shows in connected(), or as an empty response later.
  explicit RawConnection(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    // Set before connecting, so that on Linux the send bound limits the connect as well.
    timeval bound{kSafetySeconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof(bound));
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }

  // The server may close before it has read everything: the rest is not
  // sent then.
  void Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      // send may take only part of the bytes, so the loop goes on from where it stopped.
      // MSG_NOSIGNAL turns writing to a closed connection into an error return, where SIGPIPE
      // would end the whole test program.
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  // One response with its Content-Length body; empty when the connection
  // ends (closed, reset or the safety bound passed) before it is whole.
  std::string ReadResponse() {
    size_t end = std::string::npos;
    // The head may arrive in pieces, even split within the blank line, so the whole buffer is
    // searched again after each read.
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!Receive()) return {};
    }
    const std::string head = pending_.substr(0, end + 4);
    size_t length = 0;
    const size_t field = head.find("Content-Length: ");
    // 16 is the length of "Content-Length: ", and stoul stops at the line's end. For kMetrics it
    // reads 24. Without the field the response is taken to end with its head.
    if (field != std::string::npos) length = std::stoul(head.substr(field + 16));
    while (pending_.size() < head.size() + length) {
      if (!Receive()) return {};
    }
    std::string response = pending_.substr(0, head.size() + length);
    // Bytes beyond this response stay for the next call, so a second response that came along with
    // the first is not lost.
    pending_.erase(0, response.size());
    return response;
  }

  // All the rest, until the server closes the connection.
  std::string ReadToEnd() {
    while (Receive()) {
    }
    // Hands the bytes over and leaves the buffer empty.
    return std::exchange(pending_, {});
  }

 private:
  bool Receive() {
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
    // 0 means that the server closed, a negative value an error or the time bound. Callers treat
    // them alike, as the end of the data.
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  int fd_;
  bool connected_ = false;
  std::string pending_;
};

// The bytes sent on a connection of their own, and all that came back.
std::string Exchange(uint16_t port, const std::string& bytes) {
  // Reads until the server closes. Requests that would leave the connection open therefore ask for
  // "Connection: close", or this would wait for the keep-alive time to pass.
  RawConnection connection(port);
  connection.Send(bytes);
  return connection.ReadToEnd();
}

// The status code of the first response in the bytes, 0 when there is none.
int FirstStatus(const std::string& response) {
  const std::string prefix = "HTTP/1.1 ";
  // The prefix is 9 characters long, so in "HTTP/1.1 200 OK" the code stands at 9 to 11. Asking
  // for 12 characters first makes sure that three are there to convert.
  if (response.compare(0, prefix.size(), prefix) != 0 || response.size() < prefix.size() + 3) {
    return 0;
  }
  return std::stoi(response.substr(prefix.size(), 3));
}

// GoogleTest makes a new fixture for each test, so no published body or token passes from one test
// to the next.
class StatusServerTest : public ::testing::Test {
 protected:
  // An empty token leaves the server open to requests without one. A failed ASSERT in here ends
  // this helper only, not the test that called it.
  void StartServer(const std::string& token = {}) {
    StatusServerOptions options;
    options.token = token;
    // A connection a test leaves open is closed soon after.
    options.keepAliveTimeoutSeconds = 1;
    std::string error;
    ASSERT_TRUE(server.Start(options, error)) << error;
    ASSERT_NE(server.Port(), 0);
  }
  void PublishAll() { server.Publish(kJson, kMetrics, kPage); }
  // Reads the port at each call, so a client made after a restart reaches the new one.
  httplib::Client Client() const { return ClientOf(server.Port()); }
  // A plain request still gets its body: the server has survived.
  void ExpectStillServing() {
    auto client = Client();
    const auto res = client.Get("/metrics");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, kMetrics);
  }

  StatusServer server;
};

TEST_F(StatusServerTest, ServesTheThreeBodiesWithTheirTypesOnGetAndHead) {
  StartServer();
  PublishAll();
  struct Case {
    const char* path;
    const char* type;
    // Refers to the constants above, which outlive the table.
    const std::string& body;
    bool page;
  };
  const Case cases[] = {
      {"/status.json", "application/json; charset=utf-8", kJson, false},
      {"/metrics", "text/plain; version=0.0.4; charset=utf-8", kMetrics, false},
      {"/", "text/html; charset=utf-8", kPage, true},
      // The query string is no part of the name.
      {"/metrics?name[]=uv", "text/plain; version=0.0.4; charset=utf-8", kMetrics, false},
      {"/?refresh=1", "text/html; charset=utf-8", kPage, true},
  };
  auto client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The rows share one client, so a GET and a HEAD with their different endings follow each
    // other without upsetting the next request.
    const auto get = client.Get(c.path);
    ASSERT_TRUE(get) << httplib::to_string(get.error());
    EXPECT_EQ(get->status, 200);
    EXPECT_EQ(get->body, c.body);
    EXPECT_EQ(get->get_header_value("Content-Type"), c.type);
    EXPECT_EQ(get->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(get->get_header_value("X-Content-Type-Options"), "nosniff");
    // Only the page carries a policy. For a header that is absent get_header_value returns an
    // empty text, which is what the other rows expect.
    EXPECT_EQ(get->get_header_value("Content-Security-Policy"),
              c.page ? "default-src 'none'; img-src data:; style-src 'unsafe-inline'" : "");

    const auto head = client.Head(c.path);
    ASSERT_TRUE(head) << httplib::to_string(head.error());
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->body, "");
    EXPECT_EQ(head->get_header_value("Content-Type"), c.type);
    // HEAD announces the size that GET would send, though no body follows.
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(c.body.size()));
  }
  // On the wire, HEAD carries no body at all (the client above would hide one).
  const std::string head =
      Exchange(server.Port(), "HEAD /metrics HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(FirstStatus(head), 200);
  EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "");
}

TEST_F(StatusServerTest, AnswersUnavailableUntilTheFirstPublishThenServesTheNewest) {
  StartServer();
  auto client = Client();
  // The paths are known from the start, so before the first Publish the answer is 503 and not 404.
  for (const char* path : {"/status.json", "/metrics", "/"}) {
    const auto res = client.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503) << path;
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  }
  PublishAll();
  // Published twice with no request between: each path must give the second text, with nothing
  // left of the first.
  server.Publish("{}", "uv_up 1\n", "<p>second</p>");
  const auto json = client.Get("/status.json");
  const auto metrics = client.Get("/metrics");
  const auto page = client.Get("/");
  ASSERT_TRUE(json && metrics && page);
  EXPECT_EQ(json->body, "{}");
  EXPECT_EQ(metrics->body, "uv_up 1\n");
  EXPECT_EQ(page->body, "<p>second</p>");
}

TEST_F(StatusServerTest, AnswersNotFoundForEveryOtherPath) {
  StartServer();
  PublishAll();
  auto client = Client();
  // Names must match to the letter: a trailing or doubled slash, other case, or dots that would
  // lead back to a known name are all not found.
  for (const char* path :
       {"/status.json/../etc/passwd", "/../status.json", "/index.html", "/status.json/",
        "//metrics", "/metrics/", "/METRICS", "/favicon.ico", "/etc/passwd", "/status"}) {
    const auto res = client.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_EQ(res->body.find(kJson), std::string::npos) << path;
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << path;
  }
  // A URI in absolute form names no path of its own.
  EXPECT_EQ(
      FirstStatus(Exchange(server.Port(),
                           "GET http://127.0.0.1/metrics HTTP/1.1\r\nConnection: close\r\n\r\n")),
      404);
}

TEST_F(StatusServerTest, RefusesOtherMethodsWithTheAllowedOnes) {
  StartServer();
  PublishAll();
  auto client = Client();
  // Collected first and checked in one loop, since the same code and Allow header are due whatever
  // the method.
  std::vector<std::pair<const char*, httplib::Result>> results;
  results.emplace_back("POST", client.Post("/status.json", "x", "text/plain"));
  results.emplace_back("PUT", client.Put("/metrics", "x", "text/plain"));
  results.emplace_back("PATCH", client.Patch("/", "x", "text/plain"));
  results.emplace_back("DELETE", client.Delete("/status.json"));
  results.emplace_back("OPTIONS", client.Options("/"));
  // This path does not exist, yet the answer is 405 and not 404: the method is judged before the
  // path.
  results.emplace_back("POST elsewhere", client.Post("/upload", "", "text/plain"));
  for (const auto& [method, res] : results) {
    ASSERT_TRUE(res) << method;
    EXPECT_EQ(res->status, 405) << method;
    EXPECT_EQ(res->get_header_value("Allow"), "GET, HEAD") << method;
  }
  // Methods the library knows but the client does not send.
  for (const char* method : {"TRACE", "CONNECT"}) {
    const std::string response =
        Exchange(server.Port(), std::string(method) + " / HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(FirstStatus(response), 405) << method;
    // Looks for the exact header line, as the raw response has no parsed headers.
    EXPECT_NE(response.find("Allow: GET, HEAD\r\n"), std::string::npos) << method;
  }
  ExpectStillServing();
}

TEST_F(StatusServerTest, RefusesARequestWithABodyAndClosesTheConnection) {
  StartServer();
  PublishAll();
  // Were the connection kept, what follows the refused request (its body,
  // or a request of its own) would be read as the next request.
  const std::string next = "GET /status.json HTTP/1.1\r\nHost: x\r\n\r\n";
  struct Case {
    const char* head;
    int status;
  };
  // A body on GET gives 413, while on POST or PUT the refused method comes first and gives 405. 38
  // is exactly the length of next, so a server that kept the connection could swallow it as the
  // announced body; the chunked rows would read it as chunks.
  const Case cases[] = {
      {"GET /metrics HTTP/1.1\r\nContent-Length: 38", 413},
      {"GET /metrics HTTP/1.1\r\nTransfer-Encoding: chunked", 413},
      {"GET /metrics HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5", 413},
      {"POST /metrics HTTP/1.1\r\nContent-Length: 38", 405},
      {"PUT /status.json HTTP/1.1\r\nTransfer-Encoding: chunked", 405},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    RawConnection connection(server.Port());
    ASSERT_TRUE(connection.connected());
    // Only the head is sent. The refusal has to come from the headers alone, without waiting for a
    // body.
    connection.Send(std::string(c.head) + "\r\nHost: x\r\n\r\n");
    const std::string refused = connection.ReadResponse();
    EXPECT_EQ(FirstStatus(refused), c.status) << refused;
    EXPECT_NE(refused.find("Connection: close\r\n"), std::string::npos) << refused;
    const size_t length = refused.find("Content-Length: ");
    EXPECT_NE(length, std::string::npos) << refused;
    // The search starts after the first match, so the field must stand there once. Two lengths
    // would leave a client unsure where the body ends.
    EXPECT_EQ(refused.find("Content-Length", length + 1), std::string::npos) << refused;
    connection.Send(next);
    // Empty both when the server has closed in good order and when it resets the connection. An
    // answer to next, or bytes after the refusal, would show here.
    EXPECT_EQ(connection.ReadToEnd(), "");
  }
  // An empty body is no body.
  RawConnection connection(server.Port());
  // A length of 0 announces nothing to read, so this request is served where the others got 413.
  connection.Send("GET /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
  const std::string response = connection.ReadResponse();
  EXPECT_EQ(FirstStatus(response), 200);
  // The response must end with the whole body, whatever headers come before it.
  EXPECT_EQ(response.substr(response.size() - kMetrics.size()), kMetrics);
  ExpectStillServing();
}

TEST_F(StatusServerTest, WithATokenServesOnlyRequestsThatCarryIt) {
  const std::string token = "s3cr3t-Token_42";
  StartServer(token);
  PublishAll();
  struct Case {
    const char* authorization;  // nullptr: no header
    int status;
  };
  // The near misses are one character short, one too many and in other case: the token must match
  // in full. The scheme's name may be in any case, and spaces around the token do not count.
  const Case cases[] = {
      {nullptr, 401},
      {"", 401},
      {"Bearer", 401},
      {"Bearer ", 401},
      {"Bearer wrong", 401},
      {"Bearer s3cr3t-Token_4", 401},
      {"Bearer s3cr3t-Token_42x", 401},
      {"Bearer S3CR3T-TOKEN_42", 401},
      {"Basic s3cr3t-Token_42", 401},
      {"Bearers3cr3t-Token_42", 401},
      {"s3cr3t-Token_42", 401},
      {"Bearer s3cr3t-Token_42", 200},
      {"bearer s3cr3t-Token_42", 200},
      {"Bearer   s3cr3t-Token_42  ", 200},
  };
  // "/nowhere" is no known path, to show which check comes first.
  for (const char* path : {"/status.json", "/metrics", "/", "/nowhere"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(path) + " with " + (c.authorization ? c.authorization : "none"));
      auto client = Client();
      httplib::Headers headers;
      // A null row sends no header at all, an empty one sends the header without a value.
      if (c.authorization != nullptr) headers.emplace("Authorization", c.authorization);
      const auto res = client.Get(path, headers);
      ASSERT_TRUE(res);
      // Without the token even an unknown path is only "unauthorized".
      const int expected = c.status == 200 && std::string(path) == "/nowhere" ? 404 : c.status;
      EXPECT_EQ(res->status, expected);
      if (expected == 401) {
        EXPECT_EQ(res->get_header_value("WWW-Authenticate"), "Bearer");
      }
      EXPECT_EQ(res->body.find(token), std::string::npos);
      // Neither a refusal nor a served answer may repeat the token, in its body or in a header.
      for (const auto& [name, value] : res->headers) {
        EXPECT_EQ(value.find(token), std::string::npos) << name;
      }
    }
  }
  // A method refused is refused to those who carry the token only.
  auto client = Client();
  // Sent without the token: 401 and not the 405 that the same request gets from a server without
  // one.
  const auto post = client.Post("/", "", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 401);
}

TEST_F(StatusServerTest, AnswersMalformedAndOversizedRequestsWithAnErrorOrClosesAndServesOn) {
  StartServer();
  PublishAll();
  // Well over the 8 KiB that the names below speak of, for a path and for a header's value.
  const std::string longName(20000, 'a');
  std::string manyHeaders;
  // Short lines, so that here the number of headers is out of bounds and not the length of one.
  for (int i = 0; i < 2000; ++i) manyHeaders += "X-Header-" + std::to_string(i) + ": value\r\n";
  // The lengths 19 and 11 are given where the bytes hold a NUL, which would otherwise cut the
  // request short.
  const std::vector<std::pair<const char*, std::string>> requests = {
      {"not a request line", "garbage\r\n\r\n"},
      {"no version", "GET /\r\n\r\n"},
      {"unknown version", "GET / HTTP/9.9\r\n\r\n"},
      {"words after the version", "GET / HTTP/1.1 more\r\n\r\n"},
      {"unknown method", "BREW / HTTP/1.1\r\n\r\n"},
      {"NUL in the path", std::string("GET /\0 HTTP/1.1\r\n\r\n", 19)},
      {"binary", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + "\r\n\r\n"},
      {"bad range", "GET /metrics HTTP/1.1\r\nRange: bytes=x\r\n\r\n"},
      {"URI over 8 KiB", "GET /" + longName + " HTTP/1.1\r\n\r\n"},
      {"header line over 8 KiB", "GET / HTTP/1.1\r\nX-Long: " + longName + "\r\n\r\n"},
      {"thousands of headers", "GET / HTTP/1.1\r\n" + manyHeaders + "\r\n"},
      {"a megabyte request line", "GET /" + std::string(1 << 20, 'b') + " HTTP/1.1\r\n\r\n"},
  };
  for (const auto& [name, request] : requests) {
    SCOPED_TRACE(name);
    RawConnection connection(server.Port());
    ASSERT_TRUE(connection.connected());
    // The server may refuse and close before it has read the large ones. Send then stops quietly,
    // and the check rests on what came back.
    connection.Send(request);
    const std::string response = connection.ReadResponse();
    // Closed without a word, or a client error.
    if (!response.empty()) {
      // A reply that does not start with an HTTP/1.1 status line gives 0 and fails the lower
      // bound. A 5xx fails the upper one: the fault lies with the request.
      const int status = FirstStatus(response);
      EXPECT_GE(status, 400) << response.substr(0, 200);
      EXPECT_LT(status, 500) << response.substr(0, 200);
      EXPECT_NE(response.find("X-Content-Type-Options: nosniff"), std::string::npos);
    }
    // Asked after each request and on a new connection, so a server brought down is noticed at the
    // request that did it.
    ExpectStillServing();
  }
}

TEST_F(StatusServerTest, ServesWholeBodiesWhilePublishedAnew) {
  StartServer();
  // Published before the thread starts, so that the first request cannot meet a 503.
  server.Publish("{\"n\":0}", "n 0\n", "<p>0</p>");
  std::atomic<bool> done{false};
  std::thread publisher([&] {
    for (int n = 1; !done; ++n) {
      // The number has one to three digits, so the JSON is 7 to 9 bytes long. Bytes of one body
      // sent with the length of another would then lose the closing brace or run past it.
      const std::string k = std::to_string(n % 1000);
      server.Publish("{\"n\":" + k + "}", "n " + k + "\n", "<p>" + k + "</p>");
      std::this_thread::yield();
    }
  });
  auto client = Client();
  // The requests share a connection, where a body of the wrong length would also spoil the
  // response after it.
  client.set_keep_alive(true);
  for (int i = 0; i < 60; ++i) {
    const auto json = client.Get("/status.json");
    const auto metrics = client.Get("/metrics");
    ASSERT_TRUE(json && metrics);
    // Which number comes is a matter of timing, so only the beginning and the end are checked. The
    // two bodies are not compared, as a Publish may fall between the requests.
    EXPECT_EQ(json->body.rfind("{\"n\":", 0), 0U) << json->body;
    EXPECT_EQ(json->body.back(), '}') << json->body;
    EXPECT_EQ(metrics->body.rfind("n ", 0), 0U) << metrics->body;
    EXPECT_EQ(metrics->body.back(), '\n') << metrics->body;
  }
  // Has to come before the join: the publisher runs until it sees this.
  done = true;
  publisher.join();
}

TEST_F(StatusServerTest, StopsWhileAClientHoldsAConnectionAndStartsAgain) {
  StartServer();
  PublishAll();
  // An idle connection, and one that has sent half a request.
  const int idle = ::socket(AF_INET, SOCK_STREAM, 0);
  const int half = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(server.Port());
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(::connect(idle, reinterpret_cast<const sockaddr*>(&a), sizeof(a)), 0);
  ASSERT_EQ(::connect(half, reinterpret_cast<const sockaddr*>(&a), sizeof(a)), 0);
  // Stops in the middle of a header line, so the server is left waiting for the rest.
  const std::string start = "GET /metrics HTTP/1.1\r\nHost:";
  ASSERT_EQ(::send(half, start.data(), start.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(start.size()));

  // Both clients are still connected and are closed only afterwards, so Stop cannot owe its return
  // to their leaving.
  server.Stop();
  EXPECT_EQ(server.Port(), 0);
  ::close(idle);
  ::close(half);

  // Started again, it still has what was published.
  StartServer();
  // A new client, since the port may differ after the restart. There is no second Publish: the
  // body has to come from before the stop.
  auto client = Client();
  const auto res = client.Get("/status.json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, kJson);
}

TEST(StatusServer, ReportsWhatKeepsItFromListening) {
  StatusServer first;
  std::string error;
  // The options name no port, so the one in use is asked from the server and given to the second
  // one below.
  ASSERT_TRUE(first.Start({}, error)) << error;
  const uint16_t port = first.Port();

  std::string again;
  // Refused without disturbing the running server, which must still hold its port for the next
  // check.
  EXPECT_FALSE(first.Start({}, again));
  EXPECT_NE(again.find("already started"), std::string::npos) << again;

  // Another program on the same port does not share it.
  StatusServer second;
  StatusServerOptions same;
  same.port = port;
  std::string taken;
  // The same object is started again further down: a failed start must not leave it counted as
  // started.
  EXPECT_FALSE(second.Start(same, taken));
  EXPECT_EQ(taken,
            "cannot listen on 127.0.0.1:" + std::to_string(port) + ": Address already in use");
  EXPECT_EQ(second.Port(), 0);

  // An address this machine does not have (TEST-NET-1).
  StatusServerOptions foreign;
  foreign.address = "192.0.2.1";
  foreign.port = 8080;
  std::string absent;
  EXPECT_FALSE(second.Start(foreign, absent));
  // Only the beginning is compared, as the system's own reason after it can differ between
  // machines.
  EXPECT_EQ(absent.rfind("cannot listen on 192.0.2.1:8080: ", 0), 0U) << absent;

  // An IPv6 address is named in brackets (2001:db8::/32 is for examples).
  StatusServerOptions v6;
  v6.address = "2001:db8::1";
  v6.port = 8080;
  std::string v6error;
  EXPECT_FALSE(second.Start(v6, v6error));
  // Without the brackets the port could not be told from the last group of the address.
  EXPECT_EQ(v6error.rfind("cannot listen on [2001:db8::1]:8080: ", 0), 0U) << v6error;
}

TEST(ParseListenAddress, ReadsAPortAloneOrAnAddressWithIts) {
  struct Case {
    const char* text;
    const char* address;
    uint16_t port;
  };
  // A port alone means loopback. Leading zeros do not make it octal, so "00080" is 80, and 0 is
  // accepted. The brackets are taken off the address, while "localhost" stays a name.
  const Case cases[] = {
      {"8080", "127.0.0.1", 8080},
      {"0", "127.0.0.1", 0},
      {"65535", "127.0.0.1", 65535},
      {"00080", "127.0.0.1", 80},
      {"0.0.0.0:8080", "0.0.0.0", 8080},
      {"192.168.1.5:8080", "192.168.1.5", 8080},
      {"127.0.0.1:0", "127.0.0.1", 0},
      {"[::1]:8080", "::1", 8080},
      {"[::]:9100", "::", 9100},
      {"[fe80::1:2]:1", "fe80::1:2", 1},
      {"localhost:8080", "localhost", 8080},
  };
  for (const Case& c : cases) {
    // Starting values that no row expects, so an output left unwritten would fail.
    std::string address = "unchanged";
    uint16_t port = 1234;
    std::string error;
    EXPECT_TRUE(ParseListenAddress(c.text, address, port, error)) << c.text << ": " << error;
    EXPECT_EQ(address, c.address) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

TEST(ParseListenAddress, RefusesAnythingElseSayingWhy) {
  struct Case {
    const char* text;
    const char* says;
  };
  // 65536 is one more than 16 bits hold, and the 11-digit number is too large for 32 bits as well.
  // Signs and spaces, which the usual number functions let pass, are refused. In "8080:" the
  // address is faulted before the missing port. "::1:8080" could be an address as a whole, hence
  // the brackets.
  const Case cases[] = {
      {"", "empty"},
      {"65536", "\"65536\" is not a port (0 to 65535)"},
      {"99999999999", "is not a port"},
      {"-1", "is not a port"},
      {"+80", "is not a port"},
      {"80 ", "is not a port"},
      {" 80", "is not a port"},
      {"http", "\"http\" is not a port"},
      {"8080:", "\"8080\" is not an IPv4 address"},
      {"0.0.0.0:", "the port is missing"},
      {":8080", "the address is missing"},
      {"256.1.1.1:80", "\"256.1.1.1\" is not an IPv4 address"},
      {"1.2.3:80", "is not an IPv4 address"},
      {"example.org:80", "\"example.org\" is not an IPv4 address"},
      {"::1:8080", "an IPv6 address goes in brackets"},
      {"[::1]", "the port is missing after the address"},
      {"[::1]8080", "the port is missing after the address"},
      {"[::1:8080", "closing bracket"},
      {"[1.2.3.4]:80", "\"1.2.3.4\" is not an IPv6 address"},
      {"[::1]:http", "\"http\" is not a port"},
      {"[::1]:65536", "is not a port"},
  };
  for (const Case& c : cases) {
    std::string address = "unchanged";
    uint16_t port = 1234;
    std::string error;
    EXPECT_FALSE(ParseListenAddress(c.text, address, port, error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
    // The message must quote the text as given, so that the user finds it again. An empty text has
    // nothing to quote.
    if (*c.text != '\0') {
      EXPECT_NE(error.find(std::string("\"") + c.text + "\""), std::string::npos) << error;
    }
    // A refusal leaves both outputs as they were, so a caller may keep its defaults in them.
    EXPECT_EQ(address, "unchanged") << c.text;
    EXPECT_EQ(port, 1234) << c.text;
  }
}

TEST(IsLoopbackAddress, KnowsTheLoopbackAddresses) {
  for (const char* address : {"127.0.0.1", "127.1.2.3", "127.255.255.255", "::1", "[::1]",
                              "localhost", "LOCALHOST", "::ffff:127.0.0.1", "0:0:0:0:0:0:0:1"}) {
    EXPECT_TRUE(IsLoopbackAddress(address)) << address;
  }
  for (const char* address : {"0.0.0.0", "::", "192.168.1.5", "128.0.0.1", "126.255.255.255", "::2",
                              "::ffff:10.0.0.1", "localhost.example.org", "", "127"}) {
    EXPECT_FALSE(IsLoopbackAddress(address)) << address;
  }
}

TEST(ReadTokenFile, TakesTheFirstLineWithoutTheSpaceAround) {
  testing::TempDir dir;
  // Space, tab and the carriage return of a Windows line end are taken off, and the second line is
  // ignored. The last row is exactly as large as a file may be.
  const std::pair<std::string, std::string> cases[] = {
      {"abc123", "abc123"},
      {"abc123\n", "abc123"},
      {"  \tabc123 \r\nsecond line\n", "abc123"},
      {"a.b-c_d~e+f/g=\n", "a.b-c_d~e+f/g="},
      {std::string(kTokenFileMaxBytes, 'x'), std::string(kTokenFileMaxBytes, 'x')},
  };
  for (const auto& [bytes, expected] : cases) {
    dir.Write("token", bytes);
    std::string token;
    std::string error;
    EXPECT_TRUE(ReadTokenFile((dir / "token").string(), token, error)) << error;
    EXPECT_EQ(token, expected);
  }
}

TEST(ReadTokenFile, RefusesWhatHoldsNoGoodTokenWithoutShowingIt) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  const std::string secret = "hunter2";
  struct Case {
    const char* name;
    std::string bytes;  // not written when the name is "missing" or "folder"
    const char* says;
  };
  // "blank" has a good token on its second line only, which must not be used. "large" has one on
  // its first line and is refused for its size all the same: 8 bytes over the limit, the 7 of the
  // secret and a newline.
  const std::vector<Case> cases = {
      {"missing", "", "cannot read the token file "},
      {"folder", "", "it is a directory"},
      {"empty", "", "has no token on its first line"},
      {"blank", " \t \r\n" + secret + "\n", "has no token on its first line"},
      {"large", secret + "\n" + std::string(kTokenFileMaxBytes, '#'), "is over 4 KiB"},
      {"inner space", "hunt er2\n", "other than visible ASCII"},
      {"control", "hunter2\x01\n", "other than visible ASCII"},
      {"not ASCII", "hunter2\xc3\xa9\n", "other than visible ASCII"},
  };
  for (const Case& c : cases) {
    const std::string path = (dir / c.name).string();
    // These two stay as they are: nothing at that path, and the directory made above.
    if (std::string(c.name) != "missing" && std::string(c.name) != "folder") {
      dir.Write(c.name, c.bytes);
    }
    std::string token = "unchanged";
    std::string error;
    EXPECT_FALSE(ReadTokenFile(path, token, error)) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    // Looks for the first four letters, since "hunt er2" does not hold the whole word. The file
    // names do not contain them, so the path in the message cannot match.
    EXPECT_EQ(error.find("hunt"), std::string::npos) << error;
    // A caller that ignored the result would still not hold half a token.
    EXPECT_EQ(token, "unchanged") << c.name;
  }
}

}  // namespace
}  // namespace uv
