// Catches what would go to the desktop's handler of a URL scheme, so a window
// test opens nothing outside and can see what would have been opened.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <initializer_list>
#include <vector>

namespace pianzhou::testing {

class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  ~UrlCatcher() override { release(); }

  // From now on every URL of these schemes comes here instead.
  void catch_schemes(std::initializer_list<const char*> schemes);
  // The desktop's handlers again; `opened` stays as it is.
  void release();

  std::vector<QString> opened;  // fully encoded, in order

 public slots:
  void open(const QUrl& url) { opened.push_back(url.toString(QUrl::FullyEncoded)); }

 private:
  std::vector<QString> schemes_;
};

}  // namespace pianzhou::testing
