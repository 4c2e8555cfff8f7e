/*
 * These tests drive the winhttp functions against in-process loopback servers and proxies, then
 * check the bytes each server or proxy recorded and what came back to the caller. The helper run
 * makes one exchange in a fixed call order: crack_url, open, set_timeouts, connect, open_request,
 * credentials and options, add_request_headers, send_request, receive_response, then the read loop
 * and the raw-header query. It records in an Outcome how far that order got. Each test fills an
 * Exchange with designated initializers, and each WinHttpTest gets a fresh LoopbackServer.
 * WinHttpTlsTest shares two certificate sets across its suite, and ScopedEnvironment puts back the
 * environment variables it changes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/winhttp/winhttp.h"
#include "platform/winhttp/winhttp_testing.h"
#include "support/loopback_server.h"

namespace pianzhou::winhttp {
namespace {

using namespace std::chrono_literals;
using testing::base64;
using testing::LoopbackProxy;
using testing::LoopbackServer;
using testing::Reply;
using testing::TestCertificates;

// UTF-8 (ASCII and the BMP) to UTF-16.
std::u16string wide(std::string_view utf8) {
  // The lead byte alone sets the length, and continuation bytes are read without checking the end
  // of the view, so the input must be well-formed UTF-8 within the BMP. For example, 片 is E7 89
  // 87, which gives (0x7 << 12) | (0x09 << 6) | 0x07 = 0x7247.
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    // next(k) keeps the low six payload bits of the k-th continuation byte after the lead byte.
    auto next = [&](size_t k) { return static_cast<char16_t>(utf8[i + k] & 0x3F); };
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      i += 1;
    } else if (b < 0xE0) {
      // A two-byte form takes five bits from the lead byte and six from the next: é is C3 A9,
      // giving (0x03 << 6) | 0x29 = 0xE9.
      out += static_cast<char16_t>(((b & 0x1F) << 6) | next(1));
      i += 2;
    } else {
      out += static_cast<char16_t>(((b & 0x0F) << 12) | (next(1) << 6) | next(2));
      i += 3;
    }
  }
  return out;
}

// One exchange, step by step as http_fetch makes it.
struct Exchange {
  // UTF-8, turned into UTF-16 by wide before crack_url sees it.
  std::string url{};
  std::u16string verb = u"GET";
  // One block of CRLF-separated lines, handed whole to add_request_headers; it is added even when
  // empty.
  std::u16string headers{};
  std::string body{};
  std::string proxy{};  // proxy list; "" for none
  // An empty user or proxy_user skips the matching set_credentials call; both kinds use Basic
  // only.
  std::u16string user{}, password{}, proxy_user{}, proxy_password{};
  bool disable_cookies = false;
  bool disable_redirects = false;
  uint32_t redirect_policy = 0;  // 0: left at the default
  // Used for all four values given to set_timeouts on the session.
  int32_t timeout_ms = 30000;
  std::chrono::milliseconds reader_pause{0};  // the reader's own wait after its first read
};

// The flags mark stages of run in order. A later flag can be true only if the earlier ones are, so
// a test can tell which stage stopped the exchange.
struct Outcome {
  bool opened = false;  // crack, open, connect and open_request all worked
  // Result of send_request; false also when no connection could be made.
  bool sent = false;
  // Set only when sent is true and receive_response succeeded.
  bool received = false;
  // read_data failed partway through the body; body then keeps every piece read before the
  // failure.
  bool read_failed = false;
  // Taken from kOptionRedirectRefused after a successful receive; nonzero means a redirect was
  // reported as the final response instead of being followed.
  bool redirect_refused = false;
  std::string body;
  // The final response's head as kQueryRawHeadersCrlf gives it, without the terminating zero.
  std::u16string raw_headers;
};

// The first failing step stops the exchange. Every handle opened after the session is closed on
// the way out, and the returned Outcome reflects how far the calls got.
Outcome run(const Exchange& x) {
  Outcome out;
  std::u16string url = wide(x.url);
  UrlComponents parts;
  // Every length is set to kLengthTerminated before cracking. Afterwards each field is read as a
  // pointer and length into url, so url has to outlive host and path.
  parts.scheme_length = parts.host_name_length = parts.url_path_length = parts.extra_info_length =
      kLengthTerminated;
  if (!crack_url(url.c_str(), static_cast<uint32_t>(url.size()), 0, &parts)) return out;
  // Decides whether open_request gets kFlagSecure; the port comes from the cracked URL.
  const bool secure = parts.scheme_kind == kSchemeHttps;
  std::u16string host(parts.host_name, parts.host_name_length);
  // The query sits in extra_info and is added back after the path. For example, "/page" plus
  // "?x=1" gives the "/page?x=1" that SendsExactlyTheGivenHeaders expects on the request line. An
  // empty path becomes "/".
  std::u16string path = parts.url_path_length == 0
                            ? u"/"
                            : std::u16string(parts.url_path, parts.url_path_length) +
                                  std::u16string(parts.extra_info, parts.extra_info_length);
  std::u16string proxy = wide(x.proxy);
  // An empty list means no-proxy access. Any other list is handed over unchanged, so list syntax
  // is checked by open itself.
  Handle session = open(nullptr, proxy.empty() ? kAccessTypeNoProxy : kAccessTypeNamedProxy,
                        proxy.c_str(), nullptr, 0);
  if (!session) return out;
  Handle connection = nullptr, request = nullptr;
  // The && chain stops at the first failure and leaves the later handles null. opened is set only
  // when all three calls worked.
  if (set_timeouts(session, x.timeout_ms, x.timeout_ms, x.timeout_ms, x.timeout_ms) &&
      (connection = connect(session, host.c_str(), parts.port, 0)) &&
      (request = open_request(connection, x.verb.c_str(), path.c_str(), nullptr, nullptr, nullptr,
                              secure ? kFlagSecure : 0))) {
    out.opened = true;
    if (!x.user.empty()) {
      EXPECT_TRUE(set_credentials(request, kAuthTargetServer, kAuthSchemeBasic, x.user.c_str(),
                                  x.password.c_str(), nullptr));
    }
    if (!x.proxy_user.empty()) {
      EXPECT_TRUE(set_credentials(request, kAuthTargetProxy, kAuthSchemeBasic, x.proxy_user.c_str(),
                                  x.proxy_password.c_str(), nullptr));
    }
    // One variable carries both feature bits. Each bit is set in its own kOptionDisableFeature
    // call, and only when the Exchange asks for it.
    uint32_t value = kDisableCookies;
    if (x.disable_cookies) {
      EXPECT_TRUE(set_option(request, kOptionDisableFeature, &value, sizeof value));
    }
    value = kDisableRedirects;
    if (x.disable_redirects) {
      EXPECT_TRUE(set_option(request, kOptionDisableFeature, &value, sizeof value));
    }
    // Zero skips the call, so tests of the default policy never set kOptionRedirectPolicy.
    if (x.redirect_policy != 0) {
      EXPECT_TRUE(
          set_option(request, kOptionRedirectPolicy, &x.redirect_policy, sizeof x.redirect_policy));
    }
    // An empty block is passed with kLengthTerminated. Otherwise the length is counted in char16_t
    // units, so a block need not end in CRLF.
    EXPECT_TRUE(add_request_headers(
        request, x.headers.c_str(),
        x.headers.empty() ? kLengthTerminated : static_cast<uint32_t>(x.headers.size()),
        kAddRequestFlagAdd));
    // The whole body goes with the send call, with the total length equal to its size, so nothing
    // is written after send_request.
    const auto body_size = static_cast<uint32_t>(x.body.size());
    out.sent = send_request(request, nullptr, 0, x.body.data(), body_size, body_size, 0);
    out.received = out.sent && receive_response(request, nullptr);
    if (out.received) {
      // The refused flag is queried as a four-byte value, and its size is passed in and out.
      uint32_t refused = 0, refused_size = sizeof refused;
      EXPECT_TRUE(query_option(request, kOptionRedirectRefused, &refused, &refused_size));
      out.redirect_refused = refused != 0;
      uint32_t available = 0;
      // Each pass asks how many bytes are ready and reads exactly that many. The loop ends when
      // zero bytes are available, which marks the end of the body, or when the query itself fails.
      while (query_data_available(request, &available) && available > 0) {
        std::string piece(available, '\0');
        uint32_t got = 0;
        if (!read_data(request, piece.data(), available, &got)) {
          out.read_failed = true;
          break;
        }
        // Only got bytes are kept; read_data may deliver fewer than were reported as available.
        out.body.append(piece, 0, got);
        // body.size() == got holds right after the first piece, so the reader pauses once, before
        // asking for more.
        if (x.reader_pause.count() > 0 && out.body.size() == got) {
          std::this_thread::sleep_for(x.reader_pause);
        }
      }
      uint32_t size = 0;
      // The first call, with a null buffer, only learns the size in bytes. Halving it gives
      // char16_t units, terminator included. After the second call, size no longer counts the
      // terminator. For example, a 10-character head reports 22 bytes, gets an 11-unit buffer,
      // then reports 20 bytes, and substr keeps 10 characters.
      query_headers(request, kQueryRawHeadersCrlf, nullptr, nullptr, &size, nullptr);
      std::u16string buffer(size / 2, u'\0');
      if (query_headers(request, kQueryRawHeadersCrlf, nullptr, buffer.data(), &size, nullptr)) {
        out.raw_headers = buffer.substr(0, size / 2);
      }
    }
  }
  // request and connection may still be null here; close_handle on null only returns false, as
  // RejectsMalformedRequestParts checks.
  close_handle(request);
  close_handle(connection);
  close_handle(session);
  return out;
}

std::string host_line(const LoopbackServer& server) {
  return "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
}

// Each test gets its own server, so routes and recorded requests start empty.
class WinHttpTest : public ::testing::Test {
 protected:
  LoopbackServer server;
};

// The whole request head is compared byte for byte: request line, Host, then only the caller's
// lines, with a missing final CRLF supplied and a blank line closing the head.
TEST_F(WinHttpTest, SendsExactlyTheGivenHeaders) {
  server.route("/page?x=1", Reply::ok("hello"));
  struct Case {
    std::u16string given;
    std::string sent;  // after the Host line
  };
  const Case cases[] = {
      {u"", "\r\n"},
      {u"User-Agent: x\r\nAccept: a/b\r\nX-Test: 1",
       "User-Agent: x\r\nAccept: a/b\r\nX-Test: 1\r\n\r\n"},
      {u"Accept-Encoding: gbk, GB2312\r\nCookie: a=1; b=2\r\n",
       "Accept-Encoding: gbk, GB2312\r\nCookie: a=1; b=2\r\n\r\n"},
      // Empty lines are skipped; an empty value is sent as an empty value.
      {u"X-A: 1\r\n\r\nX-Empty:\r\n", "X-A: 1\r\nX-Empty:\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sent));
    // Cleared per case so requests()[0] is this case's request alone.
    server.clear_requests();
    Outcome out = run({.url = server.url("/page?x=1"), .headers = c.given});
    ASSERT_TRUE(out.received);
    EXPECT_EQ(out.body, "hello");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Comparing the whole head makes any header the layer added on its own fail the case.
    EXPECT_EQ(requests[0].head, "GET /page?x=1 HTTP/1.1\r\n" + host_line(server) + c.sent);
  }
}

TEST_F(WinHttpTest, RejectsMalformedRequestParts) {
  Handle session = open(nullptr, kAccessTypeNoProxy, u"", nullptr, 0);
  ASSERT_NE(session, nullptr);
  // Timeouts: 0 and -1 wait without limit; other negative values are refused.
  EXPECT_TRUE(set_timeouts(session, 0, -1, 0, -1));
  // -2 is the first negative value not in the unlimited set, so the call fails.
  EXPECT_FALSE(set_timeouts(session, 1000, -2, 1000, 1000));
  EXPECT_FALSE(set_timeouts(nullptr, 1000, 1000, 1000, 1000));
  // An empty host, a host holding a slash and a host holding a space are each refused at connect.
  EXPECT_EQ(connect(session, u"", 80, 0), nullptr);
  EXPECT_EQ(connect(session, u"a/b", 80, 0), nullptr);
  EXPECT_EQ(connect(session, u"a b", 80, 0), nullptr);
  Handle connection = connect(session, u"127.0.0.1", server.port(), 0);
  ASSERT_NE(connection, nullptr);
  // A verb that carries CRLF and more request text is refused, so it cannot add lines to the head.
  EXPECT_EQ(open_request(connection, u"GET / HTTP/1.1\r\nX:", u"/", nullptr, nullptr, nullptr, 0),
            nullptr);
  // Only the default version is accepted; naming HTTP/2 makes open_request fail.
  EXPECT_EQ(open_request(connection, u"GET", u"/", u"HTTP/2", nullptr, nullptr, 0), nullptr);
  Handle request = open_request(connection, u"GET", u"/", nullptr, nullptr, nullptr, 0);
  ASSERT_NE(request, nullptr);
  // A line without a colon, and a name holding a space, are both refused.
  EXPECT_FALSE(add_request_headers(request, u"no colon here", kLengthTerminated, 0));
  EXPECT_FALSE(add_request_headers(request, u"Bad Name: 1", kLengthTerminated, 0));
  // Letters outside ASCII make no token, whatever the locale calls them.
  EXPECT_FALSE(add_request_headers(request, u"\u4E2D: 1", kLengthTerminated, 0));    // 中
  EXPECT_FALSE(add_request_headers(request, u"X-\u00E9: 1", kLengthTerminated, 0));  // é
  uint32_t value = 1;
  // An unknown option number, a value shorter than four bytes, and a feature bit outside the known
  // set each fail.
  EXPECT_FALSE(set_option(request, 12345, &value, sizeof value));
  EXPECT_FALSE(set_option(request, kOptionDisableFeature, &value, 2));
  value = 0x100;
  EXPECT_FALSE(set_option(request, kOptionDisableFeature, &value, sizeof value));
  value = kEnableSslRevocation;
  EXPECT_TRUE(set_option(request, kOptionEnableFeature, &value, sizeof value));
  EXPECT_FALSE(set_credentials(request, kAuthTargetServer, 2 /* NTLM */, u"u", u"p", nullptr));
  // Nothing can be read before a response exists.
  uint32_t size = 0;
  EXPECT_FALSE(query_headers(request, kQueryRawHeadersCrlf, nullptr, nullptr, &size, nullptr));
  EXPECT_FALSE(receive_response(request, nullptr));
  EXPECT_TRUE(close_handle(request));
  // A second close of the same handle fails, and so does closing null.
  EXPECT_FALSE(close_handle(request));
  EXPECT_FALSE(close_handle(nullptr));
  EXPECT_TRUE(close_handle(connection));
  EXPECT_TRUE(close_handle(session));
  // None of the calls above reached the server.
  EXPECT_TRUE(server.requests().empty());
}

