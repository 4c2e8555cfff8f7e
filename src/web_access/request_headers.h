// The request header text of one http_fetch call, built from its settings
// alone, so it can be checked without a network.
#pragma once

#include <cstdint>

#include "text_utils/gbk_text.h"
#include "web_access/http_fetch_options.h"

namespace pianzhou {

// The request verb for a `method` index; outside 0..7 "GET".
GbkText request_verb(int32_t method);

// The header text handed to the request:
//  1. `extra_headers` followed by "\r\n", or "";
//  2. with `complete_headers` (default true), each default line whose presence
//     test (e.g. "User-Agent: ", found anywhere, ASCII case ignored) fails is
//     appended, in table order; Content-Type only for `method` 1;
//  3. with `normalize_header_case` (default true), normalize_header_names;
//  4. when the "Connection" value is exactly "keep-alive", every
//     "Connection: keep-alive\r\n" is removed;
//  5. when no "Cookie:" is present (case ignored) and `cookies` is not "", a
//     cookie line is appended, "\r\nCookie: ...\r\n" or, when `cookies` holds
//     "Cookie:" itself, "\r\n" + cookies + "\r\n".
GbkText build_request_headers(const HttpFetchOptions& options);

}  // namespace pianzhou
