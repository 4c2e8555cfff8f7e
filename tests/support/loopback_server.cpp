#include "loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/ascii/ascii.h"

// Passed to posix_spawnp so that openssl runs with this process's environment, including the PATH
// it is searched in.
extern char** environ;

namespace pianzhou::testing {
namespace {

// Case-insensitive ASCII comparison, used for header names, "close" and "localhost".
bool iequals(std::string_view a, std::string_view b) { return ascii::equal_ignoring_case(a, b); }

// What every listener shares: the stop flag, the open sockets that a stop
// must shut down, and the threads to join.
struct Runtime {
  // Guards every field below except listen_fd and port, which listen() sets before any thread
  // exists.
  std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;
  int listen_fd = -1;
  uint16_t port = 0;
  // Client and origin sockets still in use. stop() shuts them down so that a thread blocked
  // reading one of them returns.
  std::set<int> open_fds;
  std::vector<std::thread> threads;
  // Connection threads that have served their socket and can be joined, so
  // that a long run (a benchmark) does not pile up thousands of threads.
  std::vector<std::thread::id> finished;
  // Connections accepted so far.
  uint64_t accepted = 0;

  // False when the server stops before the time is up.
  bool wait_for(std::chrono::milliseconds duration) {
    std::unique_lock lock(mu);
    // The predicate guards against spurious wakeups, and if stop has already been called it
    // returns false at once.
    return !cv.wait_for(lock, duration, [this] { return stopping; });
  }
  bool is_stopping() {
    std::lock_guard lock(mu);
    return stopping;
  }
  // Refuses a socket once stopping is set, because stop's shutdown sweep has already run and would
  // never reach it. The caller must then close the socket itself.
  bool track(int fd) {
    std::lock_guard lock(mu);
    if (stopping) return false;
    open_fds.insert(fd);
    return true;
  }
  // The descriptor is removed and closed under the same lock, so stop() never shuts down a number
  // that was closed and then reused by another open.
  void close_fd(int fd) {
    std::lock_guard lock(mu);
    open_fds.erase(fd);
    ::close(fd);
  }