// A raw space, a non-ASCII character and a double quote are percent-encoded, while the %XX escapes
// already in the query pass through unchanged and are not encoded a second time.
TEST_F(WinHttpTest, EscapesUnsafePathCharacters) {
  server.route("/a%20b/%E7%89%87?q=%C6%AC&x=%22", Reply::ok("ok"));
  // wide turns the literal into UTF-16, and the layer sends 片 as its UTF-8 bytes, %E7%89%87.
  Outcome out = run({.url = server.url("/a b/\u7247?q=%C6%AC&x=\"")});  // 片
  ASSERT_TRUE(out.received);
  EXPECT_EQ(out.body, "ok");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/a%20b/%E7%89%87?q=%C6%AC&x=%22");
}

// The route echoes method, Content-Length and body, so each case shows exactly what went out. POST
// and PUT carry Content-Length even when empty; GET, DELETE, OPTIONS and TRACE without a body
// carry none. HEAD gets no body back.
TEST_F(WinHttpTest, SendsTheVerbAndBody) {
  server.route("/v", [](const testing::RecordedRequest& r) {
    return Reply::ok(r.method + "|" + r.header("Content-Length") + "|" + r.body);
  });
  struct Case {
    std::u16string verb;
    std::string body;
    std::string expected;  // what the server saw; "" for a response without body
  };
  // The PUT case with "x\0y" shows the body is sent by length, with its zero byte kept.
  const Case cases[] = {
      {u"GET", "", "GET||"},
      {u"POST", "a=1&b=%D6%D0", "POST|12|a=1&b=%D6%D0"},
      {u"POST", "", "POST|0|"},
      {u"PUT", "", "PUT|0|"},
      {u"PUT", std::string("x\0y", 3), std::string("PUT|3|x\0y", 9)},
      {u"DELETE", "", "DELETE||"},
      {u"OPTIONS", "", "OPTIONS||"},
      {u"TRACE", "", "TRACE||"},
      {u"HEAD", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.verb.begin(), c.verb.end()));
    server.clear_requests();
    Outcome out = run({.url = server.url("/v"), .verb = c.verb, .body = c.body});
    ASSERT_TRUE(out.received);
    EXPECT_EQ(out.body, c.expected);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // No header of libcurl's own besides Host and Content-Length.
    EXPECT_EQ(requests[0].header("Content-Type"), "");
    EXPECT_EQ(requests[0].header("Accept"), "");
    EXPECT_EQ(requests[0].header("Expect"), "");
    EXPECT_EQ(requests[0].header("User-Agent"), "");
  }
}

