/*
 * Lays the parsed script out as a column of items (beat headings, blocks and a closing mark) and
 * paints the stretch of it that is asked for. A layout pass takes over the items that have not
 * changed, lays out the rest in coordinates relative to their own top, then stacks them and stores
 * their frames and the column's height in the model. Painting lays nothing out: it draws the
 * fills, symbols and texts left by the last pass, so a layout has to come first. While voice mode
 * plays, the model's cursor decides how much of each block is shown as spoken.
 */
#include "prompter/views/ScriptContent.h"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include "design/Symbols.h"
#include "foundation/Text.h"
#include "prompter/PrompterModel.h"
#include "prompter/views/PrompterPalette.h"

namespace brevanto {

namespace {

using Kind = Script::Block::Kind;

// The UTF-16 position of each character (grapheme cluster) of the text, and its length last.
std::vector<int> characterPositions(const QString& text) {
  // Script offsets count characters while Qt counts UTF-16 units. For "a😀b" the positions are 0,
  // 1, 3, 4, so character 2 starts at unit 3. An empty text gives just 0, so the list has an entry
  // in every case.
  std::vector<int> positions{0};
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary())
    positions.push_back(static_cast<int>(at));
  if (positions.back() != text.size()) positions.push_back(static_cast<int>(text.size()));
  return positions;
}

// An offset outside the text is clamped to its start or end. The list must not be empty.
int positionOf(const std::vector<int>& positions, std::int64_t character) {
  return positions[static_cast<std::size_t>(std::clamp<std::int64_t>(character, 0, std::ssize(positions) - 1))];
}

// A text laid out into lines at `width`, each line `extra` below the one before.
struct Text {
  // QTextLayout cannot be copied; holding it by pointer lets a Text be moved into an item's list.
  std::unique_ptr<QTextLayout> layout;
  // Relative to the item's top left corner, not to the column.
  QPointF at;
  double height = 0;
};

Text lay(const QString& text, const QFont& font, const QColor& color, double width, double extra,
         QList<QTextLayout::FormatRange> formats = {}) {
  Text t;
  t.layout = std::make_unique<QTextLayout>(text, font);
  QTextLayout::FormatRange all;
  all.start = 0;
  all.length = static_cast<int>(text.size());
  all.format.setForeground(color);
  // Where ranges overlap, the later one wins. The base colour goes first so that the caller's
  // colours override it.
  formats.prepend(all);
  t.layout->setFormats(formats);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  t.layout->setTextOption(option);
  // Keeps the shaped glyphs after endLayout, since the same layout is drawn again on many paints.
  t.layout->setCacheEnabled(true);
  t.layout->beginLayout();
  double y = 0;
  for (QTextLine line = t.layout->createLine(); line.isValid(); line = t.layout->createLine()) {
    // A very narrow column can leave a width of zero or less after the insets; each line gets at
    // least 1.
    line.setLineWidth(std::max(1.0, width));
    line.setPosition(QPointF(0, y));
    y += line.height() + extra;
  }
  t.layout->endLayout();
  // The spacing is added after every line, so the last one's is taken off again: two lines of 50
  // with 13 between them give 126 - 13 = 113. Without a line the result would be negative, hence
  // the floor of 0.
  t.height = std::max(0.0, y - extra);
  return t;
}

// One line of text that is not wrapped.
Text single(const QString& text, const QFont& font, const QColor& color) { return lay(text, font, color, 1e6, 0); }

// The width the first line's text really takes, not the huge width that an unwrapped line is
// given.
double advance(const Text& t) { return t.layout->lineCount() > 0 ? t.layout->lineAt(0).naturalTextWidth() : 0; }

double ascent(const Text& t) { return t.layout->lineCount() > 0 ? t.layout->lineAt(0).ascent() : 0; }

}  // namespace

