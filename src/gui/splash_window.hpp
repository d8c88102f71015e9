#pragma once
// The start-up window: the program's picture, a status line and a progress bar.
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tessaly {

class SplashWindow : public QWidget {
  Q_OBJECT

 public:
  explicit SplashWindow(QWidget* parent = nullptr);

  void setStatus(const QString& text);
  void setProgress(int percent);
  QString status() const;
  int progress() const;

 signals:
  // 退出 was clicked or the window was closed: start-up is to be left at once.
  void quitRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* status_;
  QPushButton* quit_;
  QProgressBar* progress_;
};

}  // namespace tessaly
