/*
 * Builds the recorder page once, then follows the recorder model through signals. A phase change
 * runs showStatus, which maps the phase to a stage number and, when that differs from stage_,
 * fades the old status widget out and a new one in. The corner buttons and the page's own record
 * button are refreshed from the same signal. Presses go the other way: recording is toggled on the
 * app model, while help and back to chat leave as signals of the page.
 */
#include "recorder/RecorderView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Motion.h"
#include "design/ScrollAreas.h"
#include "design/Transitions.h"
#include "recorder/RecorderStatus.h"
#include "recorder/RecorderStatusViews.h"

namespace brevanto {
namespace {

constexpr std::string_view kRecordTitle = "Record";
constexpr std::string_view kStopTitle = "Stop";
constexpr int kHelpSide = 28;
constexpr std::string_view kHelpTopic = "start";

QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QPushButton* cornerButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFlat(true);
  button->setFont(DesignFont::body());
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

// Widgets are built first, then the model is connected, then the current phase is read by hand:
// the signals tell of later changes, so without the last three calls the page would start with no
// status.
RecorderView::RecorderView(AppModel& app, OpenWindow openWindow, QWidget* parent)
    : QWidget(parent), app_(app), openWindow_(std::move(openWindow)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new ClearScrollArea(Qt::Vertical, this);
  // Lets the content grow to the viewport, which gives the stretches above and below the status
  // room to centre the column.
  scroll_->setWidgetResizable(true);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  outer->addWidget(scroll_);

  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column->setSpacing(kSpacing);
  column->addStretch(1);
  statusArea_ = new QWidget(content);
  statusArea_->setMinimumHeight(kStatusMinimumHeight);
  statusLayout_ = new QGridLayout(statusArea_);
  statusLayout_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(statusArea_);
  barSlot_ = new QVBoxLayout;
  barSlot_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(barSlot_);
  column->addStretch(1);
  scroll_->setWidget(content);

  auto* record = new BVButton(q(kRecordTitle), BVButtonStyle::Kind::primary, content);
  record->setObjectName("recordButton");
  recordButton_ = record;
  barSlot_->addWidget(record, 0, Qt::AlignHCenter);
  connect(record, &QAbstractButton::clicked, this, [this] { app_.toggleRecording(); });

  // Over the page, not inside the scroll view, so they stay in the corners.
  backToChat_ = cornerButton("‹ " + q(RecorderText::kBackToChat), this);
  help_ = cornerButton("?", this);
  help_->setFixedSize(kHelpSide, kHelpSide);
  help_->setToolTip("How to use Brevanto");
  help_->setAccessibleName("Help");
  connect(backToChat_, &QAbstractButton::clicked, this, [this] {
    // The stage is left before the signal goes out, so a listener already finds the page unstaged.
    app_.setRecorderStaged(false);
    emit backToChatRequested();
  });
  connect(help_, &QAbstractButton::clicked, this, [this] { emit helpRequested(q(kHelpTopic)); });

  RecorderModel& r = app_.recorder();
  // Slots on one signal run in the order of connection, so a phase change swaps the status before
  // the corners and the record button follow.
  connect(&r, &RecorderModel::phaseChanged, this, &RecorderView::phaseChanged);
  connect(&app_, &AppModel::recorderStagedChanged, this, &RecorderView::updateCorners);
  connect(&r, &RecorderModel::errorMessageChanged, this, &RecorderView::updateCorners);
  connect(&r, &RecorderModel::phaseChanged, this, &RecorderView::updateCorners);
  connect(&r, &RecorderModel::phaseChanged, this, &RecorderView::updateRecordButton);
  showStatus(r.phase());
  updateCorners();
  updateRecordButton();
}

RecorderView::~RecorderView() = default;

// Deletes at once, so the slot is empty before the new bar goes in and the QPointers turn null by
// themselves. The page's record button is not made again: a null bar leaves the slot empty.
void RecorderView::setBar(QWidget* bar) {
  if (recordButton_) delete recordButton_.data();
  if (bar_) delete bar_.data();
  bar_ = bar;
  if (bar) barSlot_->addWidget(bar, 0, Qt::AlignHCenter);
}

// These three give null when the status on show is of another kind or there is none; the saving
// indicator, a plain QWidget, matches none of them.
IdleStatus* RecorderView::idleStatus() const { return qobject_cast<IdleStatus*>(status_.data()); }
CountdownStatus* RecorderView::countdownStatus() const { return qobject_cast<CountdownStatus*>(status_.data()); }
RecordingStatus* RecorderView::recordingStatus() const { return qobject_cast<RecordingStatus*>(status_.data()); }

void RecorderView::phaseChanged() { showStatus(app_.recorder().phase()); }

// status_ keeps pointing at the leaving widget until the arriving one has been built, shown and
// started fading in.
void RecorderView::showStatus(const RecorderModel::Phase& phase) {
  using Kind = RecorderModel::Phase::Kind;
  const int stage = statusStage(phase);
  if (stage == stage_) {
    // Same stage: the status on show follows in place, without a swap.
    if (auto* countdown = countdownStatus()) countdown->setRemaining(phase.secondsLeft);
    return;
  }
  stage_ = stage;
  // The idle, countdown and recording statuses come and go with their own motion;
  // the saving indicator fades with the stage's, which Reduce Motion quickens.
  const MotionCurve stageMotion = ReduceMotion::isOn() ? MotionCurve::easeOut(0.15) : Motion::appear;
  // The saving indicator has no class of its own, so it is recognised by its label's object name,
  // which must match the one set in the saving case below. The leaving widget lives on until its
  // fade ends.
  if (QWidget* leaving = status_.data()) {
    const bool wasSaving = leaving->findChild<QLabel*>("savingLabel") != nullptr;
    fadeOut(leaving, wasSaving ? stageMotion : Motion::dismiss, [leaving] { leaving->deleteLater(); });
  }
  QWidget* arriving = nullptr;
  RecorderModel& r = app_.recorder();
  switch (phase.kind) {
    case Kind::idle: {
      auto* idle = new IdleStatus(app_, openWindow_, statusArea_);
      connect(idle, &IdleStatus::newRecordingRequested, this, &RecorderView::newRecordingRequested);
      arriving = idle;
      break;
    }
    case Kind::countdown:
      arriving = new CountdownStatus(r, phase.secondsLeft, statusArea_);
      break;
    case Kind::recording:
    case Kind::paused:
      arriving = new RecordingStatus(r, statusArea_);
      break;
    case Kind::saving: {
      arriving = new QWidget(statusArea_);
      auto* row = new QHBoxLayout(arriving);
      row->addStretch();
      auto* spinner = new QProgressBar(arriving);
      spinner->setRange(0, 0);
      spinner->setTextVisible(false);
      spinner->setFixedSize(48, 6);
      row->addWidget(spinner);
      auto* text = new QLabel(q(RecorderText::kSaving), arriving);
      text->setObjectName("savingLabel");
      text->setFont(DesignFont::body());
      row->addWidget(text);
      row->addStretch();
      break;
    }
  }
  // Both widgets share cell 0,0, so they lie over each other while one fades out and the other in.
  statusLayout_->addWidget(arriving, 0, 0);
  arriving->show();
  fadeIn(arriving, phase.kind == Kind::saving ? stageMotion : Motion::appear);
  status_ = arriving;
}

void RecorderView::updateCorners() {
  const bool idle = app_.recorder().phase().isIdle();
  // A failure keeps the page up without a stage: the way back is there too.
  const bool showBack = idle && (app_.recorderStaged() || app_.recorder().errorMessage().has_value());
  backToChat_->setVisible(showBack);
  help_->setVisible(idle);
  placeCorners();
}

// The page's own button starts a take when idle and stops one under way, as the
// record button does; nothing can be done while saving.
void RecorderView::updateRecordButton() {
  // Null once setBar has run, though the phase connection stays in place.
  if (!recordButton_) return;
  const auto kind = app_.recorder().phase().kind;
  recordButton_->setText(q(kind == RecorderModel::Phase::Kind::idle ? kRecordTitle : kStopTitle));
  recordButton_->setEnabled(kind != RecorderModel::Phase::Kind::saving);
}

// The corner buttons are in no layout, so they are placed by hand after each resize. At a width of
// 800 the help button lands at x = 800 - 16 - 28 = 756.
void RecorderView::placeCorners() {
  backToChat_->adjustSize();
  backToChat_->move(kCornerPadding, kCornerPadding);
  help_->move(width() - kCornerPadding - help_->width(), kCornerPadding);
  backToChat_->raise();
  help_->raise();
}

void RecorderView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeCorners();
}

}  // namespace brevanto
