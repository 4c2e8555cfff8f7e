// The WinHTTP stand-in's handles and transfers over libcurl.
//
// A session holds the proxy list and the timeouts, a connection the server,
// a request everything of one exchange. Children keep what they need of their
// parents alive, so any handle may be closed in any order.
//
// A request runs one libcurl easy handle on a multi handle of its own, driven
// by the calls that wait: send_request until the connection stands,
// receive_response until the final response's headers are in, and
// query_data_available / read_data until body bytes arrive. Between those
// calls nothing is read from the network, and the body kept inside the
// handle is bounded: past kMaxBufferedBody the transfer pauses. Whatever the
// server does, the transfer ends by its deadline, name lookup included.
// Redirects are followed here, hop by hop on the same easy handle, so that
// each hop can be checked before it is made.
#include <curl/curl.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/ascii/ascii.h"
#include "platform/codepage/codepage.h"
#include "platform/winhttp/winhttp.h"
#include "platform/winhttp/winhttp_testing.h"

// CURLOPT_QUICK_EXIT, which keeps the deadline through a name lookup.
#if LIBCURL_VERSION_NUM < 0x075700
#error "libcurl 7.87 or later is needed"
#endif

#ifndef PIANZHOU_EXTRA_CA_FILE
#define PIANZHOU_EXTRA_CA_FILE ""
#endif

namespace pianzhou::winhttp {
namespace {

using Clock = std::chrono::steady_clock;

// The status line and header lines of all responses of one request together.
constexpr size_t kMaxHeaderBytes = 256 * 1024;
// Body bytes held between reads before the transfer pauses.
constexpr size_t kMaxBufferedBody = 1024 * 1024;
// Redirects followed, as WinHTTP's default.
constexpr int kMaxRedirects = 10;
// WinHTTP's own bound on the wait for the response headers, whatever the
// receive timeout: a server that drips header bytes cannot hold the call.
constexpr int32_t kDefaultReceiveResponseMs = 90000;
constexpr uint32_t kFlagAsync = 0x10000000;
constexpr uint32_t kDisableKeepAlive = 4;

// ---- text helpers ----

std::u16string_view wide_view(const char16_t* text, uint32_t length = kLengthTerminated) {
  if (!text) return {};
  if (length == kLengthTerminated) return std::u16string_view(text);
  return std::u16string_view(text, length);
}

std::string to_code_page(uint32_t code_page, std::u16string_view text) {
  if (text.empty()) return {};
  const auto units = static_cast<int32_t>(text.size());
  int32_t size = platform::wide_char_to_multi_byte(code_page, 0, text.data(), units, nullptr, 0);
  std::string out(static_cast<size_t>(std::max(size, 0)), '\0');
  if (size > 0) {
    platform::wide_char_to_multi_byte(code_page, 0, text.data(), units, out.data(), size);
  }
  return out;
}

// UTF-16 to the ANSI code page (GBK), the way the header and credential
// texts of the program round-trip; a character GBK lacks becomes "?".
std::string narrow(std::u16string_view text) { return to_code_page(platform::kCodePageAnsi, text); }

std::string to_utf8(std::u16string_view text) {
  return to_code_page(platform::kCodePageUtf8, text);
}

// Header bytes to UTF-16 with the ANSI code page, as WinHTTP widens them.
// Invalid bytes become U+FFFD, and so does a zero byte, which would
// otherwise end the text early for the caller.
std::u16string widen_ansi(std::string_view bytes) {
  if (bytes.empty()) return {};
  const auto size_in = static_cast<int32_t>(bytes.size());
  int32_t units = platform::multi_byte_to_wide_char(platform::kCodePageAnsi, 0, bytes.data(),
                                                    size_in, nullptr, 0);
  std::u16string out(static_cast<size_t>(std::max(units, 0)), u'\0');
  if (units > 0) {
    platform::multi_byte_to_wide_char(platform::kCodePageAnsi, 0, bytes.data(), size_in, out.data(),
                                      units);
  }
  std::replace(out.begin(), out.end(), u'\0', u'\xFFFD');
  return out;
}

using ascii::equal_ignoring_case;
using ascii::starts_with_ignoring_case;

// RFC 9110 token characters: method and header names.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!(ascii::is_alnum(c) ||
          std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos)) {
      return false;
    }
  }
  return true;
}

// A host name as it may stand in a URL: IPv6 literals in brackets, names
// in UTF-8 (libcurl applies IDN). "" when the name cannot be a host.
std::string url_host(std::u16string_view name) {
  if (name.empty()) return {};
  std::u16string_view inner = name;
  bool bracketed = name.front() == u'[';
  if (bracketed) {
    if (name.size() < 3 || name.back() != u']') return {};
    inner = name.substr(1, name.size() - 2);
  }
  bool has_colon = inner.find(u':') != std::u16string_view::npos;
  if (bracketed || has_colon) {
    for (char16_t c : inner) {
      bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
      if (!hex && c != u':' && c != u'.') return {};
    }
    return "[" + to_utf8(inner) + "]";
  }
  for (char16_t c : inner) {
    if (c <= u' ' || c == 0x7F ||
        std::u16string_view(u"/?#@\\[]:%<>\"{}|^`").find(c) != std::u16string_view::npos) {
      return {};
    }
  }
  return to_utf8(inner);
}

