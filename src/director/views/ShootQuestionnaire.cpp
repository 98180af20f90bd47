/*
 * Asks for a shoot's answers one step at a time, then has the director model plan the shoot. Input
 * goes through setAnswers into answers_, which either refreshes the footer or makes the page anew;
 * go changes the step and makes a new page as well. The first showing fills answers_ from the
 * format and the brand, and later showings leave them alone. On the last step startPlanning tidies
 * the answers and awaits the plan: success is handed to the planned_ callback, failure comes back
 * as a message on that same step. The rules in the middle are functions of their arguments and
 * touch no widget.
 */
#include "director/views/ShootQuestionnaire.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>
#include <QCheckBox>
#include <QCoro/QCoroTask>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "compositor/CompositionImages.h"
#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/MiniSpinner.h"
#include "design/PressScale.h"
#include "design/Symbols.h"
#include "director/DirectorModel.h"
#include "foundation/Formatting.h"
#include "foundation/Joined.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

constexpr int kChipWidth = 150, kChipGap = 8, kPageWidth = 560;

// The label has no parent, so the caller has to put it into a layout, which then owns it. The
// colour is fixed when the label is made; a later palette change reaches the text only once the
// page is made anew.
QLabel* textLabel(const QString& text, QFont font, const QColor& colour) {
  auto* l = new QLabel(text);
  l->setFont(font);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, colour);
  l->setPalette(p);
  return l;
}

// Gives the extension without its dot, so "Mark.PNG" becomes "png", the form isLogoFile looks up.
// A file without an extension gives an empty string, where erasing a first character has to be
// skipped.
std::string lowerExtension(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  return lowercased(extension);
}

// The page's dots: the current step wide, the steps done in the accent colour.
class StepDots : public QWidget {
 public:
  // Room for one dot 16 wide, nine dots of 6 and nine gaps of 6, which makes 124. The sum holds
  // for ten steps, so it has to change together with the number of steps.
  explicit StepDots(int current) : current_(current) { setFixedSize(16 + 9 * 6 + 9 * 6, 6); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    double x = 0;
    // The dots are laid from the left, each start being the last one's width plus a gap of 6. With
    // current_ at 2 the starts are 0, 12, 24 and then 46, since the wide dot takes 16.
    for (int i = 0; i < ShootQuestionnaire::kSteps; ++i) {
      const double w = i == current_ ? 16 : 6;
      QPainterPath capsule;
      capsule.addRoundedRect(QRectF(x, 0, w, 6), 3, 3);
      painter.fillPath(capsule, i <= current_ ? DesignColor::accent(palette())
                                              : DesignColor::withOpacity(DesignColor::primary(palette()), 0.15));
      x += w + 6;
    }
  }

 private:
  int current_;
};

// The logo's tile: the picture fitted inside, else the product's first letter.
class LogoTile : public QWidget {
 public:
  LogoTile(std::optional<std::filesystem::path> logo, std::string monogram) : monogram_(std::move(monogram)) {
    setFixedSize(84, 84);
    setObjectName(QStringLiteral("logoTile"));
    // The picture is read once, here, and not while painting. A file that does not load leaves
    // picture_ null, and the tile then paints the monogram just as if no logo had been given.
    if (logo) picture_ = QImage(QString::fromStdString(logo->string()));
  }
  bool showsPicture() const { return !picture_.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), 16, 16);
    painter.fillPath(tile, DesignColor::withOpacity(DesignColor::primary(palette()), 0.05));
    if (!picture_.isNull()) {
      // The picture keeps its proportions within the 68 by 68 left by the margins. One of 400 by
      // 200 is drawn 68 by 34 about the centre (42, 42), so its top left corner falls at (8, 25).
      const QRectF inside = QRectF(rect()).adjusted(8, 8, -8, -8);
      QSizeF size = QSizeF(picture_.size()).scaled(inside.size(), Qt::KeepAspectRatio);
      painter.drawImage(QRectF(inside.center() - QPointF(size.width() / 2, size.height() / 2), size), picture_);
      return;
    }
    QPainterPath square;
    square.addRoundedRect(QRectF(rect()), 14, 14);
    painter.fillPath(square, DesignColor::accent(palette()));
    painter.setPen(Qt::white);
    painter.setFont(DesignFont::system(30, QFont::Black));
    painter.drawText(rect(), Qt::AlignCenter, QString::fromStdString(monogram_));
  }

 private:
  QImage picture_;
  std::string monogram_;
};

}  // namespace

// ---- chips --------------------------------------------------------------------------

ChoiceChip::ChoiceChip(std::string id, QString title, QWidget* parent) : QAbstractButton(parent), id_(std::move(id)) {
  setObjectName(QStringLiteral("choiceChip"));
  setText(title);
  setToolTip(title);  // the whole title where the chip cuts it short
  setAccessibleName(title);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(40);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  scaleWhilePressed(this, scale_, 0.97);
}

void ChoiceChip::setOn(bool on) {
  // FlowChips::refresh calls this on every chip after each click, so a chip whose state has not
  // changed must leave here; otherwise its animation would be sent off again each time.
  if (on == on_) return;
  on_ = on;
  setAccessibleDescription(on ? QStringLiteral("on") : QStringLiteral("off"));
  shown_.moveTo(
      on ? 1 : 0, Motion::hover, this, [this] { update(); }, ReduceMotion::isOn());
  update();
}

QSize ChoiceChip::sizeHint() const { return {kChipWidth, 40}; }

void ChoiceChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  scaleAboutCentre(painter, bounds, scale_.value());
  const QColor accent = DesignColor::accent(palette()), primary = DesignColor::primary(palette());
  QPainterPath shape;
  shape.addRoundedRect(bounds, 10, 10);
  painter.fillPath(shape, on_ ? DesignColor::withOpacity(accent, 0.12) : DesignColor::withOpacity(primary, 0.05));
  painter.setPen(QPen(on_ ? DesignColor::withOpacity(accent, 0.6) : DesignColor::withOpacity(primary, 0.08), 1));
  painter.drawPath(shape);
  const QPixmap mark = Symbols::pixmap(on_ ? "checkmark.circle.fill" : "circle", 14,
                                       on_ ? accent : DesignColor::withOpacity(DesignColor::secondary(palette()), 0.6),
                                       devicePixelRatioF());
  painter.drawPixmap(QPointF(12, (height() - 14) / 2.0), mark);
  painter.setFont(DesignFont::system(13, on_ ? QFont::DemiBold : QFont::Normal));
  painter.setPen(primary);
  // What is left beside the left margin of 12, the mark of 14, the gap of 8 and the right margin
  // of 12. A chip 150 wide has 104 for its title, and a longer title ends in an ellipsis.
  const double room = width() - 12 - 14 - 8 - 12;
  painter.drawText(QRectF(12 + 14 + 8, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(painter.font()).elidedText(text(), Qt::ElideRight, room));
}

FlowChips::FlowChips(std::vector<std::pair<std::string, QString>> chips, std::function<bool(const std::string&)> isOn,
                     std::function<void(const std::string&)> pick, QWidget* parent)
    : QWidget(parent), isOn_(std::move(isOn)) {
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setHorizontalSpacing(kChipGap);
  grid_->setVerticalSpacing(kChipGap);
  for (auto& [id, title] : chips) {
    auto* chip = new ChoiceChip(id, title, this);
    const std::string picked = id;
    // The order matters: pick changes the answer, then refresh reads it back through isOn_. A chip
    // holds no choice of its own, so one set serves single and multiple choices alike. pick may
    // replace the whole page, and refresh still runs on a living object because buildPage defers
    // the deletion.
    connect(chip, &QAbstractButton::clicked, this, [this, pick, picked] {
      pick(picked);
      refresh();
    });
    chips_.push_back(chip);
  }
  place();
  refresh();
}

// Null when no chip has the id, so the result has to be tested before use.
ChoiceChip* FlowChips::chip(const std::string& id) const {
  for (ChoiceChip* chip : chips_)
    if (chip->id() == id) return chip;
  return nullptr;
}

void FlowChips::refresh() {
  for (ChoiceChip* chip : chips_) chip->setOn(isOn_(chip->id()));
}

