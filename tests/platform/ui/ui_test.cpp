// The window framework on its own, with a window of the test's own: text
// conversion at the Qt border, the kit list's numbering and edges, events by
// number, properties by number, calls from a worker thread, the message box,
// navigate and shell open, pages that ask the user for things, and the end of
// the message loop.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/events/pending_events.h"
#include "platform/ui/gbk_qstring.h"
#include "platform/ui/kit_widgets.h"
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

constexpr std::string_view kWindow = "TestWindow";

struct Recorded {
  int32_t event;
  int32_t first;
  int32_t second;
};
std::vector<Recorded> recorded;  // UI thread only

void on_click() { recorded.push_back({ui::kEventClick, 0, 0}); }
void on_focus(int32_t state) { recorded.push_back({ui::kEventFocusChange, state, 0}); }
void on_row(int32_t row, int32_t column) {
  recorded.push_back({ui::kEventRowDoubleClick, row, column});
}
void on_close_click() { ui::destroy_window(kWindow); }
int created_count = 0;
void on_created() { ++created_count; }

const ui::WindowDefinition& test_window() {
  using ui::ControlKind;
  static const ui::WindowDefinition definition{
      kWindow,
      "\xB2\xE2\xCA\xD4",  // 测试
      400,
      300,
      {},
      on_created,
      {
          {"browser", ControlKind::kBrowser, 300, 10, 40, 24},
          {"list", ControlKind::kList, 10, 100, 380, 190, "", {{ui::kEventRowDoubleClick, on_row}}},
          {"button", ControlKind::kButton, 10, 50, 64, 24, "OK", {{ui::kEventClick, on_click}}},
          {"close",
           ControlKind::kButton,
           360,
           9,
           28,
           28,
           "",
           {{ui::kEventClick, on_close_click}},
           ui::ControlLook::kCloseButton},
          {"line",
           ControlKind::kEditBox,
           80,
           50,
           200,
           28,
           "start",
           {{ui::kEventFocusChange, on_focus}}},
          {"text",
           ControlKind::kEditBox,
           290,
           50,
           100,
           40,
           "",
           {{ui::kEventFocusChange, on_focus}},
           ui::ControlLook::kMultiline},
          {"frame", ControlKind::kFrame, 8, 8, 48, 48, "title"},
      },
  };
  return definition;
}

class UiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui::runtime_startup(); }

  void SetUp() override {
    recorded.clear();
    created_count = 0;
    urls_.catch_schemes({"magnet", "http", "https", "ftp", "file", "javascript", "data"});
    ASSERT_TRUE(ui::load_start_window(test_window()));
  }

  void TearDown() override {
    ui::testing::destroy_all_windows();
    urls_.release();
  }

  static QTreeWidget* list() {
    return qobject_cast<QTreeWidget*>(ui::testing::control_widget(kWindow, "list"));
  }

  testing::UrlCatcher urls_;
};

