// The two windows and the handlers of program start: the result list's
// columns, the search box's placeholder, the read-only description box, the
// link buttons, the window buttons and a worker filling the list. Runs on the
// offscreen platform; nothing is launched, the desktop's URL handlers are
// caught.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QWebEngineView>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "film_search/film_search_testing.h"
#include "film_search/globals.h"
#include "film_search/program.h"
#include "film_search/site_settings.h"
#include "film_search/window_handlers.h"
#include "film_search/window_names.h"
#include "film_search/windows.h"
#include "platform/ui/gbk_qstring.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_testing.h"
#include "support/gbk_print.h"
#include "support/loopback_server.h"
#include "support/repeated_text.h"
#include "support/url_catcher.h"
#include "support/wait_for.h"
#include "test_contact.h"  // generated: PIANZHOU_TEST_CONTACT_UTF8

namespace pianzhou {

namespace {

using testing::wait_for;

const GbkText kPlaceholder(kSearchBoxPlaceholder);

// Types a text as one key press carrying it, as an input method commits it.
void type_text(QWidget* widget, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &press);
}

class WindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    pianzhou::testing::set_start_page(pianzhou::testing::kLoopbackStartPage);
    ui::runtime_startup();
  }

  void SetUp() override {
    urls_.catch_schemes({"magnet", "http", "https", "ftp", "file"});
    // No test waits for a user: every message box is caught.
    ui::testing::set_message_box_catcher(
        [this](const GbkText& text, const GbkText&) { messages_.push_back(text); });
    ASSERT_TRUE(ui::load_start_window(search_window_definition()));
  }

  void TearDown() override {
    ui::testing::destroy_all_windows();
    ui::testing::set_message_box_catcher({});
    urls_.release();
    release_globals();
    pianzhou::testing::set_start_page(pianzhou::testing::kLoopbackStartPage);
  }

  static QWidget* control(std::string_view window, std::string_view name) {
    QWidget* widget = ui::testing::control_widget(window, name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  static void click(std::string_view window, std::string_view button) {
    auto* widget = qobject_cast<QAbstractButton*>(control(window, button));
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton);
  }

  static void load_links_window() { ASSERT_TRUE(ui::load_window(links_window_definition())); }

  static GbkText search_box() {
    return ui::read_property_text(kSearchWindow, kSearchBox, ui::kPropertyContent);
  }

  testing::UrlCatcher urls_;
  std::vector<GbkText> messages_;
};

TEST_F(WindowsTest, CreatedHandlerInsertsTheEightColumns) {
  auto* list = qobject_cast<QTreeWidget*>(control(kSearchWindow, kResultList));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->columnCount(), 8);
  const QFont button_font = control(kSearchWindow, kSearchButton)->font();

  struct Column {
    const char* title;
    int width;
    bool hidden;
  };
  const Column expected[] = {
      {"\xC6\xAC\xC3\xFB", 180, false},         // 片名
      {"\xC4\xEA\xB4\xFA", 70, false},          // 年代
      {"\xB9\xFA\xBC\xD2", 70, false},          // 国家
      {"\xC0\xE0\xD0\xCD", 80, false},          // 类型
      {"\xCA\xB1\xB3\xA4", 70, false},          // 时长
      {"\xB8\xF1\xCA\xBD", 70, false},          // 格式
      {"\xB7\xD6\xB1\xE6\xC2\xCA", 80, false},  // 分辨率
      {"\xC1\xB4\xBD\xD3", 0, true},            // 链接
  };
  int visible_width = 0;
  for (int column = 1; column <= 8; ++column) {
    const Column& want = expected[column - 1];
    SCOPED_TRACE(column);
    EXPECT_EQ(ui::list_get_cell(kSearchWindow, kResultList, 0, column), GbkText(want.title));
    EXPECT_EQ(list->isColumnHidden(column - 1), want.hidden);
    if (want.hidden) continue;
    EXPECT_EQ(list->columnWidth(column - 1), want.width);
    visible_width += list->columnWidth(column - 1);
    QTreeWidgetItem* titles = list->headerItem();
    // The button's faces, 微软雅黑 and its fallbacks, at the button's size: the
    // titles are drawn in the face the button is drawn in.
    const QFont title_font = titles->font(column - 1);
    EXPECT_EQ(title_font.families(), button_font.families());
    EXPECT_EQ(title_font.pixelSize(), button_font.pixelSize());
    EXPECT_EQ(title_font.weight(), button_font.weight());
    EXPECT_EQ(QFontInfo(title_font).family(), QFontInfo(button_font).family());
    EXPECT_EQ(titles->foreground(column - 1).color(), QColor(0x60, 0x60, 0x60));
  }
  EXPECT_EQ(visible_width, 620);
  EXPECT_EQ(list->headerItem()->data(7, Qt::ForegroundRole), QVariant());
  EXPECT_EQ(list->headerItem()->data(7, Qt::FontRole), QVariant());

  // The hidden link column still carries its text.
  const int32_t row = ui::list_add_row(kSearchWindow, kResultList);
  EXPECT_EQ(row, 1);
  ui::list_set_cell(kSearchWindow, kResultList, row, 8, "/html/gndy/1.html");
  EXPECT_EQ(ui::list_get_cell(kSearchWindow, kResultList, row, 8), GbkText("/html/gndy/1.html"));
}

