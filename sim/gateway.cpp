/*
 * Builds the gateway's XML answers and checks incoming REST requests. answerRestRequest checks the
 * parameters one at a time and returns errorResponse at the first failure. When every check passes
 * it calls itemGetResponse. That function splits the fields list, builds the full item tree with
 * itemElement, trims the tree with filtered and serialises it with write. Every document ends with
 * a trailer comment made from the request id. signatureOf is the same MD5 signing routine the
 * request check uses. malformedXml derives a broken document from a good one.
 */
#include "gateway.hpp"

#include <algorithm>
#include <set>

#include "support/md5.hpp"

namespace tessaly::sim {
namespace {

// One XML element of an answer. Its text is written before its children, so an element holding
// both has its text first.
struct Element {
  std::string name;
  std::string text;  // already escaped (or a CDATA section)
  std::vector<Element> children;
  // When set, a newline follows the closing tag. Only the desc, item_imgs, prop_imgs and skus
  // wrappers set it.
  bool lineBreakAfter = false;
};

// Escapes the text here, because write() copies Element::text as it is.
Element leaf(std::string name, std::string_view text) {
  return {std::move(name), xmlEscape(text), {}, false};
}

// The next search starts just past the inserted text, so text that was just inserted is never
// searched again. For example, replacing "T" with "TT" in "xT" gives "xTT" and stops there.
std::string replaceToken(std::string text, std::string_view token, std::string_view by) {
  for (std::size_t at = text.find(token); at != std::string::npos;
       at = text.find(token, at + by.size()))
    text.replace(at, token.size(), by);
  return text;
}

// The whole item, elements in the platform's (alphabetical) order; empty values are left
// out, as the platform leaves them out.
Element itemElement(const Item& item, const GatewayHosts& hosts) {
  // Picture URLs are this base plus the stored path. Item pages and pictures can sit on different
  // hosts.
  const std::string imageBase = "http://" + hosts.image;
  Element e{"item", "", {}, false};
  auto add = [&](std::string name, std::string_view text) {
    if (!text.empty()) e.children.push_back(leaf(std::move(name), text));
  };
  add("approve_status", item.approveStatus);
  add("cid", item.cid);
  add("delist_time", item.delistTime);
  // desc is pushed directly rather than through add, so it is present even when the description is
  // empty. The host token in the description is rewritten to the image host before escaping or
  // CDATA wrapping.
  const std::string desc = replaceToken(item.descHtml, kImageHostToken, hosts.image);
  e.children.push_back(
      {"desc", item.descAsCdata ? "<![CDATA[" + desc + "]]>" : xmlEscape(desc), {}, true});
  // The URL is built here, so it is never empty and add always keeps it.
  add("detail_url", "http://" + hosts.item + "/item.htm?id=" + item.id + "&spm=2014.12129701.0.0");
  add("ems_fee", item.emsFee);
  add("express_fee", item.expressFee);
  add("freight_payer", item.freightPayer);
  add("has_discount", item.hasDiscount);
  add("has_invoice", item.hasInvoice);
  add("has_showcase", item.hasShowcase);
  add("has_warranty", item.hasWarranty);
  add("input_pids", item.inputPids);
  add("input_str", item.inputStr);
  // The item_imgs wrapper is always present, even with no main pictures. Each picture's id is
  // derived from its position: the first is 900000000 with position 0, the second 900000001 with
  // position 1.
  Element imgs{"item_imgs", "", {}, true};
  for (std::size_t k = 0; k < item.mainPictures.size(); ++k)
    imgs.children.push_back(
        {"item_img",
         "",
         {leaf("id", std::to_string(900000000 + k)), leaf("position", std::to_string(k)),
          leaf("url", imageBase + item.mainPictures[k])},
         false});
  e.children.push_back(imgs);
  add("list_time", item.listTime);
  // location always appears with both city and state, even when they are empty, because it uses
  // leaf and not add.
  e.children.push_back(
      {"location", "", {leaf("city", item.city), leaf("state", item.state)}, false});
  add("modified", item.modified);
  add("num", item.num);
  add("num_iid", item.id);
  add("outer_id", item.outerId);
  add("pic_url", imageBase + item.mainPictures.front());
  add("post_fee", item.postFee);
  add("postage_id", item.postageId);
  add("price", item.price);
  // prop_imgs and skus, unlike item_imgs, are left out entirely when the item has none.
  if (!item.propertyPictures.empty()) {
    Element props{"prop_imgs", "", {}, true};
    for (std::size_t k = 0; k < item.propertyPictures.size(); ++k)
      props.children.push_back(
          {"prop_img",
           "",
           {leaf("id", std::to_string(800000000 + k)), leaf("position", std::to_string(k)),
            leaf("properties", item.propertyPictures[k].properties),
            leaf("url", imageBase + item.propertyPictures[k].path)},
           false});
    e.children.push_back(props);
  }
  add("property_alias", item.propertyAlias);
  add("props", item.props);
  add("seller_cids", item.sellerCids);
  if (!item.skus.empty()) {
    Element skus{"skus", "", {}, true};
    for (const Sku& s : item.skus) {
      // Every sku carries the item's own modified time. Only outer_id is optional inside a sku.
      Element sku{"sku", "", {leaf("modified", item.modified)}, false};
      if (!s.outerId.empty()) sku.children.push_back(leaf("outer_id", s.outerId));
      sku.children.push_back(leaf("price", s.price));
      sku.children.push_back(leaf("properties", s.properties));
      sku.children.push_back(leaf("properties_name", s.propertiesName));
      sku.children.push_back(leaf("quantity", s.quantity));
      sku.children.push_back(leaf("sku_id", s.skuId));
      skus.children.push_back(sku);
    }
    e.children.push_back(skus);
  }
  add("title", item.title);
  add("valid_thru", item.validThru);
  return e;
}

// The unit name of a list element ("item_imgs" -> "item_img"); plain elements are their own.
std::string unitName(const std::string& name) {
  // Drops the trailing "s", so "skus" becomes "sku" and "prop_imgs" becomes "prop_img".
  if (name == "item_imgs" || name == "prop_imgs" || name == "skus")
    return name.substr(0, name.size() - 1);
  return name;
}

// Keeps what `fields` asks for: "x" keeps element x whole, "unit.y" keeps only y in each
// unit of a list (or in a composite such as location).
Element filtered(const Element& item, const std::set<std::string, std::less<>>& fields) {
  // The output keeps the order of itemElement, not the order of `fields`. "price,title" gives
  // price before title. "sku" or "skus" keeps the whole skus list. "sku.price" keeps the list with
  // only price in each sku. "location.city" keeps location with only city. Names that match
  // nothing are ignored.
  Element out{item.name, item.text, {}, false};
  for (const Element& child : item.children) {
    const std::string unit = unitName(child.name);
    if (fields.count(child.name) || (unit != child.name && fields.count(unit))) {
      out.children.push_back(child);
      continue;
    }
    // A leaf that was not named outright cannot be asked for by "unit.y", so it is dropped.
    if (child.children.empty()) continue;
    // The prefix uses the unit name, so "item_img.url" selects picture URLs, while "item_imgs.url"
    // matches nothing.
    const std::string prefix = unit + ".";
    std::set<std::string> wanted;
    for (const auto& f : fields)
      if (f.starts_with(prefix)) wanted.insert(f.substr(prefix.size()));
    if (wanted.empty()) continue;
    Element kept{child.name, "", {}, child.lineBreakAfter};
    auto keep = [&](const Element& from) {
      Element part{from.name, "", {}, false};
      for (const Element& sub : from.children)
        if (wanted.count(sub.name)) part.children.push_back(sub);
      return part;
    };
    // A list keeps every unit, each trimmed to the wanted children. A composite such as location
    // is itself the single trimmed unit.
    if (unit != child.name) {
      for (const Element& u : child.children) kept.children.push_back(keep(u));
    } else {
      kept = keep(child);
    }
    out.children.push_back(kept);
  }
  return out;
}

void write(const Element& e, std::string& out) {
  out += "<" + e.name + ">";
  out += e.text;
  for (const Element& c : e.children) write(c, out);
  out += "</" + e.name + ">";
  if (e.lineBreakAfter) out += "\n";
}

// Uses the first 12 characters of the request id.
std::string trailer(std::string_view requestId) {
  return "<!--top" + std::string(requestId.substr(0, 12)) + ".sim-->";
}

// Checks only the shape: digits in the ten number positions and the separators at 4, 7, 10, 13 and
// 16. Out-of-range values such as month 13 still pass.
bool isTimestamp(std::string_view t) {
  // YYYY-MM-DD HH:MM:SS
  if (t.size() != 19) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    const bool ok = i == 4 || i == 7     ? c == '-'
                    : i == 10            ? c == ' '
                    : i == 13 || i == 16 ? c == ':'
                                         : c >= '0' && c <= '9';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Empty values are left out both when signing and when checking. The stable sort keeps repeated
// names in request order. With parameters b=2 and a=1 and secret S, the signed text is "Sa1b2S".
std::string signatureOf(const QueryParams& params, std::string_view secret) {
  QueryParams sorted;
  for (const auto& p : params)
    if (p.first != "sign" && !p.first.empty() && !p.second.empty()) sorted.push_back(p);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text(secret);
  for (const auto& [name, value] : sorted) text += name + value;
  text += secret;
  return md5HexUpper(text);
}

std::string errorResponse(int code, std::string_view msg, std::string_view subCode,
                          std::string_view subMsg, std::string_view requestId) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_response><code>" +
                    std::to_string(code) + "</code><msg>" + xmlEscape(msg) + "</msg>";
  // sub_code and sub_msg appear only when they are non-empty. code, msg and request_id are always
  // present.
  if (!subCode.empty()) out += "<sub_code>" + xmlEscape(subCode) + "</sub_code>";
  if (!subMsg.empty()) out += "<sub_msg>" + xmlEscape(subMsg) + "</sub_msg>";
  out += "<request_id>" + std::string(requestId) + "</request_id></error_response>";
  return out + trailer(requestId);
}

std::string itemGetResponse(const Item& item, std::string_view fields, const GatewayHosts& hosts,
                            std::string_view requestId) {
  // Splits on commas and trims spaces at both ends. Empty pieces and repeats are dropped, so "
  // title,,num_iid ,title," gives {num_iid, title}. The `<=` bound makes the text after the last
  // comma count as a piece.
  std::set<std::string, std::less<>> wanted;
  std::size_t start = 0;
  while (start <= fields.size()) {
    std::size_t comma = fields.find(',', start);
    if (comma == std::string_view::npos) comma = fields.size();
    std::string_view f = fields.substr(start, comma - start);
    while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
    while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
    if (!f.empty()) wanted.emplace(f);
    start = comma + 1;
  }
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response>";
  write(filtered(itemElement(item, hosts), wanted), out);
  return out + "</item_get_response>" + trailer(requestId);
}

std::string answerRestRequest(const Catalogue& catalogue, const QueryParams& params,
                              const std::set<std::string>& failingKeys, const GatewayHosts& hosts,
                              std::string_view requestTarget) {
  // The first 13 hex digits of the MD5 of the request target. Equal targets give equal ids, and so
  // equal trailers.
  const std::string requestId = md5Hex(requestTarget).substr(0, 13);
  auto value = [&](std::string_view name) -> std::string {
    for (const auto& p : params)
      if (p.first == name) return p.second;
    return {};
  };
  auto error = [&](int code, std::string_view msg, std::string_view subCode = {},
                   std::string_view subMsg = {}) {
    return errorResponse(code, msg, subCode, subMsg, requestId);
  };

  // Missing parameters come back from value() as empty strings. The first matching name wins if a
  // name repeats.
  const std::string method = value("method"), appKey = value("app_key"), sign = value("sign");
  if (method.empty()) return error(21, "Missing method", {}, "http传入的参数加入method字段");
  if (appKey.empty()) return error(28, "Missing app key");
  // The checks run in a fixed order, and the first failure decides the answer. A request with both
  // a wrong signature and a wrong version gets 25, not 33. A key listed in failingKeys is refused
  // before its signature is looked at.
  const auto& keys = catalogue.keys();
  const auto key =
      std::find_if(keys.begin(), keys.end(), [&](const KeyPair& k) { return k.appKey == appKey; });
  if (key == keys.end()) return error(29, "Invalid app Key", "isv.appkey-not-exists");
  if (failingKeys.count(appKey))
    return error(7, "App Call Limited", "accesscontrol.limited-by-app-api-access-count",
                 "This ban will last for 71 more seconds");
  if (sign.empty()) return error(24, "Missing signature");
  const std::string timestamp = value("timestamp");
  if (timestamp.empty()) return error(30, "Missing timestamp");
  if (!isTimestamp(timestamp)) return error(31, "Invalid timestamp");
  // Signed with the secret of the key pair whose appKey matched above.
  if (sign != signatureOf(params, key->appSecret)) return error(25, "Invalid signature");
  const std::string version = value("v");
  if (version.empty()) return error(32, "Missing version");
  if (version != "2.0") return error(33, "Invalid version");
  const std::string format = value("format");
  if (!format.empty() && format != "xml") return error(23, "Invalid format");
  if (method != "taobao.item.get") return error(22, "Invalid method");
  const std::string fields = value("fields");
  // A fields value of only spaces, or no fields at all, is reported as missing.
  if (fields.find_first_not_of(' ') == std::string::npos)
    return error(40, "Missing required arguments:fields");
  const std::string id = value("num_iid");
  if (id.empty()) return error(40, "Missing required arguments:num_iid");
  // A null result means the catalogue has no item with this id, and the answer is error 15.
  const Item* item = catalogue.item(id);
  if (!item)
    return error(15, "Remote service error", "isv.item-get-service-error:ITEM_NOT_FOUND",
                 "该商品已被删除或不存在");
  return itemGetResponse(*item, fields, hosts, requestId);
}

// Cuts by byte count, so the cut can land inside a tag or inside a multi-byte character. A 10-byte
// document keeps its first 5 bytes plus the end tag.
std::string malformedXml(std::string_view xml) {
  return std::string(xml.substr(0, xml.size() / 2)) + "</malformed>";
}

}  // namespace tessaly::sim
