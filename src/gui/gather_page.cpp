/*
 * Builds the gather page on the shared session: the address box and 添加到列表 hand the typed text to
 * the session's gatherer on a background thread, the save path box and 更改 set the session's save
 * target, and the table shows the session's items through the list model. The add thread reports
 * back through the UI channel, whose posted call joins the thread and turns the button on again.
 * The destructor closes that channel before stopping the runner and joining the add thread, so
 * nothing posted afterwards waits for a page being torn down.
 */
#include "gui/gather_page.hpp"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "gui/item_list_model.hpp"
#include "gui/log_pane.hpp"
#include "gui/prompts.hpp"
#include "gui/qt_text.hpp"
#include "gui/run_progress_pane.hpp"
#include "gui/session.hpp"
#include "gui/summary_window.hpp"
#include "model/save_path.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

// Caption and object name are UTF-8 literals; the fixed size keeps the button from growing with
// its layout.
QPushButton* makeButton(const char* name, const char* caption, QSize size, QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(QString::fromUtf8(name));
  button->setFixedSize(size);
  return button;
}

// A caption in a framed box in front of an edit box ("商品地址：", "保存路径：").
QFrame* captionBox(const char* boxName, const char* labelName, const QString& text, QLabel** label,
                   QWidget* parent) {
  auto* box = new QFrame(parent);
  box->setObjectName(QString::fromUtf8(boxName));
  box->setFixedSize(116, 30);
  box->setFrameShape(QFrame::StyledPanel);
  auto* l = new QLabel(text, box);
  l->setObjectName(QString::fromUtf8(labelName));
  l->setAlignment(Qt::AlignCenter);
  QFont bold = l->font();
  bold.setBold(true);
  l->setFont(bold);
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(2, 0, 2, 0);
  layout->addWidget(l);
  // `label` may be null when the caller never changes the caption; the address row keeps its label
  // so chooseMode can rewrite it.
  if (label) *label = l;
  return box;
}

}  // namespace

// These strings are also what eventFilter compares the box's text against, so they are the only
// texts a click clears; None gives empty text.
QString GatherPage::placeholder(AddressMode mode) {
  switch (mode) {
    case AddressMode::Single:
      return QStringLiteral("请输入宝贝地址");
    case AddressMode::List:
      return QStringLiteral("请输入列表地址");
    case AddressMode::Shop:
      return QStringLiteral("请输入店铺地址");
    case AddressMode::None:
      break;
  }
  return {};
}

QString GatherPage::addressCaption(AddressMode mode) {
  switch (mode) {
    case AddressMode::Single:
      return QStringLiteral("宝贝地址：");
    case AddressMode::List:
      return QStringLiteral("列表地址：");
    case AddressMode::Shop:
      return QStringLiteral("店铺地址：");
    case AddressMode::None:
      break;
  }
  // None falls through to the generic caption, the one the address row is built with.
  return QStringLiteral("商品地址：");
}

GatherPage::GatherPage(Session& session, Prompts& prompts, std::function<RunSettings()> settings,
                       QWidget* parent)
    : QWidget(parent), session_(session), prompts_(prompts) {
  setObjectName(QStringLiteral("GatherPage"));
  // The model must exist before buildLayout, because the list area hands it to the table view and
  // sizes the columns from it.
  model_ = new ItemListModel(session_.items, this);
  progressPane_ = new RunProgressPane(this);
  buildLayout();
  buildListMenu();
  createRunner(std::move(settings));
  connectButtons();
  // The box starts with the single-item placeholder; the filter installed next clears it on the
  // first left click.
  addressBox_->setText(placeholder(AddressMode::Single));
  addressBox_->installEventFilter(this);
  updateCount(model_->rowCount());
  applyBatchState(BatchState::Idle);
}

GatherPage::~GatherPage() {
  // Nothing waits on this page from here on: a completing worker is released at once.
  channel_.close();
  // Stop, then wait: the runner's thread has to end before runner_ is reset, or it would go on
  // using a destroyed runner.
  runner_->stop();
  runner_->wait();
  runner_.reset();
  // The cancel asks the fetch under way to stop, so the join below need not wait out the whole
  // page fetch.
  addCancel_.cancel();
  if (addThread_.joinable()) addThread_.join();
}