// One entry of the column with everything needed to draw it. Rectangles and text positions count
// from the item's own top, so an item can move down the column without being laid out again.
struct ScriptContent::Item {
  enum class Role { heading, block, end };
  Role role = Role::block;
  // The beat's id for a heading, the block's id for a block and -1 for the end. A beat and a block
  // may share an id, so it identifies an item only together with the role.
  std::int64_t id = 0;
  // What it shows: laid out again only when one of these changes.
  std::int64_t spoken = 0;
  double fontSize = 0, width = 0;
  std::string plain;

  // Set by place() on every pass, also for an item that was taken over.
  double y = 0, height = 0;
  struct Fill {
    QRectF rect;
    QColor color;
    double radius = 0;  // a capsule when it is half the height
  };
  struct Symbol {
    QRectF rect;
    std::string name;
    QColor color;
  };
  std::vector<Fill> fills;
  std::vector<Symbol> symbols;
  std::vector<Text> texts;

  // Asked only for blocks. Headings and the end do not fill these fields; they go when the whole
  // list is dropped for a new script, width or text size.
  bool sameAs(std::int64_t s, double f, double w, const std::string& p) const {
    return spoken == s && fontSize == f && width == w && plain == p;
  }
};

ScriptContent::ScriptContent(PrompterModel& model) : model_(model) {}
// Defined here because the list of items can only be destroyed where Item is a complete type.
ScriptContent::~ScriptContent() = default;

// How much of a block is spoken after c words: 0 for nothing, a number of characters from its
// start, or -1 for a block without words that has been passed. With words 10 up to but not
// including 14, c = 10 gives 0, c = 12 gives the end of word 11, and c = 14 gives the whole text.
std::int64_t ScriptContent::spokenCount(const Script& script, const Script::Block& block, std::int64_t c) {
  const auto words = static_cast<std::int64_t>(script.words.size());
  if (block.wordEnd <= block.wordStart) {
    if (c <= 0 || c > words) return 0;
    // A block without words counts as passed once the last spoken word belongs to a block with a
    // higher id. This relies on ids rising down the script.
    return block.id < script.words[static_cast<std::size_t>(c - 1)].blockId ? -1 : 0;
  }
  if (block.wordStart >= c) return 0;
  if (c >= block.wordEnd) return static_cast<std::int64_t>(characterCount(block.plain));
  return script.words[static_cast<std::size_t>(c - 1)].end;
}

// Goes by how the cue begins, in either case: "Cut to desk" gives the scissors. Only the beginning
// counts, so "REHOOK" does not match "HOOK". No entry is the beginning of another, so their order
// does not matter; a cue that matches none gets the camera.
std::string_view ScriptContent::cueSymbol(std::string_view plain) {
  const QString upper = fromUtf8(plain).toUpper();
  static const std::vector<std::pair<std::vector<const char*>, std::string_view>> table{
      {{"HOOK"}, "bolt.fill"},
      {{"REHOOK"}, "arrow.triangle.2.circlepath"},
      {{"LOOP"}, "questionmark.circle.fill"},
      {{"PAYOFF"}, "checkmark.seal.fill"},
      {{"CTA"}, "hand.point.right.fill"},
      {{"TEXT"}, "textformat"},
      {{"B-ROLL", "BROLL"}, "film"},
      {{"CUT", "JUMP"}, "scissors"},
      {{"PAUSE", "SLOW"}, "pause.fill"},
      {{"ENERGY"}, "flame.fill"},
      {{"WARM", "SMILE"}, "face.smiling"},
      {{"CODE", "SCREEN", "DEMO"}, "chevron.left.forwardslash.chevron.right"}};
  for (const auto& [beginnings, symbol] : table)
    for (const char* beginning : beginnings)
      if (upper.startsWith(QLatin1String(beginning))) return symbol;
  return "video.fill";
}

