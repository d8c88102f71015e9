#pragma once
// The start-up sequence: from the splash window to the main window ready for the user.
#include <QString>
#include <chrono>

namespace tessaly {

struct Session;
class Prompts;
class MainWindow;
class SplashWindow;

struct StartupOptions {
  // How long the full progress bar stays up before the splash closes.
  std::chrono::milliseconds splashLinger{300};
  // Bind the process to its first processor once the window is up.
  bool pinToFirstProcessor = true;
};

enum class StartupResult {
  Ready,          // the main window is shown
  KeyListFailed,  // no key pair could be loaded: the user was told, the program ends (exit code 0)
  Left,  // the user left start-up (退出 or the close box): the program ends (exit code 0)
};

StartupResult startUp(Session& session, Prompts& prompts, MainWindow& window, SplashWindow& splash,
                      const StartupOptions& options = {});

// `tessaly LIST.txt`: once the window is up, the item list file given on the command line
// is loaded into the list as 导入列表 loads it; an unreadable file is said in a message box
// and the list stays empty.
void importListAtStart(Session& session, Prompts& prompts, MainWindow& window, const QString& path);

}  // namespace tessaly
