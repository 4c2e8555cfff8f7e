// The windows against pages that a hostile server or anyone on the way to
// the plain-http search host could send: result rows whose links lead off
// the main host, and titles, descriptions and result pages as large as a
// fetch returns. Loopback servers stand in for the hosts; offscreen Qt, and
// the desktop's URL handlers are caught.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <QWebEngineView>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "film_search/film_details.h"
#include "film_search/film_search_testing.h"
#include "film_search/globals.h"
#include "film_search/page_limits.h"
#include "film_search/program.h"
#include "film_search/window_names.h"
#include "film_search/windows.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_testing.h"
#include "support/gbk_print.h"
#include "support/loopback_server.h"
#include "support/repeated_text.h"
#include "support/url_catcher.h"
#include "support/wait_for.h"
#include "support/window_watch.h"

namespace pianzhou {
namespace {

using testing::wait_for;

using testing::LoopbackServer;
using testing::repeated;
using testing::Reply;

#define TITLE_OPEN "<font color=#07519a>"
#define DESC_OPEN "<br /><br />\xA1\xF2"                               // <br /><br />◎
#define DESC_CLOSE "\xA1\xBE\xCF\xC2\xD4\xD8\xB5\xD8\xD6\xB7\xA1\xBF"  // 【下载地址】

const char kFilmPage[] = TITLE_OPEN "T</font>" DESC_OPEN "A<br />B<br />C<br />D<br />E" DESC_CLOSE
                                    "<a href=\"magnet:?xt=1\"></a>";
const char kOtherFilmPage[] = TITLE_OPEN "Other</font><a href=\"magnet:?xt=other\"></a>";

// The targets a server was asked for, in order.
std::vector<std::string> targets_asked(const LoopbackServer& server) {
  std::vector<std::string> targets;
  for (const auto& request : server.requests()) targets.push_back(request.target);
  return targets;
}

class UntrustedPagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    pianzhou::testing::set_start_page(pianzhou::testing::kLoopbackStartPage);
    ui::runtime_startup();
  }

  void SetUp() override {
    // The main host serves the search page too.
    pianzhou::testing::set_site_hosts(GbkText(main_.url("")), GbkText(main_.url("")));
    urls_.catch_schemes({"magnet", "http", "https", "ftp", "file"});
    ui::testing::set_message_box_catcher(
        [this](const GbkText& text, const GbkText&) { messages_.push_back(text); });
    ASSERT_TRUE(ui::load_start_window(search_window_definition()));
  }

  void TearDown() override {
    EXPECT_TRUE(wait_for([] { return pianzhou::testing::running_searches() == 0; },
                         std::chrono::minutes(2)));
    ui::testing::destroy_all_windows();
    ui::testing::set_message_box_catcher({});
    urls_.release();
    release_globals();
    pianzhou::testing::set_site_hosts({}, {});
    pianzhou::testing::set_start_page(pianzhou::testing::kLoopbackStartPage);
  }

  static QTreeWidget* result_list() {
    return qobject_cast<QTreeWidget*>(ui::testing::control_widget(kSearchWindow, kResultList));
  }

  static void add_row_with_link(const GbkText& link) {
    const int32_t row = ui::list_add_row(kSearchWindow, kResultList);
    ui::list_set_cell(kSearchWindow, kResultList, row, 1, "\xA1\xB6x");  // 《x
    ui::list_set_cell(kSearchWindow, kResultList, row, kLinkColumn, link);
  }

  static void double_click_row(int32_t row) {
    QTreeWidget* list = result_list();
    ASSERT_NE(list, nullptr);
    const QRect place = list->visualItemRect(list->topLevelItem(row - 1));
    ASSERT_TRUE(place.isValid());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, place.center());
  }

  static constexpr int32_t kLinkColumn = 8;

  LoopbackServer main_;
  testing::UrlCatcher urls_;
  std::vector<GbkText> messages_;
};

