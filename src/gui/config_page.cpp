/*
 * Builds the configuration page: a tab of collection options and a rules tab, both working on one
 * OptionsStore. showOptions copies a snapshot of the store into the controls, and the handlers set
 * up by connectEdits write each user edit straight back into the store. The showing_ flag keeps
 * the programmatic fills from being written back. loadOptions reads the file, fills in usable
 * defaults and shows the result. saveOptions first checks the values the ticked boxes depend on,
 * then writes the file through the options file module and reports the outcome.
 */
#include "gui/config_page.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "config/options.hpp"
#include "config/options_file.hpp"
#include "gui/prompts.hpp"
#include "gui/qt_text.hpp"
#include "gui/rules_tab.hpp"
#include "support/text.hpp"

namespace tessaly {
namespace {

QLabel* label(const QString& text, QWidget* parent) {
  return new QLabel(text, parent);
}

QLineEdit* box(const char* name, int width, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromUtf8(name));
  edit->setFixedWidth(width);
  return edit;
}

QCheckBox* checkBox(const char* name, const char* caption, QWidget* parent) {
  auto* check = new QCheckBox(QString::fromUtf8(caption), parent);
  check->setObjectName(QString::fromUtf8(name));
  return check;
}

QLabel* sectionCaption(const char* caption, QWidget* parent) {
  auto* title = label(QString::fromUtf8(caption), parent);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  return title;
}

QFrame* sectionRule(QWidget* parent) {
  auto* rule = new QFrame(parent);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  rule->setFixedSize(500, 2);
  return rule;
}

// A row of controls, indented from the rules' left end.
QHBoxLayout* indented(int indent) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(indent, 0, 0, 0);
  row->setSpacing(6);
  return row;
}

// The store holds GBK text, so the edit's text is converted to GBK.
std::string text(const QLineEdit* edit) {
  return toGbk(edit->text());
}

}  // namespace

// buildLayout creates every widget that showOptions and connectEdits use. Because connectEdits
// runs after the first fill, that fill writes nothing back.
ConfigPage::ConfigPage(OptionsStore& store, std::string optionsPath, Prompts& prompts,
                       QWidget* parent)
    : QWidget(parent), store_(store), optionsPath_(std::move(optionsPath)), prompts_(prompts) {
  setObjectName(QStringLiteral("ConfigPage"));
  buildLayout();
  showOptions();
  connectEdits();
}

// The sheet's grid: section captions stand in a column of their own at the left; rules
// and rows of controls line up to the right of it.
struct ConfigPage::Grid {
  // caption places its label on the current row without advancing, so the next rule or row of
  // controls shares that row. For example, caption then rule both land on row 0, and the rule
  // moves row on to 1.
  QWidget* sheet;
  QGridLayout* layout;
  int row = 0;

  // Beside the next rule or row.
  void caption(const char* text) {
    layout->addWidget(sectionCaption(text, sheet), row, 0, Qt::AlignVCenter);
  }
  void rule() { layout->addWidget(sectionRule(sheet), row++, 1, Qt::AlignVCenter | Qt::AlignLeft); }
  void controls(QHBoxLayout* line) { layout->addLayout(line, row++, 1); }
  // An empty row of at least 8 pixels between sections.
  void gap() { layout->setRowMinimumHeight(row++, 8); }
};

void ConfigPage::buildLayout() {
  auto* frame = new QTabWidget(this);
  frame->setObjectName(QStringLiteral("选择夹2"));
  frame->setFixedSize(687, 457);
  auto* sheet = new QWidget(frame);
  frame->addTab(sheet, QStringLiteral("宝贝采集设置"));

  auto* layout = new QGridLayout(sheet);
  layout->setContentsMargins(25, 14, 20, 10);
  layout->setHorizontalSpacing(8);
  layout->setVerticalSpacing(5);
  // Column 0 holds the captions and keeps at least 90 pixels; column 1 takes the remaining width.
  layout->setColumnMinimumWidth(0, 90);
  layout->setColumnStretch(1, 1);
  Grid grid{sheet, layout};
  buildPictureSection(grid);
  grid.gap();
  buildItemSection(grid);
  grid.gap();
  buildReplaceSection(grid);
  grid.gap();
  buildVersionSection(grid);
  // The row after the last section takes the spare height, so the sections stay at the top.
  layout->setRowStretch(grid.row, 1);
  // rulesTab_ must exist before connectEdits, which connects to its saveRequested signal.
  rulesTab_ = new RulesTab(store_, frame);
  frame->addTab(rulesTab_, QStringLiteral("规则设置"));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(7, 5, 0, 0);
  outer->addWidget(frame);
  outer->addStretch(1);
}

