// The program-wide part of the framework: runtime start-up, exit routines,
// the message loop, worker threads, message boxes, the clipboard and the
// shell's open.
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QStyleFactory>
#include <QThread>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/events/pending_events.h"
#include "platform/ui/gbk_qstring.h"
#include "platform/ui/kit_look.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/ui_thread.h"
#include "platform/ui/windows.h"

namespace pianzhou::ui {
namespace {

std::mutex exit_mutex;
std::vector<void (*)()> exit_routines;
bool exit_routines_ran = false;

std::function<void(const GbkText&, const GbkText&)> message_box_catcher;  // UI thread only

void run_exit_routines() {
  std::vector<void (*)()> routines;
  {
    std::lock_guard lock(exit_mutex);
    if (exit_routines_ran) return;
    exit_routines_ran = true;
    routines = exit_routines;
  }
  for (auto routine : routines) routine();
}

// The browser engine runs its pages in helper processes. Its sandbox cannot
// start for the root user, and a display without a GPU gains nothing from
// GPU drawing; flags the user set are kept as they are.
void prepare_browser_engine() {
  if (std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") != nullptr) return;
  std::string flags = "--disable-gpu";
  if (geteuid() == 0) flags += " --no-sandbox";
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 0);
}

QString default_message_title() { return QStringLiteral(u"信息："); }

QMessageBox* make_message_box(const QString& text, const QString& title) {
  auto* box = new QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::Ok);
  box->setFont(look::kit_font(13));
  box->setStyleSheet(look::message_box_style());
  if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
    ok->setText(QStringLiteral(u"确定"));
    ok->setIcon(QIcon());
    ok->setCursor(Qt::PointingHandCursor);
  }
  return box;
}

}  // namespace

void runtime_startup() {
  if (QCoreApplication::instance() == nullptr) {
    prepare_browser_engine();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The tool takes no command line: Qt sees the program name alone.
    static int argc = 1;
    static char program_name[] = "pianzhou";
    static char* argv[] = {program_name, nullptr};
    new QApplication(argc, argv);
  }
  QApplication::setQuitOnLastWindowClosed(false);
  if (QStyle* style = QStyleFactory::create(QStringLiteral(u"Fusion")))
    QApplication::setStyle(style);
  QApplication::setFont(look::kit_font(13));
  platform::set_process_pending_events_hook([] { process_pending_events(); });
}

void register_exit_routine(void (*routine)()) {
  if (routine == nullptr) return;
  std::lock_guard lock(exit_mutex);
  exit_routines.push_back(routine);
}

void run_message_loop() {
  if (detail::loaded_window_count() > 0) {
    detail::set_message_loop_running(true);
    QApplication::exec();
    detail::set_message_loop_running(false);
  }
  run_exit_routines();
}

void end_program(int32_t exit_code) {
  run_exit_routines();
  std::fflush(nullptr);
  // Worker threads may be inside a fetch or waiting on the UI thread: the
  // process ends around them without running any destructor they could race.
  std::_Exit(exit_code);
}

void process_pending_events() {
  if (QCoreApplication::instance() == nullptr || !on_ui_thread_now()) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool start_thread(void (*routine)()) {
  if (routine == nullptr) return false;
  try {
    std::thread(routine).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void message_box(const GbkText& text, const GbkText& title) {
  const QString shown_text = to_qstring(text);
  const QString shown_title = title.empty() ? default_message_title() : to_qstring(title);
  const GbkText caught_title = to_gbk(shown_title);

  if (on_ui_thread_now()) {
    if (message_box_catcher) {
      message_box_catcher(text, caught_title);
      return;
    }
    std::unique_ptr<QMessageBox> box(make_message_box(shown_text, shown_title));
    box->exec();
    return;
  }

  // From a worker: the box is shown by the UI thread without blocking it, and
  // only this thread waits for the user.
  auto dismissed = std::make_shared<std::promise<void>>();
  std::future<void> wait = dismissed->get_future();
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [=] {
        if (message_box_catcher) {
          message_box_catcher(text, caught_title);
          dismissed->set_value();
          return;
        }
        QMessageBox* box = make_message_box(shown_text, shown_title);
        box->setWindowModality(Qt::NonModal);
        QObject::connect(box, &QMessageBox::finished, box, &QObject::deleteLater);
        QObject::connect(box, &QObject::destroyed, [dismissed] { dismissed->set_value(); });
        box->show();
        box->raise();
        box->activateWindow();
      },
      Qt::QueuedConnection);
  wait.wait();
}

void set_clipboard_text(const GbkText& text) {
  run_on_ui_thread([&] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return;
    clipboard->clear();
    clipboard->setText(to_qstring(text));
  });
}

void shell_open(const GbkText& url) {
  run_on_ui_thread([&] {
    const QUrl target(to_qstring(url), QUrl::TolerantMode);
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || target.host().isEmpty()) return;
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return;
    QDesktopServices::openUrl(target);
  });
}

// ---- Test-only access ------------------------------------------------------------

namespace testing {

QWidget* window_widget(std::string_view window) {
  return run_on_ui_thread([&]() -> QWidget* { return detail::find_window(window); });
}

QWidget* control_widget(std::string_view window, std::string_view control) {
  return run_on_ui_thread([&] { return detail::find_control(window, control); });
}

void set_message_box_catcher(
    std::function<void(const GbkText& text, const GbkText& title)> catcher) {
  run_on_ui_thread([&] { message_box_catcher = std::move(catcher); });
}

GbkText clipboard_text() {
  return run_on_ui_thread([]() -> GbkText {
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard == nullptr ? GbkText() : to_gbk(clipboard->text());
  });
}

void destroy_all_windows() {
  run_on_ui_thread([] { detail::drop_all_windows(); });
}

}  // namespace testing
}  // namespace pianzhou::ui
