#pragma once
#include <string>

#include "run/batch_runner.hpp"

namespace tessaly::cli {

// A finished run's summary as one JSON object (UTF-8, ending in a line break), for
// `generate --json`.
std::string summaryJson(const BatchSummary& summary, int exitCode);

}  // namespace tessaly::cli
