#pragma once
// Options given as flags: they override the options file for one run and are never
// saved.
#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config/options.hpp"

namespace tessaly::cli {

struct OptionFlags {
  std::string optionsFile;  // UTF-8; empty: the run directory's options file
  std::optional<int> layout;
  std::optional<std::string> pricePercent;
  std::optional<std::string> priceDecimals;
  std::optional<std::string> stock;
  bool descPictures = false;
  bool hostedOnly = false;
  std::optional<int> pictureFailure;
  std::optional<int> pictureConnections;
  std::vector<std::string> replacements;  // FROM=TO
  // The listing rules (UTF-8 as given; file names are paths).
  std::optional<std::string> priceAdd, priceBands, priceEnding, priceMin, priceMax;
  std::optional<std::string> stockMode;
  bool skipOutOfStock = false;
  std::optional<std::string> titlePrefix, titleSuffix;
  std::optional<int> titleMaxBytes;
  std::optional<std::string> words, wordsMode;
  bool stripLinks = false, stripContacts = false;
  std::optional<std::string> stripWords;
  std::optional<std::string> decoyGuard;

  void addTo(CLI::App& command);
  // Writes the flags given into the store (GBK values). The failure mode is returned
  // apart: the run takes it instead of the store's active mode.
  void applyTo(OptionsStore& store) const;
};

// The options file to read (GBK): the one given, else the run directory's.
std::string optionsPathFor(const OptionFlags& flags);

// The effective options as `config` prints them (UTF-8, one "section.key = value" line
// each, with the options file's keys), then the listing rules they make, one line each.
std::string describeOptions(const Options& options, int activePictureFailureMode);

// The listing rules in a line each (UTF-8): what a run does to prices, stock, titles,
// words, descriptions and decoy prices.
std::string describeRules(const Options& options);

}  // namespace tessaly::cli
