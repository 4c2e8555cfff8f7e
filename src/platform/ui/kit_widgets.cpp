#include "platform/ui/kit_widgets.h"

#include <QAuthenticator>
#include <QChildEvent>
#include <QCloseEvent>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>
#include <algorithm>
#include <type_traits>

#include "platform/ui/kit_look.h"

namespace pianzhou::ui {
namespace {

// Where a list cell keeps the bytes it was given.
constexpr int kCellBytesRole = Qt::UserRole + 1;

}  // namespace

void raise_event(const std::vector<EventBinding>& bindings, int32_t event, int32_t first,
                 int32_t second) {
  // Copied first: a handler may destroy the widget that holds the bindings.
  const std::vector<EventBinding> copy = bindings;
  for (const EventBinding& binding : copy) {
    if (binding.event != event) continue;
    std::visit(
        [&](auto handler) {
          using H = decltype(handler);
          if (handler == nullptr) return;
          if constexpr (std::is_same_v<H, void (*)()>) {
            handler();
          } else if constexpr (std::is_same_v<H, void (*)(int32_t)>) {
            handler(first);
          } else {
            handler(first, second);
          }
        },
        binding.handler);
  }
}

// ---- KitWindow -----------------------------------------------------------------

KitWindow::KitWindow(std::string name, std::function<void(const std::string&)> on_close_request)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      name_(std::move(name)),
      on_close_request_(std::move(on_close_request)) {}

void KitWindow::closeEvent(QCloseEvent* event) {
  // The framework decides what a close from the desktop does and when the
  // window goes.
  event->ignore();
  if (on_close_request_) on_close_request_(name_);
}

// ---- KitFrame ------------------------------------------------------------------

KitFrame::KitFrame(QWidget* window) : QWidget(window) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
}

namespace {

// Room between the title and a control in the band, and at the border.
constexpr int kTitleGap = 8;
constexpr int kTitleMarginRight = 14;
// Units of the title handed to the elider: far more than the widest band
// shows, and few enough that eliding is cheap whatever the title's length.
constexpr qsizetype kTitleShapedUnits = 512;

QFont frame_title_font() { return look::kit_font(14, true); }

}  // namespace

void KitFrame::set_title(const QString& title) {
  title_ = title;
  title_laid_out_ = false;
  update();
}

QString KitFrame::shown_title() const {
  lay_out_title();
  return shown_title_;
}

QRect KitFrame::title_rect() const {
  lay_out_title();
  return title_rect_;
}

void KitFrame::controls_changed() {
  title_laid_out_ = false;
  update();
}

void KitFrame::resizeEvent(QResizeEvent* event) {
  title_laid_out_ = false;
  QWidget::resizeEvent(event);
}

void KitFrame::showEvent(QShowEvent* event) {
  // The window's controls are all placed by the time it is shown.
  title_laid_out_ = false;
  QWidget::showEvent(event);
}

void KitFrame::lay_out_title() const {
  if (title_laid_out_) return;
  title_laid_out_ = true;
  const int band = look::kTitleBandHeight;
  const int left = window()->windowIcon().isNull() ? 14 : 42;
  int right = width() - kTitleMarginRight;
  for (const QWidget* control : window()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (control == this || control->isHidden()) continue;
    const QRect place = control->geometry();
    if (place.top() < band && place.bottom() >= 0 && place.left() > left) {
      right = std::min(right, place.left() - kTitleGap);
    }
  }
  title_rect_ = QRect(left, 0, std::max(0, right - left), band);

  QString source = title_;
  if (source.size() > kTitleShapedUnits) {
    qsizetype keep = kTitleShapedUnits;
    if (source.at(keep - 1).isHighSurrogate()) --keep;
    source = source.left(keep) + QChar(0x2026);  // …
  }
  shown_title_ =
      QFontMetrics(frame_title_font()).elidedText(source, Qt::ElideRight, title_rect_.width());
  // A cut title, the contact note of the search window among them, can
  // still be read in full from its tip.
  title_tip_ = shown_title_ == source ? QString() : source;
}