TEST(GbkQString, ConvertsBothWays) {
  struct Case {
    const char* name;
    GbkText gbk;
    QString text;
    GbkText back;
  };
  const Case cases[] = {
      {"ascii", "abc 123", QStringLiteral(u"abc 123"), "abc 123"},
      {"two-byte characters", "\xC6\xAC\xD6\xDB", QStringLiteral(u"片舟"), "\xC6\xAC\xD6\xDB"},
      {"full-width blank", "\xA1\xA1", QStringLiteral(u"\u3000"), "\xA1\xA1"},
      {"euro sign of code page 936", "\x80", QStringLiteral(u"\u20AC"), "\x80"},
      {"CR LF kept", "a\r\nb", QStringLiteral(u"a\r\nb"), "a\r\nb"},
      {"a lone lead byte at the end", "a\xC6", QStringLiteral(u"a\uFFFD"), "a?"},
      {"empty", "", QString(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ui::to_qstring(c.gbk), c.text);
    EXPECT_EQ(ui::to_gbk(c.text), c.back);
  }
  // Characters GBK cannot hold become "?".
  EXPECT_EQ(ui::to_gbk(QStringLiteral(u"x\U0001F600y")), GbkText("x?y"));
  EXPECT_EQ(ui::to_gbk(QStringLiteral(u"\u00E9")), GbkText("\xA8\xA6"));  // é is in GBK
}

TEST_F(UiTest, ListNumbersRowsAndColumnsFromOne) {
  EXPECT_EQ(created_count, 1);
  EXPECT_EQ(ui::list_add_row(kWindow, "list"), 1);  // rows exist before any column
  ui::list_delete_all_rows(kWindow, "list");
  ui::list_insert_column(kWindow, "list", 100, "A");
  ui::list_insert_column(kWindow, "list", 0, "hidden");
  ui::list_insert_column(kWindow, "list", 120, "C", {}, 0x0000FF);
  ASSERT_EQ(list()->columnCount(), 3);
  EXPECT_TRUE(list()->isColumnHidden(1));
  EXPECT_EQ(list()->headerItem()->foreground(2).color(), QColor(0xFF, 0, 0));  // 0xBBGGRR

  EXPECT_EQ(ui::list_add_row(kWindow, "list"), 1);
  EXPECT_EQ(ui::list_add_row(kWindow, "list"), 2);
  ui::list_set_cell(kWindow, "list", 2, 2, "link");
  ui::list_set_cell(kWindow, "list", 1, 1, "\xC6\xAC");  // 片
  // Not GBK (a lone lead byte, an unassigned pair): the list gives back the
  // bytes it was given, not what its Unicode text would turn them into.
  ui::list_set_cell(kWindow, "list", 1, 2, "/a\x81\xFF?b=\xC6");

  struct Cell {
    int32_t row;
    int32_t column;
    GbkText text;
  };
  const Cell cells[] = {
      {0, 1, "A"},        {0, 2, "hidden"},
      {1, 1, "\xC6\xAC"}, {2, 2, "link"},
      {2, 1, ""},         {3, 1, ""},
      {-1, 1, ""},        {1, 0, ""},
      {1, 4, ""},         {1, 2, "/a\x81\xFF?b=\xC6"},
  };
  for (const Cell& cell : cells) {
    SCOPED_TRACE(std::to_string(cell.row) + "," + std::to_string(cell.column));
    EXPECT_EQ(ui::list_get_cell(kWindow, "list", cell.row, cell.column), cell.text);
  }
  // Writes outside the rows and columns change nothing.
  ui::list_set_cell(kWindow, "list", 3, 1, "x");
  ui::list_set_cell(kWindow, "list", 1, 4, "x");
  EXPECT_EQ(ui::list_row_count(kWindow, "list"), 2);
  EXPECT_EQ(list()->columnCount(), 3);

  list()->setCurrentItem(list()->topLevelItem(1));
  ui::list_delete_all_rows(kWindow, "list");
  EXPECT_EQ(ui::list_row_count(kWindow, "list"), 0);
  EXPECT_TRUE(list()->selectedItems().isEmpty());
  EXPECT_EQ(ui::list_get_cell(kWindow, "list", 0, 3), GbkText("C"));  // the columns stay
  EXPECT_EQ(ui::list_add_row(kWindow, "list"), 1);
  ui::list_refresh(kWindow, "list");
}

TEST_F(UiTest, RowDoubleClickCarriesRowAndColumn) {
  ui::list_insert_column(kWindow, "list", 100, "A");
  ui::list_insert_column(kWindow, "list", 100, "B");
  for (int i = 0; i < 3; ++i) ui::list_add_row(kWindow, "list");
  QTreeWidget* tree = list();
  QWidget* viewport = tree->viewport();
  auto centre = [&](int row, int column) {
    return tree->visualRect(tree->model()->index(row, column)).center();
  };

  QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, centre(2, 1));
  QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, centre(0, 0));
  QTest::mouseDClick(viewport, Qt::RightButton, Qt::NoModifier, centre(1, 0));
  QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier,
                     QPoint(5, viewport->height() - 3));  // below the last row
  QTest::mouseDClick(tree->header()->viewport(), Qt::LeftButton, Qt::NoModifier,
                     QPoint(10, 5));  // the title row
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].event, ui::kEventRowDoubleClick);
  EXPECT_EQ(recorded[0].first, 3);
  EXPECT_EQ(recorded[0].second, 2);
  EXPECT_EQ(recorded[1].first, 1);
  EXPECT_EQ(recorded[1].second, 1);
}

TEST_F(UiTest, FocusEventCarriesTwoOrZero) {
  for (const char* name : {"line", "text"}) {
    SCOPED_TRACE(name);
    recorded.clear();
    QWidget* box = ui::testing::control_widget(kWindow, name);
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);  // a context menu opening
    QApplication::sendEvent(box, &in);
    QApplication::sendEvent(box, &popup);
    QApplication::sendEvent(box, &out);
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].event, ui::kEventFocusChange);
    EXPECT_EQ(recorded[0].first, ui::kFocusGained);
    EXPECT_EQ(recorded[1].first, ui::kFocusLost);
  }
}

