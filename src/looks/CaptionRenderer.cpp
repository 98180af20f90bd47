/*
 * Draws one caption page into a transparent image as wide as the canvas and says where to put it.
 * render picks a font for the page's script, asks fittedLayout for a size whose page fits, places
 * the words, then paints from back to front: box, pill, glow, outline, letters. The layout fixes
 * the size, line breaks and cell widths without looking at the spoken word, so words keep their
 * places from one spoken word to the next. Placement counts rows from the bottom, while painting
 * counts from the top, hence the flips through H.
 */
#include "looks/CaptionRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTextLayout>
#include <QTextOption>
#include <QTransform>

#include "looks/CaptionFonts.h"
#include "picture/Filters.h"
#include "picture/Rgba8.h"

namespace brevanto {

namespace {

// Lengths as multiples of the font size.
constexpr double kSpacingPill = 0.08;
// The outline reaches 0.10 out of the letters on each side, so two outlined words still show about
// 0.22 between them.
constexpr double kSpacingOutlined = 0.42;
constexpr double kSpacingPlain = 0.30;
constexpr double kPillInset = 0.18;
constexpr double kBoxInsetX = 0.5;
constexpr double kBoxInsetY = 0.28;
constexpr double kLineGap = 0.12;
// Free space around the block, where outline and glow can spill without being cut at the image's
// top or bottom.
constexpr double kMargin = 0.6;
constexpr double kWidestLine = 0.86;  // of the canvas width
constexpr double kBoxRadius = 0.35;
constexpr double kPillDrop = 0.04;
constexpr double kPillGrowth = 0.08;
constexpr double kPillRadius = 0.22;
constexpr double kGlowOutlined = 0.10;
constexpr double kGlowPlain = 0.22;
constexpr double kOutlineWidth = 0.20;
// A shadow's blur radius as the sigma of a Gaussian.
constexpr double kBlurPerSigma = 2;
// Steps of the search for the largest size that fits the canvas.
constexpr int kFitSteps = 24;

constexpr const char* kNotoRegular = "NotoSans-Regular";
constexpr const char* kNotoBold = "NotoSans-Bold";
constexpr const char* kMonoRegular = "DejaVuSansMono";
constexpr const char* kMonoBold = "DejaVuSansMono-Bold";

QColor qColor(const RGBA& c) {
  // A component that is not finite becomes 0; for alpha that means the colour does not show.
  auto unit = [](double v) { return std::isfinite(v) ? static_cast<float>(std::clamp(v, 0.0, 1.0)) : 0.0f; };
  return QColor::fromRgbF(unit(c.r), unit(c.g), unit(c.b), unit(c.a));
}

// The packaged faces come in two weights, so semibold and up take the bold one and the rest the
// regular one.
bool heavy(CaptionLook::Weight w) {
  return w == CaptionLook::Weight::semibold || w == CaptionLook::Weight::bold || w == CaptionLook::Weight::heavy ||
         w == CaptionLook::Weight::black;
}

QFont::Weight qtWeight(CaptionLook::Weight w) {
  switch (w) {
    case CaptionLook::Weight::regular:
      return QFont::Normal;
    case CaptionLook::Weight::medium:
      return QFont::Medium;
    case CaptionLook::Weight::semibold:
      return QFont::DemiBold;
    case CaptionLook::Weight::bold:
      return QFont::Bold;
    case CaptionLook::Weight::heavy:
      return QFont::ExtraBold;
    case CaptionLook::Weight::black:
      return QFont::Black;
  }
  return QFont::Normal;
}

// A word's advance as the text is shaped and drawn (design metrics, unhinted).
double advance(const QFont& font, const QString& text) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setUseDesignMetrics(true);
  layout.setTextOption(option);
  layout.beginLayout();
  // The line gets no width, so endLayout lays the word out unbroken; the advance can be read only
  // after that.
  QTextLine line = layout.createLine();
  layout.endLayout();
  return line.isValid() ? line.horizontalAdvance() : 0;
}

// Everything about the page's layout at one font size.
struct Layout {
  double fs = 0;
  QFont font;
  double scale = 1;  // fs / the font's whole pixel size
  double spacing = 0, pill = 0, bx = 0, by = 0, gap = 0, margin = 0;
  double ascent = 0, descent = 0, lineHeight = 0;
  std::vector<double> widths;  // cells: text plus the pill inset on both sides
  std::vector<CaptionRenderer::Range> lines;
  std::vector<double> lineWidths;
  double widest = 0;
  double block = 0;  // the text block's height, box insets included
  int imageWidth = 0;
  int imageHeight = 0;
};

// Every length follows fs, so a page can be laid out again at another size by this call alone.
// Fonts come at whole pixels and l.scale makes up the rest: fs 43.2 uses a 43 pixel font at scale
// 1.0047. Metrics, advances and glyph paths must all be multiplied by it, or the drawn text and
// its cells drift apart.
Layout layoutAt(double fs, const std::vector<QString>& texts, const CaptionLook& look, SpeechScript script,
                const CaptionRenderer::ScriptFonts& scriptFonts, double canvasWidth) {
  Layout l;
  l.fs = fs;
  const int pixels = static_cast<int>(std::max(1.0, std::round(fs)));
  std::optional<QFont> face = scriptFonts ? scriptFonts(script, pixels) : scriptFont(script, pixels);
  l.font = face ? *face : CaptionRenderer::font(look, pixels);
  // A font set in points reports a pixel size of -1, which would turn the scale below negative.
  if (l.font.pixelSize() <= 0) l.font.setPixelSize(pixels);
  l.scale = fs / l.font.pixelSize();
  const bool pill = look.animation == CaptionLook::Animation::pill;
  l.spacing = (pill ? kSpacingPill : look.outline ? kSpacingOutlined : kSpacingPlain) * fs;
  l.pill = pill ? kPillInset * fs : 0;
  l.bx = look.box ? kBoxInsetX * fs : 0;
  l.by = look.box ? kBoxInsetY * fs : 0;
  l.gap = kLineGap * fs;
  l.margin = std::ceil(kMargin * fs);
  const QFontMetricsF metrics(l.font);
  l.ascent = metrics.ascent() * l.scale;
  l.descent = metrics.descent() * l.scale;
  l.lineHeight = l.ascent + l.descent;
  // The inset is in every word's cell, spoken or not, so the pill can move along without shifting
  // the text.
  for (const QString& t : texts) l.widths.push_back(advance(l.font, t) * l.scale + 2 * l.pill);
  // The limit is for the text alone, so that the box around it stays within the widest line: on a
  // 1080 canvas with fs 54 and a box, 928.8 - 54 = 874.8.
  l.lines = CaptionRenderer::breakLines(l.widths, l.spacing, kWidestLine * canvasWidth - 2 * l.bx);
  for (const auto& range : l.lines) {
    l.lineWidths.push_back(CaptionRenderer::lineWidth(l.widths, range, l.spacing));
    l.widest = std::max(l.widest, l.lineWidths.back());
  }
  const double n = static_cast<double>(l.lines.size());
  l.block = n * l.lineHeight + (n - 1) * l.gap + 2 * l.by;
  // The image spans the whole canvas width, so lines are centred inside it and its left edge
  // belongs at x = 0.
  l.imageWidth = static_cast<int>(canvasWidth);
  const double height = std::ceil(l.block + 2 * l.margin);
  // Casting a double beyond int's range is undefined, so a huge or NaN height becomes the largest
  // int, which the size search then takes as not fitting.
  l.imageHeight = height < std::numeric_limits<int>::max() ? static_cast<int>(height) : std::numeric_limits<int>::max();
  return l;
}

// The glyphs of a word at its place: baseline at `baseline` (rows from the top), its
// text starting at x.
QPainterPath wordPath(const Layout& l, const QString& text, double x, double baseline) {
  QPainterPath path;
  path.addText(0, 0, l.font, text);
  // Points are scaled first and moved afterwards, so x and baseline are in image pixels and are
  // not scaled themselves.
  return QTransform::fromTranslate(x, baseline).scale(l.scale, l.scale).map(path);
}

// A layer of glyph shapes blurred as a shadow of radius `radius` would blur it, by
// the picture engine.
QImage blurred(QImage layer, double radius) {
  layer.convertTo(QImage::Format_RGBA8888);
  const int w = layer.width(), h = layer.height();
  // The pixels are handed to the picture together with this shared owner, which keeps them alive
  // until the recipe has been rendered.
  auto shared = std::make_shared<QImage>(std::move(layer));
  const picture::Picture glyphs =
      picture::rgba8Picture({w, h, static_cast<std::ptrdiff_t>(shared->bytesPerLine()), shared->constBits(), shared});
  const picture::Picture blur = picture::gaussianBlur(glyphs, radius / kBlurPerSigma);
  QImage out(w, h, QImage::Format_RGBA8888);
  // If the result could not be allocated, the null image is returned and the caller leaves the
  // glow out.
  if (!out.isNull()) picture::renderRgba8(blur, picture::IRect{0, 0, w, h}, out.bits(), out.bytesPerLine());
  return out;
}

}  // namespace