TEST_F(UntrustedPagesTest, ARowLinkThatLeavesTheMainHostFetchesNothing) {
  LoopbackServer other;
  other.route("/evilfilm", Reply::ok(kFilmPage));
  main_.route("/film/1.html", Reply::ok(kFilmPage));
  const std::string elsewhere = "127.0.0.1:" + std::to_string(other.port());
  const std::string links[] = {
      "@" + elsewhere + "/evilfilm",  "\\@" + elsewhere + "/evilfilm",
      "//" + elsewhere + "/evilfilm", ":" + std::to_string(other.port()) + "/evilfilm",
      "/film/1.html\r\nX-Evil: 1",    "/film/1.html\t",
      "/film/1.html @" + elsewhere,   "",
  };
  for (const std::string& link : links) add_row_with_link(GbkText(link));

  g_detail_url = "https://www.pianzhou.example/before.html";
  g_magnet_link = "magnet:?before";
  g_ftp_link = "ftp://before";
  for (int32_t row = 1; row <= static_cast<int32_t>(std::size(links)); ++row) {
    SCOPED_TRACE(links[row - 1]);
    double_click_row(row);
    QApplication::processEvents();
    EXPECT_TRUE(other.requests().empty());
    EXPECT_TRUE(main_.requests().empty());
    EXPECT_FALSE(ui::is_window_loaded(kLinksWindow));
    EXPECT_EQ(g_detail_url, "https://www.pianzhou.example/before.html");
    EXPECT_EQ(g_magnet_link, "magnet:?before");
    EXPECT_EQ(g_ftp_link, "ftp://before");
  }
  EXPECT_TRUE(urls_.opened.empty());

  // A link on the main host goes through: the servers were there to be asked.
  add_row_with_link("/film/1.html");
  double_click_row(static_cast<int32_t>(std::size(links)) + 1);
  ASSERT_EQ(main_.requests().size(), 1u);
  EXPECT_EQ(main_.requests()[0].target, "/film/1.html");
  EXPECT_TRUE(ui::is_window_loaded(kLinksWindow));
  EXPECT_EQ(g_detail_url, GbkText(main_.url("/film/1.html")));
  EXPECT_EQ(g_magnet_link, "magnet:?xt=1");
  EXPECT_TRUE(other.requests().empty());
}

// The main host's own redirects cannot undo the row-link check: an open
// redirect there ("/go?url=") sends the film fetch nowhere else. The other
// host is not even connected to.
TEST_F(UntrustedPagesTest, ARowPageThatRedirectsOffTheMainHostFetchesNothingThere) {
  LoopbackServer other;
  other.route("/evil", Reply::ok(kOtherFilmPage));
  const std::string other_host = "127.0.0.1:" + std::to_string(other.port());
  const std::string main_host = "127.0.0.1:" + std::to_string(main_.port());
  struct Case {
    std::string location;
    const char* status;
  };
  const Case cases[] = {
      {other.url("/evil"), "302 Found"},
      {other.url("/evil"), "301 Moved Permanently"},
      {other.url("/evil"), "303 See Other"},
      {other.url("/evil"), "307 Temporary Redirect"},
      {other.url("/evil"), "308 Permanent Redirect"},
      {"//" + other_host + "/evil", "302 Found"},
      {"http://" + main_host + "@" + other_host + "/evil", "302 Found"},
      {"//" + main_host + "\\@" + other_host + "/evil", "302 Found"},
      // The main host's port under another scheme or another name.
      {"https://" + main_host + "/film/1.html", "302 Found"},
      {"http://localhost:" + std::to_string(main_.port()) + "/film/1.html", "302 Found"},
      // Targets that cannot be read.
      {"ftp://" + main_host + "/film/1.html", "302 Found"},
      {"javascript:alert(1)", "302 Found"},
      {"http://" + main_host + ":x/film/1.html", "302 Found"},
  };
  main_.route("/film/1.html", Reply::ok(kFilmPage));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string path = "/go/" + std::to_string(i);
    main_.route(path, Reply::redirect(cases[i].location, cases[i].status));
    add_row_with_link(GbkText(path));
  }
  // Two hops: the first stays on the main host, the second leaves it.
  main_.route("/go/chain", Reply::redirect("/go/0"));
  add_row_with_link("/go/chain");

  g_detail_url = "https://www.pianzhou.example/before.html";
  g_magnet_link = "magnet:?before";
  g_ftp_link = "ftp://before";
  for (int32_t row = 1; row <= static_cast<int32_t>(std::size(cases)) + 1; ++row) {
    const bool chain = row > static_cast<int32_t>(std::size(cases));
    SCOPED_TRACE(chain ? "chain" : cases[row - 1].location + " " + cases[row - 1].status);
    main_.clear_requests();
    double_click_row(row);
    QApplication::processEvents();
    const std::vector<std::string> expected =
        chain ? std::vector<std::string>{"/go/chain", "/go/0"}
              : std::vector<std::string>{"/go/" + std::to_string(row - 1)};
    EXPECT_EQ(targets_asked(main_), expected);
    EXPECT_EQ(other.connections(), 0u);
    EXPECT_FALSE(ui::is_window_loaded(kLinksWindow));
    EXPECT_EQ(g_detail_url, "https://www.pianzhou.example/before.html");
    EXPECT_EQ(g_magnet_link, "magnet:?before");
    EXPECT_EQ(g_ftp_link, "ftp://before");
  }
  EXPECT_TRUE(other.requests().empty());
  EXPECT_TRUE(urls_.opened.empty());

  // A link typed for "解析" is the user's choice: its fetch follows the
  // redirect itself, as before.
  ui::write_property_text(kSearchWindow, kSearchBox, ui::kPropertyContent,
                          GbkText(main_.url("/go/0")));
  show_details_for_url();
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(g_detail_url, GbkText(main_.url("/go/0")));
  EXPECT_EQ(g_magnet_link, "magnet:?xt=other");
}

