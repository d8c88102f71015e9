// The options file: whatever a file holds, it loads without a fault, and saving over it
// then loading again gives back exactly the options that were saved. Its listing rules are
// checked and turned into rules without a fault, and a band table that reads is written
// back as a text that reads as the same table.

#include <fstream>
#include <string>

#include "config/options_file.hpp"
#include "fuzz_support.hpp"

namespace {

// The scratch options file, removed when the process ends.
const std::string& scratchFile() {
  static const tessaly::fuzz::ScratchPath scratch("options_fuzz");
  return scratch.path();
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tessaly::fuzz::fail;
  const std::string& path = scratchFile();
  writeFile(path, tessaly::fuzz::asText(data, size));

  tessaly::OptionsStore store;
  if (!tessaly::loadOptions(path, store)) fail("an existing file did not load");
  const tessaly::Options loaded = store.snapshot();
  (void)tessaly::optionValueProblem(loaded);
  (void)tessaly::listingRulesOf(loaded);
  if (const auto bands = tessaly::parsePriceBands(loaded.priceBands)) {
    const auto again = tessaly::parsePriceBands(tessaly::priceBandsText(*bands));
    if (!again || *again != *bands)
      fail("a band table read back differently", tessaly::priceBandsText(*bands));
  }

  const tessaly::SaveOptionsResult saved = tessaly::saveOptions(path, store);
  if (saved.outcome == tessaly::SaveOptionsResult::Outcome::WriteFailed)
    fail("saving failed", saved.error);

  tessaly::OptionsStore again;
  tessaly::loadOptions(path, again);
  const tessaly::Options back = again.snapshot();
  if (saved.ok()) {
    if (!(back == loaded))
      fail("saved options read back differently", tessaly::fuzz::asText(data, size));
  } else if (back.downloadDescPictures != loaded.downloadDescPictures ||
             back.hostedPicturesOnly != loaded.hostedPicturesOnly ||
             back.adjustPrice != loaded.adjustPrice || back.unifyStock != loaded.unifyStock) {
    fail("saved check boxes read back differently", tessaly::fuzz::asText(data, size));
  }
  return 0;
}
