// crack_url: splits an http or https URL into pointers into the caller's text.
#include <string_view>

#include "platform/ascii/ascii.h"
#include "platform/winhttp/winhttp.h"

namespace pianzhou::winhttp {
namespace {

// Blanks, control characters and the characters that end an authority never
// belong to a host name.
bool valid_host_char(char16_t c) {
  return c > u' ' && c != 0x7F &&
         std::u16string_view(u"/?#@\\<>\"{}|^`").find(c) == std::u16string_view::npos;
}

// Fills a requested field with a pointer into the URL and its length; a
// field whose length the caller set to 0 is not asked for.
void fill(const char16_t*& pointer, uint32_t& length, std::u16string_view part) {
  if (length == 0) return;
  pointer = part.data();
  length = static_cast<uint32_t>(part.size());
}

}  // namespace

bool crack_url(const char16_t* url, uint32_t length, uint32_t flags, UrlComponents* components) {
  if (!url || !components || flags != 0 || components->struct_size != sizeof(UrlComponents)) {
    return false;
  }
  if (length == 0) length = static_cast<uint32_t>(std::char_traits<char16_t>::length(url));
  const std::u16string_view text(url, length);

  // Scheme: only http and https, in any case, followed by "//".
  const size_t colon = text.find(u':');
  if (colon == std::u16string_view::npos) return false;
  const std::u16string_view scheme = text.substr(0, colon);
  int32_t kind;
  uint16_t default_port;
  if (ascii::equal_ignoring_case(scheme, u"http")) {
    kind = kSchemeHttp;
    default_port = 80;
  } else if (ascii::equal_ignoring_case(scheme, u"https")) {
    kind = kSchemeHttps;
    default_port = 443;
  } else {
    return false;
  }
  if (text.substr(colon + 1, 2) != u"//") return false;

  // Authority: [user[:password]@]host[:port], up to the path, query or fragment.
  const size_t authority_start = colon + 3;
  size_t authority_end = text.find_first_of(u"/?#", authority_start);
  if (authority_end == std::u16string_view::npos) authority_end = text.size();
  std::u16string_view authority = text.substr(authority_start, authority_end - authority_start);
  std::u16string_view user, password;
  if (size_t at = authority.rfind(u'@'); at != std::u16string_view::npos) {
    std::u16string_view userinfo = authority.substr(0, at);
    size_t split = userinfo.find(u':');
    user = userinfo.substr(0, split);
    if (split != std::u16string_view::npos) password = userinfo.substr(split + 1);
    authority.remove_prefix(at + 1);
  }
  std::u16string_view host = authority, port_text;
  if (!authority.empty() && authority.front() == u'[') {
    size_t close = authority.find(u']');
    if (close == std::u16string_view::npos) return false;
    host = authority.substr(0, close + 1);
    std::u16string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != u':') return false;
      port_text = rest.substr(1);
    }
  } else if (size_t port_colon = authority.rfind(u':'); port_colon != std::u16string_view::npos) {
    host = authority.substr(0, port_colon);
    port_text = authority.substr(port_colon + 1);
  }
  if (host.empty()) return false;
  for (char16_t c : host) {
    if (!valid_host_char(c)) return false;
  }
  // An empty port ("host:") stands for the scheme's default.
  uint32_t port = default_port;
  if (!port_text.empty()) {
    if (port_text.size() > 5) return false;
    port = 0;
    for (char16_t c : port_text) {
      if (c < u'0' || c > u'9') return false;
      port = port * 10 + (c - u'0');
    }
    if (port == 0 || port > 65535) return false;
  }

  // Path up to "?" or "#"; the rest is the extra information.
  size_t extra_start = text.find_first_of(u"?#", authority_end);
  if (extra_start == std::u16string_view::npos) extra_start = text.size();
  const std::u16string_view path = text.substr(authority_end, extra_start - authority_end);
  const std::u16string_view extra = text.substr(extra_start);

  components->scheme_kind = kind;
  components->port = static_cast<uint16_t>(port);
  fill(components->scheme, components->scheme_length, scheme);
  fill(components->host_name, components->host_name_length, host);
  fill(components->user_name, components->user_name_length, user);
  fill(components->password, components->password_length, password);
  fill(components->url_path, components->url_path_length, path);
  fill(components->extra_info, components->extra_info_length, extra);
  return true;
}

}  // namespace pianzhou::winhttp