// A row's page follows the main host's redirects as any fetch follows them:
// the same reading of Location and the same statuses.
TEST_F(UntrustedPagesTest, ARowPageThatRedirectsOnTheMainHostOpensTheFilm) {
  const std::string port = std::to_string(main_.port());
  const auto raw_302 = [](const std::string& location_line) {
    return Reply::raw("HTTP/1.1 302 Found\r\n" + location_line + "\r\nContent-Length: 0\r\n\r\n");
  };
  main_.route("/film/1.html", Reply::ok(kFilmPage));
  main_.route("/film/b%20c.html", Reply::ok(kFilmPage));
  struct Case {
    const char* link;
    Reply reply;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"/go/301",
       Reply::redirect("/film/1.html", "301 Moved Permanently"),
       {"/go/301", "/film/1.html"}},
      {"/go/302", Reply::redirect("/film/1.html", "302 Found"), {"/go/302", "/film/1.html"}},
      {"/go/303", Reply::redirect("/film/1.html", "303 See Other"), {"/go/303", "/film/1.html"}},
      {"/go/307",
       Reply::redirect("/film/1.html", "307 Temporary Redirect"),
       {"/go/307", "/film/1.html"}},
      {"/go/308",
       Reply::redirect("/film/1.html", "308 Permanent Redirect"),
       {"/go/308", "/film/1.html"}},
      {"/go/no-blank", raw_302("Location:/film/1.html"), {"/go/no-blank", "/film/1.html"}},
      {"/go/padded", raw_302("location:  /film/1.html\t"), {"/go/padded", "/film/1.html"}},
      // A raw blank goes out as %20.
      {"/go/raw-blank", raw_302("Location: /film/b c.html"), {"/go/raw-blank", "/film/b%20c.html"}},
      {"/go/a/relative", Reply::redirect("../../film/1.html"), {"/go/a/relative", "/film/1.html"}},
      {"/go/absolute",
       Reply::redirect(main_.url("/film/1.html")),
       {"/go/absolute", "/film/1.html"}},
      {"/go/scheme-relative",
       Reply::redirect("//127.0.0.1:" + port + "/film/1.html"),
       {"/go/scheme-relative", "/film/1.html"}},
      {"/go/query",
       Reply::redirect("?id=1", "303 See Other"),
       {"/go/query", "/go/query?id=1", "/film/1.html"}},
  };
  main_.route("/go/query?id=1", Reply::redirect("/film/1.html", "307 Temporary Redirect"));
  for (const Case& c : cases) {
    main_.route(c.link, c.reply);
    add_row_with_link(c.link);
  }

  for (int32_t row = 1; row <= static_cast<int32_t>(std::size(cases)); ++row) {
    const Case& c = cases[row - 1];
    SCOPED_TRACE(c.link);
    main_.clear_requests();
    g_magnet_link = "magnet:?before";
    if (ui::is_window_loaded(kLinksWindow)) {
      ui::write_property_text(kLinksWindow, kLinksFrame, ui::kPropertyFrameTitle, "before");
    }
    double_click_row(row);
    EXPECT_EQ(targets_asked(main_), c.asked);
    ASSERT_TRUE(ui::is_window_loaded(kLinksWindow));
    EXPECT_EQ(ui::read_property_text(kLinksWindow, kLinksFrame, ui::kPropertyFrameTitle), "T");
    EXPECT_EQ(ui::read_property_text(kLinksWindow, kDescriptionBox, ui::kPropertyContent),
              GbkText(std::string("\xA1\xF2") + "A"));  // ◎A
    EXPECT_EQ(g_magnet_link, "magnet:?xt=1");
    // "进入原页面" opens the row's own page.
    EXPECT_EQ(g_detail_url, GbkText(main_.url(c.link)));
  }

  // A host name is the same host in any ASCII case.
  pianzhou::testing::set_site_hosts(GbkText("http://localhost:" + port),
                                    GbkText("http://localhost:" + port));
  main_.route("/go/upper", Reply::redirect("http://LocalHost:" + port + "/film/1.html"));
  main_.clear_requests();
  g_magnet_link = "magnet:?before";
  show_details_for_result("/go/upper");
  EXPECT_EQ(targets_asked(main_), (std::vector<std::string>{"/go/upper", "/film/1.html"}));
  EXPECT_EQ(g_magnet_link, "magnet:?xt=1");
  EXPECT_EQ(g_detail_url, GbkText("http://localhost:" + port + "/go/upper"));
}

