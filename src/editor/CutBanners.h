#pragma once
// Thread: main. The two banners above the transcript after a new recording opens:
// the automatic camera cut's result (how many cameras, how many cuts, colours
// matched) with its undo, and the offer of the person's usual cut (their clean-up
// and caption style from the creator memory).

#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

#include "memory/CreatorMemory.h"

class QPushButton;

namespace brevanto {

namespace CutBannerText {
// "Cut between 2 cameras at 5 moments, colours matched."
QString autoCut(int cameras, int cuts);
// What the usual cut does, from the memory's preferences: the clean-up first,
// then the caption style; empty when the memory holds neither.
QString usualCut(const CreatorMemory::Preferences& preferences);
}  // namespace CutBannerText

// The part of the person's usual cut an edit is offered: the clean-up and caption
// style of the memory's preferences, without the caption style while the edit shows
// captions already (adding them again would change nothing the banner promises).
CreatorMemory::Preferences offeredUsualCut(const CreatorMemory::Preferences& preferences, bool captionsOn);

class AutoCutBanner : public QWidget {
  Q_OBJECT
 public:
  AutoCutBanner(int cameras, int cuts, std::function<void()> undo, std::function<void()> dismiss,
                QWidget* parent = nullptr);
};

class UsualCutBanner : public QWidget {
  Q_OBJECT
 public:
  // `apply` makes the usual cut; the banner is then dismissed.
  UsualCutBanner(const CreatorMemory::Preferences& preferences, std::function<void()> apply,
                 std::function<void()> dismiss, QWidget* parent = nullptr);
};

}  // namespace brevanto
