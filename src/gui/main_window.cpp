/*
 * Builds the program's main window and routes the navigation bar's seven buttons to its pages,
 * banner and hint, or to the exit confirmation. The constructor builds the header first, then a
 * stacked widget with the start, gather, config and help pages, and a status bar that hosts the
 * gather page's progress pane. It links the config page's rules tab to previewTable and the gather
 * page's settings check to the config page. The close box only hides or minimises the window, and
 * the tray icon brings it back. The program ends only when the confirmation is accepted and
 * endProgram_ runs.
 */
#include "gui/main_window.hpp"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>

#include "config/options_file.hpp"
#include "gui/browser_pages.hpp"
#include "gui/config_page.hpp"
#include "gui/exit_confirm_window.hpp"
#include "gui/gather_page.hpp"
#include "gui/housekeeping.hpp"
#include "gui/navigation_bar.hpp"
#include "gui/rules_tab.hpp"
#include "gui/run_progress_pane.hpp"
#include "gui/session.hpp"
#include "gui/work_keeper.hpp"
#include "rules/row_preview.hpp"
#include "run/run_settings.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

constexpr int kBannerHeight = 38;
constexpr int kPagesHeight = 466;

// Any value other than Flagged or Held, Written included, reads 写入.
std::string verdictText(PreviewVerdict verdict) {
  switch (verdict) {
    case PreviewVerdict::Flagged:
      return gbk("标出");
    case PreviewVerdict::Held:
      return gbk("暂不上传");
    case PreviewVerdict::Written:
      break;
  }
  return gbk("写入");
}

}  // namespace

MainWindow::MainWindow(Session& session, Prompts& prompts, QWidget* parent)
    : QMainWindow(parent), session_(session), prompts_(prompts) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(QStringLiteral("Tessaly V3.06"));
  setWindowIcon(programIcon());
  // The designed size is the smallest; the window can grow and be maximised.
  setMinimumSize(kWidth, kHeight);
  // The window starts at its designed size, which is also its minimum.
  resize(kWidth, kHeight);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buildHeader());

  pages_ = new QStackedWidget(central);
  pages_->setObjectName(QStringLiteral("高级选择夹1"));
  pages_->setMinimumHeight(kPagesHeight);
  startPage_ = new StartPage(prompts_, pages_);
  configPage_ =
      new ConfigPage(session_.options, optionsFilePath(session_.runDirectory), prompts_, pages_);
  gatherPage_ = new GatherPage(
      session_, prompts_, [&options = session_.options] { return runSettingsFrom(options); },
      pages_);
  // These lambdas read configPage_ and call previewTable only when invoked, after construction has
  // finished.
  gatherPage_->setSettingsCheck([this] { return configPage_->unusableValue(); });
  configPage_->rulesTab()->setPreview([this] { return previewTable(); });
  // Takes the gather page by reference, so it must be made after that page; it is parented to the
  // window, not to the pages.
  workKeeper_ = new WorkKeeper(session_, *gatherPage_, this);
  helpPage_ = new HelpPage(prompts_, pages_);
  pages_->addWidget(startPage_);
  pages_->addWidget(gatherPage_);
  pages_->addWidget(configPage_);
  pages_->addWidget(helpPage_);
  pages_->setCurrentWidget(startPage_);
  layout->addSpacing(3);
  layout->addWidget(pages_, 1);
  setCentralWidget(central);

  auto* status = new QStatusBar(this);
  status->setObjectName(QStringLiteral("状态条1"));
  status->setSizeGripEnabled(false);
  auto* version = new QLabel(QStringLiteral("版本号：V3.0.6"), status);
  version->setFixedWidth(150);
  status->addWidget(version);
  // addWidget reparents the gather page's progress pane into the status bar, where it takes the
  // remaining width.
  status->addWidget(gatherPage_->progressPane(), 1);
  setStatusBar(status);

  connect(navigationBar_, &NavigationBar::clicked, this, &MainWindow::navigate);
  // Only the interval is set here; startMemoryTrim starts the timer.
  memoryTrim_.setInterval(3000);
  connect(&memoryTrim_, &QTimer::timeout, this, [] { trimMemory(); });
}

