#pragma once
// Turning off the widget that holds the keyboard focus makes Qt hand the focus on to the
// next widget in the tab order: often an edit box, its whole text selected, so that the
// user's next keys silently replace a save path or an address. The keeper parks the
// focus on a harmless widget instead and gives it back to the same widget when that is
// turned on again, unless the user has put the focus somewhere else meanwhile.
#include <QPointer>
#include <QWidget>

namespace tessaly {

class FocusKeeper {
 public:
  // `parking` takes the focus while a focused widget is off; it should take no input.
  explicit FocusKeeper(QWidget* parking) : parking_(parking) {}

  void setEnabled(QWidget* widget, bool enabled);

 private:
  QPointer<QWidget> parking_;
  QPointer<QWidget> parked_;  // the widget that had the focus when it was turned off
};

}  // namespace tessaly