// /a redirects with a relative Location and /b with an absolute one. Three requests reach the
// server, and raw_headers holds only the last response's head.
TEST_F(WinHttpTest, FollowsRedirectsAndReportsTheLastResponse) {
  server.route("/a", Reply::redirect("/b", "302 Found", "Set-Cookie: hop=1\r\n"));
  server.route("/b", Reply::redirect(server.url("/c"), "301 Moved Permanently"));
  server.route("/c", Reply::ok("C", "X-Last: yes\r\n"));
  Outcome out = run({.url = server.url("/a")});
  ASSERT_TRUE(out.received);
  EXPECT_EQ(out.body, "C");
  EXPECT_EQ(out.raw_headers, u"HTTP/1.1 200 OK\r\nX-Last: yes\r\nContent-Length: 1\r\n\r\n");
  EXPECT_EQ(server.requests().size(), 3u);

  server.clear_requests();
  // With redirects disabled, the 302 itself is the final response: its head is reported and its
  // empty body read.
  out = run({.url = server.url("/a"), .disable_redirects = true});
  ASSERT_TRUE(out.received);
  EXPECT_EQ(out.body, "");
  EXPECT_EQ(out.raw_headers,
            u"HTTP/1.1 302 Found\r\nLocation: /b\r\nSet-Cookie: hop=1\r\n"
            u"Content-Length: 0\r\n\r\n");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(WinHttpTest, RefusesRedirectsToOtherSchemesAndLoops) {
  // A redirect's body is never read: an endless one holds nothing up.
  server.route("/with-body", Reply::raw("HTTP/1.1 302 Found\r\nLocation: /target\r\n"
                                        "Content-Length: 20\r\n\r\n<a href=/target>x</a>"));
  server.route("/target", Reply::ok("target"));
  EXPECT_EQ(run({.url = server.url("/with-body")}).body, "target");
  server.route("/endless-body",
               Reply::raw("HTTP/1.1 302 Found\r\nLocation: /target\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n")
                   .repeat("1000\r\n" + std::string(4096, 'r') + "\r\n", Reply::kForever));
  EXPECT_EQ(run({.url = server.url("/endless-body")}).body, "target");

  server.clear_requests();
  // Four targets use schemes other than http and are refused after one request each. /loop
  // redirects to itself until the hop limit.
  const char* targets[] = {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/",
                           "data:text/plain,x", "/loop"};
  server.route("/loop", Reply::redirect("/loop"));
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    server.route("/r", Reply::redirect(target));
    Outcome out = run({.url = server.url("/r")});
    EXPECT_TRUE(out.sent);
    // A refused or endless redirect fails the receive, never the send.
    EXPECT_FALSE(out.received);
  }
  // One request for each refused target; the loop stops after ten hops.
  EXPECT_EQ(server.requests().size(), 4u + 1u + 10u);
}

