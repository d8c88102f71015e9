/*
 * Builds the rules tab as a grid of captioned rows. Each addEdit, addCheck and addChoice call
 * creates a widget, connects its change signal so the new value goes straight into the options
 * store, and records a shower closure that copies the store's value back into that widget.
 * showOptions runs every shower with showing_ set, so those copies do not echo back into the
 * store. unusableValue and showPreview read the store's snapshot; the preview's rows come from the
 * callback given to setPreview.
 */
#include "gui/rules_tab.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "config/options.hpp"
#include "gui/qt_text.hpp"

namespace tessaly {
namespace {

// The boxes by the key their values are refused under, with the caption the user sees.
struct KeyCaption {
  const char* key;
  const char* caption;
};
// unusableValue scans these in order and takes the first key that begins the problem text. Its
// match includes the trailing space, so "PRICE.add" cannot match a longer key that starts with the
// same letters.
constexpr KeyCaption kCaptions[] = {
    {"PRICE.add", "价格加减"},
    {"PRICE.bands", "价格分段"},
    {"PRICE.ending", "价格尾数"},
    {"PRICE.min", "最低价"},
    {"PRICE.max", "最高价"},
    {"STOCK.mode", "库存方式"},
    {"STOCK.limit", "库存数量"},
    {"PR_INFO.num", "库存统一为"},
    {"TITLE.max_bytes", "标题最多字节"},
    {"WORDS.mode", "违禁词处理"},
    {"GUARD.mode", "虚价防护"},
};

// The label is a Qt child of parent, which owns and deletes it.
QLabel* caption(const char* text, QWidget* parent) {
  return new QLabel(QString::fromUtf8(text), parent);
}

}  // namespace

RulesTab::RulesTab(OptionsStore& store, QWidget* parent) : QWidget(parent), store_(store) {
  setObjectName(QStringLiteral("规则设置"));
  auto* form = new QGridLayout;
  form->setHorizontalSpacing(6);
  form->setVerticalSpacing(4);
  int row = 0;
  // row is captured by reference and bumped on each call, so rows stack in call order. The title
  // goes bold in column 0 and the widgets go in a row in column 1, where a trailing stretch keeps
  // them to the left. An empty title gives a continuation row.
  const auto line = [&](const char* title, std::initializer_list<QWidget*> widgets) {
    auto* label = caption(title, this);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    form->addWidget(label, row, 0);
    auto* h = new QHBoxLayout;
    h->setSpacing(6);
    for (QWidget* w : widgets) h->addWidget(w);
    h->addStretch(1);
    form->addLayout(h, row++, 1);
  };

  line("价格规则", {caption("加减", this), addEdit("价格加减框", 50, &Options::priceAdd),
                    caption("元  尾数", this),
                    addChoice("价格尾数框", &Options::priceEnding,
                              {{"", "不改"}, {"0", "0"}, {"9", "9"}, {".9", ".9"}, {".99", ".99"}}),
                    caption("最低", this), addEdit("最低价框", 56, &Options::priceMin),
                    caption("最高", this), addEdit("最高价框", 56, &Options::priceMax)});
  line("", {caption("分段", this), addEdit("价格分段框", 330, &Options::priceBands),
            caption("如 0-50:150%+5;50-:120%", this)});
  line("库存规则", {caption("方式", this),
                    addChoice("库存方式框", &Options::stockMode,
                              {{"", "按“库存统一为”"},
                               {"keep", "保持原库存"},
                               {"uniform", "统一为“库存统一为”"},
                               {"cap", "不超过"},
                               {"buffer", "扣除"}}),
                    caption("数量", this), addEdit("库存数量框", 70, &Options::stockLimit),
                    addCheck("无货不上传框", "库存为 0 的宝贝不上传", &Options::skipOutOfStock)});
  line("标题规则", {caption("前缀", this), addEdit("标题前缀框", 110, &Options::titlePrefix),
                    caption("后缀", this), addEdit("标题后缀框", 110, &Options::titleSuffix),
                    caption("最多字节", this), addEdit("标题字节框", 50, &Options::titleMaxBytes)});
  // Created before its line so the placeholder can be set; the Qt parent already owns it.
  QLineEdit* wordsFile = addEdit("违禁词文件框", 300, &Options::wordsFile);
  // Empty means the list the program writes beside the options at its first start.
  wordsFile->setPlaceholderText(QStringLiteral("留空：程序目录下的 options/违禁词.txt"));
  line("违禁词", {caption("词表", this), wordsFile,
                  addChoice("违禁词方式框", &Options::wordsMode,
                            {{"", "不检查"},
                             {"flag", "标出"},
                             {"replace", "替换或删除"},
                             {"hold", "标出并暂不上传"}})});
  line("描述清理",
       {addCheck("去外链框", "去掉外链", &Options::stripLinks),
        addCheck("去联系方式框", "去掉QQ、微信、电话", &Options::stripContacts),
        caption("去掉词表里的词", this), addEdit("描述去词文件框", 200, &Options::stripWordsFile)});
  line("虚价防护", {addChoice("虚价防护框", &Options::decoyGuard,
                              {{"", "不检查"}, {"flag", "标出"}, {"hold", "标出并暂不上传"}})});

  previewButton_ = new QPushButton(QStringLiteral("预览"), this);
  previewButton_->setObjectName(QStringLiteral("规则预览"));
  previewButton_->setFixedSize(80, 28);
  saveButton_ = new QPushButton(QStringLiteral("保存配置"), this);
  saveButton_->setObjectName(QStringLiteral("规则保存"));
  saveButton_->setFixedSize(80, 28);
  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("预览说明"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(note_, 1);
  buttons->addWidget(previewButton_);
  buttons->addWidget(saveButton_);

  model_ = new QStandardItemModel(this);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("预览表"));
  table_->setModel(model_);
  // The preview is read-only; its texts are only shown.
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->setVisible(false);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, 8, 12, 8);
  outer->addLayout(form);
  outer->addLayout(buttons);
  outer->addWidget(table_, 1);