void FlowChips::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void FlowChips::place() {
  // Before its first layout the set is as wide as the page.
  const int available = testAttribute(Qt::WA_Resized) || isVisible() ? width() : kPageWidth;
  // n columns need n chips of 150 and n - 1 gaps of 8, so one gap is added to the width before
  // dividing by 158. The page's 560 gives 568 / 158, which is 3 columns. A set narrower than one
  // chip still gets one column.
  const int columns = std::max(1, (available + kChipGap) / (kChipWidth + kChipGap));
  // Most resizes keep the number of columns. Leaving here spares the grid from being filled anew,
  // and columns_ has to be changed only together with the chips' places.
  if (columns == columns_) return;
  columns_ = columns;
  for (ChoiceChip* chip : chips_) grid_->removeWidget(chip);
  // Chips fill the grid row by row in the order given: with 3 columns the fifth chip, index 4,
  // lands in row 1, column 1.
  for (std::size_t i = 0; i < chips_.size(); ++i)
    grid_->addWidget(chips_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
  for (int c = 0; c < columns; ++c) grid_->setColumnStretch(c, 1);
}

// ---- the rules ----------------------------------------------------------------------

std::string ShootQuestionnaire::question(Step step) {
  switch (step) {
    case Step::product:
      return "What are you launching?";
    case Step::audience:
      return "Who is it for?";
    case Step::logo:
      return "Your logo";
    case Step::backers:
      return "Backed by";
    case Step::url:
      return "Where should people go?";
    case Step::place:
      return "Where will you shoot?";
    case Step::people:
      return "Who's on camera?";
    case Step::cameras:
      return "Which cameras do you have?";
    case Step::length:
      return "How long?";
    case Step::shape:
      return "Which shape first?";
  }
  return {};
}

// Most hints are fixed text; those for people, cameras and shape depend on the format, and the one
// for cameras also on the devices chosen. That one can go stale while its page is shown, which is
// why addCameras writes it again after each click. An empty result, as for shape without a
// director, makes addHeading hide the label.
std::string ShootQuestionnaire::hint(Step step, const Direction& format, const ShootAnswers& answers) {
  switch (step) {
    case Step::product:
      return "Its name, and one line on what it does.";
    case Step::audience:
      return "The lines speak to them. A role or a situation works best.";
    case Step::logo:
      return "It goes on the opening lockup and the end card. Without one, a monogram stands in.";
    case Step::backers:
      return "Only if it's true. Brevanto ships no investor logos: add theirs if you have the file and the right to "
             "use it.";
    case Step::url:
      return "Shown in a URL bar on the end card.";
    case Step::place:
      return "Pick the place; the shots are framed for it.";
    case Step::people:
      return format.director && format.director->people == 2 ? "This format has someone asking the questions."
                                                             : "Names go on the lower thirds.";
    case Step::cameras:
      return camerasNote(format, answers.devices);
    case Step::length:
      return "Beats and shots scale to fit; the hook and the ask keep their time.";
    case Step::shape:
      return format.director ? format.director->reframe : "";
  }
  return {};
}

// Only two steps hold the person back: a product name that is more than blanks, and at least one
// camera. The other steps may be left as they are. refreshFooter turns the result into the state
// of Next after each change.
bool ShootQuestionnaire::canAdvance(Step step, const ShootAnswers& answers) {
  if (step == Step::product) return !trimHorizontalWhitespace(answers.product).empty();
  if (step == Step::cameras) return !answers.devices.empty();
  return true;
}

// Offers about half the format's length, the length itself and one and a half times it, each
// rounded to 15 seconds. For 60 that gives 30, 60 and 90; for 40 it gives 30, 45 and 60, so the
// format's own length need not be among the choices.
std::vector<double> ShootQuestionnaire::lengthChoices(double d) {
  // A length that is not finite or is below zero would spoil the rounding and the ordering in the
  // set, so it counts as 0. The upper bound is one day.
  if (!std::isfinite(d) || d < 0) d = 0;
  d = std::min(d, 86'400.0);
  // The set sorts the choices and merges equal ones: a format of 20 seconds gives 30, 15 and 30,
  // which comes out as 15 and 30. The half is first raised to at least 30 seconds.
  std::set<double> values;
  for (const double v : {std::max(0.5 * d, 30.0) / 15, d / 15, 1.5 * d / 15}) values.insert(std::round(v) * 15);
  return {values.begin(), values.end()};
}

std::string ShootQuestionnaire::camerasNote(const Direction& format, const std::vector<std::string>& devices) {
  // A format without a director asks for one camera. The count comes from
  // ShootAnswers::cameraCount and not from the length of the list, so the two need not agree.
  const std::int64_t wanted = format.director ? format.director->minCameras : 1;
  if (ShootAnswers::cameraCount(devices) >= wanted)
    return "An iPhone as this computer's camera looks best; a second device gives the cut a second angle.";
  return fmt::format("This format wants {}. With one, the second angle becomes a tighter second take.", wanted);
}

// The first character in upper case, after trimming, so " launch" gives "L". A blank name gives an
// empty string, and the logo tile is then drawn without a letter.
std::string ShootQuestionnaire::monogram(const std::string& product) {
  const std::string_view trimmed = trimWhitespace(product);
  if (trimmed.empty()) return {};
  return QString::fromStdString(std::string(firstCharacters(trimmed, 1))).toUpper().toStdString();
}

std::string ShootQuestionnaire::backersCaption(const std::vector<ShootAnswers::Backer>& backers) {
  if (backers.empty()) return "None: the lockup shows just your name.";
  // Rows whose name is still empty are passed over, so a row just added does not leave a stray
  // separator. Two named backers A and B read as “Backed by A · B”.
  std::vector<std::string> names;
  for (const auto& backer : backers)
    if (!backer.name.empty()) names.push_back(backer.name);
  return "Shown as \u201CBacked by " + joinedTexts(names, " · ") + "\u201D.";
}

// Run once, when planning starts, because fields may be left blank while the person is still
// filling them in. Names are trimmed and blank ones dropped, so an empty first name followed by
// "Ana" leaves "Ana" in first place. A backer with a blank name goes together with its logo; the
// names of those kept are left as typed.
ShootAnswers ShootQuestionnaire::tidied(ShootAnswers answers) {
  std::vector<std::string> names;
  for (const std::string& name : answers.names)
    if (const auto trimmed = trimHorizontalWhitespace(name); !trimmed.empty()) names.emplace_back(trimmed);
  answers.names = std::move(names);
  std::erase_if(answers.backers,
                [](const ShootAnswers::Backer& backer) { return trimHorizontalWhitespace(backer.name).empty(); });
  return answers;
}

bool ShootQuestionnaire::isLogoFile(const std::filesystem::path& file) {
  // The extension is tested first, so a file of another kind is turned away before its contents
  // are looked at. Both tests have to pass, and the choosers, the drop and the drawing of a
  // backer's logo all go through here.
  return CompositionImages::imageExtensions().contains(lowerExtension(file)) &&
         CompositionImages::isImageFileWithin(file, kLargestLogoBytes);
}

ShootAnswers ShootQuestionnaire::prefilled(ShootAnswers answers, const Direction& format,
                                           const std::optional<CreatorBrand>& brand) {
  // Length, shape and people are overwritten whatever they held, while the product changes only
  // when the brand has a name. The function therefore belongs before the person's first answer;
  // run later, it would undo choices already made.
  answers.seconds = format.defaultDurationS;
  // The first shape a format lists is its preferred one; a format that lists none gets 16:9.
  answers.aspect = format.aspect.empty() ? std::string("16:9") : format.aspect.front();
  answers.people = format.director ? format.director->people : 1;
  if (brand && brand->name) answers.product = *brand->name;
  return answers;
}

std::string ShootQuestionnaire::stepLabel(Step step) {
  // Steps are counted from 0 inside and from 1 for people, so the first reads "Step 1 of 10". It
  // serves as the accessible name of the dots, which are otherwise only painted.
  return fmt::format("Step {} of {}", static_cast<int>(step) + 1, kSteps);
}

// ---- the screen ---------------------------------------------------------------------

ShootQuestionnaire::ShootQuestionnaire(Direction format, Services services, std::function<void()> cancel,
                                       std::function<void(const Shoot&)> planned, QWidget* parent)
    : QWidget(parent),
      format_(std::move(format)),
      services_(std::move(services)),
      cancel_fn_(std::move(cancel)),
      planned_(std::move(planned)) {
  setObjectName(QStringLiteral("shootQuestionnaire"));
  setAcceptDrops(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The header: the format's still, title and promise, and Cancel.
  auto* header = new QHBoxLayout;
  header->setContentsMargins(24, 12, 24, 12);
  header->setSpacing(12);
  auto* still = new QLabel;
  still->setFixedSize(64, 36);
  const std::string stillName = format_.director ? format_.director->still : "";
  // The still is tried as PNG and then as JPEG, and the first that loads is used. With no pictures
  // folder, no name or no readable file the label stays empty but keeps its 64 by 36, so the
  // titles do not move.
  for (const char* extension : {".png", ".jpg"}) {
    if (services_.pictures.empty() || stillName.empty()) break;
    const QImage image(QString::fromStdString((services_.pictures / (stillName + extension)).string()));
    if (image.isNull()) continue;
    // The picture is scaled until it covers the label, then cut from the top left corner. One of
    // 1600 by 1200 becomes 64 by 48 and loses its lowest 12 rows.
    still->setPixmap(QPixmap::fromImage(
        image.scaled(64, 36, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation).copy(0, 0, 64, 36)));
    break;
  }
  header->addWidget(still);
  auto* names = new QVBoxLayout;
  names->setSpacing(1);
  names->addWidget(
      textLabel(QString::fromStdString(format_.title), DesignFont::headline(), DesignColor::primary(palette())));
  names->addWidget(
      textLabel(QString::fromStdString(format_.promise), DesignFont::caption(), DesignColor::secondary(palette())));
  header->addLayout(names, 1);
  cancel_ = new BVButton(QStringLiteral("Cancel"), BVButtonStyle::Kind::secondary);
  cancel_->setObjectName(QStringLiteral("questionsCancel"));
  // The button's shortcut lets Escape cancel from any step, also while a field has the focus or a
  // plan is being made.
  cancel_->setShortcut(QKeySequence(Qt::Key_Escape));
  connect(cancel_, &QAbstractButton::clicked, this, [this] {
    if (cancel_fn_) cancel_fn_();
  });
  header->addWidget(cancel_);
  column->addLayout(header);

  // The step area.
  area_ = new QVBoxLayout;
  area_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(area_, 1);

  // The footer: Back, the dots, Next or Plan my shoot.
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(24, 16, 24, 16);
  footer->setSpacing(12);
  back_ = new BVButton(QStringLiteral("Back"), BVButtonStyle::Kind::secondary);
  back_->setObjectName(QStringLiteral("questionsBack"));
  connect(back_, &QAbstractButton::clicked, this, [this] { go(-1); });
  // Where Back cannot be used it is not there to see, yet keeps its room, so the
  // step dots stay where they are.
  QSizePolicy keepRoom = back_->sizePolicy();
  keepRoom.setRetainSizeWhenHidden(true);
  back_->setSizePolicy(keepRoom);
  footer->addWidget(back_);
  footer->addStretch(1);
  dots_ = new QWidget;
  dots_->setLayout(new QHBoxLayout);
  dots_->layout()->setContentsMargins(0, 0, 0, 0);
  footer->addWidget(dots_);
  footer->addStretch(1);
  next_ = new BVButton(QStringLiteral("Next"), BVButtonStyle::Kind::primary);
  next_->setObjectName(QStringLiteral("questionsNext"));
  // A disabled button does not answer its shortcut, so Return cannot pass a step that canAdvance
  // holds back. That matters because go does not ask canAdvance itself.
  next_->setShortcut(QKeySequence(Qt::Key_Return));
  connect(next_, &QAbstractButton::clicked, this, [this] {
    if (step_ == Step::shape)
      startPlanning();
    else
      go(1);
  });
  footer->addWidget(next_);
  column->addLayout(footer);
  // This has to come last: the page goes into area_, and the refreshFooter call that ends
  // buildPage uses back_, next_ and dots_.
  buildPage();
}

void ShootQuestionnaire::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Once: showing the window again (after minimising) keeps what was answered.
  if (page_) page_->show();
  if (prefilled_) return;
  prefilled_ = true;
  // The brand is asked for at the first showing, not at construction. Answers for length, shape
  // and people set before that moment are replaced here, and the page is then made again because
  // its fields were filled from the old answers.
  answers_ = prefilled(answers_, format_, services_.brand ? services_.brand() : std::nullopt);
  buildPage();
}

void ShootQuestionnaire::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
}

// Searches the current page alone. A replaced page may still be waiting for its deletion, and its
// fields must not turn up here.
std::vector<QLineEdit*> ShootQuestionnaire::textFields() const {
  std::vector<QLineEdit*> out;
  if (page_)
    for (QLineEdit* field : page_->findChildren<QLineEdit*>()) out.push_back(field);
  return out;
}

void ShootQuestionnaire::go(int by) {
  const int target = static_cast<int>(step_) + by;
  // A step before the first or past the last is ignored, and so is any step while a plan is being
  // made. The latter keeps step_ at the shape step, where a failure has to be shown.
  if (target < 0 || target >= kSteps || planning_) return;
  forward_ = by > 0;
  // The failure belongs to the last attempt; once the person moves to another step it is forgotten
  // and does not reappear on return.
  problem_.reset();
  step_ = static_cast<Step>(target);
  buildPage();
  emit stepChanged();
}

// Without rebuild the widgets stay, as typing needs: a new page would take the cursor out of the
// field being edited. With rebuild the page is made afresh, for changes that alter which widgets
// there are or what they show, such as a backer added. Either way Next is judged again by the new
// answers.
void ShootQuestionnaire::setAnswers(const std::function<void(ShootAnswers&)>& change, bool rebuild) {
  change(answers_);
  if (rebuild)
    buildPage();
  else
    refreshFooter();
}

QLineEdit* ShootQuestionnaire::field(const QString& placeholder, bool large, bool monospaced,
                                     std::string ShootAnswers::*answer) {
  auto* edit = new QLineEdit;
  edit->setPlaceholderText(placeholder);
  QFont font = large ? DesignFont::system(17, QFont::Medium) : DesignFont::body();
  if (monospaced) font.setFamily(QStringLiteral("monospace"));
  edit->setFont(font);
  edit->setFixedHeight(large ? 44 : 34);
  edit->setTextMargins(12, 0, 12, 0);
  edit->setText(QString::fromStdString(answers_.*answer));
  // textEdited fires for the person's own edits and not for setText, so filling the field does not
  // write back to the answers. The member pointer is captured by value and names the answer that
  // this field keeps.
  connect(edit, &QLineEdit::textEdited, this, [this, answer](const QString& text) {
    setAnswers([&](ShootAnswers& a) { a.*answer = text.toStdString(); });
  });
  return edit;
}

// Chips for ids, each titled as `titleOf` words it.
static std::vector<std::pair<std::string, QString>> chipsOf(
    const std::vector<std::string>& ids, const std::function<std::string(const std::string&)>& titleOf) {
  std::vector<std::pair<std::string, QString>> out;
  for (const std::string& id : ids) out.emplace_back(id, QString::fromStdString(titleOf(id)));
  return out;
}

// While the plan is made: a spinner and what is being done.
void ShootQuestionnaire::addPlanning(QVBoxLayout* page) {
  page->setSpacing(16);
  auto* spinner = new MiniSpinner(32);
  page->addWidget(spinner, 0, Qt::AlignHCenter);
  auto* title =
      textLabel(QStringLiteral("Planning your shoot…"), DesignFont::headline(), DesignColor::primary(palette()));
  title->setAlignment(Qt::AlignCenter);
  page->addWidget(title);
  auto* line = textLabel(QStringLiteral("Framing each shot and writing your lines."), DesignFont::caption(),
                         DesignColor::secondary(palette()));
  line->setAlignment(Qt::AlignCenter);
  page->addWidget(line);
}

// The heading: the question, and the hint under it.
void ShootQuestionnaire::addHeading(QVBoxLayout* page) {
  auto* heading = new QVBoxLayout;
  heading->setSpacing(4);
  heading->setContentsMargins(0, 0, 0, 8);
  auto* title =
      textLabel(QString::fromStdString(question(step_)), DesignFont::title(), DesignColor::primary(palette()));
  title->setObjectName(QStringLiteral("questionTitle"));
  heading->addWidget(title);
  // Kept in hint_ because addCameras changes the text in place when a device is chosen. An empty
  // hint is hidden so that it takes no room under the question.
  hint_ = textLabel(QString::fromStdString(hint(step_, format_, answers_)), DesignFont::body(),
                    DesignColor::secondary(palette()));
  hint_->setObjectName(QStringLiteral("questionHint"));
  hint_->setWordWrap(true);
  hint_->setVisible(!hint_->text().isEmpty());
  heading->addWidget(hint_);
  page->addLayout(heading);
}

// The logo as it shows, with choosing another or a monogram.
void ShootQuestionnaire::addLogoChoice(QVBoxLayout* page) {
  auto* row = new QHBoxLayout;
  row->setSpacing(16);
  // The tile is made from the answers of this moment, which is why each change of the logo asks
  // for a rebuild.
  row->addWidget(new LogoTile(answers_.logo ? std::optional<std::filesystem::path>(*answers_.logo) : std::nullopt,
                              monogram(answers_.product)));
  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(8);
  auto* choose = new BVButton(answers_.logo ? QStringLiteral("Change logo…") : QStringLiteral("Choose logo…"),
                              BVButtonStyle::Kind::secondary);
  choose->setObjectName(QStringLiteral("chooseLogo"));
  connect(choose, &QAbstractButton::clicked, this, &ShootQuestionnaire::chooseLogo);
  buttons->addWidget(choose, 0, Qt::AlignLeft);
  // Going back to a monogram makes sense only while there is a logo. Clearing it rebuilds the
  // page, and this button goes away with it.
  if (answers_.logo) {
    auto* monogramButton = new QToolButton;
    monogramButton->setObjectName(QStringLiteral("useMonogram"));
    monogramButton->setText(QStringLiteral("Use a monogram instead"));
    monogramButton->setAutoRaise(true);
    monogramButton->setFont(DesignFont::caption());
    connect(monogramButton, &QAbstractButton::clicked, this,
            [this] { setAnswers([](ShootAnswers& a) { a.logo.reset(); }, true); });
    buttons->addWidget(monogramButton, 0, Qt::AlignLeft);
  }
  row->addLayout(buttons);
  row->addStretch(1);
  page->addLayout(row);
}

// A row per backer, adding one while there are fewer than three, and what the shoot does with them.
void ShootQuestionnaire::addBackers(QVBoxLayout* page) {
  for (std::size_t i = 0; i < answers_.backers.size(); ++i) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* name = new QLineEdit(QString::fromStdString(answers_.backers[i].name));
    name->setObjectName(QStringLiteral("backerName"));
    name->setPlaceholderText(QStringLiteral("Investor or programme"));
    name->setFixedHeight(34);
    name->setTextMargins(12, 0, 12, 0);
    connect(name, &QLineEdit::textEdited, this, [this, i](const QString& text) {
      setAnswers([&](ShootAnswers& a) {
        // The row remembers its place in the list, not the backer. After a removal the old row
        // lives until its deferred deletion, so its index may lie past the end by then.
        if (i < a.backers.size()) a.backers[i].name = text.toStdString();
      });
    });
    row->addWidget(name, 1);
    auto* logo = new BVButton(QStringLiteral("Logo"), BVButtonStyle::Kind::secondary);
    logo->setObjectName(QStringLiteral("backerLogo"));
    logo->setFont(DesignFont::caption());
    logo->setSymbol("photo");
    logo->setToolTip(QStringLiteral("Their logo file, if you have the right to use it"));
    // A logo that loads is the button's label, fitted into 44 by 24 points.
    const QImage picture = answers_.backers[i].logo && isLogoFile(*answers_.backers[i].logo)
                               ? QImage(QString::fromStdString(*answers_.backers[i].logo))
                               : QImage();
    if (!picture.isNull()) {
      // The size is measured while the button still has its text and symbol. Once they are removed
      // its own hint would be smaller, and the button would shrink beside the others.
      const QSize room = logo->sizeHint();
      logo->setText({});
      logo->setSymbol({});
      logo->setFixedWidth(std::max(room.width(), 44 + 2 * BVButtonStyle::kHorizontalPadding));
      auto* shown = new QLabel(logo);
      shown->setObjectName(QStringLiteral("backerLogoPicture"));
      shown->setAttribute(Qt::WA_TransparentForMouseEvents);
      const qreal ratio = devicePixelRatioF();
      // Scaling is done in device pixels so the logo stays sharp. At a ratio of 2 a picture of 400
      // by 100 is fitted into 88 by 48 as 88 by 22, and is shown 44 by 11.
      QPixmap fitted =
          QPixmap::fromImage(picture.scaled(QSize(44, 24) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
      fitted.setDevicePixelRatio(ratio);
      shown->setPixmap(fitted);
      const QSize size = (QSizeF(fitted.size()) / ratio).toSize();
      shown->setFixedSize(size);
      // The button has not been laid out yet, so its current width cannot be relied on.
      // setFixedWidth made the maximum equal to the final width, and the picture is centred by
      // that.
      shown->move((logo->maximumWidth() - size.width()) / 2, (room.height() - size.height()) / 2);
    }
    connect(logo, &QAbstractButton::clicked, this, [this, i] { chooseBackerLogo(i); });
    row->addWidget(logo);
    auto* remove = new QToolButton;
    remove->setObjectName(QStringLiteral("removeBacker"));
    remove->setAutoRaise(true);
    remove->setIcon(
        QIcon(Symbols::pixmap("minus.circle.fill", 16, DesignColor::secondary(palette()), devicePixelRatioF())));
    remove->setToolTip(QStringLiteral("Remove"));
    connect(remove, &QAbstractButton::clicked, this, [this, i] { removeBacker(i); });
    row->addWidget(remove);
    page->addLayout(row);
  }
  // With two rows a third may still be added; with three the buttons are gone. This is where the
  // limit is kept, as addBacker itself does not count.
  if (answers_.backers.size() <= 2) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* add = new BVButton(QStringLiteral("Add a backer"), BVButtonStyle::Kind::secondary);
    add->setObjectName(QStringLiteral("addBacker"));
    add->setSymbol("plus");
    connect(add, &QAbstractButton::clicked, this, [this] { addBacker(""); });
    row->addWidget(add);
    // The preset is offered until a backer bears exactly that name, so one click cannot be
    // repeated into a duplicate.
    if (std::ranges::none_of(answers_.backers, [](const auto& b) { return b.name == kPresetBacker; })) {
      auto* preset = new BVButton(QString::fromUtf8(kPresetBacker), BVButtonStyle::Kind::secondary);
      preset->setObjectName(QStringLiteral("presetBacker"));
      connect(preset, &QAbstractButton::clicked, this, [this] { addBacker(kPresetBacker); });
      row->addWidget(preset);
    }
    row->addStretch(1);
    page->addLayout(row);
  }
  auto* caption = textLabel(QString::fromStdString(backersCaption(answers_.backers)), DesignFont::caption(),
                            DesignColor::secondary(palette()));
  caption->setObjectName(QStringLiteral("backersCaption"));
  page->addWidget(caption);
}

void ShootQuestionnaire::addPeople(QVBoxLayout* page) {
  chips_ = new FlowChips(
      {{"1", QStringLiteral("Just me")}, {"2", QStringLiteral("Two of us")}},
      [this](const std::string& id) { return std::to_string(answers_.people) == id; },
      [this](const std::string& id) { setAnswers([&](ShootAnswers& a) { a.people = id == "2" ? 2 : 1; }, true); });
  page->addWidget(chips_);
  // One field per person, at most 20, however many people a format names. Zero or fewer gives no
  // field.
  for (std::int64_t i = 0; i < std::min<std::int64_t>(answers_.people, 20); ++i) {
    auto* name = new QLineEdit;
    name->setObjectName(QStringLiteral("personName"));
    name->setPlaceholderText(i == 0 ? QStringLiteral("Your name") : QStringLiteral("Their name"));
    name->setFixedHeight(34);
    name->setTextMargins(12, 0, 12, 0);
    const auto index = static_cast<std::size_t>(i);
    if (index < answers_.names.size()) name->setText(QString::fromStdString(answers_.names[index]));
    connect(name, &QLineEdit::textEdited, this, [this, index](const QString& text) {
      setAnswers([&](ShootAnswers& a) {
        // The list grows when a field is typed in, not when it is shown. Typing "Ana" into the
        // second field first gives an empty name and then "Ana"; tidied drops the empty one when
        // planning starts.
        if (a.names.size() <= index) a.names.resize(index + 1);
        a.names[index] = text.toStdString();
      });
    });
    page->addWidget(name);
  }
}

// The cameras to film with, then the aerials.
void ShootQuestionnaire::addCameras(QVBoxLayout* page) {
  chips_ = new FlowChips(
      chipsOf({"mac", "continuity", "iphone-angle", "iphone"}, ShootAnswers::deviceLabel),
      [this](const std::string& id) { return std::ranges::find(answers_.devices, id) != answers_.devices.end(); },
      [this](const std::string& id) {
        // Cameras are a multiple choice: a click removes a device that is in the list and appends
        // one that is not, so the list is in the order of choosing. Taking the last one away
        // disables Next through refreshFooter.
        setAnswers([&](ShootAnswers& a) {
          const auto found = std::ranges::find(a.devices, id);
          if (found != a.devices.end())
            a.devices.erase(found);
          else
            a.devices.push_back(id);
        });
        // setAnswers did not rebuild the page here, so the note on how many cameras the format
        // wants has to be renewed by hand.
        hint_->setText(QString::fromStdString(camerasNote(format_, answers_.devices)));
      });
  page->addWidget(chips_);
  auto* aerials = textLabel(QStringLiteral("Aerials"), DesignFont::headline(), DesignColor::primary(palette()));
  aerials->setContentsMargins(0, 16, 0, 0);
  page->addWidget(aerials);
  aerials_ = new FlowChips(
      chipsOf({"none", "own", "stock", "pilot"}, ShootAnswers::droneLabel),
      [this](const std::string& id) { return answers_.drone == id; },
      [this](const std::string& id) { setAnswers([&](ShootAnswers& a) { a.drone = id; }); });
  page->addWidget(aerials_);
}

void ShootQuestionnaire::addLengths(QVBoxLayout* page) {
  std::vector<std::pair<std::string, QString>> lengths;
  // The id of a chip is its whole number of seconds as text, such as "45", and is turned back into
  // a number when picked. The choices are multiples of 15, so nothing is lost on the way.
  for (const double seconds : lengthChoices(format_.defaultDurationS))
    lengths.emplace_back(fmt::format("{:.0f}", seconds), QString::fromStdString(formatWordedDuration(seconds)));
  chips_ = new FlowChips(
      lengths,
      [this](const std::string& id) {
        // Comparing the text alone would not do: a length of 44.6 is also printed as "45". The
        // second comparison, 45 against 44.6, keeps that chip off, so a chip is on only for
        // exactly its length.
        return answers_.seconds && fmt::format("{:.0f}", *answers_.seconds) == id && std::stod(id) == *answers_.seconds;
      },
      [this](const std::string& id) { setAnswers([&](ShootAnswers& a) { a.seconds = std::stod(id); }); });
  page->addWidget(chips_);
}

// The picture's shape, the teaser, and why the last plan could not be made.
void ShootQuestionnaire::addShape(QVBoxLayout* page) {
  chips_ = new FlowChips(
      {{"16:9", QStringLiteral("Landscape 16:9")}, {"9:16", QStringLiteral("Vertical 9:16")}},
      [this](const std::string& id) { return answers_.aspect == id; },
      [this](const std::string& id) { setAnswers([&](ShootAnswers& a) { a.aspect = id; }); });
  page->addWidget(chips_);
  auto* teaser = new QCheckBox(QStringLiteral("Also plan a 15 s teaser from the same shoot"));
  teaser->setObjectName(QStringLiteral("teaserToggle"));
  teaser->setFont(DesignFont::body());
  teaser->setChecked(answers_.teaser);
  connect(teaser, &QCheckBox::toggled, this, [this](bool on) { setAnswers([&](ShootAnswers& a) { a.teaser = on; }); });
  page->addWidget(teaser);
  // Set only after a plan has failed, and shown on this step because planning starts from here and
  // the step cannot change meanwhile.
  if (problem_) {
    auto* problem = textLabel(QString::fromStdString(*problem_), DesignFont::caption(), DesignColor::warning());
    problem->setObjectName(QStringLiteral("planProblem"));
    problem->setWordWrap(true);
    page->addWidget(problem);
  }
}

// The answers the current step asks for.
void ShootQuestionnaire::addStepFields(QVBoxLayout* page) {
  switch (step_) {
    case Step::product:
      page->addWidget(field(QStringLiteral("Product name"), true, false, &ShootAnswers::product));
      page->addWidget(field(QStringLiteral("What it does, in one line"), false, false, &ShootAnswers::oneLine));
      break;
    case Step::audience:
      page->addWidget(
          field(QStringLiteral("Founders shipping without a video team"), true, false, &ShootAnswers::audience));
      break;
    case Step::logo:
      addLogoChoice(page);
      break;
    case Step::backers:
      addBackers(page);
      break;
    case Step::url:
      page->addWidget(field(QStringLiteral("yourproduct.com"), true, true, &ShootAnswers::url));
      break;
    case Step::place:
      chips_ = new FlowChips(
          chipsOf({"couch", "office", "cafe", "street", "park", "landmark", "home"}, ShootAnswers::settingPhrase),
          [this](const std::string& id) { return answers_.setting == id; },
          [this](const std::string& id) { setAnswers([&](ShootAnswers& a) { a.setting = id; }); });
      page->addWidget(chips_);
      // Choosing a setting keeps the page, so a city half typed stays in its field.
      page->addWidget(field(QStringLiteral("City (optional)"), false, false, &ShootAnswers::city));
      break;
    case Step::people:
      addPeople(page);
      break;
    case Step::cameras:
      addCameras(page);
      break;
    case Step::length:
      addLengths(page);
      break;
    case Step::shape:
      addShape(page);
      break;
  }
}

void ShootQuestionnaire::buildPage() {
  if (page_) {
    // The old page is hidden at once, so two pages are never seen together, but deleted only
    // later. Many rebuilds start in a click on a widget of that very page, and deleting it there
    // would destroy the sender while its signal is still being handled.
    page_->hide();
    page_->deleteLater();
  }
  // Both point into the page just given up, and a step without chips would leave them dangling.
  chips_ = aerials_ = nullptr;
  page_ = new QWidget;
  page_->setObjectName(QStringLiteral("questionPage"));
  auto* outer = new QHBoxLayout(page_);
  outer->setContentsMargins(32, 32, 32, 32);
  auto* inner = new QWidget;
  inner->setMaximumWidth(kPageWidth);
  // Minimum and maximum are the same, so the column stays 560 wide and the stretches on both sides
  // keep it centred.
  inner->setMinimumWidth(kPageWidth);
  outer->addStretch(1);
  outer->addWidget(inner, 0, Qt::AlignVCenter);
  outer->addStretch(1);
  auto* page = new QVBoxLayout(inner);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(16);
  area_->addWidget(page_);

  // While planning there are no questions, so nothing on the page can change the answers handed to
  // the plan.
  if (planning_) {
    addPlanning(page);
    refreshFooter();
    return;
  }

  addHeading(page);
  addStepFields(page);
  page->addStretch(1);
  // The first text field takes the focus, so the person can type straight away. This also happens
  // on each rebuild of the same step: after a backer is added the cursor is in the first row.
  if (const auto fields = page_->findChildren<QLineEdit*>(); !fields.isEmpty()) fields.front()->setFocus();
  refreshFooter();
}

// Runs after every change of an answer, so it must not touch the page's fields. It brings Back,
// Next and the dots in line with step_, answers_ and planning_, the three things they depend on.
void ShootQuestionnaire::refreshFooter() {
  // Widgets made while the questions show appear at once, not on the next event.
  if (page_ && isVisible()) page_->show();
  const bool first = step_ == Step::product;
  back_->setEnabled(!first && !planning_);
  back_->setVisible(!first && !planning_);
  next_->setText(step_ == Step::shape ? QStringLiteral("Plan my shoot") : QStringLiteral("Next"));
  next_->setEnabled(canAdvance(step_, answers_) && !planning_);
  auto* layout = dots_->layout();
  // takeAt gives null once the layout is empty, which ends the loop. A layout item does not own
  // its widget, so both have to be deleted. The dots can go at once, unlike a page, since they
  // take no clicks and send no signal that could have led here.
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  auto* dots = new StepDots(static_cast<int>(step_));
  dots->setAccessibleName(QString::fromStdString(stepLabel(step_)));
  layout->addWidget(dots);
  if (isVisible()) dots->show();
}

bool ShootQuestionnaire::acceptDroppedLogo(const std::vector<std::filesystem::path>& files) {
  // Only the first file counts: if it is no logo the drop is refused, even when a later one would
  // do. A refusal leaves the answers untouched.
  if (files.empty() || !isLogoFile(files.front())) return false;
  const std::string path = files.front().string();
  // The page is rebuilt only on the logo step, where the tile has to show the new picture;
  // elsewhere the path is kept without disturbing what is on screen.
  setAnswers([&](ShootAnswers& a) { a.logo = path; }, step_ == Step::logo);
  return true;
}

void ShootQuestionnaire::chooseLogo() {
  if (!services_.chooseImage) return;
  const auto file = services_.chooseImage();
  // A cancelled choice and a file that is no logo end the same way: the earlier logo stays and no
  // message is shown.
  if (!file || !isLogoFile(*file)) return;
  const std::string path = file->string();
  setAnswers([&](ShootAnswers& a) { a.logo = path; }, true);
}

void ShootQuestionnaire::chooseBackerLogo(std::size_t index) {
  if (!services_.chooseImage) return;
  const auto file = services_.chooseImage();
  // The index is tested after the choice has been made, against the list as it is then, and not as
  // it was when the button was clicked.
  if (!file || !isLogoFile(*file) || index >= answers_.backers.size()) return;
  const std::string path = file->string();
  setAnswers([&](ShootAnswers& a) { a.backers[index].logo = path; }, true);
}

void ShootQuestionnaire::addBacker(const std::string& name) {
  setAnswers([&](ShootAnswers& a) { a.backers.push_back({name, std::nullopt}); }, true);
}

void ShootQuestionnaire::removeBacker(std::size_t index) {
  if (index >= answers_.backers.size()) return;
  // The backers behind the removed one move up: without the first of three, index 1 becomes 0. The
  // rows hold indexes, so the page has to be made again for them to fit.
  setAnswers([&](ShootAnswers& a) { a.backers.erase(a.backers.begin() + static_cast<std::ptrdiff_t>(index)); }, true);
}

void ShootQuestionnaire::dragEnterEvent(QDragEnterEvent* event) {
  // Drops are taken on the logo step alone. Whether the file will do is decided at the drop, not
  // while it is dragged over.
  if (step_ == Step::logo && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ShootQuestionnaire::dropEvent(QDropEvent* event) {
  std::vector<std::filesystem::path> files;
  // Addresses that are not local files are left out before the first file is picked, so a web link
  // ahead of a picture does not get the drop refused.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
  if (acceptDroppedLogo(files))
    event->acceptProposedAction();
  else
    event->ignore();
}

void ShootQuestionnaire::startPlanning() {
  // planning_ keeps a second click from starting a second plan while the first is under way.
  if (planning_ || !canAdvance(step_, answers_) || step_ != Step::shape) return;
  problem_.reset();
  // The tidied answers replace the person's own, so after a failure the steps show what was
  // planned with, without blank names. planning_ has to be set before buildPage, which chooses the
  // waiting page by it.
  answers_ = tidied(answers_);
  planning_ = true;
  buildPage();
  emit planningChanged();
  // The brand is asked for again rather than kept from the first showing, so the plan gets the
  // brand as it stands now.
  std::optional<CreatorBrand> memoryBrand = services_.brand ? services_.brand() : std::nullopt;
  // The plan is made and saved even when the questions go away meanwhile.
  [](QPointer<ShootQuestionnaire> self, DirectorModel* director, std::string formatID, ShootAnswers answers,
     std::optional<CreatorBrand> brand, std::function<void(const Shoot&)> planned) -> QCoro::Task<> {
    // Everything the coroutine needs comes in as a parameter and not as a capture: parameters live
    // in its frame, whereas captures would die with the lambda at the first suspension. self turns
    // null if the questions are destroyed meanwhile. The director is a plain pointer and has to
    // outlive the plan.
    std::optional<Shoot> saved;
    std::string failure;
    try {
      saved = co_await director->plan(formatID, std::move(answers), brand, DirectorModel::ModelLines{}, std::nullopt);
    } catch (const std::exception& error) {
      failure = error.what();
    }
    if (saved) {
      // The callback is called only while the questions still exist. planning_ stays set after
      // success, so the waiting page remains until the owner puts something else in its place, and
      // no second plan can be started from it.
      if (self && planned) planned(*saved);
      co_return;
    }
    if (!self) co_return;
    // The message and planning_ have to be set before buildPage: with planning_ still on it would
    // show the waiting page again, and addShape reads the message while the page is made. The
    // person is then back on the shape step and can try again.
    self->problem_ = failure;
    self->planning_ = false;
    self->buildPage();
    emit self->planningChanged();
  }(this, services_.director, format_.id, answers_, std::move(memoryBrand), planned_);
}

}  // namespace brevanto