// The request path as it goes on the wire: UTF-8, with blanks, control
// characters, non-ASCII bytes and the characters RFC 3986 never allows
// percent-escaped. "%" stays, so an escaped path passes unchanged.
std::string escape_path(std::u16string_view object_name) {
  std::string bytes = to_utf8(object_name);
  if (bytes.empty() || bytes.front() != '/') bytes.insert(bytes.begin(), '/');
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (c <= 0x20 || c >= 0x7F ||
        std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// ---- trusted certificates ----

struct TrustStore {
  std::mutex mu;
  std::string extra_pem;  // CA certificates trusted besides the system store
  std::string blob;       // system bundle + extra_pem, made when first needed
  bool loaded_build_setting = false;
};

TrustStore& trust_store() {
  static TrustStore store;
  return store;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

bool add_extra_pem(TrustStore& store, const std::string& path) {
  std::string pem;
  if (!read_file(path, pem) || pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return false;
  }
  store.extra_pem += "\n" + pem + "\n";
  store.blob.clear();
  return true;
}

// The CA bundle for a transfer: empty when only the system store is trusted.
std::string ca_blob(CURL* easy) {
  TrustStore& store = trust_store();
  std::lock_guard lock(store.mu);
  if (!store.loaded_build_setting) {
    store.loaded_build_setting = true;
    if (std::string path = PIANZHOU_EXTRA_CA_FILE; !path.empty()) add_extra_pem(store, path);
  }
  if (store.extra_pem.empty()) return {};
  if (store.blob.empty()) {
    char* system_bundle = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CAINFO, &system_bundle);
    std::string system_pem;
    if (!read_file(system_bundle ? system_bundle : "/etc/ssl/certs/ca-certificates.crt",
                   system_pem)) {
      system_pem.clear();
    }
    store.blob = system_pem + store.extra_pem;
  }
  return store.blob;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // With CURLOPT_NOSIGNAL libcurl leaves SIGPIPE alone, and a TLS write to
    // a server that hung up would end the process: ignore it, unless the
    // program has chosen a handler of its own.
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      signal(SIGPIPE, SIG_IGN);
    }
  });
}

// ---- handles ----

enum class Kind { kSession, kConnection, kRequest };

struct ProxyEntry {
  std::string scheme;  // "", "http" or "https": which requests it serves
  std::string host;    // as it stands in a URL
  uint16_t port = 80;
};

struct Timeouts {
  int32_t resolve_ms = 0;
  int32_t connect_ms = 60000;
  int32_t send_ms = 30000;
  int32_t receive_ms = 30000;
};

struct SessionData {
  std::string user_agent;
  std::vector<ProxyEntry> proxies;
  Timeouts timeouts;
};

struct ConnectionData {
  std::shared_ptr<SessionData> session;
  std::string host;
  uint16_t port = 0;  // 0: the scheme's default
};

}  // namespace

struct HandleObject {
  explicit HandleObject(Kind k) : kind(k) {}
  virtual ~HandleObject() = default;
  HandleObject(const HandleObject&) = delete;
  HandleObject& operator=(const HandleObject&) = delete;
  const Kind kind;
};

namespace {

struct Session : HandleObject {
  Session() : HandleObject(Kind::kSession) {}
  std::shared_ptr<SessionData> data = std::make_shared<SessionData>();
};

struct Connection : HandleObject {
  Connection() : HandleObject(Kind::kConnection) {}
  std::shared_ptr<ConnectionData> data = std::make_shared<ConnectionData>();
};

struct Request : HandleObject {
  Request() : HandleObject(Kind::kRequest) {}
  ~Request() override;

  // What the request is.
  std::shared_ptr<ConnectionData> connection;
  std::string verb, path;
  bool secure = false;
  long http_version = CURL_HTTP_VERSION_1_1;
  std::vector<std::string> headers;  // "Name: value" lines as sent
  std::string body;
  std::string user, password, proxy_user, proxy_password;
  bool server_credentials = false, proxy_credentials = false;
  bool cookies_disabled = false, redirects_disabled = false, keep_alive_disabled = false;
  bool redirects_on_origin_only = false;
  Timeouts timeouts;
  int32_t receive_response_ms = kDefaultReceiveResponseMs;  // 0: no limit

  // The transfer.
  enum class Phase { kOpen, kSent, kReceived } phase = Phase::kOpen;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* header_list = nullptr;
  bool attached = false;   // easy is on multi
  bool connected = false;  // the connection stands, TLS included
  bool done = false;
  bool succeeded = false;
  Clock::time_point last_activity = Clock::now();
  curl_off_t last_down = 0, last_up = 0;
  bool upload_done = true;
  std::optional<Clock::time_point> deadline;  // none with a receive timeout of 0

  // Redirects, followed here hop by hop rather than by libcurl.
  std::string first_origin;  // "scheme://host:port" of the first URL
  std::string next_url;      // where the redirect just read leads
  int redirect_status = 0;
  bool redirect_pending = false;
  int hops = 0;
  bool switched_to_get = false;
  bool redirect_refused = false;  // the same-origin policy kept one from being made

