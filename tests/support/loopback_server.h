// Loopback HTTP(S) server and forward proxy for the network tests.
//
// Everything listens on 127.0.0.1 with a port picked by the system, runs in
// its own threads and stops in its destructor. Nothing here ever connects to
// an address other than 127.0.0.1.
//
// A test scripts the exact bytes of each response (status line, header lines,
// bodies chunked or cut short, pauses, a slow drip, endless header lines, a
// body made on the fly) and reads back the raw requests the server received.
//
//   LoopbackServer server;
//   server.route("/a", Reply::raw("HTTP/1.1 302 Found\r\nLocation: /b\r\n"
//                                 "Content-Length: 0\r\n\r\n"));
//   server.route("/b", Reply::ok("hello"));
//   ... fetch server.url("/a") ...
//   EXPECT_EQ(server.requests().at(1).target, "/b");
//
// HTTPS: make a TestCertificates once (a CA and a server certificate for
// 127.0.0.1 and localhost, written by the openssl command line into a fresh
// temporary folder) and hand it to the server; the client trusts ca_file().
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pianzhou::testing {

// A request as the server (or the proxy) read it.
struct RecordedRequest {
  std::string head;    // request line and header lines, each ending "\r\n", then "\r\n"
  std::string method;  // "GET"
  std::string target;  // as sent: "/a?x=1", or "http://127.0.0.1:80/a" through a proxy
  std::string body;    // Content-Length bytes after the head (chunked bodies are not read)
  // The value of the first header line with this name (ASCII case ignored),
  // without leading blanks; "" when there is none.
  std::string header(std::string_view name) const;
  // The head without its request line: the header lines as the client wrote them.
  std::string header_lines() const;
};

// The script of one response: steps run in order on the connection.
class Reply {
 public:
  // A reply that only writes these bytes.
  static Reply raw(std::string bytes);
  // "HTTP/1.1 200 OK", then extra_headers (each line ending "\r\n"), a
  // Content-Length line and the body.
  static Reply ok(std::string body, std::string extra_headers = "");
  // "HTTP/1.1 <status>", a Location line, extra_headers and an empty body.
  static Reply redirect(std::string location, std::string status = "302 Found",
                        std::string extra_headers = "");

  // Writes the bytes.
  Reply& send(std::string bytes);
  // Writes the bytes `times` times; with kForever until the client goes away
  // or the server stops (endless header lines, an endless body).
  Reply& repeat(std::string bytes, uint64_t times);
  // Writes the bytes one at a time with `gap` before each.
  Reply& drip(std::string bytes, std::chrono::milliseconds gap);
  // Waits (the server's stop cuts the wait short).
  Reply& wait(std::chrono::milliseconds duration);
  // Closes the connection at this point (a drop); later steps do not run.
  Reply& close();

  static constexpr uint64_t kForever = UINT64_MAX;

  struct Step {
    enum class Kind { kSend, kRepeat, kDrip, kWait, kClose } kind;
    std::string bytes;
    uint64_t times = 1;
    std::chrono::milliseconds duration{0};
  };
  const std::vector<Step>& steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

// The CA and server certificate of the HTTPS tests.
class TestCertificates {
 public:
  // Runs openssl into a new folder under the temporary directory; throws
  // std::runtime_error when that fails. The folder is removed on destruction.
  TestCertificates();
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  const std::string& ca_file() const { return ca_file_; }      // PEM, the client trusts it
  const std::string& cert_file() const { return cert_file_; }  // server chain, PEM
  const std::string& key_file() const { return key_file_; }    // server key, PEM

 private:
  std::string dir_, ca_file_, cert_file_, key_file_;
};

// One server. Requests on one connection are served in turn (keep-alive)
// until a reply closes, the request says "Connection: close" or the client
// goes away. A path without a route gets a 404 with an empty body.
class LoopbackServer {
 public:
  // Plain HTTP; with certificates, HTTPS.
  LoopbackServer();
  explicit LoopbackServer(const TestCertificates& certificates);
  ~LoopbackServer();  // stops: cuts waits and endless replies, joins every thread
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t port() const;
  // "http://127.0.0.1:<port>" (or https) followed by path.
  std::string url(std::string_view path = "/") const;

  // Answers requests whose target equals `target` exactly ("/a?x=1").
  // A later route for the same target replaces the earlier one.
  void route(std::string target, Reply reply);
  // Answers with whatever the handler makes of the request.
  void route(std::string target, std::function<Reply(const RecordedRequest&)> handler);

  // Every request received so far, in order of arrival.
  std::vector<RecordedRequest> requests() const;
  void clear_requests();
  // Connections accepted so far, also those that never sent a request.
  uint64_t connections() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A forward proxy on 127.0.0.1: serves absolute-URI requests for
// http://127.0.0.1:<port>/... by forwarding them to that port (with
// "Connection: close"), and CONNECT 127.0.0.1:<port> by relaying bytes.
// Any other host gets a 403. With required credentials set, a request
// without the matching "Proxy-Authorization: Basic ..." gets a 407.
class LoopbackProxy {
 public:
  LoopbackProxy();
  ~LoopbackProxy();
  LoopbackProxy(const LoopbackProxy&) = delete;
  LoopbackProxy& operator=(const LoopbackProxy&) = delete;

  uint16_t port() const;
  // "127.0.0.1:<port>"
  std::string address() const;
  void require_credentials(std::string user, std::string password);
  // Every request head received, as the client sent it.
  std::vector<RecordedRequest> requests() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A port on 127.0.0.1 that nothing listens on: bound, then closed.
uint16_t refused_port();

// Base64 of bytes, as a Basic Authorization header carries them.
std::string base64(std::string_view bytes);

}  // namespace pianzhou::testing
