// http_fetch over a scripted WinHTTP: every exit, the arguments each platform
// call receives, the handles closed on each path, and the COM balance and
// pending-events points on each of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/events/pending_events.h"
#include "scripted_winhttp.h"
#include "web_access/fetch_errors.h"
#include "web_access/http_fetch.h"

namespace pianzhou {
namespace {

namespace script = winhttp::script;

// Cuts each recorded call down to the text before its first '(', so "connect(session, 'h', 80, 0)"
// becomes "connect". A call with no '(' is kept whole, because find returns npos and substr(0,
// npos) takes the full string.
std::vector<std::string> call_names() {
  std::vector<std::string> names;
  for (const std::string& call : script::calls()) names.push_back(call.substr(0, call.find('(')));
  return names;
}

// Drops every "close_handle" entry wherever it sits, not just at the end. The cases can then state
// the order of the other calls on their own and check the closes separately. The vector is taken
// by value so the caller's list is untouched.
std::vector<std::string> names_before_closing(std::vector<std::string> names) {
  names.erase(std::remove(names.begin(), names.end(), "close_handle"), names.end());
  return names;
}

// Keeps the whole recorded text, handle argument included, in the order the calls were made. The
// cases compare it with an exact sequence such as request, connection, session.
std::vector<std::string> closed_handles() {
  std::vector<std::string> closed;
  for (const std::string& call : script::calls()) {
    if (call.starts_with("close_handle(")) closed.push_back(call);
  }
  return closed;
}

// Records the COM initialize depth at every pending-events point. The tests can then check both
// how many points a path reaches and how much COM is held at each one.
class ScriptedFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hook captures this, so TearDown must clear it before the fixture goes away; otherwise a
    // later fetch would write into a dead vector.
    platform::set_process_pending_events_hook(
        [this] { event_depths_.push_back(com::initialize_depth()); });
  }
  void TearDown() override { platform::set_process_pending_events_hook({}); }

  GbkText fetch(const script::Script& s, const std::string& url, const HttpFetchOptions& options) {
    // Resetting the script first means script::calls() holds only this fetch's calls and the
    // failures named in s.
    script::reset(s);
    event_depths_.clear();
    // Taken before the call, because every expected depth in these tests is stated relative to it:
    // entry_depth_ + 1 means COM held once.
    entry_depth_ = com::initialize_depth();
    GbkText result = http_fetch(url, options);
    // Checked on every path, failures included, so an exit that skips a COM release shows up here
    // whatever the case.
    EXPECT_EQ(com::initialize_depth(), entry_depth_) << "COM left unbalanced";
    return result;
  }

  std::vector<int32_t> event_depths_;
  int32_t entry_depth_ = 0;
};

// One early exit: the scripted failure, the error whose text must land in the status, and the
// number of pending-events points expected, each at entry_depth_ + 1.
struct ExitCase {
  const char* name;
  script::Script script;
  HttpFetchOptions options;
  FetchError error;
  int events;
  std::vector<std::string> calls;   // before the handles close
  std::vector<std::string> closed;  // in order
};

