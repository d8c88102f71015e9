#pragma once
// The "采集" page: the address box and 添加到列表, the save path and 更改, the item list
// with its buttons and menu, the batch buttons and the activity log.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "gui/focus_keeper.hpp"
#include "gui/summary_window.hpp"
#include "gui/ui_channel.hpp"
#include "model/program_state.hpp"
#include "run/batch_runner.hpp"
#include "support/cancel_token.hpp"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

namespace tessaly {

struct Session;
class Prompts;
class ItemListModel;
class LogPane;
class RunProgressPane;

class GatherPage : public QWidget {
  Q_OBJECT

 public:
  // `settings` gives the configuration page's values each time a run reads them.
  GatherPage(Session& session, Prompts& prompts, std::function<RunSettings()> settings,
             QWidget* parent = nullptr);
  // Stops a batch still running and breaks off an add still fetching, then waits for
  // both, so no thread outlives the page.
  ~GatherPage() override;

  // The address box's text for each mode (None has none).
  static QString placeholder(AddressMode mode);
  // The label in front of the address box for each mode.
  static QString addressCaption(AddressMode mode);
  // A gather button of the navigation bar: a different mode resets the address box to
  // the mode's placeholder; the same mode keeps what the user typed.
  void chooseMode(AddressMode mode);

  // Why the settings cannot be used for a run (empty: they can); asked at 生成数据包.
  void setSettingsCheck(std::function<QString()> check) { settingsCheck_ = std::move(check); }

  // Replaces the list with these rows (the kept list of the last session).
  void replaceList(std::vector<ItemRow> rows);

  // Writes a save path into the box and splits it into folder and base name.
  void setSavePath(const QString& path);

  ItemListModel* model() const { return model_; }
  QTableView* listView() const { return listView_; }
  QMenu* listMenu() const { return listMenu_; }
  LogPane* logPane() const { return logPane_; }
  // The run's progress, for the window's status bar (which takes it over).
  RunProgressPane* progressPane() const { return progressPane_; }
  BatchRunner& runner() { return *runner_; }
  // The summary window of the last completed run, while it is open.
  SummaryWindow* summaryWindow() const { return summaryWindow_; }
  // True while an add is fetching its page.
  bool adding() const { return addThread_.joinable(); }

 signals:
  // An add has returned (its crawl, if any, goes on by itself).
  void addFinished();
  void batchStateChanged(BatchState state);
  // The save path was set or typed.
  void savePathChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildLayout();
  QWidget* buildListArea();
  void buildListMenu();
  void connectButtons();

  // Address and save path.
  void addToList();
  void changeSavePath();
  // Makes the box's path, as it stands, where the next run writes.
  void targetBoxPath();
  // Checks the box's path as 更改 would and makes it the run's save path; false (and the
  // user told) when it cannot be used.
  bool takeTypedSavePath();

  // The list (gather_page_list.cpp).
  void deleteSelected();
  void clearList();
  void importList();
  void exportList();
  void openListInSpreadsheet();
  void openItemLink();
  void copyCell(int column);
  void keepFailedRows();
  void removeDuplicateRows();
  int currentRow() const;
  void updateCount(int count);

  // The batch (gather_page_batch.cpp).
  void createRunner(std::function<RunSettings()> settings);
  void startBatch();
  // The save path's folder can take the package; else says which folder and why (and
  // offers the home folder when that can), false when the run must not start.
  bool saveFolderUsable();
  void togglePause();
  void stopBatch();
  void applyBatchState(BatchState state);
  void showSummary();
  void runCompleted(const BatchSummary& summary);

  Session& session_;
  Prompts& prompts_;
  std::function<QString()> settingsCheck_;

  QLabel* addressLabel_ = nullptr;
  QLineEdit* addressBox_ = nullptr;
  QPushButton* addButton_ = nullptr;
  QLineEdit* savePathBox_ = nullptr;
  QPushButton* changeButton_ = nullptr;
  QTableView* listView_ = nullptr;
  QLabel* countLabel_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QPushButton* clearButton_ = nullptr;
  QPushButton* importButton_ = nullptr;
  QPushButton* exportButton_ = nullptr;
  QPushButton* startButton_ = nullptr;
  QPushButton* pauseButton_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QPushButton* summaryButton_ = nullptr;  // "pms": opens the summary window
  QMenu* listMenu_ = nullptr;
  // The menu's entries that change the list.
  QAction* deleteSelectedAction_ = nullptr;
  QAction* keepFailedAction_ = nullptr;
  QAction* removeDuplicatesAction_ = nullptr;
  RunProgressPane* progressPane_ = nullptr;
  // The rows "只保留失败的宝贝" left in the list: while the list still holds exactly
  // these, 生成数据包 fetches them again into the same package.
  std::vector<ItemRow> retryRows_;
  bool retryAsked_ = false;  // 重试失败的宝贝 in the summary: the next start retries
  int retryCount_ = 0;       // items it fetches again, for the progress
  LogPane* logPane_ = nullptr;
  ItemListModel* model_ = nullptr;

  // Buttons that turn themselves off park the keyboard focus on the page.
  FocusKeeper focus_{this};
  UiChannel channel_;
  std::unique_ptr<BatchRunner> runner_;
  BatchSummary lastSummary_;
  QPointer<SummaryWindow> summaryWindow_;

  std::thread addThread_;
  CancelToken addCancel_;
};

}  // namespace tessaly