// Ten redirects on the main host are followed, as the fetch itself follows
// them; an eleventh ends like a fetch that fails.
TEST_F(UntrustedPagesTest, TenRedirectsOnTheMainHostAreFollowedAndAnEleventhFails) {
  for (int hop = 0; hop < 10; ++hop) {
    main_.route("/hop/" + std::to_string(hop), Reply::redirect("/hop/" + std::to_string(hop + 1)));
  }
  main_.route("/hop/10", Reply::ok(kFilmPage));
  main_.route("/loop", Reply::redirect("loop"));

  show_details_for_result("/hop/0");
  EXPECT_EQ(main_.requests().size(), 11u);
  EXPECT_EQ(main_.requests().back().target, "/hop/10");
  EXPECT_EQ(g_magnet_link, "magnet:?xt=1");
  EXPECT_EQ(g_detail_url, GbkText(main_.url("/hop/0")));

  main_.clear_requests();
  show_details_for_result("/loop");
  EXPECT_EQ(main_.requests().size(), 11u);
  ASSERT_TRUE(ui::is_window_loaded(kLinksWindow));
  EXPECT_EQ(ui::read_property_text(kLinksWindow, kLinksFrame, ui::kPropertyFrameTitle), "");
  EXPECT_EQ(ui::read_property_text(kLinksWindow, kDescriptionBox, ui::kPropertyContent), "");
  EXPECT_EQ(g_magnet_link, "magnet");
  EXPECT_EQ(g_ftp_link, "ftp");
  EXPECT_EQ(g_detail_url, GbkText(main_.url("/loop")));
}

// A main host that is slow but honest on every hop opens the film: each
// silence is inside the 30 s timeout and the whole chain ends inside the
// deadline of one fetch (60 s).
TEST_F(UntrustedPagesTest, SlowButHonestRedirectsOnTheMainHostOpenTheFilm) {
  using std::chrono::milliseconds;
  main_.route("/slow1",
              Reply()
                  .wait(milliseconds(22000))
                  .send("HTTP/1.1 302 Found\r\nLocation: /slow2\r\nContent-Length: 0\r\n\r\n"));
  main_.route("/slow2", Reply()
                            .wait(milliseconds(20000))
                            .send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                  std::to_string(std::strlen(kFilmPage)) + "\r\n\r\n" + kFilmPage));
  show_details_for_result("/slow1");
  EXPECT_EQ(targets_asked(main_), (std::vector<std::string>{"/slow1", "/slow2"}));
  ASSERT_TRUE(ui::is_window_loaded(kLinksWindow));
  EXPECT_EQ(ui::read_property_text(kLinksWindow, kLinksFrame, ui::kPropertyFrameTitle), "T");
  EXPECT_EQ(g_magnet_link, "magnet:?xt=1");
}

