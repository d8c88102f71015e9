#pragma once
#include "config/options.hpp"
#include "package/item_record.hpp"
#include "package/pictures.hpp"

namespace tessaly {

// The settings a run reads: how rows are made (price, stock, replacements, package
// version) and how pictures are fetched. A run takes them once at Start, so one package
// never mixes two layouts or price rules; only the number of picture connections is read
// again as the run goes.
struct RunSettings : PictureSettings {
  RecordSettings record;
};

// The settings a run reads, taken from the options as they stand now; the failure mode
// for description pictures is the store's active copy (set only by load and save).
RunSettings runSettingsFrom(const OptionsStore& options);

}  // namespace tessaly
