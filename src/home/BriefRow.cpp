/*
 * Lays out the controls under the composer and keeps them in step with HomeModel, which holds the
 * state. The Archive and Camera chips and the format, length and shape menus copy the brief,
 * change one field and hand it back through setBrief(); a direction goes through pickDirection().
 * The model's signals then lead to refresh(), which sets the labels, the on states and the send
 * and stop buttons from the model. As new labels change the width needed, refresh() ends by
 * choosing between the full and compact forms, and resizeEvent() makes the same choice.
 */
#include "home/BriefRow.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "app/Dictation.h"
#include "assistant/chat/ChatModel.h"
#include "chatpanel/ComposerChip.h"
#include "design/DesignTokens.h"
#include "design/PressScale.h"
#include "design/Symbols.h"
#include "foundation/Text.h"
#include "home/HomeModel.h"
#include "ideas/views/IdeasButton.h"
#include "model/directions/CustomDirections.h"

namespace brevanto {

namespace {

constexpr int kGap = 8;

// The length is passed along because a string_view need not end in a null character.
QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// An aspect other than the two tested gets the landscape rectangle. The views point at literals,
// so they outlive the argument.
std::string_view shapeSymbol(const std::string& aspect) {
  if (aspect == "9:16") return "rectangle.portrait";
  if (aspect == "1:1") return "square";
  return "rectangle";
}

// popup() returns at once, unlike exec(), so the click handler does not wait for a choice. The
// menu opens 2 below the chip's lower left corner.
void popUnder(QWidget* chip, QMenu* menu) { menu->popup(chip->mapToGlobal(QPoint(0, chip->height() + 2))); }

}  // namespace

RoundButton::RoundButton(QWidget* parent) : QAbstractButton(parent) {
  setFixedSize(kSide, kSide);
  setCursor(Qt::PointingHandCursor);
}

void RoundButton::setLook(std::string symbol, int symbolSize, QColor fill, QColor ink) {
  symbol_ = std::move(symbol);
  symbolSize_ = symbolSize;
  fill_ = fill;
  ink_ = ink;
  update();
}

void RoundButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Scales the painter before anything is drawn, so the circle and its symbol shrink together,
  // from 26 to 23.4 across.
  if (isDown()) scaleAboutCentre(painter, rect(), 0.9);
  QPainterPath circle;
  circle.addEllipse(QRectF(rect()));
  painter.fillPath(circle, fill_);
  const QPixmap symbol = Symbols::pixmap(symbol_, symbolSize_, ink_, devicePixelRatioF());
  // Worked out in fractions: a symbol of 13 in the 26 wide button starts at 6.5.
  painter.drawPixmap(QPointF((width() - symbolSize_) / 2.0, (height() - symbolSize_) / 2.0), symbol);
}

