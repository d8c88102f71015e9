/*
 * Implements the prompts interface with real Qt dialogs. Each method builds a modal QMessageBox or
 * QFileDialog on the stack, runs exec() and turns the outcome into a plain return value: nothing,
 * a bool, a button index or a file path. openExternally passes the address to QDesktopServices. No
 * state is kept between calls, so the methods can be called in any order.
 */
#include "gui/prompts.hpp"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <vector>

namespace tessaly {

void DesktopPrompts::message(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
  box.exec();
}

bool DesktopPrompts::question(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
  // Yes is the default, so Enter answers yes; any result other than Yes, such as No or Esc, gives
  // false.
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

int DesktopPrompts::choose(QWidget* parent, const QString& title, const QString& text,
                           const QStringList& buttons) {
  // With no buttons there is nothing to make the default or escape button, so -1 comes back and no
  // box is shown.
  if (buttons.isEmpty()) return -1;
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
  std::vector<QAbstractButton*> added;
  // Only the last button gets RejectRole. For {"A","B","C"}, A and B accept and C rejects, which
  // lets the box route Esc to C.
  for (qsizetype i = 0; i < buttons.size(); ++i)
    added.push_back(box.addButton(
        buttons[i], i + 1 == buttons.size() ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
  box.setDefaultButton(qobject_cast<QPushButton*>(added.front()));
  box.setEscapeButton(added.back());  // Esc and the close box
  box.exec();
  // If no listed button was clicked, find reaches end() and the last index is returned. With three
  // buttons, clicking B gives 1 and anything else unmatched gives 2.
  const auto chosen = std::find(added.begin(), added.end(), box.clickedButton());
  return chosen == added.end() ? static_cast<int>(added.size()) - 1
                               : static_cast<int>(chosen - added.begin());
}

QString DesktopPrompts::saveFileName(QWidget* parent, const QString& filter,
                                     const QString& defaultSuffix, const QString& startPath) {
  QFileDialog dialog(parent, QString(), QString(), filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(defaultSuffix);
  // Where the current path points, so that a new name goes beside the last package.
  const QFileInfo start(startPath);
  // Only an absolute path whose folder exists is used. For "/data/old.zip" with /data present, the
  // dialog opens in /data with old.zip filled in; an empty or relative path leaves the dialog's
  // own folder.
  if (!startPath.isEmpty() && start.isAbsolute() && start.dir().exists()) {
    dialog.setDirectory(start.dir());
    dialog.selectFile(start.fileName());
  }
  // Replacing an existing file is what the user asks for here: the package is rewritten.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  // A rejected dialog or an empty selection both give an empty string, which callers read as
  // cancelled.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

QString DesktopPrompts::openFileName(QWidget* parent, const QString& filter) {
  QFileDialog dialog(parent, QString(), QString(), filter);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

bool DesktopPrompts::openExternally(const QUrl& url) {
  // An empty URL returns false without asking the desktop.
  if (url.isEmpty()) return false;
  return QDesktopServices::openUrl(url);
}

}  // namespace tessaly
