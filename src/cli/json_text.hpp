#pragma once
// Just enough JSON for the command line's machine-readable output: strings escaped,
// everything else written by the caller.
#include "run/run_report.hpp"

namespace tessaly::cli {

using tessaly::jsonString;  // a JSON string literal for UTF-8 text

}  // namespace tessaly::cli