  // Response headers: the block being read and the final one.
  bool in_block = false;
  std::string block;
  int block_status = 0;
  bool block_has_location = false;
  std::string block_location;
  size_t header_bytes = 0;
  bool headers_final = false;
  std::string final_headers;
  std::u16string final_headers_wide;

  // Body bytes received and not yet read.
  std::string data;
  size_t data_pos = 0;
  bool paused = false;

  size_t buffered() const { return data.size() - data_pos; }
  void finish(bool ok);
};

struct Registry {
  std::mutex mu;
  std::unordered_set<HandleObject*> live;
};

Registry& registry() {
  static Registry r;
  return r;
}

Handle register_handle(std::unique_ptr<HandleObject> object) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  HandleObject* raw = object.release();
  r.live.insert(raw);
  return raw;
}

template <typename T>
T* lookup(Handle handle, Kind kind) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  if (!handle || !r.live.count(handle) || handle->kind != kind) return nullptr;
  return static_cast<T*>(handle);
}

Request::~Request() {
  if (multi && easy && attached) curl_multi_remove_handle(multi, easy);
  if (easy) curl_easy_cleanup(easy);
  if (multi) curl_multi_cleanup(multi);
  curl_slist_free_all(header_list);
}

void Request::finish(bool ok) {
  done = true;
  succeeded = ok;
  if (attached) {
    curl_multi_remove_handle(multi, easy);
    attached = false;
  }
}

// ---- proxy list ----

// Parses "host:port", "http=host:port", "https=host:port" and lists of them
// separated by ";" or blanks. An entry for any other scheme is ignored; a
// list of nothing but such entries leaves every request direct.
bool parse_proxy_list(std::u16string_view list, std::vector<ProxyEntry>& out) {
  std::string text = to_utf8(list);
  bool any_entry = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("; \t", pos);
    if (end == std::string::npos) end = text.size();
    std::string_view entry(text.data() + pos, end - pos);
    pos = end + 1;
    if (entry.empty()) continue;
    any_entry = true;
    ProxyEntry proxy;
    if (size_t eq = entry.find('='); eq != std::string_view::npos) {
      std::string_view scheme = entry.substr(0, eq);
      entry.remove_prefix(eq + 1);
      if (equal_ignoring_case(scheme, "http")) {
        proxy.scheme = "http";
      } else if (equal_ignoring_case(scheme, "https")) {
        proxy.scheme = "https";
      } else {
        continue;
      }
    }
    if (starts_with_ignoring_case(entry, "http://")) entry.remove_prefix(7);
    std::string_view host = entry;
    if (size_t colon = entry.rfind(':');
        colon != std::string_view::npos && entry.find(']', colon) == std::string_view::npos) {
      host = entry.substr(0, colon);
      std::string_view port = entry.substr(colon + 1);
      if (port.empty() || port.size() > 5) return false;
      unsigned value = 0;
      for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
      }
      if (value == 0 || value > 65535) return false;
      proxy.port = static_cast<uint16_t>(value);
    }
    for (char c : host) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    std::u16string wide_host(host.begin(), host.end());
    proxy.host = url_host(wide_host);
    if (proxy.host.empty()) return false;
    out.push_back(std::move(proxy));
  }
  return any_entry;
}

const ProxyEntry* pick_proxy(const std::vector<ProxyEntry>& proxies, bool secure) {
  const char* scheme = secure ? "https" : "http";
  for (const ProxyEntry& p : proxies) {
    if (p.scheme == scheme) return &p;
  }
  for (const ProxyEntry& p : proxies) {
    if (p.scheme.empty()) return &p;
  }
  return nullptr;
}

// ---- libcurl callbacks ----

// "scheme://host:port" of a URL, in lower case with the port spelled out;
// "" when it does not parse.
std::string origin_of(const char* url) {
  CURLU* u = curl_url();
  std::string origin;
  char *scheme = nullptr, *host = nullptr, *port = nullptr;
  if (u && curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    origin = ascii::lowered(std::string(scheme) + "://" + host + ":" + port);
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  return origin;
}

// The absolute URL a Location leads to from the current one, when the hop
// is allowed: only to http or https, and never from https to http.
bool resolve_redirect(Request& r, std::string_view location, std::string& next) {
  char* current = nullptr;
  curl_easy_getinfo(r.easy, CURLINFO_EFFECTIVE_URL, &current);
  CURLU* url = curl_url();
  bool allowed = false;
  if (url && current && curl_url_set(url, CURLUPART_URL, current, 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_URL, std::string(location).c_str(),
                   CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_PATH_AS_IS |
                       CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char *scheme = nullptr, *full = nullptr;
    if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_URL, &full, 0) == CURLUE_OK) {
      std::string_view s(scheme);
      allowed = equal_ignoring_case(s, "https") ||
                (equal_ignoring_case(s, "http") && !starts_with_ignoring_case(current, "https:"));
      if (allowed) next = full;
    }
    curl_free(scheme);
    curl_free(full);
  }
  curl_url_cleanup(url);
  return allowed;
}

bool is_followed_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

