#pragma once
// A desktop window over a real core and an in-process simulated marketplace, with every
// dialog answered in advance.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "common/sim_market.hpp"
#include "gui/gather_page.hpp"
#include "gui/item_list_model.hpp"
#include "gui/main_window.hpp"
#include "gui/navigation_bar.hpp"
#include "gui/prompts.hpp"
#include "gui/qt_text.hpp"
#include "gui/session.hpp"
#include "gui/splash_window.hpp"
#include "gui/startup.hpp"
#include "sim_server.hpp"
#include "support/gbk.hpp"

// Failure messages show texts, not code units.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace tessaly {

// Dialog answers prepared by the test. A dialog without a prepared answer is cancelled
// and counted, so a test can never hang on one.
class ScriptedPrompts : public Prompts {
 public:
  struct Message {
    QString title;
    QString text;
  };
  std::vector<Message> messages;
  std::deque<QString> fileAnswers;  // empty text: the user cancels
  int unansweredDialogs = 0;
  std::vector<QString> dialogFilters;
  std::vector<QUrl> opened;
  bool openSucceeds = true;

  void message(QWidget*, const QString& title, const QString& text) override {
    messages.push_back({title, text});
  }
  // Questions asked, and the answers prepared for them (none left: 否, counted).
  std::vector<Message> questions;
  std::deque<bool> questionAnswers;
  bool question(QWidget*, const QString& title, const QString& text) override {
    questions.push_back({title, text});
    if (questionAnswers.empty()) {
      ++unansweredDialogs;
      return false;
    }
    const bool yes = questionAnswers.front();
    questionAnswers.pop_front();
    return yes;
  }
  // Three-way questions asked, with their buttons, and the answers prepared for them (an
  // index; none left: the last button, as the close box gives, counted).
  struct Choice {
    QString text;
    QStringList buttons;
  };
  std::vector<Choice> choices;
  std::deque<int> choiceAnswers;
  int choose(QWidget*, const QString&, const QString& text, const QStringList& buttons) override {
    choices.push_back({text, buttons});
    if (choiceAnswers.empty()) {
      ++unansweredDialogs;
      return static_cast<int>(buttons.size()) - 1;
    }
    const int chosen = choiceAnswers.front();
    choiceAnswers.pop_front();
    return chosen;
  }
  std::vector<QString> dialogStartPaths;  // where each save dialog opened

  QString saveFileName(QWidget*, const QString& filter, const QString&,
                       const QString& startPath) override {
    dialogStartPaths.push_back(startPath);
    return answer(filter);
  }
  QString openFileName(QWidget*, const QString& filter) override { return answer(filter); }
  bool openExternally(const QUrl& url) override {
    opened.push_back(url);
    return openSucceeds;
  }
  QString lastMessage() const { return messages.empty() ? QString() : messages.back().text; }

 private:
  QString answer(const QString& filter) {
    dialogFilters.push_back(filter);
    if (fileAnswers.empty()) {
      ++unansweredDialogs;
      return {};
    }
    QString next = fileAnswers.front();
    fileAnswers.pop_front();
    return next;
  }
};

// The number of colours in a picture, counted up to `enough`.
inline int colours(const QImage& image, int enough) {
  std::set<QRgb> seen;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      seen.insert(image.pixel(x, y));
      if (static_cast<int>(seen.size()) >= enough) return enough;
    }
  return static_cast<int>(seen.size());
}

// A picture of the widget as a user would see it, into build/gui-shots/ for a person to
// look at. The picture must have a size and more than a plain fill (text, frames, a
// picture drawn on it): a window that draws nothing fails the test that shot it.
inline void shoot(QWidget* widget, const QString& name) {
  SCOPED_TRACE(name.toStdString());
  const QString folder = QStringLiteral(TESSALY_GUI_SHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(folder));
  const QPixmap picture = widget->grab();
  ASSERT_FALSE(picture.isNull());
  EXPECT_GE(picture.width(), 100);
  EXPECT_GE(picture.height(), 50);
  EXPECT_GE(colours(picture.toImage(), 3), 3) << "nothing drawn";
  EXPECT_TRUE(picture.save(folder + "/" + name + ".png"));
}

// Waits, handling events, until `ready` holds; false after `timeoutMs`.
template <typename Ready>
bool waitFor(Ready ready, int timeoutMs = 60000) {
  return QTest::qWaitFor(ready, timeoutMs);
}

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    makeWindow();
  }

  void TearDown() override {
    window.reset();
    session.reset();
  }

  // A fresh program over the same run directory (as after a restart).
  void makeWindow() {
    window.reset();
    session.reset();
    session = std::make_unique<Session>(market.endpoints(), runDirGbk());
    window = std::make_unique<MainWindow>(*session, prompts);
    window->setEndProgram([this] { ++endProgramCalls; });
  }

  StartupResult startUp(bool pin = false) {
    StartupOptions options;
    options.splashLinger = std::chrono::milliseconds(0);
    options.pinToFirstProcessor = pin;
    return tessaly::startUp(*session, prompts, *window, splash, options);
  }

  std::string runDirGbk() const { return utf8ToGbk(runDir.string()); }
  QString runDirText() const { return QString::fromStdString(runDir.string()); }

  template <typename T = QWidget>
  T* find(const char* objectName) const {
    T* widget = window->findChild<T*>(QString::fromUtf8(objectName));
    EXPECT_NE(widget, nullptr) << objectName;
    return widget;
  }
  QString textOf(const char* objectName) const {
    const QString name = QString::fromUtf8(objectName);
    if (auto* edit = window->findChild<QLineEdit*>(name)) return edit->text();
    if (auto* label = window->findChild<QLabel*>(name)) return label->text();
    if (auto* button = window->findChild<QAbstractButton*>(name)) return button->text();
    ADD_FAILURE() << "no text widget " << objectName;
    return {};
  }
  bool enabled(const char* objectName) const {
    auto* widget = find(objectName);
    return widget && widget->isEnabled();
  }
  void click(const char* objectName) {
    auto* button = find<QAbstractButton>(objectName);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << objectName;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  void clickNavigation(int button) {
    NavigationBar* bar = window->navigationBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->buttonRect(button).center());
  }
  GatherPage& gather() const { return *window->gatherPage(); }

  // The first `count` items of the simulated catalogue as list rows.
  void listCatalogueItems(int count) {
    session->items.appendAll(market.firstRows(count));
    gather().model()->applyPending();
  }
  std::string itemAddress(const sim::Item& item) const { return market.itemAddress(item); }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const ItemRow& row : session->items.snapshot()) out.push_back(row.id);
    return out;
  }

  testing::SimMarket market;
  sim::SimServer& server = market.server;
  const std::filesystem::path runDir = market.folder.path();
  ScriptedPrompts prompts;
  std::unique_ptr<Session> session;
  std::unique_ptr<MainWindow> window;
  SplashWindow splash;
  int endProgramCalls = 0;
};

}  // namespace tessaly
