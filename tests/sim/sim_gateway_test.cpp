// The simulated REST gateway checks requests as the platform does and answers in the
// shapes the client reads.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "openapi/signing.hpp"
#include "sim/sim_test_support.hpp"
#include "support/xml_document.hpp"

namespace tessaly::sim {
namespace {

using testing::get;
using testing::itemGetTarget;

// Both expected digests are fixed values for fixed parameter sets and secrets, so any change to
// how signatureOf orders, joins or hashes the parameters fails this test.
TEST(SimSignature, MatchesThePlatformsPublishedExamples) {
  const QueryParams first = {{"app_key", "12345678"},
                             {"fields", "num_iid,title,nick,price,num"},
                             {"format", "json"},
                             {"method", "taobao.item.seller.get"},
                             {"num_iid", "11223344"},
                             {"session", "test"},
                             {"sign_method", "md5"},
                             {"timestamp", "2016-01-01 12:00:00"},
                             {"v", "2.0"}};
  EXPECT_EQ(signatureOf(first, "helloworld"), "66987CB115214E59E6EC978214934FB8");
  // Order, "sign" and empty values do not enter the signature.
  const QueryParams second = {{"v", "2.0"},
                              {"sign", "X"},
                              {"timestamp", "2013-05-06 13:52:03"},
                              {"session", "test"},
                              {"method", "taobao.user.seller.get"},
                              {"fields", "nick"},
                              {"format", "xml"},
                              {"app_key", "test"},
                              {"sign_method", "md5"},
                              {"num_iid", ""}};
  // Unlike the first set, this one is unsorted, carries a "sign" entry and an empty num_iid, and
  // must still give its own fixed digest under the secret "test".
  EXPECT_EQ(signatureOf(second, "test"), "72CB4D809B375A54502C09360D879C64");
}

// Each test gets a fresh simulator with one shop of 30 items, reached over loopback with the Host
// label selecting the service.
class SimGateway : public ::testing::Test {
 protected:
  // Starting inside SetUp means a server that fails to start stops the test before any request is
  // made.
  void SetUp() override { ASSERT_TRUE(sim.start()); }
  // Error answers must also arrive with status 200. The body is parsed twice: pugixml acts as a
  // strict well-formedness check, and the XmlDocument serves the path queries the tests make. The
  // document is returned even when a check fails, so the later expectations still run.
  XmlDocument answer(const std::string& target) {
    const auto reply = get(sim, "gw", target);
    EXPECT_EQ(reply.status, 200);
    pugi::xml_document strict;
    EXPECT_TRUE(strict.load_string(reply.body.c_str())) << "well-formed XML";
    XmlDocument doc;
    EXPECT_TRUE(doc.loadBytes(reply.body));
    return doc;
  }
  // This uses at(), so a key number past the catalogue's key list throws instead of reading out of
  // range; the tests here use keys 0, 1 and 2.
  const KeyPair& key(int k) const { return sim.catalogue().keys().at(static_cast<std::size_t>(k)); }
  // The options are built in an immediately invoked lambda so they can be set field by field
  // inside the member initialiser.
  SimServer sim{[] {
    SimOptions o;
    o.catalogue.shops = 1;
    o.catalogue.itemsPerShop = 30;
    return o;
  }()};
};

TEST_F(SimGateway, ASignedRequestGetsTheWholeItem) {
  const Item& item = sim.catalogue().items().at(1);  // has SKUs and property pictures
  ASSERT_FALSE(item.skus.empty());
  // No field list is passed, so the request asks for kItemFields, the list the client sends.
  const XmlDocument doc = answer(itemGetTarget(key(0).appKey, key(0).appSecret, item.id));
  const std::string at = "item_get_response/item/";
  // Only the error answers below carry a msg, so an empty msg marks a successful answer.
  EXPECT_EQ(doc.textAt("@1/msg"), "");
  // textAt gives the text as sent, still XML-escaped and in GBK bytes, so the expected title is
  // escaped and converted the same way; price, props and input_str are compared as stored.
  EXPECT_EQ(doc.textAt(at + "title"), gbk(xmlEscape(item.title)));
  EXPECT_EQ(doc.textAt(at + "price"), item.price);
  EXPECT_EQ(doc.textAt(at + "location/state"), gbk(item.state));
  EXPECT_EQ(doc.textAt(at + "freight_payer"), "buyer");
  EXPECT_EQ(doc.textAt(at + "approve_status"), "onsale");
  EXPECT_EQ(doc.textAt(at + "props"), item.props);
  EXPECT_EQ(doc.textAt(at + "property_alias"), gbk(item.propertyAlias));
  EXPECT_EQ(doc.textAt(at + "input_str"), item.inputStr);
  ASSERT_EQ(doc.childCount(at + "skus"), static_cast<int>(item.skus.size()));
  EXPECT_EQ(doc.textAt(at + "skus/@1/price"), item.skus[0].price);
  EXPECT_EQ(doc.textAt(at + "skus/@1/quantity"), item.skus[0].quantity);
  EXPECT_EQ(doc.textAt(at + "skus/@1/properties"), item.skus[0].properties);
  ASSERT_EQ(doc.childCount(at + "item_imgs"), static_cast<int>(item.mainPictures.size()));
  // The catalogue keeps only picture paths, and the gateway makes them absolute with the
  // simulator's img host.
  EXPECT_EQ(doc.textAt(at + "item_imgs/@1/url"),
            "http://" + sim.host("img") + item.mainPictures[0]);
  ASSERT_EQ(doc.childCount(at + "prop_imgs"), static_cast<int>(item.propertyPictures.size()));
  EXPECT_EQ(doc.textAt(at + "prop_imgs/@1/properties"), item.propertyPictures[0].properties);
  // Only the fields asked for: no nick, no detail address.
  EXPECT_EQ(doc.textAt(at + "detail_url"), "");
  // Only item_img.url is requested for main pictures, so each item_imgs entry holds that single
  // child.
  EXPECT_EQ(doc.childCount(at + "item_imgs/@1"), 1);

  const std::string desc = doc.textAt(at + "desc");
  // The description keeps its markup escaped once (&lt;, &quot;), while an ampersand that is
  // already escaped in the source arrives as &amp;amp;. Upper- and lower-case img tags, background
  // attributes, &nbsp; and CRLF breaks all occur, so the client's cleanup has each of these to
  // handle.
  for (const char* piece :
       {"&lt;IMG src=&quot;http://", "&lt;img src=&quot;http://", "background=&quot;http://",
        "&amp;nbsp;", "\r\n", ", ", "&quot;", "&amp;amp;v=2"})
    EXPECT_NE(desc.find(piece), std::string::npos) << piece;
  EXPECT_NE(desc.find(gbk("/imgextra/taobao/细节图/")), std::string::npos);
  // The placeholder must already be replaced by the picture host before the description is served.
  EXPECT_EQ(desc.find("@IMGHOST@"), std::string::npos);
}

TEST_F(SimGateway, TheClientsOwnRequestIsAccepted) {
  // The helper's field list has to stay equal to the client's, or these tests would sign a request
  // that the client never sends.
  EXPECT_EQ(testing::kItemFields, itemFieldList);
  const Item& item = sim.catalogue().items().at(2);
  const std::string base = "http://" + sim.host("gw");
  const std::string url = buildItemGetUrl(base, item.id, key(1).appKey, key(1).appSecret);
  // The scheme and host are cut off to get the request target, and blanks are escaped because get
  // turns URL encoding off and the field list ends in a blank.
  const XmlDocument doc = answer(replaceAll(url.substr(base.size()), " ", "%20"));
  EXPECT_EQ(doc.textAt("@1/msg"), "");
  EXPECT_EQ(doc.textAt("item_get_response/item/title"), gbk(xmlEscape(item.title)));
  // The fixture is fresh for each test, so only the one key used here may appear in the gateway's
  // record of keys.
  EXPECT_EQ(sim.gatewayKeys(), std::vector<std::string>{key(1).appKey});
}

TEST_F(SimGateway, SomeDescriptionsComeAsCdata) {
  const Item& item = sim.catalogue().items().at(4);
  ASSERT_TRUE(item.descAsCdata);
  const std::string target = itemGetTarget(key(0).appKey, key(0).appSecret, item.id);
  // The raw body must hold a CDATA section, while the parsed text is the unescaped markup itself.
  EXPECT_NE(get(sim, "gw", target).body.find("<desc><![CDATA[<p"), std::string::npos);
  EXPECT_TRUE(answer(target)
                  .textAt("item_get_response/item/desc")
                  .starts_with("<p align=\"center\"><IMG src=\"http://"));
}

TEST_F(SimGateway, FieldsLimitTheAnswer) {
  const Item& item = sim.catalogue().items().at(1);
  const XmlDocument doc =
      answer(itemGetTarget(key(1).appKey, key(1).appSecret, item.id, "title,sku.price"));
  // With fields "title,sku.price" the item has exactly two children, title and skus, and each SKU
  // has only its price.
  EXPECT_EQ(doc.childCount("item_get_response/item"), 2);
  EXPECT_EQ(doc.childCount("item_get_response/item/skus/@1"), 1);
  EXPECT_EQ(doc.textAt("item_get_response/item/skus/@1/price"), item.skus[0].price);
}

TEST_F(SimGateway, BadRequestsGetThePlatformsErrorAnswers) {
  const std::string id = sim.catalogue().items().at(0).id;
  const std::string good = itemGetTarget(key(0).appKey, key(0).appSecret, id);
  struct Case {
    std::string target;
    std::string code, msg, subCode;
  };
  // Each case breaks one thing: a "0" is inserted at the start of the signature, the secret does
  // not match the key, the app key is unknown, method is dropped, or the item id is unknown. Only
  // the last two failures carry a sub_code.
  const std::vector<Case> cases = {
      {replaceAll(good, "&sign=", "&sign=0"), "25", "Invalid signature", ""},
      {itemGetTarget(key(0).appKey, key(1).appSecret, id), "25", "Invalid signature", ""},
      {itemGetTarget("12345678", key(0).appSecret, id), "29", "Invalid app Key",
       "isv.appkey-not-exists"},
      {replaceAll(good, "method=taobao.item.get&", ""), "21", "Missing method", ""},
      {itemGetTarget(key(0).appKey, key(0).appSecret, "999"), "15", "Remote service error",
       "isv.item-get-service-error:ITEM_NOT_FOUND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const XmlDocument doc = answer(c.target);
    EXPECT_EQ(doc.rootName(), "error_response");
    EXPECT_EQ(doc.textAt("@1/code"), c.code);
    EXPECT_EQ(doc.textAt("@1/msg"), c.msg);
    EXPECT_EQ(doc.textAt("@1/sub_code"), c.subCode);
    // Every error answer carries a request_id of 13 characters.
    EXPECT_EQ(doc.textAt("@1/request_id").size(), 13u);
  }
  // Rejected requests also count as gateway requests, one per case.
  EXPECT_EQ(sim.requestCount("gateway"), static_cast<int>(cases.size()));
}

TEST_F(SimGateway, FailingKeysChangeWhileRunning) {
  const std::string target =
      itemGetTarget(key(2).appKey, key(2).appSecret, sim.catalogue().items().at(0).id);
  EXPECT_EQ(answer(target).textAt("@1/msg"), "");
  // The failing-key set can be changed while the server runs, with no restart; the next request
  // sees the new set.
  sim.setFailingKeys({key(2).appKey});
  const XmlDocument failing = answer(target);
  EXPECT_EQ(failing.textAt("@1/code"), "7");
  EXPECT_EQ(failing.textAt("@1/msg"), "App Call Limited");
  EXPECT_EQ(failing.textAt("@1/sub_code"), "accesscontrol.limited-by-app-api-access-count");
  EXPECT_NE(failing.textAt("@1/sub_msg"), "");
  // Another key is not affected.
  EXPECT_EQ(answer(itemGetTarget(key(0).appKey, key(0).appSecret, sim.catalogue().items().at(0).id))
                .textAt("@1/msg"),
            "");
  // An empty set clears every failure, and the same key is answered normally again.
  sim.setFailingKeys({});
  EXPECT_EQ(answer(target).textAt("@1/msg"), "");
}

}  // namespace
}  // namespace tessaly::sim
