#include "web_access/redirect_target.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/gbk_print.h"

namespace pianzhou {
namespace {

constexpr char kFilmPage[] = "https://www.pz.test/html/film/1.html?from=list#top";

TEST(RedirectTarget, ResolvesTheFormsAServerSends) {
  struct Case {
    const char* location;
    const char* target;
  } cases[] = {
      // Absolute: taken as written, the scheme's case too.
      {"https://other.test/evil", "https://other.test/evil"},
      {"HTTP://www.pz.test:8080/a?b=1", "HTTP://www.pz.test:8080/a?b=1"},
      {"https://www.pz.test", "https://www.pz.test"},
      {"https://www.pz.test@other.test/x", "https://www.pz.test@other.test/x"},
      // Scheme-relative: the fetched URL's scheme.
      {"//other.test/evil", "https://other.test/evil"},
      {"//www.pz.test:8443", "https://www.pz.test:8443"},
      // Absolute path, query alone, relative path.
      {"/html/film/2.html", "https://www.pz.test/html/film/2.html"},
      {"/", "https://www.pz.test/"},
      {"?from=search", "https://www.pz.test/html/film/1.html?from=search"},
      {"2.html", "https://www.pz.test/html/film/2.html"},
      {"2.html?a=/../b", "https://www.pz.test/html/film/2.html?a=/../b"},
      {"../list/", "https://www.pz.test/html/list/"},
      {"./2.html", "https://www.pz.test/html/film/2.html"},
      {"..", "https://www.pz.test/html/"},
      // Dot segments go in every form, and never above the root.
      {"/a/./b/../c", "https://www.pz.test/a/c"},
      {"../../../../x", "https://www.pz.test/x"},
      {"https://other.test/a/../../b", "https://other.test/b"},
      {"/a/..x/.b", "https://www.pz.test/a/..x/.b"},
      // A fragment is no part of a request.
      {"/x#part", "https://www.pz.test/x"},
      {"2.html?q=1#part", "https://www.pz.test/html/film/2.html?q=1"},
      // GBK characters stay as they are.
      {"/\xC6\xAC/\xD6\xDB.html", "https://www.pz.test/\xC6\xAC/\xD6\xDB.html"},  // /片/舟.html
      {"\x95\x5C", "https://www.pz.test/html/film/\x95\x5C"},                     // 昞
      // A backslash is an ordinary byte here; the caller reads the host.
      {"/\\other.test/x", "https://www.pz.test/\\other.test/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(redirect_target(kFilmPage, c.location), std::optional<GbkText>(c.target));
  }
}

TEST(RedirectTarget, RefusesEverythingElse) {
  const char* const locations[] = {
      "",
      " /a",
      "/a b",
      "/a\t",
      "/a\r\nSet-Cookie: x=1",
      "/a\x7F",
      "#top",
      "ftp://www.pz.test/a",
      "javascript:alert(1)",
      "mailto:a@pz.test",
      "film:1.html",
      "http:/x",
      "https:other.test/x",
      "https:\\\\other.test/x",
      "//",
      "///x",
      "https:///x",
      "https://?x",
  };
  for (const char* location : locations) {
    SCOPED_TRACE(::testing::PrintToString(std::string(location)));
    EXPECT_EQ(redirect_target(kFilmPage, location), std::nullopt);
  }
}

TEST(RedirectTarget, ResolvesAgainstAFetchedUrlOfAnyShape) {
  struct Case {
    const char* fetched;
    const char* location;
    std::optional<GbkText> target;
  } cases[] = {
      // No path: the root stands in for it.
      {"http://127.0.0.1:8080", "a", "http://127.0.0.1:8080/a"},
      {"http://127.0.0.1:8080?x=1", "?y=2", "http://127.0.0.1:8080?y=2"},
      {"HTTP://h/dir/", "a", "HTTP://h/dir/a"},
      {"http://h/dir/", "//g", "http://g"},
      {"http://h/a/b", "https://g/", "https://g/"},
      // A fetched URL the fetch could not have fetched.
      {"ftp://h/a", "/b", std::nullopt},
      {"h/a", "/b", std::nullopt},
      {"", "https://g/", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fetched) + " + " + c.location);
    EXPECT_EQ(redirect_target(c.fetched, c.location), c.target);
  }
}

}  // namespace
}  // namespace pianzhou
