/*
 * Tests the layout tables behind packageHeader, columnCount and columnIndex. It pins the exact
 * header bytes of both layouts, checks that each table names every column once and indexes it by
 * position, and checks what lookups return for a column or version a layout lacks.
 */
#include "package/package_layout.hpp"

#include <gtest/gtest.h>

#include <set>

#include "package/package_format.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

// The headers exactly as the seller tool's packages have always begun, written out here
// once rather than built from the tables they check.
TEST(PackageLayout, HeadersAreTheToolsBytes) {
  // Layout 4's single header line is GBK and ends with a space before CR LF.
  EXPECT_EQ(packageHeader(4),
            gbk("宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,出售方式,宝贝价格,加价幅度,宝贝数量,"
                "有效期,运费承担,平邮,EMS,快递,付款方式,支付宝,发票,保修,自动重发,放入仓库,"
                "橱窗推荐,开始时间,心情故事,宝贝描述,宝贝图片,宝贝属性,团购价,最小团购件数,"
                "邮费模版ID,会员打折,修改时间,上传状态,图片状态,返点比例,新图片,视频,销售属性组合,"
                "用户输入ID串,用户输入名-值对,商家编码,销售属性别名,代充类型,宝贝编号,数字ID,"
                "宝贝链接 \r\n"));
  // Layout 5's version line and English line are plain ASCII; only the third line is GBK.
  EXPECT_EQ(
      packageHeader(5),
      "version 1.00,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\r\n"
      "title,cid,seller_cids,stuff_status,location_state,location_city,item_type,price,"
      "auction_increment,num,valid_thru,freight_payer,post_fee,ems_fee,express_fee,has_invoice,"
      "has_warranty,approve_status,has_showcase,list_time,description,cateProps,postage_id,"
      "has_discount,modified,upload_fail_msg,picture_status,auction_point,picture,video,skuProps,"
      "inputPids,inputValues,outer_id,propAlias,auto_fill,num_id,local_cid,navigation_type,"
      "user_name,syncStatus,is_lighting_consigment,is_xinpin,foodparame\r\n" +
          gbk("宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,出售方式,宝贝价格,加价幅度,宝贝数量,"
              "有效期,运费承担,平邮,EMS,快递,发票,保修,放入仓库,橱窗推荐,开始时间,宝贝描述,"
              "宝贝属性,邮费模版ID,会员打折,修改时间,上传状态,图片状态,返点比例,新图片,视频,"
              "销售属性组合,用户输入ID串,用户输入名-值对,商家编码,销售属性别名,代充类型,数字ID,"
              "本地ID,宝贝分类,账户名称,宝贝状态,闪电发货,新品,食品专项\r\n"));
}

TEST(PackageLayout, EachTableHasItsFieldCountAndNamesEachColumnOnce) {
  const std::pair<int, std::size_t> counts[] = {{4, 46}, {5, 44}};
  for (const auto& [version, fields] : counts) {
    SCOPED_TRACE(version);
    const PackageLayout& layout = packageLayout(version);
    EXPECT_EQ(layout.version, version);
    EXPECT_EQ(columnCount(version), fields);
    std::set<Column> seen;
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
      // insert's second member is false for a repeated column, so each column must appear once,
      // and columnIndex must return its position.
      EXPECT_TRUE(seen.insert(layout.columns[i].column).second) << "column " << i;
      EXPECT_EQ(columnIndex(layout, layout.columns[i].column), i);
    }
  }
  // Exactly two layouts exist, 4 and 5.
  EXPECT_EQ(packageLayouts().size(), std::size(counts));
}

TEST(PackageLayout, ColumnsALayoutLacksAreNotFound) {
  EXPECT_EQ(columnIndex(5, Column::ItemLink), kNoColumn);
  EXPECT_EQ(columnIndex(4, Column::LocalId), kNoColumn);
  // Version 0 yields the very same layout object as version 5.
  EXPECT_EQ(&packageLayout(0), &packageLayout(5));
}

}  // namespace
}  // namespace tessaly
