#include "editor/AssistantTab.h"

#include <utility>

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/ideas/IdeasButton.h"
#include "app/ideas/IdeasPanel.h"
#include "assistant/IdeaSection.h"
#include "design/DesignTokens.h"
#include "design/MaterialCard.h"
#include "design/Transitions.h"

namespace brevanto {

namespace {

constexpr int kBoxHeight = 60;
constexpr int kSpaceIndex = 0;  // the free space above the chat box

// The panel opens like things that appear and closes like things that leave; under
// Reduce Motion both are a short fade.
const MotionCurve& panelCurve(bool opening) {
  static constexpr MotionCurve reduced = MotionCurve::easeOut(0.15);
  if (ReduceMotion::isOn()) return reduced;
  return opening ? Motion::appear : Motion::dismiss;
}

}  // namespace

AssistantTab::AssistantTab(QWidget* parent) : QWidget(parent) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(12, 10, 12, 12);
  column_->setSpacing(10);
  // The tab names it, as the transcript's does: the side panel is short, and the
  // ideas need its height.
  column_->addStretch(1);

  composer_ = new MaterialCard;
  composer_->setObjectName(QStringLiteral("composer"));
  auto* composerLayout = new QVBoxLayout(composer_);
  box_ = new QPlainTextEdit;
  box_->setObjectName(QStringLiteral("chatBox"));
  box_->setFrameShape(QFrame::NoFrame);
  box_->setFont(DesignFont::body());
  box_->setFixedHeight(kBoxHeight);
  box_->viewport()->setAutoFillBackground(false);
  box_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
  composerLayout->addWidget(box_);
  auto* chips = new QHBoxLayout;
  ideasButton_ = new IdeasButton(true);
  chips->addWidget(ideasButton_);
  chips->addStretch();
  composerLayout->addLayout(chips);
  column_->addWidget(composer_);

  connect(ideasButton_, &IdeasButton::toggleRequested, this, &AssistantTab::showIdeas);
}

void AssistantTab::setConversation(QWidget* conversation) {
  delete column_->takeAt(kSpaceIndex);  // the free space: the conversation takes it
  column_->insertWidget(kSpaceIndex, conversation, 1);
  if (auto* box = conversation->findChild<QPlainTextEdit*>()) {
    box_->hide();
    box_ = box;
  }
}

void AssistantTab::showIdeas(bool open) {
  ideasButton_->setOpen(open);
  if (open) {
    if (panel_) return;
    auto* model = new IdeasPanelModel(
        editorIdeaSections(), false, [this](const std::string& phrase) { pickIdea(phrase); },
        [this] { showIdeas(false); });
    panel_ = new IdeasPanel(*model);
    panel_->setObjectName(QStringLiteral("ideasPanel"));
    model->setParent(panel_);  // they go together
    // Above the chat box, taking the tab's free space: the side panel is short.
    column_->insertWidget(column_->count() - 1, panel_, 1);
    column_->setStretch(kSpaceIndex, 0);
    fitPanel();
    fadeIn(panel_, panelCurve(true));
    panel_->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (!panel_) return;
  IdeasPanel* closing = std::exchange(panel_, nullptr);
  column_->setStretch(kSpaceIndex, 1);
  fadeOut(closing, panelCurve(false), [closing] { closing->deleteLater(); });
}

void AssistantTab::fitPanel() {
  if (!panel_) return;
  const QMargins margins = column_->contentsMargins();
  const int used = margins.top() + margins.bottom() + composer_->sizeHint().height() + column_->spacing();
  panel_->setHeightLimit(height() - used);
}

void AssistantTab::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitPanel();
}

void AssistantTab::pickIdea(const std::string& phrase) {
  box_->setPlainText(QString::fromStdString(prependNote(phrase, box_->toPlainText().toStdString())));
  box_->moveCursor(QTextCursor::End);
  showIdeas(false);
  box_->setFocus(Qt::OtherFocusReason);
}

}  // namespace brevanto
