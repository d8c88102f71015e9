#include "openapi/key_list.hpp"

#include <cctype>
#include <pugixml.hpp>

#include "net/fetch.hpp"
#include "openapi/signing.hpp"
#include "support/gbk.hpp"
#include "support/run_control.hpp"
#include "support/xml_document.hpp"

namespace tessaly {

namespace {

// True when the document's XML declaration names GBK or one of its subsets. The XML
// library knows no GBK: it passes such bytes through unchanged, which are then already
// the program's text.
bool declaresGbk(std::string_view document) {
  if (!document.starts_with("<?xml")) return false;
  const std::string_view declaration = document.substr(0, document.find("?>"));
  const std::size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return false;
  std::size_t i = declaration.find_first_of("\"'", at);
  if (i == std::string_view::npos) return false;
  const std::size_t end = declaration.find(declaration[i], i + 1);
  if (end == std::string_view::npos) return false;
  std::string name(declaration.substr(i + 1, end - i - 1));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "gbk" || name == "gb2312" || name == "gb18030" || name == "cp936" ||
         name == "x-gbk" || name == "windows-936";
}

}  // namespace

std::vector<AppKeyPair> parseKeyList(std::string_view document) {
  const bool gbkDocument = declaresGbk(document);
  pugi::xml_document doc;
  if (!doc.load_buffer(document.data(), document.size(), pugi::parse_default,
                       gbkDocument ? pugi::encoding_utf8 : pugi::encoding_auto))
    return {};
  // Otherwise the library hands out UTF-8 (converted from whatever it recognised), and the
  // program's texts are GBK.
  auto text = [&](const pugi::char_t* value) {
    return gbkDocument ? std::string(value) : utf8ToGbk(value);
  };
  std::vector<AppKeyPair> keys;
  const pugi::xml_node root = doc.document_element();
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    keys.push_back(
        {text(child.attribute("appkey").value()), text(child.attribute("appsecret").value())});
  }
  return keys;
}

std::vector<AppKeyPair> loadKeyList(const std::string& vendorBase) {
  return parseKeyList(fetchWithHttpObject(vendorBase + "/app2.xml"));
}

bool fetchItemAnswer(const KeyRotation& rotation, const std::string& itemId, int worker,
                     XmlDocument& answer, RunControl& control,
                     const std::function<void(const std::string&)>& log) {
  static const std::string kFailed = gbk("  通过当前App参数调用'淘宝官方接口'失败！正在尝试下一组App\r\n");
  static const std::string kBusy =
      gbk(" ####################淘宝接口忙,请点'暂停'按钮，更换IP后再点'继续'按钮接着处理\r\n");
  const int count = static_cast<int>(rotation.keys.size());
  if (count == 0) return control.checkpoint();
  const std::string workerText = gbk("线程：") + std::to_string(worker);

  auto load = [&](int k) {
    const AppKeyPair& pair = rotation.keys[static_cast<std::size_t>(k) - 1];
    FetchOptions options;
    options.cancel = control.cancelToken();
    const std::string body =
        fetchUrl(buildItemGetUrl(rotation.gateway, itemId, pair.appkey, pair.appsecret), options);
    answer.loadBytes(std::string_view(body.c_str()));  // the body up to its first zero byte
  };

  int k = rotation.nextKeyIndex.load();
  if (k < 1 || k > count) k = 1;
  if (!control.checkpoint()) return false;
  load(k);
  while (!answer.textAt("@1/msg").empty()) {
    if (++k > count) k = 1;
    if (!control.checkpoint()) return false;
    load(k);
    log(workerText + kFailed);
    if (k == count) {
      k = 1;
      log(workerText + kBusy);
      if (!control.sleepFor(rotation.busyPause)) return false;
    }
  }
  if (control.stopped()) return false;
  rotation.nextKeyIndex.store(k);
  return true;
}

}  // namespace tessaly
