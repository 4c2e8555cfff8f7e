// The numbered failure texts of http_fetch, in one table beside their numbers.
// The code names what failed; the text comes from here.
#pragma once

#include <cstdint>

#include "text_utils/gbk_text.h"

namespace pianzhou {

enum class FetchError : int32_t {
  kPlatform = 700,         // the platform cannot run WinHTTP
  kCrackUrl = 701,         // the URL could not be split (or is not http/https)
  kOpenSession = 702,      // no session handle
  kConnect = 703,          // no connection handle
  kOpenRequest = 704,      // no request handle
  kSetTimeouts = 705,      // the timeouts were refused
  kSetCredentials = 707,   // server or proxy credentials were refused (there is no 706)
  kCookieOption = 708,     // the cookie option was refused
  kRedirectOption = 709,   // the redirect option was refused
  kAddHeaders = 710,       // the request headers were refused
  kSendRequest = 711,      // the request could not be sent
  kReceiveResponse = 712,  // no response headers arrived
  kReadData = 713,         // the body broke off (or outgrew the size limit)
};

// The error's text, number first, as written into `status_text`.
GbkText fetch_error_text(FetchError error);

}  // namespace pianzhou
