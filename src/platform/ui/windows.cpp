// Loading and destroying windows, and the operations that address a control
// by window and control name: properties, the kit list and navigate.
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/gbk_qstring.h"
#include "platform/ui/kit_look.h"
#include "platform/ui/kit_widgets.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_thread.h"
#include "platform/ui/windows.h"

namespace pianzhou::ui {
namespace {

struct LoadedWindow {
  QPointer<KitWindow> widget;
  std::map<std::string, QPointer<QWidget>, std::less<>> controls;
};

// UI thread only.
std::map<std::string, LoadedWindow, std::less<>>& loaded_windows() {
  static auto* windows = new std::map<std::string, LoadedWindow, std::less<>>();
  return *windows;
}

bool message_loop_running = false;

// The control that had the focus when the program disabled a window, kept
// until the program enables the window again. UI thread only.
struct KeptFocus {
  QPointer<QWidget> window;
  QPointer<QWidget> focus;
};
std::vector<KeptFocus>& kept_focus() {
  static auto* kept = new std::vector<KeptFocus>();
  return *kept;
}

// Disabling a window takes the focus from the control inside it that had it,
// and enabling it gives nothing back, so a window the program disables for a
// moment (as for a list fill) would leave the user typing into nothing. The
// control gets the focus back when the window is enabled again. Neither
// change is the user's, so the focus events they cause reach no handler.
void set_window_enabled(QWidget* window, bool enabled) {
  auto& kept = kept_focus();
  std::erase_if(kept, [&](const KeptFocus& entry) { return !entry.window || !entry.focus; });
  auto found = std::find_if(kept.begin(), kept.end(),
                            [&](const KeptFocus& entry) { return entry.window == window; });
  FocusEventsHeld hold;
  if (!enabled) {
    if (window->isEnabled() && found == kept.end() && window->focusWidget() != nullptr) {
      kept.push_back({window, window->focusWidget()});
    }
    window->setEnabled(false);
    return;
  }
  window->setEnabled(true);
  if (found == kept.end()) return;
  QPointer<QWidget> focus = found->focus;
  kept.erase(found);
  // Unless the focus went elsewhere in the meantime. In a window that is not
  // active this only marks the control, which gets the focus (and raises its
  // event) when the user comes back to the window.
  QWidget* now = window->focusWidget();
  if (focus && focus->isEnabled() && (now == nullptr || now == focus)) {
    focus->setFocus(Qt::OtherFocusReason);
  }
}

void centre_on_screen(QWidget* widget) {
  QScreen* screen =
      widget->screen() != nullptr ? widget->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect place = widget->geometry();
  place.moveCenter(screen->availableGeometry().center());
  widget->move(place.topLeft());
}

void finish_destroy(const std::string& name) {
  auto& windows = loaded_windows();
  auto found = windows.find(name);
  if (found == windows.end()) return;
  QPointer<KitWindow> widget = found->second.widget;
  windows.erase(found);
  if (widget) {
    widget->hide();
    // Deleted once control is back in the loop that may still be inside one
    // of its handlers.
    widget->deleteLater();
  }
  if (windows.empty() && message_loop_running) QCoreApplication::quit();
}

void request_destroy(const std::string& name) {
  // Posted, so the window goes after the handler that asked has returned.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [name] { finish_destroy(name); }, Qt::QueuedConnection);
}

QWidget* make_control(KitWindow* window, const ControlDefinition& definition) {
  const QString caption = to_qstring(GbkText(definition.caption));
  switch (definition.kind) {
    case ControlKind::kBrowser:
      return new KitBrowser(window);
    case ControlKind::kList:
      return new KitList(window, definition.events);
    case ControlKind::kButton: {
      auto* button = new KitButton(window, definition.look, definition.events);
      button->setText(caption);
      return button;
    }
    case ControlKind::kEditBox: {
      if (definition.look == ControlLook::kMultiline) {
        auto* box = new KitTextBox(window, definition.events);
        box->set_content(caption);
        return box;
      }
      auto* box = new KitLineEdit(window, definition.events);
      box->set_content(caption);
      return box;
    }
    case ControlKind::kFrame: {
      // The frame skins the whole window, under every other control, whatever
      // place the definition gives its handle.
      auto* frame = new KitFrame(window);
      frame->set_title(caption);
      return frame;
    }
  }
  return nullptr;
}

bool load(const WindowDefinition& definition) {
  auto& windows = loaded_windows();
  if (windows.find(definition.name) != windows.end()) return false;

  const std::string name(definition.name);
  // A close from the desktop does what the window's close button does, or
  // destroys the window when the definition names no such handler.
  auto* window = new KitWindow(name, [on_close = definition.on_close](const std::string& closed) {
    if (on_close != nullptr) {
      on_close();
    } else {
      request_destroy(closed);
    }
  });
  window->setFixedSize(definition.width, definition.height);
  window->setWindowTitle(to_qstring(GbkText(definition.caption)));
  window->setFont(look::kit_font(13));
  if (!definition.icon_png.empty()) {
    QPixmap icon;
    icon.loadFromData(reinterpret_cast<const uchar*>(definition.icon_png.data()),
                      static_cast<uint>(definition.icon_png.size()), "PNG");
    if (!icon.isNull()) window->setWindowIcon(QIcon(icon));
  }

  LoadedWindow loaded;
  loaded.widget = window;
  for (const ControlDefinition& control : definition.controls) {
    QWidget* widget = make_control(window, control);
    if (widget == nullptr) continue;
    if (control.kind == ControlKind::kFrame) {
      widget->setGeometry(0, 0, definition.width, definition.height);
      widget->lower();
    } else {
      widget->setGeometry(control.left, control.top, control.width, control.height);
    }
    loaded.controls.emplace(std::string(control.name), widget);
  }
  windows.emplace(name, std::move(loaded));

  // Nothing has the focus at first: the window holds it itself, so no edit
  // box sees a focus change until the user moves into it. It takes no focus
  // from a click, so a click on a button leaves the focus where it was.
  window->setFocusPolicy(Qt::NoFocus);
  window->setFocus(Qt::OtherFocusReason);

  if (definition.on_created != nullptr) definition.on_created();
  // The created handler may have destroyed the window again.
  if (windows.find(name) == windows.end() || !window) return true;
  centre_on_screen(window);
  window->show();
  window->raise();
  window->activateWindow();
  return true;
}

KitList* find_list(std::string_view window, std::string_view list) {
  return dynamic_cast<KitList*>(detail::find_control(window, list));
}

QWidget* find_target(std::string_view window, std::string_view control) {
  if (control.empty()) return detail::find_window(window);
  return detail::find_control(window, control);
}

}  // namespace

namespace detail {

KitWindow* find_window(std::string_view window) {
  auto& windows = loaded_windows();
  auto found = windows.find(window);
  return found == windows.end() ? nullptr : found->second.widget.data();
}

QWidget* find_control(std::string_view window, std::string_view control) {
  auto& windows = loaded_windows();
  auto found = windows.find(window);
  if (found == windows.end()) return nullptr;
  auto control_found = found->second.controls.find(control);
  return control_found == found->second.controls.end() ? nullptr : control_found->second.data();
}

int loaded_window_count() { return static_cast<int>(loaded_windows().size()); }

void drop_all_windows() {
  auto& windows = loaded_windows();
  while (!windows.empty()) {
    QPointer<KitWindow> widget = windows.begin()->second.widget;
    windows.erase(windows.begin());
    if (widget) {
      widget->hide();
      delete widget.data();
    }
  }
}

void set_message_loop_running(bool running) { message_loop_running = running; }

}  // namespace detail

bool load_start_window(const WindowDefinition& definition) {
  return run_on_ui_thread([&] { return load(definition); });
}

bool load_window(const WindowDefinition& definition) {
  return run_on_ui_thread([&] { return load(definition); });
}

bool is_window_loaded(std::string_view window) {
  return run_on_ui_thread([&] { return detail::find_window(window) != nullptr; });
}

void destroy_window(std::string_view window) {
  const std::string name(window);
  run_on_ui_thread([&] {
    if (detail::find_window(name) != nullptr) request_destroy(name);
  });
}

// ---- Properties ------------------------------------------------------------------

GbkText read_property_text(std::string_view window, std::string_view control, int32_t property) {
  return run_on_ui_thread([&]() -> GbkText {
    QWidget* target = find_target(window, control);
    if (property == kPropertyContent) {
      if (auto* box = dynamic_cast<KitEditBox*>(target)) return to_gbk(box->content());
    } else if (property == kPropertyFrameTitle) {
      if (auto* frame = dynamic_cast<KitFrame*>(target)) return to_gbk(frame->title());
    }
    return {};
  });
}

void write_property_text(std::string_view window, std::string_view control, int32_t property,
                         const GbkText& value) {
  run_on_ui_thread([&] {
    QWidget* target = find_target(window, control);
    if (property == kPropertyContent) {
      if (auto* box = dynamic_cast<KitEditBox*>(target)) box->set_content(to_qstring(value));
    } else if (property == kPropertyFrameTitle) {
      if (auto* frame = dynamic_cast<KitFrame*>(target)) frame->set_title(to_qstring(value));
    }
  });
}

int32_t read_property_number(std::string_view window, std::string_view control, int32_t property) {
  return run_on_ui_thread([&]() -> int32_t {
    QWidget* target = find_target(window, control);
    if (target == nullptr) return 0;
    switch (property) {
      case kPropertyDisabled:
        return target->isEnabled() ? 0 : 1;
      case kPropertyInputMask:
        if (auto* box = dynamic_cast<KitEditBox*>(target)) return box->input_mask();
        return 0;
      case kPropertyWindowState:
        if (!control.empty()) return 0;
        if (target->isMinimized()) return kWindowStateMinimized;
        if (target->isMaximized()) return kWindowStateMaximized;
        return kWindowStateNormal;
      default:
        return 0;
    }
  });
}

void write_property_number(std::string_view window, std::string_view control, int32_t property,
                           int32_t value) {
  run_on_ui_thread([&] {
    QWidget* target = find_target(window, control);
    if (target == nullptr) return;
    switch (property) {
      case kPropertyDisabled:
        if (control.empty()) {
          set_window_enabled(target, value == 0);
        } else {
          target->setEnabled(value == 0);
        }
        break;
      case kPropertyInputMask:
        if (auto* box = dynamic_cast<KitEditBox*>(target)) box->set_input_mask(value);
        break;
      case kPropertyWindowState:
        if (!control.empty() || !target->isVisible()) return;
        if (value == kWindowStateMinimized) {
          target->showMinimized();
        } else if (value == kWindowStateMaximized) {
          target->showMaximized();
        } else if (value == kWindowStateNormal || value == kWindowStateCentred) {
          target->showNormal();
          if (value == kWindowStateCentred) centre_on_screen(target);
        }
        break;
      default:
        break;
    }
  });
}

ByteBuffer read_property_bytes(std::string_view window, std::string_view control,
                               int32_t property) {
  return run_on_ui_thread([&]() -> ByteBuffer {
    QWidget* target = find_target(window, control);
    if (target == nullptr || property != kPropertyFont) return {};
    // QFont::toString names one face only; the kit's fallback faces follow,
    // one a line, so a title in this font resolves to the same face.
    const QFont font = target->font();
    QString text = font.toString();
    for (const QString& family : font.families()) text += QLatin1Char('\n') + family;
    return ByteBuffer(text.toStdString());
  });
}

// ---- Kit list --------------------------------------------------------------------

void list_insert_column(std::string_view window, std::string_view list, int32_t width,
                        const GbkText& title, std::optional<ByteBuffer> title_font,
                        std::optional<uint32_t> title_colour) {
  run_on_ui_thread([&] {
    KitList* target = find_list(window, list);
    if (target == nullptr) return;
    QFont font;
    bool has_font = false;
    if (title_font) {
      // The bytes read_property_bytes gives, in UTF-8: QFont::toString, then
      // the faces to try, one a line.
      const QStringList lines =
          QString::fromUtf8(title_font->view().data(), static_cast<qsizetype>(title_font->size()))
              .split(QLatin1Char('\n'));
      has_font = font.fromString(lines.first());
      if (has_font && lines.size() > 1) font.setFamilies(lines.mid(1));
    }
    QColor colour;
    if (title_colour) {
      // 0xBBGGRR, red in the low byte.
      colour = QColor(static_cast<int>(*title_colour & 0xFF),
                      static_cast<int>((*title_colour >> 8) & 0xFF),
                      static_cast<int>((*title_colour >> 16) & 0xFF));
    }
    target->insert_column(width, to_qstring(title), has_font ? &font : nullptr,
                          title_colour ? &colour : nullptr);
  });
}

int32_t list_add_row(std::string_view window, std::string_view list) {
  return run_on_ui_thread([&]() -> int32_t {
    KitList* target = find_list(window, list);
    return target == nullptr ? 0 : target->add_row();
  });
}

void list_delete_all_rows(std::string_view window, std::string_view list) {
  run_on_ui_thread([&] {
    if (KitList* target = find_list(window, list)) target->delete_all_rows();
  });
}

GbkText list_get_cell(std::string_view window, std::string_view list, int32_t row, int32_t column) {
  return run_on_ui_thread([&]() -> GbkText {
    KitList* target = find_list(window, list);
    if (target == nullptr) return GbkText();
    const QByteArray bytes = target->cell_bytes(row, column);
    // A title given at insert time has no bytes of its own: read its text.
    if (bytes.isNull()) return to_gbk(target->cell(row, column));
    return GbkText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  });
}

void list_set_cell(std::string_view window, std::string_view list, int32_t row, int32_t column,
                   const GbkText& text) {
  run_on_ui_thread([&] {
    if (KitList* target = find_list(window, list)) {
      const std::string_view bytes = text.view();
      target->set_cell(row, column, to_qstring(text),
                       QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
  });
}

int32_t list_row_count(std::string_view window, std::string_view list) {
  return run_on_ui_thread([&]() -> int32_t {
    KitList* target = find_list(window, list);
    return target == nullptr ? 0 : target->row_count();
  });
}

void list_refresh(std::string_view window, std::string_view list) {
  run_on_ui_thread([&] {
    if (KitList* target = find_list(window, list)) target->refresh();
  });
}

// ---- Browser control ---------------------------------------------------------------

void navigate(std::string_view window, std::string_view browser, const GbkText& address) {
  run_on_ui_thread([&] {
    if (auto* target = dynamic_cast<KitBrowser*>(detail::find_control(window, browser))) {
      target->navigate(to_qstring(address));
    }
  });
}

}  // namespace pianzhou::ui