  void listen() {
    // Binding to port 0 lets the kernel choose a free port, and getsockname reads that port back
    // below.
    listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    // A backlog of 64 pending connections.
    if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd, 64) != 0) {
      ::close(listen_fd);
      throw std::runtime_error("bind or listen failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }

  // Accepts until stopped, one thread per connection.
  void start(std::function<void(int)> serve) {
    std::lock_guard lock(mu);
    threads.emplace_back([this, serve = std::move(serve)] {
      for (;;) {
        // Blocks until a client arrives. Once stop() shuts down listen_fd, accept fails with
        // another errno and the loop ends.
        int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          return;
        }
        // A false result means the server is stopping, so this thread exits without serving the
        // socket.
        if (!track(fd)) {
          ::close(fd);
          return;
        }
        // mu is held while the count rises, finished threads are reaped and the new thread is
        // added, so stop() cannot empty the list in between.
        std::lock_guard lock(mu);
        ++accepted;
        join_finished();
        // The thread gets copies of serve and fd. Recording its id in finished is its last act, so
        // whoever later joins it waits only for the return.
        threads.emplace_back([this, fd, serve] {
          serve(fd);
          close_fd(fd);
          std::lock_guard done(mu);
          finished.push_back(std::this_thread::get_id());
        });
      }
    });
  }

  // With mu held. A finished thread takes mu only before it returns, so the
  // joins here are short and cannot wait on this lock.
  void join_finished() {
    for (std::thread::id id : finished) {
      auto it = std::find_if(threads.begin(), threads.end(),
                             [id](const std::thread& t) { return t.get_id() == id; });
      // stop() may already have taken this thread out of the list and joined it.
      if (it == threads.end()) continue;
      it->join();
      threads.erase(it);
    }
    finished.clear();
  }

  void stop() {
    {
      std::lock_guard lock(mu);
      stopping = true;
      ::shutdown(listen_fd, SHUT_RDWR);
      // shutdown rather than close: each descriptor stays valid until the thread that owns it
      // closes it through close_fd.
      for (int fd : open_fds) ::shutdown(fd, SHUT_RDWR);
    }
    cv.notify_all();
    // The accept thread may still add a connection thread before it sees the
    // stop, so take threads until none is left.
    for (;;) {
      std::thread t;
      {
        std::lock_guard lock(mu);
        if (threads.empty()) break;
        t = std::move(threads.back());
        threads.pop_back();
      }
      // Joining happens outside mu because a connection thread takes mu in close_fd before it
      // exits. listen_fd is closed only after every thread is joined, so the accept thread never
      // sees a reused number.
      if (t.joinable()) t.join();
    }
    ::close(listen_fd);
  }
};

// One accepted connection, plain or TLS.
class Stream {
 public:
  // Does not own fd. The destructor frees only the SSL object, and the serving code closes the
  // socket.
  Stream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  ~Stream() {
    if (ssl_) SSL_free(ssl_);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      long n;
      if (ssl_) {
        // SSL_write takes an int length, so each write is capped at 1 MiB and the loop sends the
        // rest.
        n = SSL_write(ssl_, bytes.data(),
                      static_cast<int>(std::min<size_t>(bytes.size(), 1 << 20)));
      } else {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
        n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
      }
      // Zero or negative means the peer went away or TLS failed. The caller then drops the
      // connection.
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Bytes read, 0 at the end or on an error.
  size_t read_some(char* buffer, size_t size) {
    for (;;) {
      // Only plain sockets retry on EINTR. Any TLS failure is reported as 0, the same as the end
      // of the stream.
      long n = ssl_ ? SSL_read(ssl_, buffer, static_cast<int>(size)) : ::recv(fd_, buffer, size, 0);
      if (n < 0 && !ssl_ && errno == EINTR) continue;
      return n > 0 ? static_cast<size_t>(n) : 0;
    }
  }
  // TLS: a clean close_notify so the client sees the end of the stream.
  void finish() {
    // Sends close_notify without waiting for the peer's reply.
    if (ssl_) SSL_shutdown(ssl_);
  }

 private:
  int fd_;
  SSL* ssl_;
};

// Reads one request (head and Content-Length body) from the stream; `pending`
// keeps bytes that arrived beyond it. False at the end of the stream.
bool read_request(Stream& stream, std::string& pending, RecordedRequest& request) {
  // Caps the head at about 1 MiB, so a client that never sends a blank line cannot grow pending
  // without limit. The check runs before each read, so pending may exceed it by one buffer.
  constexpr size_t kMaxHead = 1 << 20;
  char buffer[16384];
  size_t end;
  // pending may already hold a whole pipelined request left over from the previous call. In that
  // case nothing is read.
  while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
    if (pending.size() > kMaxHead) return false;
    size_t n = stream.read_some(buffer, sizeof buffer);
    if (n == 0) return false;
    pending.append(buffer, n);
  }
  request = {};
  // The head keeps its final CRLFCRLF, which header() and header_lines() rely on when they scan
  // lines.
  request.head = pending.substr(0, end + 4);
  pending.erase(0, end + 4);
  // The request line is split at its first two spaces. "GET /a?x HTTP/1.1" gives method "GET" and
  // target "/a?x". A line with fewer than two spaces ends the connection.
  size_t sp1 = request.head.find(' ');
  size_t sp2 = sp1 == std::string::npos ? sp1 : request.head.find(' ', sp1 + 1);
  if (sp2 == std::string::npos) return false;
  request.method = request.head.substr(0, sp1);
  request.target = request.head.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t length = 0;
  if (std::string value = request.header("Content-Length"); !value.empty()) {
    // A missing or non-numeric Content-Length counts as 0, so no body is read.
    length = std::strtoull(value.c_str(), nullptr, 10);
  }
  while (pending.size() < length) {
    size_t n = stream.read_some(buffer, sizeof buffer);
    if (n == 0) return false;
    pending.append(buffer, n);
  }
  // Bytes past the body stay in pending for the next request on the same connection.
  request.body = pending.substr(0, length);
  pending.erase(0, length);
  return true;
}

// Runs a reply; false when the connection must close afterwards.
bool play(Runtime& runtime, Stream& stream, const Reply& reply) {
  // Steps run in order. A true result keeps the connection open for another request.
  for (const Reply::Step& step : reply.steps()) {
    switch (step.kind) {
      case Reply::Step::Kind::kSend:
        if (!stream.write_all(step.bytes)) return false;
        break;
      case Reply::Step::Kind::kRepeat:
        // Stop is checked before each copy, so a very large repeat count still ends promptly when
        // the server shuts down.
        for (uint64_t i = 0; i < step.times; ++i) {
          if (runtime.is_stopping() || !stream.write_all(step.bytes)) return false;
        }
        break;
      case Reply::Step::Kind::kDrip:
        // Waits one gap before each byte. "abc" with a 100 ms gap takes about 300 ms, and stop
        // aborts it at the next wait.
        for (char c : step.bytes) {
          if (!runtime.wait_for(step.duration) || !stream.write_all(std::string_view(&c, 1))) {
            return false;
          }
        }
        break;
      case Reply::Step::Kind::kWait:
        if (!runtime.wait_for(step.duration)) return false;
        break;
      // Any steps after a close are never run.
      case Reply::Step::Kind::kClose:
        return false;
    }
  }
  return true;
}

// Returns -1 on failure, which both proxy paths answer with 403.
int connect_loopback(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// "127.0.0.1:8080" or "localhost:8080" to the port; 0 for any other host.
uint16_t loopback_port(std::string_view authority) {
  size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return 0;
  std::string_view host = authority.substr(0, colon);
  if (host != "127.0.0.1" && !iequals(host, "localhost")) return 0;
  unsigned long port = std::strtoul(std::string(authority.substr(colon + 1)).c_str(), nullptr, 10);
  return port > 0 && port < 65536 ? static_cast<uint16_t>(port) : 0;
}

// Runs a program with its arguments (no shell); true when it exits with 0.
bool run_program(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The strings in args outlive the spawn, and argv ends with the null entry execve needs.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout and stderr go to /dev/null, so openssl output does not mix into test logs.
  // stdin is inherited.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  // posix_spawnp searches PATH for argv[0], for example "openssl".
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  // Retries if a signal interrupts the wait. Death by a signal counts as failure.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// ---- RecordedRequest ----

std::string RecordedRequest::header(std::string_view name) const {
  // Skips the request line, then scans each CRLF-terminated line until the blank line at the end
  // of the head. The name matches case-insensitively. The first match wins, and only leading
  // spaces and tabs are trimmed. A missing header and an empty value both return "".
  size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 < head.size()) {
    size_t start = pos + 2;
    size_t end = head.find("\r\n", start);
    if (end == std::string::npos) break;
    std::string_view line(head.data() + start, end - start);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && iequals(line.substr(0, colon), name)) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      return std::string(value);
    }
    pos = end;
  }
  return "";
}

std::string RecordedRequest::header_lines() const {
  size_t pos = head.find("\r\n");
  // Everything after the request line, still ending in the blank line. For example "Host:
  // x\r\n\r\n".
  return pos == std::string::npos ? "" : head.substr(pos + 2);
}

// ---- Reply ----

Reply Reply::raw(std::string bytes) {
  // A reply made of one send step, written as given.
  Reply reply;
  reply.send(std::move(bytes));
  return reply;
}

Reply Reply::ok(std::string body, std::string extra_headers) {
  // extra_headers is inserted as written, so each of its lines must end in CRLF. ok("hi") sends
  // "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi".
  return raw("HTTP/1.1 200 OK\r\n" + extra_headers +
             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

Reply Reply::redirect(std::string location, std::string status, std::string extra_headers) {
  // status holds both code and reason, for example "302 Found".
  return raw("HTTP/1.1 " + status + "\r\nLocation: " + location + "\r\n" + extra_headers +
             "Content-Length: 0\r\n\r\n");
}

Reply& Reply::send(std::string bytes) {
  // The aggregate initializer fills kind, bytes, times and duration in that order. Omitted fields
  // keep Step's defaults. Each builder returns *this, so steps chain, as in
  // send(a).wait(ms).close().
  steps_.push_back({Step::Kind::kSend, std::move(bytes)});
  return *this;
}

Reply& Reply::repeat(std::string bytes, uint64_t times) {
  steps_.push_back({Step::Kind::kRepeat, std::move(bytes), times});
  return *this;
}

Reply& Reply::drip(std::string bytes, std::chrono::milliseconds gap) {
  // gap applies before every byte, not once per step.
  steps_.push_back({Step::Kind::kDrip, std::move(bytes), 1, gap});
  return *this;
}

Reply& Reply::wait(std::chrono::milliseconds duration) {
  steps_.push_back({Step::Kind::kWait, "", 1, duration});
  return *this;
}

Reply& Reply::close() {
  steps_.push_back({Step::Kind::kClose, ""});
  return *this;
}

// ---- TestCertificates ----

TestCertificates::TestCertificates() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the XXXXXX in place and creates the
  // directory.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pianzhou-certs-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  ca_file_ = dir_ + "/ca.pem";
  cert_file_ = dir_ + "/server.pem";
  key_file_ = dir_ + "/server.key";
  const std::string ca_key = dir_ + "/ca.key", csr = dir_ + "/server.csr",
                    ext = dir_ + "/server.ext";
  std::ofstream(ext) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                        "basicConstraints=CA:FALSE\n"
                        "keyUsage=critical,digitalSignature,keyEncipherment\n"
                        "extendedKeyUsage=serverAuth\n";
  // Three openssl runs, in order: a self-signed P-256 CA, a server key with its CSR, and the CA's
  // signature over that CSR using the extension file. The && chain stops at the first failure.
  bool made = run_program({"openssl",
                           "req",
                           "-x509",
                           "-newkey",
                           "ec",
                           "-pkeyopt",
                           "ec_paramgen_curve:prime256v1",
                           "-nodes",
                           "-keyout",
                           ca_key,
                           "-out",
                           ca_file_,
                           "-days",
                           "3",
                           "-subj",
                           "/CN=pianzhou test CA",
                           "-addext",
                           "basicConstraints=critical,CA:TRUE",
                           "-addext",
                           "keyUsage=critical,keyCertSign,cRLSign"}) &&
              run_program({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt",
                           "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key_file_, "-out",
                           csr, "-subj", "/CN=127.0.0.1"}) &&
              run_program({"openssl", "x509", "-req", "-in", csr, "-CA", ca_file_, "-CAkey", ca_key,
                           "-set_serial", "2", "-days", "3", "-extfile", ext, "-out", cert_file_});
  // The constructor throws, so the destructor will not run. The directory is removed here instead.
  if (!made) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    throw std::runtime_error("openssl could not make the test certificates");
  }
}

TestCertificates::~TestCertificates() {
  std::error_code ignored;
  // Removes the keys and certificates. Errors are ignored because a destructor must not throw.
  std::filesystem::remove_all(dir_, ignored);
}

// ---- LoopbackServer ----

struct LoopbackServer::State {
  // The threads capture a raw pointer to State. That pointer stays valid because the destructor
  // joins every thread before state_ is released.
  Runtime runtime;
  SSL_CTX* tls = nullptr;
  // Guards routes and requests. This lock is separate from runtime.mu.
  mutable std::mutex mu;
  std::map<std::string, std::function<Reply(const RecordedRequest&)>> routes;
  std::vector<RecordedRequest> requests;