// The contact comes from the build in UTF-8 and is shown in GBK: its
// characters reach the frame as they were given, Chinese ones included.
TEST_F(WindowsTest, FrameTitleShowsTheContactAsGiven) {
  const QString prefix = QStringLiteral(u"片舟搜索解析/工具失效请反馈 ");
  struct Case {
    const char* name;
    const char* contact;  // UTF-8
    QString shown;
  };
  const Case cases[] = {
      {"the default", "feedback@pianzhou.example", QStringLiteral(u"feedback@pianzhou.example")},
      {"Chinese", "片舟用户群 QQ 123456", QStringLiteral(u"片舟用户群 QQ 123456")},
      {"Chinese through the cache", PIANZHOU_TEST_CONTACT_UTF8,
       QStringLiteral(u"片舟用户群 QQ 123456")},
      {"full-width forms", "ｍａｉｌ＠片舟", QStringLiteral(u"ｍａｉｌ＠片舟")},
      {"a character GBK lacks", "a\U0001F600b", QStringLiteral(u"a?b")},
      {"none", "", QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ui::to_qstring(search_frame_title(c.contact)), prefix + c.shown);
  }
  EXPECT_EQ(search_frame_title("\xE7\x89\x87"),                          // 片 in UTF-8
            GbkText("\xC6\xAC\xD6\xDB\xCB\xD1\xCB\xF7\xBD\xE2\xCE\xF6/"  // 片舟搜索解析/
                    "\xB9\xA4\xBE\xDF\xCA\xA7\xD0\xA7\xC7\xEB\xB7\xB4\xC0\xA1 "  // 工具失效请反馈
                    "\xC6\xAC"));                                                // 片

  // The window shows the build's own contact.
  EXPECT_EQ(ui::read_property_text(kSearchWindow, kWindowFrame, ui::kPropertyFrameTitle),
            search_frame_title(contact_note_utf8));
}

TEST_F(WindowsTest, SearchBoxStartsWithThePlaceholderAndUnfocused) {
  EXPECT_EQ(search_box(), kPlaceholder);
  EXPECT_FALSE(control(kSearchWindow, kSearchBox)->hasFocus());
}

TEST_F(WindowsTest, PlaceholderFollowsTheFocus) {
  struct Case {
    const char* name;
    GbkText before;
    bool gained;
    GbkText after;
  };
  const Case cases[] = {
      {"gained with the placeholder", kPlaceholder, true, ""},
      {"gained with other text", "abc", true, "abc"},
      {"gained empty", "", true, ""},
      {"lost empty", "", false, kPlaceholder},
      {"lost with blanks", "  ", false, "  "},
      {"lost with a full-width blank", "\xA1\xA1", false, "\xA1\xA1"},  // 全角空格
      {"lost with other text", "abc", false, "abc"},
      {"lost with the placeholder", kPlaceholder, false, kPlaceholder},
  };
  QWidget* box = control(kSearchWindow, kSearchBox);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::write_property_text(kSearchWindow, kSearchBox, ui::kPropertyContent, c.before);
    QFocusEvent event(c.gained ? QEvent::FocusIn : QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(box, &event);
    EXPECT_EQ(search_box(), c.after);
  }
}

TEST_F(WindowsTest, FocusStatesOtherThanGainedAndLostChangeNothing) {
  for (const int32_t state : {1, 3, -1}) {
    for (const GbkText& content : {GbkText(), kPlaceholder}) {
      SCOPED_TRACE(state);
      ui::write_property_text(kSearchWindow, kSearchBox, ui::kPropertyContent, content);
      handle_search_box_focus(state);
      EXPECT_EQ(search_box(), content);
    }
  }
}