void GatherPage::buildLayout() {
  auto* addressRow = new QHBoxLayout;
  addressRow->setSpacing(0);
  // The caption starts as the generic one and is kept in addressLabel_ so that chooseMode can
  // change it.
  addressRow->addWidget(
      captionBox("图片框2", "透明标签1", addressCaption(AddressMode::None), &addressLabel_, this));
  addressBox_ = new QLineEdit(this);
  addressBox_->setObjectName(QStringLiteral("编辑框1"));
  addressBox_->setFixedSize(448, 30);
  addressRow->addWidget(addressBox_);
  addressRow->addSpacing(7);
  addButton_ = makeButton("添加到列表", "添加到列表", QSize(76, 30), this);
  addressRow->addWidget(addButton_);
  addressRow->addStretch(1);

  auto* saveRow = new QHBoxLayout;
  saveRow->setSpacing(0);
  saveRow->addWidget(captionBox("画板1", "透明标签5", QStringLiteral("保存路径："), nullptr, this));
  savePathBox_ = new QLineEdit(this);
  savePathBox_->setObjectName(QStringLiteral("编辑框3"));
  savePathBox_->setFixedSize(449, 30);
  saveRow->addWidget(savePathBox_);
  saveRow->addSpacing(7);
  changeButton_ = makeButton("添加到列表2", "更改", QSize(76, 30), this);
  saveRow->addWidget(changeButton_);
  saveRow->addStretch(1);

  auto* logFrame = new QTabWidget(this);
  logFrame->setObjectName(QStringLiteral("选择夹1"));
  logFrame->setMinimumSize(688, 136);
  logFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // The log pane shows the session's log and is given the prompts.
  logPane_ = new LogPane(session_.log, &prompts_, logFrame);
  logPane_->setObjectName(QStringLiteral("编辑框2"));
  logFrame->addTab(logPane_, QStringLiteral("操作记录"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(7, 2, 7, 2);
  layout->setSpacing(5);
  layout->addLayout(addressRow);
  layout->addLayout(saveRow);
  layout->addSpacing(1);
  // A larger window gives its room to the list first, then to the log.
  layout->addWidget(buildListArea(), 3);
  layout->addWidget(logFrame, 1);
}

QWidget* GatherPage::buildListArea() {
  auto* area = new QFrame(this);
  area->setObjectName(QStringLiteral("图片框1"));
  area->setMinimumSize(687, 248);
  area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  listView_ = new QTableView(area);
  listView_->setObjectName(QStringLiteral("超级列表框1"));
  listView_->setModel(model_);
  listView_->setMinimumSize(564, 248);
  listView_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Whole rows are selected, several at once, and cells cannot be edited: the list changes only
  // through the buttons and the menu.
  listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  listView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The custom policy makes the view emit customContextMenuRequested, which connectButtons turns
  // into a popup of listMenu_.
  listView_->setContextMenuPolicy(Qt::CustomContextMenu);
  listView_->setAlternatingRowColors(true);
  listView_->setWordWrap(false);
  // Row numbers would take the room the four columns need.
  listView_->verticalHeader()->hide();
  // Every row has a fixed height of 22 that the user cannot resize.
  listView_->verticalHeader()->setDefaultSectionSize(22);
  listView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  listView_->horizontalHeader()->setHighlightSections(false);
  // Each column takes its width from the model, so the widths and the column count are kept in one
  // place.
  for (int c = 0; c < ItemListModel::kColumns; ++c)
    listView_->setColumnWidth(c, ItemListModel::columnWidth(c));

  auto* countCaption = new QLabel(QStringLiteral("宝贝数："), area);
  countCaption->setObjectName(QStringLiteral("透明标签2"));
  countLabel_ = new QLabel(QStringLiteral("0"), area);
  countLabel_->setObjectName(QStringLiteral("透明标签4"));
  QFont bold = countLabel_->font();
  bold.setBold(true);
  countLabel_->setFont(bold);
  countLabel_->setStyleSheet(QStringLiteral("color: #c0392b;"));
  // The minimum width keeps room for a count of several digits in the bold count.
  countLabel_->setMinimumWidth(48);

  deleteButton_ = makeButton("按钮6", "删除", QSize(72, 24), area);
  clearButton_ = makeButton("按钮7", "清空", QSize(72, 24), area);
  importButton_ = makeButton("添加到列表1", "导入列表", QSize(72, 24), area);
  exportButton_ = makeButton("按钮8", "导出列表", QSize(72, 24), area);
  startButton_ = makeButton("开始", "生成数据包", QSize(91, 30), area);
  pauseButton_ = makeButton("暂停按钮", "暂停", QSize(91, 30), area);
  stopButton_ = makeButton("停止按钮", "停止", QSize(91, 30), area);
  QFont strong = startButton_->font();
  strong.setBold(true);
  startButton_->setFont(strong);
  // Never visible: a completing run clicks it so that its summary opens on the UI thread.
  summaryButton_ = new QPushButton(area);
  summaryButton_->setObjectName(QStringLiteral("pms"));
  summaryButton_->setGeometry(571, 39, 16, 48);
  summaryButton_->hide();

  auto* countRow = new QHBoxLayout;
  countRow->setSpacing(2);
  countRow->addWidget(countCaption);
  countRow->addWidget(countLabel_);
  countRow->addStretch(1);
  auto* side = new QVBoxLayout;
  side->setContentsMargins(0, 0, 0, 0);
  side->setSpacing(3);
  side->addLayout(countRow);
  // The side column holds the count, then the four list buttons, a gap, and the three batch
  // buttons, each centred.
  for (QPushButton* b : {deleteButton_, clearButton_, importButton_, exportButton_})
    side->addWidget(b, 0, Qt::AlignHCenter);
  side->addSpacing(10);
  for (QPushButton* b : {startButton_, pauseButton_, stopButton_})
    side->addWidget(b, 0, Qt::AlignHCenter);
  side->addStretch(1);

  auto* layout = new QHBoxLayout(area);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addWidget(listView_, 1);
  layout->addLayout(side);
  return area;
}

void GatherPage::connectButtons() {
  connect(addButton_, &QPushButton::clicked, this, &GatherPage::addToList);
  connect(changeButton_, &QPushButton::clicked, this, &GatherPage::changeSavePath);
  // A path typed by hand is taken (and checked) only when a run starts: splitting it at
  // every key would name a picture folder from whatever half-typed text the box held.
  connect(addressBox_, &QLineEdit::returnPressed, this, [this] {
    // Enter adds only while 添加到列表 is on, so it cannot start a second add during a fetch; addToList
    // also refuses one then.
    if (addButton_->isEnabled()) addToList();
  });
  connect(model_, &ItemListModel::countChanged, this, &GatherPage::updateCount);
  // After a model reset the count is read again from rowCount.
  connect(model_, &QAbstractItemModel::modelReset, this,
          [this] { updateCount(model_->rowCount()); });
  connect(deleteButton_, &QPushButton::clicked, this, &GatherPage::deleteSelected);
  connect(clearButton_, &QPushButton::clicked, this, &GatherPage::clearList);
  connect(importButton_, &QPushButton::clicked, this, &GatherPage::importList);
  connect(exportButton_, &QPushButton::clicked, this, &GatherPage::exportList);
  connect(listView_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { listMenu_->popup(listView_->viewport()->mapToGlobal(at)); });
  connect(startButton_, &QPushButton::clicked, this, &GatherPage::startBatch);
  connect(pauseButton_, &QPushButton::clicked, this, &GatherPage::togglePause);
  connect(stopButton_, &QPushButton::clicked, this, &GatherPage::stopBatch);
  connect(summaryButton_, &QPushButton::clicked, this, &GatherPage::showSummary);
}

bool GatherPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == addressBox_) {
    // A left click clears the box only when its text is exactly one of the three placeholders;
    // text the user typed stays.
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      const QString text = addressBox_->text();
      for (AddressMode mode : {AddressMode::Single, AddressMode::List, AddressMode::Shop})
        if (text == placeholder(mode)) {
          addressBox_->clear();
          break;
        }
    } else if (event->type() == QEvent::FocusOut && addressBox_->text().isEmpty()) {
      // Before any gather mode was picked there is no placeholder to restore.
      addressBox_->setText(placeholder(session_.state.addressMode.load()));
    }
  }
  // The event is never consumed, so the click still places the cursor and the focus change still
  // goes ahead.
  return QWidget::eventFilter(watched, event);
}

