// The list's files: export to and import from an item list file, and the spreadsheet
// view opened in the desktop's spreadsheet program.
#include <QUrl>

#include "gui/gather_page.hpp"
#include "gui/item_list_model.hpp"
#include "gui/prompts.hpp"
#include "gui/qt_text.hpp"
#include "gui/session.hpp"
#include "model/list_file.hpp"
#include "model/list_spreadsheet.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

QString listFileFilter() {
  return QStringLiteral("宝贝列表文件(*.txt)");
}

}  // namespace

void GatherPage::exportList() {
  const std::vector<ItemRow> rows = session_.items.snapshot();
  if (rows.empty()) return;
  const QString path = prompts_.saveFileName(this, listFileFilter(), QStringLiteral("txt"));
  if (path.isEmpty()) return;
  const WriteResult written = exportItemListFile(toPathText(path), rows);
  if (!written.ok) {
    prompts_.message(this, QStringLiteral("提示"),
                     QStringLiteral("宝贝列表导出失败：") + fromGbk(written.error));
    return;
  }
  prompts_.message(this, QString(), QStringLiteral("宝贝列表已经成功导出！"));
}

void GatherPage::importList() {
  const QString path = prompts_.openFileName(this, listFileFilter());
  if (path.isEmpty()) return;
  std::optional<ItemListFileContents> file = loadItemListFile(toPathText(path));
  if (!file) {
    // The current list stays: an unreadable file must not cost the user the rows.
    prompts_.message(this, QStringLiteral("提示"), QStringLiteral("宝贝列表文件无法读取！"));
    return;
  }
  // A list the user has gathered is replaced only when the user says so.
  if (const int present = session_.items.count(); present > 0) {
    const int chosen = prompts_.choose(
        this, QStringLiteral("提示"),
        QStringLiteral("宝贝列表中已有 %1 个宝贝：导入的宝贝替换它们，还是追加在它们后面？")
            .arg(present),
        {QStringLiteral("替换"), QStringLiteral("追加"), QStringLiteral("取消")});
    if (chosen != 0 && chosen != 1) return;
    if (chosen == 0) session_.items.clear();
  }
  session_.items.appendAll(std::move(file->rows));
  model_->applyPending();
  updateCount(model_->rowCount());
  QString message = QStringLiteral("已经成功导入宝贝列表！");
  if (file->skippedLines > 0) {
    // Lines that gave no row are named, never dropped unseen.
    const std::string note = skippedLinesNote(file->skippedLines, file->skippedLineNumbers);
    session_.log.appendLogLine(gbk("  导入列表：") + note + "\r\n");
    message += QStringLiteral("\n（") + fromGbk(note) + QStringLiteral("）");
  }
  prompts_.message(this, QStringLiteral("温馨提示："), message);
}

void GatherPage::openListInSpreadsheet() {
  const std::string path = listSpreadsheetPath(session_.runDirectory);
  const WriteResult written = writeListSpreadsheet(path, session_.items.snapshot());
  if (!written.ok) {
    prompts_.message(this, QStringLiteral("提示"),
                     QStringLiteral("表格文件写入失败：") + fromGbk(written.error));
    return;
  }
  if (!prompts_.openExternally(QUrl::fromLocalFile(fromPathText(path))))
    prompts_.message(this, QStringLiteral("提示"),
                     QStringLiteral("没有找到能打开表格文件的程序：") + fromPathText(path));
}

}  // namespace tessaly
