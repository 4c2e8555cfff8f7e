// The response half of http_fetch over a scripted WinHTTP: random raw
// headers (status line, cookie and location lines, anything), random body
// pieces with zero bytes, and pages that declare one of the browser charset
// labels (stateful and multi-byte ones included) or a random one, so the
// charset step decodes hostile bytes in every converter. Checked: COM back
// where it stood; the status text, cookies, location and body bytes as the
// response steps make them; events once per header line, once after the
// charset step and nine times at the end; a text never holds a zero byte;
// a page without a charset to convert comes back as its bytes.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/com/com.h"
#include "platform/events/pending_events.h"
#include "scripted_winhttp.h"
#include "text_utils/code_pages.h"
#include "text_utils/markers.h"
#include "text_utils/regex_matcher.h"
#include "web_access/cookies.h"
#include "web_access/http_fetch.h"

using namespace pianzhou;
using namespace pianzhou::fuzz;
namespace script = pianzhou::winhttp::script;

namespace {

const char* const kLabels[] = {
    "utf-8",
    "gbk",
    "gb2312",
    "GB2312",
    "gb18030",
    "big5",
    "shift_jis",
    "euc-jp",
    "iso-2022-jp",
    "euc-kr",
    "iso-2022-kr",
    "utf-16le",
    "utf-16be",
    "utf-16",
    "x-user-defined",
    "windows-1252",
    "koi8-r",
    "ibm866",
    "macintosh",
    "x-mac-cyrillic",
    "iso-8859-8-i",
    "windows-874",
    "hz-gb-2312",
    "utf-7",
    "x-no-such-charset",
    "-",
};
constexpr size_t kLabelCount = sizeof kLabels / sizeof kLabels[0];

int g_events = 0;

ByteBuffer le_bytes(const std::u16string& units) {
  std::string bytes(units.size() * 2, '\0');
  if (!units.empty()) std::memcpy(bytes.data(), units.data(), bytes.size());
  return ByteBuffer(std::move(bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool hooked = [] {
    platform::set_process_pending_events_hook([] { ++g_events; });
    return true;
  }();
  (void)hooked;

  FuzzInput in(data, size);
  const uint8_t label_choice = in.byte();
  const bool status_prefix = in.flag();
  const bool raw_units = in.flag();
  const bool give_cookies = in.flag();
  const bool merge = !in.flag();
  const bool read_fails = in.flag();
  const bool headers_fail = in.byte() == 0x5A;
  const uint32_t zero_bytes = in.bits();
  in.split_texts();

  // The raw headers WinHTTP hands back.
  std::u16string raw;
  if (status_prefix) raw = u"HTTP/1.1 ";
  if (raw_units) {
    const std::string bytes = in.text(0);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      raw.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                          (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    }
  } else {
    raw += text_to_u16(in.text(0));
  }

  // The body: a declared charset, then the pieces, some followed by a zero byte.
  std::vector<std::string> pieces;
  std::string body;
  if (label_choice < kLabelCount) {
    pieces.push_back(std::string("<meta charset=") + kLabels[label_choice] + ">");
  } else if (label_choice < kLabelCount + 8) {
    pieces.push_back("<meta charset=\"" + in.text(2) + "\">");
  }
  for (size_t i = 3; i < in.text_count() && pieces.size() < 32; ++i) {
    std::string piece = in.text(i);
    if (zero_bytes & (1u << (i % 32))) piece.push_back('\0');
    if (piece.empty()) continue;  // an empty piece would end the body
    pieces.push_back(piece);
  }
  for (const std::string& piece : pieces) body += piece;

  script::Script s;
  s.raw_headers = raw;
  s.body = pieces;
  if (read_fails) s.fail.push_back("read_data");
  if (headers_fail) s.fail.push_back("query_headers");
  script::reset(s);

  GbkText cookies = give_cookies ? GbkText(in.text(1)) : GbkText();
  const GbkText sent_cookies = cookies;
  GbkText returned_cookies, returned_headers = "unset", location = "unset", status = "unset";
  ByteBuffer body_bytes(std::string("unset"));
  HttpFetchOptions options;
  options.cookies = &cookies;
  options.returned_cookies = &returned_cookies;
  options.returned_headers = &returned_headers;
  options.redirect_location = &location;
  options.status_text = &status;
  options.body_bytes = &body_bytes;
  if (!merge) options.merge_cookies = false;

  const int32_t depth = com::initialize_depth();
  g_events = 0;
  const GbkText result = http_fetch("http://127.0.0.1/page", options);
  FUZZ_CHECK(com::initialize_depth() == depth, "COM left unbalanced");
  for (const GbkText* text : std::initializer_list<const GbkText*>{
           &result, &returned_headers, &location, &status, &returned_cookies, &cookies}) {
    check_text(*text, "an out-setting");
  }

  if (headers_fail) {
    FUZZ_CHECK(result.empty(), "a result without headers");
    check_same(returned_headers.view(), "unset", "returned_headers");
    check_same(body_bytes.view(), "unset", "body_bytes");
    FUZZ_CHECK(g_events == 9, "%d events without headers", g_events);
    return 0;
  }

  // Steps 17 to 19, from the raw headers.
  std::u16string terminated = raw;
  terminated.push_back(u'\0');
  const GbkText headers = wide_to_text(le_bytes(terminated));
  check_same(returned_headers.view(), headers.view(), "returned_headers");
  const int32_t line_end = text_find(headers, "\r\n", 10);
  check_same(status.view(), text_mid(headers, 10, line_end - 10).view(), "status_text");
  GbkText expected_cookies, expected_location = "unset";
  const TextList members = text_split(headers, "\r\n");
  for (const GbkText& member : members) {
    if (text_equal(text_before_first(member, ": "), "Set-Cookie")) {
      const GbkText value = text_find(member, ";") != -1
                                ? text_between(member, "Set-Cookie:", ";")
                                : text_replace(member, "Set-Cookie:", "", 1, {}, false);
      expected_cookies = text_concat(expected_cookies, text_trim(value), "; ");
    }
    if (text_compare(text_left(member, 10), "Location: ", false) == 0) {
      expected_location = text_mid(member, 11, text_length(member) - 10);
    }
  }
  check_same(location.view(), expected_location.view(), "redirect_location");
  if (text_equal(text_right(expected_cookies, 2), "; ")) {
    expected_cookies = text_left(expected_cookies, text_length(expected_cookies) - 2);
  }
  GbkText expected_sent = sent_cookies;
  if (merge && !sent_cookies.empty()) {
    expected_cookies = merge_cookies(expected_sent, expected_cookies);
  }
  check_same(returned_cookies.view(), expected_cookies.view(), "returned_cookies");
  check_same(cookies.view(), expected_sent.view(), "cookies");

  // Steps 21 and 22.
  check_same(body_bytes.view(), body, "body_bytes");
  const GbkText page = bytes_to_text(ByteBuffer(body));
  GbkText charset;
  {
    RegexMatcher matcher;
    if (matcher.execute("<meta.+?charset=[^\\w]?([-\\w]+)", text_left(page, 1024))) {
      charset = matcher.submatch_text(1, 1);
    }
  }
  if (charset.empty() || text_equal(charset, "gbk") || text_equal(charset, "gb2312")) {
    check_same(result.view(), page.view(), "an unconverted page");
  }
  const int expected_events = static_cast<int>(members.size()) + 1 + 9;
  FUZZ_CHECK(g_events == expected_events, "%d events, expected %d", g_events, expected_events);
  return 0;
}
