/*
 * Builds the simulated marketplace's key pairs, shops, categories, items and picture table once,
 * in the constructor, from the options' seed, and afterwards only answers read-only queries about
 * them. The constructor makes the key pairs, then shops 1..n through buildShop, which calls
 * buildItem for each item, and last the optional rule-trial shop. Items live in one shared vector;
 * shops, categories and the id map refer to them by index. buildItem also records in the picture
 * table the format of each picture it registers. The page queries apply the PageQuirks, and
 * expectedRows combines them into the rows a crawl of every page should yield.
 */
#include "catalogue.hpp"

#include <algorithm>
#include <cstdio>

#include "sim_random.hpp"
#include "support/gbk.hpp"

namespace tessaly::sim {
namespace {

// Fixed pools that the generators pick from; reordering or extending any of them changes every
// catalogue drawn from a given seed.
const std::vector<std::string> kShopPrefixes = {"小米粒", "暖暖", "布衣坊", "青禾",   "木子",
                                                "橙意",   "南山", "棉麻记", "小桔灯", "花间"};
const std::vector<std::string> kShopTrades = {"服饰", "家居", "数码配件", "母婴",
                                              "户外", "茶叶", "百货",     "鞋包"};
const std::vector<std::string> kShopSuffixes = {"小铺",   "专营店", "工作室",
                                                "精品店", "旗舰店", "杂货铺"};
const std::vector<std::string> kNicks = {"nuannan", "buyifang", "qinghe",     "muzi",
                                         "chengyi", "nanshan",  "xiaojudeng", "huajian"};
const std::vector<std::string> kCategoryNames = {"新品上架", "热卖推荐", "特价清仓", "春夏新款",
                                                 "秋冬精选", "配件专区", "套装组合", "会员专享"};
const std::vector<std::string> kAdjectives = {"新款", "韩版", "修身", "加厚", "纯棉",
                                              "复古", "简约", "百搭", "宽松", "轻薄",
                                              "保暖", "手工", "原创", "日系", "中长款"};
const std::vector<std::string> kNouns = {"连衣裙", "T恤",    "衬衫",   "牛仔裤", "羊毛衫",
                                         "外套",   "帆布鞋", "双肩包", "保温杯", "茶具套装",
                                         "手机壳", "台灯",   "抱枕",   "围巾",   "雪纺衫"};
const std::vector<std::string> kTails = {"包邮", "正品", "特价", "实拍", "现货", "清仓", "送礼"};
const std::vector<int> kCids = {50000671, 162104, 50010850, 50011740, 121434, 50012010};
const std::vector<std::pair<std::string, std::string>> kLocations = {
    {"浙江", "杭州"}, {"广东", "广州"}, {"广东", "深圳"}, {"上海", "上海"},
    {"北京", "北京"}, {"江苏", "苏州"}, {"福建", "泉州"}};
struct NamedValue {
  const char* name;
  int vid;
};
const std::vector<NamedValue> kColours = {
    {"黑色", 28341}, {"白色", 28320}, {"红色", 28326}, {"深蓝色", 28340}, {"灰色", 28334}};
const std::vector<NamedValue> kSizes = {{"S", 28314}, {"M", 28315}, {"L", 28316}, {"XL", 28317}};
// Main picture k of item i takes entry (i + k) % 8, so each run of consecutive items covers all
// seven formats; Jpeg appears twice in the cycle.
const std::vector<PictureFormat> kFormatCycle = {
    PictureFormat::Jpeg, PictureFormat::Png,  PictureFormat::Gif89, PictureFormat::Bmp,
    PictureFormat::Jpeg, PictureFormat::Tiff, PictureFormat::Gif87, PictureFormat::Ico};

// Both GIF variants give "gif", so the extension alone cannot tell them apart; the format is
// looked up in the picture table instead.
std::string extensionOf(PictureFormat format) {
  switch (format) {
    case PictureFormat::Jpeg:
      return "jpg";
    case PictureFormat::Png:
      return "png";
    case PictureFormat::Gif89:
    case PictureFormat::Gif87:
      return "gif";
    case PictureFormat::Bmp:
      return "bmp";
    case PictureFormat::Tiff:
      return "tif";
    case PictureFormat::Ico:
      return "ico";
  }
  // Reached only for a value outside the listed enumerators.
  return "jpg";
}

// Cents are padded to two digits, so money(129, 90) gives "129.90" and money(12, 5) gives "12.05";
// callers pass cents from 0 to 99 only.
std::string money(int yuan, int cents) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%02d", yuan, cents);
  return buf;
}

std::string dateTime(SimRandom& r, int year, int dayOffset = 0) {
  char buf[32];
  const int month = r.between(1, 12);
  // The day is capped at 28 so that it is valid in every month; with dayOffset 7 the day falls
  // between 8 and 28.
  const int day = std::min(28, r.between(1, 21) + dayOffset);
  // Draws are made one statement each, so no compiler's order of evaluation can change
  // the catalogue; the order (seconds first) is the one the catalogue has always had.
  const int second = r.between(0, 59);
  const int minute = r.between(0, 59);
  const int hour = r.between(0, 23);
  std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                second);
  return buf;
}

