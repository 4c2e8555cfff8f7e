/*
 * Checks that url_origin turns a URL into a secure-scheme flag, host and port, or nullopt when it
 * rejects the URL. It also checks that two origins compare equal only when the scheme and port
 * match and the host matches up to ASCII case. In the parse cases, anything before an '@' in the
 * authority is dropped, so the host is the part after it.
 */
#include "web_access/url_origin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pianzhou {
namespace {

// A missing or empty port becomes 443 for https and 80 for http, and a port above 65535 rejects
// the URL.
TEST(UrlOrigin, ReadsTheHostTheFetchWouldConnectTo) {
  struct Case {
    const char* url;
    // nullopt is expected for a scheme other than http or https, for a missing scheme, for an
    // empty host and for an empty string.
    std::optional<UrlOrigin> origin;
  } cases[] = {
      {"https://www.pz.test/html/1.html", UrlOrigin{true, u"www.pz.test", 443}},
      {"http://so.pz.test", UrlOrigin{false, u"so.pz.test", 80}},
      {"HTTPS://WWW.PZ.TEST:8443?x=1", UrlOrigin{true, u"WWW.PZ.TEST", 8443}},
      {"http://127.0.0.1:/a", UrlOrigin{false, u"127.0.0.1", 80}},
      // What a result row's link could make of the main host's address.
      {"https://www.pz.test@127.0.0.2:28446/evilfilm", UrlOrigin{true, u"127.0.0.2", 28446}},
      {"https://www.pz.test\\@127.0.0.2:28446/evilfilm", UrlOrigin{true, u"127.0.0.2", 28446}},
      {"https://www.pz.test.evil.example/x", UrlOrigin{true, u"www.pz.test.evil.example", 443}},
      {"https://www.pz.test/a@127.0.0.2/x", UrlOrigin{true, u"www.pz.test", 443}},
      // The GBK host is read as the fetch sends it, in UTF-16.
      {"http://\xC9\xBD.test/", UrlOrigin{false, u"\u5C71.test", 80}},  // 山
      {"ftp://www.pz.test/", std::nullopt},
      {"www.pz.test/html/1.html", std::nullopt},
      {"https://", std::nullopt},
      {"https://h:99999/", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(url_origin(c.url), c.origin);
  }
}

TEST(UrlOrigin, IsTheSameSchemeHostAndPortWithTheHostInAnyAsciiCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"http://LocalHost:8080/a", "http://localhost:8080/b", true},
      {"HTTPS://WWW.PZ.TEST/", "https://www.pz.test:443/x?y", true},
      {"http://www.pz.test/", "https://www.pz.test/", false},
      {"http://www.pz.test/", "http://www.pz.test:8080/", false},
      {"http://www.pz.test/", "http://www.pz.test.evil.example/", false},
      {"http://www.pz.tes/", "http://www.pz.test/", false},
      // Only ASCII letters fold: the fullwidth Ａ is another host.
      {"http://a.test/", "http://\xA3\xC1.test/", false},  // Ａ.test
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " ~ " + c.b);
    const std::optional<UrlOrigin> a = url_origin(c.a);
    const std::optional<UrlOrigin> b = url_origin(c.b);
    // Both sides must parse before their origins can be compared, so a failed parse stops this
    // case here.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a == *b, c.same);
  }
}

}  // namespace
}  // namespace pianzhou
