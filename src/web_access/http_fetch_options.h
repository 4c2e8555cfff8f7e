// The twenty optional settings of http_fetch, in their fixed order, and one
// pair after them, so that a call reads like
//   http_fetch(url)
//   http_fetch(url, {.method = 1, .post_text = "a=1", .status_text = &status})
//
// In-settings are std::optional: one left out takes its default. Out-settings
// (and `cookies`, which is read and may be written back) are pointers to the
// caller's variables: null means "not given", and the call then works the
// value out into a variable of its own that it drops at the end. An
// out-setting is written only where http_fetch says so; on every other path
// the caller's variable keeps its value.
#pragma once

#include <cstdint>
#include <optional>

#include "text_utils/gbk_text.h"

namespace pianzhou {

struct HttpFetchOptions {
  // Index into the verb table: 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS,
  // 5 DELETE, 6 TRACE, 7 CONNECT; any other value GET. Default 0.
  std::optional<int32_t> method = std::nullopt;
  // Request body as text; its GBK bytes are sent when post_bytes is empty.
  std::optional<GbkText> post_text = std::nullopt;
  // In and out: name=value items separated by ";", or a whole line holding
  // "Cookie:". Receives the merged list when cookies are merged.
  GbkText* cookies = nullptr;
  // Out, appended to: the cookies the response sets, "name=value; ...".
  GbkText* returned_cookies = nullptr;
  // Request header lines separated by "\r\n".
  std::optional<GbkText> extra_headers = std::nullopt;
  // Out: the response's status line and header lines.
  GbkText* returned_headers = nullptr;
  // true: no redirect is followed. Default false.
  std::optional<bool> forbid_redirect = std::nullopt;
  // Basic authentication at the server; used only when both are not "".
  std::optional<GbkText> server_user = std::nullopt;
  std::optional<GbkText> server_password = std::nullopt;
  // Proxy as "host:port"; when not "" the request goes through it.
  std::optional<GbkText> proxy = std::nullopt;
  // Basic authentication at the proxy; used only when both are not "".
  std::optional<GbkText> proxy_user = std::nullopt;
  std::optional<GbkText> proxy_password = std::nullopt;
  // The four timeouts in seconds; below 1 means 30.
  std::optional<int32_t> timeout_seconds = std::nullopt;
  // Out: the value of the response's "Location: " line.
  GbkText* redirect_location = nullptr;
  // Out: the status code and reason ("200 OK"), or a numbered error text.
  GbkText* status_text = nullptr;
  // Out: the raw response body, zero bytes included.
  ByteBuffer* body_bytes = nullptr;
  // Fold `cookies` into `returned_cookies`. Default true.
  std::optional<bool> merge_cookies = std::nullopt;
  // Add each default request header that the header text lacks. Default true.
  std::optional<bool> complete_headers = std::nullopt;
  // Request body as bytes; when it holds a byte it is sent instead of post_text.
  std::optional<ByteBuffer> post_bytes = std::nullopt;
  // Canonical capitalisation of request header names. Default true.
  std::optional<bool> normalize_header_case = std::nullopt;

  // Beyond the twenty, for a caller that must not be taken elsewhere.
  // true: a redirect is followed only while it stays on the URL's own
  // scheme, host and port (the host in any ASCII case), with the statuses,
  // count and deadline of any other redirect. One that would leave them, or
  // whose Location does not resolve, is not made: its response is the last,
  // as with forbid_redirect. Default false; forbid_redirect wins.
  std::optional<bool> redirects_stay_on_origin = std::nullopt;
  // Out: whether redirects_stay_on_origin kept a redirect from being made.
  // Written once the response headers have arrived.
  bool* redirect_refused = nullptr;
};

}  // namespace pianzhou