  // The tab writes no file itself: saving is left to whoever listens to saveRequested.
  connect(saveButton_, &QPushButton::clicked, this, &RulesTab::saveRequested);
  connect(previewButton_, &QPushButton::clicked, this, &RulesTab::showPreview);
}

QLineEdit* RulesTab::addEdit(const char* name, int width, std::string Options::*field) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::fromUtf8(name));
  edit->setFixedWidth(width);
  // Every keystroke is converted to GBK and stored at once, unless showOptions is filling the box.
  connect(edit, &QLineEdit::textChanged, this, [this, edit, field] {
    if (!showing_) store_.set(field, toGbk(edit->text()));
  });
  // setText fires textChanged, and showing_ stops that from writing the same value back.
  showers_.push_back([edit, field](const Options& o) { edit->setText(fromGbk(o.*field)); });
  return edit;
}

QCheckBox* RulesTab::addCheck(const char* name, const char* text, bool Options::*field) {
  auto* check = new QCheckBox(QString::fromUtf8(text), this);
  check->setObjectName(QString::fromUtf8(name));
  connect(check, &QCheckBox::toggled, this, [this, field](bool on) {
    if (!showing_) store_.set(field, on);
  });
  showers_.push_back([check, field](const Options& o) { check->setChecked(o.*field); });
  return check;
}

// Each item's data is the stored value (read as Latin-1) and its text is the caption the user
// sees.
QComboBox* RulesTab::addChoice(const char* name, std::string Options::*field,
                               std::initializer_list<std::pair<const char*, const char*>> items) {
  auto* combo = new QComboBox(this);
  combo->setObjectName(QString::fromUtf8(name));
  for (const auto& [value, text] : items)
    combo->addItem(QString::fromUtf8(text), QString::fromLatin1(value));
  connect(combo, &QComboBox::currentIndexChanged, this, [this, combo, field](int index) {
    // Index -1 appears when the combo has no current item, so no value is written then.
    if (!showing_ && index >= 0) store_.set(field, toGbk(combo->itemData(index).toString()));
  });
  showers_.push_back([combo, field](const Options& o) {
    // A value the list does not hold (typed into the file by hand) is shown as it is, so
    // a save keeps it and the check names it.
    const QString value = fromGbk(o.*field).trimmed();
    // The stored value is trimmed before lookup: " cap " selects the "cap" item. A value like
    // "cut" that no item holds is appended with text and data both "cut" and selected.
    int index = combo->findData(value);
    if (index < 0) {
      combo->addItem(value, value);
      index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
  });
  return combo;
}

void RulesTab::showOptions() {
  // One snapshot feeds every box, so all of them show the same state of the store.
  const Options o = store_.snapshot();
  // Without this flag, each shower's setter would echo back into the store. A trimmed combo value
  // would overwrite the hand-typed one.
  showing_ = true;
  for (const auto& show : showers_) show(o);
  showing_ = false;
}

QString RulesTab::unusableValue() const {
  const std::string problem = optionValueProblem(store_.snapshot());
  if (problem.empty()) return {};
  // The text starts by naming the key ("配置项 PRICE.add 的值..."); the box is named too.
  const QString text = fromGbk(problem);
  // For a problem text beginning "配置项 PRICE.min ", the result is the caption of PRICE.min in
  // quotes followed by the full problem text. If no key matches, the text is returned unchanged.
  for (const KeyCaption& k : kCaptions)
    if (text.startsWith(QStringLiteral("配置项 ") + QString::fromLatin1(k.key) + QLatin1Char(' ')))
      return QStringLiteral("“%1”的值不能用：%2")
          .arg(QString::fromUtf8(k.caption), fromGbk(problem));
  return fromGbk(problem);
}

void RulesTab::showPreview() {
  // Cleared first, so a refused or failed preview leaves an empty table rather than the last one's
  // rows.
  model_->clear();
  note_->clear();
  // A rule value that cannot be used stops the preview before the callback runs.
  if (const QString problem = unusableValue(); !problem.isEmpty()) {
    note_->setText(problem);
    return;
  }
  // With no callback set, the table and the note stay empty.
  if (!preview_) return;
  const PreviewTable table = preview_();
  if (!table.problem.empty()) {
    note_->setText(fromGbk(table.problem));
    return;
  }
  // The note gives the row count.
  note_->setText(QStringLiteral("共 %1 行").arg(table.rows.size()));
  QStringList captions;
  for (const std::string& c : table.captions) captions << fromGbk(c);
  model_->setHorizontalHeaderLabels(captions);
  for (const auto& cells : table.rows) {
    QList<QStandardItem*> items;
    for (const std::string& cell : cells) items << new QStandardItem(fromGbk(cell));
    model_->appendRow(items);
  }
  // Sized after filling, so the columns fit the texts just added.
  table_->resizeColumnsToContents();
}

}  // namespace tessaly
