// GBK bytes to and from QString, for the framework's own use at the border
// between the program's texts and Qt's widgets. Qt 6 has no GBK codec, so this
// goes through ICU's "windows-936" converter.
#pragma once

#include <QString>
#include <string_view>

#include "text_utils/gbk_text.h"

namespace pianzhou::ui {

// Invalid or incomplete GBK sequences become U+FFFD.
QString to_qstring(std::string_view gbk);
inline QString to_qstring(const GbkText& gbk) { return to_qstring(gbk.view()); }
// Characters that GBK cannot hold become "?", as the system's own conversion
// does; the text ends before a U+0000.
GbkText to_gbk(const QString& text);

}  // namespace pianzhou::ui
