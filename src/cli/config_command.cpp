// config: what a run would use, without running anything.
#include <cstdio>
#include <memory>

#include "cli/commands.hpp"
#include "cli/console.hpp"
#include "cli/exit_codes.hpp"
#include "cli/option_flags.hpp"
#include "config/options_file.hpp"
#include "model/endpoints.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"

namespace tessaly::cli {

namespace {

// Resolves the options path, and fails with kBadInput only when a file was named with a flag and
// is absent; a missing default file just means defaults apply, which the options file line
// reports. The command-line flags are applied over the loaded values before anything is printed.
int runConfig(const OptionFlags& flags, Console& console) {
  const std::string path = optionsPathFor(flags);
  const bool exists = fileExists(path);
  if (!flags.optionsFile.empty() && !exists) {
    console.error("tessaly-cli: 找不到配置文件：" + flags.optionsFile);
    return kBadInput;
  }
  OptionsStore options;
  loadOptions(path, options);
  flags.applyTo(options);
  // A --picture-failure value given on the command line wins over the mode held in the options
  // store.
  const int mode =
      flags.pictureFailure ? *flags.pictureFailure : options.activePictureFailureMode();

  const Endpoints endpoints = Endpoints::fromEnvironment();
  // Paths and hosts are held as GBK and converted to UTF-8 before they are printed.
  std::printf("run directory: %s\n", gbkToUtf8(runDirectory()).c_str());
  std::printf("options file: %s%s\n", gbkToUtf8(path).c_str(),
              exists ? "" : " (missing: defaults apply)");
  std::printf("item host: %s\n", gbkToUtf8(endpoints.itemHost).c_str());
  std::printf("mall item host: %s\n", gbkToUtf8(endpoints.mallItemHost).c_str());
  std::printf("API gateway: %s\n", gbkToUtf8(endpoints.apiGateway).c_str());
  std::printf("vendor service: %s\n", gbkToUtf8(endpoints.vendorService).c_str());
  std::printf("key list: %s/kvrt_api//app2.xml\n", gbkToUtf8(endpoints.vendorService).c_str());
  std::printf("%s", describeOptions(options.snapshot(), mode).c_str());
  return kDone;
}

}  // namespace

Command addConfigCommand(CLI::App& app) {
  // The flags live in a shared_ptr so the storage the parser writes into outlives this function,
  // and the run lambda reads the parsed values.
  auto flags = std::make_shared<OptionFlags>();
  CLI::App* command = app.add_subcommand(
      "config", "Print the effective options, the endpoints and the run directory");
  flags->addTo(*command);
  return {command, [flags](Console& console, StopSignal&) { return runConfig(*flags, console); }};
}

}  // namespace tessaly::cli
