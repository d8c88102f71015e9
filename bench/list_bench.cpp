// The list's bulk edits at the sizes a whole-shop crawl reaches: removing the duplicates
// of an 80,000-row list (half of them repeats) and deleting 40,000 selected rows, with an
// observer that mirrors every change into a copy of its own, as the window's table does.
// Goal: under 1 s each. Beside them, the same edits on a bare vector (one pass of
// erase_if), the floor for any list that must also tell its observers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_goals.hpp"
#include "model/item_list.hpp"

namespace {

using namespace tessaly;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 80000;

std::vector<ItemRow> rows() {
  std::vector<ItemRow> out;
  out.reserve(kRows);
  for (int i = 0; i < kRows; ++i)
    out.push_back(
        {"2012新款韩版修身长袖连衣裙 " + std::to_string(i), std::to_string(19 + i % 480),
         "http://item.taobao.com/item.htm?id=" + std::to_string(37000000000LL + i % (kRows / 2)),
         std::to_string(37000000000LL + i % (kRows / 2))});
  return out;
}

template <typename Work>
double seconds(Work work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds for `edit` on a fresh list whose observer mirrors it.
template <typename Edit>
double timedOnList(const std::vector<ItemRow>& start, Edit edit, std::size_t& left) {
  ItemList list;
  list.appendAll(start);
  std::vector<ItemRow> mirror;
  list.addObserver([&](const ItemListChange& c) {
    switch (c.kind) {
      case ItemListChange::Kind::Appended:
        mirror.insert(mirror.end(), c.rows.begin(), c.rows.end());
        break;
      case ItemListChange::Kind::Removed:
        mirror.erase(mirror.begin() + c.index);
        break;
      case ItemListChange::Kind::Replaced:
        mirror = c.rows;
        break;
      case ItemListChange::Kind::Cleared:
        mirror.clear();
        break;
      case ItemListChange::Kind::CellChanged:
        break;
    }
  });
  const double s = seconds([&] { edit(list); });
  left = mirror.size() == static_cast<std::size_t>(list.count()) ? mirror.size() : 0;
  return s;
}

}  // namespace

int main() {
  const std::vector<ItemRow> start = rows();
  std::vector<int> selected;  // every other row, as a user's selection arrives: any order
  for (int i = kRows - 1; i >= 0; i -= 2) selected.push_back(i);

  bench::Goals goals;
  bool ok = true;
  for (int round = 0; round < 3; ++round) {
    std::size_t left = 0;
    const double dedupe = timedOnList(
        start, [](ItemList& l) { l.removeDuplicates(); }, left);
    ok = ok && left == kRows / 2;
    const double erase = timedOnList(
        start, [&](ItemList& l) { l.erase(selected); }, left);
    ok = ok && left == kRows / 2;

    std::vector<ItemRow> bare = start;
    const double bareDedupe = seconds([&] {
      std::unordered_set<std::string> seen;
      std::erase_if(bare, [&](const ItemRow& r) { return !seen.insert(r.id).second; });
    });
    std::printf(
        "%d rows, observer mirroring: remove duplicates %.3f s (goal < 1 s%s), delete %zu "
        "selected rows %.3f s (goal < 1 s%s); a bare vector's one-pass dedupe %.3f s\n",
        kRows, dedupe, goals.mark(dedupe < 1), selected.size(), erase, goals.mark(erase < 1),
        bareDedupe);
  }
  if (!ok) std::printf("a mirror did not end with the list's rows\n");
  return goals.exitCode(ok);
}