size_t on_header(char* buffer, size_t size, size_t count, void* user) {
  auto& r = *static_cast<Request*>(user);
  const size_t n = size * count;
  r.last_activity = Clock::now();
  r.header_bytes += n;
  if (r.header_bytes > kMaxHeaderBytes) return 0;  // ends the transfer
  // Trailers of a chunked body.
  if (r.headers_final) return n;
  std::string_view line(buffer, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (!r.in_block) {
    // A status line opens the headers of each response: 1xx, redirects, the final one.
    r.in_block = true;
    r.block.assign(line).append("\r\n");
    r.block_status = 0;
    r.block_has_location = false;
    if (size_t sp = line.find(' '); sp != std::string_view::npos && line.size() >= sp + 4) {
      for (size_t i = sp + 1; i < sp + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') break;
        r.block_status = r.block_status * 10 + (line[i] - '0');
      }
    }
    return n;
  }
  if (!line.empty()) {
    r.block.append(line).append("\r\n");
    if (r.block_status >= 300 && r.block_status < 400 && !r.block_has_location &&
        starts_with_ignoring_case(line, "location:")) {
      std::string_view value = line.substr(9);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
      }
      if (!value.empty()) {
        r.block_has_location = true;
        r.block_location.assign(value);
      }
    }
    return n;
  }
  // The empty line ends a block. A 1xx is followed by the real response; a
  // redirect that is followed ends this hop here, body unread, and pump()
  // starts the next one. A refused or eleventh redirect fails the transfer,
  // but for one that leaves the origin under the same-origin policy: that
  // one is the final response.
  r.in_block = false;
  r.block.append("\r\n");
  if (r.block_status >= 100 && r.block_status < 200) return n;
  if (!r.redirects_disabled && is_followed_status(r.block_status) && r.block_has_location) {
    std::string next;
    const bool allowed = resolve_redirect(r, r.block_location, next);
    const bool leaves_origin =
        r.redirects_on_origin_only && !(allowed && origin_of(next.c_str()) == r.first_origin);
    if (!leaves_origin) {
      if (r.hops < kMaxRedirects && allowed) {
        r.next_url = std::move(next);
        r.redirect_status = r.block_status;
        r.redirect_pending = true;
      }
      return 0;
    }
    r.redirect_refused = true;  // and this response is the final one
  }
  r.final_headers = std::move(r.block);
  r.block.clear();
  r.headers_final = true;
  return n;
}

size_t on_body(char* buffer, size_t size, size_t count, void* user) {
  auto& r = *static_cast<Request*>(user);
  const size_t n = size * count;
  if (r.buffered() >= kMaxBufferedBody) {
    r.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (r.data_pos > 0 && r.data_pos >= r.data.size() / 2) {
    r.data.erase(0, r.data_pos);
    r.data_pos = 0;
  }
  if (r.data.capacity() <= std::string().capacity()) {
    // Room for the length the server announces, within the bound of what is
    // kept, so that a body that comes all at once is not copied again each
    // time the buffer grows.
    curl_off_t announced = -1;
    curl_easy_getinfo(r.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0) {
      r.data.reserve(static_cast<size_t>(std::min<curl_off_t>(announced, kMaxBufferedBody)));
    }
  }
  r.data.append(buffer, n);
  r.last_activity = Clock::now();
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t up_total, curl_off_t up) {
  auto& r = *static_cast<Request*>(user);
  if (down != r.last_down || up != r.last_up) {
    r.last_down = down;
    r.last_up = up;
    r.last_activity = Clock::now();
  }
  r.upload_done = up >= up_total;
  return 0;
}

int on_connected(void* user, char*, char*, int, int) {
  auto& r = *static_cast<Request*>(user);
  r.connected = true;
  r.last_activity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// ---- driving a transfer ----

bool start_next_hop(Request& r);

// Runs the transfer until `ready` holds or it ends. Once the connection
// stands, a wait of longer than the send or receive timeout since the last
// byte moved (or since this call began: the time between calls is the
// caller's) ends the transfer as failed, and so does reaching
// `total_limit_ms` after the call began (0: no such limit) or the
// transfer's deadline.
template <typename Ready>
void pump(Request& r, Ready ready, int32_t total_limit_ms = 0) {
  const Clock::time_point began = Clock::now();
  while (!ready() && !r.done) {
    const Clock::time_point now = Clock::now();
    if ((total_limit_ms > 0 && now - began >= std::chrono::milliseconds(total_limit_ms)) ||
        (r.deadline && now >= *r.deadline)) {
      r.finish(false);
      break;
    }
    if (r.paused && r.buffered() < kMaxBufferedBody) {
      r.paused = false;
      curl_easy_pause(r.easy, CURLPAUSE_CONT);
      continue;
    }
    int running = 0;
    curl_multi_perform(r.multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(r.multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == r.easy) {
        const bool ok = msg->data.result == CURLE_OK;
        if (r.redirect_pending) {
          r.redirect_pending = false;
          if (!start_next_hop(r)) r.finish(false);
        } else {
          r.finish(ok);
        }
        break;  // the message belonged to a handle that has just changed
      }
    }
    const Clock::time_point after = Clock::now();
    if (ready() || r.done) break;
    long wait_ms = 100;
    if (r.connected) {
      const int32_t limit = r.upload_done ? r.timeouts.receive_ms : r.timeouts.send_ms;
      if (limit > 0) {
        const auto idle_since = std::max(r.last_activity, began);
        const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(after - idle_since);
        if (idle.count() >= limit) {
          r.finish(false);
          break;
        }
        wait_ms = std::clamp<long>(limit - idle.count(), 1, wait_ms);
      }
    }
    // Wake up in time for the deadline.
    if (r.deadline) {
      const auto to_deadline =
          std::chrono::duration_cast<std::chrono::milliseconds>(*r.deadline - after).count();
      wait_ms = static_cast<long>(std::clamp<int64_t>(to_deadline, 1, wait_ms));
    }
    int ready_sockets = 0;
    curl_multi_poll(r.multi, nullptr, 0, static_cast<int>(wait_ms), &ready_sockets);
    // Bytes that arrived count as activity before they make a whole header
    // line, which is all that libcurl reports of a response's head: a slow
    // head that keeps coming is bounded by the deadline and the wait for the
    // headers as a whole, not by the receive timeout.
    if (ready_sockets > 0) r.last_activity = Clock::now();
  }
}

bool has_header(const std::vector<std::string>& headers, std::string_view name) {
  for (const std::string& h : headers) {
    if (h.size() > name.size() && (h[name.size()] == ':' || h[name.size()] == ';') &&
        equal_ignoring_case(std::string_view(h).substr(0, name.size()), name)) {
      return true;
    }
  }
  return false;
}

// Splits CR LF separated lines into "Name: value" entries. Lines break at
// any CR or LF, so no line can smuggle a second header or a body.
bool parse_headers(std::u16string_view text, std::vector<std::string>& out) {
  std::vector<std::string> parsed;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find_first_of(u"\r\n", pos);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;
    if (line.find(u'\0') != std::u16string_view::npos) return false;
    std::string bytes = narrow(line);
    size_t colon = bytes.find(':');
    if (colon == std::string::npos) return false;
    std::string_view name = std::string_view(bytes).substr(0, colon);
    std::string_view value = std::string_view(bytes).substr(colon + 1);
    if (!is_token(name)) return false;
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
      value.remove_prefix(1);
    }
    // libcurl sends "Name:" with nothing after it only when written "Name;".
    parsed.push_back(value.empty() ? std::string(name) + ";"
                                   : std::string(name) + ": " + std::string(value));
  }
  out.insert(out.end(), parsed.begin(), parsed.end());
  return true;
}

