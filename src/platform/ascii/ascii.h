// ASCII rules for protocol text: schemes, host names, header names, charset
// labels and object names compare by these, whatever the user's locale.
// The C library's tolower and isalnum follow the locale the program runs in
// (Qt sets it from the environment at start-up), and in some locales they
// answer otherwise: in a Turkish one, tolower('I') is not 'i'. Only the 26
// ASCII letters fold; every other byte or unit, 0x80 and up included, stands
// as it is.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace pianzhou::ascii {

template <typename Char>
constexpr Char to_lower(Char c) {
  return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

template <typename Char>
constexpr bool is_alnum(Char c) {
  return (c >= Char('0') && c <= Char('9')) || (c >= Char('a') && c <= Char('z')) ||
         (c >= Char('A') && c <= Char('Z'));
}

namespace detail {
template <typename Char>
constexpr bool equal_ignoring_case(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](Char x, Char y) { return to_lower(x) == to_lower(y); });
}
}  // namespace detail

constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return detail::equal_ignoring_case(a, b);
}
constexpr bool equal_ignoring_case(std::u16string_view a, std::u16string_view b) {
  return detail::equal_ignoring_case(a, b);
}

constexpr bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// The text with its ASCII letters lowered.
inline std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_lower(c);
  return out;
}
inline std::u16string lowered(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = to_lower(c);
  return out;
}

}  // namespace pianzhou::ascii