BriefRow::BriefRow(HomeModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("briefRow"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kGap);
  ideas_ = new IdeasButton(true);
  row->addWidget(ideas_);
  // The chip is made without a parent; adding it to the layout installed on this row makes the row
  // its parent and owner.
  const auto chip = [&](const char* name, const char* label, const char* symbol, const char* help) {
    auto* c = new ComposerChip(QString::fromUtf8(label), symbol);
    c->setObjectName(QString::fromUtf8(name));
    c->setToolTip(QString::fromUtf8(help));
    row->addWidget(c);
    return c;
  };
  direction_ =
      chip("directionChip", "Direction", "wand.and.stars", "The kind of video: sets length, shape, pace and beats");
  format_ = chip("formatChip", "Format", "text.book.closed", "How the story is told: Auto lets the assistant pick");
  // No help text yet, since refresh() chooses it by the format.
  archive_ = chip("archiveChip", "Archive", "film.stack", "");
  length_ = chip("lengthChip", "60 s", Symbols::exists("timer") ? "timer" : "clock.arrow.circlepath",
                 "How long the video should be");
  shape_ = chip("shapeChip", "16:9", "rectangle", "The video's shape");
  camera_ = chip("cameraChip", "Camera", "video", "Plan for your camera in the shot");
  brand_ = new QLabel;
  brand_->setObjectName(QStringLiteral("brandChip"));
  brand_->setFont(DesignFont::system(11, QFont::Medium));
  brand_->setFixedHeight(24);
  brand_->setContentsMargins(8, 0, 8, 0);
  brand_->setToolTip(QStringLiteral("Your saved brand's colours and font apply to graphics"));
  // HexArgb keeps the alpha in the colour's name. The plain form would drop it and turn the 0.07
  // tint solid.
  brand_->setStyleSheet(QStringLiteral("QLabel { border-radius: 12px; background: %1; color: %2; }")
                            .arg(DesignColor::withOpacity(DesignColor::primary(palette()), 0.07).name(QColor::HexArgb),
                                 DesignColor::secondary(palette()).name(QColor::HexArgb)));
  row->addWidget(brand_);
  row->addStretch(1);
  dictation_ = chip("dictationChip", "", "mic", "Talk instead of typing (stays on this computer)");
  stop_ = new RoundButton;
  stop_->setObjectName(QStringLiteral("stop"));
  stop_->setToolTip(QStringLiteral("Stop"));
  row->addWidget(stop_);
  send_ = new RoundButton;
  send_->setObjectName(QStringLiteral("send"));
  row->addWidget(send_);

  directionMenu_ = new QMenu(this);
  formatMenu_ = new QMenu(this);
  lengthMenu_ = new QMenu(this);
  shapeMenu_ = new QMenu(this);
  // The clicks below just pop the menus up; their rows come from these slots, so a menu is empty
  // until it first opens or rebuildMenus() runs.
  connect(directionMenu_, &QMenu::aboutToShow, this, &BriefRow::rebuildDirectionMenu);
  connect(formatMenu_, &QMenu::aboutToShow, this, &BriefRow::rebuildFormatMenu);
  connect(lengthMenu_, &QMenu::aboutToShow, this, &BriefRow::rebuildLengthMenu);
  connect(shapeMenu_, &QMenu::aboutToShow, this, &BriefRow::rebuildShapeMenu);
  connect(direction_, &QAbstractButton::clicked, this, [this] { popUnder(direction_, directionMenu_); });
  connect(format_, &QAbstractButton::clicked, this, [this] { popUnder(format_, formatMenu_); });
  connect(length_, &QAbstractButton::clicked, this, [this] { popUnder(length_, lengthMenu_); });
  connect(shape_, &QAbstractButton::clicked, this, [this] { popUnder(shape_, shapeMenu_); });
  connect(archive_, &QAbstractButton::clicked, this, [this] {
    // Works on a copy and hands it back whole. The chip is not touched here: it turns on or off
    // when briefChanged brings refresh() round.
    HomeBrief brief = model_.brief();
    brief.archive = !brief.archive;
    model_.setBrief(std::move(brief));
  });
  connect(camera_, &QAbstractButton::clicked, this, [this] {
    HomeBrief brief = model_.brief();
    brief.cameraOn = !brief.cameraOn;
    model_.setBrief(std::move(brief));
  });
  connect(dictation_, &QAbstractButton::clicked, this, [this] {
    // Asks the dictation itself and not the chip's look, so a click acts on what is happening at
    // that moment.
    if (model_.dictation().isListening())
      model_.dictation().stop();
    else
      model_.startDictation();
  });
  connect(send_, &QAbstractButton::clicked, &model_, &HomeModel::sendDraft);
  // Looks the chat up at the time of the click. The model can change its chat, and a direct
  // connection would stay with the one present at construction.
  connect(stop_, &QAbstractButton::clicked, this, [this] { model_.chat().stop(); });
  connect(&model_, &HomeModel::briefChanged, this, &BriefRow::refresh);
  connect(&model_, &HomeModel::draftChanged, this, &BriefRow::refresh);
  connect(&model_, &HomeModel::chatChanged, this, &BriefRow::followChat);
  connect(&model_.dictation(), &Dictation::listeningChanged, this, &BriefRow::refresh);
  // Also gives the row its first refresh(), so it has to follow the creation of the widgets.
  followChat();
}

// Moves the working signal over to the model's present chat. Without the disconnect, an earlier
// chat that still lives would go on refreshing the row, and following the same chat twice would
// refresh it twice per change.
void BriefRow::followChat() {
  for (const auto& link : chatLinks_) disconnect(link);
  chatLinks_ = {connect(&model_.chat(), &ChatModel::isWorkingChanged, this, &BriefRow::refresh)};
  refresh();
}