namespace {

// The block's text with its styles, its own colours and its spoken part faint.
QList<QTextLayout::FormatRange> blockFormats(const Script::Block& block, const QString& text, std::int64_t spoken,
                                             const QFont& mono) {
  const auto positions = characterPositions(text);
  QList<QTextLayout::FormatRange> formats;
  for (const auto& style : block.styles) {
    QTextLayout::FormatRange range;
    range.start = positionOf(positions, style.start);
    range.length = positionOf(positions, style.end) - range.start;
    // Clamping can leave a style empty, and such a range is dropped.
    if (range.length <= 0) continue;
    if (style.strong) range.format.setFontWeight(QFont::Bold);
    if (style.emphasis) range.format.setFontItalic(true);
    if (style.strikethrough) range.format.setFontStrikeOut(true);
    if (style.code) range.format.setFontFamilies(mono.families());
    if (style.ink == Script::Block::Ink::stress) range.format.setForeground(QColor(Qt::white));
    if (style.ink == Script::Block::Ink::pauseMark) range.format.setForeground(PrompterPalette::violet());
    formats.push_back(range);
  }
  // Added last so that the faint colour also covers stressed words and pause marks. It sets only
  // the colour, so bold and italic stay and the line breaks do not move as words are spoken. The
  // -1 of a passed block adds no range.
  if (spoken >= 1) {
    QTextLayout::FormatRange range;
    range.start = 0;
    range.length = positionOf(positions, spoken);
    range.format.setForeground(PrompterPalette::faint());
    formats.push_back(range);
  }
  return formats;
}

// Fills in the item's drawing and height; item.spoken must be set before the call. Most sizes
// follow the text size F, and the small ones have a floor so that labels stay readable.
void layBlock(ScriptContent::Item& item, const Script::Block& block, double F, double width) {
  const QString text = fromUtf8(block.plain);
  const std::int64_t spoken = item.spoken;
  switch (block.kind) {
    case Kind::say: {
      const QFont font = prompterFont(F, QFont::DemiBold);
      auto t = lay(text, font, PrompterPalette::ink(), width, F * 0.26,
                   blockFormats(block, text, spoken, prompterMonoFont(F, QFont::Medium)));
      item.height = t.height;
      item.texts.push_back(std::move(t));
      break;
    }
    case Kind::type: {
      // At F = 50 the inset is 20, the label 14 and the symbol 15.4, so the label starts at 20 +
      // 15.4 + 6 = 41.4.
      const double inset = F * 0.4;
      const double labelSize = std::max(12.0, F * 0.28);
      auto label = single(QStringLiteral("TYPE & SAY"), prompterFont(labelSize, QFont::Bold, 1.4),
                          PrompterPalette::withOpacity(PrompterPalette::sky(), 0.8));
      const double symbol = labelSize * 1.1;
      label.at = QPointF(inset + symbol + 6, inset);
      const QFont mono = prompterMonoFont(F * 0.7, QFont::Medium);
      auto body =
          lay(text, mono, PrompterPalette::sky(), width - 2 * inset, F * 0.18, blockFormats(block, text, spoken, mono));
      const double labelHeight = std::max(label.height, symbol);
      item.symbols.push_back({QRectF(inset, inset + (labelHeight - symbol) / 2, symbol, symbol), "keyboard",
                              PrompterPalette::withOpacity(PrompterPalette::sky(), 0.8)});
      body.at = QPointF(inset, inset + labelHeight + 8);
      item.height = body.at.y() + body.height + inset;
      // The card needs the final height, so it comes after the body is laid out. It still lies
      // behind the text, because painting draws all fills first.
      item.fills.push_back(
          {QRectF(0, 0, width, item.height), PrompterPalette::withOpacity(PrompterPalette::sky(), 0.07), 14});
      item.texts.push_back(std::move(label));
      item.texts.push_back(std::move(body));
      break;
    }
    case Kind::note: {
      const QFont font = prompterMonoFont(std::max(13.0, F * 0.4), QFont::Normal);
      // A note takes none of the block's styles and dims as a whole once it is passed.
      auto t =
          lay(text, font, PrompterPalette::withOpacity(PrompterPalette::muted(), spoken == -1 ? 0.6 : 1), width, 4);
      item.height = t.height;
      item.texts.push_back(std::move(t));
      break;
    }
    case Kind::cue: {
      const double size = std::max(12.0, F * 0.32);
      auto t = single(text, prompterFont(size, QFont::Bold, 1.0), PrompterPalette::background());
      const double symbol = size;
      // The capsule adds 12 on each side and stays within the column. With a symbol of 16 and a
      // text 80 wide the content is 16 + 6 + 80 = 102 and the capsule 126.
      const double contentWidth = std::min(width - 24, symbol + 6 + advance(t));
      const double h = std::max(t.height, symbol) + 12;
      t.at = QPointF(12 + symbol + 6, 6 + (h - 12 - t.height) / 2);
      item.fills.push_back({QRectF(0, 0, contentWidth + 24, h), PrompterPalette::violet(), h / 2});
      item.symbols.push_back({QRectF(12, (h - symbol) / 2, symbol, symbol),
                              std::string(ScriptContent::cueSymbol(block.plain)), PrompterPalette::background()});
      item.height = h;
      item.texts.push_back(std::move(t));
      break;
    }
    case Kind::show: {
      const double inset = F * 0.35;
      const double labelSize = std::max(12.0, F * 0.26);
      QString name = QStringLiteral("SHOW \u00B7 ") + fromUtf8(block.language).toUpper();
      if (block.language.empty()) name = QStringLiteral("SHOW \u00B7");
      auto label = single(name, prompterFont(labelSize, QFont::Bold, 1.4), PrompterPalette::muted());
      const double symbol = labelSize * 1.1;
      const double labelHeight = std::max(label.height, symbol);
      label.at = QPointF(inset + symbol + 6, inset);
      item.symbols.push_back({QRectF(inset, inset + (labelHeight - symbol) / 2, symbol, symbol),
                              "chevron.left.forwardslash.chevron.right", PrompterPalette::muted()});
      // The body wraps inside the card in one colour, without the block's styles, and dims as a
      // whole once passed.
      auto body = lay(text, prompterMonoFont(std::max(13.0, F * 0.42), QFont::Normal),
                      QColor::fromRgbF(1, 1, 1, spoken == -1 ? 0.3f : 0.62f), width - 2 * inset, 0);
      body.at = QPointF(inset, inset + labelHeight + 8);
      item.height = body.at.y() + body.height + inset;
      item.fills.push_back({QRectF(0, 0, width, item.height), QColor::fromRgbF(1, 1, 1, 0.04f), 14});
      item.texts.push_back(std::move(label));
      item.texts.push_back(std::move(body));
      break;
    }
  }
}

void layHeading(ScriptContent::Item& item, std::int64_t index, const Script::Beat& beat, double F, double width,
                double wordsPerMinute) {
  // The space above a heading is part of its item, so it counts in the height and in the frame
  // stored in the model.
  const double above = F * 0.9;
  auto number = single(QString::asprintf("%02lld", static_cast<long long>(index + 1)),
                       prompterMonoFont(std::max(12.0, F * 0.3), QFont::Bold),
                       PrompterPalette::withOpacity(PrompterPalette::violet(), 0.7));
  auto title = single(fromUtf8(beat.title).toUpper(), prompterFont(std::max(13.0, F * 0.34), QFont::Bold, 1.6),
                      PrompterPalette::violet());
  const double seconds = beat.estimatedSeconds(wordsPerMinute);
  std::optional<Text> duration;
  // An estimate under one second is left out, and the title and the rule then get its room.
  if (seconds >= 1)
    duration = single(QStringLiteral("~") + fromUtf8(clockText(seconds)),
                      prompterMonoFont(std::max(11.0, F * 0.26), QFont::Medium), PrompterPalette::muted());
  // One row on the first text baseline, 12 apart.
  const double baseline = above + std::max({ascent(number), ascent(title), duration ? ascent(*duration) : 0.0});
  double x = 0;
  number.at = QPointF(x, baseline - ascent(number));
  x += advance(number) + 12;
  const double durationWidth = duration ? advance(*duration) : 0;
  // The 24 keeps 12 of space and at least 12 of rule after the longest title. With a width of 600,
  // a number 30 wide and a duration of 40, the title starts at 42 and gets 600 - 42 - 52 - 24 =
  // 482; the rule then runs from 536 to 548.
  const double titleRoom = std::max(0.0, width - x - (duration ? durationWidth + 12 : 0) - 24);
  title.at = QPointF(x, baseline - ascent(title));
  if (advance(title) > titleRoom) {
    // One line, cut short.
    const QFontMetricsF metrics(title.layout->font());
    title = single(metrics.elidedText(title.layout->text(), Qt::ElideRight, titleRoom), title.layout->font(),
                   PrompterPalette::violet());
    // The shortened title is a new Text, so its position has to be set again.
    title.at = QPointF(x, baseline - ascent(title));
  }
  x += advance(title) + 12;
  const double ruleEnd = duration ? width - durationWidth - 12 : width;
  if (ruleEnd > x)
    item.fills.push_back(
        {QRectF(x, baseline - 0.5, ruleEnd - x, 1), PrompterPalette::withOpacity(PrompterPalette::violet(), 0.18), 0});
  double bottom = std::max(number.at.y() + number.height, title.at.y() + title.height);
  if (duration) {
    duration->at = QPointF(width - durationWidth, baseline - ascent(*duration));
    bottom = std::max(bottom, duration->at.y() + duration->height);
  }
  item.height = bottom;
  item.texts.push_back(std::move(number));
  item.texts.push_back(std::move(title));
  if (duration) item.texts.push_back(std::move(*duration));
}

void layEnd(ScriptContent::Item& item, double F, double width) {
  const double size = std::max(14.0, F * 0.4);
  const double above = 2 * F;
  auto text = single(QStringLiteral("That's a wrap"), prompterFont(size, QFont::DemiBold), PrompterPalette::muted());
  item.symbols.push_back({QRectF((width - size) / 2, above, size, size), "flag.checkered", PrompterPalette::muted()});
  text.at = QPointF((width - advance(text)) / 2, above + size + 10);
  // The blank room below counts as part of the item and so of the column's height.
  item.height = text.at.y() + text.height + ScriptContent::kRoomBelow;
  item.texts.push_back(std::move(text));
}

}  // namespace

