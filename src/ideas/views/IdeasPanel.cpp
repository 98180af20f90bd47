/*
 * Draws the ideas panel from its model and sends clicks back to it. The constructor builds the
 * lasting frame: header, body and footer. Each change in the model then leads to rebuild, which
 * throws away the current page, makes the requests or techniques page afresh and fits its list to
 * the space. Chips therefore hold no choice of their own; they are drawn from the model each time.
 * Both pages store their scroll area in list_, which fitList and setHeightLimit work on.
 */
#include "ideas/views/IdeasPanel.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>

#include "chatpanel/ComposerChip.h"
#include "design/DesignTokens.h"
#include "design/PressScale.h"
#include "design/ScrollAreas.h"
#include "design/SegmentedControl.h"
#include "design/Symbols.h"
#include "ideas/IdeaCatalog.h"

namespace brevanto {

namespace {

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* captionLabel(const QString& text, bool secondary, bool semibold = false) {
  auto* label = new QLabel(text);
  QFont font = DesignFont::caption();
  if (semibold) font.setWeight(QFont::DemiBold);
  label->setFont(font);
  label->setWordWrap(true);
  if (secondary) {
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, DesignColor::secondary(colours));
    label->setPalette(colours);
  }
  return label;
}

QWidget* clearWidget() {
  auto* widget = new QWidget;
  widget->setAutoFillBackground(false);
  return widget;
}

// A row of technique: its name and what it does beside its Use button, on a
// rounded tile.
class TechniqueRow : public QWidget {
 public:
  // Keeps a reference to the model for its click handler, so the model must outlive the row.
  TechniqueRow(const FilmTechnique& technique, const IdeasPanelModel& model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(captionLabel(qtext(technique.name), false, true));
    words->addWidget(captionLabel(qtext(technique.what), true));
    row->addLayout(words, 1);
    auto* use = new ComposerChip(qtext(IdeasPanelModel::kUse));
    use->setToolTip(qtext(technique.phrase));
    // Copied because the technique comes from a temporary list that is gone once the page has been
    // built, long before a click.
    const std::string phrase(technique.phrase);
    QObject::connect(use, &QAbstractButton::clicked, use, [&model, phrase] { model.pick(phrase); });
    row->addWidget(use, 0, Qt::AlignTop);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(tile, DesignColor::withOpacity(DesignColor::quaternary(palette()), 0.45));
  }
};

}  // namespace

IdeaPhraseButton::IdeaPhraseButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
  setText(text);
  setFont(DesignFont::caption());
  setCursor(Qt::PointingHandCursor);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Makes layouts ask heightForWidth, so that a long phrase gets taller as the panel gets narrower
  // instead of being cut off.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  scaleWhilePressed(this, scale_, 0.98);
}

// Measures the wrapped text in the width left after the padding on both sides, the gap of 8 and
// the arrow. The height of 10000 is just room to wrap in, and the floor of 1 keeps the rectangle
// valid when the button is narrower than its trimmings.
QRect IdeaPhraseButton::textRect(int width) const {
  const int textWidth = width - 2 * kHorizontalPadding - 8 - kSymbolSize;
  return QFontMetrics(font()).boundingRect(QRect(0, 0, std::max(1, textWidth), 10000), Qt::TextWordWrap | Qt::AlignLeft,
                                           text());
}

// Asks for the width that holds the text on one line. textRect takes off the same amounts that are
// added here, so a text 200 wide is measured at 200 again.
QSize IdeaPhraseButton::sizeHint() const {
  const int width = QFontMetrics(font()).horizontalAdvance(text()) + 2 * kHorizontalPadding + 8 + kSymbolSize;
  return {width, heightForWidth(width)};
}

int IdeaPhraseButton::heightForWidth(int width) const { return textRect(width).height() + 2 * kVerticalPadding; }

void IdeaPhraseButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Comes before the drawing so that tile, text and arrow shrink together while pressed.
  scaleAboutCentre(painter, rect(), scale_.value());
  QPainterPath tile;
  tile.addRoundedRect(QRectF(rect()), 8, 8);
  painter.fillPath(tile, DesignColor::withOpacity(DesignColor::quaternary(palette()), isDown() ? 0.9 : 0.45));
  // Must stay the same sum as in textRect. If the two differed, the text could wrap into more
  // lines than the height was measured for.
  const int textWidth = width() - 2 * kHorizontalPadding - 8 - kSymbolSize;
  painter.setPen(DesignColor::primary(palette()));
  painter.setFont(font());
  painter.drawText(QRect(kHorizontalPadding, kVerticalPadding, textWidth, height() - 2 * kVerticalPadding),
                   Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, text());
  const QPixmap arrow =
      Symbols::pixmap("arrow.down.left", kSymbolSize, DesignColor::tertiary(palette()), devicePixelRatioF());
  painter.drawPixmap(QPointF(width() - kHorizontalPadding - kSymbolSize, (height() - kSymbolSize) / 2.0), arrow);
}

IdeasPanel::IdeasPanel(IdeasPanelModel& model, QWidget* parent) : MaterialCard(parent), model_(model) {
  // Lets the panel itself take the focus, which the Escape shortcut below depends on.
  setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(this);
  column->setSpacing(8);

  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  // Without techniques there is no page switch, so pages_ stays null and a plain symbol and title
  // take its place.
  if (model_.offersTechniques()) {
    pages_ =
        new SegmentedControl({qtext(IdeasPanelModel::kRequestsSegment), qtext(IdeasPanelModel::kTechniquesSegment)});
    connect(pages_, &SegmentedControl::activated, this, [this](int index) { model_.setShowingTechniques(index == 1); });
    header->addWidget(pages_);
  } else {
    auto* symbol = new QLabel;
    symbol->setPixmap(
        Symbols::pixmap(IdeasPanelModel::kTitleSymbol, 16, DesignColor::primary(palette()), devicePixelRatioF()));
    auto* title = new QLabel(qtext(IdeasPanelModel::kTitle));
    title->setFont(DesignFont::headline());
    header->addWidget(symbol);
    header->addWidget(title);
  }
  header->addStretch();
  close_ = new PressButton("xmark", 10, 20);
  close_->setToolTip(qtext(IdeasPanelModel::kCloseTooltip));
  connect(close_, &QAbstractButton::clicked, this, [this] { model_.close(); });
  header->addWidget(close_);
  column->addLayout(header);

  body_ = new QVBoxLayout;
  body_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(body_);

  footer_ = captionLabel({}, true);
  column->addWidget(footer_);

  // Works only while the focus is on the panel or something inside it, so Escape elsewhere in the
  // window keeps its own meaning.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, [this] { model_.close(); });

  connect(&model_, &IdeasPanelModel::changed, this, &IdeasPanel::rebuild);
  rebuild();
}

// The width is fixed whatever the content. The shadow margins are added on top, so the visible
// card keeps the preferred width.
QSize IdeasPanel::sizeHint() const {
  const QSize natural = MaterialCard::sizeHint();
  const QMargins room = shadowMargins();
  return {kPreferredWidth + room.left() + room.right(), natural.height()};
}

// The order matters: the old page goes first, the new one sets list_ and enters the body, and only
// then can fitList measure it.
void IdeasPanel::rebuild() {
  if (pages_) pages_->setCurrentIndex(model_.showingTechniques() ? 1 : 0);
  if (page_) {
    // Out of the tree now, deleted once the click that led here has returned.
    body_->removeWidget(page_);
    page_->hide();
    // Cutting the parent link also hides the old page from findChildren, so tabs, phrases and
    // useButtons see only the new one.
    page_->setParent(nullptr);
    page_->deleteLater();
    page_ = nullptr;
  }
  page_ = model_.showingTechniques() ? techniquesPage() : requestsPage();
  body_->addWidget(page_);
  footer_->setText(qtext(model_.footer()));
  fitList();
}

