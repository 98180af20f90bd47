#pragma once
// Thread: main. The main window's content: the start screen or onboarding on the
// ambient background, at least 760 by 500 pixels. Dragging the background moves the
// window. Draws its RootModel and forwards input to it.

#include <QPointer>

#include "design/AmbientBackground.h"
#include "scenes/RootModel.h"

namespace brevanto {

class RootView : public AmbientBackground {
  Q_OBJECT
 public:
  static constexpr QSize kMinimumSize{760, 500};

  RootView(AppModel& app, OpenWindow openWindow, QWidget* parent = nullptr);
  ~RootView() override;

  RootModel& model() { return model_; }
  // The start screen or onboarding, whichever shows.
  QWidget* content() const { return content_; }

 signals:
  // The first frame of the window has been drawn.
  void firstFrameDrawn();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void showContent(RootModel::Content content, bool animated);

  RootModel model_;
  QPointer<QWidget> content_;
  bool drawn_ = false;
};

}  // namespace brevanto