// What changes from hop to hop: the URL, the proxy for its scheme, and what
// may go to its origin. Exactly the caller's headers go out (libcurl adds
// only Host and Content-Length); to another origin than the first URL's
// their Authorization, Cookie and Host lines stay behind, and so do the
// server credentials. On a later hop to the first origin the caller's
// cookies join the engine's in one Cookie line.
bool configure_hop(Request& r, const std::string& url, bool later_hop) {
  CURL* e = r.easy;
  const SessionData& s = *r.connection->session;
  const bool same_origin = origin_of(url.c_str()) == r.first_origin;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());

  std::vector<std::string> lines;
  std::string caller_cookies;
  for (const std::string& h : r.headers) {
    const std::vector<std::string> one{h};
    // The length is libcurl's to give; a second one would split the message.
    if (has_header(one, "Content-Length")) continue;
    if (!same_origin && (has_header(one, "Authorization") || has_header(one, "Cookie") ||
                         has_header(one, "Host"))) {
      continue;
    }
    if (r.switched_to_get && has_header(one, "Content-Type")) continue;
    if (later_hop && !r.cookies_disabled && has_header(one, "Cookie")) {
      if (size_t colon = h.find(": "); colon != std::string::npos) {
        if (!caller_cookies.empty()) caller_cookies += "; ";
        caller_cookies += h.substr(colon + 2);
      }
      continue;
    }
    lines.push_back(h);
  }
  if (!s.user_agent.empty() && !has_header(lines, "User-Agent")) {
    lines.push_back("User-Agent: " + s.user_agent);
  }
  for (const char* removed :
       {"Accept:", "Expect:", "Content-Type:", "Transfer-Encoding:", "Proxy-Connection:"}) {
    lines.emplace_back(removed);
  }
  curl_slist* list = nullptr;
  for (const std::string& line : lines) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) {
      curl_slist_free_all(list);
      return false;
    }
    list = next;
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
  curl_slist_free_all(r.header_list);
  r.header_list = list;
  curl_easy_setopt(e, CURLOPT_COOKIE, caller_cookies.empty() ? nullptr : caller_cookies.c_str());

  if (r.server_credentials && same_origin) {
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(e, CURLOPT_USERNAME, r.user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, r.password.c_str());
  } else {
    curl_easy_setopt(e, CURLOPT_USERNAME, nullptr);
    curl_easy_setopt(e, CURLOPT_PASSWORD, nullptr);
  }

  // Proxy: the entry for the URL's scheme, else a direct connection (an
  // empty proxy also keeps libcurl from reading proxy variables).
  if (const ProxyEntry* proxy = pick_proxy(s.proxies, starts_with_ignoring_case(url, "https:"))) {
    const std::string proxy_url = "http://" + proxy->host + ":" + std::to_string(proxy->port);
    curl_easy_setopt(e, CURLOPT_PROXY, proxy_url.c_str());
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_PROXY, "");
  }
  return true;
}

