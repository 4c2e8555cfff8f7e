/*
 * Builds the request header text of one fetch from its settings alone: the extra header text comes
 * first, then each default line it lacks, then optional name normalisation, removal of a
 * keep-alive line, and a cookie line last. request_verb turns the method index into the verb. Each
 * step works on the text the step before it left, so a header added by an earlier step counts as
 * present for a later test.
 */
#include "web_access/request_headers.h"

#include <array>

#include "web_access/header_names.h"

namespace pianzhou {
namespace {

// presence_test is looked for anywhere in the header text so far, ASCII case ignored. line is
// appended whole, with its own CRLF. A post_only row is skipped unless the method is 1.
struct DefaultHeader {
  const char* presence_test;
  const char* line;
  bool post_only;
};

// Tested and appended in this order. Every test but Content-Type's ends in a
// blank after the colon.
constexpr std::array<DefaultHeader, 6> kDefaultHeaders = {{
    {"User-Agent: ",
     "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n",
     false},
    {"Accept: ", "Accept: text/html, application/xhtml+xml, */*\r\n", false},
    {"Accept-Encoding: ", "Accept-Encoding: gbk, GB2312\r\n", false},
    {"Accept-Language: ", "Accept-Language: zh-cn\r\n", false},
    {"Content-Type:", "Content-Type: application/x-www-form-urlencoded\r\n", true},
    {"Cache-Control: ", "Cache-Control: no-cache\r\n", false},
}};

// The position in this table is the `method` setting's value.
constexpr std::array<const char*, 8> kVerbs = {"GET",     "POST",   "HEAD",  "PUT",
                                               "OPTIONS", "DELETE", "TRACE", "CONNECT"};

constexpr int32_t kMethodPost = 1;

// True when text_find reports any position other than -1.
bool holds(const GbkText& text, const GbkText& needle, bool ignore_case) {
  return text_find(text, needle, 1, ignore_case) != -1;
}

}  // namespace

GbkText request_verb(int32_t method) {
  // Negative and too-large indexes both fall back to the first entry: 8 or -1 gives "GET".
  if (method < 0 || method >= static_cast<int32_t>(kVerbs.size())) return kVerbs[0];
  return kVerbs[static_cast<size_t>(method)];
}

GbkText build_request_headers(const HttpFetchOptions& options) {
  const GbkText extra = options.extra_headers.value_or(GbkText());
  const GbkText cookies = options.cookies ? *options.cookies : GbkText();
  const int32_t method = options.method.value_or(0);

  // The added CRLF makes each appended default line start on a line of its own: "Referer: x"
  // becomes "Referer: x\r\n".
  GbkText h = extra.empty() ? GbkText() : text_concat(extra, "\r\n");

  if (options.complete_headers.value_or(true)) {
    for (const DefaultHeader& row : kDefaultHeaders) {
      if (row.post_only && method != kMethodPost) continue;
      // Because the test matches anywhere, an extra header such as "X-User-Agent: a" already
      // satisfies "User-Agent: ", so no User-Agent line is added.
      if (!holds(h, row.presence_test, true)) h = text_concat(h, row.line);
    }
  }

  if (options.normalize_header_case.value_or(true)) h = normalize_header_names(h);

  // The name test here is case-sensitive and comes before the value is read; only the exact value
  // "keep-alive" leads to the removal.
  if (holds(h, "Connection", false) && text_equal(header_value(h, "Connection"), "keep-alive")) {
    h = text_replace(h, "Connection: keep-alive\r\n", "", 1, {}, true);
  }

  // With cookies "a=1; b=2" and no Cookie line yet, "\r\nCookie: a=1; b=2\r\n" is appended.
  if (!holds(h, "Cookie:", true) && !cookies.empty()) {
    h = holds(cookies, "Cookie:", true) ? text_concat(h, "\r\n", cookies, "\r\n")
                                        : text_concat(h, "\r\nCookie: ", cookies, "\r\n");
  }
  return h;
}

}  // namespace pianzhou
