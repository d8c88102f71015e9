#pragma once
// The subcommands of tessaly-cli. Each command's file adds its subcommand and flags to
// the program's parser and hands back what runs it; a run returns the process's exit
// status (exit_codes.hpp).
#include <CLI/CLI.hpp>
#include <functional>
#include <string>

namespace tessaly::cli {

class Console;
struct ConsoleFlags;
class StopSignal;

// A subcommand as the parser knows it, and what runs it once the command line named it.
struct Command {
  const CLI::App* subcommand = nullptr;
  std::function<int(Console&, StopSignal&)> run;
};

// Each adds its subcommand to `app`; `consoleFlags` receives the console's flags given after
// the command's name.
Command addGatherCommand(CLI::App& app, ConsoleFlags& consoleFlags);
Command addGenerateCommand(CLI::App& app, ConsoleFlags& consoleFlags);
Command addConfigCommand(CLI::App& app);
Command addCheckCommand(CLI::App& app, ConsoleFlags& consoleFlags);
Command addPreviewCommand(CLI::App& app, ConsoleFlags& consoleFlags);

}  // namespace tessaly::cli
