// The skinned look of the widget kit: one palette of colours, the kit font
// and the pictures of the window buttons. Every kit widget draws from here so
// the windows look of one piece.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QPainter;
class QRect;

namespace pianzhou::ui::look {

// Title band of the kit frame (the strip the window is dragged by).
inline constexpr int kTitleBandHeight = 38;

inline const QColor kBandTop{0x2F, 0x86, 0xDE};
inline const QColor kBandBottom{0x1D, 0x5F, 0xB4};
inline const QColor kBody{0xF3, 0xF6, 0xFA};
inline const QColor kBorder{0x17, 0x4C, 0x8C};
inline const QColor kAccent{0x2B, 0x7B, 0xD6};
inline const QColor kControlBorder{0xC3, 0xD1, 0xE2};
inline const QColor kText{0x2B, 0x33, 0x3D};
inline const QColor kCloseHover{0xE8, 0x4F, 0x4A};

// The kit's font face, "微软雅黑", falling back to an installed CJK face.
QFont kit_font(int pixel_size, bool bold = false);

// Style sheets of the kit widgets that Qt draws itself.
QString line_edit_style();
QString text_box_style();
QString list_style();
QString message_box_style();

enum class Picture { kClose, kMinimize };
// Draws a window button's picture into rect: hovered and pressed states light
// the button's background.
void paint_window_button(QPainter& painter, const QRect& rect, Picture picture, bool hovered,
                         bool pressed);

}  // namespace pianzhou::ui::look