void ConfigPage::buildPictureSection(Grid& grid) {
  QWidget* sheet = grid.sheet;
  downloadDesc_ = checkBox("选择框6", "下载描述图片", sheet);
  hostedOnly_ = checkBox("选择框7", "只下载淘宝空间图片", sheet);
  failureMode_ = new QComboBox(sheet);
  failureMode_->setObjectName(QStringLiteral("组合框1"));
  failureMode_->setFixedWidth(184);
  // The items are added for modes 1 to 3 in order, so combo index i stands for mode i + 1.
  for (int mode = 1; mode <= 3; ++mode)
    failureMode_->addItem(fromGbk(pictureFailureModeText(mode)));
  // Index -1 shows no choice until showOptions selects the stored mode.
  failureMode_->setCurrentIndex(-1);

  grid.caption("宝贝图片选项");
  grid.rule();
  auto* pictureRow = indented(15);
  pictureRow->addWidget(downloadDesc_);
  pictureRow->addSpacing(12);
  pictureRow->addWidget(hostedOnly_);
  pictureRow->addSpacing(6);
  pictureRow->addWidget(label(QStringLiteral("（只有“下载描述图片”选择时才有效）"), sheet));
  pictureRow->addStretch(1);
  grid.controls(pictureRow);
  grid.rule();
  auto* failureRow = indented(6);
  failureRow->addWidget(label(QStringLiteral("描述图片下载失败处理方式："), sheet));
  failureRow->addWidget(failureMode_);
  failureRow->addWidget(label(QStringLiteral("（建议选择带删除的选项）"), sheet));
  failureRow->addStretch(1);
  grid.controls(failureRow);
}

void ConfigPage::buildItemSection(Grid& grid) {
  QWidget* sheet = grid.sheet;
  adjustPrice_ = checkBox("选择框1", "价格调整", sheet);
  pricePercent_ = box("编辑框4", 32, sheet);
  priceDecimals_ = box("编辑框6", 48, sheet);
  unifyStock_ = checkBox("选择框2", "库存统一为", sheet);
  stockValue_ = box("编辑框5", 48, sheet);

  grid.caption("宝贝信息选项");
  auto* priceRow = indented(3);
  priceRow->addWidget(label(QStringLiteral("宝贝价格："), sheet));
  priceRow->addWidget(adjustPrice_);
  priceRow->addWidget(pricePercent_);
  priceRow->addWidget(label(QStringLiteral("％ 保留小数位"), sheet));
  priceRow->addWidget(priceDecimals_);
  priceRow->addStretch(1);
  grid.controls(priceRow);
  auto* stockRow = indented(3);
  stockRow->addWidget(label(QStringLiteral("宝贝库存："), sheet));
  stockRow->addWidget(unifyStock_);
  stockRow->addWidget(stockValue_);
  stockRow->addStretch(1);
  grid.controls(stockRow);
}

void ConfigPage::buildReplaceSection(Grid& grid) {
  QWidget* sheet = grid.sheet;
  const char* const fromNames[3] = {"价格1", "价格2", "价格3"};
  const char* const toNames[3] = {"价格11", "价格22", "价格33"};
  for (int i = 0; i < 3; ++i) {
    replaceFrom_[i] = box(fromNames[i], 158, sheet);
    replaceTo_[i] = box(toNames[i], 168, sheet);
  }

  grid.caption("替换设置");
  grid.rule();
  const char* const rowCaptions[3] = {"替换一：", "替换二：", "替换三："};
  for (int i = 0; i < 3; ++i) {
    auto* line = indented(14);
    line->addWidget(label(QString::fromUtf8(rowCaptions[i]), sheet));
    line->addWidget(replaceFrom_[i]);
    line->addWidget(label(QStringLiteral("-->"), sheet));
    line->addWidget(replaceTo_[i]);
    line->addStretch(1);
    grid.controls(line);
  }
  auto* note = new QGroupBox(sheet);
  note->setObjectName(QStringLiteral("分组框1"));
  auto* noteLayout = new QVBoxLayout(note);
  noteLayout->setContentsMargins(10, 6, 10, 6);
  noteLayout->addWidget(
      label(QStringLiteral("说明： 替换只是简单的替换，比如QQ、手机号等\n"
                           "       替换的对象是 宝贝标题跟宝贝描述信息里面的内容"),
            note));
  auto* noteRow = indented(14);
  noteRow->addWidget(note);
  noteRow->addStretch(1);
  grid.controls(noteRow);
}

