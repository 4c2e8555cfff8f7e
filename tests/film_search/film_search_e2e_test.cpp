// The whole road against the sample site on loopback: typing into the search
// box, "搜索" on a worker thread filling the list, "解析" and a row's
// double-click opening LinksWindow with the film's title, description and
// links. Offscreen Qt; message boxes and the desktop's URL handlers are
// caught, so nothing waits for a user and nothing leaves the machine.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "film_search/commands.h"
#include "film_search/film_search_testing.h"
#include "film_search/globals.h"
#include "film_search/program.h"
#include "film_search/window_names.h"
#include "film_search/windows.h"
#include "platform/codepage/codepage.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_testing.h"
#include "platform/winhttp/winhttp_testing.h"
#include "sample_site_process.h"
#include "support/gbk_print.h"
#include "support/url_catcher.h"
#include "support/wait_for.h"
#include "text_utils/code_pages.h"

namespace pianzhou {

namespace {

using testing::wait_for;

// The sample site's pages are written in UTF-8 source; the expectations here
// are made the same way and turned into GBK, as the tool sees the pages.
GbkText gbk(const char* utf8) {
  return wide_to_text(text_to_wide_cp(GbkText(utf8), platform::kCodePageUtf8));
}

const GbkText kNoResults("\xCE\xB4\xCB\xD1\xCB\xF7\xB5\xBD\xC4\xDA\xC8\xDD!");  // 未搜索到内容!
const GbkText kEnterKeyword(
    "\xC7\xEB\xCA\xE4\xC8\xEB\xCB\xD1\xCB\xF7\xC4\xDA\xC8\xDD!");  // 请输入搜索内容!
const GbkText kEnterLink(
    "\xC7\xEB\xCA\xE4\xC8\xEB\xBD\xE2\xCE\xF6\xC1\xB4\xBD\xD3!");  // 请输入解析链接!

// Film 1's description as LinksWindow shows it: line-break tags made CR LF,
// the quote entities made characters, the poster's lines cut off.
const char kFirstFilmDescription[] =
    "◎译　　名　山河之间\r\n◎片　　名　山河之间\r\n◎年　　代　2019\r\n"
    "◎产　　地　中国\r\n◎类　　别　剧情\r\n◎文件格式　MKV\r\n"
    "◎视频尺寸　1920 x 1080\r\n◎片　　长　112分钟\r\n◎导　　演　林远舟\r\n\r\n"
    "◎简　　介\r\n\r\n　　一位返乡的教师在“山河之间”的小镇重新认识了父亲…";

class FilmSearchEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::set_start_page(testing::kLoopbackStartPage);
    ui::runtime_startup();
    site_ = std::make_unique<testing::SampleSiteProcess>(PIANZHOU_PYTHON, PIANZHOU_SAMPLE_SITE,
                                                         PIANZHOU_SAMPLE_STATE, 1500);
    if (!site_->ok()) return;
    winhttp::trust_extra_ca_file(site_->ca_file());
    testing::set_site_hosts(GbkText(site_->search_host()), GbkText(site_->main_host()));
  }

  static void TearDownTestSuite() {
    testing::set_site_hosts({}, {});
    site_.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(site_->ok()) << site_->error();
    urls_.catch_schemes({"magnet", "http", "https", "ftp"});
    ui::testing::set_message_box_catcher(
        [this](const GbkText& text, const GbkText&) { messages_.push_back(text); });
    ASSERT_TRUE(ui::load_start_window(search_window_definition()));
  }

  void TearDown() override {
    wait_for_searches();
    ui::testing::destroy_all_windows();
    ui::testing::set_message_box_catcher({});
    urls_.release();
    release_globals();
  }

  static void wait_for_searches() {
    ASSERT_TRUE(wait_for([] { return testing::running_searches() == 0; }));
    QApplication::processEvents();
  }

  static void type_into_box(const GbkText& text) {
    ui::write_property_text(kSearchWindow, kSearchBox, ui::kPropertyContent, text);
  }

