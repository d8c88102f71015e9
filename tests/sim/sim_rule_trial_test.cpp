// The simulator's shop for trying the listing rules: it adds to the catalogue and changes
// nothing of it, and its items give every rule something to do.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "package/item_record.hpp"
#include "rules/default_words.hpp"
#include "rules/description_cleanup.hpp"
#include "rules/word_scan.hpp"
#include "sim/sim_test_support.hpp"
#include "support/xml_document.hpp"

namespace tessaly::sim {
namespace {

using testing::get;
using testing::itemGetTarget;

TEST(RuleTrialShop, LeavesEveryOtherShopItemAndPictureAsItWas) {
  const Catalogue plain(CatalogueOptions{});
  CatalogueOptions withTrial;
  withTrial.ruleTrialShop = true;
  const Catalogue trial(withTrial);
  ASSERT_EQ(trial.shops().size(), plain.shops().size() + 1);
  EXPECT_EQ(trial.shops().back().number, 4);
  for (std::size_t i = 0; i < plain.items().size(); ++i) {
    const Item &a = plain.items()[i], &b = trial.items()[i];
    EXPECT_EQ(std::tie(a.id, a.title, a.price, a.num, a.descHtml, a.props, a.mainPictures),
              std::tie(b.id, b.title, b.price, b.num, b.descHtml, b.props, b.mainPictures));
    ASSERT_EQ(a.skus.size(), b.skus.size());
    for (std::size_t k = 0; k < a.skus.size(); ++k)
      EXPECT_EQ(std::tie(a.skus[k].price, a.skus[k].quantity, a.skus[k].skuId),
                std::tie(b.skus[k].price, b.skus[k].quantity, b.skus[k].skuId));
  }
  for (const Shop& shop : plain.shops())
    EXPECT_EQ(plain.expectedRows(shop), trial.expectedRows(*trial.shop(shop.number)));
}

class RuleTrialItems : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.start()); }
  // The item's answer from the gateway, at "item_get_response/item/".
  XmlDocument answer(const Item& item) {
    const KeyPair& key = sim.catalogue().keys().front();
    XmlDocument doc;
    EXPECT_TRUE(
        doc.loadBytes(get(sim, "gw", itemGetTarget(key.appKey, key.appSecret, item.id)).body));
    return doc;
  }
  SimServer sim{[] {
    SimOptions o;
    o.catalogue.ruleTrialShop = true;
    return o;
  }()};
};

TEST_F(RuleTrialItems, GiveEveryRuleSomethingToDo) {
  const Shop& shop = *sim.catalogue().shop(4);
  const std::vector<const Item*> items = sim.catalogue().listing(shop);
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[3]->id, "100400003000");

  // What the shop's pages show, as the gatherer lists it.
  const std::vector<ExpectedRow> listed =
      testing::crawlPage(get(sim, "shop4", "/search.htm?search=y").body);
  ASSERT_EQ(listed.size(), items.size());

  const WordList words = readWordList(defaultWordListText());
  struct Expect {
    const char* answerPrice;
    const char* pagePrice;
    bool noStock;
    bool words;
    bool contacts;
  } expected[] = {
      {"", "", true, false, false},               // no stock
      {"59.00", "59.00", false, true, true},      // SKUs at 59/69/79, words, contacts, a link
      {"59.00", "59.00", false, true, true},      // the same, a picture inside the link
      {"9999.00", "59.00", false, false, false},  // a decoy answer price
      {"399.00", "99.00", false, false, false},   // more than 3x the page's price
      {"59.00", "59.00", true, false, false},     // every SKU without stock
      {"59.00", "59.00", false, false, false},    // nothing for a rule to do
  };
  const std::string at = "item_get_response/item/";
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    const XmlDocument doc = answer(*items[i]);
    if (*expected[i].answerPrice) {
      EXPECT_EQ(doc.textAt(at + "price"), expected[i].answerPrice);
      EXPECT_EQ(listed[i].price, expected[i].pagePrice);
    }
    int stock = std::stoi(doc.textAt(at + "num"));
    std::set<std::string> skuPrices;
    for (int k = 1; k <= doc.childCount(at + "skus"); ++k) {
      stock += std::stoi(doc.textAt(at + "skus/@" + std::to_string(k) + "/quantity"));
      skuPrices.insert(doc.textAt(at + "skus/@" + std::to_string(k) + "/price"));
    }
    EXPECT_EQ(stock == 0, expected[i].noStock);
    if (i == 1 || i == 2) {
      EXPECT_EQ(skuPrices.size(), 3u);
    }

    const std::string title = doc.textAt(at + "title");
    EXPECT_EQ(scanTitle(title, words, WordsMode::Flag).hits.empty(), !expected[i].words) << title;
    CleanupCounts counts;
    cleanDescription(decodeDescription(doc.textAt(at + "desc")), {true, true, {}}, counts);
    if (expected[i].contacts) {
      EXPECT_EQ(counts.links, 1);
      EXPECT_GE(counts.qq, 1);
      EXPECT_GE(counts.wechat, 1);
      EXPECT_GE(counts.phones, 2);
    } else {
      EXPECT_EQ(counts.total(), 0);
    }
  }
}

}  // namespace
}  // namespace tessaly::sim
