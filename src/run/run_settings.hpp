#pragma once
#include "config/options.hpp"
#include "package/item_record.hpp"
#include "package/pictures.hpp"
#include "rules/row_preview.hpp"

namespace tessaly {

// The settings a run reads: how rows are made (price, stock, replacements, package
// version) and how pictures are fetched. A run takes them once at Start, so one package
// never mixes two layouts or price rules; only the number of picture connections is read
// again as the run goes.
struct RunSettings : PictureSettings {
  RecordSettings record;
  // A word list the rules name that could not be read (GBK; empty when all could): the
  // run goes without it.
  std::string wordsProblem;
};

// The forbidden-word list the options name: their file, or the run directory's
// options/违禁词.txt, written with the default words when it is missing.
std::string wordListPath(const Options& o);

// The settings a run reads, taken from the options as they stand now; the failure mode
// for description pictures is the store's active copy (set only by load and save).
RunSettings runSettingsFrom(const OptionsStore& options);

// What the preview of a list applies: the rules, replacements and words of `run`, which
// must outlive the result (its word list is shared, not copied).
PreviewSettings previewSettingsOf(const RunSettings& run);

}  // namespace tessaly
