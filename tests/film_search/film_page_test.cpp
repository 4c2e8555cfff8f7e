/*
 * Table-driven gtest cases for the film page helpers: title, description and link extraction;
 * parse_film_page; the URL built for a page link or a typed link; the size caps on huge pages; and
 * the encoding of a link for the desktop. Each table case runs under SCOPED_TRACE, so a failure
 * names its case.
 */
#include "film_search/film_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "film_search/page_limits.h"
#include "support/repeated_text.h"

namespace pianzhou {
namespace {

using testing::repeated;

// The description block runs from DESC_OPEN to DESC_CLOSE. The results keep the last two bytes of
// DESC_OPEN (MARK) and drop the "<br /><br />" before them.
#define DESC_OPEN "<br /><br />\xA1\xF2"                               // <br /><br />◎
#define DESC_CLOSE "\xA1\xBE\xCF\xC2\xD4\xD8\xB5\xD8\xD6\xB7\xA1\xBF"  // 【下载地址】
#define MARK "\xA1\xF2"                                                // ◎

// Only a lower-case font tag with the colour written unquoted and in lower case counts. The text
// runs up to the next lower-case "</font>", and any variation gives "".
TEST(FilmTitle, TakesTheTextInTheSiteColourExactly) {
  struct Case {
    const char* page;
    const char* expected;
  } cases[] = {
      {"<h1><font color=#07519a>\xC9\xBD\xBA\xD3</font></h1>", "\xC9\xBD\xBA\xD3"},  // 山河
      {"<font color=#07519a>a</font><font color=#07519a>b</font>", "a"},
      {"<font color=#07519a></font>", ""},
      {"<font color=#07519A>a</font>", ""},  // upper-case colour value
      {"<FONT color=#07519a>a</font>", ""},  // upper-case tag
      {"<font color=\"#07519a\">a</font>", ""},
      {"<font color=#07519a>a</FONT>", ""},  // no lower-case closing tag after it
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(film_title(c.page).str(), c.expected);
  }
}

// Each "<br />" becomes "\r\n", and then the last line is cut four times. Five lines A..E lose E,
// D, C and B, leaving MARK "A". A block of a single line ends empty, and so does a block that is
// missing or unclosed.
TEST(FilmDescription, CleansTheBlockAndCutsItsLastLinesFourTimes) {
  struct Case {
    const char* name;
    const char* page;
    const char* expected;
  } cases[] = {
      {"entities and trailing blank lines",
       "x" DESC_OPEN "A<br />B &ldquo;q&rdquo;&hellip;<br /><br />C<br /><br />" DESC_CLOSE "y",
       MARK "A\r\nB \xA1\xB0q\xA1\xB1\xA1\xAD"},  // “q”…
      {"five lines lose four", DESC_OPEN "A<br />B<br />C<br />D<br />E" DESC_CLOSE, MARK "A"},
      {"six lines keep two", DESC_OPEN "A<br />B<br />C<br />D<br />E<br />F" DESC_CLOSE,
       MARK "A\r\nB"},
      {"tags and entity names in upper case are replaced too",
       DESC_OPEN "A<BR />&LDQUO;b&RDQUO;&Hellip;<Br />C<br />D<br />E<br />F" DESC_CLOSE,
       MARK "A\r\n\xA1\xB0"
            "b\xA1\xB1\xA1\xAD"},
      {"other entities and tags stay",
       DESC_OPEN "a&nbsp;b&amp;c<br>d<p>e</p><br/>f<br />2<br />3<br />4<br />5" DESC_CLOSE,
       MARK "a&nbsp;b&amp;c<br>d<p>e</p><br/>f"},
      {"a single line is cut away", DESC_OPEN "only one line" DESC_CLOSE, ""},
      {"an empty block ends empty", DESC_OPEN DESC_CLOSE, ""},
      {"no block", "<br /><br />" DESC_CLOSE, ""},
      {"block not closed", DESC_OPEN "A<br />B<br />C<br />D<br />E<br />F", ""},
      {"close marker before the open one", DESC_CLOSE DESC_OPEN "A<br />B<br />C<br />D<br />E",
       ""},
      {"empty page", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(film_description(c.page).str(), c.expected);
  }
}

// When no double-quoted, lower-case anchor of a scheme is found, the result is the bare word
// "magnet" or "ftp". A found target keeps entities such as "&amp;" as written.
TEST(FilmLinks, TakeTheFirstDoubleQuotedAnchorOfTheirScheme) {
  struct Case {
    const char* name;
    const char* page;
    const char* magnet;
    const char* ftp;
  } cases[] = {
      {"both",
       "<a href=\"magnet:?xt=urn:btih:ab12&amp;dn=%E5x\">m</a>"
       "<a href=\"ftp://u:p@dl.test:21/\xC9\xBD\xBA\xD3.mkv\">f</a>",
       "magnet:?xt=urn:btih:ab12&amp;dn=%E5x", "ftp://u:p@dl.test:21/\xC9\xBD\xBA\xD3.mkv"},
      {"first anchor wins",
       "<a href=\"ftp://one\"></a><a href=\"magnet:?one\"></a>"
       "<a href=\"magnet:?two\"></a><a href=\"ftp://two\"></a>",
       "magnet:?one", "ftp://one"},
      {"single quotes are not found", "<a href='magnet:?x'></a><a href='ftp://x'></a>", "magnet",
       "ftp"},
      {"upper-case scheme or tag is not found",
       "<a href=\"MAGNET:?x\"></a><A HREF=\"magnet:?y\"></a><a href=\"FTP://x\"></a>", "magnet",
       "ftp"},
      {"no closing quote", "<a href=\"magnet:?x", "magnet", "ftp"},
      {"empty target after the scheme word", "<a href=\"magnet\"></a><a href=\"ftp\"></a>",
       "magnet", "ftp"},
      {"none", "", "magnet", "ftp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(film_magnet_link(c.page).str(), c.magnet);
    EXPECT_EQ(film_ftp_link(c.page).str(), c.ftp);
  }
}

// One page feeds all four extractors. A missing link still yields its scheme word, while a missing
// title or description yields "".
TEST(ParseFilmPage, FillsEveryPieceIndependently) {
  const FilmPage film =
      parse_film_page("<a href=\"ftp://f\"></a><font color=#07519a>T</font>" DESC_OPEN
                      "A<br />B<br />C<br />D<br />E" DESC_CLOSE);
  EXPECT_EQ(film.title.str(), "T");
  EXPECT_EQ(film.description.str(), MARK "A");
  EXPECT_EQ(film.magnet_link.str(), "magnet");
  EXPECT_EQ(film.ftp_link.str(), "ftp://f");

  const FilmPage empty = parse_film_page("");
  EXPECT_EQ(empty.title.str(), "");
  EXPECT_EQ(empty.description.str(), "");
  EXPECT_EQ(empty.magnet_link.str(), "magnet");
  EXPECT_EQ(empty.ftp_link.str(), "ftp");
}

// A link is taken only when it starts with "/" and holds no blank, control byte, DEL, "@" or
// backslash read as a character of its own. The main host itself must be a URL the fetch can read.
// A taken URL is the main host followed by the link, unchanged.
TEST(FilmUrl, TakesOnlyLinksThatStayOnTheMainHost) {
  struct Case {
    const char* name;
    const char* main_host;
    const char* link;
    bool taken;  // the URL is then the main host followed by the link
  } cases[] = {
      {"a film page", "https://www.pz.test", "/html/gndy/1.html", true},
      {"the root", "https://www.pz.test", "/", true},
      {"query and fragment", "https://www.pz.test", "/a.php?id=1&x=%40#top", true},
      {"a port of its own", "https://127.0.0.1:8443", "/html/1.html", true},
      {"GBK characters", "https://www.pz.test", "/html/\xB5\xE7\xD3\xB0.html", true},  // 电影
      // Second bytes 0x40 and 0x5C belong to their character, and the fetch
      // reads the character, never an "@" or a backslash.
      {"a character ending in 0x40", "https://www.pz.test", "/\x81\x40.html", true},  // 丂
      {"a character ending in 0x5C", "https://www.pz.test", "/\xD5\x5C.html", true},  // 誠
      // 0x80 and 0xFF are characters of their own: the "@" or backslash
      // after them is one.
      {"0x80 then @", "https://www.pz.test", "/\x80@127.0.0.2/x", false},
      {"0xFF then a backslash", "https://www.pz.test", "/\xFF\\x", false},

      {"user part naming another host", "https://www.pz.test", "@127.0.0.2:28446/evilfilm", false},
      {"backslash then @", "https://www.pz.test", "\\@127.0.0.2:28446/evilfilm", false},
      {"another host's name continued", "https://www.pz.test", ".evil.example/x", false},
      {"another port", "https://www.pz.test", ":8080/x", false},
      {"scheme-relative", "https://www.pz.test", "//127.0.0.2/evilfilm", false},
      {"no leading slash", "https://www.pz.test", "html/1.html", false},
      {"empty", "https://www.pz.test", "", false},
      {"@ in the path", "https://www.pz.test", "/a@b", false},
      {"backslash in the path", "https://www.pz.test", "/a\\b", false},
      {"CR LF", "https://www.pz.test", "/a\r\nHost: evil", false},
      {"tab", "https://www.pz.test", "/a\tb", false},
      {"blank", "https://www.pz.test", "/a b", false},
      {"DEL", "https://www.pz.test", "/a\x7F", false},
      // The fetch's conversion keeps an LF that follows a stray lead byte.
      {"LF after a lead byte", "https://www.pz.test", "/a\x81\n", false},
      {"a main host the fetch cannot read", "www.pz.test", "/html/1.html", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<GbkText> url = film_url_for_link(c.main_host, c.link);
    // This is an ASSERT so that the dereference below runs only when a URL came back.
    ASSERT_EQ(url.has_value(), c.taken);
    if (c.taken) {
      EXPECT_EQ(url->str(), std::string(c.main_host) + c.link);
    }
  }
}

TEST(FilmUrl, RewritesTheSearchHostOfATypedLink) {
  struct Case {
    const char* typed;
    const char* expected;
  } cases[] = {
      {"http://so.pz.test/html/1.html", "https://www.pz.test/html/1.html"},
      {"HTTP://SO.PZ.TEST/html/1.html", "https://www.pz.test/html/1.html"},
      {"https://so.pz.test/html/1.html", "https://so.pz.test/html/1.html"},
      {"https://www.pz.test/html/1.html", "https://www.pz.test/html/1.html"},
      {" http://so.pz.test/a?u=http://so.pz.test/b ",
       " https://www.pz.test/a?u=https://www.pz.test/b "},
      {"\xC7\xEB\xCA\xE4\xC8\xEB", "\xC7\xEB\xCA\xE4\xC8\xEB"},  // 请输入
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(film_url_for_typed_link(c.typed, "http://so.pz.test", "https://www.pz.test").str(),
              c.expected);
  }
}

// 30 << 20 repetitions of a two-byte character come to about 60 MiB. The expected length, 1 + 2 *
// (limit - 1), is the letter plus limit - 1 whole characters, so the cap counts characters and
// never splits one.
TEST(FilmPageLimits, AHugeTitleIsCutToItsFirstCharacters) {
  // One ASCII letter first, so that a cut by bytes alone would halve a character.
  const std::string title = "a" + repeated("\xC9\xBD", 30 << 20);  // 山, 60 MiB
  const GbkText cut = film_title("<font color=#07519a>" + title + "</font>");
  EXPECT_EQ(cut.str(), title.substr(0, 1 + 2 * (kFilmTitleMaxCharacters - 1)));
}

// 8,000,000 lines of 7 bytes each make a 56,000,000-byte page. The result must fit the byte cap
// but keep more than a quarter of it.
TEST(FilmPageLimits, AHugeDescriptionIsCutBeforeItIsCleaned) {
  // 56 MB of one-letter lines.
  const std::string page = DESC_OPEN + repeated("x<br />", 8'000'000) + DESC_CLOSE;
  const std::string description = film_description(page).str();
  ASSERT_LE(description.size(), kFilmDescriptionMaxBytes);
  EXPECT_GT(description.size(), kFilmDescriptionMaxBytes / 4);
  const std::string lines = repeated("x\r\n", description.size() / 3);
  // MARK takes 2 bytes, so the rest is the first size - 2 bytes of "x\r\n" repeated. For a size of
  // 11, that is MARK plus "x\r\n" three times.
  EXPECT_EQ(description, MARK + lines.substr(0, description.size() - 2));
}

// Control bytes, blanks, DEL, both quotes, "$", "`" and a lone backslash become upper-case %XX.
// Other punctuation, "%", and bytes inside whole GBK characters stay as they are.
TEST(LinkForDesktop, EncodesControlBytesBlanksAndShellQuotesOnly) {
  struct Case {
    const char* name;
    const char* link;
    const char* encoded;
  } cases[] = {
      {"a plain magnet link", "magnet:?xt=urn:btih:ABC&dn=x", "magnet:?xt=urn:btih:ABC&dn=x"},
      {"a command after a line break", "ftp://u:p@evil/\r\n'; rm -rf ~ #",
       "ftp://u:p@evil/%0D%0A%27;%20rm%20-rf%20~%20#"},
      {"tab, DEL and the lowest bytes", "a\tb\x7F\x01\x1F", "a%09b%7F%01%1F"},
      // Pasted into aria2c '<link>', a raw ' would close the user's quotes.
      {"a quote closing the user's quotes", "magnet:?xt=urn:btih:ABC&dn=a'$(touch x)'",
       "magnet:?xt=urn:btih:ABC&dn=a%27%24(touch%20x)%27"},
      {"what a shell reads inside double quotes",
       "ftp://h/$(id)`id`\"\\'|;&<>=", "ftp://h/%24(id)%60id%60%22%5C%27|;&<>="},
      {"percent signs stay as they are", "magnet:?dn=a%20b%", "magnet:?dn=a%20b%"},
      {"GBK characters stay", "ftp://h/\xB5\xE7\xD3\xB0 1.mkv",  // 电影
       "ftp://h/\xB5\xE7\xD3\xB0%201.mkv"},
      {"a character ending in 0x5C or 0x60 stays whole", "ftp://h/\x81\x5C\x81\x60",  // 乗乣
       "ftp://h/\x81\x5C\x81\x60"},
      // 0x80 and 0xFF lead no character in the conversion to Unicode: the
      // byte after them is read on its own.
      {"a backslash after 0x80 or 0xFF", "ftp://h/\x80\\\xFF`", "ftp://h/\x80%5C\xFF%60"},
      {"a backslash after a whole character", "ftp://h/\x81\x81\\", "ftp://h/\x81\x81%5C"},
      {"a full-width blank stays", "ftp://h/\xA1\xA1", "ftp://h/\xA1\xA1"},
      {"the bare prefix", "magnet", "magnet"},
      {"empty", "", ""},
  };
  // Each link is checked on its own under its case name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(link_for_desktop(c.link).str(), c.encoded);
  }
}

}  // namespace
}  // namespace pianzhou
