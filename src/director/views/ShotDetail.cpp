/*
 * Draws the editor of one shot in a shoot plan, with its two small custom controls, and derives
 * the texts it shows from the shoot. The widget tree is built once from the shot as it is at that
 * moment; refresh then only refills those widgets from the plan. Most edits travel through apply,
 * which tries them on a copy of the shoot and swaps the copy in on success, while the graphic's
 * words are written straight into the shot's beat. The plan's shootChanged signal leads back to
 * refresh, so the widgets follow the plan and hold no second copy of the shot. Because refresh
 * writes into the same widgets that report edits, each handler must tell a user's change from a
 * refill.
 */
#include "director/views/ShotDetail.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "compositor/BuiltInTemplates.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "design/TextLabels.h"
#include "director/DirectorModel.h"
#include "director/ShootPlanModel.h"
#include "director/views/ShotGlyph.h"
#include "foundation/Text.h"
#include "model/directions/Direction.h"

namespace brevanto {

namespace {

constexpr int kRightWidth = 330;

// Pairs each code with its readable label: the menu shows the label, and the code is what the chip
// sends when picked.
template <std::size_t N>
std::vector<ChooserChip::Option> codeOptions(const std::array<std::string_view, N>& codes) {
  std::vector<ChooserChip::Option> out;
  for (std::string_view code : codes) out.push_back({std::string(code), shotCodeLabel(code)});
  return out;
}

// Keeps an absent code absent instead of labelling it, so that the chip falls back to its dash.
std::optional<std::string> codeLabel(const std::optional<std::string>& code) {
  if (!code) return std::nullopt;
  return shotCodeLabel(*code);
}

QLabel* label(QFont font, QWidget* parent = nullptr) {
  auto* l = new QLabel(parent);
  l->setFont(font);
  return l;
}

// Works on a copy of the palette and sets it back, since a widget's own palette can only be read
// in place.
void tint(QLabel* l, const QColor& colour) {
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, colour);
  l->setPalette(p);
}

// None when the shoot's format is unknown or has no director part. Callers must cope with that:
// prompterMode falls back to "lines", and locationRoles uses just the roles named by the shots.
const std::optional<DirectorInfo> directorOf(const Shoot& shoot) {
  const auto format = Direction::find(shoot.formatID);
  if (!format || !format->director) return std::nullopt;
  return format->director;
}

}  // namespace

// ---- ChooserChip --------------------------------------------------------------------

ChooserChip::ChooserChip(QString title, QWidget* parent) : QToolButton(parent), title_(std::move(title)) {
  setObjectName(QStringLiteral("chooserChip"));
  setPopupMode(QToolButton::InstantPopup);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(34);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // setOptions fills this menu without a null check, so it has to exist from the start.
  setMenu(new QMenu(this));
  setValue(std::nullopt);
}

// Changes the display alone: it takes the text to show, not a code, and emits nothing, so refresh
// can call it without starting an edit. No value shows as a dash.
void ChooserChip::setValue(const std::optional<std::string>& value) {
  value_ = value ? QString::fromStdString(*value) : QStringLiteral("—");
  setAccessibleName(title_ + QStringLiteral(": ") + value_);
  update();
}

// Picking an entry emits its code but leaves the shown value as it was; the chip changes when its
// owner calls setValue, so a refused choice never appears as accepted. The handler holds its own
// copy of the code, because it runs long after this loop.
void ChooserChip::setOptions(std::vector<Option> options) {
  options_ = std::move(options);
  menu()->clear();
  for (const Option& option : options_) {
    const QString code = QString::fromStdString(option.code);
    menu()->addAction(QString::fromStdString(option.label), this, [this, code] { emit chosen(code); });
  }
}

QSize ChooserChip::sizeHint() const { return {120, 34}; }