TEST_F(UiTest, PropertiesByNumber) {
  EXPECT_EQ(ui::read_property_text(kWindow, "line", ui::kPropertyContent), GbkText("start"));
  EXPECT_EQ(ui::read_property_text(kWindow, "frame", ui::kPropertyFrameTitle), GbkText("title"));
  ui::write_property_text(kWindow, "frame", ui::kPropertyFrameTitle, "\xC6\xAC\xD6\xDB");
  EXPECT_EQ(ui::read_property_text(kWindow, "frame", ui::kPropertyFrameTitle),
            GbkText("\xC6\xAC\xD6\xDB"));

  ui::write_property_text(kWindow, "text", ui::kPropertyContent, "one\r\ntwo\r\n");
  EXPECT_EQ(ui::read_property_text(kWindow, "text", ui::kPropertyContent),
            GbkText("one\r\ntwo\r\n"));

  EXPECT_EQ(ui::read_property_number(kWindow, "", ui::kPropertyDisabled), 0);
  ui::write_property_number(kWindow, "", ui::kPropertyDisabled, 1);
  EXPECT_EQ(ui::read_property_number(kWindow, "", ui::kPropertyDisabled), 1);
  EXPECT_FALSE(ui::testing::control_widget(kWindow, "button")->isEnabled());
  ui::write_property_number(kWindow, "", ui::kPropertyDisabled, 0);
  EXPECT_TRUE(ui::testing::control_widget(kWindow, "button")->isEnabled());

  EXPECT_FALSE(ui::read_property_bytes(kWindow, "button", ui::kPropertyFont).empty());

  // A new window state takes effect only while the window is visible.
  QWidget* window = ui::testing::window_widget(kWindow);
  window->hide();
  ui::write_property_number(kWindow, "", ui::kPropertyWindowState, ui::kWindowStateMinimized);
  EXPECT_FALSE(window->isMinimized());
  window->show();
  ui::write_property_number(kWindow, "", ui::kPropertyWindowState, ui::kWindowStateMinimized);
  EXPECT_EQ(ui::read_property_number(kWindow, "", ui::kPropertyWindowState), 2);
  ui::write_property_number(kWindow, "", ui::kPropertyWindowState, ui::kWindowStateNormal);
  EXPECT_EQ(ui::read_property_number(kWindow, "", ui::kPropertyWindowState), 0);

  // Unknown windows, controls and numbers read as nothing and take no write.
  EXPECT_EQ(ui::read_property_text("NoWindow", "line", ui::kPropertyContent), GbkText());
  EXPECT_EQ(ui::read_property_text(kWindow, "nothing", ui::kPropertyContent), GbkText());
  EXPECT_EQ(ui::read_property_text(kWindow, "button", ui::kPropertyContent), GbkText());
  EXPECT_EQ(ui::read_property_number(kWindow, "line", 99), 0);
  ui::write_property_text(kWindow, "nothing", ui::kPropertyContent, "x");
  ui::write_property_number("NoWindow", "", ui::kPropertyDisabled, 1);
  EXPECT_EQ(ui::list_add_row(kWindow, "line"), 0);
  EXPECT_EQ(ui::list_get_cell("NoWindow", "list", 1, 1), GbkText());

  // One load per window name.
  EXPECT_FALSE(ui::load_window(test_window()));
  EXPECT_EQ(created_count, 1);
}

std::atomic<bool> toggled{false};
void disable_and_enable_window() {
  ui::write_property_number(kWindow, "", ui::kPropertyDisabled, 1);
  ui::write_property_number(kWindow, "", ui::kPropertyDisabled, 0);
  toggled = true;
}

// The program disabling its window for a moment (as for a list fill) is no
// focus change of the user's: the box that had the keyboard has it again
// afterwards, and its focus handler hears of neither step.
TEST_F(UiTest, DisablingAWindowForAMomentLeavesTheFocusWhereItWas) {
  QWidget* window = ui::testing::window_widget(kWindow);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QWidget* line = ui::testing::control_widget(kWindow, "line");
  line->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(line->hasFocus());
  recorded.clear();

  ui::write_property_number(kWindow, "", ui::kPropertyDisabled, 1);
  EXPECT_FALSE(line->hasFocus());
  ui::write_property_number(kWindow, "", ui::kPropertyDisabled, 1);  // twice changes nothing
  ui::write_property_number(kWindow, "", ui::kPropertyDisabled, 0);
  EXPECT_TRUE(line->hasFocus());

  toggled = false;
  ASSERT_TRUE(ui::start_thread(disable_and_enable_window));
  ASSERT_TRUE(wait_for([] { return toggled.load(); }));
  EXPECT_TRUE(line->hasFocus());
  EXPECT_TRUE(recorded.empty());

  // Typing goes on into the box, and real focus changes are heard again.
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(u"CD"));
  EXPECT_EQ(ui::read_property_text(kWindow, "line", ui::kPropertyContent), GbkText("startCD"));
  ui::testing::control_widget(kWindow, "text")->setFocus(Qt::MouseFocusReason);
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].first, ui::kFocusLost);
  EXPECT_EQ(recorded[1].first, ui::kFocusGained);
}

TEST_F(UiTest, MaskRefusesUserEditsOfTheLineBox) {
  auto* box = ui::testing::control_widget(kWindow, "line");
  ui::write_property_number(kWindow, "line", ui::kPropertyInputMask, ui::kInputMaskReadOnly);
  box->setFocus();
  QTest::keyClicks(box, QStringLiteral(u"xyz"));
  QTest::keyClick(box, Qt::Key_Backspace);
  EXPECT_EQ(ui::read_property_text(kWindow, "line", ui::kPropertyContent), GbkText("start"));
  ui::write_property_number(kWindow, "line", ui::kPropertyInputMask, 0);
  QTest::keyClick(box, Qt::Key_End);
  QTest::keyClicks(box, QStringLiteral(u"xyz"));
  EXPECT_EQ(ui::read_property_text(kWindow, "line", ui::kPropertyContent), GbkText("startxyz"));
}

std::atomic<bool> worker_finished{false};
std::vector<std::string> seen_by_box;

void worker_with_boxes() {
  ui::list_set_cell(kWindow, "list", 1, 1, "first");
  ui::message_box("one");
  ui::list_set_cell(kWindow, "list", 1, 1, "second");
  ui::message_box("two", "\xB1\xEA\xCC\xE2");  // 标题
  worker_finished = true;
}

