/*
 * Each function uses UTF-8 as the bridge: Qt's std::string conversion on one side and the core's
 * GBK or path-text conversion on the other.
 */
#include "gui/qt_text.hpp"

#include "support/gbk.hpp"

namespace tessaly {

QString fromGbk(const std::string& gbkText) {
  return QString::fromStdString(gbkToUtf8(gbkText));
}

std::string toGbk(const QString& text) {
  return utf8ToGbk(text.toStdString());
}

QString fromPathText(const std::string& pathText) {
  return QString::fromStdString(pathTextToUtf8(pathText));
}

std::string toPathText(const QString& path) {
  return utf8ToPathText(path.toStdString());
}

}  // namespace tessaly