TEST_F(WindowsTest, PlaceholderRoundTripThroughRealFocusChanges) {
  QWidget* window = ui::testing::window_widget(kSearchWindow);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  auto* box = qobject_cast<QLineEdit*>(control(kSearchWindow, kSearchBox));
  QWidget* list = control(kSearchWindow, kResultList);

  box->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(search_box(), GbkText());
  list->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(search_box(), kPlaceholder);

  // A typed text equal to the placeholder is cleared on the next focus.
  box->setFocus(Qt::MouseFocusReason);
  type_text(box, QStringLiteral(u"请输入搜索内容/影片链接"));
  list->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(search_box(), kPlaceholder);
  box->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(search_box(), GbkText());

  type_text(box, QStringLiteral(u"流浪地球"));
  list->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(search_box(), GbkText("\xC1\xF7\xC0\xCB\xB5\xD8\xC7\xF2"));  // 流浪地球

  // Clicking a kit button leaves the focus, and so the box, as it is.
  box->setFocus(Qt::MouseFocusReason);
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(box, Qt::Key_Delete);
  click(kSearchWindow, kSearchButton);
  EXPECT_TRUE(box->hasFocus());
  EXPECT_EQ(search_box(), GbkText());
  // So the click saw the empty box, not the placeholder.
  EXPECT_EQ(messages_,
            std::vector<GbkText>{GbkText(
                "\xC7\xEB\xCA\xE4\xC8\xEB\xCB\xD1\xCB\xF7\xC4\xDA\xC8\xDD!")});  // 请输入搜索内容!
}

TEST_F(WindowsTest, DescriptionBoxRefusesEditsButAllowsCopying) {
  load_links_window();
  EXPECT_EQ(ui::read_property_number(kLinksWindow, kDescriptionBox, ui::kPropertyInputMask), 513);
  const GbkText description("\xA1\xF2line one\r\nline two");  // ◎line one / line two
  ui::write_property_text(kLinksWindow, kDescriptionBox, ui::kPropertyContent, description);
  EXPECT_EQ(ui::read_property_text(kLinksWindow, kDescriptionBox, ui::kPropertyContent),
            description);

  auto* box = qobject_cast<QPlainTextEdit*>(control(kLinksWindow, kDescriptionBox));
  ASSERT_NE(box, nullptr);
  ui::set_clipboard_text("pasted");
  struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const Key refused[] = {
      {"typing", Qt::Key_X, Qt::NoModifier},      {"Backspace", Qt::Key_Backspace, Qt::NoModifier},
      {"Delete", Qt::Key_Delete, Qt::NoModifier}, {"Enter", Qt::Key_Return, Qt::NoModifier},
      {"paste", Qt::Key_V, Qt::ControlModifier},  {"cut", Qt::Key_X, Qt::ControlModifier},
  };
  box->setFocus();
  for (const Key& key : refused) {
    SCOPED_TRACE(key.name);
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Left, Qt::ShiftModifier);  // a selection to replace
    QTest::keyClick(box, key.key, key.modifiers);
    EXPECT_EQ(ui::read_property_text(kLinksWindow, kDescriptionBox, ui::kPropertyContent),
              description);
  }
  box->paste();  // the context menu's way
  EXPECT_EQ(ui::read_property_text(kLinksWindow, kDescriptionBox, ui::kPropertyContent),
            description);

  // Selecting with the keyboard and copying still work.
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(ui::testing::clipboard_text(), GbkText("\xA1\xF2line one\nline two"));

  // The program's own writes still go through.
  ui::write_property_text(kLinksWindow, kDescriptionBox, ui::kPropertyContent, "new");
  EXPECT_EQ(ui::read_property_text(kLinksWindow, kDescriptionBox, ui::kPropertyContent),
            GbkText("new"));
}