// Every hop of a row's fetch shares the deadline of one fetch (60 s): a main
// host that answers each hop slowly cannot hold the window for ten of them.
// The third hop is asked at 50 s and cut at 60 s, before its answer.
TEST_F(UntrustedPagesTest, SlowRedirectsOnTheMainHostShareOneDeadline) {
  using std::chrono::milliseconds;
  for (int hop = 0; hop < 10; ++hop) {
    main_.route("/slow/" + std::to_string(hop),
                Reply()
                    .wait(milliseconds(25000))
                    .send("HTTP/1.1 302 Found\r\nLocation: /slow/" + std::to_string(hop + 1) +
                          "\r\nContent-Length: 0\r\n\r\n"));
  }
  const auto start = std::chrono::steady_clock::now();
  show_details_for_result("/slow/0");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(65));
  EXPECT_EQ(targets_asked(main_), (std::vector<std::string>{"/slow/0", "/slow/1", "/slow/2"}));
  ASSERT_TRUE(ui::is_window_loaded(kLinksWindow));
  EXPECT_EQ(ui::read_property_text(kLinksWindow, kLinksFrame, ui::kPropertyFrameTitle), "");
  EXPECT_EQ(g_magnet_link, "magnet");
  EXPECT_EQ(g_detail_url, GbkText(main_.url("/slow/0")));
}

TEST_F(UntrustedPagesTest, HugeFilmPagesStayWithinTheCaps) {
  // A 60 MiB title and a 56 MB description of one-letter lines.
  main_.route("/title", Reply::ok(TITLE_OPEN + repeated("\xC9\xBD", 30 << 20) + "</font>"));  // 山
  main_.route("/description", Reply::ok(DESC_OPEN + repeated("x<br />", 8'000'000) + DESC_CLOSE));

  show_details_for_result("/title");
  ASSERT_TRUE(ui::is_window_loaded(kLinksWindow));
  EXPECT_EQ(ui::read_property_text(kLinksWindow, kLinksFrame, ui::kPropertyFrameTitle),
            GbkText(repeated("\xC9\xBD", kFilmTitleMaxCharacters)));
  QWidget* links = ui::testing::window_widget(kLinksWindow);
  links->repaint();

  show_details_for_result("/description");
  const GbkText description =
      ui::read_property_text(kLinksWindow, kDescriptionBox, ui::kPropertyContent);
  EXPECT_LE(static_cast<size_t>(description.length()), kFilmDescriptionMaxBytes);
  EXPECT_GT(static_cast<size_t>(description.length()), kFilmDescriptionMaxBytes / 4);
  EXPECT_EQ(ui::read_property_text(kLinksWindow, kLinksFrame, ui::kPropertyFrameTitle), "");
  links->repaint();
}

TEST_F(UntrustedPagesTest, AHugeResultPageFillsAtMostTheRowCap) {
  // 1.6 million empty items, 64 MB, for the keyword "huge".
  main_.route("/plus/so.php?typeid=1&keyword=%68%75%67%65",
              Reply::ok("\xD2\xB3/1600000\xCC\xF5<div class=\"co_content8\">\r" +  // 页/1600000条
                        repeated("</table><table border='0' width='100%'>\r", 1'600'000) +
                        "</table> </td>\r"));
  ui::write_property_text(kSearchWindow, kSearchBox, ui::kPropertyContent, "huge");
  QTest::mouseClick(ui::testing::control_widget(kSearchWindow, kSearchButton), Qt::LeftButton);
  ASSERT_TRUE(
      wait_for([] { return pianzhou::testing::running_searches() == 0; }, std::chrono::minutes(2)));
  QApplication::processEvents();
  EXPECT_EQ(ui::list_row_count(kSearchWindow, kResultList), kSearchMaxRows);
  EXPECT_EQ(ui::list_get_cell(kSearchWindow, kResultList, kSearchMaxRows, 1), "\xA1\xB6");  // 《
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(ui::read_property_number(kSearchWindow, "", ui::kPropertyDisabled), 0);
}

std::string html_page(const std::string& body) {
  return "<!doctype html><html><head><meta charset='utf-8'></head><body style='margin:0'>" + body +
         "</body></html>";
}