RulesTab::PreviewTable MainWindow::previewTable() const {
  RulesTab::PreviewTable table;
  // The settings a run would take at Start, word list included.
  const RunSettings run = runSettingsFrom(session_.options);
  // If the word list has a problem, the table carries only that message, with no captions or rows.
  if (!run.wordsProblem.empty()) {
    table.problem = run.wordsProblem;
    return table;
  }
  const PreviewSettings settings = previewSettingsOf(run);
  for (const char* caption :
       {"行", "宝贝ID", "原标题", "新标题", "原价", "新价", "违禁词", "结果", "原因"})
    table.captions.push_back(gbk(caption));
  // A snapshot, so the loop works on a fixed list of rows.
  const std::vector<ItemRow> rows = session_.items.snapshot();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Rows are numbered from 1 for display.
    const PreviewRow p =
        previewRow(static_cast<int>(i) + 1, rows[i].id, rows[i].title, rows[i].price, settings);
    std::string words;
    for (const WordHit& hit : p.words)
      words += (words.empty() ? "" : ",") + hit.word + "x" + std::to_string(hit.count);
    table.rows.push_back({std::to_string(p.row), p.id, p.titleBefore, p.titleAfter, p.priceBefore,
                          p.priceAfter, words, verdictText(p.verdict), p.reason});
  }
  return table;
}

MainWindow::~MainWindow() {
  removeTrayIcon();
  // What changed in the last second is kept too, while the pages are still there; the
  // keeper then lets them go before they are destroyed.
  if (workKeeper_) workKeeper_->close();
}

QWidget* MainWindow::buildHeader() {
  auto* header = new QWidget(this);
  auto* layout = new QVBoxLayout(header);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  navigationBar_ = new NavigationBar(header);
  navigationBar_->setObjectName(QStringLiteral("透明标签3"));
  layout->addWidget(navigationBar_);

  auto* separator = new QFrame(header);
  separator->setObjectName(QStringLiteral("画板3"));
  separator->setFixedHeight(2);
  separator->setStyleSheet(QStringLiteral("background: #8fb3da;"));
  layout->addWidget(separator);

  bannerStrip_ = new QLabel(header);
  bannerStrip_->setObjectName(QStringLiteral("画板8"));
  bannerStrip_->setFixedHeight(kBannerHeight);
  bannerStrip_->setMinimumWidth(kWidth);
  hint_ = new QLabel(bannerStrip_);
  hint_->setObjectName(QStringLiteral("透明标签14"));
  hint_->setGeometry(160, 10, 528, 24);
  hint_->setStyleSheet(QStringLiteral("color: white;"));
  layout->addWidget(bannerStrip_);
  setBanner(Banner::Start);
  return header;
}

void MainWindow::setBanner(Banner banner) {
  banner_ = banner;
  // The picture is made for the strip's size at this moment.
  bannerStrip_->setPixmap(bannerPicture(banner, bannerStrip_->size()));
}

QString MainWindow::hintText() const {
  return hint_->text();
}

void MainWindow::navigate(int button) {
  struct Target {
    Banner banner;
    const char* hint;
    QWidget* page;
    AddressMode mode;
  };
  // The mode is chosen before the page is shown, so the gather page appears already in the new
  // mode.
  auto go = [this](const Target& t) {
    setBanner(t.banner);
    hint_->setText(QString::fromUtf8(t.hint));
    // Only the gathering page has an address mode to choose.
    if (t.page == gatherPage_) gatherPage_->chooseMode(t.mode);
    pages_->setCurrentWidget(t.page);
  };
  switch (button) {
    case 1:
      go({Banner::Start, "", startPage_, AddressMode::None});
      break;
    case 2:
      go({Banner::Single,
          "【单个模式】 就是指定采集一个点宝贝 输入该宝贝地址即可进行采集 可以添加多个",
          gatherPage_, AddressMode::Single});
      break;
    case 3:
      go({Banner::List,
          "【列表模式】 就是仅仅采集某个店铺的一个分类 输入分类的网页地址即可进行采集", gatherPage_,
          AddressMode::List});
      break;
    case 4:
      go({Banner::Shop,
          "【店铺模式】 就是采集整个店铺的所有宝贝 只需输入店铺的首页地址即可进行采集", gatherPage_,
          AddressMode::Shop});
      break;
    case 5:
      go({Banner::Configure, "可以对采集的一些信息进行设置", configPage_, AddressMode::None});
      break;
    case 6:
      go({Banner::Help, "", helpPage_, AddressMode::None});
      break;
    case 7:
      requestExit();
      break;
    // Numbers outside 1 to 7 are ignored.
    default:
      break;
  }
}

