/*
 * Draws clickable cards from the voiceover model and sends clicks back to it. The shared base card
 * paints the frame, selection, dimming and press scale, then hands the inner rectangle to each
 * card's own content painting. A click only writes the engine or voice into the model; the cards
 * change when refresh() reads the model again, so a model change has to be followed by refresh()
 * to show. The engine row keeps its cards for life, while the gallery rebuilds its cards when the
 * list of voices differs and moves them between columns as its width changes.
 */
#include "editor/VoiceoverCards.h"

#include <algorithm>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "design/DesignTokens.h"
#include "design/PressScale.h"
#include "design/Symbols.h"
#include "voice/VoiceoverModel.h"

namespace brevanto {

namespace {

// Passes the length explicitly because a string_view need not end in a null character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

constexpr double kPadX = 12, kPadY = 8;

}  // namespace

CardPress::CardPress(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  // Tab reaches the card, but clicking it does not take the keyboard focus from another widget.
  setFocusPolicy(Qt::TabFocus);
  scaleWhilePressed(this, scale_, kPressedScale);
}

void CardPress::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  // Selection is otherwise shown by colour alone, so assistive tools get it in words.
  setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
  update();
}

// Changes only the opacity in paintEvent; a dimmed card still takes clicks.
void CardPress::setDimmed(bool dimmed) {
  if (dimmed_ == dimmed) return;
  dimmed_ = dimmed;
  update();
}

// Order matters: opacity and scale are set on the painter before anything is drawn, so the frame
// and the subclass's content fade and shrink together.
void CardPress::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(dimmed_ ? 0.55 : 1.0);
  // Half of the widest pen (1.5) on each side, so the selected outline is not cut off at the
  // widget's edge.
  const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
  scaleAboutCentre(p, r, scale_.value());
  QPainterPath shape;
  shape.addRoundedRect(r, kRadius, kRadius);
  const QPalette& pal = palette();
  p.fillPath(shape, selected_ ? DesignColor::withOpacity(DesignColor::accent(pal), 0.10)
                              : DesignColor::withOpacity(DesignColor::primary(pal), 0.04));
  p.setPen(QPen(selected_ ? DesignColor::accent(pal) : DesignColor::withOpacity(DesignColor::primary(pal), 0.08),
                selected_ ? 1.5 : 1.0));
  p.drawPath(shape);
  paintContent(p, r.adjusted(kPadX, kPadY, -kPadX, -kPadY));
}

// ---- engine cards -------------------------------------------------------------------

std::string_view EngineCard::symbol(VoiceoverEngine engine) {
  switch (engine) {
    case VoiceoverEngine::open:
      return "cpu";
    case VoiceoverEngine::mac:
      return "display";
    case VoiceoverEngine::elevenLabs:
      return "waveform";
    case VoiceoverEngine::sarvam:
      return "character.bubble";
  }
  // Reached only by a value outside the cases above.
  return "waveform";
}

std::string_view EngineCard::line(VoiceoverEngine engine) {
  switch (engine) {
    case VoiceoverEngine::open:
      return "VoxCPM2 on your GPU";
    case VoiceoverEngine::mac:
      return "System voices, offline";
    case VoiceoverEngine::elevenLabs:
      return "Premium voices";
    case VoiceoverEngine::sarvam:
      return "Indian languages";
  }
  return "";
}

EngineCard::EngineCard(VoiceoverEngine engine, QWidget* parent) : CardPress(parent), engine_(engine) {
  setObjectName(QStringLiteral("engine-") + qs(rawValue(engine)));
  setFixedWidth(kWidth);
  setText(qs(title(engine)));
}

// A status replaces price and time altogether, and even an empty one counts, since only its
// presence is tested. Without one, price "A" and time "B" show as "A · B" but are read out as "A,
// B".
void EngineCard::setLines(std::optional<std::string> status, std::string price, std::string time) {
  hasStatus_ = status.has_value();
  status_ = status ? QString::fromStdString(*status) : QString::fromStdString(price + " \u00B7 " + time);
  setAccessibleName(qs(title(engine_)) + QStringLiteral(", ") +
                    (status ? status_ : QString::fromStdString(price + ", " + time)));
  update();
}