bool setup_transfer(Request& r) {
  r.easy = curl_easy_init();
  r.multi = curl_multi_init();
  if (!r.easy || !r.multi) return false;
  CURL* e = r.easy;
  const ConnectionData& c = *r.connection;

  const uint16_t port = c.port ? c.port : (r.secure ? 443 : 80);
  const std::string url =
      std::string(r.secure ? "https://" : "http://") + c.host + ":" + std::to_string(port) + r.path;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, r.http_version);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // A name lookup runs on a thread of libcurl's. Without this, ending a
  // transfer during a lookup waits for the lookup, however long the resolver
  // takes, and the deadline would not hold; with it, the thread is left to
  // end by itself when its lookup does, and it then frees what it holds.
  curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(e, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  // The session's proxy list alone decides where a request goes: an empty
  // no-proxy list keeps libcurl from reading no_proxy and NO_PROXY, as the
  // proxy set on every hop keeps it from reading http_proxy and the like.
  curl_easy_setopt(e, CURLOPT_NOPROXY, "");
  if (r.keep_alive_disabled) curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);

  // Method and body.
  const bool has_body = !r.body.empty();
  if (r.verb == "GET" && !has_body) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (r.verb == "HEAD" && !has_body) {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (has_body || r.verb == "POST" || r.verb == "PUT") {
    // A POST or PUT without data still says "Content-Length: 0".
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, r.body.c_str());
    if (r.verb != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.verb.c_str());
    r.upload_done = !has_body;
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.verb.c_str());
  }

  // Redirects are followed hop by hop in pump(); a cookie engine lives as
  // long as the easy handle, which all hops share.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  if (!r.cookies_disabled) curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
  r.first_origin = origin_of(url.c_str());
  if (!configure_hop(r, url, false)) return false;

  // Credentials, Basic only: the server's go only to the first URL's origin
  // (configure_hop), the proxy's to the proxy.
  if (r.proxy_credentials) {
    curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, r.proxy_user.c_str());
    curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, r.proxy_password.c_str());
  }

  // TLS: always verified.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  if (std::string blob = ca_blob(e); !blob.empty()) {
    curl_blob ca{blob.data(), blob.size(), CURL_BLOB_COPY};
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &ca);
  }

  // Timeouts: libcurl's connect timeout covers the name lookup and the
  // connection; the send and receive timeouts are watched in pump().
  const Timeouts& t = r.timeouts;
  if (t.connect_ms > 0) {
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(int64_t{t.connect_ms} + std::max(t.resolve_ms, 0)));
  }

  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &r);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &r);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, on_connected);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, &r);

  if (curl_multi_add_handle(r.multi, e) != CURLM_OK) return false;
  r.attached = true;
  return true;
}

// Starts the hop to r.next_url on the same easy handle (and cookie engine).
// A 303, and a 301 or 302 after a POST, continue as a GET without body.
bool start_next_hop(Request& r) {
  if (r.attached) {
    curl_multi_remove_handle(r.multi, r.easy);
    r.attached = false;
  }
  ++r.hops;
  const bool to_get = (r.redirect_status == 303 && r.verb != "HEAD") ||
                      ((r.redirect_status == 301 || r.redirect_status == 302) && r.verb == "POST");
  if (to_get && !r.switched_to_get) {
    r.switched_to_get = true;
    curl_easy_setopt(r.easy, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(r.easy, CURLOPT_HTTPGET, 1L);
  }
  if (!configure_hop(r, r.next_url, true)) return false;
  if (curl_multi_add_handle(r.multi, r.easy) != CURLM_OK) return false;
  r.attached = true;
  return true;
}

bool valid_timeout(int32_t ms) { return ms >= -1; }
int32_t effective_timeout(int32_t ms) { return ms < 0 ? 0 : ms; }

}  // namespace

// ---- the calls ----

bool trust_extra_ca_file(const std::string& pem_path) {
  TrustStore& store = trust_store();
  std::lock_guard lock(store.mu);
  return add_extra_pem(store, pem_path);
}

bool check_platform() {
  init_curl_once();
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info && (info->features & CURL_VERSION_SSL);
}

Handle open(const char16_t* user_agent, uint32_t access_type, const char16_t* proxy_name,
            const char16_t*, uint32_t flags) {
  init_curl_once();
  if (flags & kFlagAsync) return nullptr;  // only synchronous use exists here
  auto session = std::make_unique<Session>();
  session->data->user_agent = narrow(wide_view(user_agent));
  if (session->data->user_agent.find_first_of("\r\n") != std::string::npos) return nullptr;
  switch (access_type) {
    case 0:  // the default proxy: none is configured on this platform
    case kAccessTypeNoProxy:
      break;
    case kAccessTypeNamedProxy:
      if (!parse_proxy_list(wide_view(proxy_name), session->data->proxies)) return nullptr;
      break;
    default:
      return nullptr;
  }
  return register_handle(std::move(session));
}

