#pragma once
// Thread: main. The windows that cover the desktop while a take records, when the
// privacy settings ask for it. Made with no windows and off; the application model
// alone turns it on.

#include <vector>

class QWidget;

namespace brevanto {

class DesktopCover {
 public:
  const std::vector<QWidget*>& windows() const { return windows_; }
  bool isOn() const { return isOn_; }
  void setOn(bool on) { isOn_ = on; }

 private:
  std::vector<QWidget*> windows_;
  bool isOn_ = false;
};

}  // namespace brevanto
