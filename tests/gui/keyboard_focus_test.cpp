// Keys go where the user sees the focus: buttons that turn themselves off never pass
// the focus into an edit box (where the next keys would replace a save path or an
// address), and Enter in the address box adds the address.
#include <QTableView>

#include "gui_fixture.hpp"

namespace tessaly {
namespace {

class KeyboardFocusTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_EQ(startUp(), StartupResult::Ready);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    clickNavigation(2);
    savePath = runDirText() + "/pkg.csv";
    gather().setSavePath(savePath);
    address = QString::fromStdString(itemAddress(server.catalogue().items().front()));
    find<QLineEdit>("编辑框1")->setText(address);
  }

  // Typed through the window system, so the keys reach whatever has the focus.
  void typeIntoTheFocus(const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(window->windowHandle(), *c);
  }

  // What the user typed stays as it was.
  void expectBoxesUntouched() {
    EXPECT_EQ(textOf("编辑框1"), address);
    EXPECT_EQ(textOf("编辑框3"), savePath);
    EXPECT_NE(QApplication::focusWidget(), find("编辑框3"));
  }

  // The window's own focus widget: the summary of a finished run may hold the activation.
  bool focused(const char* objectName) { return window->focusWidget() == find(objectName); }

  QString savePath;
  QString address;
};

TEST_F(KeyboardFocusTest, AddingKeepsTheKeysOutOfTheEditBoxesAndGivesTheFocusBack) {
  server.setLatency(300);
  click("添加到列表");
  ASSERT_FALSE(enabled("添加到列表"));
  typeIntoTheFocus("zz");
  expectBoxesUntouched();
  ASSERT_TRUE(waitFor([&] { return !gather().adding(); }));
  EXPECT_TRUE(focused("添加到列表"));
  EXPECT_EQ(session->items.count(), 1);
}

TEST_F(KeyboardFocusTest, BatchButtonsKeepTheKeysOutOfTheEditBoxes) {
  listCatalogueItems(3);
  server.setFault("gw", sim::Fault::Hang);
  for (const char* button : {"开始", "暂停按钮", "暂停按钮", "停止按钮"}) {
    SCOPED_TRACE(button);
    click(button);
    typeIntoTheFocus("zz");
    expectBoxesUntouched();
    // A button still on keeps the focus the click gave it.
    if (enabled(button)) {
      EXPECT_TRUE(focused(button));
    }
  }
  gather().runner().wait();

  // Once a run has completed, 生成数据包 has the focus again (for when the user comes
  // back from its summary).
  server.clearFaults();
  click("开始");
  typeIntoTheFocus("zz");
  ASSERT_TRUE(waitFor([&] { return enabled("开始"); }));
  expectBoxesUntouched();
  EXPECT_TRUE(focused("开始"));
}

TEST_F(KeyboardFocusTest, EnterInTheAddressBoxAdds) {
  auto* box = find<QLineEdit>("编辑框1");
  box->setFocus();
  QTest::keyClick(window->windowHandle(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return !gather().adding() && session->items.count() == 1; }));
  EXPECT_EQ(ids(), (std::vector<std::string>{server.catalogue().items().front().id}));
  // The focus stays in the box, nothing selected, ready for the next address.
  EXPECT_TRUE(box->hasFocus());
  EXPECT_FALSE(box->hasSelectedText());
  EXPECT_EQ(textOf("编辑框3"), savePath);
}

}  // namespace
}  // namespace tessaly
