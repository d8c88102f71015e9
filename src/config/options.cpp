#include "config/options.hpp"

#include <cstdlib>

#include "support/gbk.hpp"
#include "support/text.hpp"

namespace tessaly {
namespace {

const std::string& modeText(int index) {
  static const std::string kTexts[3] = {gbk("保持不变"), gbk("删除图片"),
                                        gbk("重新下载 仍失败删除")};
  return kTexts[index];
}

}  // namespace

std::string pictureFailureModeText(int mode) {
  return mode >= 1 && mode <= 3 ? modeText(mode - 1) : std::string();
}

int pictureFailureModeFromText(std::string_view gbkText) {
  if (gbkText.empty()) return kNoPictureFailureMode;
  for (int mode = 1; mode <= 3; ++mode)
    if (gbkText == modeText(mode - 1)) return mode;
  return -1;
}

namespace {

enum class DecimalPoint { Allowed, Refused };

// Digits with at most one "." among them, and at least one digit: no sign, no exponent.
bool isPlainDecimal(std::string_view t, DecimalPoint decimalPoint) {
  const bool wholeOnly = decimalPoint == DecimalPoint::Refused;
  bool digit = false, point = false;
  for (const char c : t) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point && !wholeOnly) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

std::string problem(const char* key, std::string_view value, const char* expected) {
  return gbk("配置项 ") + key + gbk(" 的值“") + std::string(value) + gbk("”不可用：应为") +
         gbk(expected);
}

}  // namespace

std::string optionValueProblem(const Options& o) {
  if (o.adjustPrice) {
    const std::string percent = trimBlanks(o.pricePercent);
    if (!isPlainDecimal(percent, DecimalPoint::Allowed) ||
        std::strtod(percent.c_str(), nullptr) > 100000)
      return problem("PR_INFO.price", o.pricePercent, " 0 到 100000 之间的数");
    const std::string places = trimBlanks(o.priceDecimals);
    if (!places.empty() && (places.size() != 1 || places[0] < '0' || places[0] > '4'))
      return problem("PR_INFO.price_num", o.priceDecimals, " 0 到 4 之间的整数");
  }
  if (o.unifyStock) {
    const std::string stock = trimBlanks(o.stockValue);
    if (!isPlainDecimal(stock, DecimalPoint::Refused) || stock.size() > 9)
      return problem("PR_INFO.num", o.stockValue, " 0 到 999999999 之间的整数");
  }
  return {};
}

}  // namespace tessaly