// One title line and two small lines, 3 between each pair (6), the padding above and below (16),
// and 2 for the frame's inset of 0.75 at top and bottom, rounded up. Change it together with the
// steps of y in paintContent.
QSize EngineCard::sizeHint() const {
  const int h = QFontMetrics(DesignFont::system(13, QFont::DemiBold)).height() +
                2 * QFontMetrics(DesignFont::system(11, QFont::Medium)).height() + 6 + 2 * int(kPadY) + 2;
  return {kWidth, h};
}

void EngineCard::paintContent(QPainter& p, const QRectF& content) {
  const QPalette& pal = palette();
  const QColor head = isSelected() ? DesignColor::accent(pal) : DesignColor::primary(pal);
  const QFont titleFont = DesignFont::system(13, QFont::DemiBold);
  const QFontMetrics tm(titleFont);
  double y = content.top();
  const QPixmap icon = Symbols::pixmap(symbol(engine_), 12, head, devicePixelRatioF());
  // The 12-high icon is centred on the title line; the title starts at 16, which leaves 4 between
  // them.
  p.drawPixmap(QPointF(content.left(), y + (tm.height() - 12) / 2.0), icon);
  p.setFont(titleFont);
  p.setPen(head);
  p.drawText(QRectF(content.left() + 16, y, content.width() - 16, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
             text());
  y += tm.height() + 3;
  const QFont small = DesignFont::system(11, QFont::Normal);
  const QFontMetrics sm(small);
  p.setFont(small);
  p.setPen(DesignColor::secondary(pal));
  p.drawText(QRectF(content.left(), y, content.width(), sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
             sm.elidedText(qs(line(engine_)), Qt::ElideRight, int(content.width())));
  y += sm.height() + 3;
  const QFont status = DesignFont::digits(11, QFont::Medium);
  p.setFont(status);
  p.setPen(hasStatus_ ? DesignColor::tertiary(pal) : DesignColor::primary(pal));
  p.drawText(QRectF(content.left(), y, content.width(), sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(status).elidedText(status_, Qt::ElideRight, int(content.width())));
}

EngineCards::EngineCards(std::shared_ptr<VoiceoverModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
  setObjectName(QStringLiteral("engineCards"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  for (const VoiceoverEngine engine : kVoiceoverEngines) {
    auto* card = new EngineCard(engine, this);
    // Captures the engine by value, because the loop variable is gone by the time of a click.
    connect(card, &QAbstractButton::clicked, this, [this, engine] { model_->setEngine(engine); });
    row->addWidget(card);
    cards_.push_back(card);
  }
  row->addStretch(1);
  refresh();
}

// Selection, dimming and the third line are set independently: an engine that lacks the language
// is dimmed yet can still be the selected one.
void EngineCards::refresh() {
  for (EngineCard* card : cards_) {
    const VoiceoverEngine e = card->engine();
    const VoiceoverEstimate estimate = model_->estimate(e);
    card->setSelected(model_->engine() == e);
    card->setDimmed(!supports(e, model_->language().code));
    card->setLines(model_->engineStatus(e), estimate.priceLabel(), estimate.timeLabel());
  }
}

// ---- voice gallery -------------------------------------------------------------------

VoiceCard::VoiceCard(VoiceChoice voice, QWidget* parent) : CardPress(parent), voice_(std::move(voice)) {
  setObjectName(QStringLiteral("voice-") + QString::fromStdString(voice_.id));
  setText(QString::fromStdString(voice_.name));
  setAccessibleName(QString::fromStdString(voice_.name + ": " + voice_.sample));
  setMinimumHeight(kMinimumHeight);
  setMinimumWidth(190);
  setMaximumWidth(240);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The height depends on how the sample wraps, so the layout has to ask heightForWidth for the
  // width it really gives.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QSize VoiceCard::sizeHint() const { return {232, heightForWidth(232)}; }

// Name line, a gap of 2, up to two sample lines, padding of 16 and 2 for the frame, but at least
// kMinimumHeight. With a name line of 16 and sample lines of 14, a two-line sample gives 16 + 2 +
// 28 + 16 + 2 = 64; an empty sample gives 36, raised to 52.
int VoiceCard::heightForWidth(int width) const {
  const QFontMetrics name(DesignFont::system(13, QFont::DemiBold));
  const QFontMetrics sample(DesignFont::system(11, QFont::Normal));
  // Kept at 1 or more, so a width below the padding still gives a usable rectangle.
  const int inner = std::max(1, width - 2 * int(kPadX));
  const QRect two = sample.boundingRect(QRect(0, 0, inner, sample.height() * 2), Qt::TextWordWrap,
                                        QString::fromStdString(voice_.sample));
  const int sampleHeight = voice_.sample.empty() ? 0 : std::min(two.height(), sample.height() * 2);
  return std::max(kMinimumHeight, name.height() + 2 + sampleHeight + 2 * int(kPadY) + 2);
}

void VoiceCard::paintContent(QPainter& p, const QRectF& content) {
  const QPalette& pal = palette();
  const QFont nameFont = DesignFont::system(13, QFont::DemiBold);
  const QFontMetrics nm(nameFont);
  double pillWidth = 0;
  const QFont pillFont = DesignFont::system(11, QFont::Medium);
  const QFontMetrics pm(pillFont);
  // Text plus 7 of padding at either end, plus the gap of 4 before the pill. If "You" is 22 wide,
  // 40 is reserved and the pill itself is 36.
  if (voice_.isMine) pillWidth = pm.horizontalAdvance(QStringLiteral("You")) + 14 + 4;
  p.setFont(nameFont);
  p.setPen(DesignColor::primary(pal));
  // Shortened by the pill's share first, so a long name still leaves room for the pill right after
  // it.
  const QString name = nm.elidedText(text(), Qt::ElideRight, int(content.width() - pillWidth));
  p.drawText(QRectF(content.left(), content.top(), content.width(), nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
             name);
  if (voice_.isMine) {
    const QRectF pill(content.left() + nm.horizontalAdvance(name) + 4,
                      content.top() + (nm.height() - pm.height() - 4) / 2.0, pillWidth - 4, pm.height() + 4);
    QPainterPath capsule;
    capsule.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    p.fillPath(capsule, DesignColor::withOpacity(DesignColor::accent(pal), 0.14));
    p.setFont(pillFont);
    p.setPen(DesignColor::accent(pal));
    p.drawText(pill, Qt::AlignCenter, QStringLiteral("You"));
  }
  const QFont sampleFont = DesignFont::system(11, QFont::Normal);
  const QFontMetrics sm(sampleFont);
  p.setFont(sampleFont);
  p.setPen(DesignColor::secondary(pal));
  const QRectF area(content.left(), content.top() + nm.height() + 2, content.width(), sm.height() * 2);
  // At most two lines; the second is cut with an ellipsis.
  const QString sample = QString::fromStdString(voice_.sample);
  // The measured rectangle may grow below the area, so its height tells whether the wrapped sample
  // needs more than two lines.
  const QRect fits = sm.boundingRect(area.toRect(), Qt::TextWordWrap, sample);
  if (fits.height() <= sm.height() * 2) {
    p.drawText(area, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, sample);
  } else {
    // Find the words that fill the first line, then elide the rest onto the second.
    const QStringList words = sample.split(' ');
    QString first;
    // Ends as the number of words on the first line, so it is declared outside the loop: if the
    // third word overflows, it is 2 and the rest starts at that word.
    int used = 0;
    for (; used < words.size(); ++used) {
      const QString next = first.isEmpty() ? words[used] : first + ' ' + words[used];
      if (sm.horizontalAdvance(next) > area.width()) break;
      first = next;
    }
    const QString rest = words.mid(used).join(' ');
    p.drawText(QRectF(area.left(), area.top(), area.width(), sm.height()), Qt::AlignLeft | Qt::AlignVCenter, first);
    p.drawText(QRectF(area.left(), area.top() + sm.height(), area.width(), sm.height()),
               Qt::AlignLeft | Qt::AlignVCenter, sm.elidedText(rest, Qt::ElideRight, int(area.width())));
  }
}

VoiceGallery::VoiceGallery(std::shared_ptr<VoiceoverModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
  setObjectName(QStringLiteral("voiceGallery"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  // Caps the grid at kWidth, while the stretch beside it takes the spare width and keeps the cards
  // at the left.
  auto* holder = new QWidget(this);
  holder->setMaximumWidth(kWidth);
  // The columns follow the width (resizeEvent), so the grid does not hold the
  // gallery as wide as its columns are now.
  holder->setMinimumWidth(kNarrowestCard);
  holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  grid_ = new QGridLayout(holder);
  // Three columns need 3 * 190 + 2 * 8 = 586; imposed as a minimum, that would keep the gallery
  // from shrinking to two.
  grid_->setSizeConstraint(QLayout::SetNoConstraint);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setHorizontalSpacing(kSpacing);
  grid_->setVerticalSpacing(kSpacing);
  grid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* leading = new QHBoxLayout;
  leading->setContentsMargins(0, 0, 0, 0);
  leading->addWidget(holder);
  leading->addStretch(1);
  column->addLayout(leading);
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("voiceMessage"));
  message_->setWordWrap(true);
  message_->setMinimumWidth(kWidth - 120);
  message_->setFont(DesignFont::caption());
  QPalette secondary = message_->palette();
  secondary.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
  message_->setPalette(secondary);
  column->addWidget(message_);
  refresh();
}

// Each column takes 190 + 8, and the added spacing makes up for the last one having no gap after
// it. A width of 586 gives 594 / 198 = 3, while 585 gives 2; a width too small for one card still
// gives 1.
int VoiceGallery::columnsFor(int width) {
  return std::clamp((std::min(width, kWidth) + kSpacing) / (kNarrowestCard + kSpacing), 1, 3);
}

// Takes every card out before placing it again, so none keeps its old cell. Cells fill row by row:
// with three columns, index 4 lands in row 1, column 1.
void VoiceGallery::placeCards() {
  for (VoiceCard* card : cards_) grid_->removeWidget(card);
  for (std::size_t i = 0; i < cards_.size(); ++i) grid_->addWidget(cards_[i], int(i) / columns_, int(i) % columns_);
}

void VoiceGallery::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int columns = columnsFor(width());
  // Most resizes keep the count, and the grid then stretches the cards without being refilled.
  if (columns == columns_) return;
  columns_ = columns;
  placeCards();
}

// For ElevenLabs an empty list means loading when a key is stored and a missing key otherwise. The
// computer's voices name the language, as in "No voice for Hindi on this computer yet."
std::string VoiceGallery::emptyMessage(const VoiceoverModel& model) {
  switch (model.engine()) {
    case VoiceoverEngine::elevenLabs:
      return model.keys().elevenLabs ? kLoadingElevenLabs : kNoElevenLabsKey;
    case VoiceoverEngine::mac:
      return "No voice for " + model.language().name + kNoComputerVoice;
    case VoiceoverEngine::open:
    case VoiceoverEngine::sarvam:
      break;
  }
  return kNoVoicesYet;
}

// Rebuilds the cards only if the voices differ, then always updates selection and message, so
// choosing another voice from the same list keeps the existing cards.
void VoiceGallery::refresh() {
  std::vector<VoiceChoice> voices = model_->voices(model_->engine());
  if (voices.size() > kShown) voices.resize(kShown);
  if (voices != shown_ || cards_.size() != voices.size()) {
    for (VoiceCard* card : cards_) {
      // Out of sight at once: the card may be the one whose press led here.
      card->hide();
      grid_->removeWidget(card);
      // Deleted later, not here: this can run inside the card's own clicked signal, and the button
      // must outlive that call.
      card->deleteLater();
    }
    // Emptied before placeCards(), which would otherwise put the discarded cards back into the
    // grid.
    cards_.clear();
    shown_ = voices;
    for (std::size_t i = 0; i < voices.size(); ++i) {
      auto* card = new VoiceCard(voices[i], grid_->parentWidget());
      // The handler keeps its own copy, since the local list ends with this call.
      const std::string id = voices[i].id;
      connect(card, &QAbstractButton::clicked, this, [this, id] { model_->choose(id); });
      // A child added to a parent that is already visible stays hidden until shown.
      card->show();
      cards_.push_back(card);
    }
    placeCards();
  }
  const std::optional<std::string> chosen = model_->chosenVoice(model_->engine());
  // No card is marked when nothing is chosen, or when the chosen voice lies beyond the first
  // kShown.
  for (VoiceCard* card : cards_) card->setSelected(chosen && *chosen == card->voice().id);
  message_->setVisible(voices.empty());
  message_->setText(voices.empty() ? QString::fromStdString(emptyMessage(*model_)) : QString());
}

}  // namespace brevanto
