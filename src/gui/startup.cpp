#include "gui/startup.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <thread>

#include "gui/browser_pages.hpp"
#include "gui/config_page.hpp"
#include "gui/gather_page.hpp"
#include "gui/housekeeping.hpp"
#include "gui/main_window.hpp"
#include "gui/prompts.hpp"
#include "gui/qt_text.hpp"
#include "gui/session.hpp"
#include "gui/splash_window.hpp"
#include "model/list_file.hpp"
#include "model/save_path.hpp"
#include "openapi/key_list.hpp"

namespace tessaly {
namespace {

// Runs `work` on a thread of its own while the UI thread keeps painting and handling
// events; returns when it is done.
template <typename Work>
void waitResponsively(Work work) {
  QEventLoop loop;
  std::thread worker([&] {
    work();
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
}

void pause(std::chrono::milliseconds duration) {
  if (duration.count() <= 0) return;
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

StartupResult startUp(Session& session, Prompts& prompts, MainWindow& window, SplashWindow& splash,
                      const StartupOptions& options) {
  splash.show();
  session.state.vendorBase = session.state.endpoints.vendorService + "/kvrt_api/";
  splash.setStatus(QStringLiteral("正在连接服务器--"));
  QCoreApplication::processEvents();

  window.hide();
  for (int step : {25, 35, 50}) splash.setProgress(step);
  window.helpPage()->setBrowserHeight(440);
  splash.setStatus(QStringLiteral("正在加载预定信息--"));
  splash.setProgress(65);

  // Without key pairs no item can be fetched: the program refuses to run.
  std::vector<AppKeyPair> keys;
  CancelToken leave;
  bool left = false;
  const QMetaObject::Connection quit = QObject::connect(&splash, &SplashWindow::quitRequested, [&] {
    left = true;
    leave.cancel();
  });
  waitResponsively([&] { keys = loadKeyListExplained(session.state.vendorBase, leave).keys; });
  QObject::disconnect(quit);
  if (left) {
    splash.close();
    return StartupResult::Left;
  }
  if (keys.empty()) {
    const QString failed = QStringLiteral("预定信息 加载失败，请重新启动--");
    splash.setStatus(failed);
    prompts.message(&splash, QStringLiteral("提示"), failed);
    splash.close();
    return StartupResult::KeyListFailed;
  }
  session.state.appKeys = std::move(keys);
  session.state.nextKeyIndex.store(1);

  window.setBanner(Banner::Start);
  window.gatherPage()->setSavePath(fromPathText(defaultSavePath(session.runDirectory)));
  window.setFixedSize(MainWindow::kWidth, MainWindow::kHeight);
  splash.setProgress(85);

  window.configPage()->loadOptions();
  window.installTrayIcon();
  window.navigate(1);
  splash.setProgress(100);
  pause(options.splashLinger);
  splash.close();

  window.show();
  window.startMemoryTrim();
  // Every thread started from here on (package workers, crawlers, fetches) inherits it.
  if (options.pinToFirstProcessor) pinProcessToFirstProcessor();

  window.startPage()->loadVendorPages(session.state.endpoints.vendorService);
  window.helpPage()->loadVendorPages(session.state.endpoints.vendorService);
  return StartupResult::Ready;
}

void importListAtStart(Session& session, Prompts& prompts, MainWindow& window,
                       const QString& path) {
  std::optional<std::vector<ItemRow>> rows = importItemListFile(toPathText(path));
  if (!rows) {
    prompts.message(&window, QStringLiteral("提示"),
                    QStringLiteral("宝贝列表文件无法读取！") + path);
    return;
  }
  session.items.appendAll(std::move(*rows));
  // The count label is written by whoever fills the list, as the import button does.
  if (auto* count = window.findChild<QLabel*>(QStringLiteral("透明标签4")))
    count->setText(QString::number(session.items.count()));
}

}  // namespace tessaly
