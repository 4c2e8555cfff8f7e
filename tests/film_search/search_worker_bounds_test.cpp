// Searches against a search host that drips its answer: each click on "搜索"
// starts a worker whose fetch must end by itself, so that however often the
// user clicks, the workers and their connections go away again. Offscreen
// Qt, a loopback search host, message boxes caught.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "film_search/film_search_testing.h"
#include "film_search/search_page.h"
#include "film_search/window_names.h"
#include "film_search/windows.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_testing.h"
#include "support/loopback_server.h"
#include "support/process_resources.h"
#include "support/wait_for.h"

// Fontconfig keeps a cache for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so"; }

namespace pianzhou {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::wait_for;

const GbkText kNoResults("\xCE\xB4\xCB\xD1\xCB\xF7\xB5\xBD\xC4\xDA\xC8\xDD!");  // 未搜索到内容!

class SearchWorkerBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A start page that is no web address keeps the browser engine, and
    // the threads it starts and ends as it likes, out of this process.
    testing::set_start_page("about:blank");
    ui::runtime_startup();
    ui::testing::set_message_box_catcher(
        [this](const GbkText& text, const GbkText&) { messages_.push_back(text); });
    ASSERT_TRUE(ui::load_start_window(search_window_definition()));
    ui::write_property_text(kSearchWindow, kSearchBox, ui::kPropertyContent, "drip");
  }

  void TearDown() override {
    wait_for([] { return testing::running_searches() == 0; }, seconds(120));
    ui::testing::destroy_all_windows();
    ui::testing::set_message_box_catcher({});
    testing::set_site_hosts({}, {});
    testing::set_start_page({});
  }

  static void click_search() {
    auto* button =
        qobject_cast<QAbstractButton*>(ui::testing::control_widget(kSearchWindow, kSearchButton));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
  }

  std::vector<GbkText> messages_;
};

TEST_F(SearchWorkerBounds, WorkersAndConnectionsOfDrippedSearchesGoAway) {
  // The head promises 100 MB, then a byte a second follows: every gap is
  // inside the 30 s receive timeout of a search, so only the deadline (60 s
  // from the send) ends the fetch.
  testing::LoopbackServer search_host;
  search_host.route(search_url("", "drip").str(),
                    testing::Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n")
                        .drip(std::string(100000, '<'), milliseconds(1000)));
  testing::set_site_hosts(GbkText(search_host.url("")), GbkText(search_host.url("")));

  const testing::ProcessResources before = testing::process_resources();
  constexpr int kClicks = 100;
  for (int i = 0; i < kClicks; ++i) click_search();
  EXPECT_EQ(testing::running_searches(), kClicks);
  // The deadline ends every fetch; the bound leaves a generous margin and
  // keeps the whole test well inside its ctest timeout (300 s).
  ASSERT_TRUE(wait_for([] { return testing::running_searches() == 0; }, seconds(120)));
  // The loopback host's side of each connection ends with its next byte.
  EXPECT_TRUE(wait_for([&] { return testing::process_resources() == before; }, seconds(20)))
      << testing::process_resources() << " (before: " << before << ")";
  ASSERT_FALSE(messages_.empty());
  for (const GbkText& message : messages_) EXPECT_EQ(message, kNoResults);
}

}  // namespace
}  // namespace pianzhou
