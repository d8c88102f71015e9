#include "gui/startup.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <thread>

#include "config/options_file.hpp"
#include "gui/browser_pages.hpp"
#include "gui/config_page.hpp"
#include "gui/gather_page.hpp"
#include "gui/housekeeping.hpp"
#include "gui/item_list_model.hpp"
#include "gui/main_window.hpp"
#include "gui/prompts.hpp"
#include "gui/qt_text.hpp"
#include "gui/run_progress_pane.hpp"
#include "gui/session.hpp"
#include "gui/splash_window.hpp"
#include "gui/work_keeper.hpp"
#include "model/list_file.hpp"
#include "model/save_path.hpp"
#include "openapi/key_list.hpp"
#include "rules/default_words.hpp"
#include "support/file_io.hpp"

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

// Where the key list was asked for, why it did not come, and whether starting again can
// help: the network may come back, a wrong answer will not change by itself.
QString keyListAdvice(const KeyListLoad& load) {
  const QString where = QStringLiteral("地址：") + fromGbk(load.address) +
                        QStringLiteral("\n原因：") + fromGbk(load.reason());
  switch (load.fetch.failure) {
    case FetchFailure::Refused:
    case FetchFailure::TimedOut:
    case FetchFailure::Empty:
    case FetchFailure::Other:
      return where + QStringLiteral("\n请检查网络连接，网络恢复后重新启动程序即可。");
    case FetchFailure::HttpStatus:
      if (load.fetch.httpStatus >= 500)
        return where + QStringLiteral("\n服务暂时出错，稍后重新启动程序再试。");
      [[fallthrough]];
    default:
      return where +
             QStringLiteral("\n服务的回答不是密钥列表，重新启动不能解决，请联系服务提供方。");
  }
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
  KeyListLoad load;
  CancelToken leave;
  bool left = false;
  const QMetaObject::Connection quit = QObject::connect(&splash, &SplashWindow::quitRequested, [&] {
    left = true;
    leave.cancel();
  });
  waitResponsively([&] { load = loadKeyListExplained(session.state.vendorBase, leave); });
  std::vector<AppKeyPair> keys = std::move(load.keys);
  QObject::disconnect(quit);
  if (left) {
    splash.close();
    return StartupResult::Left;
  }
  if (keys.empty()) {
    const QString failed = QStringLiteral("预定信息 加载失败，请重新启动--");
    splash.setStatus(failed);
    prompts.message(&splash, QStringLiteral("提示"),
                    failed + QLatin1Char('\n') + keyListAdvice(load));
    splash.close();
    return StartupResult::KeyListFailed;
  }
  session.state.appKeys = std::move(keys);
  session.state.nextKeyIndex.store(1);

  window.setBanner(Banner::Start);
  window.gatherPage()->setSavePath(fromPathText(defaultSavePath(session.runDirectory)));
  // The list and the save path of the last session, and what is unfinished in it.
  window.workKeeper()->restore();
  if (const std::optional<UnfinishedRun> unfinished =
          window.gatherPage()->runner().interruptedRun();
      unfinished && unfinished->finished > 0)
    window.gatherPage()->progressPane()->showNote(
        QStringLiteral("上次的生成未完成（已完成 %1/%2 个宝贝），点“生成数据包”可以继续")
            .arg(unfinished->finished)
            .arg(unfinished->total));
  window.resize(MainWindow::kWidth, MainWindow::kHeight);
  splash.setProgress(85);

  // A first start puts the default word list beside the options, for the owner to edit.
  installDefaultWordList(parentFolder(optionsFilePath(session.runDirectory)));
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
  // The list named at start is the one to work on, not the one kept from last time.
  session.items.clear();
  session.items.appendAll(std::move(*rows));
  window.gatherPage()->model()->applyPending();
  // The count label is written by whoever fills the list, as the import button does.
  if (auto* count = window.findChild<QLabel*>(QStringLiteral("透明标签4")))
    count->setText(QString::number(session.items.count()));
}

}  // namespace tessaly
