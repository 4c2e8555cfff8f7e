/*
 * Tests crack_url, which splits a UTF-16 URL into a scheme kind, host, port, path and extra info
 * held in a UrlComponents. Before each call, a test sets the length of every field it wants to
 * kLengthTerminated. The fields come back as pointers into the given URL with lengths, and part
 * turns them into strings for comparison. The cases cover accepted http and https forms, refused
 * schemes and malformed text, and the explicit length and struct size arguments.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/winhttp/winhttp.h"

namespace pianzhou::winhttp {
namespace {

// A field left null shows as "<null>", so it is never mistaken for an empty field in a failed
// expectation.
std::u16string part(const char16_t* pointer, uint32_t length) {
  return pointer ? std::u16string(pointer, length) : std::u16string(u"<null>");
}

TEST(CrackUrlTest, SplitsHttpAndHttpsUrls) {
  struct Case {
    const char16_t* url;
    int32_t scheme;
    const char16_t* host;
    uint16_t port;
    const char16_t* path;
    const char16_t* extra;
  };
  // Taken together, the cases fix several rules. A missing or empty port gives 80 or 443. The
  // scheme matches in any case. Extra info starts at the first '?' or '#'. User info is dropped
  // from the host, and an IPv6 host keeps its brackets.
  const Case cases[] = {
      {u"http://host", kSchemeHttp, u"host", 80, u"", u""},
      {u"http://host/", kSchemeHttp, u"host", 80, u"/", u""},
      {u"https://host/a/b", kSchemeHttps, u"host", 443, u"/a/b", u""},
      {u"HTTP://Host:8080/a/b?x=1", kSchemeHttp, u"Host", 8080, u"/a/b", u"?x=1"},
      {u"hTtPs://host:80/", kSchemeHttps, u"host", 80, u"/", u""},
      {u"http://host/a?x=1#frag", kSchemeHttp, u"host", 80, u"/a", u"?x=1#frag"},
      {u"http://host/a#frag?no", kSchemeHttp, u"host", 80, u"/a", u"#frag?no"},
      {u"http://host?q=1", kSchemeHttp, u"host", 80, u"", u"?q=1"},
      {u"http://user:pw@host:81/p", kSchemeHttp, u"host", 81, u"/p", u""},
      {u"http://[::1]:8080/v6", kSchemeHttp, u"[::1]", 8080, u"/v6", u""},
      {u"http://host:/empty-port", kSchemeHttp, u"host", 80, u"/empty-port", u""},
      {u"http://host:65535/", kSchemeHttp, u"host", 65535, u"/", u""},
      {u"http://\u7247\u821F.example/\u641C", kSchemeHttp, u"\u7247\u821F.example", 80, u"/\u641C",
       u""},  // 片舟.example/搜
  };
  for (const Case& c : cases) {
    // Narrowing each UTF-16 unit only labels failures, so non-ASCII characters are garbled in the
    // trace alone.
    SCOPED_TRACE(std::string(c.url, c.url + std::char_traits<char16_t>::length(c.url)));
    UrlComponents parts;
    // The user name is not asked for, so it must come back null with a length of 0.
    parts.scheme_length = parts.host_name_length = parts.url_path_length = parts.extra_info_length =
        kLengthTerminated;
    ASSERT_TRUE(crack_url(c.url, 0, 0, &parts));
    EXPECT_EQ(parts.scheme_kind, c.scheme);
    EXPECT_EQ(parts.port, c.port);
    EXPECT_EQ(part(parts.host_name, parts.host_name_length), c.host);
    EXPECT_EQ(part(parts.url_path, parts.url_path_length), c.path);
    EXPECT_EQ(part(parts.extra_info, parts.extra_info_length), c.extra);
    // Pointers point into the caller's URL.
    EXPECT_GE(parts.host_name, c.url);
    // Fields not asked for stay empty.
    EXPECT_EQ(parts.user_name, nullptr);
    EXPECT_EQ(parts.user_name_length, 0u);
  }
}

TEST(CrackUrlTest, RejectsOtherSchemesAndNonUrls) {
  const char16_t* cases[] = {
      u"",
      u"file:///etc/passwd",
      u"ftp://host/file",
      u"gopher://host:70/1",
      u"data:text/html,hi",
      u"javascript:alert(1)",
      u"httpx://host/",
      u"http:/host/",
      u"http:host",
      u"http://",
      u"http:///path",
      u"http://host:0/",
      u"http://host:65536/",
      u"http://host:8a/",
      u"http://host:123456/",
      u"http://ho st/",
      u"http://[::1/",
      u"www.example.com",
      u"\u8BF7\u8F93\u5165\u5173\u952E\u5B57",  // 请输入关键字
      u" http://host/",
  };
  for (const char16_t* url : cases) {
    SCOPED_TRACE(std::string(url, url + std::char_traits<char16_t>::length(url)));
    UrlComponents parts;
    // Each input must fail for one reason: its scheme, a missing host, a port of 0 or above 65535,
    // a non-digit port, a space, an unclosed bracket or leading blank.
    parts.host_name_length = parts.url_path_length = kLengthTerminated;
    EXPECT_FALSE(crack_url(url, 0, 0, &parts));
  }
}

TEST(CrackUrlTest, HonoursTheGivenLengthAndStructSize) {
  const char16_t url[] = u"http://host/path-and-more";
  UrlComponents parts;
  parts.url_path_length = kLengthTerminated;
  ASSERT_TRUE(crack_url(url, 16, 0, &parts));  // "http://host/path"
  EXPECT_EQ(part(parts.url_path, parts.url_path_length), u"/path");

  UrlComponents wrong_size;
  // A struct_size of 4 makes the call fail even though the URL itself would parse.
  wrong_size.struct_size = 4;
  EXPECT_FALSE(crack_url(url, 0, 0, &wrong_size));
  EXPECT_FALSE(crack_url(nullptr, 0, 0, &parts));
  EXPECT_FALSE(crack_url(url, 0, 0, nullptr));
}

}  // namespace
}  // namespace pianzhou::winhttp
