/*
 * Draws one recipe as a checkable button and works out the height it needs from its own text
 * wrapping. The constructor settles the detail text once; detailLines() then wraps it both for
 * heightForWidth() and for paintEvent(), so what is measured is what is drawn. Hover and checked
 * state each move an animated value between 0 and 1, and painting only reads those values. A click
 * alone does not check the card: an owner that wants it shown as picked calls setChecked(), which
 * arrives in checkStateSet().
 */
#include "generatewindows/flows/RecipeCard.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include "design/DesignTokens.h"
#include "design/PressScale.h"
#include "design/Symbols.h"
#include "generatewindows/views/GeneratePress.h"
#include "model/recipes/RecipePlan.h"

namespace brevanto {

namespace {

constexpr int kSymbolBox = 22;
constexpr int kSymbolSize = 18;
constexpr int kGap = 4;
constexpr double kCorner = 14;

QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Measuring in heightForWidth() and drawing in paintEvent() both take the title's font from here;
// two different fonts would make the height wrong.
QFont titleFont() { return DesignFont::system(13, QFont::DemiBold); }

QPainterPath cardShape(const QRectF& rect) {
  QPainterPath path;
  path.addRoundedRect(rect, kCorner, kCorner);
  return path;
}

// Moves each channel, alpha too, along a straight line: share 0 gives `a`, share 1 gives `b`, and
// an alpha going from 0.08 to 1 is 0.54 halfway.
QColor mixed(const QColor& a, const QColor& b, double share) {
  const auto mix = [share](double x, double y) { return x + (y - x) * share; };
  return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                          float(mix(a.blueF(), b.blueF())), float(mix(a.alphaF(), b.alphaF())));
}

}  // namespace

std::string recordingRecipeSymbol(RecordingRecipe recipe) {
  // There is no default case, so a compiler that checks enum switches can name a recipe left out;
  // a value outside the enum ends at "sparkles".
  switch (recipe) {
    case RecordingRecipe::deviceMockup:
      return "laptopcomputer.and.iphone";
    case RecordingRecipe::unboxingPolish:
      return "shippingbox";
    case RecordingRecipe::podcastMulticam:
      return "person.2.wave.2";
    case RecordingRecipe::hookIntro:
      return "sparkles.tv";
  }
  return "sparkles";
}

// `needs` wins over `reason` whenever it is set. recipe_ is initialised before the body runs,
// which the calls to title() rely on.
RecipeCard::RecipeCard(const RecipeSuggestion& suggestion, QWidget* parent)
    : QAbstractButton(parent), recipe_(suggestion.recipe), detail_(q(suggestion.needs.value_or(suggestion.reason))) {
  setCheckable(true);
  setText(title());
  setAccessibleName(title());
  setAccessibleDescription(detail_);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  GeneratePress::follow(this, scale_);
}

QString RecipeCard::title() const { return q(RecordingRecipes::title(recipe_)); }

QStringList RecipeCard::detailLines(int width) const {
  const int room = std::max(1, width - 2 * kPadding);
  const QFontMetrics metrics(DesignFont::caption());
  QStringList lines;
  QString line;
  const QStringList words = detail_.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // Greedy wrap: a word joins the line while the result still fits. With room for two words, "a b
  // c d e f g" gives "a b" and "c d"; at "g" the third line "e f" is joined with what is left and
  // cut with an ellipsis.
  for (qsizetype i = 0; i < words.size(); ++i) {
    const QString next = line.isEmpty() ? words[i] : line + QLatin1Char(' ') + words[i];
    if (metrics.horizontalAdvance(next) <= room) {
      line = next;
      continue;
    }
    if (lines.size() == kDetailLines - 1) {
      // The last line that fits holds the rest, cut short.
      QStringList rest = words.mid(i);
      if (!line.isEmpty()) rest.prepend(line);
      lines << metrics.elidedText(rest.join(QLatin1Char(' ')), Qt::ElideRight, room);
      return lines;
    }
    if (!line.isEmpty()) lines << line;
    // A word wider than the room is cut on its own here; one that fits comes back unchanged and
    // starts the next line.
    line = metrics.elidedText(words[i], Qt::ElideRight, room);
  }
  if (!line.isEmpty()) lines << line;
  return lines;
}