// A title that exercises the client's clean-up: markup characters, entities, a decimal
// number, a full-width space. Never a double quote (it would end an attribute).
std::string makeTitle(SimRandom& r, int index) {
  // The loop that follows redraws b until it differs from a, so a title never repeats an
  // adjective; each redraw consumes more draws from r.
  std::string a = r.pick(kAdjectives), b = r.pick(kAdjectives), noun = r.pick(kNouns);
  while (b == a) b = r.pick(kAdjectives);
  std::string tail = r.pick(kTails);
  const int tenths = r.between(1, 9);
  const int units = r.between(1, 9);
  std::string decimal = std::to_string(units) + "." + std::to_string(tenths);
  // index % 8 picks the template, so every eighth item shares a shape. Case 2's apostrophe is the
  // one character that xmlEscape treats differently from htmlEscape.
  switch (index % 8) {
    case 0:
      return "2014" + a + " " + b + noun + " " + tail;
    case 1:
      return a + noun + " & " + r.pick(kNouns) + " 两件套 " + decimal + "折";
    case 2:
      return "Lady's " + a + b + noun + " " + tail;
    case 3:
      return "爆款*限量 " + a + noun + " " + tail;
    case 4:
      return a + noun + " 正品|假一赔十 " + decimal + "米";
    case 5:
      return "<新品> " + b + noun + " " + tail + " " + decimal + "L";
    case 6:
      return a + b + noun + " 还在等什么? " + tail;
    default:
      return a + "　" + b + noun + "　" + tail + " No." + std::to_string(index + 1);
  }
}

}  // namespace

std::string_view styleName(PageStyle style) {
  switch (style) {
    case PageStyle::Plain:
      return "普通";
    case PageStyle::Showcase:
      return "旺铺";
    case PageStyle::Street:
      return "店铺街";
  }
  return "普通";
}

std::string priceAsShown(PageStyle style, std::string_view price) {
  // Example: for a Showcase shop, "59.00" is shown as "59.00 "; the other styles show the text
  // unchanged.
  return style == PageStyle::Showcase ? std::string(price) + " " : std::string(price);
}

// Works byte by byte; the bytes of multi-byte UTF-8 characters never equal these ASCII characters,
// so Chinese text passes through unchanged. Apostrophes are left as they are.
std::string htmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The same as htmlEscape, but an apostrophe also becomes &apos;.
std::string xmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\'')
      out += "&apos;";
    else
      out += htmlEscape(std::string_view(&c, 1));
  }
  return out;
}