void GatherPage::chooseMode(AddressMode mode) {
  // The comparison has to come before the store: it sees the old mode, so choosing the same mode
  // again keeps the user's text.
  if (mode != session_.state.addressMode.load()) addressBox_->setText(placeholder(mode));
  session_.state.addressMode.store(mode);
  addressLabel_->setText(addressCaption(mode));
}

void GatherPage::addToList() {
  // A second call while the last thread is still joinable does nothing; that thread is joined only
  // by its own posted completion.
  if (addThread_.joinable()) return;
  // One click is handled to its end before the next: the button stays off until the
  // page fetch (and the start of any crawl) has returned.
  focus_.setEnabled(addButton_, false);
  // The token is reset before the thread captures its copy, so an earlier cancel does not stop
  // this fetch at once.
  addCancel_.reset();
  // The box's text is read and converted to GBK here on the UI thread; the worker gets only the
  // string, never the widget.
  const std::string boxText = toGbk(addressBox_->text());
  addThread_ = std::thread([this, boxText, cancel = addCancel_] {
    FetchOptions options;
    options.cancel = cancel;
    session_.gatherer.addToList(boxText, options);
    // The worker touches no widget; the channel runs this on the UI thread, where the join waits
    // at most for the thread to return from post.
    channel_.post([this] {
      if (addThread_.joinable()) addThread_.join();
      focus_.setEnabled(addButton_, true);
      // By the time addFinished is emitted the thread has been joined, so adding() already reports
      // false to its receivers.
      emit addFinished();
    });
  });
}

