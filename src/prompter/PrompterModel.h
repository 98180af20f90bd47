#pragma once
// Thread: main. The teleprompter: whether it is shown and following a take, and the
// hook that shows its window (installed by the main window's content; it does
// nothing until then).

#include <functional>

namespace brevanto {

class PrompterModel {
 public:
  PrompterModel();

  bool isShown() const { return isShown_; }
  bool isRecording() const { return isRecording_; }

  // Shows the prompter's window.
  std::function<void()> openWindow;

 private:
  bool isShown_ = false;
  bool isRecording_ = false;
};

}  // namespace brevanto
