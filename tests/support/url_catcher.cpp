/*
 * Registers this object's open slot as the desktop handler for each given scheme and remembers the
 * schemes, so release unregisters exactly those.
 */
#include "support/url_catcher.h"

#include <QDesktopServices>

namespace pianzhou::testing {

void UrlCatcher::catch_schemes(std::initializer_list<const char*> schemes) {
  for (const char* scheme : schemes) {
    schemes_.push_back(QString::fromLatin1(scheme));
    QDesktopServices::setUrlHandler(schemes_.back(), this, "open");
  }
}

void UrlCatcher::release() {
  for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
  schemes_.clear();
}

}  // namespace pianzhou::testing
