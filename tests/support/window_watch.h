// Watches a GUI test for windows it did not open: a message box, a file or
// colour chooser, any other new top-level window shown on the screen, or a
// modal widget. Each is noted by its class name and closed at once, so a
// test whose code would wait in such a window's own loop fails instead of
// hanging there.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pianzhou::testing {

class WindowWatch {
 public:
  // The top-level widgets there now are the test's own, and so are those
  // for which `expected` holds, such as a window the test opens later.
  explicit WindowWatch(std::function<bool(const QWidget*)> expected = {})
      : expected_(std::move(expected)) {
    for (QWidget* widget : QApplication::topLevelWidgets()) known_.emplace_back(widget);
    // A timer also fires inside the nested loop of a modal window.
    QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
    timer_.start(10);
  }

  // What has appeared since, in order: the class name of each new top-level
  // window shown on the screen, and "modal " and the class name of each
  // modal widget found active.
  const std::vector<std::string>& seen() {
    look();
    return seen_;
  }

 private:
  bool known(const QWidget* widget) const {
    return std::any_of(known_.begin(), known_.end(),
                       [&](const QPointer<QWidget>& k) { return k == widget; });
  }

  void look() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      if (modal != last_modal_) {
        seen_.push_back(std::string("modal ") + modal->metaObject()->className());
      }
      last_modal_ = modal;
      close(modal);
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      const bool on_screen = widget->isVisible() && !widget->testAttribute(Qt::WA_DontShowOnScreen);
      if (!on_screen || known(widget) || (expected_ && expected_(widget))) continue;
      known_.emplace_back(widget);
      seen_.push_back(widget->metaObject()->className());
      close(widget);
    }
  }

  // A message box without an escape button ignores a close.
  static void close(QWidget* widget) {
    if (auto* dialog = qobject_cast<QDialog*>(widget)) {
      dialog->reject();
    } else {
      widget->close();
    }
  }

  std::function<bool(const QWidget*)> expected_;
  std::vector<QPointer<QWidget>> known_;
  QPointer<QWidget> last_modal_;
  std::vector<std::string> seen_;
  QTimer timer_;
};

}  // namespace pianzhou::testing