// Under the same-origin policy redirects on the first URL's scheme, host
// and port are followed as any are; one anywhere else is the last response,
// and nothing goes where it points.
TEST_F(WinHttpTest, SameOriginPolicyMakesNoRedirectOffTheFirstOrigin) {
  // Each case starts from a URL on this server. The other server only counts connections, so any
  // request that reached it would show at the end.
  LoopbackServer other;
  other.route("/x", Reply::ok("other"));
  const std::string port = std::to_string(server.port());
  server.route("/film", Reply::ok("film"));
  // No space after "Location:"; the value is still taken as /film.
  server.route("/bare", Reply::raw("HTTP/1.1 302 Found\r\nLocation:/film\r\n"
                                   "Content-Length: 0\r\n\r\n"));
  server.route("/upper",
               Reply::redirect("http://LOCALHOST:" + port + "/film", "307 Temporary Redirect"));
  // A name under .localhost reaches this machine without a lookup.
  server.route("/upper-i", Reply::redirect("http://FILM.LOCALHOST:" + port + "/film"));
  server.route("/away", Reply::redirect(other.url("/x"), "302 Found"));
  server.route("/to-https", Reply::redirect("https://127.0.0.1:" + port + "/film"));
  server.route("/to-ftp", Reply::redirect("ftp://127.0.0.1:" + port + "/film"));
  server.route("/loop", Reply::redirect("/loop"));
  struct Case {
    std::string url;
    bool received;
    bool refused;
    const char* body;
  } cases[] = {
      {server.url("/bare"), true, false, "film"},
      {"http://localhost:" + port + "/upper", true, false, "film"},
      {"http://film.localhost:" + port + "/upper-i", true, false, "film"},
      {server.url("/away"), true, true, ""},
      {server.url("/to-https"), true, true, ""},
      {server.url("/to-ftp"), true, true, ""},
      {server.url("/loop"), false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const Outcome out = run({.url = c.url, .redirect_policy = kRedirectPolicySameOrigin});
    EXPECT_EQ(out.received, c.received);
    EXPECT_EQ(out.redirect_refused, c.refused);
    EXPECT_EQ(out.body, c.body);
    if (c.refused) {
      EXPECT_EQ(out.raw_headers.substr(0, 12), u"HTTP/1.1 302");
    }
  }
  // Even the refused /away case never connected to the other server.
  EXPECT_EQ(other.connections(), 0u);
  // The default policy follows the same redirect away; no policy lets https
  // go down to http.
  EXPECT_EQ(run({.url = server.url("/away")}).body, "other");
  Handle session = open(nullptr, kAccessTypeNoProxy, u"", nullptr, 0);
  Handle connection = connect(session, u"127.0.0.1", server.port(), 0);
  Handle request = open_request(connection, u"GET", u"/", nullptr, nullptr, nullptr, 0);
  // Policy value 2 is refused outright; the comment above gives the reason tested here.
  const uint32_t always = 2;
  EXPECT_FALSE(set_option(request, kOptionRedirectPolicy, &always, sizeof always));
  close_handle(request);
  close_handle(connection);
  close_handle(session);
}

// The engine stores the Set-Cookie from the 302 and sends it on the hop to /check. With cookies
// disabled, nothing is stored or sent.
TEST_F(WinHttpTest, CookieEngineCarriesCookiesAcrossRedirectsUnlessDisabled) {
  server.route("/set", Reply::redirect("/check", "302 Found", "Set-Cookie: sid=abc; path=/\r\n"));
  server.route("/check", [](const testing::RecordedRequest& r) {
    return Reply::ok("cookie=" + r.header("Cookie"));
  });
  Outcome on = run({.url = server.url("/set")});
  ASSERT_TRUE(on.received);
  EXPECT_EQ(on.body, "cookie=sid=abc");
  Outcome off = run({.url = server.url("/set"), .disable_cookies = true});
  ASSERT_TRUE(off.received);
  EXPECT_EQ(off.body, "cookie=");
  // A cookie engine lives only as long as its request.
  Outcome fresh = run({.url = server.url("/check")});
  EXPECT_EQ(fresh.body, "cookie=");
}

// With a body, Content-Type and a body are sent each time, so the echo shows whether the hop kept
// the method, body and header. 301, 302 and 303 turn POST into a bare GET; 307 and 308 keep all
// three. PUT survives 302, but 303 turns it into GET. HEAD stays HEAD with no body.
TEST_F(WinHttpTest, RedirectsChangeTheMethodAsBrowsersDo) {
  server.route("/echo", [](const testing::RecordedRequest& r) {
    return Reply::ok(r.method + "|" + r.body + "|" + r.header("Content-Type"));
  });
  struct Case {
    std::u16string verb;
    const char* status;
    std::string expected;  // at /echo; "" for HEAD
  };
  const Case cases[] = {
      {u"POST", "301 Moved Permanently", "GET||"},
      {u"POST", "302 Found", "GET||"},
      {u"POST", "303 See Other", "GET||"},
      {u"POST", "307 Temporary Redirect", "POST|a=1|text/plain"},
      {u"POST", "308 Permanent Redirect", "POST|a=1|text/plain"},
      {u"PUT", "302 Found", "PUT|a=1|text/plain"},
      {u"PUT", "303 See Other", "GET||"},
      {u"HEAD", "303 See Other", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    server.route("/go", Reply::redirect("/echo", c.status));
    Outcome out = run({.url = server.url("/go"),
                       .verb = c.verb,
                       .headers = u"Content-Type: text/plain",
                       .body = c.verb == u"HEAD" ? "" : "a=1"});
    ASSERT_TRUE(out.received);
    EXPECT_EQ(out.body, c.expected);
  }
  // Other 3xx codes are responses, not redirects.
  server.route("/multiple", Reply::redirect("/echo", "300 Multiple Choices"));
  Outcome out = run({.url = server.url("/multiple")});
  ASSERT_TRUE(out.received);
  EXPECT_EQ(out.raw_headers.substr(0, 12), u"HTTP/1.1 300");
}

// The route echoes Authorization and Cookie on both servers, so each hop shows which of them
// travelled.
TEST_F(WinHttpTest, KeepsCredentialsAndCallerCookiesToTheFirstOrigin) {
  LoopbackServer other;
  auto echo = [](const testing::RecordedRequest& r) {
    return Reply::ok("auth=" + r.header("Authorization") + "|cookie=" + r.header("Cookie"));
  };
  server.route("/echo", echo);
  other.route("/echo", echo);
  server.route("/same", Reply::redirect("/echo", "302 Found", "Set-Cookie: sid=abc\r\n"));
  server.route("/away",
               Reply::redirect(other.url("/echo"), "302 Found", "Set-Cookie: sid=abc\r\n"));

  Outcome same =
      run({.url = server.url("/same"), .headers = u"Cookie: a=1", .user = u"u", .password = u"p"});
  // On the same origin, Basic credentials follow the hop, and the engine's cookie is merged with
  // the caller's into "sid=abc; a=1", engine cookie first.
  EXPECT_EQ(same.body, "auth=Basic " + base64("u:p") + "|cookie=sid=abc; a=1");
  // One Cookie line only.
  const std::string head = server.requests().back().head;
  // find equal to rfind means the head has no second Cookie line; the body check above shows there
  // is one.
  EXPECT_EQ(head.find("Cookie:"), head.rfind("Cookie:"));

  Outcome away = run({.url = server.url("/away"),
                      .headers = u"Cookie: a=1\r\nAuthorization: Bearer t",
                      .user = u"u",
                      .password = u"p"});
  // The engine's cookie goes on: cookies belong to a host, whatever its port.
  EXPECT_EQ(away.body, "auth=|cookie=sid=abc");
}

TEST_F(WinHttpTest, SendsBasicCredentials) {
  server.route("/auth", [](const testing::RecordedRequest& r) {
    return Reply::ok(r.header("Authorization"));
  });
  // The password's colon is kept as is: the credential is base64 of "user:p:w", split only at the
  // first colon by convention.
  Outcome out = run({.url = server.url("/auth"), .user = u"user", .password = u"p:w"});
  ASSERT_TRUE(out.received);
  EXPECT_EQ(out.body, "Basic " + base64("user:p:w"));
}

TEST_F(WinHttpTest, UsesTheProxyEntryForTheRequestScheme) {
  LoopbackProxy proxy;
  server.route("/p", Reply::ok("through"));
  const std::string a = proxy.address();
  struct Case {
    std::string list;
    bool via_proxy;
  };
  const Case cases[] = {
      {"http=" + a, true},
      {a, true},
      {"http://" + a, true},
      {"https=127.0.0.1:1;http=" + a, true},
      {"https=127.0.0.1:1 " + a, true},
      {"https=" + a, false},
      {"socks=127.0.0.1:1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    size_t before = proxy.requests().size();
    Outcome out = run({.url = server.url("/p"), .proxy = c.list});
    ASSERT_TRUE(out.received);
    EXPECT_EQ(out.body, "through");
    EXPECT_EQ(proxy.requests().size() - before, c.via_proxy ? 1u : 0u);
  }
  auto seen = proxy.requests();
  ASSERT_FALSE(seen.empty());
  // Through a proxy, the request target is the absolute URL. Without proxy credentials there is no
  // Proxy-Authorization line, and no Proxy-Connection line is added.
  EXPECT_EQ(seen[0].target, server.url("/p"));
  EXPECT_EQ(seen[0].header("Proxy-Authorization"), "");
  EXPECT_EQ(seen[0].header("Proxy-Connection"), "");

  // An empty list, port 0, a port above 65535, a non-numeric port, and a host with a space and a
  // slash each make open fail.
  for (const char* bad : {"", "127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1:x", "a b/c:80"}) {
    SCOPED_TRACE(bad);
    std::u16string list = wide(bad);
    EXPECT_EQ(open(nullptr, kAccessTypeNamedProxy, list.c_str(), nullptr, 0), nullptr);
  }
}

TEST_F(WinHttpTest, SendsProxyCredentials) {
  LoopbackProxy proxy;
  proxy.require_credentials("pu", "pp");
  server.route("/p", Reply::ok("through"));
  // Without credentials the proxy's 407 is still a received response, reported in raw_headers.
  Outcome refused = run({.url = server.url("/p"), .proxy = proxy.address()});
  ASSERT_TRUE(refused.received);
  EXPECT_EQ(refused.raw_headers.substr(0, 12), u"HTTP/1.1 407");
  Outcome out = run({.url = server.url("/p"),
                     .proxy = proxy.address(),
                     .proxy_user = u"pu",
                     .proxy_password = u"pp"});
  ASSERT_TRUE(out.received);
  EXPECT_EQ(out.body, "through");
  EXPECT_EQ(proxy.requests().back().header("Proxy-Authorization"), "Basic " + base64("pu:pp"));
}

// In each case the head arrives whole, so receive succeeds. The failure then shows in read_data,
// after every byte that came before it has been handed out.
TEST_F(WinHttpTest, ReportsATransferThatBreaksAfterTheHeaders) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
  struct Case {
    const char* name;
    Reply reply;
    std::string body_before_failure;
  };
  const Case cases[] = {
      {"drop after headers", Reply::raw(head).close(), ""},
      {"truncated body", Reply::raw(head + "0123456789").close(), "0123456789"},
      {"bad chunking",
       Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\nzz\r\n"),
       "abcde"},
      {"chunked body cut short",
       Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab").close(), "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("/broken", c.reply);
    Outcome out = run({.url = server.url("/broken")});
    ASSERT_TRUE(out.received);
    EXPECT_TRUE(out.read_failed);
    EXPECT_EQ(out.body, c.body_before_failure);
  }
}

// None of these is a failure: zero bytes are kept by length, the chunk extension and trailer are
// dropped, an HTTP/1.0 body runs until close, an empty body reads as empty, and a gzip body comes
// back as its raw bytes.
TEST_F(WinHttpTest, ReadsBodiesOfEveryShape) {
  std::string zeros("a\0b\0\0c", 6);
  struct Case {
    const char* name;
    Reply reply;
    std::string body;
  };
  const Case cases[] = {
      {"zero bytes", Reply::ok(zeros), zeros},
      {"chunked",
       Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\nX-Trailer: t\r\n\r\n"),
       "abcde"},
      {"until close", Reply::raw("HTTP/1.0 200 OK\r\n\r\nuntil the end").close(), "until the end"},
      {"empty", Reply::ok(""), ""},
      {"gzip stays compressed",
       Reply::ok(std::string("\x1F\x8B\x08\x00", 4), "Content-Encoding: gzip\r\n"),
       std::string("\x1F\x8B\x08\x00", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("/shape", c.reply);
    Outcome out = run({.url = server.url("/shape")});
    ASSERT_TRUE(out.received);
    EXPECT_FALSE(out.read_failed);
    EXPECT_EQ(out.body, c.body);
  }
}

TEST_F(WinHttpTest, ReadsABigBodyThroughTheBoundedBuffer) {
  // 3 * 1024 pieces of 4096 bytes make 12,582,912 bytes, all 'x', read through the query-and-read
  // loop of run.
  constexpr uint64_t kPieces = 3 * 1024;  // 12 MiB in 4 KiB pieces
  server.route("/big", Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: " +
                                  std::to_string(kPieces * 4096) + "\r\n\r\n")
                           .repeat(std::string(4096, 'x'), kPieces));
  Outcome out = run({.url = server.url("/big")});
  ASSERT_TRUE(out.received);
  EXPECT_FALSE(out.read_failed);
  EXPECT_EQ(out.body.size(), kPieces * 4096);
  EXPECT_EQ(out.body.find_first_not_of('x'), std::string::npos);
}

TEST_F(WinHttpTest, ReceiveFailsOnWhatIsNoHttpResponse) {
  // An empty reply, a line that is no status line, a non-numeric status, a negative
  // Content-Length, and a head cut off before its blank line.
  const char* replies[] = {
      "",
      "hello there\r\n\r\n",
      "HTTP/1.1 abc\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n",
      "HTTP/1.1 200 OK\r\nX-Half: cut off",
  };
  // The request went out each time; only the receive fails, also when the
  // junk arrives before the send call is back (rounds make that show).
  for (int round = 0; round < 4; ++round) {
    // Four rounds of five replies, since the ordering the comment above describes varies between
    // runs.
    for (const char* reply : replies) {
      SCOPED_TRACE(reply);
      server.route("/junk", Reply::raw(reply).close());
      Outcome out = run({.url = server.url("/junk")});
      EXPECT_TRUE(out.sent);
      EXPECT_FALSE(out.received);
    }
  }
}

TEST_F(WinHttpTest, FailsOnEndlessHeaders) {
  // The head never ends, so receive_response has to give up; the sent flag shows the request still
  // went out.
  server.route("/endless",
               Reply::raw("HTTP/1.1 200 OK\r\n")
                   .repeat("X-Filler: " + std::string(100, 'f') + "\r\n", Reply::kForever));
  Outcome out = run({.url = server.url("/endless")});
  EXPECT_TRUE(out.sent);
  EXPECT_FALSE(out.received);
}

// `pieces` pieces of `piece` bytes (and a line end when `as_header_lines`),
// one every `gap`.
Reply& send_in_pieces(Reply& reply, int pieces, size_t piece, std::chrono::milliseconds gap,
                      bool as_header_lines) {
  // Each piece waits gap and then sends. In header mode a piece is "X-Piece: " plus piece bytes
  // plus CRLF, so 8-byte pieces make 19-byte lines.
  for (int i = 0; i < pieces; ++i) {
    reply.wait(gap).send(as_header_lines ? "X-Piece: " + std::string(piece, 'h') + "\r\n"
                                         : std::string(piece, 'b'));
  }
  return reply;
}

TEST_F(WinHttpTest, ReceiveTimeoutCountsFromTheLastByte) {
  // A drip slower in total than the timeout (5.5 s against 4 s), a byte at a
  // time and never silent that long, and over well before the deadline (8 s).
  const std::string drip(55, 'd');
  // 55 bytes at 100 ms each take about 5.5 s.
  server.route("/steady",
               Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 55\r\n\r\n").drip(drip, 100ms));
  Outcome steady = run({.url = server.url("/steady"), .timeout_ms = 4000});
  ASSERT_TRUE(steady.received);
  EXPECT_FALSE(steady.read_failed);
  EXPECT_EQ(steady.body, drip);

  // The same in the head: one header line slower in total than the timeout.
  server.route("/steady-head", Reply::raw("HTTP/1.1 200 OK\r\n")
                                   .drip("X-Slow: " + std::string(45, 'h') + "\r\n", 100ms)
                                   .send("Content-Length: 2\r\n\r\nok"));
  Outcome steady_head = run({.url = server.url("/steady-head"), .timeout_ms = 4000});
  ASSERT_TRUE(steady_head.received);
  EXPECT_FALSE(steady_head.read_failed);
  EXPECT_EQ(steady_head.body, "ok");

  // Silence longer than the timeout, before the headers and in the body.
  server.route("/silent-head", Reply::raw("").wait(20s).send("HTTP/1.1 200 OK\r\n\r\n"));
  Outcome head = run({.url = server.url("/silent-head"), .timeout_ms = 300});
  EXPECT_TRUE(head.sent);
  EXPECT_FALSE(head.received);

  // Header bytes that keep coming, each in time: the wait for the headers as
  // a whole is bounded too.
  server.route(
      "/drip-head",
      Reply::raw("HTTP/1.1 200 OK\r\n").drip(std::string(1000, 'x'), 20ms).send(": y\r\n\r\n"));
  {
    // Built by hand so the limit is set through kOptionReceiveResponseTimeout on the request, not
    // through set_timeouts.
    Handle session = open(nullptr, kAccessTypeNoProxy, u"", nullptr, 0);
    Handle connection = connect(session, u"127.0.0.1", server.port(), 0);
    Handle request = open_request(connection, u"GET", u"/drip-head", nullptr, nullptr, nullptr, 0);
    uint32_t limit_ms = 300;
    ASSERT_TRUE(set_option(request, kOptionReceiveResponseTimeout, &limit_ms, sizeof limit_ms));
    ASSERT_TRUE(send_request(request, nullptr, 0, nullptr, 0, 0, 0));
    EXPECT_FALSE(receive_response(request, nullptr));
    close_handle(request);
    close_handle(connection);
    close_handle(session);
  }

  // "ab" arrives with the head, then 20 s of silence: receive succeeds, the read fails, and "ab"
  // is kept.
  server.route("/silent-body",
               Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab").wait(20s).send("cd"));
  Outcome body = run({.url = server.url("/silent-body"), .timeout_ms = 300});
  ASSERT_TRUE(body.received);
  EXPECT_TRUE(body.read_failed);
  EXPECT_EQ(body.body, "ab");
}

// With a receive timeout T the whole transfer ends 2T after the send. Each
// drip here keeps every gap inside T and would end on its own long after the
// deadline; it is cut there instead.
TEST_F(WinHttpTest, DripsAreCutByTheDeadline) {
  // received tells whether the cut falls in the body, where receive succeeds, or in the head,
  // where it fails.
  struct Case {
    const char* name;
    Reply reply;
    int32_t timeout_ms;
    bool received;  // else the head was cut
  };
  const std::string body_drip = "0123456789abcdefghijklmnopqrstuvwxyz";
  Reply header_lines = Reply::raw("HTTP/1.1 200 OK\r\n");
  // 30 lines at 300 ms take about 9 s, then the head ends with a two-byte body.
  send_in_pieces(header_lines, 30, 8, 300ms, true).send("Content-Length: 2\r\n\r\nok");
  const Case cases[] = {
      // 11 s of body against a deadline of 4 s.
      {"body bytes",
       Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 36\r\n\r\n").drip(body_drip, 300ms), 2000,
       true},
      // 9 s of header lines against a deadline of 4 s.
      {"header lines", header_lines, 2000, false},
      // 5 s of a status line against a deadline of 2 s.
      {"the status line",
       Reply().drip("HTTP/1.1 200 OK\r\n", 300ms).send("Content-Length: 0\r\n\r\n"), 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("/drip", c.reply);
    const auto began = std::chrono::steady_clock::now();
    Outcome out = run({.url = server.url("/drip"), .timeout_ms = c.timeout_ms});
    // A hang check: the deadline plus a generous margin.
    EXPECT_LT(std::chrono::steady_clock::now() - began,
              std::chrono::milliseconds(kTransferDeadlineFactor * c.timeout_ms) + 5s);
    EXPECT_TRUE(out.sent);
    EXPECT_EQ(out.received, c.received);
    if (c.received) {
      // What came before the cut (a byte every 0.3 s for 4 s) is handed
      // out, then the read fails.
      EXPECT_TRUE(out.read_failed);
      // At most 13 bytes fit in 4 s at 0.3 s each. The bytes read must be a prefix of the drip, so
      // nothing after the cut appears.
      EXPECT_GE(out.body.size(), 5u);
      EXPECT_LE(out.body.size(), 13u);
      EXPECT_TRUE(body_drip.starts_with(out.body)) << out.body;
    }
  }
}

// Before each response's status line the server may take up to the receive
// timeout to answer, also after a 1xx and on each redirect hop; these
// answers end 3.6 s after the send, with a 3 s timeout.
TEST_F(WinHttpTest, TheServerMayTakeItsTimeBeforeEachResponse) {
  const std::string short_drip = "abcdefgh";
  // Each answer is 2 s of silence, inside the 3 s timeout, then a head, then 8 bytes at 200 ms.
  // That ends about 3.6 s after the send, inside the 6 s deadline.
  const auto think_then_answer = [&](Reply reply) {
    reply.wait(2000ms).send("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n").drip(short_drip, 200ms);
    return reply;
  };
  server.route("/thinking", think_then_answer(Reply()));
  // The 102 is sent at once, and the 2 s wait comes after it, before the final status line.
  server.route("/after-1xx", think_then_answer(Reply::raw("HTTP/1.1 102 Processing\r\n\r\n")));
  server.route("/hop", Reply::redirect("/thinking"));
  for (const char* path : {"/thinking", "/after-1xx", "/hop"}) {
    SCOPED_TRACE(path);
    Outcome out = run({.url = server.url(path), .timeout_ms = 3000});
    ASSERT_TRUE(out.received);
    EXPECT_FALSE(out.read_failed);
    EXPECT_EQ(out.body, short_drip);
  }
}

// The time a reader takes between its calls is its own: here the reader
// waits longer than the receive timeout (3 s) after its first read, while
// "def" waits unread, and the server's "ghi", 4 s after "def", is in time.
TEST_F(WinHttpTest, AReaderThatWaitsIsNotTakenForASlowServer) {
  // "abc" comes with the head, "def" 100 ms later, and "ghi" 4 s after that, about 4.1 s after the
  // head.
  server.route("/small", Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc")
                             .wait(100ms)
                             .send("def")
                             .wait(4000ms)
                             .send("ghi"));
  // The first read usually gets "abc". The reader then pauses 3.5 s, so when it asks again "ghi"
  // is only about 0.6 s away.
  Outcome out = run({.url = server.url("/small"), .timeout_ms = 3000, .reader_pause = 3500ms});
  ASSERT_TRUE(out.received);
  EXPECT_FALSE(out.read_failed);
  EXPECT_EQ(out.body, "abcdefghi");
}

TEST_F(WinHttpTest, RawHeaderQueryReportsItsSize) {
  // The head mixes a bare LF with CRLF line ends and carries non-ASCII bytes. The expected text
  // shows LF turned into CRLF and those bytes mapped to the characters written below.
  server.route("/h",
               Reply::raw("HTTP/1.1 200 OK\nX-Lf: only\n"
                          "X-Gbk: \xC6\xAC\xD6\xDB\r\n"  // 片舟
                          "X-Bad: \x81\x7F|\xFF\r\n"     // a bad pair; 0xFF maps as Windows maps it
                          "Content-Length: 0\r\n\r\n"));
  Handle session = open(nullptr, kAccessTypeNoProxy, u"", nullptr, 0);
  Handle connection = connect(session, u"127.0.0.1", server.port(), 0);
  Handle request = open_request(connection, u"GET", u"/h", nullptr, nullptr, nullptr, 0);
  ASSERT_TRUE(send_request(request, nullptr, 0, nullptr, 0, 0, 0));
  ASSERT_TRUE(receive_response(request, nullptr));
  const std::u16string expected =
      u"HTTP/1.1 200 OK\r\nX-Lf: only\r\nX-Gbk: \u7247\u821F\r\nX-Bad: \uFFFD\u007F|\uF8F5\r\n"
      u"Content-Length: 0\r\n\r\n";
  // Bytes needed for the expected head plus its terminating zero, two bytes per unit.
  const uint32_t needed = static_cast<uint32_t>((expected.size() + 1) * 2);

  uint32_t size = 0;
  // A null buffer fails and reports the full size needed.
  EXPECT_FALSE(query_headers(request, kQueryRawHeadersCrlf, nullptr, nullptr, &size, nullptr));
  EXPECT_EQ(size, needed);
  std::u16string buffer(expected.size() + 1, u'#');
  // A buffer two bytes short also fails: it is left untouched, and size again reports the full
  // need.
  size = needed - 2;
  EXPECT_FALSE(
      query_headers(request, kQueryRawHeadersCrlf, nullptr, buffer.data(), &size, nullptr));
  EXPECT_EQ(size, needed);
  EXPECT_EQ(buffer[0], u'#');
  // With room for the terminator the query succeeds, and size then counts the head without the
  // terminator.
  ASSERT_TRUE(query_headers(request, kQueryRawHeadersCrlf, nullptr, buffer.data(), &size, nullptr));
  EXPECT_EQ(size, needed - 2);
  EXPECT_EQ(buffer, expected + u'\0');
  // An info level other than the raw CRLF form is refused here.
  EXPECT_FALSE(query_headers(request, 21, nullptr, buffer.data(), &size, nullptr));
  close_handle(request);
  close_handle(connection);
  close_handle(session);
}

// The session and connection are closed before the request is even sent, yet the request still
// sends, receives and reads its whole body.
TEST_F(WinHttpTest, ParentsMayCloseBeforeTheirRequest) {
  server.route("/x", Reply::ok("still works"));
  Handle session = open(nullptr, kAccessTypeNoProxy, u"", nullptr, 0);
  Handle connection = connect(session, u"127.0.0.1", server.port(), 0);
  Handle request = open_request(connection, u"GET", u"/x", nullptr, nullptr, nullptr, 0);
  EXPECT_TRUE(close_handle(session));
  EXPECT_TRUE(close_handle(connection));
  ASSERT_TRUE(send_request(request, nullptr, 0, nullptr, 0, 0, 0));
  ASSERT_TRUE(receive_response(request, nullptr));
  char buffer[32];
  uint32_t got = 0;
  ASSERT_TRUE(read_data(request, buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string(buffer, got), "still works");
  // A request closed in the middle of its body.
  Handle session2 = open(nullptr, kAccessTypeNoProxy, u"", nullptr, 0);
  Handle connection2 = connect(session2, u"127.0.0.1", server.port(), 0);
  Handle request2 = open_request(connection2, u"GET", u"/x", nullptr, nullptr, nullptr, 0);
  ASSERT_TRUE(send_request(request2, nullptr, 0, nullptr, 0, 0, 0));
  EXPECT_TRUE(close_handle(request2));
  EXPECT_TRUE(close_handle(connection2));
  EXPECT_TRUE(close_handle(session2));
  EXPECT_TRUE(close_handle(request));
}

TEST(WinHttpConnectTest, SendFailsWhenNothingListens) {
  uint16_t port;
  {
    LoopbackServer gone;
    port = gone.port();
  }
  Outcome out = run({.url = "http://127.0.0.1:" + std::to_string(port) + "/"});
  // All handles open without contact; the failed connection shows only at send_request.
  EXPECT_TRUE(out.opened);
  EXPECT_FALSE(out.sent);
}

class WinHttpTlsTest : public ::testing::Test {
 protected:
  // Only trusted_'s CA file is added to the trust store. Servers built on untrusted_ certificates
  // therefore fail verification. Both sets live for the whole suite and are freed in
  // TearDownTestSuite.
  static void SetUpTestSuite() {
    trusted_ = new TestCertificates();
    untrusted_ = new TestCertificates();
    ASSERT_TRUE(trust_extra_ca_file(trusted_->ca_file()));
  }
  static void TearDownTestSuite() {
    delete trusted_;
    delete untrusted_;
  }
  static TestCertificates* trusted_;
  static TestCertificates* untrusted_;
};
TestCertificates* WinHttpTlsTest::trusted_ = nullptr;
TestCertificates* WinHttpTlsTest::untrusted_ = nullptr;

TEST_F(WinHttpTlsTest, VerifiesTheServerCertificate) {
  LoopbackServer good(*trusted_);
  good.route("/s", Reply::ok("secret"));
  Outcome out = run({.url = good.url("/s")});
  ASSERT_TRUE(out.received);
  EXPECT_EQ(out.body, "secret");

  LoopbackServer bad(*untrusted_);
  bad.route("/s", Reply::ok("secret"));
  Outcome refused = run({.url = bad.url("/s")});
  // Verification fails during the send, so the handles open, nothing is sent, and no request
  // reaches the handler.
  EXPECT_TRUE(refused.opened);
  EXPECT_FALSE(refused.sent);
  EXPECT_TRUE(bad.requests().empty());
  // A missing CA file is refused.
  EXPECT_FALSE(trust_extra_ca_file("/nonexistent/ca.pem"));
}

// /down goes from https to plain http and is refused, while http to https, and https to https, are
// followed.
TEST_F(WinHttpTlsTest, NeverRedirectsFromHttpsToHttp) {
  LoopbackServer secure(*trusted_);
  LoopbackServer plain;
  plain.route("/plain", Reply::ok("plain"));
  secure.route("/other", Reply::ok("other"));
  secure.route("/down", Reply::redirect(plain.url("/plain")));
  secure.route("/up", Reply::redirect(secure.url("/other")));
  plain.route("/up", Reply::redirect(secure.url("/other")));

  // The request went out whatever the answer: a refused redirect fails the
  // receive, never the send, also when the server answers before the send
  // call is back (TLS makes that likely; a few rounds make it show).
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    const Outcome down = run({.url = secure.url("/down")});
    EXPECT_TRUE(down.sent);
    EXPECT_FALSE(down.received);
  }
  EXPECT_TRUE(plain.requests().empty());
  EXPECT_EQ(run({.url = secure.url("/up")}).body, "other");
  EXPECT_EQ(run({.url = plain.url("/up")}).body, "other");
  // Not followed, the redirect is only a response.
  Outcome kept = run({.url = secure.url("/down"), .disable_redirects = true});
  ASSERT_TRUE(kept.received);
  EXPECT_EQ(kept.raw_headers.substr(0, 12), u"HTTP/1.1 302");
}

// Through a proxy, https goes as a CONNECT tunnel. The proxy records that one request and never
// sees the GET inside it.
TEST_F(WinHttpTlsTest, TunnelsThroughTheProxy) {
  LoopbackServer secure(*trusted_);
  LoopbackProxy proxy;
  secure.route("/t", Reply::ok("tunnelled"));
  Outcome out = run({.url = secure.url("/t"), .proxy = proxy.address()});
  ASSERT_TRUE(out.received);
  EXPECT_EQ(out.body, "tunnelled");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
  // "http=" entries serve http only: an https request goes direct.
  Outcome direct = run({.url = secure.url("/t"), .proxy = "http=" + proxy.address()});
  EXPECT_EQ(direct.body, "tunnelled");
  EXPECT_EQ(proxy.requests().size(), 1u);
}

// Sets environment variables for its lifetime and puts back what was there.
class ScopedEnvironment {
 public:
  // The old value, or nullopt when the name was unset, is saved before each setenv, so the
  // destructor can tell a name to restore from one to remove.
  explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    // Restoring in reverse order handles a name listed twice. Its second saved value is the one
    // the first entry set, so after the first entry's saved value is applied last, the original
    // value is what remains.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  // Copying is deleted so each saved value is restored once, by one destructor.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The proxy list given to open() alone decides: a proxy given is always
// used, also when no_proxy names every host, and the environment's proxy
// variables are never read.
TEST_F(WinHttpTlsTest, IgnoresTheProxyVariablesOfTheEnvironment) {
  // The trap server is where every proxy variable points; a single request recorded there would
  // mean the environment was read.
  LoopbackServer plain;
  LoopbackServer secure(*trusted_);
  LoopbackProxy proxy;
  LoopbackServer trap;  // where the environment's proxies point
  plain.route("/p", Reply::ok("plain"));
  secure.route("/p", Reply::ok("secure"));
  const std::string trap_url = "http://127.0.0.1:" + std::to_string(trap.port());
  // Both lower- and upper-case spellings are set where the list names them.
  const std::vector<std::pair<std::string, std::string>> proxy_variables = {
      {"http_proxy", trap_url}, {"https_proxy", trap_url}, {"HTTPS_PROXY", trap_url},
      {"all_proxy", trap_url},  {"ALL_PROXY", trap_url},
  };
  for (bool no_proxy_everywhere : {false, true}) {
    std::vector<std::pair<std::string, std::string>> variables = proxy_variables;
    // The second pass adds NO_PROXY and no_proxy set to "*", which names every host.
    if (no_proxy_everywhere) {
      variables.emplace_back("NO_PROXY", "*");
      variables.emplace_back("no_proxy", "*");
    }
    // Lives for one pass of the outer loop; the variables are restored before the next pass sets
    // them again.
    const ScopedEnvironment environment(variables);
    for (const LoopbackServer* server : {&plain, &secure}) {
      for (bool via_proxy : {false, true}) {
        const std::string url = server->url("/p");
        SCOPED_TRACE(url + (via_proxy ? " through the proxy" : " direct") +
                     (no_proxy_everywhere ? ", no_proxy=*" : ""));
        const size_t before = proxy.requests().size();
        // Only the list given to open decides. An empty list goes direct, and the proxy's record
        // grows by one only when its address is given.
        Outcome out = run({.url = url, .proxy = via_proxy ? proxy.address() : ""});
        ASSERT_TRUE(out.received);
        EXPECT_EQ(out.body, server == &plain ? "plain" : "secure");
        EXPECT_EQ(proxy.requests().size() - before, via_proxy ? 1u : 0u);
      }
    }
  }
  // Across both passes and every request, the trap received nothing.
  EXPECT_TRUE(trap.requests().empty());
}

}  // namespace
}  // namespace pianzhou::winhttp