// Brings the items up to date with the model. When only the cursor moves, just the blocks whose
// spoken part changed are laid out again; the others are moved over from the last pass.
void ScriptContent::layout(double width) {
  laidOut_ = 0;
  const auto& script = model_.parsed();
  const double F = model_.usableFontSize();
  if (!script) {
    items_.clear();
    height_ = 0;
    script_ = nullptr;
    return;
  }
  // The address alone does not tell scripts apart, since a new one can lie where the old one was;
  // the generation settles it.
  const bool newScript = script_ != &*script || scriptStamp_ != model_.scriptGeneration();
  if (newScript || width != width_ || F != fontSize_) items_.clear();
  script_ = &*script;
  scriptStamp_ = model_.scriptGeneration();
  width_ = width;
  fontSize_ = F;
  // Outside voice mode, or while paused, nothing counts as spoken and all text returns to its full
  // colour.
  const std::int64_t spoken = model_.mode() == PrompterModel::Mode::voice && model_.isPlaying() ? model_.cursor() : 0;

  std::vector<std::unique_ptr<Item>> old = std::move(items_);
  // A vector that was moved from has no guaranteed content, so it is cleared before it is filled
  // again.
  items_.clear();
  std::size_t reuse = 0;
  // Must be called once per item, in column order. It steps past an item even if the caller then
  // finds it outdated and replaces it; otherwise every later item would fail to match.
  const auto take = [&](Item::Role role, std::int64_t id) -> std::unique_ptr<Item> {
    // The old items come in the same order: the next one is the one to reuse.
    if (reuse < old.size() && old[reuse] && old[reuse]->role == role && old[reuse]->id == id)
      return std::move(old[reuse++]);
    return nullptr;
  };
  const double wpm = model_.wordsPerMinute();
  for (std::size_t b = 0; b < script->beats.size(); ++b) {
    const auto& beat = script->beats[b];
    if (!beat.title.empty()) {
      auto item = take(Item::Role::heading, beat.id);
      if (!item) {
        item = std::make_unique<Item>();
        item->role = Item::Role::heading;
        item->id = beat.id;
        layHeading(*item, static_cast<std::int64_t>(b), beat, F, width, wpm);
        ++laidOut_;
      }
      items_.push_back(std::move(item));
    }
    for (const auto& block : beat.blocks) {
      const std::int64_t value = spokenCount(*script, block, spoken);
      auto item = take(Item::Role::block, block.id);
      if (!item || !item->sameAs(value, F, width, block.plain)) {
        item = std::make_unique<Item>();
        item->role = Item::Role::block;
        item->id = block.id;
        item->spoken = value;
        item->fontSize = F;
        item->width = width;
        item->plain = block.plain;
        layBlock(*item, block, F, width);
        ++laidOut_;
      }
      items_.push_back(std::move(item));
    }
  }
  auto end = take(Item::Role::end, -1);
  if (!end) {
    end = std::make_unique<Item>();
    end->role = Item::Role::end;
    end->id = -1;
    layEnd(*end, F, width);
    ++laidOut_;
  }
  items_.push_back(std::move(end));
  place();
}