void BriefRow::refresh() {
  const HomeBrief& brief = model_.brief();
  direction_->setText(brief.direction ? QString::fromStdString(brief.direction->title) : QStringLiteral("Direction"));
  direction_->setOn(brief.direction.has_value());
  format_->setText(brief.format ? QString::fromStdString(brief.format->title) : QStringLiteral("Format"));
  format_->setOn(brief.format.has_value());
  // This format locks the Archive chip: it is disabled, its help text says why, and its look comes
  // from archiveOn() instead of the plain archive field that a click flips.
  const bool foundFootage = brief.format && brief.format->id == "archive";
  archive_->setOn(brief.archiveOn());
  archive_->setEnabled(!foundFootage);
  archive_->setToolTip(foundFootage ? QStringLiteral("Found footage always uses archive shots")
                                    : QStringLiteral("Plan public-domain archive shots (old films) into the script, "
                                                     "placed over their lines after you record"));
  length_->setText(QString::fromStdString(brief.length.text()));
  shape_->setText(QString::fromStdString(brief.aspect));
  shape_->setSymbol(std::string(shapeSymbol(brief.aspect)));
  camera_->setOn(brief.cameraOn);
  brand_->setText(brief.brandName ? QString::fromStdString(*brief.brandName) : QString());
  // The same condition as in setCompact(), which does nothing when the form stays as it was; a
  // brand that comes or goes is therefore handled here.
  brand_->setVisible(brief.brandName.has_value() && !compact_);

  const bool listening = model_.dictation().isListening();
  dictation_->setSymbol(listening ? "waveform" : "mic");
  dictation_->setOn(listening);
  dictation_->setToolTip(listening ? QStringLiteral("Stop talking")
                                   : QStringLiteral("Talk instead of typing (stays on this computer)"));

  const bool working = model_.chat().isWorking();
  // An attachment counts as content, so a draft of nothing but spaces can still be sent with one.
  const bool blank = trimWhitespace(model_.draft()).empty() && model_.chat().composerAttachments().empty();
  // One of the two buttons shows at a time. Working with a blank box gives stop; working with
  // content gives send in its steering look; an idle assistant gives send, disabled while the box
  // is blank.
  stop_->setVisible(working && blank);
  send_->setVisible(!(working && blank));
  stop_->setLook("stop.fill", 10, DesignColor::primary(palette()), palette().color(QPalette::Window));
  if (blank)
    send_->setLook(working ? "arrow.turn.down.right" : "arrow.up", 13,
                   DesignColor::withOpacity(DesignColor::primary(palette()), 0.12), DesignColor::secondary(palette()));
  else
    send_->setLook(working ? "arrow.turn.down.right" : "arrow.up", 13, DesignColor::accent(palette()), Qt::white);
  send_->setEnabled(!blank);
  send_->setToolTip(text(working ? kSteerHelp : kSendHelp));
  // The labels change the row's width: the form that fits is chosen again.
  setCompact(fullWidth() > width() && width() > 0);
}

// Answers for the full form even while the compact one shows. Were the compact width measured
// instead, the row would seem to fit, widen, overflow and shrink again on successive refreshes.
int BriefRow::fullWidth() const {
  // The full form: every chip with its label, the brand when there is one.
  int total = 0, count = 0;
  for (ComposerChip* c :
       {static_cast<ComposerChip*>(ideas_), direction_, format_, archive_, length_, shape_, camera_, dictation_}) {
    QFontMetrics metrics(c->font());
    int w = c->sizeHint().width();
    // In the compact form these two have no text, so their size hints lack the label and the gap
    // beside the symbol; both are added back.
    if (compact_ && (c == ideas_ || c == camera_))
      w += metrics.horizontalAdvance(c == ideas_ ? QStringLiteral("Ideas") : QStringLiteral("Camera")) +
           ComposerChip::kGap;
    total += w;
    ++count;
  }
  // Asks the model and not the label's visibility, since the compact form hides a brand that the
  // full form would need room for.
  if (model_.brief().brandName) {
    total += brand_->sizeHint().width();
    ++count;
  }
  // One button's width, because send and stop do not show together.
  total += RoundButton::kSide;
  // The round button closes the row, so there are as many gaps as counted items: eight chips and a
  // brand give 9 * 8 = 72.
  return total + count * kGap;
}

void BriefRow::setCompact(bool compact) {
  if (compact == compact_) {
    return;
  }
  compact_ = compact;
  ideas_->setText(compact ? QString() : QStringLiteral("Ideas"));
  camera_->setText(compact ? QString() : QStringLiteral("Camera"));
  brand_->setVisible(model_.brief().brandName.has_value() && !compact_);
  // Tells the layout that the size hints changed, so it places the row's items again.
  for (QWidget* w : {static_cast<QWidget*>(ideas_), static_cast<QWidget*>(camera_)}) w->updateGeometry();
}

