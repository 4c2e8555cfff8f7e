// Runs a piece of framework work on the UI thread: at once when called there,
// else queued behind the calls made before it and waited for, so calls from a
// worker thread take effect in the order made and are done on return.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <type_traits>
#include <utility>

namespace pianzhou::ui {

inline bool on_ui_thread_now() {
  QCoreApplication* app = QCoreApplication::instance();
  return app == nullptr || QThread::currentThread() == app->thread();
}

template <typename Work>
auto run_on_ui_thread(Work&& work) -> std::invoke_result_t<Work&> {
  using Result = std::invoke_result_t<Work&>;
  if (on_ui_thread_now()) return work();
  QCoreApplication* app = QCoreApplication::instance();
  if constexpr (std::is_void_v<Result>) {
    QMetaObject::invokeMethod(app, std::forward<Work>(work), Qt::BlockingQueuedConnection);
  } else {
    Result result{};
    QMetaObject::invokeMethod(app, std::forward<Work>(work), Qt::BlockingQueuedConnection, &result);
    return result;
  }
}

}  // namespace pianzhou::ui
