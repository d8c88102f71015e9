/*
 * Keeps the page's item list, save path and column widths in three files under the run directory's
 * work folder. Each list change, save-path change or column resize starts a one-second single-shot
 * timer, so a burst of changes costs one write. saveNow writes all three files; restore reads them
 * back at start without scheduling writes. close writes anything pending and cuts the connections
 * to the page.
 */
#include "gui/work_keeper.hpp"

#include <QHeaderView>
#include <QStringList>
#include <QTableView>

#include "gui/gather_page.hpp"
#include "gui/item_list_model.hpp"
#include "gui/qt_text.hpp"
#include "gui/session.hpp"
#include "model/list_file.hpp"
#include "support/file_io.hpp"
#include "support/text.hpp"

namespace tessaly {

std::string WorkKeeper::listPath(const std::string& runDirectory) {
  return runDirectory + "/work/list.txt";
}

std::string WorkKeeper::savePathFile(const std::string& runDirectory) {
  return runDirectory + "/work/save_path.txt";
}

std::string WorkKeeper::columnsFile(const std::string& runDirectory) {
  return runDirectory + "/work/columns.txt";
}

WorkKeeper::WorkKeeper(Session& session, GatherPage& page, QObject* parent)
    : QObject(parent), session_(session), page_(page) {
  timer_.setSingleShot(true);
  timer_.setInterval(kDelayMs);
  connect(&timer_, &QTimer::timeout, this, &WorkKeeper::saveNow);
  ItemListModel* model = page_.model();
  connect(model, &QAbstractItemModel::rowsInserted, this, &WorkKeeper::schedule);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &WorkKeeper::schedule);
  connect(model, &QAbstractItemModel::modelReset, this, &WorkKeeper::schedule);
  connect(model, &QAbstractItemModel::dataChanged, this, &WorkKeeper::schedule);
  connect(&page_, &GatherPage::savePathChanged, this, &WorkKeeper::schedule);
  connect(page_.listView()->horizontalHeader(), &QHeaderView::sectionResized, this,
          &WorkKeeper::schedule);
}

WorkKeeper::~WorkKeeper() {
  close();
}

void WorkKeeper::close() {
  if (closed_) return;
  // A pending change is written before closed_ is set, because saveNow does nothing once the
  // keeper is closed.
  if (timer_.isActive()) saveNow();
  closed_ = true;
  timer_.stop();
  // Drops the connections from this object's signals and from the page, its model and the list
  // header, so no later signal reaches the keeper.
  disconnect();
  page_.disconnect(this);
  page_.model()->disconnect(this);
  page_.listView()->horizontalHeader()->disconnect(this);
}

void WorkKeeper::schedule() {
  // A running timer is left alone: changes made within the second join the write already pending
  // instead of pushing it back.
  if (!restoring_ && !closed_ && !timer_.isActive()) timer_.start();
}

void WorkKeeper::saveNow() {
  timer_.stop();
  if (closed_) return;
  const std::string& dir = session_.runDirectory;
  // Without the work folder nothing is written; the next change schedules another try.
  if (!makeDirectories(dir + "/work")) return;
  // A list or path that cannot be kept costs only the restore; the work itself goes on.
  // The list as it is, without a copy: a change made while it is written copies it then.
  exportItemListFile(listPath(dir), *session_.items.sharedSnapshot());
  writeWholeFileAtomically(savePathFile(dir), session_.state.saveTarget.packagePath(),
                           AtLink::ReplaceIt);
  std::string widths;
  for (int c = 0; c < ItemListModel::kColumns; ++c)
    widths += (c ? "," : "") + std::to_string(page_.listView()->columnWidth(c));
  writeWholeFileAtomically(columnsFile(dir), widths, AtLink::ReplaceIt);
}

int WorkKeeper::restore() {
  const std::string& dir = session_.runDirectory;
  // restoring_ stops setSavePath, replaceList and setColumnWidth from scheduling a write of what
  // was just read.
  restoring_ = true;
  if (const std::optional<std::string> path = readWholeFile(savePathFile(dir));
      path && !trimBlanks(*path).empty())
    page_.setSavePath(fromPathText(*path));
  int restored = 0;
  // An empty or unreadable list file leaves the page's list as it is, and restore returns 0.
  if (std::optional<std::vector<ItemRow>> rows = importItemListFile(listPath(dir));
      rows && !rows->empty()) {
    restored = static_cast<int>(rows->size());
    page_.replaceList(std::move(*rows));
  }
  // The user's column widths, when they are sane.
  if (const std::optional<std::string> widths = readWholeFile(columnsFile(dir))) {
    const QStringList parts = QString::fromStdString(*widths).split(QLatin1Char(','));
    for (int c = 0; c < ItemListModel::kColumns && c < parts.size(); ++c) {
      bool ok = false;
      const int w = parts[c].trimmed().toInt(&ok);
      // Each column is checked on its own: a part that is not a number or lies outside 16..4000 is
      // skipped, and parts beyond kColumns are ignored.
      if (ok && w >= 16 && w <= 4000) page_.listView()->setColumnWidth(c, w);
    }
  }
  restoring_ = false;
  return restored;
}

}  // namespace tessaly