TEST_F(UiTest, WorkerCallsRunInOrderOnTheUiThread) {
  ui::list_insert_column(kWindow, "list", 100, "A");
  ui::list_add_row(kWindow, "list");
  ui::testing::set_message_box_catcher([](const GbkText& text, const GbkText& title) {
    seen_by_box.push_back(text.str() + "|" + title.str() + "|" +
                          ui::list_get_cell(kWindow, "list", 1, 1).str());
  });
  worker_finished = false;
  ASSERT_TRUE(ui::start_thread(worker_with_boxes));
  ASSERT_TRUE(wait_for([] { return worker_finished.load(); }));
  ui::testing::set_message_box_catcher({});
  ASSERT_EQ(seen_by_box.size(), 2u);
  EXPECT_EQ(seen_by_box[0], "one|\xD0\xC5\xCF\xA2\xA3\xBA|first");  // 信息：
  EXPECT_EQ(seen_by_box[1], "two|\xB1\xEA\xCC\xE2|second");
}

std::atomic<bool> box_returned{false};
void worker_showing_a_box() {
  ui::message_box("\xCE\xB4\xCB\xD1\xCB\xF7\xB5\xBD\xC4\xDA\xC8\xDD!");  // 未搜索到内容!
  box_returned = true;
}

TEST_F(UiTest, MessageBoxFromAWorkerHoldsOnlyTheWorker) {
  box_returned = false;
  ASSERT_TRUE(ui::start_thread(worker_showing_a_box));
  QMessageBox* box = nullptr;
  ASSERT_TRUE(wait_for([&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* found = qobject_cast<QMessageBox*>(widget); found && found->isVisible()) {
        box = found;
        return true;
      }
    }
    return false;
  }));
  EXPECT_EQ(box->windowTitle(), QStringLiteral(u"信息："));
  EXPECT_EQ(box->text(), QStringLiteral(u"未搜索到内容!"));
  EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
  EXPECT_EQ(box->buttons().size(), 1);
  EXPECT_EQ(box->windowModality(), Qt::NonModal);
  EXPECT_EQ(box->parentWidget(), nullptr);
  QDir().mkpath(QStringLiteral(PIANZHOU_SCREENSHOT_DIR));
  box->grab().save(QStringLiteral(PIANZHOU_SCREENSHOT_DIR "/MessageBox.png"));  // for a reviewer

  // The windows stay usable while the worker waits.
  QTest::mouseClick(qobject_cast<QAbstractButton*>(ui::testing::control_widget(kWindow, "button")),
                    Qt::LeftButton);
  EXPECT_EQ(recorded.size(), 1u);
  EXPECT_FALSE(box_returned);

  QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
  ASSERT_TRUE(wait_for([] { return box_returned.load(); }));
}

TEST_F(UiTest, NavigateLoadsWebAddressesAndHandsOnMagnetLinksOnly) {
  QWidget* browser = ui::testing::control_widget(kWindow, "browser");
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)",
                              "data:text/html,<b>x</b>", "ftp://host/file", "magnet", ""}) {
    SCOPED_TRACE(refused);
    ui::navigate(kWindow, "browser", refused);
  }
  EXPECT_TRUE(urls_.opened.empty());
  EXPECT_EQ(browser->findChild<QWebEngineView*>(), nullptr);

  ui::navigate(kWindow, "browser", "magnet:?xt=urn:btih:ABC&dn=a%20b");
  ASSERT_EQ(urls_.opened.size(), 1u);
  EXPECT_EQ(urls_.opened[0], QStringLiteral(u"magnet:?xt=urn:btih:ABC&dn=a%20b"));
  EXPECT_EQ(browser->findChild<QWebEngineView*>(), nullptr);

  // A web address loads in the control itself (it cannot be reached here).
  ui::navigate(kWindow, "browser", "https://127.0.0.1:9/");
  QWebEngineView* view = browser->findChild<QWebEngineView*>();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(wait_for([&] { return view->url().host() == QStringLiteral(u"127.0.0.1"); }));
  EXPECT_EQ(urls_.opened.size(), 1u);
}

testing::Reply html_page(const std::string& body) {
  return testing::Reply::ok(
      "<!doctype html><html><head><meta charset='utf-8'></head><body style='margin:0'>" + body +
          "</body></html>",
      "Content-Type: text/html\r\n");
}

// A link or block over the whole (small) view, so a click at its centre hits
// it; a press on it shows in the page's title.
constexpr const char* kCover =
    " style='position:fixed;left:0;top:0;width:100%;height:100%;display:block'"
    " onmousedown=\"document.title = 'pressed'\"";
// The title says "ready" once the page has been drawn, and so can be clicked.
constexpr const char* kReadyScript =
    "<script>onload = function() { requestAnimationFrame(function() {"
    " requestAnimationFrame(function() { document.title = 'ready'; }); }); };</script>";

