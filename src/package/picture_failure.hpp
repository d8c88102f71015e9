#pragma once
#include <string>

namespace tessaly {

// A picture that could not be had, named in the log, the run's report and the journal.
struct PictureFailure {
  std::string address;  // GBK, as the answer or the description gave it
  std::string reason;   // GBK, for log lines and reports
  std::string
      code;  // ASCII, for reports ("refused", "timeout", "http-404", "empty", "not-image", ...)
  // The file the package names for it (GBK, in the picture folder), which a retry fills;
  // empty when the package names none (the description kept the picture's address, or
  // lost it).
  std::string file;
};

}  // namespace tessaly
