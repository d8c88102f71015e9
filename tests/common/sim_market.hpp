#pragma once
// The simulated marketplace with what a run needs beside it: a fresh folder for the
// package, the program state pointed at the simulator (addresses, key list, save path)
// and the catalogue's items as the gatherer lists them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/temp_folder.hpp"
#include "model/endpoints.hpp"
#include "model/item_list.hpp"
#include "model/program_state.hpp"
#include "model/save_target.hpp"
#include "openapi/key_list.hpp"
#include "sim_server.hpp"
#include "support/gbk.hpp"

namespace tessaly::testing {

class SimMarket {
 public:
  explicit SimMarket(sim::SimOptions options = {}) : server(std::move(options)) {}

  // The simulator's addresses (valid once it has started).
  Endpoints endpoints() const {
    Endpoints e;
    e.itemHost = server.hosts().item;
    e.mallItemHost = server.hosts().mall;
    e.apiGateway = "http://" + server.host("gw");
    e.vendorService = "http://" + server.host("vendor");
    return e;
  }

  // Starts the simulator and points `state` at it: its addresses, the key list its vendor
  // service serves (every key, rotation from the first) and `pkg.csv` in the folder.
  ::testing::AssertionResult start(ProgramState& state) {
    if (!server.start()) return ::testing::AssertionFailure() << "the simulator did not start";
    state.endpoints = endpoints();
    state.appKeys = loadKeyList(state.endpoints.vendorService + "/kvrt_api/");
    if (state.appKeys.empty() || state.appKeys.size() != server.catalogue().keys().size())
      return ::testing::AssertionFailure()
             << state.appKeys.size() << " of " << server.catalogue().keys().size() << " keys";
    state.nextKeyIndex = 1;
    state.saveTarget = SaveTarget(savePath());
    return ::testing::AssertionSuccess();
  }

  // Where a run writes its package unless a test chooses another path.
  std::string savePath() const { return folder.path() + "/pkg.csv"; }

  std::string itemAddress(const sim::Item& item) const {
    return "http://" + server.hosts().item + "/item.htm?id=" + item.id;
  }
  // A catalogue item as the gatherer lists it: the title as its page shows it.
  ItemRow row(const sim::Item& item) const {
    return {utf8ToGbk(sim::htmlEscape(item.title)), item.price, itemAddress(item), item.id};
  }
  // The catalogue's items at `indexes`.
  std::vector<ItemRow> rowsAt(const std::vector<int>& indexes) const {
    std::vector<ItemRow> out;
    for (int i : indexes)
      out.push_back(row(server.catalogue().items().at(static_cast<std::size_t>(i))));
    return out;
  }
  // The catalogue's first `count` items.
  std::vector<ItemRow> firstRows(int count) const {
    std::vector<int> indexes;
    for (int i = 0; i < count; ++i) indexes.push_back(i);
    return rowsAt(indexes);
  }

  sim::SimServer server;
  TempFolder folder;
};

}  // namespace tessaly::testing
