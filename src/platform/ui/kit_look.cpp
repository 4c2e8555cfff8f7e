/*
 * Builds the kit's shared look: a font that falls back through a list of CJK families, fixed Qt
 * style sheets for the widgets Qt draws itself, and the painting of the close and minimise
 * pictures. The sheets repeat several of the header's palette colours as hex literals (#2b333d is
 * kText, #c3d1e2 kControlBorder, #2b7bd6 kAccent, #f3f6fa kBody), so a colour changed there must
 * also be changed here.
 */
#include "platform/ui/kit_look.h"

#include <QPainter>
#include <QPainterPath>
#include <QRect>
#include <QStringList>

namespace pianzhou::ui::look {

QFont kit_font(int pixel_size, bool bold) {
  QFont font;
  // Qt tries the families in order and uses the first one installed.
  font.setFamilies({QStringLiteral(u"微软雅黑"), QStringLiteral(u"Microsoft YaHei"),
                    QStringLiteral(u"Noto Sans CJK SC"), QStringLiteral(u"Noto Sans CJK")});
  font.setPixelSize(pixel_size);
  font.setBold(bold);
  // Glyphs keep their outline shapes rather than snapping to the pixel grid.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// Hover lightens the border and focus switches it to the accent colour.
QString line_edit_style() {
  return QStringLiteral(
      u"QLineEdit { background: #ffffff; color: #2b333d; border: 1px solid #c3d1e2;"
      u" border-radius: 4px; padding: 0 8px; selection-background-color: #2b7bd6; }"
      u"QLineEdit:hover { border-color: #8fb3dd; }"
      u"QLineEdit:focus { border: 1px solid #2b7bd6; }"
      u"QLineEdit:disabled { background: #eef1f5; color: #8a939e; }");
}

// The bar is 8 px wide, and its arrow buttons vanish because add-line and sub-line have zero size.
QString text_box_style() {
  return QStringLiteral(
      u"QPlainTextEdit { background: #ffffff; color: #2b333d; border: 1px solid #c3d1e2;"
      u" border-radius: 4px; padding: 4px 6px; selection-background-color: #2b7bd6; }"
      u"QPlainTextEdit:focus { border-color: #2b7bd6; }"
      u"QScrollBar:vertical { background: transparent; width: 8px; margin: 4px 1px; }"
      u"QScrollBar::handle:vertical { background: #c3d1e2; border-radius: 3px; min-height: 24px; }"
      u"QScrollBar::handle:vertical:hover { background: #8fb3dd; }"
      u"QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
      u"QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }");
}

// Rows are 24 px and header sections 28 px high; both scroll bars match the text box's thin style.
QString list_style() {
  return QStringLiteral(
      u"QTreeView { background: #ffffff; alternate-background-color: #f6f9fd; color: #2b333d;"
      u" border: 1px solid #c3d1e2; border-radius: 4px; outline: 0; }"
      u"QTreeView::item { height: 24px; border: none; padding-left: 4px; }"
      u"QTreeView::item:hover { background: #e9f2fc; }"
      u"QTreeView::item:selected { background: #cfe2f8; color: #17375e; }"
      u"QHeaderView { background: #f1f4f8; border: none;"
      u" border-top-left-radius: 4px; border-top-right-radius: 4px; }"
      u"QHeaderView::section { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
      u" stop:0 #fbfcfe, stop:1 #eaf0f7); border: none; border-right: 1px solid #dbe3ee;"
      u" border-bottom: 1px solid #c3d1e2; padding: 0 6px; height: 28px; }"
      u"QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 1px; }"
      u"QScrollBar::handle:vertical { background: #c3d1e2; border-radius: 3px; min-height: 24px; }"
      u"QScrollBar::handle:vertical:hover { background: #8fb3dd; }"
      u"QScrollBar:horizontal { background: transparent; height: 8px; margin: 1px 2px; }"
      u"QScrollBar::handle:horizontal { background: #c3d1e2; border-radius: 3px; min-width: 24px; }"
      u"QScrollBar::handle:horizontal:hover { background: #8fb3dd; }"
      u"QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
      u"QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
      u"QTreeView::corner { background: transparent; border: none; }");
}

// The button gradient uses the same two colours KitButton paints, #3f93ea to #256cc8.
QString message_box_style() {
  return QStringLiteral(
      u"QMessageBox { background: #f3f6fa; }"
      u"QMessageBox QLabel { color: #2b333d; min-width: 200px; padding: 10px 6px 4px 6px; }"
      u"QPushButton { color: #ffffff; border: 1px solid #215fae; border-radius: 4px;"
      u" background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3f93ea, stop:1 #256cc8);"
      u" min-width: 76px; min-height: 26px; padding: 0 10px; }"
      u"QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
      u" stop:0 #57a2ee, stop:1 #3079d2); }"
      u"QPushButton:pressed { background: #1f5fb0; }");
}

void paint_window_button(QPainter& painter, const QRect& rect, Picture picture, bool hovered,
                         bool pressed) {
  // Saved and restored, so the caller's pen, brush and render hints are left unchanged.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (hovered || pressed) {
    // Close lights up in kCloseHover red; minimise gets a white overlay at alpha 46, about 18
    // percent, over the band.
    QColor back = picture == Picture::kClose ? kCloseHover : QColor(255, 255, 255, 46);
    // darker(115) divides the colour's value by 1.15, so kCloseHover's 232 becomes about 202.
    if (pressed) back = back.darker(115);
    painter.setPen(Qt::NoPen);
    painter.setBrush(back);
    // Inset by 1 px on each side, with 5 px corners.
    painter.drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 5, 5);
  }
  QPen pen(QColor(255, 255, 255), 1.6);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  // For a 30 by 30 rect at the origin, c is (15, 15), so the close cross runs from (10, 10) to
  // (20, 20).
  const QPointF c = QRectF(rect).center();
  const double half = 5.0;
  if (picture == Picture::kClose) {
    painter.drawLine(QPointF(c.x() - half, c.y() - half), QPointF(c.x() + half, c.y() + half));
    painter.drawLine(QPointF(c.x() - half, c.y() + half), QPointF(c.x() + half, c.y() - half));
  } else {
    // The minimise bar is a 10 px horizontal line one pixel below the centre.
    painter.drawLine(QPointF(c.x() - half, c.y() + 1), QPointF(c.x() + half, c.y() + 1));
  }
  painter.restore();
}

}  // namespace pianzhou::ui::look
