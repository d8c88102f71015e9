#pragma once
// The "规则设置" tab of the configuration page: every listing rule, bound to the options
// store like the rest of the page (an edit applies at once, 保存配置 writes the file), and
// 预览, which shows what the rules make of the list's rows without fetching anything.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace tessaly {

class OptionsStore;
struct Options;

class RulesTab : public QWidget {
  Q_OBJECT

 public:
  // The preview's table: column captions and one row of texts (GBK) per list row, or
  // why there is none (GBK: a word list that cannot be read).
  struct PreviewTable {
    std::vector<std::string> captions;
    std::vector<std::vector<std::string>> rows;
    std::string problem;
  };
  using Preview = std::function<PreviewTable()>;

  RulesTab(OptionsStore& store, QWidget* parent = nullptr);

  // Where the rows of 预览 come from (the window's list through the rules engine).
  void setPreview(Preview preview) { preview_ = std::move(preview); }
  // Fills the boxes from the store.
  void showOptions();
  // Why a rule's value cannot be used, naming its box, or empty text.
  QString unusableValue() const;
  // 预览: the table of what the rules make of the list.
  void showPreview();

 signals:
  void saveRequested();

 private:
  QLineEdit* addEdit(const char* name, int width, std::string Options::*field);
  QCheckBox* addCheck(const char* name, const char* caption, bool Options::*field);
  QComboBox* addChoice(const char* name, std::string Options::*field,
                       std::initializer_list<std::pair<const char*, const char*>> items);

  OptionsStore& store_;
  Preview preview_;
  std::vector<std::function<void(const Options&)>> showers_;
  QPushButton* saveButton_ = nullptr;     // 规则保存
  QPushButton* previewButton_ = nullptr;  // 规则预览
  QTableView* table_ = nullptr;           // 预览表
  QLabel* note_ = nullptr;                // 预览说明
  QStandardItemModel* model_ = nullptr;
  bool showing_ = false;
};

}  // namespace tessaly