void ConfigPage::buildVersionSection(Grid& grid) {
  QWidget* sheet = grid.sheet;
  version4_ = new QRadioButton(QStringLiteral("生成淘宝助理4.X数据"), sheet);
  version4_->setObjectName(QStringLiteral("单选框1"));
  version5_ = new QRadioButton(QStringLiteral("生成淘宝助理5.X数据"), sheet);
  version5_->setObjectName(QStringLiteral("单选框2"));
  // Parented to the page, the group makes the two version buttons exclusive.
  auto* versions = new QButtonGroup(this);
  versions->addButton(version4_);
  versions->addButton(version5_);
  saveButton_ = new QPushButton(QStringLiteral("保存配置"), sheet);
  saveButton_->setObjectName(QStringLiteral("按钮4"));
  saveButton_->setFixedSize(80, 32);

  grid.caption("生成选项");
  grid.rule();
  auto* versionRow = indented(15);
  versionRow->addWidget(version4_);
  versionRow->addSpacing(20);
  versionRow->addWidget(version5_);
  versionRow->addStretch(1);
  versionRow->addWidget(saveButton_);
  versionRow->addSpacing(30);
  grid.controls(versionRow);
}

void ConfigPage::connectEdits() {
  // The pointer to member lets one handler serve each bool field of Options.
  auto onCheck = [this](QCheckBox* check, bool Options::*field) {
    connect(check, &QCheckBox::toggled, this, [this, field](bool on) {
      // setChecked in showOptions also emits toggled; showing_ keeps that from writing back.
      if (!showing_) store_.set(field, on);
    });
  };
  onCheck(downloadDesc_, &Options::downloadDescPictures);
  onCheck(hostedOnly_, &Options::hostedPicturesOnly);
  onCheck(adjustPrice_, &Options::adjustPrice);
  onCheck(unifyStock_, &Options::unifyStock);
  // The second picture option only means something while descriptions are downloaded.
  connect(downloadDesc_, &QCheckBox::toggled, this, [this](bool on) {
    hostedOnly_->setEnabled(on);
    if (!showing_) store_.set(&Options::hostedPicturesOnlyEnabled, on);
  });

  auto onText = [this](QLineEdit* edit, std::string Options::*field) {
    // textChanged also fires on setText, which is why showing_ guards the store write here as
    // well.
    connect(edit, &QLineEdit::textChanged, this, [this, edit, field] {
      if (!showing_) store_.set(field, text(edit));
    });
  };
  onText(pricePercent_, &Options::pricePercent);
  onText(priceDecimals_, &Options::priceDecimals);
  onText(stockValue_, &Options::stockValue);
  std::string Options::*const froms[3] = {&Options::replaceFrom1, &Options::replaceFrom2,
                                          &Options::replaceFrom3};
  std::string Options::*const tos[3] = {&Options::replaceTo1, &Options::replaceTo2,
                                        &Options::replaceTo3};
  for (int i = 0; i < 3; ++i) {
    onText(replaceFrom_[i], froms[i]);
    onText(replaceTo_[i], tos[i]);
  }

  // The combo's choice is only a selection until it is saved: the store's active mode,
  // which the workers read, changes only through loading and saving.
  connect(failureMode_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Index -1 stores kNoPictureFailureMode; indices 0 to 2 store modes 1 to 3, so picking the
    // second entry stores 2.
    if (!showing_)
      store_.set(&Options::pictureFailureMode, index < 0 ? int(kNoPictureFailureMode) : index + 1);
  });
  // Only version4_ is watched: checking the 5.X button unchecks 4.X, and that stores 5.
  connect(version4_, &QRadioButton::toggled, this, [this](bool on) {
    if (!showing_) store_.set(&Options::packageVersion, on ? 4 : 5);
  });
  connect(saveButton_, &QPushButton::clicked, this, &ConfigPage::saveOptions);
  // The rules tab saves by the same path, so the checks of both tabs run before any write.
  connect(rulesTab_, &RulesTab::saveRequested, this, &ConfigPage::saveOptions);
}

