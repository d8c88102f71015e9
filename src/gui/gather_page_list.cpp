// The item list's own operations: delete, clear, the right-click menu, copy and open.
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QTableView>

#include "gui/gather_page.hpp"
#include "gui/item_list_model.hpp"
#include "gui/prompts.hpp"
#include "gui/qt_text.hpp"
#include "gui/session.hpp"

namespace tessaly {

// Builds the right-click menu; the delete, keep-failed and remove-duplicates actions are kept in
// members so that applyBatchState can disable them while a run is going.
void GatherPage::buildListMenu() {
  listMenu_ = new QMenu(QStringLiteral("列表菜单"), this);
  listMenu_->setObjectName(QStringLiteral("列表菜单"));
  // Captions are UTF-8 literals, and each action is returned so that a caller can keep it.
  auto add = [this](const char* caption, auto handler) {
    QAction* action = listMenu_->addAction(QString::fromUtf8(caption));
    connect(action, &QAction::triggered, this, handler);
    return action;
  };
  add("导出宝贝列表", [this] { exportList(); });
  add("用IE打开宝贝链接", [this] { openItemLink(); });
  add("用EXCEL打开宝贝列表", [this] { openListInSpreadsheet(); });
  listMenu_->addSeparator();
  // copyCell reads column 0 as the title and any other column as the address, so 2 copies the
  // address.
  add("复制宝贝地址", [this] { copyCell(2); });
  add("复制宝贝名称", [this] { copyCell(0); });
  deleteSelectedAction_ = add("删除选中宝贝", [this] { deleteSelected(); });
  listMenu_->addSeparator();
  keepFailedAction_ = add("只保留失败的宝贝", [this] { keepFailedRows(); });
  removeDuplicatesAction_ = add("删除重复宝贝", [this] { removeDuplicateRows(); });
}

void GatherPage::updateCount(int count) {
  countLabel_->setText(QString::number(count));
}

// Gives -1 without a current index, and model_->row(-1) then returns an empty row.
int GatherPage::currentRow() const {
  const QModelIndex current = listView_->selectionModel()->currentIndex();
  return current.isValid() ? current.row() : -1;
}

void GatherPage::deleteSelected() {
  // Exactly the rows the user selected, even when titles repeat.
  model_->applyPending();
  // The first flush makes the model's row numbers match the list's, so the indexes passed to erase
  // name the rows the user sees; the second flush shows the result.
  std::vector<int> rows;
  for (const QModelIndex& index : listView_->selectionModel()->selectedRows())
    rows.push_back(index.row());
  if (!rows.empty()) session_.items.erase(std::move(rows));
  model_->applyPending();
  updateCount(model_->rowCount());
}

void GatherPage::clearList() {
  session_.items.clear();
  model_->applyPending();
  updateCount(model_->rowCount());
}

void GatherPage::openItemLink() {
  // Without a current row the address is empty, and the desktop is handed nothing.
  prompts_.openExternally(QUrl(fromGbk(model_->row(currentRow()).address)));
}

// With no current row, this puts empty text on the clipboard.
void GatherPage::copyCell(int column) {
  const ItemRow row = model_->row(currentRow());
  QApplication::clipboard()->setText(fromGbk(column == 0 ? row.title : row.address));
}

void GatherPage::keepFailedRows() {
  std::vector<ItemRow> rows = runner_->retryableRows();
  if (rows.empty()) {
    prompts_.message(this, QStringLiteral("提示"), QStringLiteral("上次生成没有失败的宝贝！"));
    return;
  }
  session_.items.clear();
  // appendAll gets a copy because rows is needed afterwards.
  session_.items.appendAll(rows);
  model_->applyPending();
  updateCount(model_->rowCount());
  // startBatch compares the list's snapshot with retryRows_; while they match, the next start
  // retries these rows in the package they failed in.
  retryRows_ = std::move(rows);
  prompts_.message(
      this, QStringLiteral("提示"),
      QStringLiteral("已保留 %1 个失败的宝贝，点击“生成数据包”重新下载。").arg(retryRows_.size()));
}

void GatherPage::removeDuplicateRows() {
  // The count is shown even when it is zero.
  const int removed = session_.items.removeDuplicates();
  model_->applyPending();
  updateCount(model_->rowCount());
  prompts_.message(this, QStringLiteral("提示"),
                   QStringLiteral("已删除 %1 个重复宝贝！").arg(removed));
}

}  // namespace tessaly