// Centres the title and value as one block. With a height of 34 and text heights of 11 and 14, the
// title starts at (34 - 11 - 14) / 2 = 4.5 and the value at 15.5. The background is strongest
// while pressed, weaker under the mouse and weakest at rest.
void ChooserChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 8, 8);
  const double fill = isDown() ? 0.1 : underMouse() ? 0.08 : 0.05;
  painter.fillPath(shape, DesignColor::withOpacity(DesignColor::primary(palette()), fill));
  const QFont titleFont = DesignFont::system(9, QFont::DemiBold), valueFont = DesignFont::system(11, QFont::Medium);
  const double titleHeight = QFontMetricsF(titleFont).height(), valueHeight = QFontMetricsF(valueFont).height();
  const double top = (height() - titleHeight - valueHeight) / 2;
  const QRectF inner = QRectF(rect()).adjusted(8, 0, -8, 0);
  painter.setFont(titleFont);
  painter.setPen(DesignColor::secondary(palette()));
  painter.drawText(QRectF(inner.left(), top, inner.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter, title_);
  painter.setFont(valueFont);
  painter.setPen(DesignColor::primary(palette()));
  painter.drawText(QRectF(inner.left(), top + titleHeight, inner.width(), valueHeight),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(valueFont).elidedText(value_, Qt::ElideRight, inner.width()));
}

// ---- LengthStepper ------------------------------------------------------------------

LengthStepper::LengthStepper(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("lengthStepper"));
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
}

// Turns NaN and infinity into 0 and does not clamp, so a shot without a length can show "0.0 s".
// It emits no signal, which keeps a refill from being taken for a user's step.
void LengthStepper::setValue(double value) {
  value_ = std::isfinite(value) ? value : 0;
  setAccessibleName(QStringLiteral("Length ") + text());
  update();
}

QString LengthStepper::text() const { return QString::fromStdString(fmt::format("{:.1f} s", value_)); }

void LengthStepper::step(int by) {
  // The clamp returns the bound itself at either end, so the exact comparison below holds there
  // and a further press emits nothing.
  const double next = std::clamp(value_ + by * kStep, kLeast, kMost);
  if (next == value_) return;
  value_ = next;
  update();
  emit stepped(value_);
}

QSize LengthStepper::sizeHint() const { return {140, 26}; }

// The end zones follow the boxes drawn in paintEvent. At a width of 140, x from 0 to 25 steps
// down, 115 to 139 steps up, and the middle does nothing.
void LengthStepper::mousePressEvent(QMouseEvent* event) {
  const int x = event->position().toPoint().x();
  if (x < 26)
    step(-1);
  else if (x > width() - 26)
    step(1);
}

// The 26 pixel boxes match the zones tested in mousePressEvent, so change both together. At a
// width of 140 the right box starts at 114, its plus is centred on 127, and the text has 88 pixels
// between the boxes.
void LengthStepper::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor primary = DesignColor::primary(palette());
  for (const QRectF box : {QRectF(0, 0, 26, 26), QRectF(width() - 26, 0, 26, 26)}) {
    QPainterPath shape;
    shape.addRoundedRect(box, 6, 6);
    painter.fillPath(shape, DesignColor::withOpacity(primary, 0.06));
  }
  painter.setPen(QPen(primary, 1.4));
  painter.drawLine(QPointF(8, 13), QPointF(18, 13));
  const double r = width() - 13;
  painter.drawLine(QPointF(r - 5, 13), QPointF(r + 5, 13));
  painter.drawLine(QPointF(r, 8), QPointF(r, 18));
  painter.setFont(DesignFont::digits(13, QFont::Medium));
  painter.drawText(QRectF(26, 0, width() - 52, 26), Qt::AlignCenter, text());
}

// ---- texts --------------------------------------------------------------------------

std::string ShotDetail::prompterMode(const Shoot& shoot) {
  // A missing director and an empty prompter both mean "lines". Other text is passed on unchecked,
  // so the callers compare with the exact words "lines" and "questions".
  const auto director = directorOf(shoot);
  return director && !director->prompter.empty() ? director->prompter : "lines";
}