Catalogue::Catalogue(const CatalogueOptions& options, const PageQuirks& quirks)
    : options_(options), quirks_(quirks) {
  // Key pairs come from their own generator, so changing keyPairs does not alter any shop or item.
  // The app key is "21" followed by six drawn digits.
  SimRandom keys = SimRandom::derived(options_.seed, 0xA99);
  for (int k = 0; k < std::max(0, options_.keyPairs); ++k) {
    KeyPair pair;
    pair.appKey = "21" + std::to_string(keys.between(100000, 999999));
    pair.appSecret = keys.hex(32);
    keys_.push_back(pair);
  }
  // Shops must be built in number order: shop(number) reads shops_[number - 1], and each shop's
  // item indices are positions that are final only because items_ is appended to in this order.
  // Negative counts are treated as zero.
  for (int n = 1; n <= std::max(0, options_.shops); ++n) buildShop(n);
  // The trial shop takes the next number, so its id block and its position in shops_ come after
  // every drawn shop.
  if (options_.ruleTrialShop) buildRuleTrialShop(std::max(0, options_.shops) + 1);
}

void Catalogue::buildRuleTrialShop(int number) {
  Shop shop;
  shop.number = number;
  shop.name = "规则试验旗舰店";
  shop.nick = "guizeshiyan2024";
  shop.style = PageStyle::Plain;
  shop.perPage = 20;
  Category category;
  category.id = "900000001";
  category.byScid = true;
  category.name = "规则试验";
  shop.categories.push_back(category);

  // What each item tries, by position; ids are the shop number's block with no drawn part.
  struct Trial {
    const char* title;
    bool skus;
  };
  // Position i of this table is item index i, and it is matched by the switch on i below;
  // reordering the entries moves their overrides onto other items.
  const Trial trials[] = {
      {"售罄款 加厚保温杯 500ml", false},                        // no stock at all
      {"2024最新款 国家级 纯棉T恤 全网最低价 销量第一", true},   // words, contacts, links
      {"第一品牌 顶级真皮双肩包 NO.1 最佳礼物 100%正品", true},  // words, contacts, links
      {"简约护眼台灯 LED 三档调光", true},                       // decoy answer price
      {"手工茶具套装 礼盒装", false},                            // price far from the page's
      {"韩版帆布鞋 全码断货", true},                             // every SKU without stock
      {"日系棉麻抱枕 现货", true},                               // nothing for a rule to do
  };
  const std::string host = "http://" + std::string(kImageHostToken);
  for (int i = 0; i < static_cast<int>(std::size(trials)); ++i) {
    const auto index = static_cast<std::size_t>(i);
    // The same id formula as buildItem without the drawn last three digits: shop 4, item 3 gives
    // 100000000000 + 400003 × 1000 = 100400003000.
    const std::string id = std::to_string(
        100000000000ull +
        (static_cast<std::uint64_t>(number) * 100000 + static_cast<std::uint64_t>(i)) * 1000);
    Item item = buildItem(shop, i, id, trials[index].skus);
    // The description names the item by its title, as sellers' descriptions do.
    const std::string drawnTitle = htmlEscape(item.title);
    item.title = trials[index].title;
    // The description embeds the escaped drawn title, so the first copy is swapped for the fixed
    // title to keep the description naming the item. The guard skips the swap if the text is not
    // found.
    if (const std::size_t at = item.descHtml.find(drawnTitle); at != std::string::npos)
      item.descHtml.replace(at, drawnTitle.size(), htmlEscape(item.title));
    const std::vector<std::string> skuPrices = {"59.00", "69.00", "79.00"};
    // SKU prices cycle 59, 69, 79: six SKUs get 59, 69, 79, 59, 69, 79. The item price then
    // matches the cheapest SKU.
    for (std::size_t k = 0; k < item.skus.size(); ++k) item.skus[k].price = skuPrices[k % 3];
    if (!item.skus.empty()) item.price = "59.00";
    std::string extra;
    switch (i) {
      case 0:
        item.num = "0";
        break;
      case 1:
        extra =
            "<p>咨询请加QQ：12345678 或 微信：shop_2024a，电话 0571-88886666，手机 "
            "138-1234-5678</p>\r\n<p>更多款式请看<a href=\"http://shop9.example.com/\" "
            "target=\"_blank\">我们的另一家店</a>，尺码 38 码，货号 20240518，原价 "
            "1399.00</p>\r\n";
        break;
      case 2:
        extra =
            "<p>客服扣扣 987654321，V信 13912345678，热线 010-12345678，手机 150 1234 "
            "5678</p>\r\n<p><a "
            "href=\"https://other.example.com/item.htm?id=123\"><img src=\"" +
            host + "/imgextra/taobao/" + id + "/d1.jpg\"></a></p>\r\n";
        break;
      case 3:
        // The answer's price differs from what the shop pages show; pagePrice and expectedRows use
        // shownPrice.
        item.price = "9999.00";
        item.shownPrice = "59.00";
        break;
      case 4:
        item.price = "399.00";
        item.shownPrice = "99.00";
        break;
      case 5:
        item.num = "0";
        for (Sku& sku : item.skus) sku.quantity = "0";
        break;
      default:
        break;
    }
    item.descHtml += extra;
    // Items are referenced by their position in items_ rather than by pointer, because later
    // push_back calls may move the vector's storage.
    const int at = static_cast<int>(items_.size());
    shop.items.push_back(at);
    shop.categories.front().items.push_back(at);
    items_.push_back(std::move(item));
    itemById_[items_.back().id] = at;
  }
  shops_.push_back(std::move(shop));
}