// A loopback page tries magnet links every way a page can, with the user's
// click and without it. The engine's own rule (it offers no scheme it does
// not know) is switched off for the page, so the framework's filter stands
// alone: no page reaches the desktop, not even with a link the user clicked.
// The program's own navigate still does.
TEST_F(UiTest, NoPageInTheControlReachesTheMagnetHandler) {
  testing::LoopbackServer server;
  const std::string frame = "<iframe style='width:1px;height:1px' src=";
  server.route(
      "/tries",
      html_page("<meta http-equiv='refresh' content='0;url=magnet:?xt=meta-refresh'>" + frame +
                "'magnet:?xt=frame-src'></iframe>" + frame + "'/frame-script'></iframe>" + frame +
                "'/frame-top'></iframe>" + frame + "'/frame-redirect'></iframe>" + frame +
                "'/frame-refresh'></iframe>"
                "<script>"
                "setTimeout(function() { document.title = 'tried'; }, 1000);"
                "location.href = 'magnet:?xt=location';"
                "window.open('magnet:?xt=window-open');"
                "var a = document.createElement('a'); a.href = 'magnet:?xt=scripted-click';"
                "document.body.appendChild(a); a.click();"
                "</script>"));
  server.route("/frame-script",
               html_page("<script>location.href = 'magnet:?xt=frame-script'</script>"));
  server.route("/frame-top",
               html_page("<script>top.location.href = 'magnet:?xt=frame-top'</script>"));
  server.route("/frame-redirect", testing::Reply::redirect("magnet:?xt=frame-redirect"));
  server.route("/frame-refresh",
               html_page("<meta http-equiv='refresh' content='0;url=magnet:?xt=frame-refresh'>"));
  server.route("/redirect", testing::Reply::redirect("magnet:?xt=redirect"));
  // A click on the page whose script follows a magnet link only later.
  server.route("/late",
               html_page(std::string("<div") + kCover +
                         " onclick=\"setTimeout(function() {"
                         " var a = document.createElement('a'); a.href = 'magnet:?xt=late';"
                         " document.body.appendChild(a); a.click();"
                         " document.title = 'tried'; }, 2500)\">x</div>" +
                         kReadyScript));
  // A link the user clicks, whose script tries a second one right after.
  server.route("/link", html_page(std::string("<a href='magnet:?xt=user'") + kCover +
                                  " onclick=\"setTimeout(function() {"
                                  " location.href = 'magnet:?xt=after-click';"
                                  " document.title = 'tried'; }, 100)\">x</a>" +
                                  kReadyScript));

  auto* browser = ui::testing::control_widget(kWindow, "browser");
  ui::navigate(kWindow, "browser", GbkText(server.url("/redirect")));
  QWebEngineView* view = browser->findChild<QWebEngineView*>();
  ASSERT_NE(view, nullptr);
  view->page()->settings()->setUnknownUrlSchemePolicy(
      QWebEngineSettings::AllowAllUnknownUrlSchemes);
  auto requested = [&](const std::string& target) {
    for (const auto& request : server.requests()) {
      if (request.target == target) return true;
    }
    return false;
  };
  // Whatever a refused navigation would do has happened shortly after.
  auto settle = [] { QTest::qWait(500); };
  // A refused navigation may end the load of the page that asked for it as a
  // failure, which hides the control: only pages that are clicked must show.
  auto load = [&](const char* path, const char* title) {
    ui::navigate(kWindow, "browser", GbkText(server.url(path)));
    return wait_for([&] {
      return view->url().path() == QLatin1String(path) && view->title() == QLatin1String(title);
    });
  };
  auto opened = [&] {
    std::vector<std::string> urls;
    for (const QString& url : urls_.opened) urls.push_back(url.toStdString());
    return urls;
  };
  // A click can be lost while the engine is busy; it is sent again until the
  // page has seen it pressed.
  auto click_view = [&] {
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (view->isVisible() && view->focusProxy() != nullptr) {
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, view->rect().center());
      }
      if (wait_for([&] { return view->title() == QLatin1String("pressed"); },
                   std::chrono::seconds(3))) {
        return true;
      }
    }
    return false;
  };

  ASSERT_TRUE(wait_for([&] { return requested("/redirect"); }));
  settle();
  ASSERT_TRUE(load("/tries", "tried"));
  for (const char* path : {"/frame-script", "/frame-top", "/frame-redirect", "/frame-refresh"}) {
    EXPECT_TRUE(requested(path)) << path;
  }
  settle();
  EXPECT_EQ(opened(), std::vector<std::string>{});

  ASSERT_TRUE(load("/late", "ready"));
  ASSERT_TRUE(click_view());
  ASSERT_TRUE(wait_for([&] { return view->title() == QLatin1String("tried"); }));
  settle();
  EXPECT_EQ(opened(), std::vector<std::string>{});

  ASSERT_TRUE(load("/link", "ready"));
  ASSERT_TRUE(click_view());
  ASSERT_TRUE(wait_for([&] { return view->title() == QLatin1String("tried"); }));
  settle();
  EXPECT_EQ(opened(), std::vector<std::string>{});

  ui::navigate(kWindow, "browser", "magnet:?xt=program");
  EXPECT_EQ(opened(), std::vector<std::string>{"magnet:?xt=program"});
}

