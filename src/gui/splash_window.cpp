/*
 * A fixed-size, frameless start-up window whose picture, status line, progress bar and quit button
 * are placed at absolute positions. The setters and getters pass straight through to those
 * widgets. The quit button and any close both emit quitRequested.
 */
#include "gui/splash_window.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "gui/artwork.hpp"

namespace tessaly {

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("SplashWindow"));
  setFixedSize(460, 334);
  setAutoFillBackground(true);
  QPalette look = palette();
  look.setColor(QPalette::Window, QColor(0xf2, 0xf6, 0xfb));
  setPalette(look);

  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("图片框1"));
  picture->setGeometry(0, 0, 460, 280);
  picture->setPixmap(splashPicture(QSize(460, 280)));

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("标签1"));
  status_->setGeometry(70, 285, 320, 16);
  status_->setAlignment(Qt::AlignCenter);

  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("进度条1"));
  progress_->setGeometry(16, 304, 427, 24);
  // Values are percents; QProgressBar ignores a value outside 0–100.
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);

  // Loading the key list can take as long as a slow service lets it: the user can always
  // leave.
  quit_ = new QPushButton(QStringLiteral("退出"), this);
  quit_->setObjectName(QStringLiteral("退出"));
  quit_->setGeometry(394, 282, 56, 20);
  connect(quit_, &QPushButton::clicked, this, &SplashWindow::quitRequested);

  // This centres the window on the primary screen. For an available area of 1920x1040, whose
  // centre is (959,519), minus this window's centre (229,166), the window moves to (730,353). With
  // no screen, the window stays where it was placed.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void SplashWindow::setStatus(const QString& text) {
  status_->setText(text);
}
void SplashWindow::setProgress(int percent) {
  progress_->setValue(percent);
}
QString SplashWindow::status() const {
  return status_->text();
}
int SplashWindow::progress() const {
  return progress_->value();
}

void SplashWindow::closeEvent(QCloseEvent* event) {
  // Any close, including one made by code, emits quitRequested, so a listener still connected at
  // that moment treats it as leaving.
  emit quitRequested();
  QWidget::closeEvent(event);
}

}  // namespace tessaly