TEST_F(ScriptedFetchTest, EveryRequestPhaseExit) {
  // Handles close in the reverse order of opening: request, then connection, then session.
  const std::vector<std::string> request_and_up = {
      "close_handle(request)", "close_handle(connection)", "close_handle(session)"};
  const std::vector<std::string> up_to_request = {"check_platform", "open", "set_timeouts",
                                                  "connect", "open_request"};
  auto plus = [](std::vector<std::string> a, std::vector<std::string> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The credential and option failures expect no pending-events points, while the header, send and
  // receive failures expect 6, 7 and 8. Since "headers refused" also lists set_option and still
  // counts 6, the option and credential calls add no point of their own.
  const ExitCase cases[] = {
      {"no WinHTTP",
       {.platform_available = false},
       {},
       FetchError::kPlatform,
       0,
       {"check_platform"},
       {}},
      {"no session",
       {.fail = {"open"}},
       {},
       FetchError::kOpenSession,
       2,
       {"check_platform", "open"},
       {}},
      {"timeouts refused",
       {.fail = {"set_timeouts"}},
       {},
       FetchError::kSetTimeouts,
       3,
       {"check_platform", "open", "set_timeouts"},
       {"close_handle(session)"}},
      {"no connection",
       {.fail = {"connect"}},
       {},
       FetchError::kConnect,
       4,
       {"check_platform", "open", "set_timeouts", "connect"},
       {"close_handle(session)"}},
      {"no request",
       {.fail = {"open_request"}},
       {},
       FetchError::kOpenRequest,
       5,
       up_to_request,
       {"close_handle(connection)", "close_handle(session)"}},
      {"server credentials refused",
       {.fail = {"set_credentials"}},
       {.server_user = "u", .server_password = "p"},
       FetchError::kSetCredentials,
       0,
       plus(up_to_request, {"set_credentials"}),
       request_and_up},
      {"proxy credentials refused",
       {.fail = {"set_credentials"}},
       {.proxy_user = "u", .proxy_password = "p"},
       FetchError::kSetCredentials,
       0,
       plus(up_to_request, {"set_credentials"}),
       request_and_up},
      {"cookie option refused",
       {.fail = {"set_option"}},
       {},
       FetchError::kCookieOption,
       0,
       plus(up_to_request, {"set_option"}),
       request_and_up},
      {"redirect option refused",
       {.fail = {"set_option"}},
       {.forbid_redirect = true},
       FetchError::kRedirectOption,
       0,
       plus(up_to_request, {"set_option"}),
       request_and_up},
      {"redirect policy refused",
       {.fail = {"set_option"}},
       {.redirects_stay_on_origin = true},
       FetchError::kRedirectOption,
       0,
       plus(up_to_request, {"set_option"}),
       request_and_up},
      {"headers refused",
       {.fail = {"add_request_headers"}},
       {},
       FetchError::kAddHeaders,
       6,
       plus(up_to_request, {"set_option", "add_request_headers"}),
       request_and_up},
      {"send failed",
       {.fail = {"send_request"}},
       {},
       FetchError::kSendRequest,
       7,
       plus(up_to_request, {"set_option", "add_request_headers", "send_request"}),
       request_and_up},
      {"no response",
       {.fail = {"receive_response"}},
       {},
       FetchError::kReceiveResponse,
       8,
       plus(up_to_request,
            {"set_option", "add_request_headers", "send_request", "receive_response"}),
       request_and_up},
  };
  // Each case runs with every out-setting wired to a variable holding "keep", so any write on a
  // failure path is visible.
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    HttpFetchOptions options = c.options;
    GbkText status = "keep", headers = "keep", returned = "keep", location = "keep";
    // A cookie list makes the fetch skip its cookie set_option call, as the last test in this file
    // shows. With "a=1", the first set_option is therefore the redirect one, and its failure
    // yields kRedirectOption. With "" the cookie option comes first and fails with kCookieOption.
    GbkText cookies = c.error == FetchError::kRedirectOption ? "a=1" : "";
    ByteBuffer body(std::string("keep"));
    options.cookies = &cookies;
    options.returned_cookies = &returned;
    options.returned_headers = &headers;
    options.redirect_location = &location;
    options.status_text = &status;
    options.body_bytes = &body;

    // Every early exit returns empty text and writes only the status.
    EXPECT_EQ(fetch(c.script, "http://h/a", options).str(), "");
    EXPECT_EQ(status, fetch_error_text(c.error));
    EXPECT_EQ(names_before_closing(call_names()), c.calls);
    EXPECT_EQ(closed_handles(), c.closed);
    // The expected vector has c.events entries, all at entry_depth_ + 1. For "no WinHTTP" that is
    // an empty vector.
    EXPECT_EQ(event_depths_, std::vector<int32_t>(c.events, entry_depth_ + 1));
    EXPECT_EQ(headers.str(), "keep");
    EXPECT_EQ(returned.str(), "keep");
    EXPECT_EQ(location.str(), "keep");
    EXPECT_EQ(body.view(), "keep");
  }
}