// Everything a page can ask of the user, each answer kept in `answers`,
// which the title shows as JSON. A request refused by a promise's rejection
// is noted "refused", its error's name beside it under "<request> error":
// which error the engine gives depends on when it refuses, so only the
// refusal is the answer. On load: the script dialogs, permissions, a
// fetch that asks for a password, and an alert again every 200 ms. On each
// of the user's clicks, the next step: the requests that need a click, one a
// click, as some use the click up. The chooser inputs lie under the cover,
// shown (a colour input without a box opens nothing) but too small to click.
constexpr char kAskingPage[] = R"(
<input id='file' type='file' style='position:fixed;left:0;top:0;width:1px;height:1px'>
<input id='colour' type='color' style='position:fixed;left:0;top:0;width:1px;height:1px'>
<div style='position:fixed;left:0;top:0;width:100%;height:100%;background:#fff'>x</div>
<script>
var answers = {clicks: 0, alerts: 0};
function note(name, value) {
  answers[name] = String(value);
  document.title = JSON.stringify(answers);
}
function granted(name) { return function() { note(name, 'granted'); }; }
function refused(name) {
  return function(e) { answers[name + ' error'] = e.name; note(name, 'refused'); };
}

alert('alert');
note('alert', 'returned');
note('confirm', confirm('confirm'));
note('prompt', prompt('prompt', 'default'));
Notification.requestPermission().then(function(answer) { note('notifications', answer); });
navigator.geolocation.getCurrentPosition(granted('location'),
                                         function(e) { note('location', 'error ' + e.code); });
navigator.mediaDevices.getUserMedia({audio: true, video: true})
    .then(granted('camera and microphone'), refused('camera and microphone'));
fetch('/private').then(function(reply) { note('password', reply.status); });
navigator.webkitPersistentStorage.requestQuota(1 << 20, function(bytes) { note('storage', bytes); },
                                               refused('storage'));
setInterval(function() { alert('again'); note('alerts', Number(answers.alerts) + 1); }, 200);

document.getElementById('file').onchange = function() { note('file', 'chosen'); };
document.getElementById('colour').oninput = function() { note('colour', 'chosen'); };
document.onpointerlockchange = function() { note('mouse lock', 'locked'); };
document.onpointerlockerror = function() { note('mouse lock', 'refused'); };
var steps = [
  function() { document.getElementById('file').click(); },
  function() { document.getElementById('colour').click(); },
  function() { showOpenFilePicker().then(granted('file system'), refused('file system')); },
  function() {
    navigator.mediaDevices.getDisplayMedia({video: true}).then(granted('screen'), refused('screen'));
  },
  function() { document.body.requestPointerLock(); },
  function() { document.body.requestFullscreen().then(granted('full screen'), refused('full screen')); },
  function() { print(); note('print', 'returned'); },
  function() { note('confirm on a click', confirm('again')); },
  function() {
    onbeforeunload = function(e) { e.preventDefault(); e.returnValue = 'stay'; return 'stay'; };
    location.href = '/elsewhere';
    setTimeout(function() { note('leave', 'stayed'); }, 1000);
  },
];
addEventListener('click', function() {
  var step = steps[answers.clicks];
  note('clicks', Number(answers.clicks) + 1);
  if (step) step();
});
onload = function() {
  requestAnimationFrame(function() { requestAnimationFrame(function() { note('ready', 1); }); });
};
</script>)";

