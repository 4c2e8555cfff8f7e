// The kit's widgets: window, frame, button, edit boxes, list and the browser
// control. Each raises its events by number to the handlers its definition
// bound; none knows which window it belongs to.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPoint>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

class QWebEngineView;

namespace pianzhou::ui {

// Calls the handlers bound to the event, with as many of the two arguments as
// each handler takes.
void raise_event(const std::vector<EventBinding>& bindings, int32_t event, int32_t first = 0,
                 int32_t second = 0);

// A frameless top-level window. A close request from the desktop (such as
// Alt+F4) closes nothing by itself: it goes to on_close_request, which
// decides what the window's close means.
class KitWindow : public QWidget {
 public:
  KitWindow(std::string name, std::function<void(const std::string&)> on_close_request);
  const std::string& name() const { return name_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::string name_;
  std::function<void(const std::string&)> on_close_request_;
};

// Draws the whole window's skin: border, title band with icon and frame
// title, body. Pressing on the title band drags the window.
class KitFrame : public QWidget {
 public:
  explicit KitFrame(QWidget* window);
  void set_title(const QString& title);
  const QString& title() const { return title_; }
  // A control of the window was shown or hidden: the title is laid out
  // again before the next paint.
  void controls_changed();
  // The title as the band draws it: elided to end before the first control
  // shown in the band to the right of the title's start (the window
  // buttons, a browser control while it shows a page), else before the
  // border.
  // Worked out once after each change of title, size or controls shown,
  // never in a paint: shaping a long title costs far more than a paint may.
  QString shown_title() const;
  // Where the shown title is drawn, in the frame's coordinates.
  QRect title_rect() const;
  // What a pointer resting on the title shows: the title (its first
  // kTitleShapedUnits units) when the band cuts it, else "".
  QString title_tip() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void lay_out_title() const;

  QString title_;
  mutable bool title_laid_out_ = false;
  mutable QString shown_title_;
  mutable QString title_tip_;
  mutable QRect title_rect_;
  bool dragging_ = false;
  QPoint drag_offset_;
};

class KitButton : public QPushButton {
 public:
  KitButton(QWidget* parent, ControlLook look, std::vector<EventBinding> bindings);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  ControlLook look_;
  bool hovered_ = false;
  std::vector<EventBinding> bindings_;
};

// While one lives, the edit boxes raise no focus event to their handlers: it
// is held around focus changes that the framework makes itself, which are not
// the user's. UI thread only; they nest.
class FocusEventsHeld {
 public:
  FocusEventsHeld();
  ~FocusEventsHeld();
  FocusEventsHeld(const FocusEventsHeld&) = delete;
  FocusEventsHeld& operator=(const FocusEventsHeld&) = delete;
  static bool held();
};

// The edit box's focus event and input mask, shared by both of its forms.
class KitEditBox {
 public:
  virtual ~KitEditBox() = default;
  virtual QString content() const = 0;
  virtual void set_content(const QString& content) = 0;
  int32_t input_mask() const { return input_mask_; }
  void set_input_mask(int32_t mask);

 protected:
  explicit KitEditBox(std::vector<EventBinding> bindings) : bindings_(std::move(bindings)) {}
  void raise_focus(bool gained);
  virtual void set_user_read_only(bool read_only) = 0;

 private:
  std::vector<EventBinding> bindings_;
  int32_t input_mask_ = 0;
};

class KitLineEdit : public QLineEdit, public KitEditBox {
 public:
  KitLineEdit(QWidget* parent, std::vector<EventBinding> bindings);
  QString content() const override { return text(); }
  void set_content(const QString& content) override { setText(content); }

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void set_user_read_only(bool read_only) override { setReadOnly(read_only); }
};

// The large edit box. Its content reads and writes lines ended by CR LF.
class KitTextBox : public QPlainTextEdit, public KitEditBox {
 public:
  KitTextBox(QWidget* parent, std::vector<EventBinding> bindings);
  QString content() const override;
  void set_content(const QString& content) override;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void set_user_read_only(bool read_only) override;
};

// The multi-column list. Rows and columns count from 1; row 0 is the title row.
class KitList : public QTreeWidget {
 public:
  KitList(QWidget* parent, std::vector<EventBinding> bindings);
  void insert_column(int width, const QString& title, const QFont* title_font,
                     const QColor* title_colour);
  int add_row();
  void delete_all_rows();
  QString cell(int row, int column) const;
  // The bytes a cell was given, kept beside the text it shows: bytes that are
  // not valid GBK would not survive the trip through its Unicode text.
  QByteArray cell_bytes(int row, int column) const;
  void set_cell(int row, int column, const QString& text, const QByteArray& bytes);
  int row_count() const { return topLevelItemCount(); }
  void refresh();

 protected:
  bool viewportEvent(QEvent* event) override;

 private:
  int columns_ = 0;
  std::vector<EventBinding> bindings_;
};

// The embedded browser: only navigates. The control stays hidden until a
// page has loaded and while its last load failed, so a start page that
// cannot be reached leaves no error page in the window's skin. A magnet
// address given to navigate goes straight to the desktop; no page in the
// control hands anything there, and none shows the user a dialog.
class KitBrowser : public QWidget {
 public:
  explicit KitBrowser(QWidget* parent);
  void navigate(const QString& address);
  // Also tells the window's frame, whose title ends before the control only
  // while it shows.
  void setVisible(bool visible) override;

 protected:
  // Refuses the colour chooser the view opens over itself, which no function
  // of the page answers.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWebEngineView* view_ = nullptr;
};

}  // namespace pianzhou::ui
