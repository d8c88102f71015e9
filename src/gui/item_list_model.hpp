#pragma once
// The item list as the table view shows it: a model over the core ItemList.
//
// The list changes on many threads (crawlers, the gatherer, the window). Its observer
// queues every change, in the order the list made them, and the UI thread applies them
// to the model's own copy in batches, so the view never reads the list while another
// thread changes it.
#include <QAbstractTableModel>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/item_list.hpp"

namespace tessaly {

class ItemListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Column headers and default widths: 名称 230, 价格 70, 宝贝地址 140, ID 110.
  static constexpr int kColumns = 4;
  static int columnWidth(int column);
  // A title as the list shows it: the HTML entities of plain text read as characters.
  static QString shownTitle(const QString& title);

  explicit ItemListModel(ItemList& items, QObject* parent = nullptr);
  ~ItemListModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The model's copy of row `row` (GBK); empty when there is none.
  ItemRow row(int row) const;
  // Marks the rows of these item ids as failed in the last run, with the reason as their
  // tooltip (GBK ids and reasons); an empty map clears the marks.
  void setFailures(std::unordered_map<std::string, std::string> reasonById);
  // Applies every change queued so far (the UI thread does this on its own; tests and
  // handlers that need the model current call it directly).
  void applyPending();

 signals:
  // The number of rows changed.
  void countChanged(int count);

 private:
  void apply(const ItemListChange& change);

  ItemList& items_;
  int observerId_ = 0;
  std::mutex pendingMutex_;
  std::deque<ItemListChange> pending_;
  std::vector<ItemRow> rows_;
  std::unordered_map<std::string, std::string> failures_;  // item id -> reason (GBK)
};

}  // namespace tessaly
