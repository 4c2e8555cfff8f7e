/*
 * Checks how request_verb maps method numbers, and compares the header text build_request_headers
 * makes from HttpFetchOptions against texts assembled from the default header lines below. Each
 * HeaderCase carries its own cookie text, which the loop copies and points options.cookies at,
 * because the options only hold a pointer.
 */
#include "web_access/request_headers.h"

#include <gtest/gtest.h>

#include <string>

namespace pianzhou {
namespace {

// These are the default lines that build_request_headers adds when headers are completed. In the
// output they keep this order, and for method 1 Content-Type stands between Language and
// Cache-Control.
constexpr const char* kUserAgent =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
constexpr const char* kAccept = "Accept: text/html, application/xhtml+xml, */*";
constexpr const char* kEncoding = "Accept-Encoding: gbk, GB2312";
constexpr const char* kLanguage = "Accept-Language: zh-cn";
constexpr const char* kContentType = "Content-Type: application/x-www-form-urlencoded";
constexpr const char* kCache = "Cache-Control: no-cache";

// Joins the parts with CRLF between them and none after the last, so lines({"a", "b"}) is "a\r\nb"
// and an empty list gives "". An expected text that ends in CRLF adds it itself.
std::string lines(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += "\r\n";
    out += p;
  }
  return out;
}

// Numbers 0 to 7 index the verb table; any other value, including both extremes of int32_t, falls
// back to GET.
TEST(RequestVerb, TableAndFallback) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "GET"},     {1, "POST"},   {2, "HEAD"},        {3, "PUT"},
      {4, "OPTIONS"}, {5, "DELETE"}, {6, "TRACE"},       {7, "CONNECT"},
      {8, "GET"},     {-1, "GET"},   {INT32_MIN, "GET"}, {INT32_MAX, "GET"},
  };
  for (const auto& [method, verb] : cases) {
    SCOPED_TRACE(method);
    EXPECT_EQ(request_verb(method).str(), verb);
  }
}

struct HeaderCase {
  const char* name;
  HttpFetchOptions options;
  GbkText cookies;  // given through options.cookies when not ""
  std::string expected;
};

TEST(BuildRequestHeaders, CasesOfTheRequestPhase) {
  const std::string defaults = lines({kUserAgent, kAccept, kEncoding, kLanguage, kCache});
  // The rows pin these rules down. Extra header lines come first, with names such as user-agent or
  // x-b rewritten when normalising. A default is left out when the extra text holds its name
  // followed by ": " in any case and anywhere, even inside X-Accept. A lowercase keep-alive
  // Connection line is dropped only when a line break follows. Lines without a colon vanish.
  // Cookies come last as their own CRLF-ended Cookie line, unless the extra headers already carry
  // one.
  const HeaderCase cases[] = {
      {"nothing given", {}, {}, defaults},
      {"method 1 adds Content-Type before Cache-Control",
       {.method = 1},
       {},
       lines({kUserAgent, kAccept, kEncoding, kLanguage, kContentType, kCache})},
      {"method 2 adds no Content-Type", {.method = 2}, {}, defaults},
      {"method 8 is a GET", {.method = 8}, {}, defaults},
      {"a user-agent line keeps the default out and stands first",
       {.extra_headers = "user-agent: x"},
       {},
       lines({"User-Agent: x", kAccept, kEncoding, kLanguage, kCache})},
      {"the presence test carries the blank",
       {.extra_headers = "User-Agent:x"},
       {},
       lines({"User-Agent:x", kUserAgent, kAccept, kEncoding, kLanguage, kCache})},
      {"a presence test matches inside another header",
       {.extra_headers = "X-Accept: a"},
       {},
       lines({"X-Accept: a", kUserAgent, kEncoding, kLanguage, kCache})},
      {"own Content-Type for a POST",
       {.method = 1, .extra_headers = "content-type:text/plain"},
       {},
       lines({"Content-Type:text/plain", kUserAgent, kAccept, kEncoding, kLanguage, kCache})},
      {"keep-alive is removed when a line break follows",
       {.extra_headers = "Connection: keep-alive"},
       {},
       defaults},
      {"Keep-Alive stays",
       {.extra_headers = "Connection: Keep-Alive"},
       {},
       lines({"Connection: Keep-Alive", kUserAgent, kAccept, kEncoding, kLanguage, kCache})},
      {"close stays",
       {.extra_headers = "Connection: close"},
       {},
       lines({"Connection: close", kUserAgent, kAccept, kEncoding, kLanguage, kCache})},
      {"keep-alive as the last line without completion stays",
       {.extra_headers = "Connection: keep-alive", .complete_headers = false},
       {},
       "Connection: keep-alive"},
      {"cookie items", {}, "a=1; b=2", defaults + "\r\nCookie: a=1; b=2\r\n"},
      {"a whole cookie line", {}, "Cookie: a=1", defaults + "\r\nCookie: a=1\r\n"},
      {"a cookie line in extra headers keeps cookies out",
       {.extra_headers = "COOKIE: z=9"},
       "a=1",
       lines({"COOKIE: z=9", kUserAgent, kAccept, kEncoding, kLanguage, kCache})},
      {"without normalisation the cookie line follows an empty line",
       {.normalize_header_case = false},
       "a=1",
       defaults + "\r\n\r\nCookie: a=1\r\n"},
      {"nothing at all", {.complete_headers = false, .normalize_header_case = false}, {}, ""},
      {"extra headers only, not normalised",
       {.extra_headers = "x-a: 1", .complete_headers = false, .normalize_header_case = false},
       {},
       "x-a: 1\r\n"},
      {"lines without colon vanish",
       {.extra_headers = "junk\r\n\r\nx-b: 2", .complete_headers = false},
       {},
       "X-B: 2"},
      {"flags given as true act like not given",
       {.merge_cookies = true, .complete_headers = true, .normalize_header_case = true},
       {},
       defaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is copied because the table is const and options.cookies must point at text that
    // lives through the call. An empty cookie text leaves the pointer at its default, as the next
    // test relies on.
    HttpFetchOptions options = c.options;
    GbkText cookies = c.cookies;
    if (!cookies.empty()) options.cookies = &cookies;
    EXPECT_EQ(build_request_headers(options).str(), c.expected);
  }
}

// An empty cookie text and an empty extra_headers string must give exactly what default options
// give, so both count as absent.
TEST(BuildRequestHeaders, GivenEmptyTextActsLikeNotGiven) {
  GbkText empty_cookies;
  const HttpFetchOptions given{.cookies = &empty_cookies, .extra_headers = ""};
  EXPECT_EQ(build_request_headers(given), build_request_headers({}));
}

}  // namespace
}  // namespace pianzhou