// Zero stands for no spec, no word budget and a budget written as 0 alike. overBudget reads the
// optional itself, because there the difference counts.
std::int64_t ShotDetail::wordBudget(const ShootShot& shot) {
  return shot.spec && shot.spec->words ? *shot.spec->words : 0;
}

// Applies in "lines" mode alone, as in "questions" mode the budget describes the answer and not
// the written text. The budget itself is still allowed: with 20 words, 20 spoken words pass and 21
// are over.
bool ShotDetail::overBudget(const Shoot& shoot, const ShootShot& shot) {
  return prompterMode(shoot) == "lines" && shot.spec && shot.spec->words &&
         *shot.spec->words < spokenWordCount(shot.lines);
}

std::string ShotDetail::captionText(const Shoot& shoot) {
  return prompterMode(shoot) == "questions" ? "Question and talking points" : "Lines";
}

// With a budget of 40 and 12 spoken words this gives "12 of 40 words", or "answer ≈ 40 words" in
// "questions" mode, where the written text is not counted. A budget below 1 gives no count.
std::optional<std::string> ShotDetail::countText(const Shoot& shoot, const ShootShot& shot) {
  const std::int64_t budget = wordBudget(shot);
  if (budget < 1) return std::nullopt;
  if (prompterMode(shoot) == "questions") return fmt::format("answer ≈ {} words", budget);
  return fmt::format("{} of {} words", spokenWordCount(shot.lines), budget);
}

// Explains why a graphic or b-roll shot has no count; once the shot has a word budget, countText
// takes over and the hint goes.
std::optional<std::string> ShotDetail::hintText(const ShootShot& shot) {
  if (wordBudget(shot) != 0) return std::nullopt;
  if (shot.source == "graphic") return std::string(kGraphicHint);
  if (shot.source == "broll") return std::string(kBrollHint);
  return std::nullopt;
}

std::string ShotDetail::sizeName(std::optional<ShotSize> size) {
  return size ? std::string(shotSizeLabel(*size)) : "Size";
}

// The device is added after the letter when the shoot has one for it; otherwise the line is just
// "Camera A". Without a camera in the spec there is no line at all.
std::optional<std::string> ShotDetail::cameraLine(const Shoot& shoot, const ShootShot& shot) {
  if (!shot.spec || !shot.spec->camera) return std::nullopt;
  std::string line = "Camera " + *shot.spec->camera;
  if (const auto device = shoot.device(*shot.spec->camera)) line += " · " + ShootAnswers::deviceLabel(*device);
  return line;
}

// The format's own locations come first in their order, then each new role in the order the shots
// name it. With "desk" and "couch" from the format and shots at "couch", "kitchen" and "kitchen",
// the result is desk, couch, kitchen.
std::vector<std::string> ShotDetail::locationRoles(const Shoot& shoot) {
  std::vector<std::string> roles;
  if (const auto director = directorOf(shoot)) roles = director->locations;
  for (const ShootShot& shot : shoot.shots)
    if (shot.spec && shot.spec->locationRole && std::ranges::find(roles, *shot.spec->locationRole) == roles.end())
      roles.push_back(*shot.spec->locationRole);
  return roles;
}

// Rounds to half seconds by rounding the doubled value: 3.2 becomes 6.4, then 6, then 3.0. Halves
// go away from zero, so 3.25 becomes 6.5, then 7, then 3.5.
double ShotDetail::roundedSeconds(double value) { return std::round(value * 2) / 2; }

namespace {

// Null when the shot has no beat, its index lies outside the beats, or the beat has no graphic.
// The pointer leads into the given shoot, so use it before that shoot changes.
const GraphicCue* beatGraphic(const Shoot& shoot, const ShootShot& shot) {
  if (!shot.beat || *shot.beat < 0 || static_cast<std::size_t>(*shot.beat) >= shoot.beats.size()) return nullptr;
  const auto& graphic = shoot.beats[static_cast<std::size_t>(*shot.beat)].graphic;
  return graphic ? &*graphic : nullptr;
}

// Variables that get no text field in the graphic box; graphicFields skips them by their id.
bool isLeftOutOfBox(std::string_view id) {
  return id == "logo" || id == "backedLogos" || id == "theme" || id == "position" || id == "stagger";
}

std::string replaced(std::string text, char from, char to) {
  std::ranges::replace(text, from, to);
  return text;
}

}  // namespace

