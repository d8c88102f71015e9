#pragma once
// The one crossing between the core's GBK texts and Qt's strings.
#include <QString>
#include <string>

namespace tessaly {

QString fromGbk(const std::string& gbkText);
std::string toGbk(const QString& text);
// A path between the window and the core: the core's path text keeps the characters GBK
// cannot hold (see utf8ToPathText), so the file the user picked is the file opened.
QString fromPathText(const std::string& pathText);
std::string toPathText(const QString& path);

}  // namespace tessaly