  static void click(std::string_view button) {
    auto* widget =
        qobject_cast<QAbstractButton*>(ui::testing::control_widget(kSearchWindow, button));
    ASSERT_NE(widget, nullptr) << button;
    QTest::mouseClick(widget, Qt::LeftButton);
  }

  // Types the keyword, clicks "搜索" and waits for the worker to finish.
  static void search(const GbkText& keyword) {
    type_into_box(keyword);
    click(kSearchButton);
    wait_for_searches();
  }

  static void parse(const GbkText& link) {
    type_into_box(link);
    click(kParseButton);
  }

  static int32_t rows() { return ui::list_row_count(kSearchWindow, kResultList); }
  static GbkText cell(int32_t row, int32_t column) {
    return ui::list_get_cell(kSearchWindow, kResultList, row, column);
  }
  static std::vector<GbkText> row_cells(int32_t row) {
    std::vector<GbkText> cells;
    for (int32_t column = 1; column <= 8; ++column) cells.push_back(cell(row, column));
    return cells;
  }
  static GbkText links_title() {
    return ui::read_property_text(kLinksWindow, kLinksFrame, ui::kPropertyFrameTitle);
  }
  static GbkText links_description() {
    return ui::read_property_text(kLinksWindow, kDescriptionBox, ui::kPropertyContent);
  }
  static GbkText main_url(const char* path) { return GbkText(site_->main_host() + path); }

  static std::unique_ptr<testing::SampleSiteProcess> site_;
  std::vector<GbkText> messages_;
  testing::UrlCatcher urls_;
};

std::unique_ptr<testing::SampleSiteProcess> FilmSearchEndToEnd::site_;

TEST_F(FilmSearchEndToEnd, SearchFillsOneRowPerFilmInPageOrder) {
  search(gbk("山"));
  EXPECT_TRUE(messages_.empty());
  ASSERT_EQ(rows(), 3);
  EXPECT_EQ(row_cells(1),
            (std::vector<GbkText>{gbk("《山河之间》BD中字"), "2019", gbk("中国"), gbk("剧情"),
                                  gbk("112分钟"), "MKV", "1920 x 1080", "/html/film/1.html"}));
  EXPECT_EQ(cell(2, 1), gbk("《远山的回声》BD中字"));
  EXPECT_EQ(cell(3, 1), gbk("《山那边的灯火》BD中字"));
  EXPECT_EQ(cell(3, 8), "/html/film/11.html");
  EXPECT_EQ(ui::read_property_number(kSearchWindow, "", ui::kPropertyDisabled), 0);
}

TEST_F(FilmSearchEndToEnd, ASecondSearchReplacesAllRows) {
  search("all");
  ASSERT_EQ(rows(), 12);
  search(gbk("夜航船"));
  ASSERT_EQ(rows(), 1);
  // No country field: the place of production stands in.
  EXPECT_EQ(row_cells(1),
            (std::vector<GbkText>{gbk("《夜航船》BD中字"), "2018", gbk("香港"), gbk("犯罪/悬疑"),
                                  gbk("105分钟"), "MKV", "1920 x 800", "/html/film/3.html"}));
  search(gbk("雨落"));
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(cell(1, 3), gbk("台湾"));  // an empty country falls back too
  EXPECT_TRUE(messages_.empty());
}

TEST_F(FilmSearchEndToEnd, ASearchWithoutResultsShowsTheMessageAndKeepsTheRows) {
  search(gbk("山"));
  ASSERT_EQ(rows(), 3);
  for (const char* keyword : {"nothing-like-this", "negative-count"}) {
    SCOPED_TRACE(keyword);
    messages_.clear();
    search(keyword);
    EXPECT_EQ(messages_, std::vector<GbkText>{kNoResults});
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(cell(1, 1), gbk("《山河之间》BD中字"));
  }
  // A fetch that fails says the same.
  messages_.clear();
  testing::set_site_hosts("http://127.0.0.1:1", GbkText(site_->main_host()));
  search("all");
  testing::set_site_hosts(GbkText(site_->search_host()), GbkText(site_->main_host()));
  EXPECT_EQ(messages_, std::vector<GbkText>{kNoResults});
  EXPECT_EQ(rows(), 3);
}

