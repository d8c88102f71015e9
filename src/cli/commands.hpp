#pragma once
// The subcommands of tessaly-cli. Each returns the process's exit status (exit_codes.hpp).
#include <string>
#include <vector>

#include "cli/option_flags.hpp"

namespace tessaly::cli {

class Console;
class StopSignal;

struct GatherRequest {
  std::string mode;                    // single, list or shop
  std::vector<std::string> addresses;  // UTF-8; "-" reads more from standard input
  std::string fromFile;                // UTF-8; addresses one a line
  std::string out;                     // UTF-8
  bool append = false;
  bool dedupe = false;  // keep the first row of each item id
};
int runGather(const GatherRequest& request, Console& console, StopSignal& signal);

struct GenerateRequest {
  std::string list;  // UTF-8
  std::string save;  // UTF-8, as typed
  bool force = false;
  bool fresh = false;        // start over even when an interrupted run could continue
  bool retryFailed = false;  // fetch only the items that failed last time
  bool dedupe = false;
  bool json = false;   // the summary as JSON on standard output
  std::string report;  // UTF-8; a copy of the run report goes here
  int maxBusyRounds = 12;
  OptionFlags options;
};
int runGenerate(const GenerateRequest& request, Console& console, StopSignal& signal);

struct CheckRequest {
  std::string package;        // UTF-8
  std::string pictureFolder;  // UTF-8; empty: the one beside the package
  bool json = false;
};
// Exit 0 when the package is clean, 4 when problems were found.
int runCheck(const CheckRequest& request, Console& console);

// Prints the effective options, the endpoints and the run directory.
int runConfig(const OptionFlags& options, Console& console);

}  // namespace tessaly::cli
