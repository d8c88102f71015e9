/*
 * Builds a non-modal top-level window from a BatchSummary: a bold heading and the counts, optional
 * lines for held items, picture failures, check findings and an unwritten package, then a capped
 * failure list and three buttons whose clicks are passed on as the window's signals. caption() and
 * the heading both rest on anythingFailed, so the title and the first line always agree. The
 * window deletes itself when closed and places itself at the bottom right of the primary screen's
 * free area.
 */
#include "gui/summary_window.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/qt_text.hpp"

namespace tessaly {

namespace {

// Check findings count as failures here, so a written package with findings is titled 复制完成（有失败）！
// and gets the failure list, although the retry button below does not count them.
bool anythingFailed(const BatchSummary& s) {
  return s.failureCount > 0 || s.pictureFailureCount > 0 || s.checkFindings > 0;
}

}  // namespace

QString SummaryWindow::caption(const BatchSummary& summary) {
  // An unwritten package outranks every count: the caption says 未完成 even when nothing failed.
  if (!summary.written) return QStringLiteral("复制未完成！");
  return anythingFailed(summary) ? QStringLiteral("复制完成（有失败）！")
                                 : QStringLiteral("复制完成！");
}

SummaryWindow::SummaryWindow(const BatchSummary& summary, QWidget* parent)
    : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("SummaryWindow"));
  // The window frees itself on close, so whoever holds its pointer must not use it after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(caption(summary));

  auto label = [this](const char* name, const QString& text) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::fromUtf8(name));
    return l;
  };
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 14, 14, 14);
  const QString first = !summary.written          ? QStringLiteral("复制未完成：")
                        : anythingFailed(summary) ? QStringLiteral("复制已经完成（有失败）：")
                                                  : QStringLiteral("复制已经完成：");
  auto* heading = label("透明标签1", first);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  layout->addWidget(heading);
  layout->addWidget(label("透明标签4", QStringLiteral("下载总数： %1").arg(summary.itemTotal)));
  layout->addWidget(label("透明标签2", QStringLiteral("成功下载： %1").arg(summary.successCount)));
  layout->addWidget(label("透明标签3", QStringLiteral("下载失败： %1").arg(summary.failureCount)));
  // Held items are the user's own rules at work: counted apart from failures, each named.
  if (summary.heldCount > 0) {
    QLabel* held = label("暂不写入", QStringLiteral("暂不写入： %1").arg(summary.heldCount));
    QStringList reasons;
    for (const ItemOutcome& item : summary.held)
      reasons << fromGbk(item.itemId) + QStringLiteral("：") + fromGbk(item.reason);
    held->setToolTip(reasons.join(QLatin1Char('\n')));
    layout->addWidget(held);
  }
  if (summary.pictureFailureCount > 0)
    layout->addWidget(
        label("图片失败", QStringLiteral("图片失败： %1").arg(summary.pictureFailureCount)));
  // Findings are shown only for a written package, and the tooltip carries the check's verdict
  // text.
  if (summary.written && summary.checkFindings > 0) {
    QLabel* check =
        label("检查问题", QStringLiteral("检查发现问题： %1").arg(summary.checkFindings));
    check->setToolTip(fromGbk(summary.checkVerdict));
    layout->addWidget(check);
  }
  if (!summary.written) {
    QLabel* unwritten =
        label("没有写入", QStringLiteral("数据包没有写入：") + fromGbk(summary.writeError));
    unwritten->setStyleSheet(QStringLiteral("color: #c00000;"));
    unwritten->setWordWrap(true);
    layout->addWidget(unwritten);
  }

  // The list also appears for an unwritten package with no failures, and that list may then have
  // no rows at all.
  if (anythingFailed(summary) || !summary.written) {
    // What failed, item by item and picture by picture, as far as a list stays readable.
    failureList_ = new QTreeWidget(this);
    failureList_->setObjectName(QStringLiteral("失败列表"));
    failureList_->setRootIsDecorated(false);
    failureList_->setHeaderLabels({QStringLiteral("行"), QStringLiteral("宝贝 ID"),
                                   QStringLiteral("标题"), QStringLiteral("原因")});
    int listed = 0;
    // listed goes up on every call, including those past kListedRows, so after the loops it can be
    // larger than the cap; the overflow check below clamps it with std::min.
    auto add = [&](int row, const std::string& id, const std::string& title, const QString& why) {
      if (listed++ >= kListedRows) return;
      // A finding on the file itself has no row.
      auto* entry = new QTreeWidgetItem(failureList_, {row > 0 ? QString::number(row) : QString(),
                                                       fromGbk(id), fromGbk(title), why});
      entry->setToolTip(3, why);
    };
    for (const ItemOutcome& item : summary.failures)
      add(item.row, item.itemId, item.title, fromGbk(item.reason));
    for (const ListedPictureFailure& p : summary.listedPictureFailures)
      add(p.row, p.itemId, p.title,
          QStringLiteral("图片：") + fromGbk(p.picture.reason) + QStringLiteral("（") +
              fromGbk(p.picture.address) + QStringLiteral("）"));
    // What the check found on the other items, named the same way.
    for (const ListedFinding& f : summary.listedFindings)
      add(f.row, f.itemId, f.title,
          (f.warning ? QStringLiteral("检查提醒：") : QStringLiteral("检查：")) + fromGbk(f.text));
    // all is taken from the summary's totals, not from the listed vectors. For example,
    // failures.size() 350 with no other entries gives 350 calls and 300 rows; min(350, 300) is
    // 300, and the last row reads 另有 50 项.
    const int all = static_cast<int>(summary.failures.size()) + summary.pictureFailureCount +
                    summary.otherFindings;
    if (all > std::min(listed, kListedRows))
      new QTreeWidgetItem(failureList_, {QString(), QString(), QString(),
                                         QStringLiteral("……另有 %1 项，见报告 %2")
                                             .arg(all - std::min(listed, kListedRows))
                                             .arg(fromPathText(summary.reportPath))});
    // Fixed widths apply to 行, ID and 标题; the 原因 column keeps the header's default, and each full
    // reason is in its tooltip.
    failureList_->header()->resizeSection(0, 48);
    failureList_->header()->resizeSection(1, 110);
    failureList_->header()->resizeSection(2, 220);
    layout->addWidget(failureList_, 1);
  }

  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* name, const QString& text, bool enabled) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromUtf8(name));
    b->setEnabled(enabled);
    buttons->addWidget(b);
    return b;
  };
  QPushButton* retry =
      button("重试失败", QStringLiteral("重试失败的宝贝"),
             summary.written && (summary.failureCount > 0 || summary.pictureFailureCount > 0));
  QPushButton* keep =
      button("只保留失败", QStringLiteral("只保留失败的宝贝"), summary.failureCount > 0);
  QPushButton* folder = button("打开文件夹", QStringLiteral("打开文件夹"), true);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  connect(retry, &QPushButton::clicked, this, &SummaryWindow::retryRequested);
  connect(keep, &QPushButton::clicked, this, &SummaryWindow::keepFailedRequested);
  connect(folder, &QPushButton::clicked, this, &SummaryWindow::openFolderRequested);

  // At the bottom right of the screen's free area, clear of panels and docks.
  resize(failureList_ ? QSize(640, 420) : sizeHint());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // The window shrinks to the free area first, so the move below cannot push it past the left or
    // top edge.
    resize(std::min(width(), area.width()), std::min(height(), area.height()));
    // The 10 and 30 pixel gaps keep the window off the right and bottom edges. For an area of
    // 1920×1040 at 0,0 and a 640×420 window, x = 1920−640−10 = 1270 and y = 1040−420−30 = 590.
    move(std::max(area.left(), area.right() + 1 - width() - 10),
         std::max(area.top(), area.bottom() + 1 - height() - 30));
  }
}

}  // namespace tessaly
