/*
 * Runs the screen on which a shoot is filmed shot by shot, drawing all of its state from the
 * session and sending clicks and keys back to it. The constructor builds the fixed widgets once
 * and then calls refresh, which runs again on each changed or recorderChanged signal and redoes
 * the header, the shot panel, the controls and the list. Nothing a button or key does is painted
 * directly: it calls the session, whose signals bring the new state back. The static text
 * functions depend only on their arguments, so they work without a screen. When no shot is
 * current, an end panel takes the shot panel's place and offers to assemble the cut, which answers
 * later through a callback.
 */
#include "director/views/ShootingView.h"

#include <algorithm>
#include <cstdio>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/MiniSpinner.h"
#include "design/Symbols.h"
#include "design/TextLabels.h"
#include "director/views/ShotGlyph.h"
#include "foundation/Joined.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "model/directions/ShotSpec.h"

namespace brevanto {

namespace {

constexpr const char* kDot = " \u00B7 ";
using Kind = ShootSession::Stage::Kind;

QString q(const std::string& text) { return QString::fromStdString(text); }

// Starts empty, because the refresh code fills the text in later; the font and the colour are
// fixed here.
QLabel* label(const QFont& font, const QColor& colour) { return textLabel(QString(), font, colour); }

// A symbol before a text that changes; the row is shown and hidden as one.
QWidget* symbolRow(std::string_view symbol, QLabel* text, int size, const QColor& colour, QLabel** icon = nullptr) {
  // The row has no parent until a layout takes it, and it becomes the parent of `text`.
  // rebuildPanel relies on that: it calls parentWidget() on the text to show or hide symbol and
  // text together, so nothing may be put between the two.
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(6);
  auto* mark = new QLabel;
  mark->setObjectName(QStringLiteral("symbol:") + QString::fromUtf8(symbol.data(), qsizetype(symbol.size())));
  mark->setPixmap(Symbols::pixmap(symbol, size, colour, text->devicePixelRatioF()));
  line->addWidget(mark, 0, Qt::AlignTop);
  line->addWidget(text, 1);
  // Handed out only when the caller must repaint the symbol later, as the framing row does when
  // its colour changes.
  if (icon) *icon = mark;
  return row;
}

// Takes a widget out of the screen at once and deletes it once its own event (the
// click that changed the screen) is over.
void retire(QWidget* widget) {
  widget->hide();
  // Without a parent the old widget is no longer found among the screen's children, so a new
  // button with the same object name is the only one a lookup by name returns.
  widget->setParent(nullptr);
  widget->deleteLater();
}

// One shot of the list: its number, glyph, title, takes and status; the current one
// on a faint backing.
class ShotRow : public QWidget {
 public:
  // `place` counts from zero and is shown from one, so place 0 reads "1". The row keeps no
  // reference to the shot: everything it shows is copied into labels here, and a changed shot
  // needs a new row.
  ShotRow(const ShootShot& shot, int place, bool current, std::function<void()> tap)
      : current_(current), tap_(std::move(tap)) {
    setObjectName(q("shotRow-" + shot.id));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(8);
    auto* number = label(DesignFont::digits(11, QFont::Normal), DesignColor::tertiary(palette()));
    number->setText(QString::number(place + 1));
    number->setFixedWidth(18);
    number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(number);
    auto* glyph = new ShotGlyphView(QSize(26, 17));
    // A shot without a spec still gets a glyph, drawn from its source alone.
    glyph->show(shot.spec ? shot.spec->size : std::nullopt, shot.source);
    row->addWidget(glyph);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    auto* title = label(DesignFont::body(), DesignColor::primary(palette()));
    title->setText(q(shot.title));
    names->addWidget(title);
    auto* subtitle = label(DesignFont::digits(11, QFont::Normal), DesignColor::secondary(palette()));
    subtitle->setText(q(ShootingView::rowSubtitle(shot)));
    subtitle->setObjectName(QStringLiteral("rowSubtitle"));
    names->addWidget(subtitle);
    row->addLayout(names, 1);
    auto* status =
        label(DesignFont::caption(), shot.status == ShootShot::Status::picked ? QColor::fromRgbF(0.2f, 0.78f, 0.35f)
                                                                              : DesignColor::secondary(palette()));
    status->setText(shot.status == ShootShot::Status::picked     ? QStringLiteral("\u2714")
                    : shot.status == ShootShot::Status::recorded ? QStringLiteral("\u25D0")
                    : shot.status == ShootShot::Status::skipped  ? QStringLiteral("\u21B7")
                                                                 : QStringLiteral("\u25CB"));
    // The visible status is a bare mark, so the symbol's name is given as the accessible text.
    status->setAccessibleName(q(std::string(ShootingView::statusSymbol(shot.status))));
    row->addWidget(status);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Only the current row paints a backing; the labels are child widgets and draw themselves on
    // top of it.
    if (!current_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(DesignColor::withOpacity(DesignColor::primary(palette()), 0.07));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    // The tap may lead to a rebuild of the list that retires this very row. That works because
    // retire defers the deletion, so `tap_` still exists until the call returns.
    if (tap_) tap_();
  }

 private:
  bool current_;
  std::function<void()> tap_;
};

}  // namespace

// ---- the texts ----------------------------------------------------------------------

std::string ShootingView::statusLine(const Shoot& shoot, const std::optional<std::string>& shotID,
                                     Shoot::QueueOrder order) {
  // The parts are joined by dots, and the first and last are optional. Third of twelve shots, with
  // 2 recorded, 1 kept and 9 to go, at a finished kitchen, gives "Shot 3 of 12 · 2 recorded · 1
  // kept · 9 to go · you can leave the kitchen". Without a shot ID only the counts remain.
  std::vector<std::string> parts;
  if (shotID)
    if (const auto at = shoot.position(*shotID, order))
      parts.push_back("Shot " + std::to_string(at->first) + " of " + std::to_string(at->second));
  const Shoot::Progress progress = shoot.progress();
  parts.push_back(std::to_string(progress.recorded) + " recorded \u00B7 " + std::to_string(progress.picked) +
                  " kept \u00B7 " + std::to_string(progress.toRecord) + " to go");
  if (shotID) {
    // The ID may name a shot that is not in this shoot, and a shot may lack a spec or a location;
    // each case just leaves the hint about the place out.
    const auto shot = std::ranges::find(shoot.shots, *shotID, &ShootShot::id);
    if (shot != shoot.shots.end() && shot->spec && shot->spec->locationRole) {
      const auto place =
          std::ranges::find(progress.places, *shot->spec->locationRole, &Shoot::Progress::Place::location);
      // The place counts as finished when its done and total counts are equal, for example 4 of 4;
      // at 3 of 4 nothing is said.
      if (place != progress.places.end() && place->done == place->total)
        parts.push_back("you can leave the " + place->location);
    }
  }
  return joinedTexts(parts, kDot);
}

std::string ShootingView::rowSubtitle(const ShootShot& shot) {
  // Without takes the line tells where to film, as in "at the kitchen", or "no takes" when no
  // location is planned. With three takes of which number 2 is picked it reads "3 takes · kept 2".
  // rebuildList also uses this text to notice changes, so whatever is added here redraws the list
  // too.
  if (shot.takes.empty())
    return shot.spec && shot.spec->locationRole ? "at the " + *shot.spec->locationRole : "no takes";
  const std::size_t n = shot.takes.size();
  std::string text = std::to_string(n) + " take" + (n == 1 ? "" : "s");
  if (const auto* picked = shot.pickedTake(); picked && picked->number)
    text += " \u00B7 kept " + std::to_string(*picked->number);
  return text;
}

std::string ShootingView::linesText(const ShootShot& shot) {
  // Written lines win whatever the kind of shot. Only without them does the kind matter: a camera
  // shot is called silent, while for the other kinds the lines are described as still to come.
  if (!shot.lines.empty()) return shot.lines;
  return shot.captureKind() == ShootShot::Capture::camera ? "No lines: a silent shot." : "No lines yet.";
}

std::string ShootingView::rolesText(const std::map<std::string, std::string>& roles) {
  std::vector<std::string> parts;
  // The map is sorted by its key, so the letters come out in order however they were assigned: B
  // with "Phone" and A with "Desk" give "A · Desk   B · Phone".
  for (const auto& [letter, name] : roles) parts.push_back(letter + kDot + name);
  return joinedTexts(parts, "   ");
}

std::string ShootingView::recordLabel(const std::optional<ShootShot>& shot) {
  // Two different absences: no shot at all counts as take 1, while a shot that cannot give a next
  // number shows "Record take ?".
  const std::optional<std::int64_t> next = shot ? shot->nextTakeNumber() : std::optional<std::int64_t>(1);
  return "Record take " + (next ? std::to_string(*next) : std::string("?"));
}

std::vector<std::string> ShootingView::stageButtons(const ShootSession::Stage& stage,
                                                    const std::optional<ShootShot>& shot) {
  // The order is a contract with rebuildControls, which picks each button's action by its index
  // here. Reordering or inserting a label without changing that switch would put a label on the
  // wrong action.
  switch (stage.kind) {
    case Kind::ready:
      return {recordLabel(shot), "Skip shot"};
    case Kind::recording:
      return {"Stop"};
    case Kind::review:
      return {"Keep take " + std::to_string(stage.take), "Retake", "Next", "Watch"};
    case Kind::done:
      break;
  }
  return {};
}

std::string ShootingView::stageHint(const ShootSession::Stage& stage) {
  // These texts describe what press does in each stage, so the two change together. The key that
  // stops a recording is not handled by press.
  switch (stage.kind) {
    case Kind::ready:
      return "Return records";
    case Kind::recording:
      return "\u2303\u2325R stops";
    case Kind::review:
      return "Return keeps \u00B7 R retakes \u00B7 \u2192 next";
    case Kind::done:
      break;
  }
  return {};
}

std::vector<std::string> ShootingView::framingChips(const ShootShot& shot) {
  // Only what the plan states becomes a chip, in the order size, angle, movement, length; a shot
  // without spec and seconds gives an empty list. Seconds are rounded to whole ones, so 7.6 shows
  // as "8 s".
  std::vector<std::string> chips;
  if (shot.spec && shot.spec->size) chips.emplace_back(shotSizeLabel(*shot.spec->size));
  if (shot.spec && shot.spec->angle) chips.push_back(shotCodeLabel(*shot.spec->angle));
  if (shot.spec && shot.spec->movement) chips.push_back(shotCodeLabel(*shot.spec->movement));
  if (shot.seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%.0f s", *shot.seconds);
    chips.emplace_back(text);
  }
  return chips;
}

std::string_view ShootingView::statusSymbol(ShootShot::Status status) {
  switch (status) {
    case ShootShot::Status::pending:
      return "circle";
    case ShootShot::Status::recorded:
      return "circle.lefthalf.filled";
    case ShootShot::Status::picked:
      return "checkmark.circle.fill";
    case ShootShot::Status::skipped:
      // Skipped leaves the switch and gets the symbol returned at the end, which is thus also the
      // fallback.
      break;
  }
  return "arrow.uturn.right.circle";
}

// ---- the screen -----------------------------------------------------------------------

// The header: the shoot's title and where the filming stands, End shooting and Done.
QLayout* ShootingView::buildHeader() {
  auto* header = new QHBoxLayout;
  header->setContentsMargins(24, 12, 24, 12);
  header->setSpacing(12);
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  title_ = label(DesignFont::headline(), DesignColor::primary(palette()));
  title_->setObjectName(QStringLiteral("shootingTitle"));
  status_ = label(DesignFont::digits(11, QFont::Normal), DesignColor::secondary(palette()));
  status_->setObjectName(QStringLiteral("shootingStatus"));
  names->addWidget(title_);
  names->addWidget(status_);
  header->addLayout(names, 1);
  end_ = new BVButton(QStringLiteral("End shooting"), BVButtonStyle::Kind::secondary);
  end_->setObjectName(QStringLiteral("endShooting"));
  connect(end_, &QAbstractButton::clicked, this, [this] { session_.end(); });
  header->addWidget(end_);
  done_ = new BVButton(QStringLiteral("Done"), BVButtonStyle::Kind::secondary);
  done_->setObjectName(QStringLiteral("shootingDone"));
  connect(done_, &QAbstractButton::clicked, this, [this] {
    // The session ends before the screen closes, and closing comes last because it may take this
    // view down: nothing of the view may be used after it.
    session_.end();
    if (close_) close_();
  });
  header->addWidget(done_);
  return header;
}

// The current shot.
QWidget* ShootingView::buildShotPanel() {
  panel_ = new QWidget;
  panel_->setObjectName(QStringLiteral("shotPanel"));
  auto* panel = new QVBoxLayout(panel_);
  panel->setContentsMargins(0, 0, 0, 0);
  panel->setSpacing(16);
  auto* shotHeader = new QHBoxLayout;
  shotHeader->setSpacing(16);
  glyph_ = new ShotGlyphView(QSize(96, 60));
  shotHeader->addWidget(glyph_);
  auto* shotNames = new QVBoxLayout;
  shotNames->setSpacing(4);
  shotTitle_ = label(DesignFont::title(), DesignColor::primary(palette()));
  shotTitle_->setObjectName(QStringLiteral("shotTitle"));
  chips_ = label(DesignFont::digits(11, QFont::Normal), DesignColor::secondary(palette()));
  chips_->setObjectName(QStringLiteral("framingChips"));
  shotNames->addWidget(shotTitle_);
  shotNames->addWidget(chips_);
  shotHeader->addLayout(shotNames, 1);
  slate_ = label(DesignFont::system(13, QFont::Medium), DesignColor::secondary(palette()));
  slate_->setObjectName(QStringLiteral("slate"));
  slate_->setContentsMargins(12, 6, 12, 6);
  slate_->setStyleSheet(QStringLiteral("QLabel { background: rgba(128,128,128,40); border-radius: 8px; }"));
  slate_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  shotHeader->addWidget(slate_, 0, Qt::AlignVCenter);
  panel->addLayout(shotHeader);
  roles_ = label(DesignFont::caption(), DesignColor::secondary(palette()));
  roles_->setObjectName(QStringLiteral("cameraRoles"));
  panel->addWidget(symbolRow("video", roles_, 11, DesignColor::secondary(palette())));
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // Long lines scroll inside this height, so they cannot push the note, the framing and the
  // controls off the panel.
  scroll->setMaximumHeight(220);
  lines_ = label(DesignFont::system(22, QFont::Normal), DesignColor::primary(palette()));
  lines_->setObjectName(QStringLiteral("shotLines"));
  lines_->setWordWrap(true);
  lines_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lines_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scroll->setWidget(lines_);
  panel->addWidget(scroll);
  note_ = label(DesignFont::body(), DesignColor::secondary(palette()));
  note_->setObjectName(QStringLiteral("shotNote"));
  note_->setWordWrap(true);
  panel->addWidget(symbolRow("quote.bubble", note_, 13, DesignColor::secondary(palette())));
  framing_ = label(DesignFont::caption(), DesignColor::secondary(palette()));
  framing_->setObjectName(QStringLiteral("framingLabel"));
  framing_->setWordWrap(true);
  panel->addWidget(symbolRow("viewfinder", framing_, 11, DesignColor::secondary(palette()), &framingIcon_));
  message_ = label(DesignFont::caption(), DesignColor::secondary(palette()));
  message_->setObjectName(QStringLiteral("shootingMessage"));
  message_->setWordWrap(true);
  panel->addWidget(symbolRow("info.circle", message_, 11, DesignColor::secondary(palette())));
  panel->addStretch(1);
  controls_ = new QWidget;
  controls_->setObjectName(QStringLiteral("shootingControls"));
  controlsRow_ = new QHBoxLayout(controls_);
  controlsRow_->setContentsMargins(0, 0, 0, 0);
  controlsRow_->setSpacing(12);
  // Created here but laid out only by rebuildControls, which puts it at the end of the row each
  // time. It is the one widget of that row that is kept between rebuilds.
  hint_ = label(DesignFont::caption(), DesignColor::tertiary(palette()));
  hint_->setObjectName(QStringLiteral("keyHint"));
  panel->addWidget(controls_);
  return panel_;
}

// No current shot: the end of filming.
QWidget* ShootingView::buildEndPanel() {
  endPanel_ = new QWidget;
  endPanel_->setObjectName(QStringLiteral("endPanel"));
  auto* endColumn = new QVBoxLayout(endPanel_);
  endColumn->setContentsMargins(0, 0, 0, 0);
  endColumn->setSpacing(16);
  auto* endTitle = label(DesignFont::title(), DesignColor::primary(palette()));
  endTitle->setText(tr(kEndTitle));
  endColumn->addWidget(endTitle);
  endMessage_ = label(DesignFont::body(), DesignColor::secondary(palette()));
  endMessage_->setObjectName(QStringLiteral("endMessage"));
  endMessage_->setWordWrap(true);
  endColumn->addWidget(endMessage_);
  assembleNoteLabel_ = label(DesignFont::caption(), DesignColor::secondary(palette()));
  assembleNoteLabel_->setObjectName(QStringLiteral("assembleNote"));
  assembleNoteLabel_->setWordWrap(true);
  assembleNoteLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  assembleNoteLabel_->hide();
  endColumn->addWidget(assembleNoteLabel_);
  assemble_ = new BVButton(QString::fromUtf8(kAssembleLabel), BVButtonStyle::Kind::primary);
  assemble_->setObjectName(QStringLiteral("assembleCut"));
  assemble_->setSymbol("film.stack");
  // The size is fixed while the button still has its label and symbol. showAssembling clears both
  // during a request, and the button would otherwise shrink around the spinner.
  assemble_->setFixedSize(assemble_->sizeHint());
  // While the request runs the label gives way to a small spinner.
  auto* spinnerRow = new QHBoxLayout(assemble_);
  spinnerRow->setContentsMargins(0, 0, 0, 0);
  assembleSpinner_ = new MiniSpinner;
  assembleSpinner_->setObjectName(QStringLiteral("assembleSpinner"));
  spinnerRow->addWidget(assembleSpinner_, 0, Qt::AlignCenter);
  assembleSpinner_->hide();
  connect(assemble_, &QAbstractButton::clicked, this, &ShootingView::assemble);
  endColumn->addWidget(assemble_, 0, Qt::AlignLeft);
  endColumn->addStretch(1);
  return endPanel_;
}

// Every shot in the session's order.
QWidget* ShootingView::buildShotList() {
  auto* listScroll = new QScrollArea;
  listScroll->setFrameShape(QFrame::NoFrame);
  listScroll->setWidgetResizable(true);
  listScroll->setFixedWidth(300);
  list_ = new QWidget;
  list_->setObjectName(QStringLiteral("shotList"));
  listColumn_ = new QVBoxLayout(list_);
  listColumn_->setContentsMargins(16, 16, 16, 16);
  listColumn_->setSpacing(2);
  listScroll->setWidget(list_);
  return listScroll;
}

ShootingView::ShootingView(ShootSession& session, ShootPorts& ports,
                           std::function<void(const std::filesystem::path&)> watch, std::function<void()> close,
                           Assemble assemble, std::function<void(const std::filesystem::path&)> openProject,
                           QWidget* parent)
    : QWidget(parent),
      session_(session),
      ports_(ports),
      watch_(std::move(watch)),
      close_(std::move(close)),
      assembleCut_(std::move(assemble)),
      openProject_(std::move(openProject)) {
  setObjectName(QStringLiteral("shootingView"));
  // Lets the view itself hold the keyboard focus, which keyPressEvent needs; the stage buttons
  // refuse focus for the same reason.
  setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  column->addLayout(buildHeader());
  column->addWidget(divider());

  auto* body = new QHBoxLayout;
  body->setSpacing(0);
  auto* left = new QWidget;
  auto* leftColumn = new QVBoxLayout(left);
  leftColumn->setContentsMargins(24, 24, 24, 24);
  leftColumn->setSpacing(16);

  leftColumn->addWidget(buildShotPanel(), 1);
  leftColumn->addWidget(buildEndPanel(), 1);
  body->addWidget(left, 1);
  QWidget* rule = divider();
  // The divider is turned upright here: its height limits are lifted so that it fills the body,
  // and its width is held at one pixel.
  rule->setMinimumHeight(0);
  rule->setMaximumHeight(QWIDGETSIZE_MAX);
  rule->setFixedWidth(1);
  body->addWidget(rule);

  body->addWidget(buildShotList());
  column->addLayout(body, 1);

  // Connected only after all widgets exist, since refresh writes to every part of the screen. The
  // first call below fills the labels that were built empty and puts the first buttons into the
  // controls row. The session and the ports are held by reference and must outlive this view.
  connect(&session_, &ShootSession::changed, this, &ShootingView::refresh);
  connect(&session_, &ShootSession::recorderChanged, this, &ShootingView::refresh);
  refresh();
}

std::vector<BVButton*> ShootingView::stageButtonWidgets() const {
  std::vector<BVButton*> out;
  // Walks the row from left to right, so the result follows the order of stageButtons. The stretch
  // has no widget and the hint and the "Saving…" label are no BVButtons, so the cast drops them.
  for (int i = 0; i < controlsRow_->count(); ++i)
    if (auto* button = qobject_cast<BVButton*>(controlsRow_->itemAt(i)->widget())) out.push_back(button);
  return out;
}

void ShootingView::refresh() {
  // A take just ended: the main window came back over the sheet, so the screen
  // comes forward again and takes the keys, for Return, R and the arrow.
  const Kind stage = session_.stage().kind;
  const bool recorderIdle = ports_.recorderIdle();
  // Comes forward on a change only: on entering review, or when the recorder turns from busy to
  // idle. A further refresh within the same review leaves the windows alone, so the user can work
  // elsewhere. The call from the constructor raises nothing, as the view is not visible yet.
  if (((stage == Kind::review && shownStage_ != Kind::review) || (recorderIdle && !recorderWasIdle_)) && isVisible()) {
    window()->raise();
    window()->activateWindow();
    setFocus();
  }
  // Remembered even when the view was hidden and nothing was raised, so the same change does not
  // pull the window forward at a later refresh.
  shownStage_ = stage;
  recorderWasIdle_ = recorderIdle;
  const auto shoot = session_.shoot();
  title_->setText(shoot ? q(shoot->title) : QStringLiteral("Shoot"));
  status_->setText(shoot ? q(statusLine(*shoot, session_.shotID(), session_.order())) : QString());
  const bool idle = ports_.recorderIdle();
  // Both buttons end the session, so they wait until the recorder is idle and a take cannot be cut
  // off from here.
  end_->setEnabled(idle);
  done_->setEnabled(idle);
  rebuildPanel();
  rebuildControls();
  rebuildList();
}

// Reads the answer to an assemble request. Success alone is not enough: the text must be a JSON
// object whose "project" is a string that is not empty. {"project": "/cuts/a"} gives that path;
// plain text, an array or {"project": 5} gives none, and assemble then shows the text as a note.
std::optional<std::filesystem::path> ShootingView::assembledProject(bool ok, const std::string& text) {
  if (!ok) return std::nullopt;
  const Json answer = tryParseJson(text).value_or(Json());
  if (!answer.is_object()) return std::nullopt;
  const auto project = answer.find("project");
  if (project == answer.end() || !project->is_string()) return std::nullopt;
  const auto path = project->get<std::string>();
  if (path.empty()) return std::nullopt;
  return std::filesystem::path(path);
}

void ShootingView::assemble() {
  const auto shootID = session_.shootID();
  // One request at a time: `assembling_` stays set until the answer arrives, so a second click
  // does nothing. Without a shoot or an assemble function there is nothing to ask for.
  if (!shootID || assembling_ || !assembleCut_) return;
  assembling_ = true;
  // The note of an earlier attempt goes away as the new one starts.
  assembleNote_.reset();
  showAssembling();
  // The answer may come after the sheet has closed: the session and the editor are
  // the application's and still there; this screen and its sheet may not be.
  QPointer<ShootingView> self(this);
  ShootSession* session = &session_;
  // The callbacks are copied because the members go with the view, while the answer must still be
  // able to open the project after that.
  auto close = close_;
  auto open = openProject_;
  assembleCut_(*shootID, [self, session, close, open, asked = *shootID](bool ok, const std::string& text) {
    // Cleared before anything else, so that failure and success both leave the button ready for
    // use again.
    if (self) self->assembling_ = false;
    if (const auto project = assembledProject(ok, text)) {
      // Only the shoot that was asked for ends; another one filmed since goes on.
      if (session->shootID() == asked) session->end();
      if (self && close) close();
      // Opening the project does not depend on the view: it happens even when the sheet was closed
      // while the request ran.
      if (open) open(*project);
      // Checked anew, because closing may just have deleted the view.
      if (self) self->showAssembling();
      return;
    }
    if (!self) return;
    // Reached on a failure and also on an answer that names no project; either way the text is
    // shown as it came.
    self->assembleNote_ = text;
    self->showAssembling();
  });
}

void ShootingView::showAssembling() {
  // Brings button, spinner and note in line with `assembling_` and `assembleNote_`. It must follow
  // each change of these two, since refresh does not call it.
  assemble_->setEnabled(!assembling_);
  assemble_->setText(assembling_ ? QString() : QString::fromUtf8(kAssembleLabel));
  assemble_->setSymbol(assembling_ ? std::string() : std::string("film.stack"));
  assembleSpinner_->setVisible(assembling_);
  assembleNoteLabel_->setVisible(assembleNote_.has_value());
  assembleNoteLabel_->setText(assembleNote_ ? q(*assembleNote_) : QString());
}

void ShootingView::rebuildPanel() {
  const auto shot = session_.currentShot();
  // Exactly one of the two panels shows, depending on whether there is a current shot.
  panel_->setVisible(shot.has_value());
  endPanel_->setVisible(!shot);
  endMessage_->setText(q(session_.message().value_or(kEndNote)));
  // The labels below keep their former texts while their panel is hidden; they are set anew as
  // soon as a shot is current again.
  if (!shot) return;
  glyph_->show(shot->spec ? shot->spec->size : std::nullopt, shot->source);
  shotTitle_->setText(q(shot->title));
  chips_->setText(q(joinedTexts(framingChips(*shot), "   ")));
  const auto slate = session_.takeLabel();
  slate_->setVisible(slate.has_value());
  slate_->setText(slate ? q(*slate) : QString());
  const auto& roles = session_.assignment().roles;
  roles_->parentWidget()->setVisible(!roles.empty());
  roles_->setText(q(rolesText(roles)));
  lines_->setText(q(linesText(*shot)));
  note_->parentWidget()->setVisible(shot->note.has_value());
  note_->setText(shot->note ? q(*shot->note) : QString());
  const auto problem = session_.framingNote();
  // The praise needs more than the absence of a problem: the shot must plan a size, the coach must
  // be running and a main camera must be assigned. Otherwise nothing has been compared, and the
  // row stays hidden.
  const bool matches =
      !problem && shot->spec && shot->spec->size && ports_.coachRunning() && session_.assignment().mainID.has_value();
  framing_->parentWidget()->setVisible(problem || matches);
  framing_->setText(problem ? q(*problem) : QStringLiteral("Framing matches the plan."));
  QPalette framingColours = framing_->palette();
  const QColor framingColour = problem ? DesignColor::warning() : DesignColor::secondary(palette());
  // The text colour is changed through the palette, and the symbol is a finished picture, so it
  // must be drawn again to take the same colour.
  framingColours.setColor(QPalette::WindowText, framingColour);
  framing_->setPalette(framingColours);
  framingIcon_->setPixmap(Symbols::pixmap("viewfinder", 11, framingColour, devicePixelRatioF()));
  message_->parentWidget()->setVisible(session_.message().has_value());
  message_->setText(q(session_.message().value_or("")));
}

void ShootingView::rebuildControls() {
  while (QLayoutItem* item = controlsRow_->takeAt(0)) {
    // Everything but the hint is replaced. Deleting the layout item does not delete its widget, so
    // the old buttons are retired separately, which lets a clicked button finish its own signal
    // first.
    if (QWidget* widget = item->widget(); widget && widget != hint_) retire(widget);
    delete item;
  }
  const ShootSession::Stage stage = session_.stage();
  const auto shot = session_.currentShot();
  const auto names = stageButtons(stage, shot);
  const bool idle = ports_.recorderIdle();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool first = i == 0;
    BVButtonStyle::Kind kind = BVButtonStyle::Kind::secondary;
    // The first button carries the stage's main action: record style for recording and stopping,
    // primary for keeping a take. The others stay secondary.
    if (first && stage.kind != Kind::review) kind = BVButtonStyle::Kind::record;
    if (first && stage.kind == Kind::review) kind = BVButtonStyle::Kind::primary;
    auto* button = new BVButton(q(names[i]), kind);
    // A button that took the focus on a click would keep Return, R and the arrow from reaching the
    // view.
    button->setFocusPolicy(Qt::NoFocus);
    switch (stage.kind) {
      case Kind::ready:
        if (first) {
          button->setObjectName(QStringLiteral("recordTake"));
          button->setSymbol("record.circle");
          // press repeats this check for the Return key, which does not go through the button.
          button->setEnabled(idle);
          connect(button, &QAbstractButton::clicked, this, [this] { session_.toggleRecording(); });
        } else {
          button->setObjectName(QStringLiteral("skipShot"));
          connect(button, &QAbstractButton::clicked, this, [this] { session_.skipShot(); });
        }
        break;
      case Kind::recording:
        button->setObjectName(QStringLiteral("stopTake"));
        button->setSymbol("stop.fill");
        // The same call as "Record take": the session decides by its own state whether to start or
        // stop.
        connect(button, &QAbstractButton::clicked, this, [this] { session_.toggleRecording(); });
        break;
      case Kind::review:
        if (i == 0) {
          button->setObjectName(QStringLiteral("keepTake"));
          connect(button, &QAbstractButton::clicked, this, &ShootingView::keep);
        } else if (i == 1) {
          button->setObjectName(QStringLiteral("retake"));
          connect(button, &QAbstractButton::clicked, this, &ShootingView::retake);
        } else if (i == 2) {
          button->setObjectName(QStringLiteral("nextShot"));
          connect(button, &QAbstractButton::clicked, this, [this] { session_.moveToNextShot(); });
        } else {
          button->setObjectName(QStringLiteral("watchTake"));
          button->setSymbol("play.rectangle");
          connect(button, &QAbstractButton::clicked, this, [this] {
            // The stage is read at the time of the click and not captured when the button was
            // made, so the project is that of the take under review now.
            if (watch_ && session_.stage().kind == Kind::review) watch_(session_.stage().project);
          });
        }
        break;
      case Kind::done:
        break;
    }
    controlsRow_->addWidget(button);
  }
  if (stage.kind == Kind::recording && ports_.recorderSaving()) {
    auto* saving = label(DesignFont::caption(), DesignColor::secondary(palette()));
    saving->setText(QStringLiteral("Saving\u2026"));
    controlsRow_->addWidget(saving);
  }
  controlsRow_->addStretch(1);
  hint_->setText(q(stageHint(stage)));
  controlsRow_->addWidget(hint_);
}

void ShootingView::rebuildList() {
  const auto shoot = session_.shoot();
  // Without a shoot the list is empty and only the heading is shown.
  const std::vector<ShootShot> shots = shoot ? shoot->orderedShots(session_.order()) : std::vector<ShootShot>{};
  // Rebuilt only when what it shows changed, so a click is never lost to a redraw.
  std::string shape = std::string(queueOrderName(session_.order())) + "|" + session_.shotID().value_or("");
  for (const auto& shot : shots)
    shape += "|" + shot.id + ":" + std::string(shotStatusName(shot.status)) + rowSubtitle(shot);
  // `shape` is a fingerprint of the order, the current shot and each shot's ID, status and
  // subtitle. A new take changes "no takes" to "1 take", so the rows are rebuilt. Anything new
  // that a row displays must be added to it, or the list would keep showing the old value.
  if (shape == shownList_) return;
  shownList_ = shape;
  while (QLayoutItem* item = listColumn_->takeAt(0)) {
    if (item->widget()) retire(item->widget());
    delete item;
  }
  auto* heading = label(DesignFont::caption(), DesignColor::secondary(palette()));
  heading->setText(session_.order() == Shoot::QueueOrder::story ? QStringLiteral("Story order")
                                                                : QStringLiteral("Shooting order"));
  heading->setContentsMargins(0, 0, 0, 8);
  listColumn_->addWidget(heading);
  int place = 0;
  for (const auto& shot : shots) {
    // Copied for the tap, which runs long after `shots` is gone.
    const std::string id = shot.id;
    listColumn_->addWidget(new ShotRow(shot, place++, session_.shotID() == id, [this, id] {
      // A tap while the recorder is busy is ignored, so the current shot does not change under a
      // running take.
      if (ports_.recorderIdle()) session_.goToShot(id);
    }));
  }
  listColumn_->addStretch(1);
}

void ShootingView::keep() {
  // The take is marked first, since moving on makes another shot current.
  session_.keepTake(true);
  session_.moveToNextShot();
}

void ShootingView::retake() {
  // Rejects the take and then goes to the same shot again, so the shot stays current for another
  // take instead of giving way to the next.
  session_.keepTake(false);
  if (const auto id = session_.shotID()) session_.goToShot(*id);
}

// Says whether the key was used. An unused one, such as R outside review or Return during a
// recording, returns false and is passed on by keyPressEvent.
bool ShootingView::press(Key key) {
  const Kind stage = session_.stage().kind;
  switch (key) {
    case Key::returnKey:
      if (stage == Kind::ready && ports_.recorderIdle() && session_.currentShot()) {
        session_.toggleRecording();
        return true;
      }
      if (stage == Kind::review) {
        keep();
        return true;
      }
      return false;
    case Key::r:
      if (stage != Kind::review) return false;
      retake();
      return true;
    case Key::right:
      if (stage != Kind::review) return false;
      session_.moveToNextShot();
      return true;
    case Key::other:
      break;
  }
  return false;
}

void ShootingView::keyPressEvent(QKeyEvent* event) {
  Key key = Key::other;
  // Bare keys only, so shortcuts such as Ctrl+R are not taken for a retake. The keypad modifier is
  // let through because the keypad's Enter carries it, as do the arrow keys on macOS.
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) key = Key::returnKey;
    if (event->key() == Qt::Key_R) key = Key::r;
    if (event->key() == Qt::Key_Right) key = Key::right;
  }
  if (press(key)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);  // passed on to the parent
}

}  // namespace brevanto
