/*
 * Fills the main window with one content widget and swaps it whenever the model's content changes.
 * The constructor places the first widget without a fade and then connects, so later changes
 * arrive through showContent() with one. Showing the window installs the model's hooks, and
 * destroying it marks the main window as not visible, so the AppModel must outlive the view.
 */
#include "scenes/RootView.h"

#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

#include "app/AppModel.h"
#include "design/Transitions.h"
#include "home/HomeView.h"
#include "onboarding/OnboardingView.h"

namespace brevanto {

RootView::RootView(AppModel& app, OpenWindow openWindow, QWidget* parent)
    : AmbientBackground(parent), model_(app, std::move(openWindow)) {
  setMinimumSize(kMinimumSize);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  setLive(model_.isLive());
  showContent(model_.content(), false);
  connect(&model_, &RootModel::contentChanged, this,
          [this](RootModel::Content content) { showContent(content, true); });
  connect(&model_, &RootModel::liveChanged, this, &AmbientBackground::setLive);
}

RootView::~RootView() { model_.disappeared(); }

void RootView::showContent(RootModel::Content content, bool animated) {
  if (content_) {
    // Deleted later: the click that led here may come from inside it.
    layout()->removeWidget(content_);
    // Deletion waits for the event loop; until then the old widget would stay visible along with
    // the new one.
    content_->hide();
    content_->deleteLater();
  }
  const bool home = content == RootModel::Content::home;
  if (home)
    content_ = new HomeView(model_.app(), this, model_.openWindow());
  else
    content_ = new OnboardingView(model_.app(), this);
  layout()->addWidget(content_);
  if (animated) fadeIn(content_, home ? Motion::appear : Motion::dismiss);
}

void RootView::showEvent(QShowEvent* event) {
  AmbientBackground::showEvent(event);
  // Spontaneous show events come from the window system, for instance when a minimised window is
  // restored; the hooks are already in place then.
  if (!event->spontaneous()) model_.appeared();
}

void RootView::paintEvent(QPaintEvent* event) {
  AmbientBackground::paintEvent(event);
  if (drawn_) return;
  drawn_ = true;
  emit firstFrameDrawn();
}

void RootView::mousePressEvent(QMouseEvent* event) {
  // Only presses on the background itself arrive here: the window moves with it.
  if (event->button() == Qt::LeftButton && window()->windowHandle()) {
    window()->windowHandle()->startSystemMove();
    event->accept();
    return;
  }
  AmbientBackground::mousePressEvent(event);
}

}  // namespace brevanto