QString KitFrame::title_tip() const {
  lay_out_title();
  return title_tip_;
}

bool KitFrame::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    lay_out_title();
    if (!title_tip_.isEmpty() && title_rect_.contains(help->pos())) {
      QToolTip::showText(help->globalPos(), title_tip_, this, title_rect_);
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QWidget::event(event);
}

void KitFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect all = rect();
  painter.fillRect(all, look::kBody);

  QRect band(0, 0, all.width(), look::kTitleBandHeight);
  QLinearGradient gradient(band.topLeft(), band.bottomLeft());
  gradient.setColorAt(0, look::kBandTop);
  gradient.setColorAt(1, look::kBandBottom);
  painter.fillRect(band, gradient);
  // A thin light line under the band and a soft shade over the body's top.
  painter.fillRect(QRect(0, band.bottom() + 1, all.width(), 1), QColor(255, 255, 255, 150));
  QLinearGradient shade(QPointF(0, band.bottom() + 2), QPointF(0, band.bottom() + 8));
  shade.setColorAt(0, QColor(0x1D, 0x5F, 0xB4, 40));
  shade.setColorAt(1, QColor(0x1D, 0x5F, 0xB4, 0));
  painter.fillRect(QRect(0, band.bottom() + 2, all.width(), 6), shade);

  const QIcon icon = window()->windowIcon();
  if (!icon.isNull()) {
    const QPixmap pixmap = icon.pixmap(QSize(22, 22), devicePixelRatioF());
    if (!pixmap.isNull()) {
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawPixmap(QRect(12, (band.height() - 22) / 2, 22, 22), pixmap);
    }
  }
  lay_out_title();
  painter.setFont(frame_title_font());
  painter.setPen(QColor(255, 255, 255));
  painter.drawText(title_rect_, Qt::AlignVCenter | Qt::AlignLeft, shown_title_);

  painter.setPen(look::kBorder);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(all.adjusted(0, 0, -1, -1));
}

void KitFrame::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || event->position().y() >= look::kTitleBandHeight) {
    QWidget::mousePressEvent(event);
    return;
  }
  // The desktop's own move where it offers one; otherwise move by hand.
  QWindow* handle = window()->windowHandle();
  if (handle != nullptr && handle->startSystemMove()) return;
  dragging_ = true;
  drag_offset_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void KitFrame::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && (event->buttons() & Qt::LeftButton)) {
    window()->move(event->globalPosition().toPoint() - drag_offset_);
    return;
  }
  QWidget::mouseMoveEvent(event);
}

void KitFrame::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

// ---- KitButton -----------------------------------------------------------------

KitButton::KitButton(QWidget* parent, ControlLook look, std::vector<EventBinding> bindings)
    : QPushButton(parent), look_(look), bindings_(std::move(bindings)) {
  // A skinned button never takes the focus, so a click leaves the edit box's
  // focus (and with it its placeholder) as it was.
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setFont(look::kit_font(13));
  connect(this, &QPushButton::clicked, this, [this] { raise_event(bindings_, kEventClick); });
}

void KitButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QPushButton::enterEvent(event);
}

void KitButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QPushButton::leaveEvent(event);
}

void KitButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool pressed = isDown();
  if (look_ == ControlLook::kCloseButton || look_ == ControlLook::kMinimizeButton) {
    look::paint_window_button(
        painter, rect(),
        look_ == ControlLook::kCloseButton ? look::Picture::kClose : look::Picture::kMinimize,
        hovered_ && isEnabled(), pressed);
    return;
  }
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QColor top(0x3F, 0x93, 0xEA);
  QColor bottom(0x25, 0x6C, 0xC8);
  if (!isEnabled()) {
    top = QColor(0xC9, 0xD2, 0xDD);
    bottom = QColor(0xB6, 0xC1, 0xCE);
  } else if (pressed) {
    top = top.darker(118);
    bottom = bottom.darker(118);
  } else if (hovered_) {
    top = top.lighter(110);
    bottom = bottom.lighter(112);
  }
  QLinearGradient gradient(r.topLeft(), r.bottomLeft());
  gradient.setColorAt(0, top);
  gradient.setColorAt(1, bottom);
  painter.setBrush(gradient);
  painter.setPen(QPen(bottom.darker(112), 1));
  painter.drawRoundedRect(r, 4, 4);
  painter.setPen(QColor(255, 255, 255));
  painter.setFont(font());
  painter.drawText(rect().translated(0, pressed ? 1 : 0), Qt::AlignCenter, text());
}

// ---- KitEditBox ----------------------------------------------------------------

void KitEditBox::set_input_mask(int32_t mask) {
  input_mask_ = mask;
  set_user_read_only(mask == kInputMaskReadOnly);
}

namespace {
int focus_events_held = 0;  // UI thread only
}  // namespace

FocusEventsHeld::FocusEventsHeld() { ++focus_events_held; }
FocusEventsHeld::~FocusEventsHeld() { --focus_events_held; }
bool FocusEventsHeld::held() { return focus_events_held > 0; }

void KitEditBox::raise_focus(bool gained) {
  if (FocusEventsHeld::held()) return;
  raise_event(bindings_, kEventFocusChange, gained ? kFocusGained : kFocusLost, 0);
}

// A context menu takes the focus only for a moment; the box keeps it as far as
// its handlers are concerned.
static bool is_real_focus_change(const QFocusEvent* event) {
  return event->reason() != Qt::PopupFocusReason;
}

KitLineEdit::KitLineEdit(QWidget* parent, std::vector<EventBinding> bindings)
    : QLineEdit(parent), KitEditBox(std::move(bindings)) {
  setFont(look::kit_font(14));
  setStyleSheet(look::line_edit_style());
  setFrame(false);
}

void KitLineEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (is_real_focus_change(event)) raise_focus(true);
}

void KitLineEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (is_real_focus_change(event)) raise_focus(false);
}

KitTextBox::KitTextBox(QWidget* parent, std::vector<EventBinding> bindings)
    : QPlainTextEdit(parent), KitEditBox(std::move(bindings)) {
  setFont(look::kit_font(13));
  setStyleSheet(look::text_box_style());
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

QString KitTextBox::content() const {
  QString text = toPlainText();
  text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return text;
}

void KitTextBox::set_content(const QString& content) {
  QString text = content;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  setPlainText(text);
}

void KitTextBox::set_user_read_only(bool read_only) {
  setReadOnly(read_only);
  // Read-only still lets the user select with mouse and keyboard and copy.
  if (read_only) {
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  }
}

void KitTextBox::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  if (is_real_focus_change(event)) raise_focus(true);
}

void KitTextBox::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  if (is_real_focus_change(event)) raise_focus(false);
}

// ---- KitList -------------------------------------------------------------------

KitList::KitList(QWidget* parent, std::vector<EventBinding> bindings)
    : QTreeWidget(parent), bindings_(std::move(bindings)) {
  setFont(look::kit_font(13));
  setStyleSheet(look::list_style());
  setFrameShape(QFrame::NoFrame);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAlternatingRowColors(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAllColumnsShowFocus(true);
  setTextElideMode(Qt::ElideRight);
  // The columns can add up to the list's width, so once the vertical bar
  // takes its room the last column would be cut off: a horizontal bar then
  // lets the user reach it, a pixel at a time rather than a column.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header()->setMinimumSectionSize(0);
  // No column until the first is inserted.
  setColumnCount(0);
  setHeaderLabels({});
}

void KitList::insert_column(int width, const QString& title, const QFont* title_font,
                            const QColor* title_colour) {
  const int column = columns_++;
  setColumnCount(columns_);
  QTreeWidgetItem* titles = headerItem();
  titles->setText(column, title);
  if (title_font != nullptr) titles->setFont(column, *title_font);
  if (title_colour != nullptr) titles->setForeground(column, *title_colour);
  if (width <= 0) {
    setColumnHidden(column, true);
  } else {
    setColumnHidden(column, false);
    setColumnWidth(column, width);
  }
}

int KitList::add_row() {
  auto* item = new QTreeWidgetItem(this);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren);
  return topLevelItemCount();
}