// Stacks the items with a gap between them and none before the first. At a text size of 40 the gap
// is 22: a heading 36 high at 0 puts the next block at 58, and if that is 100 high the column ends
// at 158.
void ScriptContent::place() {
  const double gap = fontSize_ * 0.55;
  double y = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    Item& item = *items_[i];
    if (i > 0) y += gap;
    item.y = y;
    const QRectF frame(0, y, width_, item.height);
    if (item.role == Item::Role::block) {
      // Headings and blocks have separate maps because their ids may coincide. The end gets no
      // frame.
      auto& stored = model_.blockFrames[item.id];
      if (stored != frame) stored = frame;
    } else if (item.role == Item::Role::heading) {
      auto& stored = model_.beatFrames[item.id];
      if (stored != frame) stored = frame;
    }
    y += item.height;
  }
  height_ = y;
  model_.contentHeight = height_;
}

// Both bounds are in column coordinates, so the painter's origin must already be at the column's
// top left. With items at 0 to 36, 58 to 158 and 180 to 280, the bounds 100 and 170 draw only the
// second.
void ScriptContent::paint(QPainter& painter, double top, double bottom) const {
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
  // The items are in order down the column: find the first that reaches `top`.
  auto it = std::lower_bound(items_.begin(), items_.end(), top,
                             [](const std::unique_ptr<Item>& item, double y) { return item->y + item->height < y; });
  for (; it != items_.end() && (*it)->y < bottom; ++it) {
    const Item& item = **it;
    painter.save();
    painter.translate(0, item.y);
    for (const auto& fill : item.fills) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(fill.color);
      if (fill.radius > 0)
        painter.drawRoundedRect(fill.rect, fill.radius, fill.radius);
      else
        painter.drawRect(fill.rect);
    }
    for (const auto& symbol : item.symbols) {
      // Asked for at the device's pixel ratio so that it stays sharp on a scaled screen. A symbol
      // without a picture is left out and the rest of the item is still drawn.
      const QPixmap pixmap =
          Symbols::pixmap(symbol.name, static_cast<int>(std::lround(symbol.rect.width())), symbol.color, ratio);
      if (!pixmap.isNull()) painter.drawPixmap(symbol.rect.topLeft(), pixmap);
    }
    for (const auto& text : item.texts) text.layout->draw(&painter, text.at);
    painter.restore();
  }
}

}  // namespace brevanto