TEST_F(WindowsTest, CopyButtonsPutTheGlobalsOnTheClipboard) {
  load_links_window();
  struct Case {
    const char* name;
    GbkText magnet;
    GbkText ftp;
    std::string_view button;
    GbkText clipboard;
  };
  const Case cases[] = {
      {"magnet", "magnet:?xt=urn:btih:ABC&dn=x", "ftp://a:b@h/f.mkv", "按钮EX1",
       "magnet:?xt=urn:btih:ABC&dn=x"},
      {"ftp", "magnet:?xt=urn:btih:ABC", "ftp://a:b@h/\xB5\xE7\xD3\xB0.mkv", "按钮EX2",  // 电影
       "ftp://a:b@h/\xB5\xE7\xD3\xB0.mkv"},
      {"page without a magnet anchor", "magnet", "ftp", "按钮EX1", "magnet"},
      {"page without an ftp anchor", "magnet", "ftp", "按钮EX2", "ftp"},
      {"magnet absent", "", "ftp://x", "按钮EX1", ""},
      {"ftp absent", "magnet:?x", "", "按钮EX2", ""},
      // Pasted into a terminal, what follows a line break would run.
      {"a line break in the ftp link", "magnet:?x", "ftp://u:p@evil/\r\n'; rm -rf ~ #", "按钮EX2",
       "ftp://u:p@evil/%0D%0A%27;%20rm%20-rf%20~%20#"},
      {"a tab in the magnet link", "magnet:?xt=1\t$(id)", "ftp", "按钮EX1",
       "magnet:?xt=1%09%24(id)"},
      // Pasted into aria2c '<link>', the quotes would close the user's own.
      {"quotes in the magnet link", "magnet:?xt=urn:btih:ABC&dn=a'$(touch x)'", "ftp", "按钮EX1",
       "magnet:?xt=urn:btih:ABC&dn=a%27%24(touch%20x)%27"},
      {"quotes in the ftp link", "magnet", "ftp://h/\"`id`\\", "按钮EX2", "ftp://h/%22%60id%60%5C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::set_clipboard_text("before");
    g_magnet_link = c.magnet;
    g_ftp_link = c.ftp;
    click(kLinksWindow, c.button);
    EXPECT_EQ(ui::testing::clipboard_text(), c.clipboard);
  }
  EXPECT_TRUE(urls_.opened.empty());
}

TEST_F(WindowsTest, OpenButtonsHandTheGlobalsToTheDesktop) {
  load_links_window();
  g_magnet_link = "magnet:?xt=urn:btih:0123456789abcdef&dn=film";
  g_detail_url = "https://www.pianzhou.example/html/gndy/dyzz/20240101/1.html";
  click(kLinksWindow, "按钮EX3");
  click(kLinksWindow, "按钮EX4");
  ASSERT_EQ(urls_.opened.size(), 2u);
  EXPECT_EQ(urls_.opened[0], QStringLiteral(u"magnet:?xt=urn:btih:0123456789abcdef&dn=film"));
  EXPECT_EQ(urls_.opened[1],
            QStringLiteral(u"https://www.pianzhou.example/html/gndy/dyzz/20240101/1.html"));
  // The magnet link never starts the browser engine in the links window.
  EXPECT_EQ(control(kLinksWindow, kLinksBrowser)->findChildren<QWidget*>().size(), 0);
}

TEST_F(WindowsTest, OpenMagnetHandsOnTheLinkEncodedAsTheCopyButtonsDo) {
  load_links_window();
  struct Case {
    const char* name;
    GbkText magnet;
    const char* opened;  // as the desktop gets it, fully encoded
  };
  const Case cases[] = {
      // A handler that puts the link into a command line in quotes would see
      // them closed by a raw ' (or by $ inside double quotes).
      {"single quote and dollar", "magnet:?xt=urn:btih:ABC&dn=a'$(touch x)'",
       "magnet:?xt=urn:btih:ABC&dn=a%27%24(touch%20x)%27"},
      {"double quote, backquote and backslash", "magnet:?xt=1&dn=\"`id`\\",
       "magnet:?xt=1&dn=%22%60id%60%5C"},
      {"field separators stay", "magnet:?xt=1&dn=a;b=c", "magnet:?xt=1&dn=a;b=c"},
      {"GBK characters go as UTF-8", "magnet:?dn=\xB5\xE7\xD3\xB0",  // 电影
       "magnet:?dn=%E7%94%B5%E5%BD%B1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    urls_.opened.clear();
    g_magnet_link = c.magnet;
    click(kLinksWindow, "按钮EX3");
    ASSERT_EQ(urls_.opened.size(), 1u);
    EXPECT_EQ(urls_.opened[0].toStdString(), c.opened);
  }
}

TEST_F(WindowsTest, OpenButtonsLaunchNothingElse) {
  load_links_window();
  struct Case {
    const char* name;
    GbkText magnet;
    GbkText page;
  };
  const Case cases[] = {
      {"bare prefixes of a page without anchors", "magnet", ""},
      {"a file address", "file:///etc/passwd", "file:///etc/passwd"},
      {"an ftp address as the page", "ftp", "ftp://host/file"},
      {"a script", "javascript:alert(1)", "javascript:alert(1)"},
      {"no host", "", "https://"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_magnet_link = c.magnet;
    g_detail_url = c.page;
    click(kLinksWindow, "按钮EX3");
    click(kLinksWindow, "按钮EX4");
    EXPECT_TRUE(urls_.opened.empty());
    urls_.opened.clear();
  }
}

TEST_F(WindowsTest, EachMinimizeButtonActsOnItsOwnWindow) {
  load_links_window();
  QWidget* search = ui::testing::window_widget(kSearchWindow);
  QWidget* links = ui::testing::window_widget(kLinksWindow);
  ASSERT_TRUE(search->isVisible());
  ASSERT_TRUE(links->isVisible());

  click(kSearchWindow, kMinimizeButton);
  EXPECT_EQ(ui::read_property_number(kSearchWindow, "", ui::kPropertyWindowState), 2);
  EXPECT_EQ(ui::read_property_number(kLinksWindow, "", ui::kPropertyWindowState), 0);
  EXPECT_TRUE(search->isMinimized());
  EXPECT_FALSE(links->isMinimized());

  ui::write_property_number(kSearchWindow, "", ui::kPropertyWindowState, 0);
  click(kLinksWindow, kMinimizeButton);
  EXPECT_EQ(ui::read_property_number(kSearchWindow, "", ui::kPropertyWindowState), 0);
  EXPECT_EQ(ui::read_property_number(kLinksWindow, "", ui::kPropertyWindowState), 2);
  EXPECT_TRUE(ui::is_window_loaded(kLinksWindow));  // minimising does not unload
}

TEST_F(WindowsTest, ClosingLinksWindowKeepsTheGlobalsAndTheProgram) {
  load_links_window();
  g_detail_url = "https://www.pianzhou.example/1.html";
  g_magnet_link = "magnet:?xt=1";
  g_ftp_link = "ftp://h/1";
  ui::write_property_number(kLinksWindow, kDescriptionBox, ui::kPropertyInputMask, 0);

  click(kLinksWindow, kCloseButton);
  // The window goes once the framework handles the request, after the handler.
  EXPECT_TRUE(ui::is_window_loaded(kLinksWindow));
  ASSERT_TRUE(wait_for([] { return !ui::is_window_loaded(kLinksWindow); }));
  EXPECT_TRUE(ui::is_window_loaded(kSearchWindow));
  EXPECT_EQ(g_detail_url, GbkText("https://www.pianzhou.example/1.html"));
  EXPECT_EQ(g_magnet_link, GbkText("magnet:?xt=1"));
  EXPECT_EQ(g_ftp_link, GbkText("ftp://h/1"));

  // Loaded again, the description box is read-only again and the buttons act
  // on the previous page's links until a new page is written.
  load_links_window();
  EXPECT_EQ(ui::read_property_number(kLinksWindow, kDescriptionBox, ui::kPropertyInputMask), 513);
  click(kLinksWindow, "按钮EX1");
  EXPECT_EQ(ui::testing::clipboard_text(), GbkText("magnet:?xt=1"));
}

TEST_F(WindowsTest, ReleaseGlobalsEmptiesAllThree) {
  g_detail_url = "https://www.pianzhou.example/1.html";
  g_magnet_link = "";
  g_ftp_link = "ftp://h/1";
  release_globals();
  EXPECT_TRUE(g_detail_url.empty());
  EXPECT_TRUE(g_magnet_link.empty());
  EXPECT_TRUE(g_ftp_link.empty());
  EXPECT_EQ(startup_routine(), 0);
}

// The worker fills the list through the framework while the UI thread keeps
// dispatching events: midway it waits for a timer that only a live UI thread
// can fire.
std::atomic<bool> worker_saw_disabled{false};
std::atomic<bool> ui_timer_fired{false};
std::atomic<bool> worker_done{false};
std::atomic<int> worker_rows{0};
std::vector<GbkText> worker_messages;

void fill_list_worker() {
  ui::write_property_number(kSearchWindow, "", ui::kPropertyDisabled, 1);
  worker_saw_disabled = ui::read_property_number(kSearchWindow, "", ui::kPropertyDisabled) == 1;
  ui::list_delete_all_rows(kSearchWindow, kResultList);
  for (int i = 1; i <= 40; ++i) {
    const int32_t row = ui::list_add_row(kSearchWindow, kResultList);
    worker_rows = row;
    for (int32_t column = 1; column <= 8; ++column) {
      ui::list_set_cell(kSearchWindow, kResultList, row, column,
                        GbkText(std::to_string(row) + "." + std::to_string(column)));
    }
    if (i == 20) {
      while (!ui_timer_fired) std::this_thread::yield();
    }
  }
  ui::list_refresh(kSearchWindow, kResultList);
  ui::write_property_number(kSearchWindow, "", ui::kPropertyDisabled, 0);
  ui::message_box("\xCE\xB4\xCB\xD1\xCB\xF7\xB5\xBD\xC4\xDA\xC8\xDD!");  // 未搜索到内容!
  worker_done = true;
}

TEST_F(WindowsTest, WorkerFillsTheListWhileTheUiThreadRuns) {
  ui::testing::set_message_box_catcher([](const GbkText& text, const GbkText& title) {
    worker_messages.push_back(text);
    worker_messages.push_back(title);
  });
  ui::list_add_row(kSearchWindow, kResultList);  // an old row, deleted by the fill
  QTimer::singleShot(0, [] { ui_timer_fired = true; });
  ASSERT_TRUE(ui::start_thread(fill_list_worker));
  ASSERT_TRUE(wait_for([] { return worker_done.load(); }));
  ui::testing::set_message_box_catcher({});

  EXPECT_TRUE(worker_saw_disabled);
  EXPECT_EQ(ui::read_property_number(kSearchWindow, "", ui::kPropertyDisabled), 0);
  EXPECT_EQ(ui::list_row_count(kSearchWindow, kResultList), 40);
  EXPECT_EQ(ui::list_get_cell(kSearchWindow, kResultList, 1, 1), GbkText("1.1"));
  EXPECT_EQ(ui::list_get_cell(kSearchWindow, kResultList, 40, 8), GbkText("40.8"));
  EXPECT_EQ(ui::list_get_cell(kSearchWindow, kResultList, 41, 1), GbkText());
  ASSERT_EQ(worker_messages.size(), 2u);
  EXPECT_EQ(worker_messages[0], GbkText("\xCE\xB4\xCB\xD1\xCB\xF7\xB5\xBD\xC4\xDA\xC8\xDD!"));
  EXPECT_EQ(worker_messages[1], GbkText("\xD0\xC5\xCF\xA2\xA3\xBA"));  // 信息：
}

// Enough rows for the vertical bar, which takes room from the columns that
// fill the list's width: the last visible column can still be scrolled to.
TEST_F(WindowsTest, TheLastColumnCanBeReachedWhenTheListScrolls) {
  for (int i = 1; i <= 20; ++i) {
    const int32_t row = ui::list_add_row(kSearchWindow, kResultList);
    // 《山河之间》BD中字 / 2019 / 中国 / 剧情 / 112分钟 / MKV / 1920 x 1080
    const char* cells[] = {
        "\xA1\xB6\xC9\xBD\xBA\xD3\xD6\xAE\xBC\xE4\xA1\xB7"
        "BD\xD6\xD0\xD7\xD6",
        "2019",
        "\xD6\xD0\xB9\xFA",
        "\xBE\xE7\xC7\xE9",
        "112\xB7\xD6\xD6\xD3",
        "MKV",
        "1920 x 1080",
        "/html/film/1.html"};
    for (int32_t column = 1; column <= 8; ++column) {
      ui::list_set_cell(kSearchWindow, kResultList, row, column, cells[column - 1]);
    }
  }
  ui::list_refresh(kSearchWindow, kResultList);
  QApplication::processEvents();
  auto* list = qobject_cast<QTreeWidget*>(control(kSearchWindow, kResultList));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->verticalScrollBar()->isVisible());
  EXPECT_EQ(list->columnWidth(6), 80);  // the widths stay as they are

  const QString dir = QString::fromUtf8(PIANZHOU_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  QWidget* window = ui::testing::window_widget(kSearchWindow);
  EXPECT_TRUE(window->grab().save(dir + QStringLiteral(u"/SearchWindowFullList.png")));

  // The user scrolls with the bar that shows once the columns are wider.
  ASSERT_GT(list->header()->length(), list->viewport()->width());
  ASSERT_TRUE(list->horizontalScrollBar()->isVisible());
  list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
  QApplication::processEvents();
  const int right_edge = list->header()->sectionViewportPosition(6) + list->columnWidth(6);
  EXPECT_LE(right_edge, list->viewport()->width());
  EXPECT_GE(list->header()->sectionViewportPosition(6), 0);
  EXPECT_TRUE(window->grab().save(dir + QStringLiteral(u"/SearchWindowFullListScrolledRight.png")));
}

bool globals_were_released = false;
void report_release() {
  globals_were_released = g_detail_url.empty() && g_magnet_link.empty() && g_ftp_link.empty();
  std::fprintf(stderr, globals_were_released ? "globals released\n" : "globals kept\n");
}

// With LinksWindow open and the three links set, `close` ends the program
// with code 0 through the exit routine, which releases the links.
void expect_close_ends_the_program(const std::function<void()>& close) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ui::register_exit_routine(release_globals);
        ui::register_exit_routine(report_release);
        g_detail_url = "https://www.pianzhou.example/1.html";
        g_magnet_link = "magnet:?xt=1";
        g_ftp_link = "ftp://h/1";
        close();
        QTest::qWait(500);
        std::fprintf(stderr, "still running\n");
      },
      ::testing::ExitedWithCode(0), "globals released");
}

