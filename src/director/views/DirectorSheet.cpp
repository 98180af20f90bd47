/*
 * Shows one of four screens in a single dialog and swaps them as the saved shoots or the filming
 * session change. choose gathers the current facts, lets screenFor pick the screen, then removes
 * the views that no longer apply and builds the new one. It runs at construction, on the signals
 * of both models, and when the questionnaire delivers a plan. Once closeSheet has begun, choose
 * does nothing more.
 */
#include "director/views/DirectorSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "director/DirectorModel.h"
#include "model/directions/Direction.h"

namespace brevanto {

std::string DirectorSheet::Start::identity() const { return (kind == Kind::format ? "format-" : "shoot-") + id; }

// The order of the tests matters. A format start whose plan was deleted falls through to the
// questions again, while a shoot start in the same position ends at gone.
DirectorSheet::Screen DirectorSheet::screenFor(const Start& start, const std::optional<std::string>& shootID,
                                               bool shootFound, bool filmed) {
  // The session's own shoot is filmed even when its file no longer reads.
  if (shootID && filmed) return Screen::shooting;
  if (shootID && shootFound) return Screen::plan;
  if (start.kind == Start::Kind::shoot || !Direction::find(start.id)) return Screen::gone;
  return Screen::questionnaire;
}

DirectorSheet::DirectorSheet(Start start, ShootPlanView::Services services, ShootQuestionnaire::Services questions,
                             std::function<void()> close, QWidget* parent)
    : QDialog(parent),
      start_(std::move(start)),
      services_(std::move(services)),
      questionServices_(std::move(questions)),
      close_(std::move(close)) {
  setObjectName(QStringLiteral("directorSheet"));
  setWindowTitle(QStringLiteral("Director"));
  setMinimumSize(kLeastWidth, kLeastHeight);
  resize(1080, 760);
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);

  // The gone state: a symbol, the title and the line, and Close at the bottom right.
  gone_ = new QWidget;
  gone_->setObjectName(QStringLiteral("shootGone"));
  auto* goneColumn = new QVBoxLayout(gone_);
  goneColumn->setContentsMargins(16, 16, 16, 16);
  goneColumn->addStretch(1);
  auto* symbol = new QLabel;
  symbol->setPixmap(Symbols::pixmap("film.stack", 40, DesignColor::secondary(palette()), devicePixelRatioF()));
  symbol->setAlignment(Qt::AlignCenter);
  goneColumn->addWidget(symbol);
  auto* title = new QLabel(QString::fromUtf8(kGoneTitle));
  title->setFont(DesignFont::headline());
  title->setAlignment(Qt::AlignCenter);
  goneColumn->addWidget(title);
  auto* line = new QLabel(QString::fromUtf8(kGoneLine));
  line->setFont(DesignFont::body());
  line->setAlignment(Qt::AlignCenter);
  goneColumn->addWidget(line);
  goneColumn->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* closeButton = new BVButton(QStringLiteral("Close"), BVButtonStyle::Kind::secondary);
  closeButton->setObjectName(QStringLiteral("goneClose"));
  connect(closeButton, &QAbstractButton::clicked, this, &DirectorSheet::closeSheet);
  buttons->addWidget(closeButton);
  goneColumn->addLayout(buttons);
  stack_->addWidget(gone_);

  // The id must be set before choose runs, or a saved shoot would open as gone.
  if (start_.kind == Start::Kind::shoot) shootID_ = start_.id;
  if (services_.director) connect(services_.director, &DirectorModel::shootsChanged, this, &DirectorSheet::choose);
  if (services_.shooting) connect(services_.shooting, &ShootSession::shootIDChanged, this, &DirectorSheet::choose);
  choose();
}

void DirectorSheet::choose() {
  if (closing_) return;
  std::optional<Shoot> found;
  if (shootID_ && services_.director) found = services_.director->shoot(*shootID_);
  // Both services are required here because the shooting screen dereferences both.
  const bool filmed =
      services_.shooting && services_.shootPorts && shootID_ && services_.shooting->shootID() == *shootID_;
  const Screen next = screenFor(start_, shootID_, found.has_value(), filmed);
  // An unchanged screen keeps its view, so a change to the saved shoots does not rebuild what the
  // person is working in. The pointer tests let a screen through whose view has not been built. A
  // sheet that opens as gone returns here without screenChanged, already showing gone_ as the
  // first widget of the stack.
  if (next == screen_ && (next != Screen::plan || plan_) && (next != Screen::questionnaire || questions_) &&
      (next != Screen::shooting || shooting_))
    return;
  screen_ = next;
  if (next != Screen::shooting && shooting_) {
    stack_->removeWidget(shooting_);
    // Deletion waits for the event loop, since choose may have been called from inside a view
    // being removed, as the questionnaire's callback does. Clearing the pointer at once keeps the
    // accessors from handing out a view about to go.
    shooting_->deleteLater();
    shooting_ = nullptr;
  }
  if (next != Screen::questionnaire && questions_) {
    stack_->removeWidget(questions_);
    questions_->deleteLater();
    questions_ = nullptr;
  }
  // A switch to filming passes through here too, even while the store still finds the plan.
  if (next != Screen::plan && plan_) {
    // Its plan is gone from the store: the screen must not write it back.
    plan_->forget();
    stack_->removeWidget(plan_);
    plan_->deleteLater();
    plan_ = nullptr;
  }
  if (next == Screen::shooting) {
    shooting_ = new ShootingView(
        *services_.shooting, *services_.shootPorts, services_.openProject, [this] { closeSheet(); },
        services_.assembleCut, services_.openProject);
    stack_->addWidget(shooting_);
    stack_->setCurrentWidget(shooting_);
    shooting_->setFocus();
  } else if (next == Screen::plan) {
    // screenFor picks the plan only when the shoot was found, so found holds a value here.
    plan_ = new ShootPlanView(std::move(*found), services_, [this] { closeSheet(); });
    stack_->addWidget(plan_);
    stack_->setCurrentWidget(plan_);
  } else if (next == Screen::questionnaire) {
    // A fresh set of questions, also after the plan they made was deleted.
    shootID_.reset();
    // find succeeded in screenFor, or this screen would not have been picked. The callback stores
    // the new id before calling choose. If the store does not find that shoot yet, the questions
    // stay up and the next shootsChanged looks for the same id.
    questions_ = new ShootQuestionnaire(
        *Direction::find(start_.id), questionServices_, [this] { closeSheet(); },
        [this](const Shoot& planned) {
          shootID_ = planned.id;
          choose();
        });
    stack_->addWidget(questions_);
    stack_->setCurrentWidget(questions_);
  } else {
    stack_->setCurrentWidget(gone_);
  }
  emit screenChanged();
}

void DirectorSheet::closeSheet() {
  if (closing_) return;
  // Set before close_ runs, so a signal or a second close request raised by that callback can
  // neither swap screens nor close twice.
  closing_ = true;
  if (close_) close_();
  close();
}

}  // namespace brevanto