void GatherPage::setSavePath(const QString& path) {
  savePathBox_->setText(path);
  // targetBoxPath reads the box as it now stands, so the box has to be written first.
  targetBoxPath();
}

void GatherPage::targetBoxPath() {
  session_.state.saveTarget = SaveTarget(toPathText(savePathBox_->text()));
  // The target is set before the signal, so receivers read the new path from the session state.
  emit savePathChanged();
}

void GatherPage::replaceList(std::vector<ItemRow> rows) {
  session_.items.clear();
  session_.items.appendAll(std::move(rows));
  // applyPending runs after both the clear and the append, so the model takes in the replaced
  // items in one step before the count is refreshed.
  model_->applyPending();
  updateCount(model_->rowCount());
}

bool GatherPage::takeTypedSavePath() {
  const std::optional<std::string> path = checkedSavePath(toPathText(savePathBox_->text()));
  // A rejected path is left in the box as typed, so the user can correct it.
  if (!path) {
    prompts_.message(this, QStringLiteral("提示"), QStringLiteral("请检查保存的文件名是否正确！"));
    return false;
  }
  // The description names its pictures by the picture folder's path, which the seller
  // tool reads as GBK: a character GBK cannot hold would point it at nothing.
  if (const std::string outside = charactersOutsideGbk(SaveTarget(*path).pictureFolder());
      !outside.empty()) {
    prompts_.message(this, QStringLiteral("提示"),
                     QStringLiteral("图片文件夹的路径含有 GBK 无法表示的字符（") +
                         QString::fromStdString(outside) +
                         QStringLiteral("），卖家工具读不到其中的图片；请换一个保存路径。"));
    return false;
  }
  // Only a path that passes both checks is written back, in its checked form, and made the target
  // through setSavePath.
  setSavePath(fromPathText(*path));
  return true;
}

void GatherPage::changeSavePath() {
  QString path = prompts_.saveFileName(this, QStringLiteral("逗号分隔符文件(*.csv)"),
                                       QStringLiteral("csv"), savePathBox_->text());
  // An empty result, as when the dialog is cancelled, leaves the box and the target unchanged.
  if (path.isEmpty()) return;
  savePathBox_->setText(path);
  // The test is for a dot anywhere in the path: "D:\out\list" becomes "D:\out\list.csv", but
  // "D:\v1.2\list" gets no extension because its folder name has a dot.
  if (!path.contains(QLatin1Char('.'))) savePathBox_->setText(path + QStringLiteral(".csv"));
  targetBoxPath();
  // With an empty base name the box is cleared and the user is told to check the file name.
  if (session_.state.saveTarget.baseName().empty()) {
    prompts_.message(this, QStringLiteral("提示"), QStringLiteral("请检查文件名是否正确！"));
    savePathBox_->clear();
  }
}

}  // namespace tessaly