// A page in the control shows the user nothing: every dialog, chooser and
// permission it asks for is answered no at once, no window opens, no dialog
// is made but the colour chooser the view makes itself, and the window around
// the control keeps answering while the page asks again and again.
TEST_F(UiTest, APageInTheControlAsksTheUserNothing) {
  testing::WindowWatch watch;
  testing::LoopbackServer server;
  server.route("/private", testing::Reply::raw("HTTP/1.1 401 Unauthorized\r\n"
                                               "WWW-Authenticate: Basic realm=\"pianzhou\"\r\n"
                                               "Content-Length: 0\r\n\r\n"));
  server.route("/asks", html_page(kAskingPage));
  ui::navigate(kWindow, "browser", GbkText(server.url("/asks")));
  QWebEngineView* view =
      ui::testing::control_widget(kWindow, "browser")->findChild<QWebEngineView*>();
  ASSERT_NE(view, nullptr);
  auto answers = [&] { return QJsonDocument::fromJson(view->title().toUtf8()).object(); };
  auto answered = [&](std::initializer_list<const char*> names) {
    const QJsonObject now = answers();
    return std::all_of(names.begin(), names.end(),
                       [&](const char* name) { return now.contains(QLatin1String(name)); });
  };
  ASSERT_TRUE(wait_for([&] {
    return view->isVisible() &&
           answered({"ready", "alert", "confirm", "prompt", "notifications", "location",
                     "camera and microphone", "password", "storage"});
  })) << view->title().toStdString()
      << ::testing::PrintToString(watch.seen()) << ::testing::PrintToString(watch.made());

  // Pointer lock is refused without a question unless the window is active.
  QWidget* window = ui::testing::window_widget(kWindow);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));

  constexpr int kSteps = 9;
  for (int step = 1; step <= kSteps; ++step) {
    SCOPED_TRACE(step);
    auto clicked = [&] {
      return answers().value(QLatin1String("clicks")).toString().toInt() >= step;
    };
    // A click can be lost while the engine is busy; it is sent again until
    // the page has seen it.
    for (int attempt = 0; attempt < 10 && !clicked(); ++attempt) {
      if (view->focusProxy() != nullptr) {
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, view->rect().center());
      }
      wait_for(clicked, std::chrono::seconds(3));
    }
    ASSERT_TRUE(clicked()) << view->title().toStdString();
  }
  ASSERT_TRUE(wait_for([&] {
    return answered({"file system", "screen", "mouse lock", "full screen", "print",
                     "confirm on a click", "leave"});
  })) << view->title().toStdString()
      << ::testing::PrintToString(watch.seen()) << ::testing::PrintToString(watch.made());
  QTest::qWait(500);  // a chooser answered late would have been noted by now

  struct Answer {
    const char* request;
    const char* answer;  // nullptr: never answered yes, so never noted
  };
  const Answer expected[] = {
      {"alert", "returned"},
      {"confirm", "false"},
      {"prompt", "null"},
      {"notifications", "denied"},
      {"location", "error 1"},  // PERMISSION_DENIED
      {"camera and microphone", "refused"},
      {"password", "401"},
      {"storage", "0"},  // bytes granted
      {"file", nullptr},
      {"colour", nullptr},
      {"file system", "refused"},
      {"screen", "refused"},
      {"mouse lock", "refused"},
      {"full screen", "refused"},
      {"print", "returned"},
      {"confirm on a click", "false"},
      {"leave", "stayed"},
  };
  const QJsonObject got = answers();
  for (const Answer& a : expected) {
    SCOPED_TRACE(a.request);
    const QJsonValue value = got.value(QLatin1String(a.request));
    if (a.answer == nullptr) {
      EXPECT_TRUE(value.isUndefined()) << value.toString().toStdString();
    } else {
      EXPECT_EQ(value.toString().toStdString(), a.answer);
    }
  }
  EXPECT_GE(got.value(QLatin1String("alerts")).toString().toInt(), 5);
  EXPECT_EQ(watch.seen(), std::vector<std::string>{});
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(window->isActiveWindow());
  // The one dialog made is the colour chooser the view made itself; off the
  // screen, it was refused and is gone.
  EXPECT_EQ(watch.made(), std::vector<std::string>{"QColorDialog"});
  EXPECT_EQ(view->findChildren<QDialog*>().size(), 0);
  // The password was asked for once and never given; the page was never left.
  int asked = 0;
  for (const auto& request : server.requests()) {
    EXPECT_NE(request.target, "/elsewhere");
    if (request.target != "/private") continue;
    ++asked;
    EXPECT_EQ(request.header("Authorization"), "");
  }
  EXPECT_EQ(asked, 1);

  // The window still answers while the page goes on asking.
  recorded.clear();
  QTest::mouseClick(qobject_cast<QAbstractButton*>(ui::testing::control_widget(kWindow, "button")),
                    Qt::LeftButton);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].event, ui::kEventClick);
  EXPECT_EQ(watch.seen(), std::vector<std::string>{});
}

TEST_F(UiTest, ShellOpenHandsOnHttpAndHttpsOnly) {
  struct Case {
    GbkText url;
    bool opened;
  };
  const Case cases[] = {
      {"https://www.pianzhou.example/a.html", true},
      {"HTTP://so.pianzhou.example/?q=1", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"magnet:?xt=1", false},
      {"ftp://host/file", false},
      {"www.pianzhou.example", false},
      {"https://", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.str());
    urls_.opened.clear();
    ui::shell_open(c.url);
    EXPECT_EQ(urls_.opened.size(), c.opened ? 1u : 0u);
  }
}

TEST_F(UiTest, FrameTitleBandDragsTheWindow) {
  QWidget* window = ui::testing::window_widget(kWindow);
  QWidget* frame = ui::testing::control_widget(kWindow, "frame");
  ASSERT_EQ(frame->geometry(), window->rect());  // the frame skins the whole window
  const QPoint before = window->pos();
  QTest::mousePress(frame, Qt::LeftButton, Qt::NoModifier, QPoint(100, 15));
  QTest::mouseMove(frame, QPoint(140, 45));
  QTest::mouseRelease(frame, Qt::LeftButton, Qt::NoModifier, QPoint(140, 45));
  EXPECT_EQ(window->pos(), before + QPoint(40, 30));

  // The body below the band does not drag.
  const QPoint after = window->pos();
  QTest::mousePress(frame, Qt::LeftButton, Qt::NoModifier, QPoint(100, 200));
  QTest::mouseMove(frame, QPoint(150, 250));
  QTest::mouseRelease(frame, Qt::LeftButton, Qt::NoModifier, QPoint(150, 250));
  EXPECT_EQ(window->pos(), after);
}

