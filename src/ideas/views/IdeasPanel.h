#pragma once
// Thread: main. The ideas panel: a floating card with the sections of example
// requests (and, when offered, a page of film techniques). It draws its model and
// forwards clicks and Escape to it; IdeasPanelModel decides.

#include <QAbstractButton>

#include "design/MaterialCard.h"
#include "design/Motion.h"
#include "ideas/IdeasPanelModel.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace brevanto {

class ComposerChip;
class PressButton;
class SegmentedControl;

// One request of a section: its text and a small arrow on a rounded row.
class IdeaPhraseButton : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kHorizontalPadding = 12;
  static constexpr int kVerticalPadding = 8;
  static constexpr int kSymbolSize = 9;

  explicit IdeaPhraseButton(const QString& text, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect textRect(int width) const;
  AnimatedValue scale_{1};
};

class IdeasPanel : public MaterialCard {
  Q_OBJECT
 public:
  static constexpr int kListHeightLimit = 220;
  static constexpr int kPreferredWidth = 460;
  static constexpr int kSmallestList = 72;

  explicit IdeasPanel(IdeasPanelModel& model, QWidget* parent = nullptr);

  IdeasPanelModel& model() const { return model_; }

  // The parts a test or the host may look at.
  QList<ComposerChip*> tabs() const;
  QList<IdeaPhraseButton*> phrases() const;
  QList<QAbstractButton*> useButtons() const;
  QScrollArea* list() const { return list_; }
  QLabel* footer() const { return footer_; }
  PressButton* closeButton() const { return close_; }

  // The tallest the card may be where it is shown: its list scrolls within less
  // than its usual height, down to two rows or so.
  void setHeightLimit(int height);

  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void fitList();
  QWidget* requestsPage();
  QWidget* techniquesPage();

  IdeasPanelModel& model_;
  SegmentedControl* pages_ = nullptr;
  PressButton* close_ = nullptr;
  QVBoxLayout* body_ = nullptr;
  QWidget* page_ = nullptr;
  QScrollArea* list_ = nullptr;
  QLabel* footer_ = nullptr;
  int listRoom_ = kListHeightLimit;
};

}  // namespace brevanto