// For a template named Quote, region "lower-third" and atMs 1500 this gives "Quote · lower third ·
// at 1.5 s"; the time is dropped when absent or not finite. buildLeft also uses the result as its
// test for building the graphic box, so no title means no box.
std::optional<std::string> ShotDetail::graphicTitle(const Shoot& shoot, const ShootShot& shot) {
  const GraphicCue* cue = beatGraphic(shoot, shot);
  if (!cue) return std::nullopt;
  const CompositionTemplate* known = builtInTemplate(cue->templateName);
  if (!known) return std::nullopt;
  std::string title = known->name + " · " + replaced(cue->region, '-', ' ');
  if (cue->atMs && std::isfinite(*cue->atMs)) title += fmt::format(" · at {:.1f} s", *cue->atMs / 1000);
  return title;
}

// Id and label of each editable variable, in the template's order. The id is the key into the
// cue's vars and must stay as it is; the label is only shown.
std::vector<std::pair<std::string, std::string>> ShotDetail::graphicFields(const Shoot& shoot, const ShootShot& shot) {
  std::vector<std::pair<std::string, std::string>> out;
  const GraphicCue* cue = beatGraphic(shoot, shot);
  if (!cue) return out;
  const CompositionTemplate* known = builtInTemplate(cue->templateName);
  if (!known) return out;
  for (const auto& variable : known->variables)
    if (!isLeftOutOfBox(variable.id)) out.emplace_back(variable.id, variable.label);
  return out;
}

// ---- the editor ---------------------------------------------------------------------

ShotDetail::ShotDetail(ShootPlanModel& plan, std::string shotID, std::function<void()> changed, QWidget* parent)
    : QWidget(parent), plan_(plan), shotID_(std::move(shotID)), changed_(std::move(changed)) {
  setObjectName(QStringLiteral("shotDetail"));
  // Must come before refresh, which fills the widgets made here. It runs once, so the shot's
  // source, location role and graphic at this moment decide which parts exist; a later change of
  // them adds or removes none.
  build();
  refresh();
  connect(&plan_, &ShootPlanModel::shootChanged, this, &ShotDetail::refresh);
}

// Looks the shot up by id on every call, because apply replaces the whole shoot. Don't keep the
// returned pointer across a change of the plan; it is null once the shot is gone.
const ShootShot* ShotDetail::shot() const {
  const auto& shots = plan_.shoot().shots;
  const auto found = std::ranges::find(shots, shotID_, &ShootShot::id);
  return found == shots.end() ? nullptr : &*found;
}

// The edit runs on a copy, so one that throws halfway leaves the plan untouched. Its message is
// then shown through refresh, and false tells the caller that nothing changed.
bool ShotDetail::apply(const ShotEdit& edit) {
  Shoot copy = plan_.shoot();
  try {
    DirectorModel::editShot(copy, shotID_, edit);
  } catch (const std::exception& error) {
    problem_ = error.what();
    refresh();
    return false;
  }
  // Cleared before the plan changes, so that a refresh set off by shootChanged no longer shows the
  // old problem.
  problem_.reset();
  // The copy is moved from here and must not be read afterwards.
  plan_.change([&](Shoot& shoot) { shoot = std::move(copy); });
  if (changed_) changed_();
  return true;
}

