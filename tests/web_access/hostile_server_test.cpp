// http_fetch against servers that misbehave on purpose: endless or dripping
// headers, huge, dripping, broken or cut bodies, odd status lines, header
// bytes that are not GBK, unknown charsets and redirects that must not be
// followed. Every fetch must end (well within the test's timeout), with the
// numbered error text or the status line and the bytes read so far, with
// COM back where it stood and nothing reaching a server it must not reach.
// Beside them, servers that are slow but keep within the timeouts: those
// are read whole.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/winhttp/winhttp.h"
#include "platform/winhttp/winhttp_testing.h"
#include "support/loopback_server.h"
#include "web_access/fetch_errors.h"
#include "web_access/http_fetch.h"

namespace pianzhou {
namespace {

using std::chrono::milliseconds;
using testing::LoopbackServer;
using testing::Reply;
using testing::TestCertificates;

// A fetch that hangs is a failure of its own; the bound is far above any of
// the timeouts below, so a loaded machine cannot trip it.
constexpr auto kHangBound = std::chrono::seconds(60);

const std::string kOk = "HTTP/1.1 200 OK\r\n";

std::string error_text(FetchError error) { return fetch_error_text(error).str(); }

// What one fetch gave back through its result and out-settings.
struct Outcome {
  std::string result;
  std::string status;
  std::string headers;
  std::string location;
  std::string cookies;
  size_t body_size = 0;
  std::string body_start;  // the first bytes of body_bytes
};

Outcome fetch(const std::string& url, int32_t timeout_seconds) {
  const int32_t depth = com::initialize_depth();
  GbkText status = "unset", headers = "unset", location, cookies;
  ByteBuffer body;
  const auto began = std::chrono::steady_clock::now();
  const GbkText result = http_fetch(url, {.returned_cookies = &cookies,
                                          .returned_headers = &headers,
                                          .timeout_seconds = timeout_seconds,
                                          .redirect_location = &location,
                                          .status_text = &status,
                                          .body_bytes = &body});
  EXPECT_LT(std::chrono::steady_clock::now() - began, kHangBound) << url;
  EXPECT_EQ(com::initialize_depth(), depth) << "COM left unbalanced by " << url;
  for (const GbkText* text :
       std::initializer_list<const GbkText*>{&result, &status, &headers, &location, &cookies}) {
    EXPECT_EQ(text->view().find('\0'), std::string_view::npos) << "a zero byte in a text";
  }
  return {result.str(),
          status.str(),
          headers.str(),
          location.str(),
          cookies.str(),
          body.size(),
          std::string(body.view().substr(0, 64))};
}

class HostileServerTest : public ::testing::Test {
 protected:
  LoopbackServer server_;
};

// ---- Responses that end before, inside or after their headers --------------

struct HostileCase {
  const char* name;
  Reply reply;
  int32_t timeout_seconds;
  std::string result;
  std::string status;  // the numbered error text, or the status code and reason
};

TEST_F(HostileServerTest, EachBrokenResponseEndsWithItsErrorOrWhatWasRead) {
  const std::string no_response = error_text(FetchError::kReceiveResponse);
  const std::string head = kOk + "Content-Length: 8\r\n\r\n";
  const std::string chunked = kOk + "Transfer-Encoding: chunked\r\n\r\n";
  const HostileCase cases[] = {
      // Header lines without end: the platform's bound on the header block
      // ends the transfer long before any timeout.
      {"endless header lines",
       Reply::raw(kOk).repeat("X-Filler: 0123456789abcdef\r\n", Reply::kForever), 2, "",
       no_response},
      {"one endless header line", Reply::raw(kOk + "X-Long: ").repeat("abcdefgh", Reply::kForever),
       2, "", no_response},
      {"endless status line", Reply::raw("HTTP/1.1 200 ").repeat("OK", Reply::kForever), 2, "",
       no_response},
      // Dripping: bytes that keep coming inside the receive timeout go
      // through when they are over by the deadline, twice the timeout (each
      // header line here arrives well inside it, byte by byte; drips that
      // outlast the deadline: DripsEndByTheDeadlineWithWhatWasRead); a stall
      // past the timeout ends the wait.
      {"headers dripping inside the timeout", Reply().drip(head, milliseconds(20)).send("dripping"),
       2, "dripping", "200 OK"},
      {"a header line slower in total than the timeout, each byte in time",
       Reply::raw(kOk)
           .drip("X-Slow: 0123456789abcdefghijklmno\r\n", milliseconds(100))
           .send("Content-Length: 8\r\n\r\ndripping"),
       3, "dripping", "200 OK"},
      {"body dripping inside the timeout", Reply::raw(head).drip("dripping", milliseconds(200)), 2,
       "dripping", "200 OK"},
      {"headers stalling past the timeout",
       Reply::raw("HTTP/1.1 200 OK\r\nContent-").wait(milliseconds(5000)).send("Length: 0\r\n\r\n"),
       1, "", no_response},
      {"body stalling past the timeout",
       Reply::raw(head).send("drip").wait(milliseconds(5000)).send("ping"), 1, "drip", "200 OK"},
      // Drops.
      {"nothing at all", Reply().close(), 2, "", no_response},
      {"drop inside the status line", Reply::raw("HTTP/1.1 2").close(), 2, "", no_response},
      {"drop inside the headers", Reply::raw(kOk + "Content-Length: 8\r\nX-A").close(), 2, "",
       no_response},
      {"drop right after the headers", Reply::raw(head).close(), 2, "", "200 OK"},
      {"drop inside the body", Reply::raw(head + "drip").close(), 2, "drip", "200 OK"},
      // Chunked bodies with bad chunk sizes: what came before stays.
      {"chunk size not hexadecimal", Reply::raw(chunked + "4\r\ndrip\r\nZZ\r\nping\r\n0\r\n\r\n"),
       2, "drip", "200 OK"},
      {"negative chunk size", Reply::raw(chunked + "4\r\ndrip\r\n-4\r\nping\r\n0\r\n\r\n"), 2,
       "drip", "200 OK"},
      {"chunk size past 64 bits",
       Reply::raw(chunked + "4\r\ndrip\r\nFFFFFFFFFFFFFFFFFF\r\nping\r\n0\r\n\r\n"), 2, "drip",
       "200 OK"},
      {"chunk longer than what follows", Reply::raw(chunked + "4\r\ndrip\r\n100\r\nping").close(),
       2, "dripping", "200 OK"},
      {"chunk without its line end", Reply::raw(chunked + "4\r\ndripX\r\n0\r\n\r\n").close(), 2,
       "drip", "200 OK"},
      {"no chunk at all", Reply::raw(chunked).close(), 2, "", "200 OK"},
      // Status lines.
      {"status without a reason", Reply::raw("HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok"), 2,
       "ok", "200"},
      {"status with an empty reason", Reply::raw("HTTP/1.1 404 \r\nContent-Length: 2\r\n\r\nno"), 2,
       "no", "404 "},
      {"HTTP/1.0 without a length", Reply::raw("HTTP/1.0 200 OK\r\n\r\nuntil close").close(), 2,
       "until close", "200 OK"},
      {"not HTTP at all", Reply::raw("SSH-2.0-OpenSSH\r\n\r\n").close(), 2, "", no_response},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    server_.route("/hostile", c.reply);
    const Outcome out = fetch(server_.url("/hostile"), c.timeout_seconds);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.result, c.result);
    if (c.status.starts_with("7")) {
      // A failure before the headers writes nothing but the status.
      EXPECT_EQ(out.headers, "unset");
      EXPECT_EQ(out.body_size, 0u);
    } else {
      EXPECT_TRUE(out.headers.starts_with("HTTP/1.")) << out.headers;
      EXPECT_EQ(out.body_start, c.result);
    }
  }
}

// ---- Drips that would never end ------------------------------------------------

TEST_F(HostileServerTest, DripsEndByTheDeadlineWithWhatWasRead) {
  // Bytes that keep coming for minutes, every gap inside the receive
  // timeout. The deadline (twice the timeout, from the send) cuts each: a
  // cut head gives 712, a cut body what came before it, and the 713 that
  // the cut writes gives way to the status line.
  const std::string body_drip(1000, 'd');
  Reply header_lines = Reply::raw(kOk);
  for (int i = 0; i < 1000; ++i) {
    header_lines.wait(milliseconds(300)).send("X-Line-" + std::to_string(i) + ": x\r\n");
  }
  const std::string huge_head = kOk + "Content-Length: 100000000\r\n\r\n";
  struct Case {
    const char* name;
    Reply reply;
    int32_t timeout_seconds;
    bool head_complete;  // else 712
    // The body bytes dripped before the deadline (4 s here): the server's
    // clock starts after the send's, so none comes earlier than its time.
    size_t least_body = 0;
    size_t most_body = 0;
  };
  const Case cases[] = {
      {"a body byte every 300 ms", Reply::raw(huge_head).drip(body_drip, milliseconds(300)), 2,
       true, 5, 13},
      // Bytes at 1.5 s and 3 s; the third would come after the deadline.
      {"a body byte every 1.5 s", Reply::raw(huge_head).drip(body_drip, milliseconds(1500)), 2,
       true, 2, 2},
      {"a header line every 300 ms", header_lines, 1, false},
      {"a status line byte every 300 ms",
       Reply().drip("HTTP/1.1 200 " + std::string(1000, 'O'), milliseconds(300)), 1, false},
      {"no answer at all", Reply().wait(milliseconds(300000)), 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.route("/drip", c.reply);
    const auto began = std::chrono::steady_clock::now();
    const Outcome out = fetch(server_.url("/drip"), c.timeout_seconds);
    // A hang check: the deadline and a generous margin.
    EXPECT_LT(std::chrono::steady_clock::now() - began,
              std::chrono::seconds(winhttp::kTransferDeadlineFactor * c.timeout_seconds + 5));
    if (c.head_complete) {
      EXPECT_EQ(out.status, "200 OK");
      EXPECT_TRUE(out.headers.starts_with(huge_head)) << out.headers;
      EXPECT_TRUE(body_drip.starts_with(out.result)) << out.result;
      EXPECT_GE(out.result.size(), c.least_body);
      EXPECT_LE(out.result.size(), c.most_body);
      EXPECT_EQ(out.body_size, out.result.size());
    } else {
      EXPECT_EQ(out.status, error_text(FetchError::kReceiveResponse));
      EXPECT_EQ(out.result, "");
      EXPECT_EQ(out.headers, "unset");
    }
  }
}

// ---- Slow but steady servers ----------------------------------------------------

// A server that is never silent for longer than the receive timeout and is
// done by the deadline is read whole, however slowly it sends. Default
// timeout (30 s, deadline 60 s); each case takes 12 to 20 s, so each runs as
// a test of its own.
struct SlowServer {
  const char* name;
  Reply reply;
  std::string body;
};

// `body` in pieces of `piece` bytes, one every `gap`.
Reply send_slowly(const std::string& body, size_t piece, milliseconds gap) {
  Reply reply = Reply::raw(kOk + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  for (size_t at = 0; at < body.size(); at += piece) reply.wait(gap).send(body.substr(at, piece));
  return reply;
}

std::string pattern(size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

std::vector<SlowServer> slow_servers() {
  return {
      {"a_head_then_15_s_of_silence_then_the_body",
       Reply::raw(kOk + "Content-Length: 5\r\n\r\n").wait(milliseconds(15000)).send("hello"),
       "hello"},
      // 100 bytes every 0.1 s: about 20 s.
      {"twenty_thousand_bytes_at_1000_a_second",
       send_slowly(pattern(20000), 100, milliseconds(100)), pattern(20000)},
      // 25 bytes every 0.1 s: about 12 s.
      {"three_thousand_bytes_at_250_a_second", send_slowly(pattern(3000), 25, milliseconds(100)),
       pattern(3000)},
  };
}

void PrintTo(const SlowServer& server, std::ostream* out) { *out << server.name; }

class SlowButSteadyServerTest : public HostileServerTest,
                                public ::testing::WithParamInterface<SlowServer> {};

TEST_P(SlowButSteadyServerTest, IsReadWhole) {
  server_.route("/slow", GetParam().reply);
  const Outcome out = fetch(server_.url("/slow"), 0);
  EXPECT_EQ(out.status, "200 OK");
  EXPECT_EQ(out.body_size, GetParam().body.size());
  EXPECT_EQ(out.result.size(), GetParam().body.size());
  EXPECT_TRUE(out.result == GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(HostileServer, SlowButSteadyServerTest,
                         ::testing::ValuesIn(slow_servers()),
                         [](const ::testing::TestParamInfo<SlowServer>& info) {
                           return std::string(info.param.name);
                         });

// ---- Size ---------------------------------------------------------------------

TEST_F(HostileServerTest, HundredMebibyteBodyIsCutAtTheLimit) {
  // Made on the fly by the server, 64 KiB at a time.
  constexpr uint64_t kPiece = 64 * 1024;
  constexpr uint64_t kPieces = 1600;  // 100 MiB
  server_.route("/huge", Reply::raw(kOk + "Content-Length: " + std::to_string(kPiece * kPieces) +
                                    "\r\nContent-Type: text/html\r\n\r\n")
                             .repeat(std::string(kPiece, 'a'), kPieces));
  const Outcome out = fetch(server_.url("/huge"), 5);
  // The limit writes 713; the status line of step 18 then replaces it.
  EXPECT_EQ(out.status, "200 OK");
  EXPECT_EQ(out.body_size, kHttpFetchBodyLimit);
  EXPECT_EQ(out.result.size(), kHttpFetchBodyLimit);
  EXPECT_EQ(out.result.find_first_not_of('a'), std::string::npos);
}

// ---- Header bytes and charsets ------------------------------------------------

TEST_F(HostileServerTest, HeaderBytesThatAreNotGbkNeverBreakTheCall) {
  struct Case {
    const char* name;
    std::string header_lines;
    std::string status;
    std::string result;
    std::string cookies;
  };
  const Case cases[] = {
      {"lone lead bytes", "X-Bad: \xFF\x81\r\nX-Also: \x80\xFE\r\n", "200 OK", "body", ""},
      {"a lead byte before the line end", "X-Cut: a\x81\r\nX-Next: b\r\n", "200 OK", "body", ""},
      {"invalid bytes in the location", "Location: /\xC0\xC1\r\n", "200 OK", "body", ""},
      // 0xFF is a character of its own in GBK as Windows maps it; 0xFE
      // before ";" is no character and comes back as "?".
      {"invalid bytes in a cookie", "Set-Cookie: k=\xFF\xFE; path=/\r\n", "200 OK", "body",
       "k=\xFF?"},
      // The platform refuses a header holding a zero byte outright.
      {"a zero byte in a value", std::string("X-Zero: a\0b\r\n", 13),
       error_text(FetchError::kReceiveResponse), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.route("/bytes", Reply::raw(kOk + c.header_lines + "Content-Length: 4\r\n\r\nbody"));
    const Outcome out = fetch(server_.url("/bytes"), 2);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.cookies, c.cookies);
    if (!c.result.empty()) {
      EXPECT_TRUE(out.headers.starts_with(kOk)) << out.headers;
      EXPECT_TRUE(out.headers.ends_with("\r\n\r\n")) << out.headers;
    }
  }
}

TEST_F(HostileServerTest, UnknownOrOddCharsetsKeepThePage) {
  struct Case {
    const char* name;
    std::string body;
    std::string result;
  };
  const std::string gbk_word = "\xD6\xD0\xCE\xC4";  // 中文
  const Case cases[] = {
      // A name no converter knows: the page comes back as it came.
      {"unknown charset", "<meta charset=x-no-such-charset>" + gbk_word,
       "<meta charset=x-no-such-charset>" + gbk_word},
      {"a charset of dashes", "<meta charset=--->" + gbk_word, "<meta charset=--->" + gbk_word},
      {"gbk passes unchanged", "<meta charset=gbk>\xFF\xFF", "<meta charset=gbk>\xFF\xFF"},
      // Bytes invalid in a known charset become replacement characters,
      // which GBK writes as "?".
      {"invalid UTF-8", "<meta charset=utf-8>\xFF\xFE", "<meta charset=utf-8>??"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.route("/charset", Reply::ok(c.body));
    const Outcome out = fetch(server_.url("/charset"), 2);
    EXPECT_EQ(out.status, "200 OK");
    EXPECT_EQ(out.result, c.result);
  }
}

// ---- Redirects that must not be followed ----------------------------------------

TEST_F(HostileServerTest, RedirectsOnlyToHttpAndNeverInCircles) {
  LoopbackServer other;
  other.route("/x", Reply::ok("must not be fetched"));
  server_.route("/loop", Reply::redirect("/loop"));
  server_.route("/ping", Reply::redirect("/pong"));
  server_.route("/pong", Reply::redirect("/ping"));
  server_.route("/file", Reply::redirect("file:///etc/passwd"));
  server_.route("/ftp", Reply::redirect("ftp://127.0.0.1:" + std::to_string(other.port()) + "/x"));
  server_.route("/gopher",
                Reply::redirect("gopher://127.0.0.1:" + std::to_string(other.port()) + "/x"));
  server_.route("/empty", Reply::redirect(""));
  struct Case {
    const char* path;
    size_t requests;  // the first one and the hops followed
    std::string status;
  };
  const std::string refused = error_text(FetchError::kReceiveResponse);
  const Case cases[] = {
      // Ten hops are followed; the eleventh redirect ends the call.
      {"/loop", 11, refused},
      {"/ping", 11, refused},
      // Only http and https are ever fetched.
      {"/file", 1, refused},
      {"/ftp", 1, refused},
      {"/gopher", 1, refused},
      // A redirect without a target is no redirect: the 302 is the answer.
      {"/empty", 1, "302 Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    server_.clear_requests();
    const Outcome out = fetch(server_.url(c.path), 2);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.result, "");
    EXPECT_EQ(server_.requests().size(), c.requests);
  }
  EXPECT_TRUE(other.requests().empty());
}

TEST_F(HostileServerTest, NoRedirectFromHttpsToHttp) {
  const TestCertificates certificates;
  ASSERT_TRUE(winhttp::trust_extra_ca_file(certificates.ca_file()));
  LoopbackServer secure(certificates);
  server_.route("/plain", Reply::ok("must not be fetched"));
  secure.route("/down", Reply::redirect(server_.url("/plain")));
  secure.route("/down-301", Reply::redirect(server_.url("/plain"), "301 Moved Permanently"));
  secure.route("/down-by-host",
               Reply::redirect("http://localhost:" + std::to_string(server_.port()) + "/plain"));
  secure.route("/up", Reply::redirect(secure.url("/page")));
  secure.route("/page", Reply::ok("secure page"));
  struct Case {
    const char* path;
    const char* result;
    std::string status;
  };
  const Case cases[] = {
      {"/down", "", error_text(FetchError::kReceiveResponse)},
      {"/down-301", "", error_text(FetchError::kReceiveResponse)},
      {"/down-by-host", "", error_text(FetchError::kReceiveResponse)},
      {"/up", "secure page", "200 OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome out = fetch(secure.url(c.path), 2);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.status, c.status);
  }
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace pianzhou
