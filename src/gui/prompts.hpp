#pragma once
// Everything the window asks of the user or of the desktop outside its own widgets:
// message boxes, file dialogs, the default browser and the default program for a file.
// The window reaches them only through this interface, so a test can answer them in
// advance and never hangs on a dialog.
#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

namespace tessaly {

class Prompts {
 public:
  virtual ~Prompts() = default;
  // A message box with one button; returns when it is dismissed.
  virtual void message(QWidget* parent, const QString& title, const QString& text) = 0;
  // A question with the buttons 是 and 否; true for 是.
  virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;
  // A question with these buttons, the last of which cancels; returns the index of the
  // button chosen. The close box and Esc choose the last one, so they never take a step
  // the user did not ask for.
  virtual int choose(QWidget* parent, const QString& title, const QString& text,
                     const QStringList& buttons) = 0;
  // A file dialog for a file to write (the file need not exist); empty when cancelled.
  // It opens in the folder of `startPath` with its file name filled in, when given.
  virtual QString saveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                               const QString& startPath = {}) = 0;
  // A file dialog for an existing file; empty when cancelled.
  virtual QString openFileName(QWidget* parent, const QString& filter) = 0;
  // Hands an address (a web page or a local file) to the desktop; false when it refused.
  virtual bool openExternally(const QUrl& url) = 0;
};

// The real dialogs and the desktop's own programs.
class DesktopPrompts : public Prompts {
 public:
  void message(QWidget* parent, const QString& title, const QString& text) override;
  bool question(QWidget* parent, const QString& title, const QString& text) override;
  int choose(QWidget* parent, const QString& title, const QString& text,
             const QStringList& buttons) override;
  QString saveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                       const QString& startPath = {}) override;
  QString openFileName(QWidget* parent, const QString& filter) override;
  bool openExternally(const QUrl& url) override;
};

}  // namespace tessaly