void KitList::delete_all_rows() {
  if (topLevelItemCount() == 0) return;
  clearSelection();
  clear();
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
}

QString KitList::cell(int row, int column) const {
  if (column < 1 || column > columns_) return {};
  if (row == 0) return headerItem()->text(column - 1);
  if (row < 1 || row > topLevelItemCount()) return {};
  return topLevelItem(row - 1)->text(column - 1);
}

QByteArray KitList::cell_bytes(int row, int column) const {
  if (column < 1 || column > columns_) return {};
  if (row < 0 || row > topLevelItemCount()) return {};
  const QTreeWidgetItem* item = row == 0 ? headerItem() : topLevelItem(row - 1);
  return item->data(column - 1, kCellBytesRole).toByteArray();
}

void KitList::set_cell(int row, int column, const QString& text, const QByteArray& bytes) {
  if (column < 1 || column > columns_) return;
  if (row < 0 || row > topLevelItemCount()) return;
  QTreeWidgetItem* item = row == 0 ? headerItem() : topLevelItem(row - 1);
  item->setText(column - 1, text);
  item->setData(column - 1, kCellBytesRole, bytes);
}

void KitList::refresh() {
  doItemsLayout();
  viewport()->update();
  header()->viewport()->update();
}

bool KitList::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      const QModelIndex index = indexAt(mouse->position().toPoint());
      if (index.isValid()) {
        const bool result = QTreeWidget::viewportEvent(event);
        raise_event(bindings_, kEventRowDoubleClick, index.row() + 1, index.column() + 1);
        return result;
      }
    }
  }
  return QTreeWidget::viewportEvent(event);
}

// ---- KitBrowser ----------------------------------------------------------------

namespace {

bool is_web_scheme(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool is_magnet(const QUrl& url) {
  return url.scheme().compare(QLatin1String("magnet"), Qt::CaseInsensitive) == 0;
}

// Pages load http and https only. Every other address a page reaches stops
// there, whether by a link the user clicked, a script, a frame or a redirect:
// no page shown in a browser control hands anything to the desktop. A magnet
// link reaches the desktop's handler only through KitBrowser::navigate, that
// is from the program itself.
//
// Nor does a page ask the user anything. The engine's own dialogs are modal
// and a page can raise them as often as it likes, which would hold the window
// around the control; and nothing the program shows in one needs a dialog.
// Every script dialog, file chooser, permission and password request is
// answered no at once, with nothing shown. Qt already refuses the rest by
// itself: storage quota, a client certificate (none is sent), and screen
// capture and full screen (their settings are off).
class KitPage : public QWebEnginePage {
 public:
  KitPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    // The engine offers no unknown scheme here at all; the filter below is
    // the rule, this a first line.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    // Left unanswered, a permission request keeps the page waiting rather
    // than refusing it.
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) {
              setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    // Left as Qt hands it over (its realm set), the authenticator would send
    // an empty name and password, again each time the server refuses them;
    // an empty one cancels.
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [](const QUrl&, QAuthenticator* authenticator) { *authenticator = QAuthenticator(); });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [](const QUrl&, QAuthenticator* authenticator, const QString&) {
              *authenticator = QAuthenticator();
            });
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    return is_web_scheme(url);
  }
  void javaScriptAlert(const QUrl&, const QString&) override {}
  // Also the question before a page is left, which a page with a leave
  // handler raises once the user has clicked it: it stays, even where the
  // program navigates the control elsewhere (the program loads one page in
  // a control at most).
  bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
  bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override {
    return false;
  }
  QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override {
    return {};
  }
};

