// http_fetch against loopback servers: failure exits with their numbered
// texts, the out-settings, the charset step, cookies, redirects, proxies,
// TLS, hostile responses, and on every path the COM balance and the points
// where pending events are processed.
#include "web_access/http_fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/com_testing.h"
#include "platform/events/pending_events.h"
#include "platform/winhttp/winhttp_testing.h"
#include "support/loopback_server.h"
#include "web_access/fetch_errors.h"

namespace pianzhou {
namespace {

using std::chrono::milliseconds;
using testing::LoopbackProxy;
using testing::LoopbackServer;
using testing::refused_port;
using testing::Reply;
using testing::TestCertificates;

// 中文 in GBK, UTF-8 and Big5.
const std::string kGbkWord = "\xD6\xD0\xCE\xC4";
const std::string kUtf8Word = "\xE4\xB8\xAD\xE6\x96\x87";
const std::string kBig5Word = "\xA4\xA4\xA4\xE5";

// Turns the error's GbkText into std::string so it compares directly with .str() results.
std::string error_text(FetchError error) { return fetch_error_text(error).str(); }

// The caller's variables behind every out-setting, each starting with a
// value of its own so a test sees which ones the call wrote.
struct OutVariables {
  GbkText returned_cookies = "keep-cookies";
  GbkText returned_headers = "keep-headers";
  GbkText redirect_location = "keep-location";
  GbkText status_text = "keep-status";
  ByteBuffer body_bytes = ByteBuffer(std::string("keep-body"));

  // Stores pointers to this object's members. It must outlive the fetch, and a copy made after
  // wiring leaves the options pointing at the original.
  void wire(HttpFetchOptions& options) {
    options.returned_cookies = &returned_cookies;
    options.returned_headers = &returned_headers;
    options.redirect_location = &redirect_location;
    options.status_text = &status_text;
    options.body_bytes = &body_bytes;
  }
};

// on_event_ runs after the depth is recorded at each pending-events point. This lets a test act at
// those moments, as the re-entrancy test does.
class HttpFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_process_pending_events_hook([this] {
      event_depths_.push_back(com::initialize_depth());
      if (on_event_) on_event_();
    });
  }
  void TearDown() override { platform::set_process_pending_events_hook({}); }

  // One fetch; afterwards COM must stand where it stood before.
  GbkText fetch(const std::string& url, const HttpFetchOptions& options = {}) {
    event_depths_.clear();
    // Reset on each call, so a test can fetch repeatedly and always compare against the depth of
    // its latest call.
    entry_depth_ = com::initialize_depth();
    GbkText result = http_fetch(url, options);
    EXPECT_EQ(com::initialize_depth(), entry_depth_) << "COM left unbalanced";
    return result;
  }

  // The pending-events points of a fetch that read the headers: one per
  // header line (COM held once, by the matcher), one after the charset step
  // when the pattern ran (held twice), nine at the end (once).
  void expect_response_events(const GbkText& returned_headers, bool charset_step_ran) {
    // Counts the pieces text_split makes of the header text; the expected vector gets one depth +
    // 1 entry per piece.
    const auto members = text_split(returned_headers, "\r\n").size();
    std::vector<int32_t> expected(members, entry_depth_ + 1);
    if (charset_step_ran) expected.push_back(entry_depth_ + 2);
    expected.insert(expected.end(), 9, entry_depth_ + 1);
    EXPECT_EQ(event_depths_, expected);
  }

  // Each test gets its own server and registers the routes it needs.
  LoopbackServer server_;
  std::vector<int32_t> event_depths_;
  int32_t entry_depth_ = 0;
  std::function<void()> on_event_;
};

// ---- Failure exits ---------------------------------------------------------

struct FailureCase {
  const char* name;
  std::string url;  // "@" stands for the server's address, "#" for a refused one
  HttpFetchOptions options;
  FetchError error;
  int events;  // one per platform call made, the failed one included
};

