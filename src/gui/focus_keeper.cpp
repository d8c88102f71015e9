#include "gui/focus_keeper.hpp"

namespace tessaly {

void FocusKeeper::setEnabled(QWidget* widget, bool enabled) {
  if (!widget || widget->isEnabled() == enabled) return;
  QWidget* window = widget->window();
  if (!enabled) {
    // The window's focus widget, not hasFocus(): an inactive window moves it all the same.
    if (window->focusWidget() == widget && parking_) {
      parking_->setFocus(Qt::OtherFocusReason);
      parked_ = widget;
    }
    widget->setEnabled(false);
    return;
  }
  widget->setEnabled(true);
  if (parked_ == widget) {
    parked_ = nullptr;
    if (window->focusWidget() == parking_) widget->setFocus(Qt::OtherFocusReason);
  }
}

}  // namespace tessaly
