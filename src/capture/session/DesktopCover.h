#pragma once
// Thread: main. The windows that cover the desktop while a take records, when the
// privacy settings ask for it. Made with no windows and off; the application model
// alone turns it on (isOn), and show() and hide() leave that flag alone.

#include <functional>
#include <vector>

class QWidget;

namespace brevanto {

class DesktopCover {
 public:
  // Makes one cover for a screen; the views install it (a plain stand-in until then).
  using MakeCover = std::function<QWidget*(int screen)>;

  DesktopCover() = default;
  ~DesktopCover();
  DesktopCover(const DesktopCover&) = delete;
  DesktopCover& operator=(const DesktopCover&) = delete;

  const std::vector<QWidget*>& windows() const { return windows_; }
  bool isOn() const { return isOn_; }
  void setOn(bool on) { isOn_ = on; }
  // How many times each was done (the take's reactions are tested by them).
  int shows() const { return shows_; }
  int hides() const { return hides_; }

  // One cover for each screen there is now.
  void show();
  // Every cover goes.
  void hide();

  MakeCover makeCover;

 private:
  std::vector<QWidget*> windows_;
  bool isOn_ = false;
  int shows_ = 0;
  int hides_ = 0;
};

}  // namespace brevanto