// Tries the look's own font first, then the packaged face for its design and weight, then a system
// font. A missing named font therefore changes the typeface but never stops the caption.
QFont CaptionRenderer::font(const CaptionLook& look, int pixelSize) {
  if (look.fontName)
    if (auto named = fontByPostScriptName(*look.fontName, pixelSize)) return *named;
  const bool mono = look.design == CaptionLook::Design::monospaced;
  const bool bold = heavy(look.weight);
  const char* name = mono ? (bold ? kMonoBold : kMonoRegular) : (bold ? kNotoBold : kNotoRegular);
  if (auto installed = fontByPostScriptName(name, pixelSize)) return *installed;
  // Without the packaged faces, whatever the system offers at the weight.
  QFont fallback(QStringLiteral("sans-serif"));
  if (mono) fallback.setStyleHint(QFont::Monospace);
  fallback.setWeight(qtWeight(look.weight));
  fallback.setPixelSize(std::max(1, pixelSize));
  fallback.setHintingPreference(QFont::PreferNoHinting);
  return fallback;
}

// Ranges are half open and spacing falls only between words: widths 100, 80 and 60 with spacing 10
// make 260.
double CaptionRenderer::lineWidth(const std::vector<double>& widths, Range range, double spacing) {
  double sum = 0;
  for (std::size_t i = range.first; i < range.second; ++i) sum += widths[i];
  const std::size_t count = range.second - range.first;
  return count > 1 ? sum + spacing * static_cast<double>(count - 1) : sum;
}

