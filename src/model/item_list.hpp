#pragma once
// The gathered items: rows of four texts in insertion order, shared by the gatherer's
// threads, the package workers and the window. Thread-safe; every change is one step.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

struct ItemRow {
  std::string title;
  std::string price;
  std::string address;
  std::string id;
  bool operator==(const ItemRow&) const = default;
};

// An item id as the platform gives them: 1 to 20 decimal digits. Anything else would
// reach the signed request or a folder name with bytes of a page's choosing.
bool isItemId(std::string_view text);

// What changed. Observers run on the thread that made the change, inside the change's
// step (so they see changes in order); they must not call back into the list.
struct ItemListChange {
  enum class Kind { Appended, Removed, Cleared, CellChanged, Replaced };
  Kind kind = Kind::Appended;
  int index = 0;                // Appended: first new row; Removed, CellChanged: the row
  std::vector<ItemRow> rows{};  // Appended: the new rows; Replaced: all rows now
  int column = 0;               // CellChanged: 0 title, 1 price, 2 address, 3 id
  std::string text{};           // CellChanged: the new text
};

class ItemList {
 public:
  using Observer = std::function<void(const ItemListChange&)>;

  // Appends a row with its four cells; returns its index.
  int append(ItemRow row);
  // The rows of an imported list, appended in order as one step.
  void appendAll(std::vector<ItemRow> rows);
  // Row `index`; an empty row when there is none.
  ItemRow row(int index) const;
  int count() const;
  std::vector<ItemRow> snapshot() const;
  // The same rows without a copy: they are shared until the list next changes, which
  // then copies them once. A run holds its rows this way from start to end.
  std::shared_ptr<const std::vector<ItemRow>> sharedSnapshot() const;
  // More rows than this removed in one step are reported as one Replaced change.
  static constexpr std::size_t kRemovedOneByOne = 16;

  // Removes the rows at the given indexes (any order, duplicates ignored).
  void erase(std::vector<int> indexes);
  void clear();
  // Keeps the first row of each item id and removes the later ones (rows without an id
  // are kept: nothing says they repeat). Returns how many rows were removed.
  int removeDuplicates();
  bool setCell(int index, int column, const std::string& text);

  // Returns an id for removeObserver.
  int addObserver(Observer observer);
  void removeObserver(int id);

 private:
  void notify(const ItemListChange& change);
  // Removes the rows at these indexes (ascending, distinct, in range) and reports it.
  void removeRows(const std::vector<int>& ascending);
  // The rows for a change, copied first while a snapshot shares them.
  std::vector<ItemRow>& mutableRows();

  mutable std::mutex mutex_;
  std::shared_ptr<std::vector<ItemRow>> rows_ = std::make_shared<std::vector<ItemRow>>();
  mutable bool shared_ = false;  // a snapshot holds rows_: a change must copy them first
  std::vector<std::pair<int, Observer>> observers_;
  int nextObserverId_ = 1;
};

}  // namespace tessaly
