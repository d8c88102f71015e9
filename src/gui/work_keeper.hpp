#pragma once
// The list, the save path and the list's column widths the user works with, kept in the run
// directory as they change (at most once a second, each file replaced in one step) and brought back
// at the next start, so that a restart, a crash or a power cut costs neither; an unfinished run in
// the package's folder is then one 生成数据包 away.
#include <QObject>
#include <QTimer>
#include <string>

namespace tessaly {

class GatherPage;
struct Session;

class WorkKeeper : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDelayMs = 1000;

  WorkKeeper(Session& session, GatherPage& page, QObject* parent = nullptr);
  ~WorkKeeper() override;

  // At start: the kept save path and list, when there are any. Returns the number of rows
  // that came back.
  int restore();
  // Writes the current list and save path now.
  void saveNow();
  // Writes what is pending and stops following the page (before the page goes).
  void close();

  static std::string listPath(const std::string& runDirectory);      // GBK
  static std::string savePathFile(const std::string& runDirectory);  // GBK
  static std::string columnsFile(const std::string& runDirectory);   // GBK

 private:
  void schedule();

  Session& session_;
  GatherPage& page_;
  QTimer timer_;
  bool restoring_ = false;
  bool closed_ = false;
};

}  // namespace tessaly
