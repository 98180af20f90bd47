/*
 * Turns a call sheet into PDF bytes by describing each part as a view, a function that measures
 * and paints with the same code. With a null painter a view just returns its height; with a real
 * one it paints and returns that height again, so what paginate adds up is what paintPage draws.
 * render opens a Laying first and then runs blocks, paginate and paintPage, so texts laid out
 * while measuring are reused when painting. Most views keep references into the sheet, so it must
 * stay alive and unchanged for as long as its blocks are used.
 */
#include "director/CallSheetPdf.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextLayout>

#include "design/DesignTokens.h"
#include "design/Symbols.h"

namespace brevanto::CallSheetPdf {

namespace {

using View = std::function<double(QPainter*, double)>;

const QColor& ink() {
  static const QColor c = QColor::fromRgbF(0.07f, 0.07f, 0.09f);
  return c;
}
const QColor& muted() {
  static const QColor c = QColor::fromRgbF(0.42f, 0.42f, 0.46f);
  return c;
}
const QColor& ruleColor() {
  static const QColor c = QColor::fromRgbF(0.88f, 0.88f, 0.90f);
  return c;
}
const QColor& warn() {
  static const QColor c = QColor::fromRgbF(0.80f, 0.45f, 0.00f);
  return c;
}
// Read from DesignColor::live() on the first call and kept for the life of the process, so a later
// change of that colour does not reach the PDF.
const QColor& accent() {
  static const QColor c = DesignColor::live();
  return c;
}
// Mostly translucent, for text and panels on the header card: what the reader sees depends on
// ink() having been painted beneath it first.
QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity)); }
const QColor kAmber = QColor::fromRgbF(1.0f, 0.72f, 0.30f);
const QColor kForbidden = QColor::fromRgbF(0.75f, 0.10f, 0.10f);
const QColor kDroneFill = QColor::fromRgbF(0.97f, 0.97f, 0.98f);

// Text is laid out against a 72 dpi image, so a point is one unit here and in the PDF.
QPaintDevice* metricsDevice() {
  // QImage stores dots per metre: 72 / 0.0254 is 2834.6, rounded to 2835. Nothing is painted on
  // the image, so its size does not matter. It is static because cached layouts outlive the call
  // that handed them this pointer.
  static QImage image = [] {
    QImage i(4, 4, QImage::Format_ARGB32);
    i.setDotsPerMeterX(2835);
    i.setDotsPerMeterY(2835);
    return i;
  }();
  return &image;
}

