#pragma once
// Thread: main. The two banners above the transcript after a new recording opens:
// the automatic camera cut's result (how many cameras, how many camera changes,
// colours matched) with its undo, and the offer of the person's usual cut (the
// recipe made from what the memory has learned), which the window's recipe runner
// applies.

#include <functional>

#include <QString>
#include <QWidget>

namespace brevanto {

namespace CutBannerText {
// "Cut between 2 cameras".
QString autoCutTitle(int cameras);
// "5 camera changes, colours matched. Change it in Angle."
QString autoCutLine(int cuts);
inline constexpr const char* kUsualCutTitle = "Apply your usual cut?";
}  // namespace CutBannerText

class AutoCutBanner : public QWidget {
  Q_OBJECT
 public:
  AutoCutBanner(int cameras, int cuts, std::function<void()> undo, std::function<void()> dismiss,
                QWidget* parent = nullptr);
};

class UsualCutBanner : public QWidget {
  Q_OBJECT
 public:
  // `summary` is the usual cut's own line; `apply` runs it, and the banner is then
  // dismissed.
  UsualCutBanner(const QString& summary, std::function<void()> apply, std::function<void()> dismiss,
                 QWidget* parent = nullptr);
};

}  // namespace brevanto