// Every failure exit returns empty text and writes only the status. The caller's cookie list and
// all other out-settings keep their starting values.
TEST_F(HttpFetchTest, FailureExitsWriteOnlyTheStatusAndProcessEventsPerCallMade) {
  // /silent closes without replying. /stall waits 60 s, far past the one-second timeout of the
  // case that uses it.
  server_.route("/silent", Reply().close());
  server_.route("/stall", Reply().wait(milliseconds(60000)));
  // Each URL that fails to parse expects exactly one point, at the parse step itself. Later
  // failures count one point per platform call up to and including the failing one.
  const FailureCase cases[] = {
      {"empty url", "", {}, FetchError::kCrackUrl, 1},
      // 请输入搜索内容/影片链接, the search box's placeholder
      {"placeholder text",
       "\xC7\xEB\xCA\xE4\xC8\xEB\xCB\xD1\xCB\xF7\xC4\xDA\xC8\xDD/\xD3\xB0\xC6\xAC\xC1\xB4\xBD\xD3",
       {},
       FetchError::kCrackUrl,
       1},
      {"ftp", "ftp://127.0.0.1/a", {}, FetchError::kCrackUrl, 1},
      {"file", "file:///etc/passwd", {}, FetchError::kCrackUrl, 1},
      {"gopher", "gopher://127.0.0.1/", {}, FetchError::kCrackUrl, 1},
      {"data", "data:text/html,hi", {}, FetchError::kCrackUrl, 1},
      {"javascript", "javascript:alert(1)", {}, FetchError::kCrackUrl, 1},
      {"no scheme", "127.0.0.1/a", {}, FetchError::kCrackUrl, 1},
      {"no host", "http:///a", {}, FetchError::kCrackUrl, 1},
      {"port out of range", "http://127.0.0.1:99999/", {}, FetchError::kCrackUrl, 1},
      {"proxy the session refuses", "@/", {.proxy = "127.0.0.1:port"}, FetchError::kOpenSession, 2},
      {"host the connection refuses", "http://a%b/", {}, FetchError::kConnect, 4},
      {"header name with a blank",
       "@/",
       {.extra_headers = "Bad Name: x"},
       FetchError::kAddHeaders,
       6},
      {"header line without colon, not normalised",
       "@/",
       {.extra_headers = "junk", .normalize_header_case = false},
       FetchError::kAddHeaders,
       6},
      {"connection refused", "#/", {}, FetchError::kSendRequest, 7},
      {"closed without a response", "@/silent", {}, FetchError::kReceiveResponse, 8},
      {"no response within the timeout",
       "@/stall",
       {.timeout_seconds = 1},
       FetchError::kReceiveResponse,
       8},
  };
  // refused_port() is expected to have nothing listening, so the send step fails.
  const std::string refused = "http://127.0.0.1:" + std::to_string(refused_port());
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string url = c.url;
    // "@" and "#" are swapped for real addresses here, because the table is built before the
    // server's port is known.
    if (url.starts_with("@")) url = server_.url(url.substr(1));
    if (url.starts_with("#")) url = refused + url.substr(1);
    HttpFetchOptions options = c.options;
    OutVariables out;
    out.wire(options);
    // Shows that a failing fetch neither sends nor rewrites the caller's cookie list.
    GbkText cookies = "keep=1";
    options.cookies = &cookies;

    EXPECT_EQ(fetch(url, options).str(), "");
    EXPECT_EQ(out.status_text.str(), error_text(c.error));
    EXPECT_EQ(event_depths_, std::vector<int32_t>(c.events, entry_depth_ + 1));
    EXPECT_EQ(out.returned_cookies.str(), "keep-cookies");
    EXPECT_EQ(out.returned_headers.str(), "keep-headers");
    EXPECT_EQ(out.redirect_location.str(), "keep-location");
    EXPECT_EQ(out.body_bytes.view(), "keep-body");
    EXPECT_EQ(cookies.str(), "keep=1");
  }
}

// ---- Response out-settings --------------------------------------------------

TEST_F(HttpFetchTest, RedirectResponseFillsStatusCookiesAndLocation) {
  // A 302 kept from being followed. Its two Set-Cookie lines and its lower-case location line feed
  // the out-settings while the body stays empty.
  const std::string head =
      "HTTP/1.1 302 Found\r\nSet-Cookie: sid=abc; path=/\r\nSet-Cookie: lang=zh\r\n"
      "location: /new\r\nContent-Length: 0\r\n\r\n";
  server_.route("/old", Reply::raw(head));
  struct Case {
    const char* sent_cookies;
    const char* returned_cookies;
    const char* cookies_after;
    const char* cookie_header;
  };
  // With no cookies sent, the caller's empty list stays empty. With "x=1; sid=old", the server's
  // cookies come first, its sid replaces the old one, x=1 is kept, and the caller's list receives
  // the same merged text. The Cookie header carries the list exactly as the caller gave it.
  const Case cases[] = {
      {"", "sid=abc; lang=zh", "", ""},
      {"x=1; sid=old", "sid=abc; lang=zh; x=1", "sid=abc; lang=zh; x=1", "x=1; sid=old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent_cookies);
    server_.clear_requests();
    OutVariables out;
    // Emptied so that the check sees only what the fetch appends.
    out.returned_cookies = "";
    GbkText cookies = c.sent_cookies;
    HttpFetchOptions options{.cookies = &cookies, .forbid_redirect = true};
    out.wire(options);

    EXPECT_EQ(fetch(server_.url("/old"), options).str(), "");
    EXPECT_EQ(out.status_text.str(), "302 Found");
    // The returned headers are the raw head, blank line included.
    EXPECT_EQ(out.returned_headers.str(), head);
    EXPECT_EQ(out.returned_cookies.str(), c.returned_cookies);
    EXPECT_EQ(out.redirect_location.str(), "/new");
    EXPECT_EQ(out.body_bytes.view(), "");
    EXPECT_EQ(cookies.str(), c.cookies_after);
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].header("Cookie"), c.cookie_header);
    // The charset step's point appears even though the body is empty.
    expect_response_events(out.returned_headers, true);
  }
}