void Catalogue::buildShop(int number) {
  // Each shop gets a fresh generator built from the seed and its own number, so its draws do not
  // depend on the order in which shops are built.
  SimRandom r = SimRandom::derived(options_.seed, 0x5409, static_cast<std::uint64_t>(number));
  Shop shop;
  shop.number = number;
  // One draw per statement (see dateTime), last part first as the catalogue always had it.
  const std::string& suffix = r.pick(kShopSuffixes);
  const std::string& trade = r.pick(kShopTrades);
  const std::string& prefix = r.pick(kShopPrefixes);
  shop.name = prefix + trade + suffix;
  const int born = r.between(1980, 2013);
  shop.nick = r.pick(kNicks) + std::to_string(born);
  // Relies on the enumerator order: shops 1, 2 and 3 are Plain, Showcase and Street, and shop 4 is
  // Plain again.
  shop.style = static_cast<PageStyle>((number - 1) % 3);
  shop.perPage = r.between(20, 40);
  const int categoryCount = std::max(1, options_.categoriesPerShop);
  for (int c = 0; c < categoryCount; ++c) {
    Category made;
    // The id is redrawn until no earlier category of this shop has it, so ids are unique within a
    // shop.
    do {
      made.id = std::to_string(r.between(100000000, 999999999));
    } while (category(shop, made.id) != nullptr);
    made.byScid = c % 2 == 0;
    const auto n = static_cast<std::size_t>(c);
    made.name = kCategoryNames[n % kCategoryNames.size()];
    // Beyond the eight pool names a number is appended: category 8 gets the first name plus "2",
    // and category 16 the first name plus "3". Even-numbered categories use scid links.
    if (n >= kCategoryNames.size()) made.name += std::to_string(n / kCategoryNames.size() + 1);
    shop.categories.push_back(made);
  }
  for (int i = 0; i < std::max(0, options_.itemsPerShop); ++i) {
    // Items are dealt out round-robin: item i goes to category i % categoryCount, which matches
    // the category index buildItem computes.
    const int at = static_cast<int>(items_.size());
    shop.items.push_back(at);
    shop.categories[static_cast<std::size_t>(i % categoryCount)].items.push_back(at);
    items_.push_back(buildItem(shop, i));
    itemById_[items_.back().id] = at;
  }
  shops_.push_back(std::move(shop));
}