// A width of 0 lets a parent layout make the row narrower than its chips. With the layout's own
// minimum the row would be held at the width of its current form, and the compact one would not
// get its turn.
QSize BriefRow::minimumSizeHint() const { return {0, ComposerChip::kHeight}; }

void BriefRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  setCompact(fullWidth() > width());
}

void BriefRow::rebuildMenus() {
  rebuildDirectionMenu();
  rebuildFormatMenu();
  rebuildLengthMenu();
  rebuildShapeMenu();
}

void BriefRow::rebuildDirectionMenu() {
  directionMenu_->clear();
  // Read as the menu opens: an edited directions file shows at the next opening.
  const auto directions = ReferenceAnalyzer::allDirections(model_.directionsFile());
  const auto& chosen = model_.brief().direction;
  for (const auto& d : directions) {
    QAction* row = directionMenu_->addAction(QString::fromStdString(d.title));
    row->setCheckable(true);
    // Compared by id, so a direction whose title or other fields were edited since it was picked
    // keeps its check.
    row->setChecked(chosen && chosen->id == d.id);
    // Captures the direction by value, as the list it comes from is gone by the time a row is
    // clicked.
    connect(row, &QAction::triggered, this, [this, d] { model_.pickDirection(d); });
  }
}

void BriefRow::rebuildFormatMenu() {
  formatMenu_->clear();
  auto* group = new QActionGroup(formatMenu_);
  const auto& chosen = model_.brief().format;
  // Auto stands for a brief without a format, so it is checked when there is none and picking it
  // resets the field.
  QAction* automatic = formatMenu_->addAction(QStringLiteral("Auto"));
  automatic->setCheckable(true);
  automatic->setChecked(!chosen);
  group->addAction(automatic);
  connect(automatic, &QAction::triggered, this, [this] {
    HomeBrief brief = model_.brief();
    brief.format.reset();
    model_.setBrief(std::move(brief));
  });
  formatMenu_->addSeparator();
  for (const auto& f : ScriptFormat::all()) {
    QAction* row = formatMenu_->addAction(QString::fromStdString(f.title + " · " + f.bestFor));
    row->setCheckable(true);
    // An empty optional compares unequal to a value, so with Auto in force no format row is
    // checked.
    row->setChecked(chosen == f);
    group->addAction(row);
    connect(row, &QAction::triggered, this, [this, f] {
      HomeBrief brief = model_.brief();
      brief.format = f;
      model_.setBrief(std::move(brief));
    });
  }
}

void BriefRow::rebuildLengthMenu() {
  lengthMenu_->clear();
  auto* group = new QActionGroup(lengthMenu_);
  std::vector<HomeLength> rows = HomeLength::choices();
  const HomeLength current = model_.brief().length;
  // The brief can hold a length outside the standard choices. It is then added as the last row, so
  // that the menu has a checked row for it.
  if (std::ranges::find(rows, current) == rows.end()) rows.push_back(current);
  for (const auto& length : rows) {
    QAction* row = lengthMenu_->addAction(QString::fromStdString(length.text()));
    row->setCheckable(true);
    row->setChecked(length == current);
    group->addAction(row);
    connect(row, &QAction::triggered, this, [this, length] {
      HomeBrief brief = model_.brief();
      brief.length = length;
      model_.setBrief(std::move(brief));
    });
  }
}

void BriefRow::rebuildShapeMenu() {
  shapeMenu_->clear();
  auto* group = new QActionGroup(shapeMenu_);
  for (const auto& [title, aspect] :
       {std::pair{"Landscape 16:9", "16:9"}, std::pair{"Vertical 9:16", "9:16"}, std::pair{"Square 1:1", "1:1"}}) {
    QAction* row = shapeMenu_->addAction(QString::fromUtf8(title));
    row->setCheckable(true);
    // A std::string on the left makes this a comparison of text, not of pointers.
    row->setChecked(model_.brief().aspect == aspect);
    group->addAction(row);
    // aspect is a pointer to a string literal, so keeping it past the loop is fine.
    connect(row, &QAction::triggered, this, [this, aspect] {
      HomeBrief brief = model_.brief();
      brief.aspect = aspect;
      model_.setBrief(std::move(brief));
    });
  }
}

}  // namespace brevanto
