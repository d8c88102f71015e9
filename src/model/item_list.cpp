#include "model/item_list.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace tessaly {

bool isItemId(std::string_view text) {
  return !text.empty() && text.size() <= 20 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void ItemList::notify(const ItemListChange& change) {
  for (const auto& [id, observer] : observers_) observer(change);
}

int ItemList::append(ItemRow row) {
  std::lock_guard lock(mutex_);
  std::vector<ItemRow>& rows = mutableRows();
  const int index = static_cast<int>(rows.size());
  // Without observers the row moves in: nothing else needs a copy.
  if (observers_.empty()) {
    rows.push_back(std::move(row));
    return index;
  }
  rows.push_back(row);
  notify({.kind = ItemListChange::Kind::Appended, .index = index, .rows = {std::move(row)}});
  return index;
}

void ItemList::appendAll(std::vector<ItemRow> rows) {
  if (rows.empty()) return;
  std::lock_guard lock(mutex_);
  std::vector<ItemRow>& kept = mutableRows();
  const int index = static_cast<int>(kept.size());
  if (observers_.empty()) {
    // An empty list takes the rows' table itself: a long list read from a file is never
    // held twice, not even for a moment.
    if (kept.empty())
      kept = std::move(rows);
    else
      kept.insert(kept.end(), std::make_move_iterator(rows.begin()),
                  std::make_move_iterator(rows.end()));
    return;
  }
  kept.insert(kept.end(), rows.begin(), rows.end());
  notify({.kind = ItemListChange::Kind::Appended, .index = index, .rows = std::move(rows)});
}

ItemRow ItemList::row(int index) const {
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= static_cast<int>(rows_->size())) return {};
  return (*rows_)[static_cast<std::size_t>(index)];
}

int ItemList::count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(rows_->size());
}

std::vector<ItemRow>& ItemList::mutableRows() {
  // The first change after a snapshot copies once, and the snapshot stays as it was;
  // when its holders have all let it go there is nothing to copy. (Nobody can take it
  // again meanwhile: a snapshot is only given out under the same lock.)
  if (shared_ && rows_.use_count() > 1) rows_ = std::make_shared<std::vector<ItemRow>>(*rows_);
  shared_ = false;
  return *rows_;
}

std::shared_ptr<const std::vector<ItemRow>> ItemList::sharedSnapshot() const {
  std::lock_guard lock(mutex_);
  shared_ = true;
  return rows_;
}

std::vector<ItemRow> ItemList::snapshot() const {
  std::lock_guard lock(mutex_);
  return (*rows_);
}

void ItemList::erase(std::vector<int> indexes) {
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  std::lock_guard lock(mutex_);
  const int size = static_cast<int>(rows_->size());
  std::erase_if(indexes, [size](int index) { return index < 0 || index >= size; });
  removeRows(indexes);
}

int ItemList::removeDuplicates() {
  std::lock_guard lock(mutex_);
  std::unordered_set<std::string_view> seen;
  seen.reserve(rows_->size());
  std::vector<int> repeats;
  for (std::size_t i = 0; i < rows_->size(); ++i) {
    const std::string& id = (*rows_)[i].id;
    if (!id.empty() && !seen.insert(id).second) repeats.push_back(static_cast<int>(i));
  }
  removeRows(repeats);
  return static_cast<int>(repeats.size());
}

void ItemList::removeRows(const std::vector<int>& ascending) {
  if (ascending.empty()) return;
  std::vector<ItemRow>& rows = mutableRows();
  // One pass: each kept row moves down over the removed ones before it.
  std::size_t next = 0, kept = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (next < ascending.size() && static_cast<std::size_t>(ascending[next]) == i) {
      ++next;
      continue;
    }
    if (kept != i) rows[kept] = std::move(rows[i]);
    ++kept;
  }
  rows.resize(kept);
  if (observers_.empty()) return;
  // A few rows are reported one by one, from the highest index down so that each index is
  // valid when it is reported; many rows are one replacement, which a view takes in one
  // step where removing row after row would cost it a pass over the rest each time.
  if (ascending.size() <= kRemovedOneByOne) {
    for (auto it = ascending.rbegin(); it != ascending.rend(); ++it)
      notify({.kind = ItemListChange::Kind::Removed, .index = *it});
  } else {
    notify({.kind = ItemListChange::Kind::Replaced, .rows = rows});
  }
}

void ItemList::clear() {
  std::lock_guard lock(mutex_);
  rows_ = std::make_shared<std::vector<ItemRow>>();  // a snapshot keeps the old rows
  shared_ = false;
  if (!observers_.empty()) notify({.kind = ItemListChange::Kind::Cleared});
}

bool ItemList::setCell(int index, int column, const std::string& text) {
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= static_cast<int>(rows_->size()) || column < 0 || column > 3)
    return false;
  ItemRow& r = mutableRows()[static_cast<std::size_t>(index)];
  std::string* cells[] = {&r.title, &r.price, &r.address, &r.id};
  *cells[column] = text;
  if (!observers_.empty())
    notify({.kind = ItemListChange::Kind::CellChanged,
            .index = index,
            .column = column,
            .text = text});
  return true;
}

int ItemList::addObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  const int id = nextObserverId_++;
  observers_.emplace_back(id, std::move(observer));
  // A new observer starts from the current rows.
  observers_.back().second({.kind = ItemListChange::Kind::Replaced, .rows = (*rows_)});
  return id;
}

void ItemList::removeObserver(int id) {
  std::lock_guard lock(mutex_);
  std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

}  // namespace tessaly
