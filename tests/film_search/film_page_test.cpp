#include "film_search/film_page.h"

#include <gtest/gtest.h>

#include <string>

namespace pianzhou {
namespace {

#define DESC_OPEN "<br /><br />\xA1\xF2"                               // <br /><br />◎
#define DESC_CLOSE "\xA1\xBE\xCF\xC2\xD4\xD8\xB5\xD8\xD6\xB7\xA1\xBF"  // 【下载地址】
#define MARK "\xA1\xF2"                                                // ◎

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

TEST(FilmUrl, PrefixesTheMainHostOrRewritesTheSearchHost) {
  EXPECT_EQ(film_url_for_link("https://www.pz.test", "/html/1.html").str(),
            "https://www.pz.test/html/1.html");
  EXPECT_EQ(film_url_for_link("https://www.pz.test", "").str(), "https://www.pz.test");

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

}  // namespace
}  // namespace pianzhou