bool set_timeouts(Handle handle, int32_t resolve_ms, int32_t connect_ms, int32_t send_ms,
                  int32_t receive_ms) {
  if (!valid_timeout(resolve_ms) || !valid_timeout(connect_ms) || !valid_timeout(send_ms) ||
      !valid_timeout(receive_ms)) {
    return false;
  }
  const Timeouts t{effective_timeout(resolve_ms), effective_timeout(connect_ms),
                   effective_timeout(send_ms), effective_timeout(receive_ms)};
  if (Session* session = lookup<Session>(handle, Kind::kSession)) {
    session->data->timeouts = t;
    return true;
  }
  if (Request* request = lookup<Request>(handle, Kind::kRequest)) {
    if (request->phase != Request::Phase::kOpen) return false;
    request->timeouts = t;
    return true;
  }
  return false;
}

Handle connect(Handle session_handle, const char16_t* server_name, uint16_t port, uint32_t) {
  Session* session = lookup<Session>(session_handle, Kind::kSession);
  if (!session) return nullptr;
  std::string host = url_host(wide_view(server_name));
  if (host.empty()) return nullptr;
  auto connection = std::make_unique<Connection>();
  connection->data->session = session->data;
  connection->data->host = std::move(host);
  connection->data->port = port;
  return register_handle(std::move(connection));
}

Handle open_request(Handle connection_handle, const char16_t* verb, const char16_t* object_name,
                    const char16_t* version, const char16_t* referrer,
                    const char16_t* const* accept_types, uint32_t flags) {
  Connection* connection = lookup<Connection>(connection_handle, Kind::kConnection);
  if (!connection) return nullptr;
  auto request = std::make_unique<Request>();
  request->connection = connection->data;
  request->timeouts = connection->data->session->timeouts;
  request->verb = to_utf8(wide_view(verb));
  if (request->verb.empty()) request->verb = "GET";
  if (!is_token(request->verb)) return nullptr;
  request->path = escape_path(wide_view(object_name));
  const std::u16string_view v = wide_view(version);
  if (v.empty() || v == u"HTTP/1.1") {
    request->http_version = CURL_HTTP_VERSION_1_1;
  } else if (v == u"HTTP/1.0") {
    request->http_version = CURL_HTTP_VERSION_1_0;
  } else {
    return nullptr;
  }
  request->secure = (flags & kFlagSecure) != 0;
  if (std::u16string_view ref = wide_view(referrer); !ref.empty()) {
    std::u16string line = u"Referer: ";
    line += ref;
    if (!parse_headers(line, request->headers)) return nullptr;
  }
  if (accept_types && accept_types[0]) {
    std::u16string line = u"Accept: ";
    for (size_t i = 0; accept_types[i]; ++i) {
      if (i) line += u", ";
      line += wide_view(accept_types[i]);
    }
    if (!parse_headers(line, request->headers)) return nullptr;
  }
  return register_handle(std::move(request));
}

bool set_credentials(Handle handle, uint32_t auth_targets, uint32_t auth_scheme,
                     const char16_t* user_name, const char16_t* password, void*) {
  Request* r = lookup<Request>(handle, Kind::kRequest);
  if (!r || r->phase != Request::Phase::kOpen || auth_scheme != kAuthSchemeBasic || !user_name) {
    return false;
  }
  std::string user = narrow(wide_view(user_name));
  std::string pass = narrow(wide_view(password));
  if (auth_targets == kAuthTargetServer) {
    r->user = std::move(user);
    r->password = std::move(pass);
    r->server_credentials = true;
  } else if (auth_targets == kAuthTargetProxy) {
    r->proxy_user = std::move(user);
    r->proxy_password = std::move(pass);
    r->proxy_credentials = true;
  } else {
    return false;
  }
  return true;
}

bool set_option(Handle handle, uint32_t option, const void* buffer, uint32_t buffer_length) {
  Request* r = lookup<Request>(handle, Kind::kRequest);
  if (!r || r->phase != Request::Phase::kOpen || !buffer || buffer_length != sizeof(uint32_t)) {
    return false;
  }
  uint32_t value;
  std::memcpy(&value, buffer, sizeof value);
  switch (option) {
    case kOptionDisableFeature:
      if (value == 0 || (value & ~(kDisableCookies | kDisableRedirects | kDisableKeepAlive))) {
        return false;
      }
      if (value & kDisableCookies) r->cookies_disabled = true;
      if (value & kDisableRedirects) r->redirects_disabled = true;
      if (value & kDisableKeepAlive) r->keep_alive_disabled = true;
      return true;
    case kOptionRedirectPolicy:
      if (value != kRedirectPolicyDisallowHttpsToHttp && value != kRedirectPolicySameOrigin) {
        return false;
      }
      r->redirects_on_origin_only = value == kRedirectPolicySameOrigin;
      return true;
    case kOptionReceiveResponseTimeout:
      r->receive_response_ms = static_cast<int32_t>(std::min<uint32_t>(value, INT32_MAX));
      return true;
    case kOptionEnableFeature:
      // Revocation checking: the TLS library checks what the system store
      // provides; the request is accepted like WinHTTP accepts it.
      return value == kEnableSslRevocation;
    default:
      return false;
  }
}

bool query_option(Handle handle, uint32_t option, void* buffer, uint32_t* buffer_length) {
  Request* r = lookup<Request>(handle, Kind::kRequest);
  if (!r || option != kOptionRedirectRefused || r->phase != Request::Phase::kReceived || !buffer ||
      !buffer_length || *buffer_length != sizeof(uint32_t)) {
    return false;
  }
  const uint32_t value = r->redirect_refused ? 1 : 0;
  std::memcpy(buffer, &value, sizeof value);
  return true;
}