// One profile for every browser control, kept in memory only: the program
// leaves no cookies, cache or history on disk.
QWebEngineProfile* browser_profile() {
  static QWebEngineProfile* profile = new QWebEngineProfile(QCoreApplication::instance());
  return profile;
}

}  // namespace

KitBrowser::KitBrowser(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  // Out of sight until a page has loaded: a start page that cannot be
  // reached leaves no error page in the window's skin, and a control that
  // shows nothing takes no room from the frame title.
  hide();
}

void KitBrowser::setVisible(bool visible) {
  const bool was_hidden = isHidden();
  QWidget::setVisible(visible);
  if (isHidden() == was_hidden || parentWidget() == nullptr) return;
  // The kit's widgets carry no meta-object of their own: found by their C++ type.
  for (QWidget* sibling : parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (auto* frame = dynamic_cast<KitFrame*>(sibling)) frame->controls_changed();
  }
}

// The view opens a page's colour chooser itself, as a window-modal dialog
// over the view, with no function of the page to answer it instead; every
// other dialog the view would open, KitPage answers before it is made. The
// chooser settles while it is made whether to use the desktop's own, before
// its class is known here, so every dialog-typed child is kept off the screen
// from its making. When shown, the colour chooser blocks no window and is
// refused on the next turn of the loop: the page hears no. Any other dialog
// is not the filter's to refuse and goes back to what Qt made of it, so that
// a request KitPage misses shows rather than hides.
bool KitBrowser::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::ChildAdded) {
    QObject* child = static_cast<QChildEvent*>(event)->child();
    // Still being made: known by its window type, not yet by its class.
    if (child->isWidgetType() && static_cast<QWidget*>(child)->windowType() == Qt::Dialog) {
      auto* dialog = static_cast<QWidget*>(child);
      dialog->setAttribute(Qt::WA_DontShowOnScreen);
      dialog->installEventFilter(this);
    }
  } else if (watched != view_ && event->type() == QEvent::Show) {
    // Sent after the dialog set its modality and before its window shows.
    auto* dialog = static_cast<QWidget*>(watched);
    if (qobject_cast<QColorDialog*>(dialog) == nullptr) {
      // Shows with the modality it set, on the screen.
      dialog->removeEventFilter(this);
      dialog->setAttribute(Qt::WA_DontShowOnScreen, false);
      return QWidget::eventFilter(watched, event);
    }
    // The modality goes first: a modal window kept off the screen still
    // blocks the others, as the desktop's own dialogs do. The colour dialog
    // cleared the attribute set at its making as it began to show.
    dialog->setWindowModality(Qt::NonModal);
    dialog->setAttribute(Qt::WA_DontShowOnScreen);
    // A dialog's close is its refusal.
    QMetaObject::invokeMethod(
        dialog, [dialog] { dialog->close(); }, Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

void KitBrowser::navigate(const QString& address) {
  const QUrl url(address, QUrl::TolerantMode);
  if (is_magnet(url)) {
    QDesktopServices::openUrl(url);
    return;
  }
  if (!is_web_scheme(url) || !url.isValid()) return;
  if (view_ == nullptr) {
    // Made on the first page only: a window whose control is only handed
    // magnet links never starts the browser engine.
    view_ = new QWebEngineView(this);
    view_->setPage(new KitPage(browser_profile(), view_));
    view_->installEventFilter(this);
    // The page's own scroll bars would stand over whatever the control's
    // small place borders on, such as the frame title; it is not scrolled.
    view_->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    connect(view_, &QWebEngineView::loadFinished, this, [this](bool ok) { setVisible(ok); });
  }
  view_->load(url);
}

}  // namespace pianzhou::ui
