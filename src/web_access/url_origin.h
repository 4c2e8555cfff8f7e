// Where a URL leads, read the way http_fetch reads it: the same UTF-16
// conversion and the WinHTTP stand-in's own crack_url. A caller that checks
// a URL's origin here checks exactly what the fetch would connect to, with
// no second parser to disagree with the first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "text_utils/gbk_text.h"

namespace pianzhou {

struct UrlOrigin {
  bool secure = false;  // https rather than http
  std::u16string host;  // as written in the URL, case kept
  uint16_t port = 0;    // the URL's port, or the scheme's default

  // The same scheme and port, and the same host in any ASCII case, as name
  // lookup and the certificate check read a host.
  friend bool operator==(const UrlOrigin& a, const UrlOrigin& b);
};

// The origin of an http or https URL; nullopt for anything http_fetch would
// refuse to crack.
std::optional<UrlOrigin> url_origin(const GbkText& url);

}  // namespace pianzhou
