#include "web_access/redirect_target.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace pianzhou {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_scheme_char(char c) {
  return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_http_scheme(std::string_view scheme) {
  return equals_ignoring_case(scheme, "http") || equals_ignoring_case(scheme, "https");
}

// The scheme a value starts with ("javascript" in "javascript:x"), or ""
// when it starts with none: a letter, then letters, digits, "+", "-" or ".",
// then ":".
std::string_view leading_scheme(std::string_view value) {
  if (value.empty() || !is_ascii_letter(value[0])) return {};
  size_t i = 1;
  while (i < value.size() && is_scheme_char(value[i])) ++i;
  if (i == value.size() || value[i] != ':') return {};
  return value.substr(0, i);
}

struct UrlParts {
  std::string_view scheme;
  std::string_view authority;
  std::string_view path;
  std::string_view query;  // with its "?", or ""
};

// An http(s) URL split as the fetch splits it: the authority runs up to
// the first "/", "?" or "#"; a fragment is left off.
std::optional<UrlParts> split_url(std::string_view url) {
  const std::string_view scheme = leading_scheme(url);
  if (!is_http_scheme(scheme) || url.substr(scheme.size() + 1, 2) != "//") return std::nullopt;
  UrlParts parts;
  parts.scheme = scheme;
  std::string_view rest = url.substr(scheme.size() + 3);
  rest = rest.substr(0, rest.find('#'));
  const size_t authority_end = std::min(rest.find_first_of("/?"), rest.size());
  parts.authority = rest.substr(0, authority_end);
  if (parts.authority.empty()) return std::nullopt;
  rest.remove_prefix(authority_end);
  const size_t query_start = std::min(rest.find('?'), rest.size());
  parts.path = rest.substr(0, query_start);
  parts.query = rest.substr(query_start);
  return parts;
}

// The path without its "." and ".." segments, each ".." taking the segment
// before it away; above "/" there is nothing to take.
std::string remove_dot_segments(std::string_view input) {
  std::string output;
  const auto drop_last_segment = [&output] {
    const size_t slash = output.rfind('/');
    output.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      drop_last_segment();
    } else if (input == "/..") {
      input = "/";
      drop_last_segment();
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      const size_t end = std::min(input.find('/', 1), input.size());
      output.append(input.substr(0, end));
      input.remove_prefix(end);
    }
  }
  return output;
}

// The directory of a path: up to and including its last "/"; "/" for an
// empty path, which stands for the root.
std::string_view directory_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "/";
  return path.substr(0, slash + 1);
}

bool has_control_or_blank(std::string_view value) {
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::optional<GbkText> redirect_target(const GbkText& fetched_url, const GbkText& location) {
  const std::string_view value = location.view();
  if (value.empty() || has_control_or_blank(value) || value[0] == '#') return std::nullopt;
  const std::optional<UrlParts> base = split_url(fetched_url.view());
  if (!base) return std::nullopt;

  // The target as an absolute URL, dot segments and fragment still in it.
  std::string joined;
  if (!leading_scheme(value).empty()) {
    joined = value;
  } else if (value.starts_with("//")) {
    joined.append(base->scheme).append(":").append(value);
  } else {
    joined.append(base->scheme).append("://").append(base->authority);
    if (value[0] == '/') {
      joined.append(value);
    } else if (value[0] == '?') {
      joined.append(base->path).append(value);
    } else {
      joined.append(directory_of(base->path)).append(value);
    }
  }

  const std::optional<UrlParts> target = split_url(joined);
  if (!target) return std::nullopt;
  std::string url;
  url.append(target->scheme).append("://").append(target->authority);
  url.append(remove_dot_segments(target->path)).append(target->query);
  return GbkText(std::move(url));
}

}  // namespace pianzhou