TEST_F(FilmSearchEndToEnd, ACountWithoutResultsBlockEmptiesTheList) {
  search(gbk("山"));
  ASSERT_EQ(rows(), 3);
  search("count-no-block");
  EXPECT_EQ(rows(), 0);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(ui::read_property_number(kSearchWindow, "", ui::kPropertyDisabled), 0);
}

TEST_F(FilmSearchEndToEnd, AwkwardItemsBecomeRowsAsTheyStand) {
  search("missing-fields");
  ASSERT_EQ(rows(), 4);
  EXPECT_EQ(row_cells(1), (std::vector<GbkText>{gbk("《"), "", "", "", "", "", "", ""}));
  EXPECT_EQ(row_cells(2), (std::vector<GbkText>{gbk("《"), "2019", gbk("中国"), gbk("剧情"), "", "",
                                                "", "/html/film/1.html"}));
  EXPECT_EQ(row_cells(3), (std::vector<GbkText>{gbk("《无链接影片》"), "2020", gbk("香港"), "",
                                                gbk("90分钟"), "", "", ""}));
  EXPECT_EQ(row_cells(4), (std::vector<GbkText>{gbk("《雨落长街》"), "", gbk("台湾"), "", "", "",
                                                "", "/html/film/6.html"}));

  search("upper-tags");  // <FONT COLOR='RED'> around the keyword
  ASSERT_EQ(rows(), 3);
  EXPECT_EQ(cell(1, 1), gbk("《山河之间》BD中字"));

  search("utf8");  // a page that declares utf-8 is read as GBK all the same
  ASSERT_EQ(rows(), 12);
  EXPECT_EQ(cell(7, 1), gbk("《星海拾光》BD中字"));
  EXPECT_EQ(cell(7, 7), "3840 x 2160");
  EXPECT_TRUE(messages_.empty());
}

// As the user does it: click into the box, type, click "搜索", type on. The
// fill disables the window for a moment; the box has the keyboard again after.
TEST_F(FilmSearchEndToEnd, TheSearchBoxKeepsTheKeyboardThroughASearch) {
  QWidget* window = ui::testing::window_widget(kSearchWindow);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QWidget* box = ui::testing::control_widget(kSearchWindow, kSearchBox);
  box->setFocus(Qt::MouseFocusReason);
  ASSERT_EQ(ui::read_property_text(kSearchWindow, kSearchBox, ui::kPropertyContent), "");
  QTest::keyClicks(box, QStringLiteral(u"all"));
  click(kSearchButton);
  wait_for_searches();
  ASSERT_EQ(rows(), 12);

  EXPECT_EQ(QApplication::focusWidget(), box);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(u"CD"));
  EXPECT_EQ(ui::read_property_text(kSearchWindow, kSearchBox, ui::kPropertyContent), "allCD");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(FilmSearchEndToEnd, AnEmptyBoxIsRefusedWithItsMessage) {
  search(gbk("山"));
  ASSERT_EQ(rows(), 3);
  const uint64_t started = testing::searches_started();
  type_into_box("");
  click(kSearchButton);
  EXPECT_EQ(testing::running_searches(), 0);
  click(kParseButton);
  EXPECT_EQ(messages_, (std::vector<GbkText>{kEnterKeyword, kEnterLink}));
  EXPECT_EQ(testing::searches_started(), started);
  EXPECT_EQ(rows(), 3);
  EXPECT_FALSE(ui::is_window_loaded(kLinksWindow));
  EXPECT_EQ(g_detail_url, "");
}