// Writes into the beat's graphic without going through DirectorModel::editShot, so it neither sets
// nor clears the problem text.
void ShotDetail::setGraphicWord(const std::string& id, const std::string& text) {
  const ShootShot* current = shot();
  if (current && current->beat) {
    // Copied out first, since `current` points into the plan that the change below is about to
    // edit.
    const std::int64_t beat = *current->beat;
    plan_.change([&](Shoot& shoot) {
      if (beat < 0 || static_cast<std::size_t>(beat) >= shoot.beats.size()) return;
      auto& graphic = shoot.beats[static_cast<std::size_t>(beat)].graphic;
      if (graphic) graphic->vars[id] = text;
    });
  }
  if (changed_) changed_();
}

// The location chip is kept apart from choosers_, because refresh fills that list through a lookup
// that knows only the framing titles. It is therefore tested on its own, and may not exist.
ChooserChip* ShotDetail::chooser(const QString& title) const {
  if (location_ && title == location_->title()) return location_;
  for (ChooserChip* chip : choosers_)
    if (chip->title() == title) return chip;
  return nullptr;
}

QLineEdit* ShotDetail::graphicField(const std::string& id) const {
  for (const auto& [key, field] : graphicFields_)
    if (key == id) return field;
  return nullptr;
}

// The graphic's words, a field each, on a tinted box.
QWidget* ShotDetail::buildGraphicBox(const Shoot& shoot, const ShootShot& current, const QColor& secondary) {
  graphicBox_ = new QWidget;
  graphicBox_->setObjectName(QStringLiteral("graphicBox"));
  // A plain QWidget does not paint its palette's window colour without this, and the tint would
  // not show.
  graphicBox_->setAutoFillBackground(true);
  QPalette boxPalette = graphicBox_->palette();
  boxPalette.setColor(QPalette::Window, DesignColor::withOpacity(DesignColor::accent(palette()), 0.06));
  graphicBox_->setPalette(boxPalette);
  auto* box = new QVBoxLayout(graphicBox_);
  box->setContentsMargins(12, 12, 12, 12);
  box->setSpacing(4);
  graphicTitle_ = label(DesignFont::system(11, QFont::DemiBold));
  tint(graphicTitle_, DesignColor::accent(palette()));
  QWidget* titleRow = symbolBeside("sparkles.rectangle.stack", graphicTitle_, DesignColor::accent(palette()));
  titleRow->setObjectName(QStringLiteral("graphicTitle"));
  box->addWidget(titleRow);
  for (const auto& [id, text] : graphicFields(shoot, current)) {
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(8);
    QLabel* name = label(DesignFont::caption());
    name->setText(QString::fromStdString(text));
    name->setFixedWidth(140);
    tint(name, secondary);
    auto* field = new QLineEdit;
    field->setFont(DesignFont::caption());
    field->setPlaceholderText(QString::fromStdString(text));
    // The handler outlives the list this loop walks, so it needs its own copy of the id.
    const std::string key = id;
    // textEdited reports typing but not setText, so refresh can refill the field without writing
    // the value back.
    connect(field, &QLineEdit::textEdited, this,
            [this, key](const QString& typed) { setGraphicWord(key, typed.toStdString()); });
    fieldRow->addWidget(name);
    fieldRow->addWidget(field, 1);
    box->addLayout(fieldRow);
    graphicFields_.emplace_back(id, field);
  }
  return graphicBox_;
}

