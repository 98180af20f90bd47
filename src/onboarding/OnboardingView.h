#pragma once
// Thread: main. The first-run welcome in the main window, shown until onboarding is
// done and the screen may be recorded. So far one step: the welcome, with a note
// when this desktop does not let the screen be recorded. The creator survey and
// the permission steps come with onboarding itself.

#include <string_view>

#include <QWidget>

class QLabel;

namespace brevanto {

class AppModel;
class BVButton;

class OnboardingView : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::string_view kTitle = "Welcome to Brevanto";
  static constexpr std::string_view kBody =
      "Record your screen, camera and voice, then edit the video by editing its text.";
  static constexpr std::string_view kStart = "Get Started";
  static constexpr std::string_view kNoScreen =
      "This desktop doesn't let programs record the screen. Brevanto records the screen in an X11 session.";

  explicit OnboardingView(AppModel& app, QWidget* parent = nullptr);

  BVButton* startButton() const { return start_; }
  QLabel* screenNote() const { return screenNote_; }

 private:
  void follow();

  AppModel& app_;
  BVButton* start_ = nullptr;
  QLabel* screenNote_ = nullptr;
};

}  // namespace brevanto
