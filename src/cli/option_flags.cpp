#include "cli/option_flags.hpp"

#include "config/options_file.hpp"
#include "model/endpoints.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"

namespace tessaly::cli {

void OptionFlags::addTo(CLI::App& command) {
  command.add_option("--options", optionsFile,
                     "Options file (default: <run directory>/options/options.ini)");
  command.add_option("--layout", layout, "Package layout: 4 (4.x) or 5 (5.x)")
      ->check(CLI::IsMember({4, 5}));
  command
      .add_option("--price-percent", pricePercent,
                  "Adjust prices to P percent (turns price adjustment on)")
      ->check(CLI::Number);
  command.add_option("--price-decimals", priceDecimals, "Decimal places of adjusted prices (0-4)")
      ->check(CLI::Range(0, 6));
  command.add_option("--stock", stock, "Set every stock figure to N (turns stock unification on)")
      ->check(CLI::NonNegativeNumber);
  command.add_flag("--desc-pictures", descPictures, "Download the description pictures");
  command.add_flag("--hosted-only", hostedOnly, "Only the marketplace's own description pictures");
  command
      .add_option(
          "--picture-failure", pictureFailure,
          "A description picture that fails: 1 keep the address, 2 delete it, 3 retry then delete")
      ->check(CLI::IsMember({1, 2, 3}));
  command
      .add_option("--picture-connections", pictureConnections,
                  "Pictures one worker downloads at once (1: one after another)")
      ->check(CLI::Range(1, kMaxPictureConnections));
  command.add_option("--replace", replacements, "FROM=TO in titles and descriptions (up to three)")
      ->expected(1, 3)
      ->take_all()
      ->check([](const std::string& pair) -> std::string {
        const std::size_t eq = pair.find('=');
        return eq == std::string::npos || eq == 0 ? "expected FROM=TO with a non-empty FROM" : "";
      });
}

void OptionFlags::applyTo(OptionsStore& store) const {
  store.update([this](Options& o) {
    if (layout) o.packageVersion = *layout;
    if (pricePercent) {
      o.adjustPrice = true;
      o.pricePercent = *pricePercent;
    }
    if (priceDecimals) o.priceDecimals = *priceDecimals;
    if (stock) {
      o.unifyStock = true;
      o.stockValue = *stock;
    }
    if (descPictures) o.downloadDescPictures = true;
    if (hostedOnly) o.hostedPicturesOnly = true;
    if (pictureFailure) o.pictureFailureMode = *pictureFailure;
    if (pictureConnections) o.pictureConnections = *pictureConnections;
    std::pair<std::string*, std::string*> slots[] = {{&o.replaceFrom1, &o.replaceTo1},
                                                     {&o.replaceFrom2, &o.replaceTo2},
                                                     {&o.replaceFrom3, &o.replaceTo3}};
    for (std::size_t i = 0; i < replacements.size() && i < 3; ++i) {
      const std::size_t eq = replacements[i].find('=');
      *slots[i].first = utf8ToGbk(replacements[i].substr(0, eq));
      *slots[i].second = utf8ToGbk(replacements[i].substr(eq + 1));
    }
  });
}

std::string optionsPathFor(const OptionFlags& flags) {
  return flags.optionsFile.empty() ? optionsFilePath(runDirectory()) : gbkPath(flags.optionsFile);
}

std::string describeOptions(const Options& o, int activePictureFailureMode) {
  auto yes = [](bool b) { return std::string(b ? "真" : "假"); };
  auto text = [](const std::string& gbkText) { return gbkToUtf8(gbkText); };
  std::string out;
  out += "DL_PIC.download = " + yes(o.downloadDescPictures) + "\n";
  out += "DL_PIC.taobao_only = " + yes(o.hostedPicturesOnly) + "\n";
  out += "DL_PIC.fall = " + std::to_string(activePictureFailureMode) + "\n";
  out += "PR_INFO.p_type = " + yes(o.adjustPrice) + "\n";
  out += "PR_INFO.n_type = " + yes(o.unifyStock) + "\n";
  out += "PR_INFO.price = " + text(o.pricePercent) + "\n";
  out += "PR_INFO.price_num = " + text(o.priceDecimals) + "\n";
  out += "PR_INFO.num = " + text(o.stockValue) + "\n";
  out += "REPLACE.1 = " + text(o.replaceFrom1) + " -> " + text(o.replaceTo1) + "\n";
  out += "REPLACE.2 = " + text(o.replaceFrom2) + " -> " + text(o.replaceTo2) + "\n";
  out += "REPLACE.3 = " + text(o.replaceFrom3) + " -> " + text(o.replaceTo3) + "\n";
  out += "DL_PIC.connections = " + std::to_string(o.pictureConnections) + "\n";
  out += "SAVE.type = " + std::to_string(o.packageVersion == 4 ? 4 : 5) + "\n";
  return out;
}

}  // namespace tessaly::cli