  // A failed TLS handshake drops the connection without recording anything. ERR_clear_error
  // empties OpenSSL's per-thread error queue so that stale errors do not reach later calls on this
  // thread.
  void serve(int fd) {
    SSL* ssl = nullptr;
    if (tls) {
      ssl = SSL_new(tls);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        ERR_clear_error();
        return;
      }
    }
    Stream stream(fd, ssl);
    std::string pending;
    RecordedRequest request;
    // Serves requests one after another on the same connection. Each one is recorded, even when no
    // route matches it.
    while (read_request(stream, pending, request)) {
      std::function<Reply(const RecordedRequest&)> handler;
      {
        // The handler is copied out under the lock and called after it is released, so a handler
        // may call route() or requests() without deadlocking.
        std::lock_guard lock(mu);
        requests.push_back(request);
        auto it = routes.find(request.target);
        if (it != routes.end()) handler = it->second;
      }
      Reply reply = handler ? handler(request)
                            : Reply::raw("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
      // The connection ends when the reply closes it, a write fails, the server stops, or the
      // client sends Connection: close.
      if (!play(runtime, stream, reply) || iequals(request.header("Connection"), "close")) break;
    }
    stream.finish();
    ERR_clear_error();
  }
};

// SIGPIPE is ignored for the whole process. TLS writes cannot pass MSG_NOSIGNAL, so a write to a
// closed peer would otherwise kill the test.
LoopbackServer::LoopbackServer() : state_(std::make_shared<State>()) {
  ::signal(SIGPIPE, SIG_IGN);
  state_->runtime.listen();
  state_->runtime.start([state = state_.get()](int fd) { state->serve(fd); });
}

LoopbackServer::LoopbackServer(const TestCertificates& certificates)
    : state_(std::make_shared<State>()) {
  ::signal(SIGPIPE, SIG_IGN);
  // SSL_CTX_free accepts a null pointer, so one cleanup path covers every failure.
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, certificates.cert_file().c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, certificates.key_file().c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(ctx);
    throw std::runtime_error("the test server cannot load its certificate");
  }
  state_->tls = ctx;
  state_->runtime.listen();
  state_->runtime.start([state = state_.get()](int fd) { state->serve(fd); });
}