// With no sections the tab strip is left out and the phrase list stays empty, but list_ is still
// set.
QWidget* IdeasPanel::requestsPage() {
  auto* page = clearWidget();
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  const IdeaSection* shown = model_.shownSection();
  if (!model_.sections().empty()) {
    auto* tabs = clearWidget();
    auto* row = new QHBoxLayout(tabs);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (const auto& section : model_.sections()) {
      auto* tab = new ComposerChip(QString::fromStdString(section.title), section.symbol);
      tab->setOn(shown && section.title == shown->title);
      // The handlers capture copies of the title and the phrase, so they don't depend on
      // references into the model's list.
      const std::string title = section.title;
      connect(tab, &QAbstractButton::clicked, this, [this, title] { model_.select(title); });
      row->addWidget(tab);
    }
    row->addStretch();
    auto* strip = new ClearScrollArea(Qt::Horizontal);
    strip->setWidget(tabs);
    strip->setFixedHeight(ComposerChip::kHeight);
    column->addWidget(strip);
  }
  auto* phrases = clearWidget();
  auto* list = new QVBoxLayout(phrases);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(4);
  if (shown)
    for (const auto& phrase : shown->phrases) {
      auto* button = new IdeaPhraseButton(QString::fromStdString(phrase));
      connect(button, &QAbstractButton::clicked, this, [this, phrase] { model_.pick(phrase); });
      list->addWidget(button);
    }
  list->addStretch();
  list_ = new ClearScrollArea(Qt::Vertical);
  list_->setWidget(phrases);
  column->addWidget(list_);
  return page;
}

// The category chips come from a fixed list, so they appear even when the chosen category has no
// techniques.
QWidget* IdeasPanel::techniquesPage() {
  auto* page = clearWidget();
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* categories = new QHBoxLayout;
  categories->setSpacing(4);
  for (const auto category : kTechniqueCategories) {
    auto* chip = new ComposerChip(qtext(category));
    chip->setOn(category == model_.techniqueCategory());
    connect(chip, &QAbstractButton::clicked, this, [this, category] { model_.chooseCategory(std::string(category)); });
    categories->addWidget(chip);
  }
  categories->addStretch();
  column->addLayout(categories);
  auto* rows = clearWidget();
  auto* list = new QVBoxLayout(rows);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(4);
  for (const auto& technique : model_.shownTechniques()) list->addWidget(new TechniqueRow(technique, model_));
  list->addStretch();
  list_ = new ClearScrollArea(Qt::Vertical);
  list_->setWidget(rows);
  column->addWidget(list_);
  return page;
}

void IdeasPanel::fitList() {
  if (!list_ || !list_->widget()) return;
  // The list is as tall as its rows up to the limit, and scrolls beyond it; the
  // card never grows past that.
  const int width =
      std::max(1, list_->viewport()->width() > 50 ? list_->viewport()->width() : kPreferredWidth - 2 * look().padding);
  QWidget* rows = list_->widget();
  const int natural =
      rows->layout()->hasHeightForWidth() ? rows->layout()->totalHeightForWidth(width) : rows->sizeHint().height();
  // The smallest of three wins. Rows needing 340 with room for 200 get 200 and scroll, if the
  // fixed limit is no lower; rows needing 90 get 90.
  list_->setFixedHeight(std::min({kListHeightLimit, listRoom_, natural}));
}

// For example, a card asking for 400 with a list of 250 needs 150 for the rest, so a limit of 300
// leaves the list 150. The room never drops below kSmallestList, even if the card then exceeds the
// limit.
void IdeasPanel::setHeightLimit(int height) {
  // What the card needs besides its list stays; the list gives up the rest.
  const int chrome = sizeHint().height() - (list_ ? list_->height() : 0);
  const int room = std::max(kSmallestList, height - chrome);
  if (room == listRoom_) return;
  listRoom_ = room;
  fitList();
}

void IdeasPanel::resizeEvent(QResizeEvent* event) {
  MaterialCard::resizeEvent(event);
  // A new width can change how the rows wrap, and with it the height they need.
  fitList();
}

// Gives the section chips on the requests page and the category chips on the techniques page. Use
// buttons are chips as well and are told apart by their text.
QList<ComposerChip*> IdeasPanel::tabs() const {
  QList<ComposerChip*> out;
  for (auto* chip : findChildren<ComposerChip*>())
    if (chip->text() != qtext(IdeasPanelModel::kUse) && !chip->isHidden()) out.push_back(chip);
  return out;
}

QList<IdeaPhraseButton*> IdeasPanel::phrases() const { return findChildren<IdeaPhraseButton*>(); }

// Empty while the requests page is shown, since only technique rows have these buttons.
QList<QAbstractButton*> IdeasPanel::useButtons() const {
  QList<QAbstractButton*> out;
  for (auto* chip : findChildren<ComposerChip*>())
    if (chip->text() == qtext(IdeasPanelModel::kUse)) out.push_back(chip);
  return out;
}

}  // namespace brevanto
