#include "openapi/key_list.hpp"

#include <cctype>
#include <pugixml.hpp>

#include "net/fetch.hpp"
#include "openapi/signing.hpp"
#include "support/gbk.hpp"
#include "support/run_control.hpp"
#include "support/text.hpp"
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
  return loadKeyListExplained(vendorBase).keys;
}

KeyListLoad loadKeyListExplained(const std::string& vendorBase, const CancelToken& cancel) {
  KeyListLoad load;
  load.address = vendorBase + "/app2.xml";
  ObjectFetchOptions options;
  options.outcome = &load.fetch;
  // A service that trickles a byte now and then would pass the per-phase limits for
  // ever; the whole load gets a limit of its own.
  options.totalSeconds = kKeyListSeconds;
  options.cancel = cancel;
  load.keys = parseKeyList(fetchWithHttpObject(load.address, options));
  return load;
}

std::string KeyListLoad::reason() const {
  if (!keys.empty()) return {};
  if (!fetch.ok()) return fetch.text();
  return gbk("不是密钥列表");
}

const std::string& defaultBusyAdvice() {
  static const std::string kAdvice =
      gbk("淘宝接口忙,请点'暂停'按钮，更换IP后再点'继续'按钮接着处理");
  return kAdvice;
}

namespace {

bool containsIgnoringCase(std::string_view text, std::string_view part) {
  return findText(text, part, 0, LetterCase::Ignored) != kNotFound;
}

// Why a call brought no body, as text for the log and as a code for reports.
struct NoBody {
  std::string text;
  std::string code;
  bool noAnswer = false;  // the connection gave no answer at all (refused, dropped, silent)
};

std::string fetchAnswerBody(const std::string& address, const CancelToken& cancel, NoBody& why) {
  FetchOptions options;
  options.cancel = cancel;
  FetchOutcome outcome;
  options.outcome = &outcome;
  std::string body = fetchUrl(address, options);
  // An error status that still carries a body is read like any answer: the platform
  // may explain itself in it.
  if (!outcome.ok() && !(outcome.failure == FetchFailure::HttpStatus && !body.empty()))
    why = {outcome.text(), outcome.code(),
           outcome.failure == FetchFailure::Refused || outcome.failure == FetchFailure::TimedOut ||
               outcome.failure == FetchFailure::Other};
  else if (body.empty())
    why = {gbk("返回内容为空"), "empty"};
  return body;
}

}  // namespace

bool errorConcernsItem(std::string_view msg, std::string_view subCode) {
  // Failures of the platform's own services come and go: another try may well work.
  if (subCode.starts_with("isp.")) return false;
  // "isv.item-get-service-error:ITEM_NOT_FOUND", "isv.item-is-delete:invalid-numIid", ...
  if (subCode.starts_with("isv.item-")) return true;
  // "Invalid arguments:num_iid", "Missing required arguments:num_iid",
  // "isv.invalid-parameter:num_iid": the id itself is refused.
  for (std::string_view text : {msg, subCode})
    if (containsIgnoringCase(text, "num_iid") || containsIgnoringCase(text, "numIid")) return true;
  return false;
}

std::string describeErrorAnswer(const XmlDocument& answer) {
  std::string text =
      gbk("错误回答 code ") + answer.textAt("@1/code") + " " + answer.textAt("@1/msg");
  for (const char* part : {"@1/sub_code", "@1/sub_msg"})
    if (std::string value = answer.textAt(part); !value.empty()) text += " " + value;
  return text;
}

ItemAnswer fetchItemAnswer(const KeyRotation& rotation, const std::string& itemId, int worker,
                           XmlDocument& answer, RunControl& control,
                           const std::function<void(const std::string&)>& log) {
  static const std::string kFailed =
      gbk("  通过当前App参数调用'淘宝官方接口'失败！正在尝试下一组App\r\n");
  static const std::string kBusyMarks = " " + std::string(20, '#');
  ItemAnswer stopped{AnswerStatus::Stopped, gbk("已停止"), "stopped"};
  const int count = static_cast<int>(rotation.keys.size());
  if (count == 0) {
    if (!control.checkpoint()) return stopped;
    return {AnswerStatus::NoAnswer, gbk("没有可用的App参数"), "no-keys"};
  }
  const std::string workerText = gbk("线程：") + std::to_string(worker);
  const std::string busyLine =
      workerText + kBusyMarks +
      (rotation.busyAdvice.empty() ? defaultBusyAdvice() : rotation.busyAdvice) + "\r\n";
  const std::string gatewayAddress = rotation.gateway + "/router/rest";

  NoBody noBody;
  bool unreadable = false;
  auto load = [&](int k) {
    const AppKeyPair& pair = rotation.keys[static_cast<std::size_t>(k) - 1];
    const std::string address =
        buildItemGetUrl(rotation.gateway, itemId, pair.appkey, pair.appsecret);
    noBody = {};
    std::string body = fetchAnswerBody(address, control.cancelToken(), noBody);
    // A connection that gave no answer at all gets one more try on the same pair, as a
    // picture does; an answer, an error one too, is taken as it came.
    if (noBody.noAnswer && !control.stopped()) {
      noBody = {};
      body = fetchAnswerBody(address, control.cancelToken(), noBody);
    }
    // The body up to its first zero byte.
    unreadable = !answer.loadBytes(std::string_view(body.c_str())) && noBody.code.empty();
  };
  auto isError = [&] { return !answer.textAt("@1/msg").empty(); };
  auto concernsItem = [&] {
    return errorConcernsItem(answer.textAt("@1/msg"), answer.textAt("@1/sub_code"));
  };

  int k = rotation.nextKeyIndex.load();
  if (k < 1 || k > count) k = 1;
  if (!control.checkpoint()) return stopped;
  load(k);
  int rounds = 0;
  for (;;) {
    // A paused worker neither writes nor asks anything until it is resumed.
    if (!control.checkpoint()) return stopped;
    if (!isError()) break;
    if (concernsItem()) {
      rotation.nextKeyIndex.store(k);  // the pair itself was accepted
      return {AnswerStatus::ItemError, describeErrorAnswer(answer), "api-error"};
    }
    if (++k > count) k = 1;
    load(k);
    if (!control.checkpoint()) return stopped;
    log(workerText + kFailed);
    if (k == count) {
      k = 1;
      ++rounds;
      log(busyLine);
      const std::string reason = isError() ? describeErrorAnswer(answer) : std::string();
      if (rotation.onBusy) rotation.onBusy(rounds, reason);
      if (rotation.maxBusyRounds > 0 && rounds >= rotation.maxBusyRounds && isError() &&
          !concernsItem())
        return {AnswerStatus::KeysBusy,
                gbk("接口忙，") + std::to_string(rounds) + gbk(" 轮后放弃：") + reason, "api-busy"};
      if (!control.sleepFor(rotation.busyPause)) return stopped;
    }
  }
  if (control.stopped()) return stopped;
  rotation.nextKeyIndex.store(k);
  if (!noBody.code.empty())
    return {AnswerStatus::NoAnswer,
            gbk("接口没有回答（") + noBody.text + gbk("）：") + gatewayAddress, "no-answer"};
  if (unreadable)
    return {AnswerStatus::NoAnswer, gbk("接口回答无法读取：") + gatewayAddress, "bad-answer"};
  return {};
}

}  // namespace tessaly
