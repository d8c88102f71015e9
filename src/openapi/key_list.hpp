#pragma once
// The application key pairs every API call is signed with: downloaded once at start-up
// from the vendor's service, and rotated through whenever the platform refuses a call.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/fetch_outcome.hpp"
#include "openapi/app_key_pair.hpp"
#include "support/cancel_token.hpp"

namespace tessaly {

class XmlDocument;
class RunControl;

// The pairs of a key list document: attributes appkey and appsecret of each child of the
// root, in order (a missing attribute gives empty text). Empty when the bytes are not a
// document or the root has no children.
std::vector<AppKeyPair> parseKeyList(std::string_view document);

// Downloads vendorBase + "/app2.xml" and parses it.
std::vector<AppKeyPair> loadKeyList(const std::string& vendorBase);

// A key-list load with what a front-end needs to say why it found no pair.
struct KeyListLoad {
  std::vector<AppKeyPair> keys;
  std::string address;  // the address tried (GBK)
  FetchOutcome fetch;   // how its download went
  // Why `keys` is empty (GBK): the download's failure ("连接被拒绝", "超时",
  // "HTTP 状态 404", ...) or, when a body arrived, "不是密钥列表". Empty when keys were found.
  std::string reason() const;
};
// The longest a key-list load may take, slow trickle included.
inline constexpr int kKeyListSeconds = 60;
// The load ends early, as failed, when `cancel` trips.
KeyListLoad loadKeyListExplained(const std::string& vendorBase, const CancelToken& cancel = {});

// The advice of the busy line when the caller gives none (GBK).
const std::string& defaultBusyAdvice();

// What a worker needs to fetch an item's answer.
struct KeyRotation {
  KeyRotation(const std::vector<AppKeyPair>& keyList, std::atomic<int32_t>& next,
              std::string gatewayAddress,
              std::chrono::milliseconds pause = std::chrono::milliseconds(5000))
      : keys(keyList), nextKeyIndex(next), gateway(std::move(gatewayAddress)), busyPause(pause) {}

  const std::vector<AppKeyPair>& keys;
  std::atomic<int32_t>& nextKeyIndex;   // 1-based, shared by all workers
  std::string gateway;                  // ApiGateway
  std::chrono::milliseconds busyPause;  // after each pass through the whole list
  // Passes through the whole list after which the item fails with the last error;
  // 0 keeps trying until stopped (a user at the window can change IP and go on).
  int maxBusyRounds = 0;
  // The text of the busy line after its "#" run (GBK); empty: defaultBusyAdvice().
  std::string busyAdvice;
  // Called after each busy line with the pass number (1, 2, ...) and the last error.
  std::function<void(int round, const std::string& reason)> onBusy;
};

enum class AnswerStatus {
  Answered,   // an answer without error is loaded
  Stopped,    // the run was stopped; the answer is of no use
  NoAnswer,   // no body arrived (refused, time-out, empty) or it is not a document
  ItemError,  // the platform says the item itself is gone or its id is invalid
  KeysBusy,   // every pair kept failing for maxBusyRounds passes
};

struct ItemAnswer {
  AnswerStatus status = AnswerStatus::Answered;
  std::string reason;  // GBK, empty when answered
  std::string code;    // ASCII: "no-answer", "bad-answer", "api-error", "api-busy", "stopped"
  bool ok() const { return status == AnswerStatus::Answered; }
};

// True when an error answer concerns the item rather than the key pair or the platform:
// another pair would get the same answer, so rotating would never end.
bool errorConcernsItem(std::string_view msg, std::string_view subCode);

// The error of an error answer as one line of text: code, msg, sub_code and sub_msg.
std::string describeErrorAnswer(const XmlDocument& answer);

// Fetches the item's answer into `answer`, moving on to the next key pair while the
// platform answers with an error about the key or the platform (a non-empty "@1/msg"),
// with the busy line and pause after every pass through the list. An error about the
// item, a missing answer or too many busy passes end the item with the reason. Pause
// waits (no line is written while paused) and stop ends the loop at once. `log`
// receives the message of each line (the time stamp is the log's business).
ItemAnswer fetchItemAnswer(const KeyRotation& rotation, const std::string& itemId, int worker,
                           XmlDocument& answer, RunControl& control,
                           const std::function<void(const std::string&)>& log);

}  // namespace tessaly