Reply html_reply(const std::string& body) {
  return Reply::ok(html_page(body), "Content-Type: text/html\r\n");
}

// A whole magnet link, as film pages carry them.
constexpr char kFullMagnet[] =
    "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=%E5%B1%B1"
    "&tr=udp%3A%2F%2Ftracker.pianzhou.example%3A6969";

// Over the control's whole 40 x 24 place, so a click at its centre hits it;
// a press on it shows in the page's title.
constexpr char kCover[] =
    " style='position:fixed;left:0;top:0;width:100%;height:100%;display:block;border:0'"
    " onmousedown=\"document.title = 'pressed'\"";
// The title says "ready" once the page has been drawn, and so can be clicked.
constexpr char kReadyScript[] =
    "<script>onload = function() { requestAnimationFrame(function() {"
    " requestAnimationFrame(function() { document.title = 'ready'; }); }); };</script>";

// A start page tries to launch a magnet link on the user's one real click, in
// each way a page has. Nothing reaches the desktop, and "打开磁力链接" still
// hands on its link.
TEST_F(UntrustedPagesTest, NoStartPageLaunchesAMagnetLinkWhateverTheUserClicks) {
  const std::string magnet = kFullMagnet;
  LoopbackServer site;
  LoopbackServer other;  // another origin, for a frame
  // A frame of the other origin sends its press and its try to the page above,
  // whose title it cannot set itself.
  other.route("/frame", html_reply("<div style='position:fixed;left:0;top:0;width:100%;"
                                   "height:100%' onmousedown=\"parent.postMessage('pressed', '*')\""
                                   " onclick=\"top.location = '" +
                                   magnet + "'; parent.postMessage('tried', '*')\">x</div>"));
  site.route("/next", html_reply("<a id='m' href='" + magnet +
                                 "'></a><script>document.getElementById('m').click();"
                                 " document.title = 'tried';</script>"));
  struct Case {
    const char* name;
    std::string page;
  };
  const Case cases[] = {
      {"a magnet link over the whole page",
       "<a href='" + magnet + "'" + kCover +
           " onclick=\"setTimeout(function() { document.title = 'tried'; }, 0)\">x</a>"},
      {"a click listener that sets location.href",
       std::string("<div") + kCover +
           ">x</div><script>addEventListener('click', function() { location.href = '" + magnet +
           "'; document.title = 'tried'; });</script>"},
      {"an onclick that clicks a magnet anchor",
       "<a id='m' href='" + magnet + "'></a><div" + kCover +
           " onclick=\"document.getElementById('m').click(); document.title = 'tried'\">x</div>"},
      {"a frame of another origin that sets top.location",
       "<iframe src='" + other.url("/frame") + "'" + kCover +
           "></iframe><script>addEventListener('message', function(e) {"
           " document.title = e.data; });</script>"},
      {"an http link, and the next page's script clicks a magnet anchor",
       std::string("<a href='/next'") + kCover + ">x</a>"},
  };
  int page_number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/start" + std::to_string(++page_number);
    site.route(path, html_reply(c.page + kReadyScript));
    ui::testing::destroy_all_windows();
    pianzhou::testing::set_start_page(GbkText(site.url(path)));
    ASSERT_TRUE(ui::load_start_window(search_window_definition()));
    QWidget* browser = ui::testing::control_widget(kSearchWindow, kStartPageBrowser);
    QWebEngineView* view = browser->findChild<QWebEngineView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(
        wait_for([&] { return view->isVisible() && view->title() == QLatin1String("ready"); }));

    // One real click; sent again only if the busy engine lost it.
    auto seen = [&] {
      return view->title() == QLatin1String("pressed") || view->title() == QLatin1String("tried");
    };
    for (int attempt = 0; attempt < 10 && !seen(); ++attempt) {
      if (view->focusProxy() != nullptr) {
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, view->rect().center());
      }
      wait_for(seen, std::chrono::seconds(3));
    }
    ASSERT_TRUE(wait_for([&] { return view->title() == QLatin1String("tried"); }));
    QTest::qWait(500);  // whatever a refused navigation would do has happened
    EXPECT_TRUE(urls_.opened.empty());
    urls_.opened.clear();
  }
  const auto& requests = site.requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                          [](const auto& request) { return request.target == "/next"; }));

  ASSERT_TRUE(ui::load_window(links_window_definition()));
  g_magnet_link = GbkText(magnet);
  QTest::mouseClick(ui::testing::control_widget(kLinksWindow, "按钮EX3"), Qt::LeftButton);
  ASSERT_EQ(urls_.opened.size(), 1u);
  EXPECT_EQ(urls_.opened[0].toStdString(), magnet);
}