// The sum follows paintEvent() from top to bottom and must change with it. Paddings, symbol row
// and gaps take 54, so a title of 16 and two lines of 14 make 98, and the floor of 104 applies.
int RecipeCard::heightForWidth(int width) const {
  const int title = QFontMetrics(titleFont()).height();
  const int detail = int(detailLines(width).size()) * QFontMetrics(DesignFont::caption()).lineSpacing();
  return std::max(kShortest, kPadding + kSymbolBox + kGap + title + kGap + detail + kPadding);
}

QSize RecipeCard::sizeHint() const { return {200, heightForWidth(200)}; }

QSize RecipeCard::minimumSizeHint() const { return {120, kShortest}; }

void RecipeCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  GeneratePress::apply(p, rect(), scale_);
  const QPalette& palette = this->palette();
  const QColor primary = DesignColor::primary(palette);
  const double picked = selected_.value();
  const double border = 1 + picked;
  // The pen is centred on the path, so half its width comes off each side: the stroke grows from 1
  // to 2 as the card is picked and still stays inside the widget.
  const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
  const QPainterPath shape = cardShape(box);
  p.fillPath(shape, DesignColor::withOpacity(primary, 0.035 + (0.06 - 0.035) * hover_.value()));
  p.setPen(QPen(mixed(DesignColor::withOpacity(primary, 0.08), DesignColor::accent(palette), picked), border));
  p.drawPath(shape);

  const QRect inner = rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
  const std::string symbol = recordingRecipeSymbol(recipe_);
  const QPixmap mark = Symbols::pixmap(Symbols::exists(symbol) ? symbol : "sparkles", kSymbolSize,
                                       DesignColor::accent(palette), devicePixelRatioF());
  p.drawPixmap(QRect(inner.left(), inner.top() + (kSymbolBox - kSymbolSize) / 2, kSymbolSize, kSymbolSize), mark);
  int y = inner.top() + kSymbolBox + kGap;
  p.setFont(titleFont());
  p.setPen(primary);
  const QFontMetrics titleMetrics(titleFont());
  p.drawText(QRect(inner.left(), y, inner.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
             titleMetrics.elidedText(title(), Qt::ElideRight, inner.width()));
  y += titleMetrics.height() + kGap;
  p.setFont(DesignFont::caption());
  p.setPen(DesignColor::secondary(palette));
  const QFontMetrics detailMetrics(DesignFont::caption());
  for (const QString& line : detailLines(width())) {
    p.drawText(QRect(inner.left(), y, inner.width(), detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += detailMetrics.lineSpacing();
  }
}

void RecipeCard::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  hover_.moveTo(1, Motion::hover, this, [this] { update(); });
  QAbstractButton::enterEvent(event);
}

void RecipeCard::leaveEvent(QEvent* event) {
  hovering_ = false;
  hover_.moveTo(0, Motion::hover, this, [this] { update(); });
  QAbstractButton::leaveEvent(event);
}

// Tests the rounded outline, so a press in a square corner outside the curve does not count.
bool RecipeCard::hitButton(const QPoint& pos) const { return cardShape(QRectF(rect())).contains(QPointF(pos)); }

// setChecked() has stored the new state before it calls this, so isChecked() already gives the
// value to move to.
void RecipeCard::checkStateSet() {
  selected_.moveTo(isChecked() ? 1 : 0, Motion::hover, this, [this] { update(); });
  QAbstractButton::checkStateSet();
}

// A click picks; whether the card shows as picked is the host's to say.
void RecipeCard::nextCheckState() {}

}  // namespace brevanto
