// http_fetch: the program's one HTTP client. One call makes one request to one
// http or https URL through the WinHTTP stand-in and returns the body as GBK
// text, converted from the charset a page declares in a meta tag within its
// first 1024 bytes.
//
//   GbkText page = http_fetch(url);
//   GbkText status;
//   GbkText page = http_fetch(url, {.forbid_redirect = true, .status_text = &status});
//
// The result is "" when the request fails before the response or the response
// headers cannot be read; `status_text` then holds a numbered error text (see
// fetch_errors.h). When the headers are read it holds "200 OK" and the like,
// also after the body broke off (the result is then what was read).
//
// The call is synchronous, runs on any thread and keeps nothing afterwards.
// It lets the window framework process pending events at fixed points (once
// per response header line, once after the charset step, nine times at the
// end, and once per platform call made on a failure exit), so a fetch on the
// UI thread is re-entrant. COM is initialised on the calling thread for the
// whole call, and balanced on every path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text_utils/gbk_text.h"
#include "web_access/http_fetch_options.h"

namespace pianzhou {

// The most body bytes one call keeps. A longer (or endless) body is cut here
// like a transfer that broke off: the result and `body_bytes` hold the bytes
// up to the limit, and the "713 读取数据失败!" the cut writes gives way to the
// status line, so `status_text` reads "200 OK" and the like.
inline constexpr size_t kHttpFetchBodyLimit = size_t{64} << 20;

// The timeout of a call whose `timeout_seconds` is below 1. Whatever the
// server does, a call ends by kHttpFetchDeadlineFactor times its timeout
// after the request is sent (name lookup, connection, every redirect, head
// and body): 60 s with the default.
inline constexpr int32_t kHttpFetchDefaultTimeoutSeconds = 30;
inline constexpr int32_t kHttpFetchDeadlineFactor = 2;

GbkText http_fetch(const GbkText& url, const HttpFetchOptions& options = {});

}  // namespace pianzhou