// The left column: the title, the lines, the note, the hint and the graphic.
QLayout* ShotDetail::buildLeft(const Shoot& shoot, const ShootShot& current, const QColor& secondary) {
  auto* left = new QVBoxLayout;
  left->setSpacing(8);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  title_ = label(DesignFont::headline());
  caption_ = label(DesignFont::caption());
  tint(caption_, secondary);
  count_ = label(DesignFont::digits(13, QFont::Medium));
  count_->setObjectName(QStringLiteral("wordCount"));
  header->addWidget(title_, 0, Qt::AlignBaseline);
  header->addWidget(caption_, 0, Qt::AlignBaseline);
  header->addStretch(1);
  header->addWidget(count_, 0, Qt::AlignBaseline);
  left->addLayout(header);

  lines_ = new QPlainTextEdit;
  lines_->setObjectName(QStringLiteral("linesEditor"));
  lines_->setFont(DesignFont::system(15, QFont::Normal));
  lines_->setMinimumHeight(96);
  lines_->setFrameShape(QFrame::NoFrame);
  lines_->document()->setDocumentMargin(8);
  // Set before the handler is connected, so the first fill is not taken for an edit.
  lines_->setPlainText(QString::fromStdString(current.lines));
  // textChanged also fires when refresh sets the text, unlike textEdited on a line edit. Comparing
  // with the plan ends that loop: after a refill both texts are equal and no edit is made.
  connect(lines_, &QPlainTextEdit::textChanged, this, [this] {
    const std::string text = lines_->toPlainText().toStdString();
    const ShootShot* now = shot();
    if (!now || now->lines == text) return;
    apply(ShotEdit{.lines = text});
  });
  left->addWidget(lines_);

  note_ = label(DesignFont::caption());
  note_->setWordWrap(true);
  tint(note_, secondary);
  noteRow_ = symbolBeside("megaphone", note_, secondary);
  noteRow_->setObjectName(QStringLiteral("shotNote"));
  left->addWidget(noteRow_);
  hint_ = label(DesignFont::caption());
  tint(hint_, DesignColor::tertiary(palette()));
  left->addWidget(hint_);

  // Only the presence of the title matters here; refresh writes its text. Without a box
  // graphicTitle_ stays unset, and refresh skips the graphic part.
  if (const auto graphic = graphicTitle(shoot, current)) left->addWidget(buildGraphicBox(shoot, current, secondary));
  left->addStretch(1);
  return left;
}

// The framing of a filmed shot: its glyph and names, and a chooser for each of its parts.
QWidget* ShotDetail::buildFraming(const QColor& secondary) {
  framing_ = new QWidget;
  auto* block = new QVBoxLayout(framing_);
  block->setContentsMargins(0, 0, 0, 0);
  block->setSpacing(8);
  auto* glyphRow = new QHBoxLayout;
  glyphRow->setSpacing(12);
  glyph_ = new ShotGlyphView(QSize(96, 54));
  glyphRow->addWidget(glyph_);
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  sizeName_ = label(DesignFont::system(13, QFont::DemiBold));
  cameraLine_ = label(DesignFont::caption());
  tint(cameraLine_, secondary);
  names->addWidget(sizeName_);
  names->addWidget(cameraLine_);
  glyphRow->addLayout(names, 1);
  block->addLayout(glyphRow);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);
  // Places a chip by its running number in two columns, so 3 lands in row 1, column 1. The edit
  // function turns the picked code into a ShotEdit with that single field set, which leaves the
  // rest of the framing alone.
  const auto add = [&](const char* title, std::vector<ChooserChip::Option> options, int at,
                       std::function<ShotEdit(const std::string&)> edit) {
    auto* chip = new ChooserChip(QString::fromUtf8(title));
    chip->setOptions(std::move(options));
    connect(chip, &ChooserChip::chosen, this,
            [this, edit = std::move(edit)](const QString& code) { apply(edit(code.toStdString())); });
    grid->addWidget(chip, at / 2, at % 2);
    choosers_.push_back(chip);
  };
  std::vector<ChooserChip::Option> sizes;
  // The option's code is the enum's table name, which the edit below turns back into a ShotSize
  // with shotSizeNamed.
  for (const auto& [size, name] : EnumTable<ShotSize>::entries) sizes.push_back({std::string(name), sizeName(size)});
  add("Size", sizes, 0, [](const std::string& code) { return ShotEdit{.size = shotSizeNamed(code)}; });
  add("Angle", codeOptions(ShotSpec::kAngles), 1, [](const std::string& code) { return ShotEdit{.angle = code}; });
  add("Eyeline", codeOptions(ShotSpec::kEyelines), 2,
      [](const std::string& code) { return ShotEdit{.eyeline = code}; });
  add("Movement", codeOptions(ShotSpec::kMovements), 3,
      [](const std::string& code) { return ShotEdit{.movement = code}; });
  add("Support", codeOptions(ShotSpec::kSupports), 4,
      [](const std::string& code) { return ShotEdit{.support = code}; });
  add("Camera", codeOptions(std::array<std::string_view, 3>{"A", "B", "W"}), 5,
      [](const std::string& code) { return ShotEdit{.camera = code}; });
  block->addLayout(grid);
  return framing_;
}

