#pragma once
// What tessaly-cli's exit status tells a script.

namespace tessaly::cli {

enum Exit : int {
  kDone = 0,
  kNotWritten = 1,       // the package (or list file) could not be written
  kBadInput = 2,         // usage, an unreadable input file, an unusable save path
  kNoKeys = 3,           // the key list could not be loaded
  kSomeFailed = 4,       // written, but some items or pictures failed
  kNothingGathered = 5,  // an address gave no item
  kInterrupted = 130,    // Ctrl-C or TERM
};

}  // namespace tessaly::cli