// The status is the status line without its leading protocol word, whether HTTP/1.0 or 1.1.
TEST_F(HttpFetchTest, StatusTextIsCodeAndReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"HTTP/1.0 404 Not Found", "404 Not Found"},
      {"HTTP/1.1 200 OK", "200 OK"},
      {"HTTP/1.1 500 Internal Server Error", "500 Internal Server Error"},
  };
  for (const auto& [line, status] : cases) {
    SCOPED_TRACE(line);
    server_.route("/s", Reply::raw(std::string(line) + "\r\nContent-Length: 3\r\n\r\nabc"));
    GbkText status_text;
    EXPECT_EQ(fetch(server_.url("/s"), {.status_text = &status_text}).str(), "abc");
    EXPECT_EQ(status_text.str(), status);
  }
}

// A cookie line counts only as "Set-Cookie: ", with that exact case and one blank. Its value is
// cut at the first ';' and trimmed, so "  b = 2 ;x" gives "b = 2". Appending adds "; " only when
// the caller's list does not already end in ';'. Location matches in any case but needs its blank,
// and a later Location line overwrites an earlier one.
TEST_F(HttpFetchTest, CookieAndLocationLines) {
  struct Case {
    const char* name;
    std::string header_lines;
    const char* returned_on_entry;
    const char* returned_cookies;
    const char* location;
  };
  const Case cases[] = {
      {"lower-case name contributes nothing", "set-cookie: a=1\r\n", "", "", "keep"},
      {"no blank after the colon contributes nothing", "Set-Cookie:a=1\r\n", "", "", "keep"},
      {"no attributes", "Set-Cookie: a=1\r\n", "", "a=1", "keep"},
      {"attributes dropped", "Set-Cookie: a=1; Path=/; HttpOnly\r\n", "", "a=1", "keep"},
      {"blanks trimmed", "Set-Cookie:  b = 2 ;x\r\n", "", "b = 2", "keep"},
      {"two lines", "Set-Cookie: a=1\r\nSet-Cookie: b=2; Secure\r\n", "", "a=1; b=2", "keep"},
      {"appended to what the caller held", "Set-Cookie: a=1\r\n", "z=9; ", "z=9; a=1", "keep"},
      {"a separator keeps the caller's last item apart", "Set-Cookie: a=1\r\n", "z=9", "z=9; a=1",
       "keep"},
      {"the caller's own separator is enough", "Set-Cookie: a=1\r\n", "z=9;", "z=9;a=1", "keep"},
      {"no cookie lines leave the caller's list", "X: 1\r\n", "z=9", "z=9", "keep"},
      {"location in any case", "LOCATION: /x\r\n", "", "", "/x"},
      {"the later location wins", "Location: /x\r\nLocation: /y\r\n", "", "", "/y"},
      {"location needs its blank", "Location:/x\r\n", "", "", "keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // /h is routed again on each round with that case's header lines.
    server_.route("/h", Reply::ok("body", c.header_lines));
    GbkText returned_cookies = c.returned_on_entry;
    GbkText location = "keep";
    GbkText headers;
    EXPECT_EQ(fetch(server_.url("/h"), {.returned_cookies = &returned_cookies,
                                        .returned_headers = &headers,
                                        .redirect_location = &location})
                  .str(),
              "body");
    EXPECT_EQ(returned_cookies.str(), c.returned_cookies);
    EXPECT_EQ(location.str(), c.location);
    expect_response_events(headers, true);
  }
}

// With merging left at its default, the server's cookies come first and replace the caller's
// same-named ones. A cookie the server sets to "deleted" is dropped, so "a=1; b=2; gone=1" becomes
// "b=3; a=1". With merge false, the caller's list is left alone and the returned list holds the
// server's values as sent.
TEST_F(HttpFetchTest, SentCookiesTravelAndMerge) {
  server_.route("/c", Reply::ok("ok", "Set-Cookie: b=3; path=/\r\nSet-Cookie: gone=deleted\r\n"));
  struct Case {
    const char* cookies;
    std::optional<bool> merge;
    const char* header_sent;
    const char* cookies_after;
    const char* returned_after;
  };
  const Case cases[] = {
      {"a=1; b=2; gone=1", std::nullopt, "a=1; b=2; gone=1", "b=3; a=1", "b=3; a=1"},
      {"Cookie: a=1", std::nullopt, "a=1", "b=3; Cookie:a=1", "b=3; Cookie:a=1"},
      {"a=1; b=2", false, "a=1; b=2", "a=1; b=2", "b=3; gone=deleted"},
      {"", std::nullopt, "", "", "b=3; gone=deleted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cookies);
    server_.clear_requests();
    GbkText cookies = c.cookies;
    GbkText returned;
    HttpFetchOptions options{.cookies = &cookies, .returned_cookies = &returned};
    options.merge_cookies = c.merge;
    EXPECT_EQ(fetch(server_.url("/c"), options).str(), "ok");
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].header("Cookie"), c.header_sent);
    EXPECT_EQ(cookies.str(), c.cookies_after);
    EXPECT_EQ(returned.str(), c.returned_after);
  }
}

