#pragma once
// The summary of a finished batch, shown at the bottom right of the screen without
// blocking the window. It says 完成 only when nothing failed: beside the three counts it
// names the failed pictures, the problems the check found and a package that was not
// written, lists what failed, and offers what to do next.
#include <QWidget>

#include "run/batch_runner.hpp"

class QPushButton;
class QTreeWidget;

namespace tessaly {

class SummaryWindow : public QWidget {
  Q_OBJECT

 public:
  // Rows of the failure list at most; the report names the rest.
  static constexpr int kListedRows = 300;

  explicit SummaryWindow(const BatchSummary& summary, QWidget* parent = nullptr);

  // "复制完成！", "复制完成（有失败）！" or "复制未完成！" for this summary.
  static QString caption(const BatchSummary& summary);

  QTreeWidget* failureList() const { return failureList_; }

 signals:
  void retryRequested();       // 重试失败的宝贝
  void keepFailedRequested();  // 只保留失败的宝贝
  void openFolderRequested();  // 打开文件夹

 private:
  QTreeWidget* failureList_ = nullptr;
};

}  // namespace tessaly
