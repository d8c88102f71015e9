/*
 * Describes the two package layouts as constant tables: each column pairs a Column tag with its
 * English and Chinese header names, where its value comes from, and whether it is always quoted.
 * packageLayout picks a layout by version, columnIndex finds a column's position in one, and
 * packageLayouts exposes the layouts in table order for callers that build something for each.
 */
#include "package/package_layout.hpp"

#include <array>

namespace tessaly {
namespace {

using enum Column;
// Short aliases keep each table row on one line.
constexpr Quote Y = Quote::Yes;
constexpr Quote N = Quote::No;

// Carries a column's source and whichever of field or constant that source reads; the member the
// source does not use stays null or empty.
struct Value {
  ColumnSource source;
  std::string ItemRecord::*field = nullptr;
  std::string_view constant = {};
};
// A column copied from the given ItemRecord string member.
constexpr Value get(std::string ItemRecord::*field) {
  return {ColumnSource::Field, field};
}
// A column whose every row holds the same text.
constexpr Value fixed(std::string_view text) {
  return {ColumnSource::Constant, nullptr, text};
}
// An always-empty column: written as nothing under N, and as "" under Y, as for Video.
constexpr Value kEmpty = fixed("");
// Has neither field nor constant: packageRow builds its text from property_alias followed by ';'.
constexpr Value kAliasEnded{ColumnSource::AliasEnded};
// Has neither field nor constant: packageRow builds its text from the mall host and the record's
// itemId.
constexpr Value kMallItemAddress{ColumnSource::MallItemAddress};

constexpr LayoutColumn col(Column column, std::string_view english, std::string_view chinese,
                           Value value, Quote quote) {
  // The values are given by position, so they follow LayoutColumn's member order.
  return {column, english, chinese, value.source, value.field, value.constant, quote};
}

using R = ItemRecord;

// clang-format off
constexpr std::array kColumns4 = {
    col(Title,           "", "宝贝名称",        get(&R::title),          Y),
    col(Category,        "", "宝贝类目",        get(&R::cid),            N),
    col(ShopCategories,  "", "店铺类目",        get(&R::seller_cids),    Y),
    col(Condition,       "", "新旧程度",        fixed("0"),              N),
    col(Province,        "", "省",              get(&R::state),          Y),
    col(City,            "", "城市",            get(&R::city),           Y),
    col(SaleType,        "", "出售方式",        fixed("1"),              Y),
    col(Price,           "", "宝贝价格",        get(&R::price),          N),
    col(BidIncrement,    "", "加价幅度",        fixed("0"),              N),
    col(Quantity,        "", "宝贝数量",        get(&R::num),            N),
    col(ValidDays,       "", "有效期",          get(&R::valid_thru),     N),
    col(FreightPayer,    "", "运费承担",        get(&R::freight_payer),  N),
    col(PostFee,         "", "平邮",            get(&R::post_fee),       N),
    col(EmsFee,          "", "EMS",             get(&R::ems_fee),        N),
    col(ExpressFee,      "", "快递",            get(&R::express_fee),    N),
    col(PaymentMethod,   "", "付款方式",        kEmpty,                  N),
    col(PaymentAccount,  "", "支付宝",          kEmpty,                  N),
    col(Invoice,         "", "发票",            fixed("0"),              N),
    col(Warranty,        "", "保修",            get(&R::has_warranty),   N),
    col(AutoRelist,      "", "自动重发",        fixed("1"),              N),
    col(InWarehouse,     "", "放入仓库",        fixed("0"),              N),
    col(Showcase,        "", "橱窗推荐",        fixed("1"),              N),
    col(ListTime,        "", "开始时间",        get(&R::list_time),      Y),
    col(Story,           "", "心情故事",        kEmpty,                  N),
    col(Description,     "", "宝贝描述",        get(&R::desc),           Y),
    col(OldPicture,      "", "宝贝图片",        kEmpty,                  N),
    col(Properties,      "", "宝贝属性",        get(&R::props),          Y),
    col(GroupPrice,      "", "团购价",          kEmpty,                  N),
    col(GroupMinimum,    "", "最小团购件数",    kEmpty,                  N),
    col(PostageTemplate, "", "邮费模版ID",      fixed("0"),              N),
    col(MemberDiscount,  "", "会员打折",        fixed("0"),              N),
    col(Modified,        "", "修改时间",        get(&R::modified),       Y),
    col(UploadStatus,    "", "上传状态",        get(&R::approve_status), N),
    col(PictureStatus,   "", "图片状态",        kEmpty,                  N),
    col(Rebate,          "", "返点比例",        fixed("0"),              N),
    col(Pictures,        "", "新图片",          get(&R::pictureList),    Y),
    col(Video,           "", "视频",            kEmpty,                  Y),
    col(SkuProperties,   "", "销售属性组合",    get(&R::skus),           Y),
    col(InputPids,       "", "用户输入ID串",    get(&R::input_pids),     Y),
    col(InputValues,     "", "用户输入名-值对", get(&R::input_str),      Y),
    col(OuterId,         "", "商家编码",        get(&R::outer_id),       Y),
    col(PropertyAlias,   "", "销售属性别名",    kAliasEnded,             Y),
    col(RechargeType,    "", "代充类型",        fixed("0"),              N),
    col(ItemCode,        "", "宝贝编号",        get(&R::itemId),         Y),
    col(ItemId,          "", "数字ID",          get(&R::itemId),         N),
    col(ItemLink,        "", "宝贝链接",        kMallItemAddress,        Y),
};

// Against the 4.x table, 5.x carries English names for its second header line, drops
// PaymentMethod, PaymentAccount, AutoRelist, Story, OldPicture, GroupPrice, GroupMinimum, ItemCode
// and ItemLink, and adds LocalId, NavigationType, UserName, SyncStatus, LightningDelivery, NewItem
// and FoodDetails: 46 - 9 + 7 = 44 columns. Some constants differ too (Condition 1 for 0,
// InWarehouse 1 for 0, Showcase 0 for 1, SaleType unquoted), and the property alias is taken from
// the record as it is instead of with a ';' added.
constexpr std::array kColumns5 = {
    col(Title,             "title",                  "宝贝名称",        get(&R::title),          Y),
    col(Category,          "cid",                    "宝贝类目",        get(&R::cid),            N),
    col(ShopCategories,    "seller_cids",            "店铺类目",        get(&R::seller_cids),    Y),
    col(Condition,         "stuff_status",           "新旧程度",        fixed("1"),              N),
    col(Province,          "location_state",         "省",              get(&R::state),          Y),
    col(City,              "location_city",          "城市",            get(&R::city),           Y),
    col(SaleType,          "item_type",              "出售方式",        fixed("1"),              N),
    col(Price,             "price",                  "宝贝价格",        get(&R::price),          N),
    col(BidIncrement,      "auction_increment",      "加价幅度",        fixed("0"),              N),
    col(Quantity,          "num",                    "宝贝数量",        get(&R::num),            N),
    col(ValidDays,         "valid_thru",             "有效期",          get(&R::valid_thru),     N),
    col(FreightPayer,      "freight_payer",          "运费承担",        get(&R::freight_payer),  N),
    col(PostFee,           "post_fee",               "平邮",            get(&R::post_fee),       N),
    col(EmsFee,            "ems_fee",                "EMS",             get(&R::ems_fee),        N),
    col(ExpressFee,        "express_fee",            "快递",            get(&R::express_fee),    N),
    col(Invoice,           "has_invoice",            "发票",            fixed("0"),              N),
    col(Warranty,          "has_warranty",           "保修",            get(&R::has_warranty),   N),
    col(InWarehouse,       "approve_status",         "放入仓库",        fixed("1"),              N),
    col(Showcase,          "has_showcase",           "橱窗推荐",        fixed("0"),              N),
    col(ListTime,          "list_time",              "开始时间",        get(&R::list_time),      Y),
    col(Description,       "description",            "宝贝描述",        get(&R::desc),           Y),
    col(Properties,        "cateProps",              "宝贝属性",        get(&R::props),          Y),
    col(PostageTemplate,   "postage_id",             "邮费模版ID",      fixed("0"),              N),
    col(MemberDiscount,    "has_discount",           "会员打折",        fixed("0"),              N),
    col(Modified,          "modified",               "修改时间",        get(&R::modified),       Y),
    col(UploadStatus,      "upload_fail_msg",        "上传状态",        get(&R::approve_status), N),
    col(PictureStatus,     "picture_status",         "图片状态",        kEmpty,                  N),
    col(Rebate,            "auction_point",          "返点比例",        fixed("0"),              N),
    col(Pictures,          "picture",                "新图片",          get(&R::pictureList),    Y),
    col(Video,             "video",                  "视频",            kEmpty,                  Y),
    col(SkuProperties,     "skuProps",               "销售属性组合",    get(&R::skus),           Y),
    col(InputPids,         "inputPids",              "用户输入ID串",    get(&R::input_pids),     Y),
    col(InputValues,       "inputValues",            "用户输入名-值对", get(&R::input_str),      Y),
    col(OuterId,           "outer_id",               "商家编码",        get(&R::outer_id),       Y),
    col(PropertyAlias,     "propAlias",              "销售属性别名",    get(&R::property_alias), Y),
    col(RechargeType,      "auto_fill",              "代充类型",        fixed("0"),              N),
    col(ItemId,            "num_id",                 "数字ID",          get(&R::itemId),         N),
    col(LocalId,           "local_cid",              "本地ID",          fixed("0"),              N),
    col(NavigationType,    "navigation_type",        "宝贝分类",        fixed("2"),              N),
    col(UserName,          "user_name",              "账户名称",        kEmpty,                  N),
    col(SyncStatus,        "syncStatus",             "宝贝状态",        fixed("1"),              N),
    col(LightningDelivery, "is_lighting_consigment", "闪电发货",        fixed("0"),              N),
    col(NewItem,           "is_xinpin",              "新品",            fixed("0"),              N),
    col(FoodDetails,       "foodparame",             "食品专项",        kEmpty,                  N),
};
// clang-format on

// The 4.x header line ends in a blank before its CR LF, as the tool writes it.
constexpr std::array kLayouts = {
    PackageLayout{.version = 5,
                  .columns = kColumns5,
                  .versionLine = true,
                  .englishNames = true,
                  .namesEnd = "",
                  .mainPicture = ":1:",
                  .propertyPicture = ":2:0:"},
    PackageLayout{.version = 4,
                  .columns = kColumns4,
                  .versionLine = false,
                  .englishNames = false,
                  .namesEnd = " ",
                  .mainPicture = ":0:",
                  .propertyPicture = ":1:0:"},
};

}  // namespace

const PackageLayout& packageLayout(int packageVersion) {
  // Remembers the 5.x entry while searching, so any version not in the table, 0 included, gets the
  // 5.x layout; 4 returns the 4.x table, 3 or 6 the 5.x one. The pointer is never null because the
  // table holds a version 5 entry.
  const PackageLayout* fallback = nullptr;
  for (const PackageLayout& layout : kLayouts) {
    if (layout.version == packageVersion) return layout;
    if (layout.version == 5) fallback = &layout;
  }
  return *fallback;
}

std::span<const PackageLayout> packageLayouts() {
  // The table order, 5.x then 4.x; packageHeader's cache follows this same order.
  return kLayouts;
}

// A linear search over the layout's columns; kNoColumn when the layout lacks the column, as for
// ItemLink in 5.x or LocalId in 4.x.
std::size_t columnIndex(const PackageLayout& layout, Column column) {
  for (std::size_t i = 0; i < layout.columns.size(); ++i)
    if (layout.columns[i].column == column) return i;
  return kNoColumn;
}

}  // namespace tessaly