// ---- Charset step -----------------------------------------------------------

TEST_F(HttpFetchTest, DeclaredCharsetIsConvertedToGbk) {
  // 1100 bytes of padding push the declaration past byte 1024, so the case expecting the page
  // unchanged relies on only the first 1024 bytes being searched.
  const std::string padding(1100, 'x');
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {"no declaration", "<p>" + kGbkWord, "<p>" + kGbkWord},
      {"utf-8", "<meta charset=\"utf-8\">" + kUtf8Word, "<meta charset=\"utf-8\">" + kGbkWord},
      {"utf-8 with a byte-order mark", "\xEF\xBB\xBF<meta charset=utf-8>" + kUtf8Word,
       "<meta charset=utf-8>" + kGbkWord},
      {"utf-8 in a content attribute",
       "<meta http-equiv=Content-Type content='text/html; charset=utf-8'>" + kUtf8Word,
       "<meta http-equiv=Content-Type content='text/html; charset=utf-8'>" + kGbkWord},
      // Declared gb2312 or gbk: the bytes come back as they are, invalid ones too.
      {"gb2312 unchanged", "<meta charset=gb2312>" + kGbkWord + "\x81 ",
       "<meta charset=gb2312>" + kGbkWord + "\x81 "},
      {"gbk unchanged", "<meta charset=gbk>\x81 " + kGbkWord, "<meta charset=gbk>\x81 " + kGbkWord},
      // GB2312 in capitals goes through the stream: the invalid pair becomes "? ".
      {"GB2312 converted", "<META CHARSET=GB2312>" + kGbkWord + "\x81 ",
       "<META CHARSET=GB2312>" + kGbkWord + "? "},
      {"big5", "<meta charset=big5>" + kBig5Word, "<meta charset=big5>" + kGbkWord},
      {"declaration after byte 1024 unseen", padding + "<meta charset=utf-8>" + kUtf8Word,
       padding + "<meta charset=utf-8>" + kUtf8Word},
      // Charsets a browser shows as one U+FFFD are read in their own right.
      {"hz-gb-2312", "<meta charset=hz-gb-2312>~{PG:S~}",
       "<meta charset=hz-gb-2312>\xD0\xC7\xBA\xD3"},  // 星河
      {"iso-2022-cn", "<meta charset=iso-2022-cn>\x1B$)A\x0EVPND\x0F",
       "<meta charset=iso-2022-cn>" + kGbkWord},
      {"unknown label keeps the page", "<meta charset=x-nothing>" + kGbkWord,
       "<meta charset=x-nothing>" + kGbkWord},
      {"the label replacement keeps the page", "<meta charset=replacement>" + kGbkWord,
       "<meta charset=replacement>" + kGbkWord},
      {"empty body", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.route("/page", Reply::ok(c.body, "Content-Type: text/html\r\n"));
    ByteBuffer body;
    GbkText headers;
    EXPECT_EQ(
        fetch(server_.url("/page"), {.returned_headers = &headers, .body_bytes = &body}).str(),
        c.expected);
    // body_bytes always holds the bytes exactly as received, byte-order mark and undecoded text
    // included; only the returned text is converted.
    EXPECT_EQ(body.view(), c.body);
    expect_response_events(headers, true);
  }
}