TEST_F(FilmSearchEndToEnd, ThePlaceholderAndBlanksAreSearchedForAsTyped) {
  // The box shows its placeholder until it has had the focus.
  ASSERT_EQ(ui::read_property_text(kSearchWindow, kSearchBox, ui::kPropertyContent),
            GbkText(kSearchBoxPlaceholder));
  click(kSearchButton);
  wait_for_searches();
  EXPECT_EQ(messages_, std::vector<GbkText>{kNoResults});
  messages_.clear();
  search(gbk(" 山"));  // the blank is sent too, and no title holds it
  EXPECT_EQ(messages_, std::vector<GbkText>{kNoResults});
}

TEST_F(FilmSearchEndToEnd, TheNewerSearchWinsOverOneStillFetching) {
  search(gbk("山"));
  ASSERT_EQ(rows(), 3);
  // "slow" answers after a pause with all twelve films; "舟" is asked for
  // once the slow search has read its keyword, and comes back first.
  const uint64_t started = testing::searches_started();
  type_into_box("slow");
  click(kSearchButton);
  ASSERT_TRUE(wait_for([&] { return testing::searches_started() == started + 1; }));
  search(gbk("舟"));
  EXPECT_EQ(testing::searches_started(), started + 2);
  EXPECT_TRUE(messages_.empty());
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(cell(1, 1), gbk("《舟行万里》BD中字"));
}

TEST_F(FilmSearchEndToEnd, DoubleClickOpensTheFilmPageOfTheRow) {
  search(gbk("山"));
  ASSERT_EQ(rows(), 3);
  auto* list = qobject_cast<QTreeWidget*>(ui::testing::control_widget(kSearchWindow, kResultList));
  ASSERT_NE(list, nullptr);
  const QRect first = list->visualItemRect(list->topLevelItem(0));
  ASSERT_TRUE(first.isValid());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first.center());

  ASSERT_TRUE(ui::is_window_loaded(kLinksWindow));
  EXPECT_EQ(links_title(), gbk("2019年剧情片《山河之间》BD中字"));
  EXPECT_EQ(links_description(), gbk(kFirstFilmDescription));
  EXPECT_EQ(g_detail_url, main_url("/html/film/1.html"));
  EXPECT_EQ(g_magnet_link,
            "magnet:?xt=urn:btih:9e3779b19e3779b19e3779b19e3779b19e3779b1&amp;dn=pianzhou-1"
            "&amp;tr=udp://tracker.pianzhou.example:6969");
  EXPECT_EQ(g_ftp_link, gbk("ftp://pz:pz@dl.pianzhou.example:21/[片舟]山河之间.1080p.mkv"));

  // The links window is reused while loaded, and loaded again once closed.
  QWidget* links = ui::testing::window_widget(kLinksWindow);
  handle_result_row_double_click(3, 5);
  EXPECT_EQ(ui::testing::window_widget(kLinksWindow), links);
  EXPECT_EQ(links_title(), gbk("2019年家庭片《山那边的灯火》BD中字"));
  EXPECT_EQ(g_detail_url, main_url("/html/film/11.html"));
  ui::destroy_window(kLinksWindow);
  ASSERT_TRUE(wait_for([] { return !ui::is_window_loaded(kLinksWindow); }));
  handle_result_row_double_click(2, 1);
  ASSERT_TRUE(ui::is_window_loaded(kLinksWindow));
  EXPECT_EQ(links_title(), gbk("2021年剧情片《远山的回声》BD中字"));
  EXPECT_EQ(ui::read_property_number(kLinksWindow, kDescriptionBox, ui::kPropertyInputMask),
            ui::kInputMaskReadOnly);
}

TEST_F(FilmSearchEndToEnd, ADoubleClickAboveTheFirstRowDoesNothing) {
  search(gbk("山"));
  ASSERT_EQ(rows(), 3);
  for (const int32_t row : {0, -1}) {
    SCOPED_TRACE(row);
    handle_result_row_double_click(row, 8);
    EXPECT_FALSE(ui::is_window_loaded(kLinksWindow));
    EXPECT_EQ(g_detail_url, "");
  }
}

