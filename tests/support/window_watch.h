// Watches a GUI test for windows it did not open: a message box, a file or
// colour chooser, any other new top-level window shown on the screen, or a
// modal widget. Each is noted by its class name and closed at once, so a
// test whose code would wait in such a window's own loop fails instead of
// hanging there. Apart from those, it notes every dialog made while it
// watches, shown or not: one kept off the screen is still a question asked.
#pragma once

#include <QApplication>
#include <QChildEvent>
#include <QDialog>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pianzhou::testing {

class WindowWatch : public QObject {
 public:
  // The top-level widgets there now are the test's own, and so are those
  // for which `expected` holds, such as a window the test opens later.
  explicit WindowWatch(std::function<bool(const QWidget*)> expected = {})
      : expected_(std::move(expected)) {
    for (QWidget* widget : QApplication::topLevelWidgets()) known_.emplace_back(widget);
    for (QWidget* widget : QApplication::allWidgets()) {
      if (is_dialog(widget)) older_dialogs_.emplace_back(widget);
    }
    // Sees the events of every object of the UI thread, dialogs being made
    // among them.
    qApp->installEventFilter(this);
    // A timer also fires inside the nested loop of a modal window.
    QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
    timer_.start(10);
  }
  ~WindowWatch() override { qApp->removeEventFilter(this); }

  // What has appeared since, in order: the class name of each new top-level
  // window shown on the screen, and "modal " and the class name of each
  // modal widget found active.
  const std::vector<std::string>& seen() {
    look();
    return seen_;
  }

  // The class name of each dialog made since, in the order made, whether it
  // was shown or not and whether it is gone by now.
  std::vector<std::string> made() const {
    std::vector<std::string> names;
    for (const Made& dialog : made_) names.push_back(dialog.class_of->className());
    return names;
  }

 protected:
  // Some of the objects and events it sees are the browser engine's own,
  // from code built without type information: the sanitizer's check of an
  // object's dynamic type cannot read them, so it is off for what may touch
  // one. Only a widget goes further.
  __attribute__((no_sanitize("vptr"))) bool eventFilter(QObject* object, QEvent* event) override {
    note_dialog(object);
    // A child is added to its parent from the QWidget constructor, before
    // any event reaches the child itself.
    if (event->type() == QEvent::ChildAdded) note_dialog(static_cast<QChildEvent*>(event)->child());
    return false;
  }

 private:
  struct Made {
    QPointer<QObject> dialog;
    // The most derived class it has shown so far. A dialog still being made
    // shows the class whose constructor runs, and one being destroyed the
    // class whose destructor runs, so each event may only narrow it.
    const QMetaObject* class_of;
  };

  // Before its QDialog constructor has run, a dialog is known only by its
  // window type.
  __attribute__((no_sanitize("vptr"))) static bool is_dialog(const QObject* object) {
    return object->isWidgetType() &&
           (static_cast<const QWidget*>(object)->windowType() == Qt::Dialog ||
            qobject_cast<const QDialog*>(object) != nullptr);
  }

  void note_dialog(QObject* object) {
    if (!is_dialog(object)) return;
    if (std::any_of(older_dialogs_.begin(), older_dialogs_.end(),
                    [&](const QPointer<QWidget>& older) { return older == object; })) {
      return;
    }
    const QMetaObject* class_now = object->metaObject();
    auto it = std::find_if(made_.begin(), made_.end(),
                           [&](const Made& dialog) { return dialog.dialog == object; });
    if (it == made_.end()) {
      made_.push_back({object, class_now});
    } else if (class_now->inherits(it->class_of)) {
      it->class_of = class_now;
    }
  }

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
  std::vector<QPointer<QWidget>> older_dialogs_;
  std::vector<Made> made_;
  QTimer timer_;
};

}  // namespace pianzhou::testing