bool add_request_headers(Handle handle, const char16_t* headers, uint32_t headers_length,
                         uint32_t) {
  Request* r = lookup<Request>(handle, Kind::kRequest);
  if (!r || r->phase != Request::Phase::kOpen || !headers) return false;
  return parse_headers(wide_view(headers, headers_length), r->headers);
}

bool send_request(Handle handle, const char16_t* headers, uint32_t headers_length,
                  const void* optional, uint32_t optional_length, uint32_t total_length,
                  uintptr_t) {
  Request* r = lookup<Request>(handle, Kind::kRequest);
  if (!r || r->phase != Request::Phase::kOpen) return false;
  // More data than the optional buffer would need WinHttpWriteData, which
  // this stand-in does not offer.
  if (total_length != optional_length || (optional_length > 0 && !optional)) return false;
  if (headers && headers_length != 0) {
    if (!parse_headers(wide_view(headers, headers_length), r->headers)) return false;
  }
  if (optional_length > 0) r->body.assign(static_cast<const char*>(optional), optional_length);
  // The transfer's bounds run from here, redirect hops included.
  if (const int32_t receive_ms = r->timeouts.receive_ms; receive_ms > 0) {
    r->deadline =
        Clock::now() + std::chrono::milliseconds(int64_t{kTransferDeadlineFactor} * receive_ms);
  }
  if (!setup_transfer(*r)) return false;
  r->phase = Request::Phase::kSent;
  pump(*r, [r] { return r->connected || r->headers_final; });
  // Once the request and its body are written (or the server has answered),
  // the send is done: a transfer that the answer ended (a refused redirect,
  // no HTTP at all) fails the receive, also when the answer came so quickly
  // that it ended the transfer before this call was back.
  long written = 0;
  const bool request_written =
      r->upload_done && curl_easy_getinfo(r->easy, CURLINFO_REQUEST_SIZE, &written) == CURLE_OK &&
      written > 0;
  return r->headers_final || !r->done || r->succeeded || r->header_bytes > 0 || request_written;
}

bool receive_response(Handle handle, void*) {
  Request* r = lookup<Request>(handle, Kind::kRequest);
  if (!r || r->phase == Request::Phase::kOpen) return false;
  pump(
      *r, [r] { return r->headers_final; }, r->receive_response_ms);
  if (!r->headers_final) return false;
  r->phase = Request::Phase::kReceived;
  return true;
}

bool query_data_available(Handle handle, uint32_t* bytes_available) {
  Request* r = lookup<Request>(handle, Kind::kRequest);
  if (!r || r->phase != Request::Phase::kReceived || !bytes_available) return false;
  pump(*r, [r] { return r->buffered() > 0; });
  if (r->buffered() > 0) {
    *bytes_available = static_cast<uint32_t>(std::min<size_t>(r->buffered(), UINT32_MAX));
  } else {
    // A transfer that broke off reports a byte to read, so that the read
    // that follows reports the failure.
    *bytes_available = r->succeeded ? 0 : 1;
  }
  return true;
}

bool read_data(Handle handle, void* buffer, uint32_t bytes_to_read, uint32_t* bytes_read) {
  Request* r = lookup<Request>(handle, Kind::kRequest);
  if (!r || r->phase != Request::Phase::kReceived || !bytes_read ||
      (bytes_to_read > 0 && !buffer)) {
    return false;
  }
  *bytes_read = 0;
  if (bytes_to_read == 0) return true;
  pump(*r, [r] { return r->buffered() > 0; });
  if (r->buffered() == 0) return r->succeeded;
  const size_t n = std::min<size_t>(bytes_to_read, r->buffered());
  std::memcpy(buffer, r->data.data() + r->data_pos, n);
  r->data_pos += n;
  if (r->data_pos == r->data.size()) {
    r->data.clear();
    r->data_pos = 0;
  }
  *bytes_read = static_cast<uint32_t>(n);
  return true;
}

bool query_headers(Handle handle, uint32_t info_level, const char16_t*, void* buffer,
                   uint32_t* buffer_length, uint32_t*) {
  Request* r = lookup<Request>(handle, Kind::kRequest);
  if (!r || !r->headers_final || info_level != kQueryRawHeadersCrlf || !buffer_length) {
    return false;
  }
  if (r->final_headers_wide.empty()) r->final_headers_wide = widen_ansi(r->final_headers);
  const std::u16string& text = r->final_headers_wide;
  const size_t needed = (text.size() + 1) * sizeof(char16_t);
  if (needed > UINT32_MAX) return false;
  if (!buffer || *buffer_length < needed) {
    *buffer_length = static_cast<uint32_t>(needed);
    return false;
  }
  std::memcpy(buffer, text.c_str(), needed);
  *buffer_length = static_cast<uint32_t>(needed - sizeof(char16_t));
  return true;
}

bool close_handle(Handle handle) {
  {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    if (!handle || r.live.erase(handle) == 0) return false;
  }
  delete handle;
  return true;
}

}  // namespace pianzhou::winhttp