void MainWindow::requestExit() {
  // exitConfirm_ is a QPointer and becomes null once the dialog deletes itself on close. While the
  // dialog is open, another request only brings it to the front.
  if (exitConfirm_) {
    exitConfirm_->raise();
    exitConfirm_->activateWindow();
    return;
  }
  // During a run, the question says what ending the program now keeps.
  QString runNote;
  // For example, with 12 items kept, the note tells the user those 12 stay and the rest can be
  // fetched on the next run.
  if (gatherPage_ && gatherPage_->runner().state() != BatchState::Idle)
    runNote = QStringLiteral(
                  "生成数据包正在进行：退出后已完成的 %1 个宝贝会保留，"
                  "下次点“生成数据包”可以继续下载其余的宝贝。")
                  .arg(gatherPage_->progressPane()->kept());
  // Without a parent when the window is hidden, as when the exit is asked for from the tray menu.
  exitConfirm_ = new ExitConfirmWindow(isVisible() ? this : nullptr, runNote);
  exitConfirm_->setAttribute(Qt::WA_DeleteOnClose);
  exitConfirm_->setWindowModality(Qt::ApplicationModal);
  connect(exitConfirm_, &QDialog::accepted, this, [this] {
    // If no end handler was set, accepting only closes the dialog.
    if (endProgram_) endProgram_();
  });
  exitConfirm_->show();
}

void MainWindow::installTrayIcon() {
  // Installs at most once; later calls do nothing.
  if (trayIcon_) return;
  trayMenu_ = new QMenu(QStringLiteral("系统菜单"), this);
  trayMenu_->setObjectName(QStringLiteral("系统菜单"));
  // The tray menu's exit goes through the same confirmation as the bar's button.
  connect(trayMenu_->addAction(QStringLiteral("退出程序")), &QAction::triggered, this,
          &MainWindow::requestExit);
  trayIcon_ = new QSystemTrayIcon(windowIcon(), this);
  trayIcon_->setToolTip(windowTitle());
  // The tooltip follows the run's progress, which the pane refreshes once a second.
  connect(&trayTip_, &QTimer::timeout, this, [this] {
    if (trayIcon_) trayIcon_->setToolTip(trayToolTip());
  });
  // The tooltip timer runs only once a tray icon exists.
  trayTip_.start(1000);
  trayIcon_->setContextMenu(trayMenu_);
  connect(trayIcon_, &QSystemTrayIcon::activated, this, &MainWindow::trayActivated);
  trayIcon_->show();
}

void MainWindow::removeTrayIcon() {
  // Only hides the icon. main's end handler calls this before _Exit, so no icon is left behind.
  if (trayIcon_) trayIcon_->hide();
}

void MainWindow::trayActivated(QSystemTrayIcon::ActivationReason reason) {
  // One click, as on every desktop; the menu keeps the right button.
  if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) return;
  // showNormal restores the window from either hidden or minimised.
  showNormal();
  raise();
  activateWindow();
}

void MainWindow::startMemoryTrim() {
  memoryTrim_.start();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The close box only hides the window; running work goes on and the tray brings it
  // back. A desktop without a tray could never bring it back, so there the window only
  // goes down to the task bar.
  event->ignore();
  // The tray is checked on each close. Without an installed icon, the window is minimised even
  // when the desktop has a tray.
  if (trayIcon_ && trayAvailable_ && trayAvailable_()) {
    hide();
    // The first time, say where the program went: it keeps running there.
    if (!toldAboutTray_) {
      toldAboutTray_ = true;
      trayIcon_->showMessage(windowTitle(),
                             QStringLiteral("程序仍在运行，单击托盘图标可以打开窗口。"),
                             QSystemTrayIcon::Information, 5000);
    }
  } else {
    showMinimized();
  }
}

QString MainWindow::trayToolTip() const {
  // While hidden, the tray says how the run goes.
  const RunProgressPane* pane = gatherPage_ ? gatherPage_->progressPane() : nullptr;
  // When idle, or with no progress pane, the tip is just the window title.
  if (!pane || gatherPage_->runner().state() == BatchState::Idle) return windowTitle();
  return windowTitle() + QLatin1Char('\n') + pane->text();
}

void MainWindow::changeEvent(QEvent* event) {
  // The bar is refreshed when the window gains or loses activation, before the base class handles
  // the event.
  if (event->type() == QEvent::ActivationChange) navigationBar_->refresh();
  QMainWindow::changeEvent(event);
}

}  // namespace tessaly