// Tries one line, then the most even split into two, then fills lines greedily. Widths 50, 30, 40,
// 60 with spacing 10 need 210; at a limit of 120 the splits cost 140, 110 and 150 from the last to
// the first, so the break falls after the second word.
std::vector<CaptionRenderer::Range> CaptionRenderer::breakLines(const std::vector<double>& widths, double spacing,
                                                                double maxWidth) {
  const std::size_t n = widths.size();
  if (n == 0) return {};
  if (n < 2 || lineWidth(widths, {0, n}, spacing) <= maxWidth) return {{0, n}};
  std::size_t best = n - 1;
  double bestWidth = std::numeric_limits<double>::infinity();
  // Counting down to 1 leaves at least one word on each line and ends before the unsigned index
  // could wrap.
  for (std::size_t c = n - 1; c >= 1; --c) {
    const double wider = std::max(lineWidth(widths, {0, c}, spacing), lineWidth(widths, {c, n}, spacing));
    if (wider < bestWidth) best = c, bestWidth = wider;  // strictly smaller: larger c wins a tie
  }
  if (bestWidth <= maxWidth) return {{0, best}, {best, n}};
  std::vector<Range> lines;
  std::size_t start = 0;
  // A word moves to a new line when adding it would pass the limit; a word too wide by itself
  // still gets its own line. With the widths above and a limit of 90, the lines are {0, 2}, {2, 3}
  // and {3, 4}.
  for (std::size_t i = 1; i < n; ++i)
    if (lineWidth(widths, {start, i + 1}, spacing) > maxWidth) {
      lines.push_back({start, i});
      start = i;
    }
  lines.push_back({start, n});
  return lines;
}