// After the response arrives, a failing read, availability query or header query changes what is
// returned and written, but the three handles still close.
TEST_F(ScriptedFetchTest, ResponsePhasePaths) {
  struct Case {
    const char* name;
    script::Script script;
    const char* result;
    // "713" cannot be written into the table as text. The check replaces it with the read-failure
    // text fetched at run time.
    const char* status;      // "keep": left as it was; "713": the read failure
    const char* body_bytes;  // "keep": left as it was
    bool headers_read;
  };
  // Looked up once here so the comparison below does not hard-code the message.
  const std::string read_failure = fetch_error_text(FetchError::kReadData).str();
  // With both the read and the header query failing, the read failure's text reaches the status.
  // When only the read fails, the status line from the headers replaces it with "200 OK".
  const Case cases[] = {
      {"complete", {.body = {"ab", "c"}}, "abc", "200 OK", "abc", true},
      {"read fails, headers read",
       {.fail = {"read_data"}, .body = {"ab"}},
       "ab",
       "200 OK",
       "ab",
       true},
      {"availability query fails: the body just ends",
       {.fail = {"query_data_available"}, .body = {"ab"}},
       "",
       "200 OK",
       "",
       true},
      {"header query fails",
       {.fail = {"query_headers"}, .body = {"abc"}},
       "",
       "keep",
       "keep",
       false},
      {"read and header query fail",
       {.fail = {"read_data", "query_headers"}, .body = {"ab"}},
       "",
       "713",
       "keep",
       false},
      {"status line without line end", {.raw_headers = u"HTTP/1.1 200 OK"}, "", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GbkText status = "keep", headers = "keep";
    ByteBuffer body(std::string("keep"));
    HttpFetchOptions options{
        .returned_headers = &headers, .status_text = &status, .body_bytes = &body};
    EXPECT_EQ(fetch(c.script, "http://h/", options).str(), c.result);
    EXPECT_EQ(status.str(), std::string(c.status) == "713" ? read_failure : c.status);
    EXPECT_EQ(body.view(), c.body_bytes);
    // The same three closes, in the same order, on every response-phase path.
    EXPECT_EQ(closed_handles(),
              (std::vector<std::string>{"close_handle(request)", "close_handle(connection)",
                                        "close_handle(session)"}));
    std::vector<int32_t> expected_events;
    // One point per header line at depth + 1, then the charset step's point at depth + 2. Paths
    // that never read the headers have neither, and the case instead checks that the headers
    // variable was not written.
    if (c.headers_read) {
      expected_events.assign(text_split(headers, "\r\n").size(), entry_depth_ + 1);
      expected_events.push_back(entry_depth_ + 2);
    } else {
      EXPECT_EQ(headers.str(), "keep");
    }
    // Every case, whichever way it ends, closes with nine points at depth + 1.
    expected_events.insert(expected_events.end(), 9, entry_depth_ + 1);
    EXPECT_EQ(event_depths_, expected_events);
  }
}

// Whether a redirect was kept off another origin is the platform's to say,
// once the response has arrived; before that nothing is written.
TEST_F(ScriptedFetchTest, RedirectRefusedIsWhatThePlatformReports) {
  // before is set opposite to the value a write would leave. after == before therefore means the
  // variable was not touched, as in "no response".
  struct Case {
    const char* name;
    script::Script script;
    bool before;
    bool after;
  } cases[] = {
      {"refused", {.redirect_refused = true}, false, true},
      {"followed or none", {}, true, false},
      {"the platform cannot tell",
       {.fail = {"query_option"}, .redirect_refused = true},
       true,
       false},
      {"no response", {.fail = {"receive_response"}, .redirect_refused = true}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool refused = c.before;
    // Only redirects_stay_on_origin and the out-pointer are set; the script alone decides what the
    // platform reports.
    fetch(c.script, "http://h/", {.redirects_stay_on_origin = true, .redirect_refused = &refused});
    EXPECT_EQ(refused, c.after);
  }
}

// present holds full call texts, each checked for anywhere in the log. absent holds bare names
// that must not appear at all.
struct ArgumentCase {
  const char* name;
  std::string url;
  HttpFetchOptions options;
  std::vector<std::string> present;  // calls recorded exactly so
  std::vector<std::string> absent;   // call names not made
};

TEST_F(ScriptedFetchTest, WhatEachPlatformCallReceives) {
  // The timeout is converted to milliseconds and clamped. For example, 2147484 s × 1000 =
  // 2147484000, which is past 2147483647, so every slot gets 2147483647. A negative timeout falls
  // back to the same 30000 as the default.
  const ArgumentCase cases[] = {
      {"defaults",
       "http://h/a?x=1",
       {},
       {"open(null, 1, '', null, 0)", "set_timeouts(session, 30000, 30000, 30000, 30000)",
        "connect(session, 'h', 80, 0)",
        "open_request(connection, 'GET', '/a?x=1', null, null, null, 0x0)",
        "set_option(request, 63, 1, 4)", "add_request_headers(request, 208, 0x20000000)",
        "send_request(request, null, 0, null, 0, 0, 0)", "receive_response(request, null)",
        "query_headers(request, 22, null, null, 0, 0)",
        "query_headers(request, 22, null, buffer, 78, 0)"},
       {"set_credentials"}},
      {"no path",
       "http://h",
       {},
       {"open_request(connection, 'GET', '/', null, null, null, 0x0)"},
       {}},
      {"query right after the host",
       "http://h?q=1",
       {},
       {"open_request(connection, 'GET', '/?q=1', null, null, null, 0x0)"},
       {}},
      {"https on its default port",
       "https://h/s",
       {},
       {"connect(session, 'h', 443, 0)",
        "open_request(connection, 'GET', '/s', null, null, null, 0x800000)"},
       {}},
      {"http through a proxy",
       "http://h:8080/",
       {.proxy = "p:3128"},
       {"open(null, 3, 'http=p:3128', null, 0)", "connect(session, 'h', 8080, 0)"},
       {}},
      {"https through a proxy",
       "https://h/",
       {.proxy = "p:3128"},
       {"open(null, 3, 'p:3128', null, 0)"},
       {}},
      {"one-second timeout",
       "http://h/",
       {.timeout_seconds = 1},
       {"set_timeouts(session, 1000, 1000, 1000, 1000)"},
       {}},
      {"negative timeout",
       "http://h/",
       {.timeout_seconds = -5},
       {"set_timeouts(session, 30000, 30000, 30000, 30000)"},
       {}},
      {"timeout past 32 bits of milliseconds",
       "http://h/",
       {.timeout_seconds = 2147484},
       {"set_timeouts(session, 2147483647, 2147483647, 2147483647, 2147483647)"},
       {}},
      {"post text",
       "http://h/",
       {.method = 1, .post_text = "a=1"},
       {"open_request(connection, 'POST', '/', null, null, null, 0x0)",
        "send_request(request, null, 0, a=1, 3, 3, 0)"},
       {}},
      {"post bytes win",
       "http://h/",
       {.method = 3, .post_text = "a=1", .post_bytes = ByteBuffer(std::string("bytes"))},
       {"open_request(connection, 'PUT', '/', null, null, null, 0x0)",
        "send_request(request, null, 0, bytes, 5, 5, 0)"},
       {}},
      {"both credentials",
       "http://h/",
       {.server_user = "su", .server_password = "sp", .proxy_user = "pu", .proxy_password = "pp"},
       {"set_credentials(request, 0, 1, 'su', 'sp', null)",
        "set_credentials(request, 1, 1, 'pu', 'pp', null)"},
       {}},
      {"user without password",
       "http://h/",
       {.server_user = "su", .proxy_password = "pp"},
       {},
       {"set_credentials"}},
      {"forbidden redirects",
       "http://h/",
       {.forbid_redirect = true},
       {"set_option(request, 63, 1, 4)", "set_option(request, 63, 2, 4)"},
       {}},
      {"redirects kept on the origin",
       "http://h/",
       {.redirects_stay_on_origin = true},
       {"set_option(request, 88, 256, 4)"},
       {"query_option"}},
      {"forbidding wins over keeping on the origin",
       "http://h/",
       {.forbid_redirect = true, .redirects_stay_on_origin = true},
       {"set_option(request, 63, 2, 4)"},
       {"query_option"}},
      {"empty header text",
       "http://h/",
       {.complete_headers = false, .normalize_header_case = false},
       {"add_request_headers(request, terminated, 0x20000000)"},
       {}},
  };
  // An empty script lets every call succeed, so each case reaches all the calls its options call
  // for.
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    fetch({}, c.url, c.options);
    const auto& calls = script::calls();
    // Presence only: the order of calls is checked in the exit tests, not here.
    for (const std::string& expected : c.present) {
      EXPECT_NE(std::find(calls.begin(), calls.end(), expected), calls.end())
          << "missing: " << expected;
    }
    const auto names = call_names();
    for (const std::string& name : c.absent) {
      EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end()) << "made: " << name;
    }
  }
}

// Given cookies, the fetch makes no set_option call at all and appends the list as the last header
// line.
TEST_F(ScriptedFetchTest, CookiesGivenLeaveTheCookieEngineOnAndTravelInTheHeaders) {
  GbkText cookies = "a=1";
  fetch({}, "http://h/", {.cookies = &cookies});
  const auto names = call_names();
  EXPECT_EQ(std::find(names.begin(), names.end(), "set_option"), names.end());
  EXPECT_TRUE(script::added_headers().ends_with("\r\nCookie: a=1\r\n"));
}

}  // namespace
}  // namespace pianzhou