LoopbackServer::~LoopbackServer() {
  // Connection threads create SSL objects from the context, so it is freed only after stop() joins
  // them.
  state_->runtime.stop();
  SSL_CTX_free(state_->tls);
}

uint16_t LoopbackServer::port() const { return state_->runtime.port; }

std::string LoopbackServer::url(std::string_view path) const {
  return std::string(state_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) +
         std::string(path);
}

void LoopbackServer::route(std::string target, Reply reply) {
  // Each request gets its own copy of the same Reply.
  route(std::move(target), [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void LoopbackServer::route(std::string target,
                           std::function<Reply(const RecordedRequest&)> handler) {
  std::lock_guard lock(state_->mu);
  // Replaces any earlier handler for the same target. This is safe to call while connections are
  // being served.
  state_->routes[std::move(target)] = std::move(handler);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(state_->mu);
  // Returns a snapshot, so later requests do not change it.
  return state_->requests;
}

uint64_t LoopbackServer::connections() const {
  // Read under runtime.mu because the accept thread increments the count under that lock.
  std::lock_guard lock(state_->runtime.mu);
  return state_->runtime.accepted;
}

void LoopbackServer::clear_requests() {
  std::lock_guard lock(state_->mu);
  state_->requests.clear();
}

// ---- LoopbackProxy ----

struct LoopbackProxy::State {
  Runtime runtime;
  mutable std::mutex mu;
  std::string expected_authorization;  // "" when none is required
  std::vector<RecordedRequest> requests;

  // Copies bytes both ways until either side closes.
  void relay(int a, int b) {
    char buffer[16384];
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    for (;;) {
      // The 200 ms timeout checks stop regularly even when neither side sends anything. POLLHUP
      // and POLLERR lead to a recv that returns 0 or less, which ends the relay.
      if (::poll(fds, 2, 200) < 0 && errno != EINTR) return;
      if (runtime.is_stopping()) return;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        long n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        for (long sent = 0; sent < n;) {
          long m =
              ::send(fds[1 - i].fd, buffer + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
          if (m <= 0) return;
          sent += m;
        }
      }
    }
  }

  // Only the first request on a connection is read. The proxy path ends after one exchange, and a
  // tunnel takes over the socket.
  void serve(int fd) {
    Stream client(fd, nullptr);
    std::string pending;
    RecordedRequest request;
    if (!read_request(client, pending, request)) return;
    std::string expected;
    {
      std::lock_guard lock(mu);
      requests.push_back(request);
      expected = expected_authorization;
    }
    // An exact, case-sensitive match against the whole "Basic ..." value.
    if (!expected.empty() && request.header("Proxy-Authorization") != expected) {
      client.write_all(
          "HTTP/1.1 407 Proxy Authentication Required\r\n"
          "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n"
          "Connection: close\r\n\r\n");
      return;
    }
    const std::string forbidden = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
    if (request.method == "CONNECT") {
      uint16_t port = loopback_port(request.target);
      int origin = port ? connect_loopback(port) : -1;
      if (origin < 0 || !runtime.track(origin)) {
        if (origin >= 0) ::close(origin);
        client.write_all(forbidden);
        return;
      }
      if (client.write_all("HTTP/1.1 200 Connection established\r\n\r\n")) {
        // Bytes the client sent right after the CONNECT head, such as an early TLS hello, are
        // already in pending. They must reach the origin before the relay starts.
        if (!pending.empty()) ::send(origin, pending.data(), pending.size(), MSG_NOSIGNAL);
        relay(fd, origin);
      }
      runtime.close_fd(origin);
      return;
    }
    constexpr std::string_view kScheme = "http://";
    if (request.target.compare(0, kScheme.size(), kScheme) != 0) {
      client.write_all(forbidden);
      return;
    }
    size_t slash = request.target.find('/', kScheme.size());
    std::string authority = request.target.substr(
        kScheme.size(), slash == std::string::npos ? std::string::npos : slash - kScheme.size());
    std::string path = slash == std::string::npos ? "/" : request.target.substr(slash);
    uint16_t port = loopback_port(authority);
    int origin = port ? connect_loopback(port) : -1;
    if (origin < 0 || !runtime.track(origin)) {
      if (origin >= 0) ::close(origin);
      client.write_all(forbidden);
      return;
    }
    std::string forwarded = request.method + " " + path + " HTTP/1.1\r\n";
    std::string lines = request.header_lines();
    // Copies headers except Proxy-Authorization, Proxy-Connection and Connection. The blank line
    // at the end of header_lines is skipped.
    for (size_t pos = 0; pos < lines.size();) {
      size_t end = lines.find("\r\n", pos);
      std::string_view line(lines.data() + pos, end - pos);
      pos = end + 2;
      if (line.empty()) continue;
      std::string_view name = line.substr(0, line.find(':'));
      if (iequals(name, "Proxy-Authorization") || iequals(name, "Proxy-Connection") ||
          iequals(name, "Connection")) {
        continue;
      }
      forwarded.append(line).append("\r\n");
    }
    // Connection: close makes the origin close the socket after its reply, which ends the read
    // loop below.
    forwarded += "Connection: close\r\n\r\n" + request.body;
    Stream to_origin(origin, nullptr);
    if (to_origin.write_all(forwarded)) {
      char buffer[16384];
      // Streams the origin's reply to the client until the origin closes or a write to the client
      // fails.
      while (size_t n = to_origin.read_some(buffer, sizeof buffer)) {
        if (!client.write_all(std::string_view(buffer, n))) break;
      }
    }
    runtime.close_fd(origin);
  }
};

LoopbackProxy::LoopbackProxy() : state_(std::make_shared<State>()) {
  ::signal(SIGPIPE, SIG_IGN);
  state_->runtime.listen();
  state_->runtime.start([state = state_.get()](int fd) { state->serve(fd); });
}

LoopbackProxy::~LoopbackProxy() { state_->runtime.stop(); }

uint16_t LoopbackProxy::port() const { return state_->runtime.port; }

std::string LoopbackProxy::address() const { return "127.0.0.1:" + std::to_string(port()); }

void LoopbackProxy::require_credentials(std::string user, std::string password) {
  std::lock_guard lock(state_->mu);
  // user "u" and password "p" give "Basic dTpw".
  state_->expected_authorization = "Basic " + base64(user + ":" + password);
}

std::vector<RecordedRequest> LoopbackProxy::requests() const {
  std::lock_guard lock(state_->mu);
  return state_->requests;
}

// Binds port 0 to get a free port, then closes the socket, so nothing listens there unless another
// socket takes the port first.
uint16_t refused_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Standard base64 with "=" padding. "ab" gives "YWI=" and "a" gives "YQ==".
std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Encodes whole groups of three bytes. The one or two bytes left over are padded below.
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) |
                 (static_cast<uint8_t>(bytes[i + 1]) << 8) | static_cast<uint8_t>(bytes[i + 2]);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
  }
  if (size_t rest = bytes.size() - i; rest > 0) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += rest == 2 ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace pianzhou::testing