// A start page that asks on load and then every 200 ms, and opens a file
// chooser on the user's click, holds no window: after a real click on it,
// and while it goes on asking, a search and a row's double-click work as
// ever, no other window shows and no dialog is made. The title says whether
// the page has seen the click and how often it has asked since load.
TEST_F(UntrustedPagesTest, AStartPageThatKeepsAskingHoldsNoWindow) {
  LoopbackServer site;
  site.route("/asks", html_reply(R"(
<input id='file' type='file' style='position:fixed;left:0;top:0;width:1px;height:1px'>
<div style='position:fixed;left:0;top:0;width:100%;height:100%;background:#fff'
     onclick="document.getElementById('file').click(); clicked = true; show();">x</div>
<script>
var clicked = false, asked = 0;
function show() { document.title = (clicked ? 'clicked ' : 'asking ') + asked; }
confirm('stay?');
setInterval(function() { alert('again'); ++asked; show(); }, 200);
</script>)"));
  ui::testing::destroy_all_windows();
  pianzhou::testing::set_start_page(GbkText(site.url("/asks")));
  ASSERT_TRUE(ui::load_start_window(search_window_definition()));
  // The page loads from here on; the film window is the test's own.
  testing::WindowWatch watch(
      [](const QWidget* window) { return window == ui::testing::window_widget(kLinksWindow); });
  QWidget* browser = ui::testing::control_widget(kSearchWindow, kStartPageBrowser);
  QWebEngineView* view = browser->findChild<QWebEngineView*>();
  ASSERT_NE(view, nullptr);
  auto clicked = [&] { return view->title().startsWith(QLatin1String("clicked ")); };
  auto asked = [&] { return view->title().section(QLatin1Char(' '), 1).toInt(); };
  ASSERT_TRUE(wait_for([&] { return view->isVisible() && asked() > 0; }));
  // One real click; sent again only if the busy engine lost it.
  for (int attempt = 0; attempt < 10 && !clicked(); ++attempt) {
    if (view->focusProxy() != nullptr) {
      QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, view->rect().center());
    }
    wait_for(clicked, std::chrono::seconds(3));
  }
  ASSERT_TRUE(clicked());
  const int asked_at_click = asked();
  ASSERT_TRUE(wait_for([&] { return asked() >= asked_at_click + 5; }));

  // A search for "film" finds one row; its double-click opens the film.
  main_.route("/plus/so.php?typeid=1&keyword=%66%69%6C%6D",
              Reply::ok("\xD2\xB3/1\xCC\xF5<div class=\"co_content8\">\r"  // 页/1条
                        "<a href='/film/1.html'>\xA1\xB6T\xA1\xB7</a></table> </td>\r"));  // 《T》
  main_.route("/film/1.html", Reply::ok(kFilmPage));
  ui::write_property_text(kSearchWindow, kSearchBox, ui::kPropertyContent, "film");
  QTest::mouseClick(ui::testing::control_widget(kSearchWindow, kSearchButton), Qt::LeftButton);
  ASSERT_TRUE(wait_for([] {
    return pianzhou::testing::running_searches() == 0 &&
           ui::list_row_count(kSearchWindow, kResultList) == 1;
  }));
  double_click_row(1);
  ASSERT_TRUE(ui::is_window_loaded(kLinksWindow));
  EXPECT_EQ(ui::read_property_text(kLinksWindow, kLinksFrame, ui::kPropertyFrameTitle), "T");
  EXPECT_EQ(g_magnet_link, "magnet:?xt=1");

  EXPECT_EQ(watch.seen(), std::vector<std::string>{});
  EXPECT_EQ(watch.made(), std::vector<std::string>{});
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(urls_.opened.empty());
}

}  // namespace
}  // namespace pianzhou