// The right column: the source, the framing, the length, the location.
QWidget* ShotDetail::buildRight(const Shoot& shoot, const ShootShot& current, const QColor& secondary) {
  auto* rightWidget = new QWidget;
  rightWidget->setFixedWidth(kRightWidth);
  auto* right = new QVBoxLayout(rightWidget);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(8);
  source_ = label(DesignFont::system(10, QFont::DemiBold));
  QFont sourceFont = source_->font();
  sourceFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  source_->setFont(sourceFont);
  tint(source_, secondary);
  right->addWidget(source_);

  // Other sources have no framing to choose. framing_ then stays unset, which refresh tests before
  // touching the glyph, the names or the chips.
  if (current.source == "camera" || current.source == "broll") right->addWidget(buildFraming(secondary));

  auto* lengthRow = new QHBoxLayout;
  lengthRow->setSpacing(8);
  QLabel* lengthLabel = label(DesignFont::caption());
  lengthLabel->setText(QStringLiteral("Length"));
  tint(lengthLabel, secondary);
  length_ = new LengthStepper;
  // The stepped value is rounded before it is stored, so a length that was off the half-second
  // grid lands on it at the first step.
  connect(length_, &LengthStepper::stepped, this,
          [this](double value) { apply(ShotEdit{.seconds = roundedSeconds(value)}); });
  lengthRow->addWidget(lengthLabel);
  lengthRow->addWidget(length_);
  lengthRow->addStretch(1);
  right->addLayout(lengthRow);

  // A shot without a location role gets no chip, so a role can be changed here but not given for
  // the first time.
  if (current.spec && current.spec->locationRole) {
    location_ = new ChooserChip(QStringLiteral("Location"));
    std::vector<ChooserChip::Option> roles;
    for (const std::string& role : locationRoles(shoot)) roles.push_back({role, capitalizedWords(role)});
    location_->setOptions(std::move(roles));
    connect(location_, &ChooserChip::chosen, this,
            [this](const QString& code) { apply(ShotEdit{.location = code.toStdString()}); });
    right->addWidget(location_);
  }
  problemLabel_ = label(DesignFont::caption());
  problemLabel_->setObjectName(QStringLiteral("shotProblem"));
  problemLabel_->setWordWrap(true);
  tint(problemLabel_, DesignColor::warning());
  right->addWidget(problemLabel_);
  right->addStretch(1);
  return rightWidget;
}

void ShotDetail::build() {
  const ShootShot* current = shot();
  // Leaves the widget empty when the plan has no such shot; refresh notices the missing title_ and
  // fills nothing.
  if (!current) return;
  const Shoot& shoot = plan_.shoot();
  const QColor secondary = DesignColor::secondary(palette());

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(24, 16, 24, 16);
  row->setSpacing(24);

  row->addLayout(buildLeft(shoot, *current, secondary), 1);
  // Aligned to the top, so the column keeps its own height instead of stretching beside a tall
  // left side.
  row->addWidget(buildRight(shoot, *current, secondary), 0, Qt::AlignTop);
}