Item Catalogue::buildItem(const Shop& shop, int index, std::string_view fixedId, bool allSkus) {
  SimRandom r = SimRandom::derived(options_.seed, 0x17E4, static_cast<std::uint64_t>(shop.number),
                                   static_cast<std::uint64_t>(index));
  Item item;
  item.shop = shop.number;
  item.category = index % static_cast<int>(shop.categories.size());
  item.index = index;
  // Each shop and index gets its own block of a thousand ids: shop 2, index 5 with a draw of 417
  // gives 100200005417. Ids stay distinct while index is below 100000. The draw is made even when
  // fixedId replaces the result.
  item.id = std::to_string(
      100000000000ull +
      (static_cast<std::uint64_t>(shop.number) * 100000 + static_cast<std::uint64_t>(index)) *
          1000 +
      static_cast<std::uint64_t>(r.between(0, 999)));
  if (!fixedId.empty()) item.id = fixedId;
  item.title = makeTitle(r, index);
  const int yuan = r.between(9, 899);
  // The item's cents come from this short list, while SKU prices below are yuan + 10 with no
  // cents.
  item.price = money(yuan, r.pick(std::vector<int>{0, 90, 50, 99, 80}));
  item.num = std::to_string(r.between(1, 500));
  item.cid = std::to_string(r.pick(kCids));
  const Category& category =
      shop.categories[static_cast<std::size_t>(index) % shop.categories.size()];
  item.sellerCids = "," + category.id + ",";
  const auto& [state, city] = r.pick(kLocations);
  item.state = state;
  item.city = city;
  item.validThru = index % 2 ? "14" : "7";
  const bool sellerPays = index % 3 == 0;
  item.freightPayer = sellerPays ? "seller" : "buyer";
  item.postFee = sellerPays ? "0.00" : money(r.between(5, 12), 0);
  item.expressFee = sellerPays ? "0.00" : money(r.between(10, 15), 0);
  item.emsFee = sellerPays ? "0.00" : money(r.between(20, 30), 0);
  item.postageId = sellerPays ? "0" : std::to_string(r.between(100000000, 999999999));
  item.listTime = dateTime(r, 2014);
  item.delistTime = dateTime(r, 2014, 7);
  item.modified = dateTime(r, 2014);
  item.approveStatus = index % 11 == 10 ? "instock" : "onsale";
  item.hasWarranty = index % 2 ? "false" : "true";
  item.hasDiscount = r.chance(50) ? "true" : "false";
  item.hasInvoice = r.chance(30) ? "true" : "false";
  item.hasShowcase = r.chance(20) ? "true" : "false";
  item.outerId =
      index % 7 == 3 ? "" : "TS" + std::to_string(shop.number) + "-" + std::to_string(1000 + index);

  // Sales properties: colours times sizes, for three items in four.
  std::vector<NamedValue> colours, sizes;
  // Every fourth item has no sales properties and so no SKUs, unless allSkus forces three colours
  // in two sizes. In the forced case the counts are still drawn, then overridden.
  if (index % 4 != 0 || allSkus) {
    int colourCount = r.between(1, 3), sizeCount = r.between(1, 2);
    if (allSkus) {
      colourCount = 3;
      sizeCount = 2;
    }
    // Colours start at a drawn position and wrap around: a start of 4 with three colours gives
    // entries 4, 0 and 1. Sizes start at index % 4, so item 3 with two sizes gets XL, then S.
    const int firstColour = r.between(0, static_cast<int>(kColours.size()) - 1);
    for (int c = 0; c < colourCount; ++c)
      colours.push_back(kColours[static_cast<std::size_t>(firstColour + c) % kColours.size()]);
    for (int s = 0; s < sizeCount; ++s)
      sizes.push_back(kSizes[static_cast<std::size_t>(index + s) % kSizes.size()]);
  }
  item.props = "20000:" + std::to_string(r.between(3000000, 3999999));
  for (const auto& c : colours) item.props += ";1627207:" + std::to_string(c.vid);
  for (const auto& s : sizes) item.props += ";20509:" + std::to_string(s.vid);
  if (index % 9 == 8) item.props += ";";
  if (!colours.empty())
    item.propertyAlias = "1627207:" + std::to_string(colours[0].vid) + ":经典" + colours[0].name;
  if (index % 2) {
    item.inputPids = "13021751";
    item.inputStr = std::to_string(r.between(1000, 9999)) + "#";
  }
  int skuNumber = 0;
  for (const auto& c : colours) {
    for (const auto& s : sizes) {
      Sku sku;
      // The running SKU number is appended to the drawn digits, so ids within one item differ even
      // if two draws match.
      sku.skuId = std::to_string(r.between(10000000, 99999999)) + std::to_string(skuNumber);
      // Even-numbered SKUs carry the item price; odd-numbered ones cost ten yuan more in whole
      // yuan, e.g. 129.90 then 139.00. Only odd SKUs get an outer id, and only when the item has
      // one.
      sku.price = skuNumber % 2 ? money(yuan + 10, 0) : item.price;
      sku.quantity = std::to_string(r.between(0, 200));
      if (skuNumber % 2)
        sku.outerId = item.outerId.empty() ? "" : item.outerId + "-" + std::to_string(skuNumber);
      sku.properties = "1627207:" + std::to_string(c.vid) + ";20509:" + std::to_string(s.vid);
      sku.propertiesName = "1627207:" + std::to_string(c.vid) + ":颜色分类:" + c.name +
                           ";20509:" + std::to_string(s.vid) + ":尺码:" + s.name;
      item.skus.push_back(sku);
      ++skuNumber;
    }
  }

  // Pictures: every recognised format turns up across the catalogue.
  constexpr int kMainPictures = 4;
  for (int k = 0; k < kMainPictures; ++k) {
    // For these items the last main picture is replaced by an address that is never added to the
    // picture table, so looking it up fails.
    if (k == kMainPictures - 1 && index % 17 == 9) {  // one that is gone
      item.mainPictures.push_back("/missing/bao/uploaded/" + item.id + "_" + std::to_string(k + 1) +
                                  ".jpg");
      break;
    }
    // The directory i1 to i4 also rotates with index + k, so consecutive pictures are spread over
    // four directories.
    const PictureFormat format =
        kFormatCycle[static_cast<std::size_t>(index + k) % kFormatCycle.size()];
    std::string path = "/bao/uploaded/i" + std::to_string(1 + (index + k) % 4) + "/" + item.id +
                       "_" + std::to_string(k + 1) + "." + extensionOf(format);
    pictures_[path] = format;
    item.mainPictures.push_back(path);
  }
  for (const auto& c : colours) {
    std::string path = "/bao/uploaded/i2/" + item.id + "_c" + std::to_string(c.vid) + ".jpg";
    pictures_[path] = PictureFormat::Jpeg;
    item.propertyPictures.push_back({path, "1627207:" + std::to_string(c.vid)});
  }

  // The description: upper- and lower-case picture tags, a background address, ASCII
  // commas, quotation marks, &nbsp;, CR LF line ends and one lone LF, a picture address
  // with Chinese characters and one with an escaped ampersand in its query.
  const std::string host = "http://" + std::string(kImageHostToken);
  const std::string dir = "/imgextra/taobao/" + item.id + "/";
  const std::string chinesePath = "/imgextra/taobao/细节图/" + item.id + "_1.png";
  pictures_[dir + "d1.jpg"] = PictureFormat::Jpeg;
  pictures_[dir + "bg.gif"] = PictureFormat::Gif89;
  pictures_[dir + "d2.bmp"] = PictureFormat::Bmp;
  // The table is keyed by decoded request paths in GBK, so the Chinese path is stored converted.
  // The description keeps the UTF-8 form, because text is converted only when a response is
  // formed.
  pictures_[utf8ToGbk(chinesePath)] = PictureFormat::Png;
  std::string& d = item.descHtml;
  d += "<p align=\"center\"><IMG src=\"" + host + dir +
       "d1.jpg\" align=\"absmiddle\" border=\"0\"></p>\r\n";
  d += "<table width=\"750\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" background=\"" +
       host + dir + "bg.gif\">\r\n<tr><td style=\"padding:10px;font-size:14px;\">\r\n";
  d += "<p>宝贝名称：" + htmlEscape(item.title) + "&nbsp;&nbsp;货号：" + item.outerId + "</p>\r\n";
  d += "<p>面料成分：棉95%, 氨纶5%, 手感柔软, 不起球</p>\r\n";
  d += "<p>\"" + shop.name + "\"承诺：正品保证, 七天无理由退换</p>\r\n";
  d += "<p>发货地：" + item.state + item.city + ", 下午4点前付款当天发货</p>\n";
  d += "</td></tr></table>\r\n";
  d += "<p><img src=\"" + host + chinesePath + "\" width=\"750\"></p>\r\n";
  d += "<p><img alt=\"细节\" src=\"" + host + dir + "d2.bmp?t=" + std::to_string(index) +
       "&amp;v=2\"></p>\r\n";
  if (index % 6 == 2)  // the same picture twice
    d += "<p><IMG src=\"" + host + dir + "d1.jpg\"></p>\r\n";
  // A picture that is not on the marketplace's own picture space.
  pictures_["/ext/" + item.id + "_x.jpg"] = PictureFormat::Jpeg;
  d += "<p><img alt=\"ext\" src=\"" + host + "/ext/" + item.id + "_x.jpg\"></p>\r\n";
  if (index % 5 == 2)  // a picture that is gone
    d += "<p><img src=\"" + host + "/taobao/missing/" + item.id + "_m.jpg\"></p>\r\n";
  if (index % 13 == 6)
    d += "<p><img src=\"" + host + "/imgextra/taobao/empty/" + item.id + "_e.jpg\"></p>\r\n";
  if (index % 13 == 7) d += "<p><img src=\"" + host + "/slow" + dir + "d1.jpg\"></p>\r\n";
  d += "<p style=\"color:#999\">温馨提示：图片均为实物拍摄, 因显示器不同可能略有色差。</p>";
  // One item in five carries its description as CDATA; which items do is fixed by index alone, not
  // by a draw.
  item.descAsCdata = index % 5 == 4;
  return item;
}