// The title ends before the first control shown in the band: the browser
// control (at 300) only while it shows a page, else the close button (at
// 360).
TEST_F(UiTest, FrameTitleEndsBeforeTheControlsShownInTheBand) {
  auto* frame = dynamic_cast<ui::KitFrame*>(ui::testing::control_widget(kWindow, "frame"));
  ASSERT_NE(frame, nullptr);
  QWidget* browser = ui::testing::control_widget(kWindow, "browser");
  const int browser_left = browser->x();
  const int close_left = ui::testing::control_widget(kWindow, "close")->x();
  EXPECT_EQ(frame->shown_title(), QStringLiteral(u"title"));
  EXPECT_EQ(frame->title_tip(), QString());  // nothing cut, nothing to tip

  ui::write_property_text(kWindow, "frame", ui::kPropertyFrameTitle,
                          GbkText(testing::repeated("\xC9\xBD", 100)));  // 山
  auto title_end = [&] {
    frame->repaint();
    return frame->title_rect().right();
  };
  // No page yet: the control takes no room from the title.
  EXPECT_FALSE(browser->isVisible());
  EXPECT_GT(title_end(), browser_left + browser->width());
  EXPECT_LT(title_end(), close_left);

  testing::LoopbackServer server;
  server.route("/", html_page("x"));
  ui::navigate(kWindow, "browser", GbkText(server.url("/")));
  ASSERT_TRUE(wait_for([&] { return browser->isVisible(); }));
  EXPECT_LT(title_end(), browser_left);

  // A load that fails hides the control again, and the title has its room back.
  ui::navigate(kWindow, "browser", "http://127.0.0.1:9/");
  ASSERT_TRUE(wait_for([&] { return !browser->isVisible(); }));
  EXPECT_GT(title_end(), browser_left + browser->width());
  EXPECT_LT(title_end(), close_left);

  // A title of millions of characters is elided from its start alone, so
  // setting it and painting it end at once, and it is still read back whole.
  for (const size_t characters : {size_t{100}, size_t{8'000'000}}) {
    SCOPED_TRACE(characters);
    ui::write_property_text(kWindow, "frame", ui::kPropertyFrameTitle,
                            GbkText(testing::repeated("\xC9\xBD", characters)));  // 山
    EXPECT_EQ(frame->title().size(), static_cast<qsizetype>(characters));
    const QString shown = frame->shown_title();
    ASSERT_TRUE(shown.endsWith(QChar(0x2026)));  // …
    EXPECT_TRUE(frame->title().startsWith(shown.chopped(1)));
    // The tip shows the cut title, its first few hundred characters at most.
    EXPECT_TRUE(frame->title().startsWith(frame->title_tip().left(100)));
    EXPECT_LE(frame->title_tip().size(), 513);
    EXPECT_LT(title_end(), close_left);
  }
}

TEST_F(UiTest, ClipboardHoldsExactlyTheText) {
  ui::set_clipboard_text("\xC6\xAC\xD6\xDB magnet:?x");
  EXPECT_EQ(ui::testing::clipboard_text(), GbkText("\xC6\xAC\xD6\xDB magnet:?x"));
  ui::set_clipboard_text("");
  EXPECT_EQ(ui::testing::clipboard_text(), GbkText());
}

TEST_F(UiTest, PendingEventsRunOnTheUiThreadOnly) {
  bool fired = false;
  QTimer::singleShot(0, [&] { fired = true; });
  std::thread([] { platform::process_pending_events(); }).join();
  EXPECT_FALSE(fired);
  platform::process_pending_events();
  EXPECT_TRUE(fired);
}

int exit_routine_runs = 0;
void count_exit() { ++exit_routine_runs; }

TEST_F(UiTest, LoopEndsWithTheLastWindowAfterTheExitRoutine) {
  ui::register_exit_routine(count_exit);
  // The window's own close button destroys it from inside its handler.
  QTimer::singleShot(0, [] {
    QTest::mouseClick(qobject_cast<QAbstractButton*>(ui::testing::control_widget(kWindow, "close")),
                      Qt::LeftButton);
    EXPECT_TRUE(ui::is_window_loaded(kWindow));  // not before the handler has returned
  });
  ui::run_message_loop();
  EXPECT_FALSE(ui::is_window_loaded(kWindow));
  EXPECT_EQ(exit_routine_runs, 1);
  ui::run_message_loop();  // nothing loaded: returns at once, the routines ran already
  EXPECT_EQ(exit_routine_runs, 1);
}

int close_routine_runs = 0;
void count_close() { ++close_routine_runs; }

// A close from the desktop (the window manager's close, as Alt+F4 sends it)
// runs the window's close routine and nothing else; a window without one is
// destroyed.
TEST_F(UiTest, ADesktopCloseRunsTheWindowsCloseRoutine) {
  QWidget* window = ui::testing::window_widget(kWindow);
  ASSERT_NE(window->windowHandle(), nullptr);
  window->windowHandle()->close();
  EXPECT_TRUE(ui::is_window_loaded(kWindow));  // not before the event has been handled
  ASSERT_TRUE(wait_for([] { return !ui::is_window_loaded(kWindow); }));

  ui::WindowDefinition with_routine = test_window();
  with_routine.on_close = count_close;
  close_routine_runs = 0;
  ASSERT_TRUE(ui::load_window(with_routine));
  window = ui::testing::window_widget(kWindow);
  window->windowHandle()->close();
  EXPECT_EQ(close_routine_runs, 1);
  QTest::qWait(100);
  // This routine keeps the window: it stays loaded and shown.
  EXPECT_TRUE(ui::is_window_loaded(kWindow));
  EXPECT_TRUE(window->isVisible());
}

}  // namespace
}  // namespace pianzhou