void ShotDetail::refresh() {
  const ShootShot* current = shot();
  // A shot removed from the plan hides its editor. A missing title_ means build made no widgets,
  // so everything below would use null pointers.
  if (!current || !title_) {
    if (!current) hide();
    return;
  }
  const Shoot& shoot = plan_.shoot();
  const bool over = overBudget(shoot, *current);
  title_->setText(QString::fromStdString(current->title));
  caption_->setText(QString::fromStdString(captionText(shoot)));
  const auto count = countText(shoot, *current);
  count_->setVisible(count.has_value());
  count_->setText(QString::fromStdString(count.value_or("")));
  tint(count_, over ? DesignColor::warning() : DesignColor::secondary(palette()));
  // While the user types, apply has already stored the same text, so nothing is set and the cursor
  // stays put; setPlainText would move it to the start and drop the undo history. After a refused
  // edit the texts differ, and the plan's lines come back.
  if (lines_->toPlainText().toStdString() != current->lines)
    lines_->setPlainText(QString::fromStdString(current->lines));
  // The colour is written with its alpha, as the plain name() would drop it and draw the faint
  // border at full strength.
  lines_->setStyleSheet(QStringLiteral("QPlainTextEdit { border-radius: 10px; border: 1px solid %1; }")
                            .arg((over ? DesignColor::withOpacity(DesignColor::warning(), 0.6)
                                       : DesignColor::withOpacity(DesignColor::primary(palette()), 0.1))
                                     .name(QColor::HexArgb)));
  const bool hasNote = current->note && !current->note->empty();
  noteRow_->setVisible(hasNote);
  note_->setVisible(hasNote);
  note_->setText(QString::fromStdString(current->note.value_or("")));
  const auto hint = hintText(*current);
  hint_->setVisible(hint.has_value());
  hint_->setText(QString::fromStdString(hint.value_or("")));
  if (graphicTitle_) {
    graphicTitle_->setText(QString::fromStdString(graphicTitle(shoot, *current).value_or("")));
    const GraphicCue* cue = beatGraphic(shoot, *current);
    for (const auto& [id, field] : graphicFields_) {
      // Checked first because at() throws for a missing key; a word not yet written shows as an
      // empty field.
      const std::string value = cue && cue->vars.contains(id) ? cue->vars.at(id) : "";
      // Skipped when equal, since setText would send the cursor to the end in the middle of
      // typing.
      if (field->text().toStdString() != value) field->setText(QString::fromStdString(value));
    }
  }
  source_->setText(QString::fromStdString(shotSourceLabel(current->source)).toUpper());
  const std::optional<ShotSpec>& spec = current->spec;
  if (framing_) {
    glyph_->show(spec ? spec->size : std::nullopt, current->source);
    sizeName_->setText(QString::fromStdString(sizeName(spec ? spec->size : std::nullopt)));
    const auto camera = cameraLine(shoot, *current);
    cameraLine_->setVisible(camera.has_value());
    cameraLine_->setText(QString::fromStdString(camera.value_or("")));
    // Finds the value by the chip's title, so these words must match the titles given in
    // buildFraming. A title not listed falls through to the camera letter, so a new chip needs its
    // own line here.
    const auto value = [&](const QString& title) -> std::optional<std::string> {
      if (!spec) return std::nullopt;
      if (title == "Size") return spec->size ? std::optional(sizeName(spec->size)) : std::nullopt;
      if (title == "Angle") return codeLabel(spec->angle);
      if (title == "Eyeline") return codeLabel(spec->eyeline);
      if (title == "Movement") return codeLabel(spec->movement);
      if (title == "Support") return codeLabel(spec->support);
      return spec->camera;
    };
    for (ChooserChip* chip : choosers_) chip->setValue(value(chip->title()));
  }
  // A shot without a length shows as 0, and the first step counts from there.
  length_->setValue(current->seconds.value_or(0));
  if (location_)
    location_->setValue(spec && spec->locationRole ? std::optional(capitalizedWords(*spec->locationRole))
                                                   : std::nullopt);
  // refresh never clears the problem itself, so the message stays through other changes of the
  // plan until an edit made through apply succeeds.
  problemLabel_->setVisible(problem_.has_value());
  problemLabel_->setText(QString::fromStdString(problem_.value_or("")));
}

}  // namespace brevanto
