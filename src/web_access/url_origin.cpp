#include "web_access/url_origin.h"

#include "platform/ascii/ascii.h"
#include "platform/winhttp/winhttp.h"
#include "web_access/wide_string.h"

namespace pianzhou {

bool operator==(const UrlOrigin& a, const UrlOrigin& b) {
  return a.secure == b.secure && a.port == b.port && ascii::equal_ignoring_case(a.host, b.host);
}

std::optional<UrlOrigin> url_origin(const GbkText& url) {
  const std::u16string wide = wide_string(url);
  // An empty text would read as "up to the terminator" and crack nothing
  // anyway; it is no URL.
  if (wide.empty()) return std::nullopt;
  winhttp::UrlComponents parts;
  parts.host_name_length = winhttp::kLengthTerminated;
  if (!winhttp::crack_url(wide.c_str(), static_cast<uint32_t>(wide.size()), 0, &parts)) {
    return std::nullopt;
  }
  UrlOrigin origin;
  origin.secure = parts.scheme_kind == winhttp::kSchemeHttps;
  origin.host.assign(parts.host_name, parts.host_name_length);
  origin.port = parts.port;
  return origin;
}

}  // namespace pianzhou