void ConfigPage::showOptions() {
  const Options o = store_.snapshot();
  showing_ = true;
  downloadDesc_->setChecked(o.downloadDescPictures);
  hostedOnly_->setChecked(o.hostedPicturesOnly);
  // toggled is emitted only when the checked state changes, so the enabled state is set here
  // directly.
  hostedOnly_->setEnabled(o.downloadDescPictures);
  // A mode outside 1 to 3 shows as no selection.
  failureMode_->setCurrentIndex(
      o.pictureFailureMode >= 1 && o.pictureFailureMode <= 3 ? o.pictureFailureMode - 1 : -1);
  adjustPrice_->setChecked(o.adjustPrice);
  pricePercent_->setText(fromGbk(o.pricePercent));
  priceDecimals_->setText(fromGbk(o.priceDecimals));
  unifyStock_->setChecked(o.unifyStock);
  stockValue_->setText(fromGbk(o.stockValue));
  const std::string* froms[3] = {&o.replaceFrom1, &o.replaceFrom2, &o.replaceFrom3};
  const std::string* tos[3] = {&o.replaceTo1, &o.replaceTo2, &o.replaceTo3};
  for (int i = 0; i < 3; ++i) {
    replaceFrom_[i]->setText(fromGbk(*froms[i]));
    replaceTo_[i]->setText(fromGbk(*tos[i]));
  }
  (o.packageVersion == 4 ? version4_ : version5_)->setChecked(true);
  showing_ = false;
  rulesTab_->showOptions();
}

void ConfigPage::loadOptions() {
  // Whether the file could be read is not used here: the defaults below and the display apply
  // either way.
  tessaly::loadOptions(optionsPath_, store_);
  // A file without these values (a fresh install has none) would make a ticked box zero
  // every price or every stock: the page starts them at what leaves an item as it is.
  const std::pair<std::string Options::*, const char*> sane[] = {{&Options::pricePercent, "100"},
                                                                 {&Options::priceDecimals, "0"},
                                                                 {&Options::stockValue, "100"}};
  // Only empty or all-blank texts are replaced: " " becomes "100", while any other text stays as
  // the file has it.
  for (const auto& [field, value] : sane)
    if (trimBlanks(store_.get(field)).empty()) store_.set(field, std::string(value));
  // The page decides this one itself: the second box is usable exactly while the first
  // is ticked.
  store_.set(&Options::hostedPicturesOnlyEnabled, store_.get(&Options::downloadDescPictures));
  showOptions();
  // A value in the file that cannot make a package is said at once, naming its key; the
  // page shows it as it stands for the user to mend, and 生成数据包 refuses it meanwhile.
  if (const std::string problem = optionValueProblem(store_.snapshot()); !problem.empty())
    prompts_.message(this, QStringLiteral("提示"), fromGbk(problem));
}

QString ConfigPage::unusableValue() const {
  // The trimmed text must parse as a finite number within [low, high], and must be whole when
  // asked. For the decimals box, "2.5" fails while "2" passes.
  const auto number = [](const QLineEdit* edit, double low, double high, bool whole) {
    bool ok = false;
    const double value = edit->text().trimmed().toDouble(&ok);
    return ok && std::isfinite(value) && value >= low && value <= high &&
           (!whole || value == std::floor(value));
  };
  // Each check applies only while its box is ticked; an unticked price adjustment accepts any
  // text.
  if (adjustPrice_->isChecked() && !number(pricePercent_, 0, 100000, false))
    return QStringLiteral("“价格调整”的百分比必须是 0 到 100000 之间的数字！");
  if (adjustPrice_->isChecked() && !number(priceDecimals_, 0, 4, true))
    return QStringLiteral("“保留小数位”必须是 0 到 4 之间的整数！");
  if (unifyStock_->isChecked() && !number(stockValue_, 0, 999999999, true))
    return QStringLiteral("“库存统一为”必须是 0 到 999999999 之间的整数！");
  // The page's own fields are checked first, then the rules tab, and the first problem found is
  // returned.
  return rulesTab_->unusableValue();
}

void ConfigPage::saveOptions() {
  // With an unusable value, nothing is written.
  if (const QString problem = unusableValue(); !problem.isEmpty()) {
    prompts_.message(this, QStringLiteral("提示"), problem);
    return;
  }
  const SaveOptionsResult result = tessaly::saveOptions(optionsPath_, store_);
  switch (result.outcome) {
    case SaveOptionsResult::Outcome::Saved:
      prompts_.message(this, QStringLiteral("提示"), QStringLiteral("已经保存！"));
      return;
    // By this point the four check boxes have already been written to the file.
    case SaveOptionsResult::Outcome::NoPictureFailureMode:
      prompts_.message(this, QString(), QStringLiteral("请设置图片下载失败处理方式"));
      return;
    case SaveOptionsResult::Outcome::WriteFailed:
      prompts_.message(this, QStringLiteral("提示"),
                       QStringLiteral("配置保存失败，请检查程序目录是否可写！"));
      return;
  }
}

}  // namespace tessaly