const Shop* Catalogue::shop(int number) const {
  // Shop numbers are 1-based and dense, which holds because the constructor appends shops in
  // number order.
  if (number < 1 || number > static_cast<int>(shops_.size())) return nullptr;
  return &shops_[static_cast<std::size_t>(number - 1)];
}

const Item* Catalogue::item(std::string_view id) const {
  const auto it = itemById_.find(std::string(id));
  return it == itemById_.end() ? nullptr : &items_[static_cast<std::size_t>(it->second)];
}

const Category* Catalogue::category(const Shop& shop, std::string_view id) const {
  for (const auto& c : shop.categories)
    if (c.id == id) return &c;
  return nullptr;
}

std::vector<const Item*> Catalogue::listing(const Shop& shop, const Category* category) const {
  std::vector<const Item*> out;
  // Returned pointers point into items_, which is not changed after construction, so they stay
  // valid for the life of the Catalogue.
  for (int i : category ? category->items : shop.items)
    out.push_back(&items_[static_cast<std::size_t>(i)]);
  return out;
}

int Catalogue::pageCount(const Shop& shop, const Category* category) const {
  const int n = static_cast<int>(category ? category->items.size() : shop.items.size());
  // Ceiling division: 60 items at 25 per page give 3 pages. An empty listing gives 0 pages, so
  // every page number is then rejected.
  return (n + shop.perPage - 1) / shop.perPage;
}