TEST_F(FilmSearchEndToEnd, AMinimizedLinksWindowStaysMinimizedWhileItsPageChanges) {
  parse(main_url("/html/film/1.html"));
  ASSERT_TRUE(ui::is_window_loaded(kLinksWindow));
  QWidget* links = ui::testing::window_widget(kLinksWindow);
  auto* minimize =
      qobject_cast<QAbstractButton*>(ui::testing::control_widget(kLinksWindow, kMinimizeButton));
  ASSERT_NE(minimize, nullptr);
  QTest::mouseClick(minimize, Qt::LeftButton);
  ASSERT_EQ(ui::read_property_number(kLinksWindow, "", ui::kPropertyWindowState),
            ui::kWindowStateMinimized);

  parse(main_url("/html/film/3.html"));
  EXPECT_EQ(ui::testing::window_widget(kLinksWindow), links);
  EXPECT_EQ(links_title(), gbk("2018年犯罪片《夜航船》BD中字"));
  EXPECT_EQ(ui::read_property_number(kLinksWindow, "", ui::kPropertyWindowState),
            ui::kWindowStateMinimized);
}

TEST_F(FilmSearchEndToEnd, ParseRewritesTheSearchHostToTheMainHost) {
  const std::string search_host = site_->search_host();
  std::string upper = search_host;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& host : {search_host, upper}) {
    SCOPED_TRACE(host);
    parse(GbkText(host + "/html/film/3.html"));
    EXPECT_EQ(g_detail_url, main_url("/html/film/3.html"));
    EXPECT_EQ(links_title(), gbk("2018年犯罪片《夜航船》BD中字"));
  }
  parse(main_url("/html/film/7.html"));  // a main-host link goes as typed
  EXPECT_EQ(g_detail_url, main_url("/html/film/7.html"));
  EXPECT_EQ(links_title(), gbk("2023年科幻片《星海拾光》BD中字"));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(FilmSearchEndToEnd, FilmPagesWithQuirksKeepOnlyWhatTheMarkersFind) {
  parse(main_url("/html/film/links.html"));
  EXPECT_EQ(g_magnet_link,
            "magnet:?xt=urn:btih:9e3779b19e3779b19e3779b19e3779b19e3779b1&amp;dn=pianzhou-1"
            "&amp;tr=udp://tracker.pianzhou.example:6969");
  EXPECT_EQ(g_ftp_link, "ftp");  // only single-quoted and upper-case ftp anchors

  // <FONT color=#07519A> is not the title marker; <BR /> and &LDQUO; are
  // replaced like their lower-case forms.
  parse(main_url("/html/film/upper.html"));
  EXPECT_EQ(links_title(), "");
  EXPECT_EQ(links_description(), gbk(kFirstFilmDescription));

  parse(main_url("/html/film/utf8.html"));
  EXPECT_EQ(links_title(), gbk("2023年科幻片《星海拾光》BD中字"));
  EXPECT_NE(g_ftp_link.str().find(gbk("星海拾光").str()), std::string::npos);
}

TEST_F(FilmSearchEndToEnd, AFailedFetchLeavesAnEmptyPageAndTheBarePrefixes) {
  parse(main_url("/html/film/1.html"));
  ASSERT_EQ(links_title(), gbk("2019年剧情片《山河之间》BD中字"));
  parse("https://127.0.0.1:1/html/film/1.html");
  ASSERT_TRUE(ui::is_window_loaded(kLinksWindow));
  EXPECT_EQ(links_title(), "");
  EXPECT_EQ(links_description(), "");
  EXPECT_EQ(g_detail_url, "https://127.0.0.1:1/html/film/1.html");
  EXPECT_EQ(g_magnet_link, "magnet");
  EXPECT_EQ(g_ftp_link, "ftp");
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace pianzhou