TEST_F(HttpFetchTest, ZeroByteEndsTheTextButNotTheBodyBytes) {
  // The text ends at the zero byte, so "tail" appears only in the body bytes.
  const std::string body = std::string("<meta charset=utf-8>") + kUtf8Word + '\0' + "tail";
  server_.route("/z", Reply::ok(body));
  ByteBuffer bytes;
  EXPECT_EQ(fetch(server_.url("/z"), {.body_bytes = &bytes}).str(),
            "<meta charset=utf-8>" + kGbkWord);
  EXPECT_EQ(bytes.view(), body);
}

// Refusing either COM object leaves the page unconverted. Refusing the stream still leaves the
// charset point at depth + 2, because the pattern ran; refusing the regular-expression object
// removes that point.
TEST_F(HttpFetchTest, MissingComObjectsLeaveThePageUnconverted) {
  const std::string body = "<meta charset=utf-8>" + kUtf8Word;
  server_.route("/u", Reply::ok(body));
  const struct {
    const char16_t* prog_id;
    bool charset_step_ran;
  } cases[] = {{u"Adodb.Stream", true}, {u"VBScript.RegExp", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset_step_ran);
    // Creation is refused only around this one fetch and restored straight after, so later cases
    // and tests build the objects normally.
    com::testing::refuse_creation(c.prog_id, true);
    GbkText headers;
    const GbkText page = fetch(server_.url("/u"), {.returned_headers = &headers});
    com::testing::refuse_creation(c.prog_id, false);
    EXPECT_EQ(page.str(), body);
    expect_response_events(headers, c.charset_step_ran);
  }
  // Whichever object was refused, every COM object created along the way has been released.
  EXPECT_EQ(com::testing::live_objects(), 0);
}

// ---- The request as the server saw it ---------------------------------------

TEST_F(HttpFetchTest, RequestLineBodyAndHeaders) {
  // Sent on every request as one contiguous block in this order; the check looks for the whole
  // block, not for each line separately.
  const std::string default_lines =
      "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
      "Accept: text/html, application/xhtml+xml, */*\r\n"
      "Accept-Encoding: gbk, GB2312\r\n"
      "Accept-Language: zh-cn\r\n";
  struct Case {
    const char* name;
    std::string path;  // after the server's address
    HttpFetchOptions options;
    const char* method;
    const char* target;
    std::string body;
  };
  // The method table as these cases show it: 1 is POST, 3 is PUT, 5 is DELETE, and 8 or -1 fall
  // back to GET. Post bytes win over post text unless they are empty.
  const Case cases[] = {
      {"defaults", "/a/b?x=1", {}, "GET", "/a/b?x=1", ""},
      {"no path", "", {}, "GET", "/", ""},
      {"query right after the host", "?q=1", {}, "GET", "/?q=1", ""},
      {"post text",
       "/p",
       {.method = 1, .post_text = "a=1&b=" + kGbkWord},
       "POST",
       "/p",
       "a=1&b=" + kGbkWord},
      {"post bytes win",
       "/p",
       {.method = 1, .post_text = "text", .post_bytes = ByteBuffer(std::string("x\0y", 3))},
       "POST",
       "/p",
       std::string("x\0y", 3)},
      {"empty post bytes let the text through",
       "/p",
       {.method = 3, .post_text = "text", .post_bytes = ByteBuffer()},
       "PUT",
       "/p",
       "text"},
      {"delete", "/d", {.method = 5}, "DELETE", "/d", ""},
      {"method 8 is a GET", "/g", {.method = 8}, "GET", "/g", ""},
      {"method -1 is a GET", "/g", {.method = -1}, "GET", "/g", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear_requests();
    server_.route(c.target, Reply::ok("ok"));
    GbkText status;
    HttpFetchOptions options = c.options;
    options.status_text = &status;
    // A ten-second timeout keeps a case that goes wrong from hanging the test.
    options.timeout_seconds = 10;
    // A leading '/' is dropped before appending to server_.url(). "/a/b?x=1" becomes "a/b?x=1",
    // while "" and "?q=1" are appended as they are.
    fetch(server_.url() + c.path.substr(c.path.empty() || c.path[0] != '/' ? 0 : 1), options);
    EXPECT_EQ(status.str(), "200 OK");
    ASSERT_EQ(server_.requests().size(), 1u);
    const auto requests = server_.requests();
    const auto& request = requests[0];
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.target, c.target);
    EXPECT_EQ(request.body, c.body);
    EXPECT_NE(request.header_lines().find(default_lines), std::string::npos);
    EXPECT_EQ(request.header("Cache-Control"), "no-cache");
    EXPECT_EQ(request.header("Cookie"), "");
    // A form Content-Type is expected only for method 1. PUT with text is expected to go without
    // one.
    EXPECT_EQ(request.header("Content-Type"),
              c.options.method == 1 ? "application/x-www-form-urlencoded" : "");
  }
}