std::vector<int> Catalogue::pageItems(const Shop& shop, const Category* category, int page) const {
  const std::vector<int>& all = category ? category->items : shop.items;
  std::vector<int> out;
  if (page < 1 || page > pageCount(shop, category)) return out;
  const std::size_t first =
      static_cast<std::size_t>(page - 1) * static_cast<std::size_t>(shop.perPage);
  const std::size_t last = std::min(all.size(), first + static_cast<std::size_t>(shop.perPage));
  // The repeated item is added in front of page 2's own items, so that page holds perPage + 1
  // entries. front() is reached only when page 2 exists, which means the listing has items.
  if (!category && page == 2 && shop.number == quirks_.duplicateShop) out.push_back(all.front());
  out.insert(out.end(), all.begin() + static_cast<std::ptrdiff_t>(first),
             all.begin() + static_cast<std::ptrdiff_t>(last));
  return out;
}

int Catalogue::missingPriceAt(const Shop& shop, const Category* category, int page) const {
  // The gap sits inside the page, so every price after it belongs to the next item.
  if (category || shop.number != quirks_.shortPriceShop) return -1;
  // The middle position of the page: a page of 25 items gives 12. An out-of-range page has no
  // items and gives 0.
  return static_cast<int>(pageItems(shop, category, page).size()) / 2;
}