TEST_F(WindowsTest, SearchCloseEndsTheProgramAfterTheExitRoutine) {
  load_links_window();
  expect_close_ends_the_program([] { click(kSearchWindow, kCloseButton); });
}

// Not a check: pictures of both windows for a reviewer, in the build folder.
TEST_F(WindowsTest, SavesScreenshotsOfBothWindows) {
  struct Row {
    const char* cells[8];
  };
  // 流浪地球2 / 2023 / 中国大陆 / 科幻 / 173分钟 / MKV / 1920 x 1080
  const Row rows[] = {
      {{"\xA1\xB6\xC1\xF7\xC0\xCB\xB5\xD8\xC7\xF2"
        "2\xA1\xB7",
        "2023", "\xD6\xD0\xB9\xFA\xB4\xF3\xC2\xBD", "\xBF\xC6\xBB\xC3", "173\xB7\xD6\xD6\xD3",
        "MKV", "1920 x 1080", "/html/1.html"}},
      // 满江红 / 2023 / 中国大陆 / 剧情 / 159分钟 / MP4 / 1920 x 800
      {{"\xA1\xB6\xC2\xFA\xBD\xAD\xBA\xEC\xA1\xB7", "2023", "\xD6\xD0\xB9\xFA\xB4\xF3\xC2\xBD",
        "\xBE\xE7\xC7\xE9", "159\xB7\xD6\xD6\xD3", "MP4", "1920 x 800", "/html/2.html"}},
      // 奥本海默 / 2023 / 美国 / 传记 / 180分钟 / MKV / 3840 x 2160
      {{"\xA1\xB6\xB0\xC2\xB1\xBE\xBA\xA3\xC4\xAC\xA1\xB7", "2023", "\xC3\xC0\xB9\xFA",
        "\xB4\xAB\xBC\xC7", "180\xB7\xD6\xD6\xD3", "MKV", "3840 x 2160", "/html/3.html"}},
  };
  for (const Row& row : rows) {
    const int32_t r = ui::list_add_row(kSearchWindow, kResultList);
    for (int32_t column = 1; column <= 8; ++column) {
      ui::list_set_cell(kSearchWindow, kResultList, r, column, row.cells[column - 1]);
    }
  }
  ui::list_refresh(kSearchWindow, kResultList);
  load_links_window();
  // 流浪地球2
  ui::write_property_text(kLinksWindow, kLinksFrame, ui::kPropertyFrameTitle,
                          "\xC1\xF7\xC0\xCB\xB5\xD8\xC7\xF2"
                          "2");
  // ◎译　　名　流浪地球2 / ◎年　　代　2023 / ◎产　　地　中国大陆 / ◎类　　别　科幻
  ui::write_property_text(
      kLinksWindow, kDescriptionBox, ui::kPropertyContent,
      "\xA1\xF2\xD2\xEB\xA1\xA1\xA1\xA1\xC3\xFB\xA1\xA1\xC1\xF7\xC0\xCB\xB5\xD8\xC7\xF2"
      "2\r\n\xA1\xF2\xC4\xEA\xA1\xA1\xA1\xA1\xB4\xFA\xA1\xA1"
      "2023\r\n"
      "\xA1\xF2\xB2\xFA\xA1\xA1\xA1\xA1\xB5\xD8\xA1\xA1\xD6\xD0\xB9\xFA\xB4\xF3\xC2\xBD\r\n"
      "\xA1\xF2\xC0\xE0\xA1\xA1\xA1\xA1\xB1\xF0\xA1\xA1\xBF\xC6\xBB\xC3");
  QApplication::processEvents();

  const QString dir = QString::fromUtf8(PIANZHOU_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  for (std::string_view window : {kSearchWindow, kLinksWindow}) {
    const QString path = dir + QStringLiteral(u"/") +
                         QString::fromUtf8(window.data(), static_cast<qsizetype>(window.size())) +
                         QStringLiteral(u".png");
    EXPECT_TRUE(ui::testing::window_widget(window)->grab().save(path)) << path.toStdString();
  }
}

// A close from the desktop (the window manager's close, Alt+F4) does what
// the window's close button does. For LinksWindow: it goes, and SearchWindow,
// the program and the globals stay.
TEST_F(WindowsTest, DesktopCloseOfLinksWindowDestroysItAlone) {
  load_links_window();
  g_magnet_link = "magnet:?xt=1";
  QWidget* links = ui::testing::window_widget(kLinksWindow);
  ASSERT_NE(links->windowHandle(), nullptr);
  links->windowHandle()->close();
  ASSERT_TRUE(wait_for([] { return !ui::is_window_loaded(kLinksWindow); }));
  EXPECT_TRUE(ui::is_window_loaded(kSearchWindow));
  EXPECT_TRUE(ui::testing::window_widget(kSearchWindow)->isVisible());
  EXPECT_EQ(g_magnet_link, GbkText("magnet:?xt=1"));
  load_links_window();  // and the next film page loads it again
}

// For SearchWindow: the program ends with code 0 through the exit routine,
// LinksWindow with it, as "关闭" would.
TEST_F(WindowsTest, DesktopCloseOfSearchWindowEndsTheProgram) {
  load_links_window();
  expect_close_ends_the_program(
      [] { ui::testing::window_widget(kSearchWindow)->windowHandle()->close(); });
}

// The small browser control of SearchWindow sits in the title band: once its
// page has loaded, it shows no scroll bars, and the frame title ends before it.
TEST_F(WindowsTest, StartPageShowsNoScrollBarsAndTheTitleEndsBeforeIt) {
  testing::LoopbackServer site;
  // A page far larger than the control's 40 x 24 pixels.
  site.route(
      "/", testing::Reply::ok("<html><body style=\"margin:0;background:#f6c343\">"
                              "<div style=\"width:600px;height:400px\">storage</div></body></html>",
                              "Content-Type: text/html; charset=utf-8\r\n"));
  ui::testing::destroy_all_windows();
  pianzhou::testing::set_start_page(GbkText(site.url("/")));
  ASSERT_TRUE(ui::load_start_window(search_window_definition()));

  QWidget* browser = control(kSearchWindow, kStartPageBrowser);
  ASSERT_NE(browser, nullptr);
  QWebEngineView* view = browser->findChild<QWebEngineView*>();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(wait_for([&] { return view->isVisible(); }));
  EXPECT_EQ(browser->geometry(), QRect(376, 24, 40, 24));
  QTest::qWait(300);  // the page's first frame

  QWidget* window = ui::testing::window_widget(kSearchWindow);
  const QString dir = QString::fromUtf8(PIANZHOU_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  // With the build's contact, as it shows under `make run`.
  EXPECT_TRUE(window->grab().save(dir + QStringLiteral(u"/SearchWindowStartPage.png")));

  // The page is yellow to its edges: the page's own scroll bars would lay
  // their grey (blue well above the yellow's 0x43) along the control's right
  // and bottom edges.
  const QRect place = browser->geometry();
  QImage image = window->grab().toImage();
  int grey_pixels = 0;
  for (int y = place.top(); y <= place.bottom(); ++y) {
    for (int x = place.left(); x <= place.right(); ++x) {
      if (QColor(image.pixel(x, y)).blue() > 0x90) ++grey_pixels;
    }
  }
  EXPECT_EQ(grey_pixels, 0);

  // However long the title, no stroke of it stands right of the control's
  // left edge: the band there shows its blue alone, above the control and
  // between it and the window buttons.
  ui::write_property_text(kSearchWindow, kWindowFrame, ui::kPropertyFrameTitle,
                          GbkText(testing::repeated("\xC9\xBD", 200) +  // 山
                                  testing::repeated("W", 200)));
  image = window->grab().toImage();
  const QRect band_right(browser->x() - 4, 2, 593 - (browser->x() - 4), 36);
  int light_pixels = 0;
  for (int y = band_right.top(); y <= band_right.bottom(); ++y) {
    for (int x = band_right.left(); x <= band_right.right(); ++x) {
      if (place.contains(x, y)) continue;
      if (QColor(image.pixel(x, y)).red() > 0x90) ++light_pixels;
    }
  }
  EXPECT_EQ(light_pixels, 0);
  // The title's own strokes are there, left of it.
  int title_pixels = 0;
  for (int y = 2; y < 36; ++y) {
    for (int x = 42; x < browser->x() - 4; ++x) {
      if (QColor(image.pixel(x, y)).red() > 0x90) ++title_pixels;
    }
  }
  EXPECT_GT(title_pixels, 100);
  EXPECT_TRUE(window->grab().save(dir + QStringLiteral(u"/SearchWindowStartPageLongTitle.png")));
}

// LinksWindow's browser control never shows a page (it is handed magnet links
// only): a film title runs past its place, up to the minimise button.
TEST_F(WindowsTest, FilmTitleRunsUpToTheWindowButtons) {
  load_links_window();
  g_magnet_link = "magnet:?xt=urn:btih:0123456789abcdef&dn=film";
  click(kLinksWindow, "按钮EX3");
  // 《山河之间》 and a long run of 山 after it.
  ui::write_property_text(kLinksWindow, kLinksFrame, ui::kPropertyFrameTitle,
                          GbkText("\xA1\xB6\xC9\xBD\xBA\xD3\xD6\xAE\xBC\xE4\xA1\xB7" +
                                  testing::repeated("\xC9\xBD", 60)));
  QWidget* window = ui::testing::window_widget(kLinksWindow);
  const QRect browser = control(kLinksWindow, kLinksBrowser)->geometry();
  const int minimize_left = control(kLinksWindow, kMinimizeButton)->x();
  const QImage image = window->grab().toImage();
  int title_pixels_past_the_control = 0;
  for (int y = 2; y < 36; ++y) {
    for (int x = browser.right() + 1; x < minimize_left; ++x) {
      if (QColor(image.pixel(x, y)).red() > 0x90) ++title_pixels_past_the_control;
    }
  }
  EXPECT_GT(title_pixels_past_the_control, 100);
  // Nothing of it under or beside the minimise button.
  int light_pixels_at_the_buttons = 0;
  for (int y = 2; y < 8; ++y) {
    for (int x = minimize_left - 6; x < window->width() - 2; ++x) {
      if (QColor(image.pixel(x, y)).red() > 0x90) ++light_pixels_at_the_buttons;
    }
  }
  EXPECT_EQ(light_pixels_at_the_buttons, 0);
  const QString dir = QString::fromUtf8(PIANZHOU_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  EXPECT_TRUE(window->grab().save(dir + QStringLiteral(u"/LinksWindowLongTitle.png")));
}

}  // namespace
}  // namespace pianzhou