// Zero spacing leaves the font as it is, and letterSpacing() then reports 0. keyOf records just
// size, weight and spacing, so a font attribute added here that can differ between calls, such as
// italics, also needs a field in TextKey, or two looks would share one layout.
QFont font(double size, QFont::Weight weight = QFont::Normal, double letterSpacing = 0) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setStyleHint(QFont::SansSerif);
  f.setPointSizeF(size);
  f.setWeight(weight);
  if (letterSpacing > 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return f;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// What one rendering has laid out already. Each block is measured before it is
// painted (the header and the drone card twice), and many short texts repeat (times,
// sizes, lengths): each text is laid out once for a document, and each symbol drawn
// once, so the PDF holds it once too. Every font here is font()'s family; a text is
// known by its characters, size, weight, spacing, width and line limit.
struct TextKey {
  QString text;
  double size = 0;
  int weight = 0;
  double spacing = 0;
  double width = 0;
  int maxLines = 0;
  bool operator==(const TextKey&) const = default;
};

struct TextKeyHash {
  // The running hash is shifted into itself at each step, so a number counts differently depending
  // on the field it sits in. Equal keys must hash alike, so hash no field that operator== leaves
  // out.
  std::size_t operator()(const TextKey& k) const {
    std::size_t h = qHash(k.text);
    for (const std::size_t part :
         {std::hash<double>{}(k.size), std::hash<int>{}(k.weight), std::hash<double>{}(k.spacing),
          std::hash<double>{}(k.width), std::hash<int>{}(k.maxLines)})
      h ^= part + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

// A finished layout, positioned from its own origin so that it can be painted at any place. The
// height sums the kept lines and leaves out the extra one made to detect a cut.
struct LaidText {
  std::unique_ptr<QTextLayout> layout;
  double height = 0;
  int count = 0;  // lines kept
  bool cut = false;
};

// Advances have a map of their own because a text's natural width and its wrapped layout are
// different results. Their keys leave the width and the line limit at 0.
struct Laid {
  std::unordered_map<TextKey, LaidText, TextKeyHash> texts;
  std::unordered_map<TextKey, double, TextKeyHash> advances;
  QHash<QString, QPixmap> symbols;
};

// The rendering under way on this thread, if any; outside one nothing is kept.
Laid*& laid() {
  // One pointer per thread, so renderings on two threads do not share layouts. It is returned by
  // reference so that Laying can set it.
  thread_local Laid* current = nullptr;
  return current;
}

// A scope guard: it installs its own cache and puts the previous pointer back at the end, so a
// nested rendering leaves the outer one's cache in place. Guards must end in the reverse order of
// their creation, as local variables do. A copy would reset the pointer a second time, hence no
// copying.
class Laying {
 public:
  Laying() : outer_(laid()) { laid() = &own_; }
  ~Laying() { laid() = outer_; }
  Laying(const Laying&) = delete;
  Laying& operator=(const Laying&) = delete;

 private:
  Laid own_;
  Laid* outer_;
};

TextKey keyOf(const QString& text, const QFont& f, double width = 0, int maxLines = 0) {
  return {text, f.pointSizeF(), f.weight(), f.letterSpacing(), width, maxLines};
}

double advance(const QString& text, const QFont& f) {
  Laid* cache = laid();
  if (!cache) return QFontMetricsF(f, metricsDevice()).horizontalAdvance(text);
  // One lookup both finds and reserves the entry: a new one holds 0.0 just until the next line
  // measures the text.
  const auto [it, fresh] = cache->advances.try_emplace(keyOf(text, f), 0.0);
  if (fresh) it->second = QFontMetricsF(f, metricsDevice()).horizontalAdvance(text);
  return it->second;
}

LaidText layOut(const QString& s, const QFont& f, double width, int maxLines) {
  LaidText out;
  out.layout = std::make_unique<QTextLayout>(s, f, metricsDevice());
  QTextLayout& layout = *out.layout;
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The limit is tested after a valid line was made, so text that exactly fills it does not
    // count as cut. With a limit of 2, a two-line text ends at the invalid third line, while a
    // longer one gets a valid third line and sets the flag.
    if (maxLines > 0 && out.count == maxLines) {
      out.cut = true;
      break;
    }
    // Widths are often what remains after a subtraction and could reach zero or less, so one unit
    // is the floor.
    line.setLineWidth(std::max(1.0, width));
    line.setPosition(QPointF(0, out.height));
    out.height += line.height();
    ++out.count;
  }
  layout.endLayout();
  return out;
}

// Wrapped text at (x, y) within `width`: at most `maxLines` lines (0: any number), the
// last cut with an ellipsis. Returns its height; paints nothing without a painter.
double text(QPainter* p, double x, double y, double width, const QString& s, const QFont& f, const QColor& color,
            int maxLines = 0) {
  // Empty text takes no height, not even a line's. Callers add their gaps themselves, so a gap
  // remains unless they test for empty text first.
  if (s.isEmpty()) return 0;
  LaidText own;
  const LaidText* laidOut = &own;
  if (Laid* cache = laid()) {
    // layOut does not touch the cache, so the iterator is still good when the entry is filled. An
    // unordered_map keeps its elements in place as it grows, so the pointer taken below holds
    // through the painting.
    const auto [it, fresh] = cache->texts.try_emplace(keyOf(s, f, width, maxLines));
    if (fresh) it->second = layOut(s, f, width, maxLines);
    laidOut = &it->second;
  } else {
    own = layOut(s, f, width, maxLines);
  }
  if (p) {
    const QTextLayout& layout = *laidOut->layout;
    p->save();
    p->setPen(color);
    p->setFont(f);
    // A cut text created one line past its limit to learn that more was left: that
    // line is not drawn, and the last one shown ends in the ellipsis.
    for (int i = 0; i < laidOut->count; ++i) {
      const QTextLine line = layout.lineAt(i);
      if (laidOut->cut && i == laidOut->count - 1) {
        // The text from the last shown line to the very end is handed over, not just that line, so
        // there is more than fits and the ellipsis appears. It is drawn as a single line, so line
        // breaks are first turned into spaces.
        const QString rest = s.mid(line.textStart()).simplified();
        const QString elided = QFontMetricsF(f, metricsDevice()).elidedText(rest, Qt::ElideRight, width);
        // drawText at a point expects the baseline, hence the ascent; line.draw below takes the
        // layout's origin instead.
        p->drawText(QPointF(x, y + line.y() + line.ascent()), elided);
      } else {
        line.draw(p, QPointF(x, y));
      }
    }
    p->restore();
  }
  return laidOut->height;
}

double lineHeight(const QFont& f) { return QFontMetricsF(f, metricsDevice()).height(); }

void symbol(QPainter* p, std::string_view name, double x, double y, double size, const QColor& color) {
  if (!p) return;
  // The pixmap is made at a whole size and scaled into the exact rectangle: 7.8 and 7.5 both use
  // side 8. The cache key holds this rounded side, so such sizes share one pixmap.
  const int side = static_cast<int>(std::ceil(size));
  QPixmap pixmap;
  if (Laid* cache = laid()) {
    const QString key = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
                        QStringLiteral("/%1/%2").arg(side).arg(static_cast<qulonglong>(color.rgba64()));
    const auto it = cache->symbols.constFind(key);
    // A null pixmap is stored as well, so a name that yields none is asked for once per rendering
    // and then simply draws nothing.
    pixmap = it != cache->symbols.constEnd()
                 ? it.value()
                 : cache->symbols.insert(key, Symbols::pixmap(name, side, color, 4)).value();
  } else {
    pixmap = Symbols::pixmap(name, side, color, 4);
  }
  if (!pixmap.isNull()) p->drawPixmap(QRectF(x, y, size, size), pixmap, pixmap.rect());
}

// A symbol before wrapped text, both in the text's size and colour.
double label(QPainter* p, double x, double y, double width, std::string_view name, const QString& s, const QFont& f,
             const QColor& color, int maxLines = 0) {
  // The symbol is centred on the first line, also when the text wraps. Size plus 4 is taken off
  // the text's width, and the result is never less than the symbol, so a label with empty text
  // still takes up room.
  const double size = f.pointSizeF();
  symbol(p, name, x, y + (lineHeight(f) - size) / 2, size, color);
  return std::max(size, text(p, x + size + 4, y, width - size - 4, s, f, color, maxLines));
}

void roundedFill(QPainter* p, const QRectF& rect, double radius, const QColor& color) {
  if (!p) return;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setPen(Qt::NoPen);
  p->setBrush(color);
  p->drawRoundedRect(rect, radius, radius);
  p->restore();
}

void fillRect(QPainter* p, const QRectF& rect, const QColor& color) {
  if (p) p->fillRect(rect, color);
}

// ---- the views --------------------------------------------------------------------------

View header(const CallSheet& sheet) {
  // The card's background must be painted before its content but needs the content's height, so
  // the content runs once without a painter to measure and once more to paint.
  return [&sheet](QPainter* out, double width) {
    const auto content = [&sheet](QPainter* painter, double x, double y, double w) {
      QPainter* p = painter;
      double top = y;
      const QFont small = font(8.5, QFont::Bold, 1.6), big = font(20, QFont::Bold), sub = font(10.5, QFont::Medium);
      // The 34 units kept free on the right hold the 26 wide accent bar and a gap of 8. Here h is
      // the height used below top, so each following line starts at top + h + 4 and adds the same
      // 4 to h.
      double h = text(p, x, top, w - 34, QStringLiteral("CALL SHEET"), small, white(0.6), 1);
      h += 4 + text(p, x, top + h + 4, w - 34, q(sheet.title), big, Qt::white, 1);
      h += 4 + text(p, x, top + h + 4, w - 34, q(sheet.format + " \u00B7 " + sheet.dateLine), sub, white(0.78));
      roundedFill(p, QRectF(x + w - 26, top + 4, 26, 4), 3, accent());
      top += std::max(h, 8.0) + 10;

      const QFont labelFont = font(6.5, QFont::Bold, 0.8), value = font(10.5, QFont::DemiBold);
      double cardX = x, cardH = 0;
      const std::array<std::array<std::string, 3>, 3> suns{{{"sunrise.fill", "Sunrise", sheet.sunrise},
                                                            {"sun.horizon.fill", "Golden hour", sheet.golden},
                                                            {"sunset.fill", "Sunset", sheet.sunset}}};
      for (const auto& [name, title, time] : suns) {
        const QString upper = q(title).toUpper();
        // The spare unit keeps rounding from wrapping or cutting a text that is exactly as wide as
        // its box.
        const double textW = std::max(advance(upper, labelFont), advance(q(time), value)) + 1;
        // Padding, symbol, gap, text and padding; the first three make the 25 at which the texts
        // start. A text width of 41 gives a card of 75, and the next card begins 83 further on.
        const double cardW = 9 + 10 + 6 + textW + 9;
        // Taken from the fonts rather than the texts, so a card whose time is empty keeps the full
        // height.
        const double inner = lineHeight(labelFont) + lineHeight(value);
        const double hCard = 5 + std::max(10.0, inner) + 5;
        roundedFill(p, QRectF(cardX, top, cardW, hCard), 7, white(0.09));
        symbol(p, name, cardX + 9, top + (hCard - 10) / 2, 10, kAmber);
        text(p, cardX + 25, top + 5, textW, upper, labelFont, white(0.55), 1);
        text(p, cardX + 25, top + 5 + lineHeight(labelFont), textW, q(time), value, Qt::white, 1);
        cardX += cardW + 8;
        cardH = std::max(cardH, hCard);
      }
      top += cardH + 10;

      const QFont crew = font(9, QFont::Medium);
      std::string people, cameras;
      for (const auto& name : sheet.people) people += (people.empty() ? "" : ", ") + name;
      for (const auto& camera : sheet.cameras) cameras += (cameras.empty() ? "" : " + ") + camera;
      const double half = (w - 14) / 2;
      // The label spends 13 on its symbol and gap at this 9 point font, so 14 leaves one spare. A
      // long list of people stops at half the row, which is 247 of the 508 units inside the card;
      // a short one leaves more to the cameras.
      const double peopleW = std::min(half, advance(q(people), crew) + 14);
      const double crewH = label(p, x, top, peopleW, "person.2", q(people), crew, white(0.75), 1);
      label(p, x + peopleW + 14, top, w - peopleW - 14, "camera", q(cameras), crew, white(0.75), 1);
      top += crewH;
      return top - y;
    };
    const double inner = content(nullptr, 16, 16, width - 32);
    const double card = 16 + inner + 16;
    roundedFill(out, QRectF(0, 0, width, card), 12, ink());
    if (out) content(out, 16, 16, width - 32);
    // The 14 is blank space below the card, counted in the block so that the first stop does not
    // touch it.
    return card + 14;
  };
}

// The strings are held by value, since they are temporaries at the call, unlike the sheet's own
// data. The subtitle sits on the title's baseline and adds no height. Pen and font are left
// changed, which is fine because paintPage and stack save and restore around each view.
View sectionTitle(QString title, QString subtitle) {
  return [title, subtitle](QPainter* p, double) {
    const QFont big = font(13, QFont::Bold), small = font(8.5);
    const double h = text(p, 0, 8, 400, title, big, ink(), 1);
    const double baseline = 8 + QFontMetricsF(big, metricsDevice()).ascent();
    const double x = advance(title, big) + 8;
    if (p) {
      p->setFont(small);
      p->setPen(muted());
      p->drawText(QPointF(x, baseline), subtitle);
    }
    return 8 + h;
  };
}

// Two columns: call time, wrap and role in the left 84 units, everything else from 98 on. Each
// column sums its own height and the taller one decides the card's.
View stopCard(const CallSheet::Stop& stop) {
  return [&stop](QPainter* p, double width) {
    fillRect(p, QRectF(0, 0, width, 1.2), ink());
    const double top = 10;
    // The call time stays on one line: a long one ("11:06 am") is set a little smaller.
    QFont callFont = font(17, QFont::Bold);
    // Width grows about in step with the size, so scaling by 84 / wide makes the text fit: a time
    // 102 wide at 17 points is set at 14.
    if (const double wide = advance(q(stop.call), callFont); wide > 84) callFont.setPointSizeF(17 * 84 / wide);
    double left = text(p, 0, top, 84, q(stop.call), callFont, ink(), 1);
    if (!stop.wrap.empty())
      left += 2 + text(p, 0, top + left + 2, 84, q("wrap " + stop.wrap), font(7.5, QFont::Medium), muted());
    left += 2 + text(p, 0, top + left + 2, 84, q(stop.role).toUpper(), font(7, QFont::Bold, 1), muted());

    const double x = 98, w = width - 98;
    const QFont placeFont = font(12.5, QFont::DemiBold), kindFont = font(8.5), coordFont = font(7.5);
    const double coordW = stop.coordinates.empty() ? 0 : advance(q(stop.coordinates), coordFont) + 1;
    const double kindW = stop.kind.empty() ? 0 : advance(q(stop.kind), kindFont) + 1;
    // The place gives way to the kind and the coordinates, with 12 for the gaps. With 442 units in
    // the column, coordinates of 100 and a kind of 50 leave it 280. The floor of 40 keeps some of
    // the name visible however long the others are.
    const double placeW = std::max(40.0, std::min(advance(q(stop.place), placeFont) + 1, w - coordW - kindW - 12));
    double h = text(p, x, top, placeW, q(stop.place), placeFont, ink(), 1);
    const double baseline = top + QFontMetricsF(placeFont, metricsDevice()).ascent();
    if (p) {
      if (!stop.kind.empty()) {
        p->setFont(kindFont);
        p->setPen(muted());
        p->drawText(QPointF(x + placeW + 6, baseline), q(stop.kind));
      }
      if (!stop.coordinates.empty()) {
        p->setFont(coordFont);
        p->setPen(muted());
        p->drawText(QPointF(x + w - coordW, baseline), q(stop.coordinates));
      }
    }
    // Adds the gap of 3 that each call has already used in its y of top + h + 3. The argument is
    // evaluated before h changes, so the two must keep the same gap or the lines drift from the
    // measured height.
    const auto next = [&](double added) { h += 3 + added; };
    // The lighting is shown just as an addition to the best time; without a best time this line is
    // left out altogether.
    if (!stop.best.empty()) {
      const std::string light = stop.lighting.empty() ? stop.best : stop.best + " \u00B7 " + stop.lighting;
      next(text(p, x, top + h + 3, w, q(light), font(8.5, QFont::Medium), ink()));
    }
    for (const auto& warning : stop.warnings)
      next(label(p, x, top + h + 3, w, "exclamationmark.triangle.fill", q(warning), font(8), warn(), 2));
    next(label(p, x, top + h + 3, w, "doc.text", q(stop.permit), font(7.8), muted(), 3));
    // The colour hangs on the exact opening words of the note, capitals included: rewording "No
    // drones" where the note is written would turn the line back to the muted colour.
    if (!stop.drone.empty())
      next(label(p, x, top + h + 3, w, "airplane", q(stop.drone), font(7.8),
                 stop.drone.starts_with("No drones") ? kForbidden : muted(), 4));
    if (!stop.unverified.empty()) {
      std::string items;
      for (const auto& item : stop.unverified) items += (items.empty() ? "" : ", ") + item;
      next(text(p, x, top + h + 3, w, q("Unverified: " + items), font(7), muted()));
    }
    return top + std::max(left, h);
  };
}

// Starts at 98 so that it lines up with the framing column of the shot rows below and with the
// place name above.
View setupLabel(const std::string& title) {
  return [&title](QPainter* p, double width) {
    return 8 + text(p, 98, 8, width - 98, q(title.empty() ? std::string("Setup") : title), font(8.5, QFont::DemiBold),
                    accent(), 1);
  };
}

// A table row with fixed columns at 0, 60, 98, 256, 278 and 320. Each cell is laid out from the
// same top and the tallest sets the row's height, so a new cell must go through the same max or it
// can run into the next row.
View shotRow(const CallSheet::Shot& shot) {
  return [&shot](QPainter* p, double width) {
    const double top = 5;
    std::string framing;
    for (const auto* part : {&shot.size, &shot.angle, &shot.movement})
      if (!part->empty()) framing += (framing.empty() ? "" : " \u00B7 ") + *part;
    const QFont bold = font(8, QFont::Bold);
    double h = text(p, 0, top, 52, q(shot.at), font(8, QFont::Medium), muted());
    h = std::max(h, text(p, 60, top, 30, q(shot.id).toUpper(), bold, ink()));
    h = std::max(h, text(p, 98, top, 150, q(framing), font(8), ink(), 2));
    const QString camera = shot.camera.empty() ? QStringLiteral("\u2013") : q(shot.camera);
    // Centred by hand in its 14 unit column by shifting x by half of the free space.
    h = std::max(h, text(p, 256 + (14 - advance(camera, bold)) / 2, top, 14, camera, bold, Qt::black));
    const QString seconds = QString::asprintf("%.1f s", shot.seconds);
    // Aligned right so that the tenths stand below each other: the text ends half a unit short of
    // 312, the column's edge.
    h = std::max(h, text(p, 278 + 34 - advance(seconds, font(8)) - 0.5, top, 34, seconds, font(8), muted()));
    if (shot.lines.empty())
      h = std::max(h, text(p, 320, top, width - 320, QStringLiteral("\u2014"), font(8), muted()));
    else
      h = std::max(h, text(p, 320, top, width - 320, q("\u201C" + shot.lines + "\u201D"), font(8), ink(), 2));
    const double total = top + h + 5;
    // The rule lies inside the row's own height, so the next block does not paint over it.
    fillRect(p, QRectF(0, total - 0.5, width, 0.5), ruleColor());
    return total;
  };
}

View gearGroup(const CallSheet::GearGroup& group) {
  return [&group](QPainter* p, double width) {
    double h = 4 + text(p, 0, 4, width, q(group.group).toUpper(), font(7, QFont::Bold, 1), muted());
    // At the content width of 540 each column is 266 wide and the second starts at 274.
    const double column = (width - 8) / 2;
    const QFont itemFont = font(8.5);
    for (std::size_t i = 0; i < group.items.size(); i += 2) {
      h += 4;
      double rowH = 0;
      // The bound handles an odd count: with 5 items the third row holds just the last one.
      for (std::size_t j = i; j < std::min(i + 2, group.items.size()); ++j) {
        const auto& item = group.items[j];
        const double x = (j - i) * (column + 8);
        const double textH = lineHeight(itemFont);
        symbol(p, item.ticked ? "checkmark.square.fill" : "square", x, h + (textH - 9) / 2, 9,
               item.ticked ? accent() : muted());
        rowH = std::max(rowH, text(p, x + 14, h, column - 14, q(item.title), itemFont, ink(), 1));
      }
      h += rowH;
    }
    return h;
  };
}

View permitRow(const CallSheet::Permit& permit) {
  return [&permit](QPainter* p, double width) {
    double h = 4 + text(p, 0, 4, width, q(permit.name), font(9, QFont::DemiBold), ink());
    h += 2 + text(p, 0, h + 2, width, q(permit.rule), font(8), ink(), 3);
    // Just the first link is printed, on one line, even if the permit carries more.
    if (!permit.links.empty()) h += 2 + text(p, 0, h + 2, width, q(permit.links.front()), font(7.5), accent(), 1);
    return h;
  };
}

// Measured first and painted second, like the header, because the fill goes beneath text whose
// height it needs. The content returns its height without the 10 of padding above and below.
View droneCard(const CallSheet::DroneCard& card, const std::optional<std::string>& airspace) {
  return [&card, &airspace](QPainter* out, double width) {
    const auto content = [&](QPainter* painter) {
      QPainter* p = painter;
      double h = text(p, 10, 10, width - 20, q(card.title), font(9.5, QFont::DemiBold), ink());
      h += 4 + text(p, 10, 10 + h + 4, width - 20, q(card.answer), font(8), ink(), 4);
      if (airspace) h += 4 + text(p, 10, 10 + h + 4, width - 20, q(*airspace), font(7.8), muted(), 2);
      return h;
    };
    const double total = 10 + content(nullptr) + 10;
    roundedFill(out, QRectF(0, 0, width, total), 8, kDroneFill);
    if (out) content(out);
    return total;
  };
}

// Joins views into one, each painted with its origin moved below those before it. As paginate does
// not split a block, stacked views stay on the same page.
View stack(std::vector<View> views) {
  return [views = std::move(views)](QPainter* p, double width) {
    double h = 0;
    for (const auto& view : views) {
      if (p) {
        p->save();
        p->translate(0, h);
      }
      h += view(p, width);
      if (p) p->restore();
    }
    return h;
  };
}

// The fallback counts just when the view measures zero. That is how the gap blocks get their
// height: their view returns 0 and the fallback of 14 becomes the space.
void addBlock(std::vector<Block>& list, View view, double fallback) {
  const double measured = measure(view);
  list.push_back({static_cast<int>(list.size()), measured > 0 ? measured : fallback, std::move(view)});
}

// Counts UTF-16 units rather than bytes, so a curly quote counts as one and not as three. It feeds
// just the fallback heights.
std::size_t characters(const std::string& s) { return static_cast<std::size_t>(q(s).size()); }

// Moves down by the stored block height, not by what the view returns, so the rounding up in
// measure and the height of the gaps carry over to the page.
void paintPage(QPainter& p, const CallSheet& sheet, const std::vector<Block>& page, int index, int count) {
  p.fillRect(QRectF(0, 0, kPageWidth, kPageHeight), Qt::white);
  double y = kMargin;
  for (const auto& block : page) {
    p.save();
    p.translate(kMargin, y);
    block.view(&p, kContentWidth);
    p.restore();
    y += block.height;
  }
  const QFont footer = font(7.5);
  const QFontMetricsF metrics(footer, metricsDevice());
  // The descent is taken off so that the lowest strokes end at the bottom margin. The 698 for
  // blocks and the footer's 22 together fill the 720 between the margins.
  const double baseline = kPageHeight - kMargin - metrics.descent();
  p.setFont(footer);
  p.setPen(muted());
  p.drawText(QPointF(kMargin, baseline), q("Brevanto Director \u00B7 " + sheet.title + " \u00B7 " + sheet.date));
  const QString right = footerPageText(index, count);
  p.drawText(QPointF(kMargin + kContentWidth - metrics.horizontalAdvance(right), baseline), right);
}

}  // namespace

double measure(const View& view) { return std::ceil(view(nullptr, kContentWidth)); }

QString footerPageText(int page, int pages) {
  return QStringLiteral("Guidance with links, not legal advice \u00B7 page %1 of %2").arg(page).arg(pages);
}

std::vector<Block> blocks(const CallSheet& sheet) {
  std::vector<Block> list;
  addBlock(list, header(sheet), 150);
  const View gap = [](QPainter*, double) { return 0.0; };
  for (const auto& stop : sheet.stops) {
    // The estimate for when measuring yields nothing: two warnings with a short drone note and a
    // short permit give 92 + 26 + 11 + 11 = 140.
    addBlock(list, stopCard(stop),
             92 + 13.0 * static_cast<double>(stop.warnings.size()) + (characters(stop.drone) > 160 ? 22 : 11) +
                 (characters(stop.permit) > 150 ? 22 : 11));
    for (const auto& setup : stop.setups)
      for (std::size_t i = 0; i < setup.shots.size(); ++i) {
        // The first shot shares a block with the setup's title, so a page cannot end on a title
        // without a shot. A setup that has no shots adds no block, and its title is not printed.
        if (i == 0)
          addBlock(list, stack({setupLabel(setup.title), shotRow(setup.shots[i])}), 48);
        else
          addBlock(list, shotRow(setup.shots[i]), 24);
      }
    addBlock(list, gap, 14);
  }
  if (!sheet.madeInApp.empty()) {
    addBlock(list, sectionTitle(QStringLiteral("Made in Brevanto"), QStringLiteral("graphics, nothing to film")), 30);
    for (const auto& shot : sheet.madeInApp) addBlock(list, shotRow(shot), characters(shot.lines) > 90 ? 34 : 24);
    addBlock(list, gap, 14);
  }
  // Gear gets its title even when the list is empty; the other titled sections appear just when
  // they have content.
  addBlock(list, sectionTitle(QStringLiteral("Gear"), QStringLiteral("audio first; tick as you pack")), 30);
  for (const auto& group : sheet.gear)
    addBlock(list, gearGroup(group), static_cast<double>((group.items.size() + 1) / 2) * 15 + 22);
  if (!sheet.permits.empty()) {
    addBlock(list,
             sectionTitle(QStringLiteral("Permits"), QStringLiteral("by land owner; check the links before the day")),
             30);
    for (const auto& permit : sheet.permits) addBlock(list, permitRow(permit), characters(permit.rule) > 130 ? 50 : 38);
  }
  if (sheet.drone) {
    addBlock(list, sectionTitle(QStringLiteral("Drone"), QStringLiteral("commercial flight")), 30);
    addBlock(list, droneCard(*sheet.drone, sheet.airspace), 96);
  }
  return list;
}

std::vector<std::vector<Block>> paginate(const std::vector<Block>& blocks) {
  std::vector<std::vector<Block>> pages(1);
  double running = 0;
  for (const auto& block : blocks) {
    // Exactly full is still allowed: 500 + 198 stays on the page, 500 + 199 starts a new one. The
    // empty test lets a block taller than the area have a page, instead of leaving a blank one
    // before it.
    if (running + block.height > kBlockArea && !pages.back().empty()) {
      pages.emplace_back();
      running = 0;
    }
    pages.back().push_back(block);
    running += block.height;
  }
  return pages;
}

QByteArray render(const CallSheet& sheet) {
  // Must come before blocks() and live until the last page is painted, since measuring fills the
  // cache that painting reads.
  const Laying laying;
  const auto pages = paginate(blocks(sheet));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly)) return {};
  {
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one painter unit is one point, matching metricsDevice. With the zero
    // margins below, the origin is the corner of the sheet, as paintPage expects.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setTitle(q("Call sheet \u00B7 " + sheet.title));
    writer.setCreator(QStringLiteral("Brevanto"));
    QPainter painter;
    if (!painter.begin(&writer)) return {};
    const int count = static_cast<int>(pages.size());
    for (int i = 0; i < count; ++i) {
      // The writer begins with a page already open, so a new one is requested just from the second
      // on.
      if (i > 0 && !writer.newPage()) return {};
      paintPage(painter, sheet, pages[static_cast<std::size_t>(i)], i + 1, count);
    }
    if (!painter.end()) return {};
  }
  // The inner scope has ended the painter and destroyed the writer by now, so nothing more is
  // written to the buffer when it is closed and its bytes are checked.
  buffer.close();
  // Anything but a whole document is no document: callers save nothing then.
  if (!bytes.startsWith("%PDF") || !bytes.trimmed().endsWith("%%EOF")) return {};
  return bytes;
}

}  // namespace brevanto::CallSheetPdf