namespace {

// The page laid out at the size the look asks for, or the largest below it whose page
// fits the canvas; none when not even the smallest fits. Nothing larger than the
// canvas's height can fit in it.
std::optional<Layout> fittedLayout(const std::vector<QString>& texts, const CaptionLook& look, SpeechScript script,
                                   const CaptionRenderer::ScriptFonts& scriptFonts, double width, double height) {
  // The size is a share of the canvas's shorter side: 0.05 on 1080 x 1920 asks for 54, unless the
  // smallest size is larger.
  const double asked = std::max(CaptionRenderer::kSmallestSize, std::min(width, height) * look.size);
  const double fs = std::isnan(asked) ? CaptionRenderer::kSmallestSize : std::min(asked, height);
  Layout l = layoutAt(fs, texts, look, script, scriptFonts, width);
  if (l.imageHeight <= height) return l;
  Layout fits = layoutAt(CaptionRenderer::kSmallestSize, texts, look, script, scriptFonts, width);
  if (fits.imageHeight > height) return std::nullopt;
  // Bisection: lo is a size that fits and hi one that does not, and fits holds the layout made at
  // lo. It stops once they are within 0.01, so a span of 40 takes 12 steps.
  double lo = CaptionRenderer::kSmallestSize, hi = std::min(fs, height);
  for (int step = 0; step < kFitSteps && hi - lo > 0.01; ++step) {
    const double mid = (lo + hi) / 2;
    Layout candidate = layoutAt(mid, texts, look, script, scriptFonts, width);
    if (candidate.imageHeight <= height) {
      lo = mid;
      fits = std::move(candidate);
    } else {
      hi = mid;
    }
  }
  return fits;
}

// The colour of word i while word s is spoken (-1 for none).
QColor wordColour(const CaptionLook& look, const std::set<int>& emphasized, int s, int i) {
  const auto A = look.animation;
  const bool isSpoken = s >= 0 && i == s;
  // Emphasis wins over the animation's colours, except on the pill: the pill itself has the accent
  // colour, and the word would vanish in it.
  if (emphasized.contains(i) && !(A == CaptionLook::Animation::pill && isSpoken)) return qColor(look.accentColor);
  switch (A) {
    case CaptionLook::Animation::line:
    case CaptionLook::Animation::reveal:
      return qColor(look.textColor);
    case CaptionLook::Animation::karaoke:
      // Words up to and including the spoken one are lit: s = 2 lights 0 to 2 and dims the rest,
      // and s = -1 dims them all.
      return qColor(s >= 0 && i <= s ? look.textColor : look.dimColor);
    case CaptionLook::Animation::activeWord:
      return qColor(isSpoken ? look.accentColor : look.textColor);
    case CaptionLook::Animation::pill:
      return isSpoken ? QColor(Qt::white) : qColor(look.textColor);
  }
  return qColor(look.textColor);
}

// A drawn word: where its cell is and its glyphs at their place.
struct Placed {
  int index;
  double cellX, lineBottom;  // the line's bottom in rows from the bottom
  QPainterPath glyphs;
};

// The words drawn while word s is spoken, line by line from the top, each line
// centred (right to left for a script written so); a revealing look leaves out
// the words not spoken yet.
std::vector<Placed> placedWords(const Layout& l, const std::vector<QString>& texts, bool rightToLeft,
                                const CaptionLook& look, int s) {
  std::vector<Placed> placed;
  const int W = l.imageWidth, H = l.imageHeight;
  const std::size_t n = l.lines.size();
  for (std::size_t k = 0; k < n; ++k) {
    // Lines run from the top but heights from the bottom, so the last line has no offset. With two
    // lines of 60, gap 6, margin 30 and no box, the bottoms are 96 and 30.
    const double bottom = static_cast<double>(n - 1 - k) * (l.lineHeight + l.gap) + l.margin + l.by;
    const double baseline = H - (bottom + l.descent);  // rows from the top
    const auto [first, end] = l.lines[k];
    const double L = l.lineWidths[k];
    // x is the left edge of a cell in both directions. With W 1000, L 400 and a first cell of 120,
    // it starts at 300 left to right and at 580 right to left.
    double x = rightToLeft ? (W + L) / 2 - l.widths[first] : (W - L) / 2;
    for (std::size_t i = first; i < end; ++i) {
      // This step comes before the skip below, so words not yet revealed still take up their space
      // and the line does not move as they appear.
      if (i > first) x = rightToLeft ? x - (l.widths[i] + l.spacing) : x + l.widths[i - 1] + l.spacing;
      const int index = static_cast<int>(i);
      if (look.animation == CaptionLook::Animation::reveal && index > s) continue;
      placed.push_back({index, x, bottom, wordPath(l, texts[i], x + l.pill, baseline)});
    }
  }
  return placed;
}

// The glow surrounds what is drawn first: the outline when there is one, else the
// letters.
void drawGlow(QPainter& painter, const Layout& l, const std::vector<Placed>& placed, const CaptionLook& look,
              const QPen& outline) {
  // The glow needs its own layer, because blurring the page image would also blur the box and the
  // pill. If it cannot be allocated, the caption is drawn without a glow.
  QImage layer(l.imageWidth, l.imageHeight, QImage::Format_RGBA8888_Premultiplied);
  if (layer.isNull()) return;
  layer.fill(Qt::transparent);
  QPainter glow(&layer);
  glow.setRenderHint(QPainter::Antialiasing);
  const QColor c = qColor(*look.glow);
  for (const Placed& p : placed) {
    if (look.outline)
      glow.strokePath(p.glyphs, QPen(c, outline.widthF(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    else
      glow.fillPath(p.glyphs, c);
  }
  // The painter has to let go of the layer before it is moved into the blur.
  glow.end();
  // At fs 50 an outlined look has radius 5, which is sigma 2.5; a plain one has radius 11 and
  // sigma 5.5.
  const QImage shadow = blurred(std::move(layer), (look.outline ? kGlowOutlined : kGlowPlain) * l.fs);
  if (!shadow.isNull()) painter.drawImage(0, 0, shadow);
}

}  // namespace

std::optional<CaptionRenderer::Rendered> CaptionRenderer::render(const CaptionPage& page, std::optional<int> spoken,
                                                                 const CaptionLook& look,
                                                                 const std::set<int>& emphasized, double width,
                                                                 double height, const ScriptFonts& scriptFonts) {
  // Written as negated comparisons so that a NaN width or height is turned away as well.
  if (page.words.empty() || !(width >= kSmallestCanvas) || !(height >= kSmallestCanvas) || !canDrawText())
    return std::nullopt;
  // One script is found for the whole page, so its words share a face and a direction even when
  // the page mixes scripts.
  const SpeechScript script = detectScript(page.text());
  const bool rightToLeft = script == SpeechScript::arabic;

  std::vector<QString> texts;
  texts.reserve(page.words.size());
  for (const auto& w : page.words) {
    const QString text = QString::fromStdString(w.text);
    // Uppercase wins when both flags are set. The change comes before layout because it alters the
    // widths.
    texts.push_back(look.uppercase ? text.toUpper() : look.lowercase ? text.toLower() : text);
  }

  const std::optional<Layout> fitted = fittedLayout(texts, look, script, scriptFonts, width, height);
  if (!fitted) return std::nullopt;
  const Layout& l = *fitted;

  const int W = l.imageWidth, H = l.imageHeight;
  QImage image(W, H, QImage::Format_RGBA8888_Premultiplied);
  if (image.isNull()) return std::nullopt;
  image.fill(Qt::transparent);

  const int words = static_cast<int>(page.words.size());
  // The spoken word's index, -1 for none.
  const int s = spoken && *spoken >= 0 && *spoken < words ? *spoken : -1;
  const auto A = look.animation;
  const std::vector<Placed> placed = placedWords(l, texts, rightToLeft, look, s);

  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  if (look.box) {
    const double bw = l.widest + 2 * l.bx;
    // The top edge counts down from the image's top; the widest line sets the width, so shorter
    // lines sit centred in the same box.
    const QRectF box((W - l.widest) / 2 - l.bx, H - l.margin - l.block, bw, l.block);
    painter.setBrush(qColor(*look.box));
    painter.drawRoundedRect(box, kBoxRadius * l.fs, kBoxRadius * l.fs);
  }
  if (A == CaptionLook::Animation::pill && s >= 0)
    for (const Placed& p : placed)
      if (p.index == s) {
        // The pill starts 0.04 of the size below the line and is 0.08 taller than it, so it sticks
        // out by 0.04 above and below.
        const double top = p.lineBottom - kPillDrop * l.fs + l.lineHeight + kPillGrowth * l.fs;
        painter.setBrush(qColor(look.accentColor));
        painter.drawRoundedRect(
            QRectF(p.cellX, H - top, l.widths[static_cast<std::size_t>(p.index)], l.lineHeight + kPillGrowth * l.fs),
            kPillRadius * l.fs, kPillRadius * l.fs);
      }
  const QPen outline(QColor(Qt::black), kOutlineWidth * l.fs, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  // The glow of all words goes down before any letter is painted, so one word's glow never tints
  // its neighbour.
  if (look.glow && !placed.empty()) drawGlow(painter, l, placed, look, outline);
  for (const Placed& p : placed) {
    // The stroke is centred on the glyph's edge; the fill then covers its inner half and leaves
    // letters at their full weight.
    if (look.outline) painter.strokePath(p.glyphs, outline);
    painter.fillPath(p.glyphs, wordColour(look, emphasized, s, p.index));
  }
  // Painting must end before the image is moved into the result.
  painter.end();

  Rendered out;
  const double vp = std::isfinite(look.verticalPosition) ? look.verticalPosition : 0.84;
  // Rows from the canvas's bottom to the image's: height 1920, H 200 and position 0.84 give 307.2
  // - 100 = 207.2, rounded to 207. The bounds keep the image on the canvas, and the upper one is
  // not negative because the fitted page is no taller than the canvas.
  const double y = std::min(std::max(0.0, (1 - vp) * height - H / 2.0), height - H);
  out.origin = {0, std::round(y)};
  out.center = {width / 2, out.origin.y + H / 2.0};
  // The first and last columns that can hold drawing, both inclusive and mirrored because the
  // lines are centred. With W 1080, widest 600, margin 33 and no box they are 207 and 872.
  const int lo = static_cast<int>(std::max(0.0, (W - l.widest) / 2 - l.bx - l.margin));
  out.contentColumns = {lo, W - 1 - lo};
  out.image = std::move(image);
  return out;
}

}  // namespace brevanto