// Only a user together with a password produces an Authorization header. It arrives as Basic
// user:pw on the single request the server sees.
TEST_F(HttpFetchTest, ServerCredentialsOnlyWithUserAndPassword) {
  server_.route("/auth", Reply::ok("ok"));
  struct Case {
    const char* user;
    const char* password;
    std::string authorization;
  };
  const Case cases[] = {
      {"user", "pw", "Basic " + testing::base64("user:pw")},
      {"user", "", ""},
      {"", "pw", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + std::string("/") + c.password);
    server_.clear_requests();
    fetch(server_.url("/auth"), {.server_user = c.user, .server_password = c.password});
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].header("Authorization"), c.authorization);
  }
}

// ---- Redirects ----------------------------------------------------------------

TEST_F(HttpFetchTest, RedirectsFollowedOrForbidden) {
  // Followed, the 302 leaves no location and no cookies, and the server sees two requests.
  // Forbidden, the 302 itself fills the status, the location and the cookie s=1.
  server_.route("/a", Reply::redirect("/b", "302 Found", "Set-Cookie: s=1\r\n"));
  server_.route("/b", Reply::ok("B"));
  struct Case {
    bool forbid;
    const char* result;
    const char* status;
    const char* location;
    const char* cookies;
    size_t requests;
  };
  const Case cases[] = {
      {false, "B", "200 OK", "", "", 2},
      {true, "", "302 Found", "/b", "s=1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forbid);
    server_.clear_requests();
    GbkText status, location, cookies, headers;
    EXPECT_EQ(fetch(server_.url("/a"), {.returned_cookies = &cookies,
                                        .returned_headers = &headers,
                                        .forbid_redirect = c.forbid,
                                        .redirect_location = &location,
                                        .status_text = &status})
                  .str(),
              c.result);
    EXPECT_EQ(status.str(), c.status);
    EXPECT_EQ(location.str(), c.location);
    EXPECT_EQ(cookies.str(), c.cookies);
    EXPECT_EQ(server_.requests().size(), c.requests);
    // The headers are the last response's only.
    EXPECT_TRUE(headers.view().starts_with(std::string("HTTP/1.1 ") + c.status + "\r\n"));
  }
}

// Header names and host names are ASCII whatever their case, also under a
// locale whose own case rules differ (these run again under Turkish ones).
TEST_F(HttpFetchTest, RedirectsFollowWhateverTheCaseOfTheirHeaderAndHost) {
  // Each variant of the Location name gets its own route. A final URL redirects to the same host
  // and port written in capitals.
  const std::string port = std::to_string(server_.port());
  server_.route("/b", Reply::ok("B"));
  std::vector<std::string> urls;
  for (const std::string name : {"Location", "location", "LOCATION", "lOcAtIoN"}) {
    server_.route("/" + name, Reply::raw("HTTP/1.1 302 Found\r\n" + name +
                                         ": /b\r\nContent-Length: 0\r\n\r\n"));
    urls.push_back(server_.url("/" + name));
  }
  // A name under .localhost reaches this machine without a lookup.
  server_.route("/upper-host", Reply::redirect("http://FILM.LOCALHOST:" + port + "/b"));
  urls.push_back("http://film.localhost:" + port + "/upper-host");
  for (const std::string& url : urls) {
    // Each URL runs twice, to show that keeping redirects on the origin treats a host differing
    // only in case as the same origin.
    for (const bool stay_on_origin : {false, true}) {
      SCOPED_TRACE(url + (stay_on_origin ? ", staying on the origin" : ""));
      // Starts true so that a write of false is visible.
      bool refused = true;
      GbkText status;
      EXPECT_EQ(fetch(url, {.status_text = &status,
                            .redirects_stay_on_origin = stay_on_origin,
                            .redirect_refused = &refused})
                    .str(),
                "B");
      EXPECT_EQ(status.str(), "200 OK");
      EXPECT_FALSE(refused);
    }
  }
}

// ---- Proxy and TLS --------------------------------------------------------------

TEST_F(HttpFetchTest, PlainRequestThroughTheProxy) {
  // The proxy demands pu/pp. Without them the status starts with "407" and nothing is returned.
  LoopbackProxy proxy;
  proxy.require_credentials("pu", "pp");
  server_.route("/via", Reply::ok("via proxy"));
  struct Case {
    const char* user;
    const char* password;
    const char* status;
    const char* result;
  };
  const Case cases[] = {
      {"pu", "pp", "200 OK", "via proxy"},
      {"", "", "407", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    GbkText status;
    const GbkText page = fetch(server_.url("/via"), {.proxy = proxy.address(),
                                                     .proxy_user = c.user,
                                                     .proxy_password = c.password,
                                                     .status_text = &status});
    EXPECT_TRUE(status.view().starts_with(c.status)) << status.str();
    EXPECT_EQ(page.str(), c.result);
  }
  // The first request the proxy saw carries the full URL of the target server as its request
  // target.
  ASSERT_FALSE(proxy.requests().empty());
  EXPECT_EQ(proxy.requests()[0].target, server_.url("/via"));
}

class HttpsFetchTest : public HttpFetchTest {
 protected:
  // The certificates are made once for the whole suite and trusted before any test runs; a failure
  // to trust them stops the suite there.
  static void SetUpTestSuite() {
    certificates_ = new TestCertificates();
    ASSERT_TRUE(winhttp::trust_extra_ca_file(certificates_->ca_file()));
  }
  static void TearDownTestSuite() {
    delete certificates_;
    certificates_ = nullptr;
  }
  static TestCertificates* certificates_;
};
// Static storage for the suite's certificates: set in SetUpTestSuite, deleted and reset to null in
// TearDownTestSuite.
TestCertificates* HttpsFetchTest::certificates_ = nullptr;

TEST_F(HttpsFetchTest, DirectAndThroughProxyAndNeverDownToHttp) {
  LoopbackServer secure(*certificates_);
  LoopbackProxy proxy;
  secure.route("/s", Reply::ok("<meta charset=utf-8>" + kUtf8Word));
  secure.route("/down", Reply::redirect(server_.url("/plain")));
  server_.route("/plain", Reply::ok("plain"));
  struct Case {
    const char* name;
    const char* path;
    std::string proxy;
    const char* status;
    std::string result;
  };
  const Case cases[] = {
      {"direct", "/s", "", "200 OK", "<meta charset=utf-8>" + kGbkWord},
      {"through the proxy", "/s", proxy.address(), "200 OK", "<meta charset=utf-8>" + kGbkWord},
      // The stand-in ends this transfer as 712 where WinHTTP hands back the 302;
      // either way nothing reaches the plain server and nothing is returned.
      {"no redirect from https to http", "/down", "", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GbkText status;
    EXPECT_EQ(fetch(secure.url(c.path), {.proxy = c.proxy, .status_text = &status}).str(),
              c.result);
    // The redirect case leaves the status unchecked; only the empty result and the plain server's
    // silence matter there.
    if (c.status) {
      EXPECT_EQ(status.str(), c.status);
    }
  }
  // Nothing reached the plain server, so the redirect from https down to http was never followed.
  EXPECT_TRUE(server_.requests().empty());
  ASSERT_FALSE(proxy.requests().empty());
  // A TLS request through the proxy opens with CONNECT rather than sending the request in the
  // clear.
  EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
}

// ---- Hostile and broken responses ---------------------------------------------

TEST_F(HttpFetchTest, BrokenBodiesKeepWhatWasRead) {
  // A body cut short, bad chunking and a slow drip all keep the bytes received so far. The drip's
  // eight bytes at 50 ms each stay inside the two-second timeout.
  struct Case {
    const char* name;
    Reply reply;
    const char* result;
  };
  const Case cases[] = {
      {"drop after the headers",
       Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc").close(), "abc"},
      {"bad chunking",
       Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nZZ\r\n")
           .close(),
       "abc"},
      {"slow drip within the timeout",
       Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n")
           .drip("dripping", milliseconds(50)),
       "dripping"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.route("/broken", c.reply);
    GbkText status, headers;
    ByteBuffer body;
    EXPECT_EQ(fetch(server_.url("/broken"), {.returned_headers = &headers,
                                             .timeout_seconds = 2,
                                             .status_text = &status,
                                             .body_bytes = &body})
                  .str(),
              c.result);
    // The status line replaces the read failure's 713.
    EXPECT_EQ(status.str(), "200 OK");
    // The body bytes match the returned text, since this ASCII needs no conversion.
    EXPECT_EQ(body.view(), c.result);
    expect_response_events(headers, true);
  }
}

TEST_F(HttpFetchTest, EndlessBodyIsCutAtTheLimit) {
  // 64 KiB pieces are sent without end; the fetch has to stop at kHttpFetchBodyLimit on its own.
  server_.route("/endless", Reply::raw("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n")
                                .repeat(std::string(64 * 1024, 'a'), Reply::kForever));
  GbkText status;
  ByteBuffer body;
  const GbkText page =
      fetch(server_.url("/endless"), {.status_text = &status, .body_bytes = &body});
  EXPECT_EQ(status.str(), "200 OK");
  EXPECT_EQ(body.size(), kHttpFetchBodyLimit);
  // The text is as long as the bytes, because each 'a' converts to exactly one byte.
  EXPECT_EQ(static_cast<size_t>(page.length()), kHttpFetchBodyLimit);
}

TEST_F(HttpFetchTest, EndlessHeadersEndWithANumberedError) {
  server_.route("/headers",
                Reply::raw("HTTP/1.1 200 OK\r\n")
                    .repeat("X-Filler: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n", Reply::kForever));
  GbkText status;
  EXPECT_EQ(fetch(server_.url("/headers"), {.timeout_seconds = 5, .status_text = &status}).str(),
            "");
  // Either exit is accepted, since the platform may end the endless head at the send step or at
  // the receive step.
  EXPECT_TRUE(status == fetch_error_text(FetchError::kSendRequest) ||
              status == fetch_error_text(FetchError::kReceiveResponse))
      << status.str();
}

// ---- Threads ----------------------------------------------------------------------

TEST_F(HttpFetchTest, CallsOnSeveralThreadsStayApart) {
  // The hook is removed so that several threads never push into the shared event_depths_ vector at
  // once.
  platform::set_process_pending_events_hook({});
  constexpr int kThreads = 4;
  constexpr int kFetches = 5;
  for (int t = 0; t < kThreads; ++t) {
    server_.route("/t" + std::to_string(t),
                  Reply::ok("<meta charset=utf-8>" + kUtf8Word + std::to_string(t)));
  }
  // One string per thread, written only by that thread, so no locking is needed.
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Read on the worker thread itself, since each fetch is checked against the depth its own
      // thread held before it.
      const int32_t depth = com::initialize_depth();
      for (int i = 0; i < kFetches; ++i) {
        GbkText status;
        const GbkText page =
            http_fetch(server_.url("/t" + std::to_string(t)), {.status_text = &status});
        // The thread number is appended to each page, so a result crossed over from another thread
        // fails the comparison.
        if (page.str() != "<meta charset=utf-8>" + kGbkWord + std::to_string(t) ||
            status.str() != "200 OK" || com::initialize_depth() != depth) {
          failures[t] += "fetch " + std::to_string(i) + " went wrong; ";
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

// ---- Re-entrancy ------------------------------------------------------------------

TEST_F(HttpFetchTest, NestedFetchDuringEventsLeavesTheOuterCallIntact) {
  server_.route("/outer", Reply::ok("<meta charset=utf-8>" + kUtf8Word, "X-Outer: 1\r\n"));
  server_.route("/inner", Reply::ok("inner"));
  GbkText inner_result, inner_status;
  bool nested = false;
  // Runs one inner fetch at the outer call's first pending-events point. The flag is set before
  // the inner fetch starts, because the inner fetch's own points call this hook again.
  on_event_ = [&] {
    if (nested) return;
    nested = true;
    inner_result = http_fetch(server_.url("/inner"), {.status_text = &inner_status});
  };
  GbkText status;
  // The outer page is still converted and its status still written after the inner fetch has run
  // in the middle of it.
  EXPECT_EQ(fetch(server_.url("/outer"), {.status_text = &status}).str(),
            "<meta charset=utf-8>" + kGbkWord);
  EXPECT_EQ(status.str(), "200 OK");
  EXPECT_EQ(inner_result.str(), "inner");
  EXPECT_EQ(inner_status.str(), "200 OK");
}

}  // namespace
}  // namespace pianzhou
