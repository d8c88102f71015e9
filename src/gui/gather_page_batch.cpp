// The batch buttons (生成数据包 / 暂停 / 停止) and the summary of a finished run.
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <set>
#include <unordered_map>
#include <utility>

#include "gui/gather_page.hpp"
#include "gui/item_list_model.hpp"
#include "gui/prompts.hpp"
#include "gui/qt_text.hpp"
#include "gui/run_progress_pane.hpp"
#include "gui/session.hpp"
#include "gui/summary_window.hpp"
#include "model/save_check.hpp"
#include "run/package_lock.hpp"
#include "run/run_settings.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"

namespace tessaly {

namespace {

// Another run, of this window or another program, is writing the package.
QString heldText(const std::string& packagePath, long holder) {
  return QStringLiteral("另一个生成%1正在写入 %2，请等它结束后再开始！")
      .arg(holder > 0 ? QStringLiteral("（进程 %1）").arg(holder) : QString(),
           fromPathText(packagePath));
}

}  // namespace

void GatherPage::createRunner(std::function<RunSettings()> settings) {
  BatchRunner::Hooks hooks;
  hooks.settings = settings ? std::move(settings) : [] { return RunSettings{}; };
  // On the completing worker: the run is over only once the window has its summary.
  hooks.completed = [this](const BatchSummary& summary) {
    channel_.postAndWait([this, summary] { runCompleted(summary); });
  };
  hooks.itemFinished = [counter = progressPane_->counter()](const ItemOutcome& outcome) {
    counter->itemFinished(outcome);
  };
  hooks.gatewayWaiting = [counter = progressPane_->counter()](const std::string&) {
    counter->gatewayWaiting();
  };
  // Reports from a worker arrive late; by then a new run may have started. The buttons
  // show the runner's state as it is when the report is handled.
  hooks.stateChanged = [this](BatchState) {
    if (QThread::currentThread() == thread())
      applyBatchState(runner_->state());
    else
      channel_.post([this] { applyBatchState(runner_->state()); });
  };
  runner_ =
      std::make_unique<BatchRunner>(session_.state, session_.items, session_.log, std::move(hooks));
}

void GatherPage::startBatch() {
  // An empty list starts nothing, without a word, whatever the path (a retry takes the
  // rows of the run it retries).
  if (session_.items.count() == 0 && !retryAsked_) return;
  if (runner_->state() != BatchState::Idle) return;
  if (const QString problem = settingsCheck_ ? settingsCheck_() : QString(); !problem.isEmpty()) {
    prompts_.message(this, QStringLiteral("提示"), problem);
    return;
  }
  // A percent, decimals or stock that would put 0, inf or worse into every row: the
  // message names the key and its value.
  if (const std::string problem = optionValueProblem(session_.options.snapshot());
      !problem.empty()) {
    prompts_.message(this, QStringLiteral("提示"), fromGbk(problem));
    return;
  }
  // A word list the rules need but cannot read would let the run go on without them.
  if (const std::string problem = runSettingsFrom(session_.options).wordsProblem;
      !problem.empty()) {
    prompts_.message(this, QStringLiteral("提示"), fromGbk(problem));
    return;
  }
  if (!takeTypedSavePath() || !saveFolderUsable()) return;
  // Asked before anything of the package is looked at: its journal is the other run's.
  // This window's own run, just stopped, may still be ending: Start waits for it.
  if (const std::optional<long> holder = packageHolder(session_.state.saveTarget.pictureFolder());
      holder && *holder != QCoreApplication::applicationPid()) {
    prompts_.message(this, QStringLiteral("提示"),
                     heldText(session_.state.saveTarget.packagePath(), *holder));
    return;
  }

  // The failed rows kept by "只保留失败的宝贝" go into the package they failed in; any
  // other list is a run of its own, which may continue one that was interrupted.
  StartMode mode = StartMode::Fresh;
  bool startingOver = false;  // confirmed: the interrupted run's work is given up
  int doneBefore = 0;
  int failedBefore = 0;
  const bool retryAsked = std::exchange(retryAsked_, false);
  if (retryAsked || (!retryRows_.empty() && session_.items.snapshot() == retryRows_)) {
    mode = StartMode::RetryFailed;
  } else if (const std::optional<UnfinishedRun> interrupted = runner_->interruptedRun();
             !interrupted || interrupted->finished == 0) {
    // Nothing to ask: with nothing finished, continuing and starting over are the same.
  } else {
    // The same three buttons whatever changed: 继续 never gives finished work up, 重新开始
    // does so only once confirmed, and 取消 (the close box, Esc) changes nothing.
    const QString progress = QStringLiteral("上次生成未完成（已完成 %1/%2 个宝贝）")
                                 .arg(interrupted->finished)
                                 .arg(interrupted->total);
    const QString ask =
        interrupted->sameRun
            ? progress + QStringLiteral("。\n继续：只下载其余的宝贝；重新开始：全部重新下载。")
            : progress + QStringLiteral(
                             "，但宝贝列表或配置已改变。\n继续：需要先恢复上次的"
                             "宝贝列表和配置；重新开始：放弃上次的进度，全部重新下载。");
    const int chosen = prompts_.choose(
        this, QStringLiteral("提示"), ask,
        {QStringLiteral("继续"), QStringLiteral("重新开始"), QStringLiteral("取消")});
    if (chosen == 0 && interrupted->sameRun) {
      mode = StartMode::Resume;
      doneBefore = interrupted->finished;
      failedBefore = interrupted->failed;
    } else if (chosen == 0) {
      // Its list or options are not these: continuing needs them back, and the run waits.
      prompts_.message(this, QStringLiteral("提示"),
                       QStringLiteral("上次生成的宝贝列表或配置与现在的不同，无法继续。请导入"
                                      "上次的宝贝列表、恢复上次的配置后，再点“生成数据包”。"
                                      "上次已完成的宝贝仍然保留。"));
      return;
    } else if (chosen == 1) {
      const QString confirm =
          QStringLiteral("重新开始将放弃上次已完成的 %1 个宝贝，它们会被重新下载。确定重新开始吗？")
              .arg(interrupted->finished);
      if (!prompts_.question(this, QStringLiteral("提示"), confirm)) return;
      startingOver = true;
    } else {
      return;
    }
  }
  // A complete package from an earlier run is replaced only when the user says so.
  if (mode == StartMode::Fresh && !startingOver &&
      fileExists(session_.state.saveTarget.packagePath()) &&
      prompts_.choose(this, QStringLiteral("提示"),
                      QStringLiteral("%1 已有数据包，重新生成将覆盖它。")
                          .arg(fromPathText(session_.state.saveTarget.packagePath())),
                      {QStringLiteral("覆盖"), QStringLiteral("取消")}) != 0)
    return;
  const int retrying = retryAsked ? retryCount_ : static_cast<int>(retryRows_.size());
  retryRows_.clear();

  // Starting joins the workers of the last run. One of them may just be handing over its
  // summary; it must not wait for this thread, which is busy joining it. Its summary
  // still opens once this click has been handled.
  channel_.setWaitsReleased(true);
  progressPane_->resetCounts();  // before the first item can end
  model_->setFailures({});
  const StartResult result = runner_->start(mode);
  channel_.setWaitsReleased(false);
  switch (result) {
    case StartResult::EmptySavePath:
      prompts_.message(this, QStringLiteral("提示"),
                       QStringLiteral("请检查保存的文件名是否正确！"));
      return;
    case StartResult::NothingToRetry:
      // Starting these rows afresh would replace the package they failed in with them
      // alone: the user decides, with the path and options in view.
      prompts_.message(this, QStringLiteral("提示"),
                       QStringLiteral("保存路径或配置已改变，无法重新下载失败的宝贝！"));
      return;
    case StartResult::PictureFolderIsLink:
      prompts_.message(this, QStringLiteral("提示"),
                       QStringLiteral("图片文件夹是链接，不写入：") +
                           fromGbk(session_.state.saveTarget.pictureFolder()));
      return;
    case StartResult::Held:
      prompts_.message(this, QStringLiteral("提示"),
                       heldText(session_.state.saveTarget.packagePath(), runner_->holder()));
      return;
    case StartResult::Started: {
      const int total = runner_->summary().itemTotal;
      if (mode == StartMode::RetryFailed) doneBefore = std::max(0, total - retrying);
      progressPane_->begin(total, doneBefore, failedBefore);
      // The runner reports Running itself; this keeps the buttons right even if the
      // report is still on its way.
      applyBatchState(runner_->state());
      return;
    }
    case StartResult::EmptyList:
    case StartResult::AlreadyRunning:
      return;
  }
}

bool GatherPage::saveFolderUsable() {
  const SaveCheck check = checkSaveTarget(pathTextToUtf8(session_.state.saveTarget.packagePath()));
  if (check.ok()) return true;
  // Which folder and why; where the home folder can take the package, offer it.
  const QString problem = QString::fromStdString(check.problem);
  const QString home = QDir::homePath();
  const QString there = home + QLatin1Char('/') +
                        fromPathText(std::string(session_.state.saveTarget.baseName())) +
                        QStringLiteral(".csv");
  const bool homeUsable = checkSaveTarget(there.toStdString()).ok();
  if (!homeUsable) {
    prompts_.message(this, QStringLiteral("提示"),
                     QStringLiteral("保存路径不能使用：") + problem +
                         QStringLiteral("。请点“更改”换一个保存路径。"));
    return false;
  }
  if (prompts_.choose(this, QStringLiteral("提示"),
                      QStringLiteral("保存路径不能使用：") + problem +
                          QStringLiteral("。\n改为保存到你的主文件夹：") + there +
                          QStringLiteral("？"),
                      {QStringLiteral("保存到主文件夹"), QStringLiteral("取消")}) != 0)
    return false;
  setSavePath(there);
  return true;
}

void GatherPage::togglePause() {
  switch (runner_->state()) {
    case BatchState::Running:
      runner_->pause();
      break;
    case BatchState::Paused:
      runner_->unpause();
      break;
    case BatchState::Idle:
      break;
  }
  applyBatchState(runner_->state());
}

void GatherPage::stopBatch() {
  const bool wasRunning = runner_->state() != BatchState::Idle;
  runner_->stop();
  applyBatchState(runner_->state());
  if (!wasRunning) return;
  // What the stop kept, and how to go on from it.
  const QString note = RunProgressPane::stoppedText(progressPane_->stopped());
  session_.log.appendLogLine(gbk("  ") + toGbk(note) + "\r\n");
}

void GatherPage::applyBatchState(BatchState state) {
  const bool idle = state == BatchState::Idle;
  focus_.setEnabled(startButton_, idle);
  focus_.setEnabled(pauseButton_, !idle);
  focus_.setEnabled(stopButton_, !idle);
  // The caption follows the state, so a run never starts with a button reading "继续".
  pauseButton_->setText(state == BatchState::Paused ? QStringLiteral("继续")
                                                    : QStringLiteral("暂停"));
  // The picture folder and the package path are fixed for a run: they change only
  // between runs.
  savePathBox_->setReadOnly(!idle);
  focus_.setEnabled(changeButton_, idle);
  // The run works on the rows it was started with; the list is not edited under it.
  for (QPushButton* edit : {deleteButton_, clearButton_, importButton_})
    focus_.setEnabled(edit, idle);
  for (QAction* edit : {deleteSelectedAction_, keepFailedAction_, removeDuplicatesAction_})
    edit->setEnabled(idle);
  if (idle)
    progressPane_->end();
  else
    progressPane_->setPaused(state == BatchState::Paused);
  emit batchStateChanged(state);
}

void GatherPage::runCompleted(const BatchSummary& summary) {
  lastSummary_ = summary;
  std::unordered_map<std::string, std::string> failed;
  for (const ItemOutcome& item : summary.failures) failed.emplace(item.itemId, item.reason);
  model_->setFailures(std::move(failed));
  summaryButton_->click();
  if (!summary.written) {
    // Not while the worker waits: the box is modal and the run should end first.
    QTimer::singleShot(0, this, [this] {
      prompts_.message(this, QStringLiteral("提示"),
                       QStringLiteral("数据包文件写入失败，请检查保存路径！"));
    });
  }
}

void GatherPage::showSummary() {
  if (summaryWindow_) summaryWindow_->close();
  summaryWindow_ = new SummaryWindow(lastSummary_, window());
  connect(summaryWindow_, &SummaryWindow::keepFailedRequested, this, &GatherPage::keepFailedRows);
  connect(summaryWindow_, &SummaryWindow::retryRequested, this, [this] {
    // The failed items and pictures go back into the package they failed in, at once;
    // the run takes its rows from its journal, whatever the list holds now.
    if (runner_->state() != BatchState::Idle) return;
    std::set<int> rows;
    for (const ItemOutcome& item : lastSummary_.failures) rows.insert(item.row);
    for (const ListedPictureFailure& p : lastSummary_.listedPictureFailures) rows.insert(p.row);
    retryCount_ = static_cast<int>(rows.size());
    retryAsked_ = true;
    startBatch();
    retryAsked_ = false;
  });
  connect(summaryWindow_, &SummaryWindow::openFolderRequested, this,
          [this, folder = parentFolder(lastSummary_.path)] {
            if (!prompts_.openExternally(QUrl::fromLocalFile(fromPathText(folder))))
              prompts_.message(this, QStringLiteral("提示"),
                               QStringLiteral("没有能打开文件夹的程序：") + fromPathText(folder));
          });
  summaryWindow_->show();
}

}  // namespace tessaly