bool Catalogue::isOversized(const Shop& shop, const Category* category, int page) const {
  return !category && page >= 1 && shop.number == quirks_.oversizedShop;
}

std::vector<ExpectedRow> Catalogue::expectedRows(const Shop& shop, const Category* category) const {
  std::vector<ExpectedRow> rows;
  for (int p = 1; p <= pageCount(shop, category); ++p) {
    const std::vector<int> onPage = pageItems(shop, category, p);
    const int missing = missingPriceAt(shop, category, p);
    // Example: five items with position 2 missing give four prices. Rows 2 and 3 get the prices of
    // items 3 and 4, and row 4 gets an empty price.
    std::vector<std::string> prices;  // prices pair with items by order, as the crawler pairs them
    for (std::size_t k = 0; k < onPage.size(); ++k)
      if (static_cast<int>(k) != missing)
        prices.push_back(
            priceAsShown(shop.style, pagePrice(items_[static_cast<std::size_t>(onPage[k])])));
    // Titles are escaped and converted to GBK, and prices are run through priceAsShown, so each
    // row matches the bytes the page itself carries.
    for (std::size_t k = 0; k < onPage.size(); ++k) {
      const Item& item = items_[static_cast<std::size_t>(onPage[k])];
      rows.push_back({utf8ToGbk(htmlEscape(item.title)),
                      k < prices.size() ? utf8ToGbk(prices[k]) : std::string(), item.id});
    }
  }
  return rows;
}

bool Catalogue::findPicture(std::string_view path, PictureFormat& format) const {
  auto it = pictures_.find(path);
  if (it == pictures_.end()) {
    // Listing pages ask for thumbnails: "<picture>_160x160.jpg".
    const std::size_t cut = path.rfind('_');
    // Only .jpg requests can be thumbnails; any other miss is reported as unknown.
    if (cut == std::string_view::npos || !path.ends_with(".jpg")) return false;
    // Takes the text between the last underscore and ".jpg": for "a_1.png_160x160.jpg" it is
    // "160x160". It must contain an x and only digits and x.
    const std::string_view size = path.substr(cut + 1, path.size() - cut - 5);
    if (size.find('x') == std::string_view::npos ||
        size.find_first_not_of("0123456789x") != std::string_view::npos)
      return false;
    // The thumbnail resolves to the picture before the last underscore, "a_1.png" in the example
    // above, and takes that picture's format.
    it = pictures_.find(path.substr(0, cut));
    if (it == pictures_.end()) return false;
  }
  format = it->second;
  return true;
}

}  // namespace tessaly::sim
