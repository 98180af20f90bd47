/*
 * Turns each chat item into a table of rectangles, then paints from it and tests clicks against
 * the same table, so measuring, drawing and hit testing must all go through rowLayout() with the
 * same content width. sizeHint() caches heights by item id, and answers also keep their parsed
 * document, which paint() and link clicks reuse. Two timers drive movement: one turns the spinner,
 * the other runs the entry of new rows, and both stop themselves once idle, so chat signals have
 * to start them again. Text is wrapped by one routine for both measuring and drawing, which keeps
 * reserved heights and drawn lines in step.
 */
#include "chatpanel/ChatRowDelegate.h"

#include <algorithm>
#include <cmath>

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QUrl>

#include "design/DesignTokens.h"
#include "design/Motion.h"
#include "design/Symbols.h"

namespace brevanto {

namespace {
constexpr MotionCurve kReducedAppear = MotionCurve::easeOut(0.15);
}  // namespace

// The curve is chosen on each call, so switching Reduce Motion takes effect for rows already
// coming in. Rounding up keeps the frame timer from dropping a row before its curve has ended.
int ChatRowDelegate::appearMs() {
  const MotionCurve& curve = ReduceMotion::isOn() ? kReducedAppear : Motion::appear;
  return int(std::ceil(curve.totalDuration() * 1000));
}

namespace {

using Item = ChatModel::Item;
using Button = ChatRowDelegate::Button;

constexpr int kToolSymbol = 13;
constexpr int kToolGap = 8;
constexpr int kCardPadding = 12;
constexpr int kCardGap = 8;
constexpr int kCardRadius = 14;
constexpr int kBubbleRadius = 14;
constexpr int kButtonHeight = 24;
constexpr int kSpinnerSide = 12;
// At 30 degrees a step, a full turn takes 12 steps, or 960 ms.
constexpr int kSpinnerStepMs = 80;

QString q(const std::string& text) { return QString::fromStdString(text); }

QFont bodyFont() { return DesignFont::body(); }
QFont captionFont() { return DesignFont::caption(); }
QFont toolTitleFont() { return DesignFont::system(11, QFont::Medium); }
QFont cardTitleFont() { return DesignFont::system(13, QFont::DemiBold); }
QFont questionFont() { return DesignFont::system(13, QFont::Medium); }

// Plain text laid out in lines of a width; shown as typed (no markup read).
struct TextRun {
  int height = 0;
  int lines = 0;
  bool clipped = false;
  int widest = 0;
};

// QTextLayout lays out a single paragraph and breaks lines at the separator, not at a newline. One
// character replaces one character, so positions in the result match those in the input;
// drawText() cuts its pieces by such positions.
QString layoutText(const QString& text) {
  QString out = text;
  out.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return out;
}

// Wraps the text and calls each(line, bottom) for every line kept, with bottom measured from the
// top of the text. A maxLines of 0 means no limit. Empty text or a width of zero or less gives an
// empty run and no calls.
template <typename LineFn>
TextRun runLines(const QString& text, const QFont& font, int width, int maxLines, LineFn&& each) {
  TextRun run;
  if (text.isEmpty() || width <= 0) return run;
  QTextLayout layout(layoutText(text), font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  const QFontMetricsF metrics(font);
  layout.beginLayout();
  qreal y = 0;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // Tested only after another line has been created, so clipped means text was really left out.
    // With a limit of 3 and exactly 3 lines of text, the fourth createLine() is invalid and the
    // loop ends with clipped still false.
    if (maxLines > 0 && run.lines == maxLines) {
      run.clipped = true;
      break;
    }
    // The width must be set before naturalTextWidth() is read, since setting it is what fills the
    // line with text.
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    // Line pitch comes from the font's metrics and not from the line itself, so drawText() can get
    // a line's top back by subtracting the same spacing.
    y += metrics.lineSpacing();
    ++run.lines;
    run.widest = std::max(run.widest, int(std::ceil(line.naturalTextWidth())));
    each(line, y);
  }
  layout.endLayout();
  run.height = int(std::ceil(y));
  return run;
}

TextRun measure(const QString& text, const QFont& font, int width, int maxLines = 0) {
  return runLines(text, font, width, maxLines, [](const QTextLine&, qreal) {});
}

// Draws the text as measure() lays it out, the last line shortened with an ellipsis
// when lines were left out.
void drawText(QPainter& painter, const QString& text, const QFont& font, const QRect& rect, const QColor& colour,
              int maxLines = 0) {
  if (text.isEmpty()) return;
  const QString laid = layoutText(text);
  const QFontMetricsF metrics(font);
  struct Line {
    int start, length;
    qreal y;
  };
  std::vector<Line> lines;
  // Runs the same wrapping as measure(), so the rect must have the width and maxLines the values
  // that were used for measuring. Positions are copied out because the layout exists only inside
  // runLines().
  const TextRun run = runLines(text, font, rect.width(), maxLines, [&](const QTextLine& line, qreal bottom) {
    lines.push_back({line.textStart(), line.textLength(), bottom - metrics.lineSpacing()});
  });
  painter.save();
  painter.setFont(font);
  painter.setPen(colour);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    QString piece = laid.mid(lines[i].start, lines[i].length);
    // The ellipsis is appended before eliding. A short last line such as "foo" becomes "foo…",
    // while one that already fills the width is now too wide and elidedText() cuts it back to fit.
    if (run.clipped && i + 1 == lines.size())
      // What was left out shows as an ellipsis after the last line drawn.
      piece = metrics.elidedText(piece.remove(QChar::LineSeparator).trimmed() + QChar(0x2026), Qt::ElideRight,
                                 rect.width());
    piece.remove(QChar::LineSeparator);
    // drawText() with a point takes the baseline, hence the ascent added to the line's top.
    painter.drawText(QPointF(rect.left(), rect.top() + lines[i].y + metrics.ascent()), piece);
  }
  painter.restore();
}

QColor successGreen() { return QColor::fromRgbF(0.2f, 0.78f, 0.35f); }
QColor orange() { return DesignColor::warning(); }

// The option tiles of a question, in one row that does not wrap. A row wider than
// the panel shares the width out, narrowest tiles kept whole, so every option stays
// in sight and can be pressed; a narrowed tile's label is shortened when drawn.
void optionTiles(Item::Choices const& choices, int top, int width, std::vector<Button>& buttons) {
  // kPadding is the room for both sides of a label together. paint() elides to the tile's width
  // less 16, so a tile at full width has 8 pixels to spare and is never shortened.
  constexpr int kGap = 8, kPadding = 24;
  const QFontMetrics metrics(bodyFont());
  std::vector<int> widths;
  for (const auto& option : choices.options) widths.push_back(metrics.horizontalAdvance(q(option)) + kPadding);
  const int count = int(widths.size());
  int room = width - kGap * std::max(0, count - 1);
  int total = 0;
  for (const int w : widths) total += w;
  if (total > room && count > 0) {
    std::vector<int> order(widths.size());
    for (int i = 0; i < count; ++i) order[std::size_t(i)] = i;
    // Narrowest first, so that what small tiles don't use goes to the wider ones. With width 216
    // and tiles of 40, 100 and 120, room is 200: the first share is 66 and the tile keeps 40, then
    // 160 / 2 gives 80, and the last gets the remaining 80.
    std::ranges::sort(order, {}, [&](int i) { return widths[std::size_t(i)]; });
    int left = count;
    for (const int i : order) {
      // A tile is never squeezed below its padding plus an ellipsis. With very many options the
      // row can therefore pass the width, where paint() clips it and editorEvent() takes no hits.
      const int share = std::max(room / left, kPadding + metrics.horizontalAdvance(QStringLiteral("\u2026")));
      widths[std::size_t(i)] = std::min(widths[std::size_t(i)], share);
      room -= widths[std::size_t(i)];
      --left;
    }
  }
  int x = 0;
  for (std::size_t i = 0; i < choices.options.size(); ++i) {
    buttons.push_back({Button::Role::option, QRect(x, top, widths[i], metrics.height() + 16), q(choices.options[i])});
    x += widths[i] + kGap;
  }
}

// Gives questions and next steps one shape, so layout() and paint() need a single branch for both.
// The result is a copy; kinds that are neither give nullopt and fall through to the error branch.
std::optional<Item::Choices> asChoices(const Item::Kind& kind) {
  if (const auto* c = std::get_if<Item::Choices>(&kind)) return *c;
  if (const auto* n = std::get_if<Item::NextSteps>(&kind))
    return Item::Choices{ChatRowDelegate::kWhatNext, n->suggestions};
  return std::nullopt;
}

void drawSpinner(QPainter& painter, const QRectF& rect, int angle, const QColor& colour) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(colour, 1.6);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  // Qt counts arcs in sixteenths of a degree, counterclockwise, so the negated start makes a
  // growing angle turn clockwise. The inset of 1 keeps the 1.6 wide stroke, 0.8 on each side,
  // inside the rect.
  painter.drawArc(rect.adjusted(1, 1, -1, -1), -angle * 16, 270 * 16);
  painter.restore();
}

}  // namespace

// ---- the answer's document --------------------------------------------------------

// A line break the model wrote is a line break on screen, as in a plain answer:
// Markdown would join the lines of a paragraph into one. Code fences keep theirs.
QString keepingLineBreaks(const QString& markdown) {
  QStringList lines = markdown.split(QLatin1Char('\n'));
  bool inFence = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QString& line = lines[i];
    // A carriage return would hide trailing spaces or a backslash from the endsWith() tests below.
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(QLatin1String("```")) || trimmed.startsWith(QLatin1String("~~~"))) {
      inFence = !inFence;
      continue;
    }
    const bool nextHasText = i + 1 < lines.size() && !lines[i + 1].trimmed().isEmpty();
    // Two trailing spaces are Markdown's hard line break. They are added only between two lines of
    // text: "a\nb\n\nc" becomes "a  \nb\n\nc", since b is followed by a blank line, which already
    // ends the paragraph, and c is last. Lines ending in two spaces or a backslash break already.
    if (!inFence && !trimmed.isEmpty() && nextHasText && !line.endsWith(QLatin1String("  ")) &&
        !line.endsWith(QLatin1Char('\\')))
      line += QLatin1String("  ");
  }
  return lines.join(QLatin1Char('\n'));
}

AnswerDocument::AnswerDocument(const QString& markdown, int width, QObject* parent) : QTextDocument(parent) {
  setDefaultFont(bodyFont());
  setDocumentMargin(0);
  setMarkdown(keepingLineBreaks(markdown),
              QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML));
  // Pictures are left out, not only unloaded: an answer never shows one.
  for (QTextBlock block = begin(); block.isValid(); block = block.next()) {
    bool removed = true;
    // Removing text makes the fragment iterator invalid, so the scan of the block starts over
    // after each removal and ends with a pass that finds no picture.
    while (removed) {
      removed = false;
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid() || !fragment.charFormat().isImageFormat()) continue;
        QTextCursor cursor(this);
        cursor.setPosition(fragment.position());
        // Selects the whole fragment, which can hold several neighbouring pictures of the same
        // format.
        cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        removed = true;
        break;
      }
    }
  }
  // Set after the pictures are gone, so the size callers read is that of the final text at this
  // width.
  setTextWidth(width);
}

// The base class would try to read the named resource. An empty variant stops that for every type,
// also while setMarkdown() runs and the pictures are still in the document.
QVariant AnswerDocument::loadResource(int, const QUrl&) { return {}; }

// ---- layout ------------------------------------------------------------------------

ChatRowDelegate::Layout ChatRowDelegate::layout(const Item& item, int width, const QPalette&) {
  Layout out;
  // The floor applies only here; rowLayout() sizes answers without it. Some parts can still end up
  // with no width, and runLines() answers those with an empty run.
  width = std::max(width, 40);
  if (const auto* user = std::get_if<Item::User>(&item.kind)) {
    // 24 is the bubble's padding, 12 on each side, and kBubbleInset stays free on the left. At
    // width 300 the text has 244 pixels; if its widest line takes 100, the bubble starts at 176,
    // is 124 wide and ends at the right edge.
    const int room = std::max(width - kBubbleInset - 24, 20);
    const TextRun natural = measure(q(user->text), bodyFont(), room);
    const int textWidth = std::max(natural.widest, 1);
    // Measured again at the shrunken width because drawText() will wrap at exactly that width, so
    // height and line count have to come from it.
    const TextRun run = measure(q(user->text), bodyFont(), textWidth);
    out.bubble = QRect(width - textWidth - 24, 0, textWidth + 24, std::max(run.height, 1) + 16);
    out.text = out.bubble.adjusted(12, 8, -12, -8);
    out.lines = run.lines;
    out.height = out.bubble.height();
  } else if (const auto* answer = std::get_if<Item::Assistant>(&item.kind)) {
    // Parses the Markdown anew on every call. Rows on screen go through rowLayout(), which takes
    // the document from the cache instead.
    AnswerDocument document(q(answer->text), width);
    out.text = QRect(0, 0, width, int(std::ceil(document.size().height())));
    out.lines = document.lineCount();
    out.height = out.text.height();
  } else if (const auto* tool = std::get_if<Item::Tool>(&item.kind)) {
    const int x = kToolSymbol + kToolGap;
    const TextRun title = measure(q(tool->title), toolTitleFont(), width - x);
    // Centred on the height of one title line, so with a wrapped title the symbol stays beside the
    // first line.
    out.symbol =
        QRect(0, std::max(0, (QFontMetrics(toolTitleFont()).height() - kToolSymbol) / 2), kToolSymbol, kToolSymbol);
    out.title = QRect(x, 0, width - x, title.height);
    out.height = title.height;
    // Without a detail, text stays a null rect and lines stays 0.
    if (tool->detail) {
      const TextRun detail = measure(q(*tool->detail), captionFont(), width - x, kDetailLines);
      out.text = QRect(x, title.height + 1, width - x, detail.height);
      out.lines = detail.lines;
      out.clipped = detail.clipped;
      // QRect::bottom() is the last pixel row inside the rect, one less than the edge. A title of
      // 14 and a detail of 30 give top 15, bottom() 44 and a height of 45.
      out.height = out.text.bottom() + 1;
    }
  } else if (const auto* card = std::get_if<Item::Confirm>(&item.kind)) {
    const int inner = width - 2 * kCardPadding;
    const int symbolGap = 6;
    const TextRun title = measure(q(card->title), cardTitleFont(), inner - kToolSymbol - symbolGap);
    // y runs down the card as parts are placed, and ends as the card's height.
    int y = kCardPadding;
    out.symbol = QRect(kCardPadding, y + 1, kToolSymbol, kToolSymbol);
    out.title = QRect(kCardPadding + kToolSymbol + symbolGap, y, inner - kToolSymbol - symbolGap, title.height);
    y += title.height + kCardGap;
    const TextRun preview = measure(q(card->preview), captionFont(), inner, kPreviewLines);
    out.text = QRect(kCardPadding, y, inner, preview.height);
    out.lines = preview.lines;
    out.clipped = preview.clipped;
    // An empty preview takes neither height nor gap, so the buttons move up under the title.
    if (preview.height > 0) y += preview.height + kCardGap;
    const QFontMetrics metrics(captionFont());
    const int dontWidth = metrics.horizontalAdvance(QString::fromUtf8(kDont)) + 24;
    const int applyWidth = metrics.horizontalAdvance(QString::fromUtf8(kApply)) + 28;
    // The order matters: pressed_ and focused_ refer to buttons by their index here, 0 for this
    // one and 1 for the apply button.
    out.buttons.push_back({Button::Role::dont, QRect(kCardPadding, y, dontWidth, kButtonHeight), kDont});
    out.buttons.push_back(
        {Button::Role::apply, QRect(width - kCardPadding - applyWidth, y, applyWidth, kButtonHeight), kApply});
    y += kButtonHeight + kCardPadding;
    out.card = QRect(0, 0, width, y);
    out.height = y;
  } else if (const auto choices = asChoices(item.kind)) {
    const TextRun question = measure(q(choices->question), questionFont(), width);
    out.text = QRect(0, 0, width, question.height);
    out.lines = question.lines;
    if (!choices->options.empty()) optionTiles(*choices, question.height + 8, width, out.buttons);
    // All tiles share one top and height, so the first one's lower edge is the row's.
    out.height = out.buttons.empty() ? question.height : out.buttons.front().rect.bottom() + 1;
  } else if (const auto* error = std::get_if<Item::Error>(&item.kind)) {
    const int symbol = 11, x = symbol + 6;
    const TextRun run = measure(q(error->text), captionFont(), width - x);
    out.symbol = QRect(0, std::max(0, (QFontMetrics(captionFont()).height() - symbol) / 2), symbol, symbol);
    out.text = QRect(x, 0, width - x, run.height);
    out.lines = run.lines;
    out.height = run.height;
  }
  // A height of 0 means "not measured yet" in sizeHint()'s cache, so a real layout must never
  // return it.
  out.height = std::max(out.height, 1);
  return out;
}

// ---- the delegate ------------------------------------------------------------------

ChatRowDelegate::ChatRowDelegate(ChatModel& chat, QObject* parent) : QStyledItemDelegate(parent), chat_(chat) {
  spinner_.setInterval(kSpinnerStepMs);
  connect(&spinner_, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + 30) % 360;
    // The timer stops itself once nothing is working, which is why setShowsWorking(false) doesn't
    // stop it. The repaint still goes out after the stop, so the last spinner frame is replaced.
    if (!hasRunningTool() && !showsWorking_) spinner_.stop();
    emit repaintNeeded();
  });
  // Starts the spinner only when something needs it. It has to run after each change that can
  // leave a tool running, hence its use for inserted and changed items.
  const auto wake = [this] {
    if (!spinner_.isActive() && (showsWorking_ || hasRunningTool())) spinner_.start();
  };
  connect(&chat_, &ChatModel::itemInserted, this, wake);
  // elapsed() is undefined on a clock that was never started, and the handlers below as well as
  // paint() read it.
  clock_.start();
  frame_.setInterval(16);
  connect(&frame_, &QTimer::timeout, this, [this] {
    const qint64 now = clock_.elapsed();
    // Entries leave by age alone, so a row removed while coming in stays listed until its time is
    // up, without effect. The tick that empties the map still asks for a repaint, which draws the
    // rows at rest.
    std::erase_if(appearing_, [now](const auto& entry) { return now - entry.second > appearMs(); });
    if (appearing_.empty()) frame_.stop();
    emit repaintNeeded();
  });
  connect(&chat_, &ChatModel::itemInserted, this, [this](int index) {
    // Starts the row's entry; paint() derives its progress from this time stamp, not from counted
    // ticks, so late ticks don't slow it down.
    if (const Item* item = itemAt(index)) appearing_[item->id] = clock_.elapsed();
    if (!frame_.isActive()) frame_.start();
  });
  connect(&chat_, &ChatModel::itemChanged, this, [this, wake](int index) {
    // Dropped before anything measures the row again; sizeHint() compares only the width and would
    // otherwise return the height of the old content.
    if (const Item* item = itemAt(index)) forget(item->id);
    wake();
  });
  connect(&chat_, &ChatModel::itemRemoved, this, [this] {
    // The removed row's id is gone with it; measuring again is cheap enough here.
    sizes_.clear();
    answers_.clear();
  });
}

// An unset ok means the tool is still running; true and false are its finished states, success and
// failure. The scan runs on every spinner tick.
bool ChatRowDelegate::hasRunningTool() const {
  return std::ranges::any_of(chat_.items(), [](const Item& item) {
    const auto* tool = std::get_if<Item::Tool>(&item.kind);
    return tool && !tool->ok;
  });
}

void ChatRowDelegate::setShowsWorking(bool shows) {
  if (shows == showsWorking_) return;
  showsWorking_ = shows;
  // Only starting is done here; the next tick stops the spinner if no tool needs it either.
  if (shows && !spinner_.isActive()) spinner_.start();
  if (!chat_.items().empty()) {
    // Only the last row carries the tail. sizeHint() adds the tail outside the cached height, so
    // the cache can stay as it is.
    const QModelIndex last = chat_.itemsModel().index(int(chat_.items().size()) - 1);
    emit sizeHintChanged(last);
  }
}

void ChatRowDelegate::forget(const QUuid& id) {
  sizes_.erase(id);
  answers_.erase(id);
}

// Returns null for a row outside the list, which callers must check. The pointer leads into the
// chat's own items, so don't keep it across a call that can change them.
const Item* ChatRowDelegate::itemAt(int row) const {
  if (row < 0 || std::size_t(row) >= chat_.items().size()) return nullptr;
  return &chat_.items()[std::size_t(row)];
}

// The item must be an answer, or std::get throws. One document is kept per id, for the last width
// asked for. The reference holds until the text or width differs in a later call, or until the
// entry is dropped by forget() or a removal.
AnswerDocument& ChatRowDelegate::answer(const Item& item, int width) const {
  const QString text = q(std::get<Item::Assistant>(item.kind).text);
  CachedAnswer& cached = answers_[item.id];
  // A new entry has no document yet. Comparing the text as well means changed text is parsed again
  // even if forget() was not called.
  if (!cached.document || cached.text != text || cached.width != width) {
    cached.text = text;
    cached.width = width;
    cached.document = std::make_unique<AnswerDocument>(text, width);
  }
  return *cached.document;
}

// For answers only height and text are filled in; lines stays 0, unlike in layout().
ChatRowDelegate::Layout ChatRowDelegate::rowLayout(const Item& item, int width, const QPalette& palette) const {
  if (!std::holds_alternative<Item::Assistant>(item.kind)) return layout(item, width, palette);
  Layout out;
  out.height = std::max(1, int(std::ceil(answer(item, width).size().height())));
  out.text = QRect(0, 0, width, out.height);
  return out;
}

// sizeHint() must add exactly what is taken off here. A first row of 300 by 124 leaves 276 by 100,
// and 100 + 12 + 12 gives 124 again. While the working tail is shown, the last row's rect includes
// it, so paint() uses the layout's height.
QRect ChatRowDelegate::contentRect(const QRect& rowRect, int row) {
  return rowRect.adjusted(kPadding, row == 0 ? kPadding : 0, -kPadding, -kSpacing);
}

QSize ChatRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const Item* item = itemAt(index.row());
  if (!item) return {};
  int viewWidth = option.rect.width();
  // paint() takes its width from the row's rect instead. The two should agree, or the height would
  // belong to another wrapping and the answer's document would be rebuilt on each switch between
  // them.
  if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) viewWidth = view->viewport()->width();
  const int width = viewWidth - 2 * kPadding;
  Measured& measured = sizes_[item->id];
  if (measured.width != width || measured.height == 0) {
    measured.width = width;
    measured.height = rowLayout(*item, width, option.palette).height;
  }
  // Spacing, top padding and tail depend on the row's position, so they stay out of the cache and
  // a row that becomes first or last needs no new measuring.
  int height = measured.height + kSpacing + (index.row() == 0 ? kPadding : 0);
  if (showsWorking_ && std::size_t(index.row()) + 1 == chat_.items().size()) height += kWorkingTail;
  return {viewWidth, height};
}

void ChatRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const Item* item = itemAt(index.row());
  if (!item) return;
  const QPalette& palette = option.palette;
  const QRect content = contentRect(option.rect, index.row());
  const Layout lay = rowLayout(*item, content.width(), palette);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // From here on everything is drawn in layout coordinates. editorEvent() subtracts the same
  // origin from the mouse position.
  painter->translate(content.topLeft());
  if (const auto came = appearing_.find(item->id); came != appearing_.end()) {
    // The row rises the last few pixels on the appear spring and fades in with it;
    // with Reduce Motion it only fades.
    const double seconds = double(clock_.elapsed() - came->second) / 1000;
    if (ReduceMotion::isOn()) {
      painter->setOpacity(std::clamp(kReducedAppear.progress(seconds), 0.0, 1.0));
    } else {
      const double p = Motion::appear.progress(seconds);
      painter->setOpacity(std::clamp(p, 0.0, 1.0));
      // At p = 0.25 the row sits 3 pixels low. p is clamped for the opacity only, so a spring that
      // passes 1 lifts the row slightly above its place before it settles.
      painter->translate(0, (1 - p) * kAppearOffset);
    }
  }
  // Symbols are rendered for the device's pixel ratio to stay sharp; without a device 1.0 is used.
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;

  const auto drawButtons = [&](bool tiles) {
    for (std::size_t i = 0; i < lay.buttons.size(); ++i) {
      const Button& button = lay.buttons[i];
      // A press is matched by item id, so it stays with its item if rows shift, while the focus
      // below is matched by row number.
      const bool down = pressed_ && pressed_->first == item->id && pressed_->second == int(i);
      QPainterPath shape;
      QColor fill, text = DesignColor::primary(palette);
      if (tiles) {
        shape.addRoundedRect(QRectF(button.rect), 8, 8);
        fill = DesignColor::withOpacity(DesignColor::quaternary(palette), down ? 0.9 : 0.5);
        // The tile's own quaternary fill reads too faint on its own: lift it.
        fill.setAlphaF(std::min(1.0f, fill.alphaF() * 2.2f));
      } else if (button.role == Button::Role::apply) {
        shape.addRoundedRect(QRectF(button.rect), 6, 6);
        fill = DesignColor::accent(palette);
        if (down) fill = fill.darker(115);
        text = Qt::white;
      } else {
        shape.addRoundedRect(QRectF(button.rect), 6, 6);
        fill = DesignColor::withOpacity(DesignColor::primary(palette), down ? 0.16 : 0.08);
      }
      painter->save();
      // Scaling works from the origin, so the centre is moved there and back; otherwise a pressed
      // button would also slide towards the row's top left.
      if (down) {
        const QPointF centre = QRectF(button.rect).center();
        painter->translate(centre);
        painter->scale(0.97, 0.97);
        painter->translate(-centre);
      }
      painter->fillPath(shape, fill);
      if (focused_ && focused_->first == index.row() && focused_->second == int(i)) {
        painter->setPen(QPen(DesignColor::withOpacity(DesignColor::accent(palette), 0.9), 2));
        painter->drawPath(shape);
      }
      painter->setPen(text);
      painter->setFont(tiles ? bodyFont() : captionFont());
      // A narrowed tile shows the start of its label; pressing it still sends the whole.
      const QString label =
          tiles
              ? QFontMetrics(bodyFont()).elidedText(button.text, Qt::ElideRight, std::max(0, button.rect.width() - 16))
              : button.text;
      painter->drawText(button.rect, Qt::AlignCenter | Qt::TextSingleLine, label);
      painter->restore();
    }
  };

  if (const auto* user = std::get_if<Item::User>(&item->kind)) {
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(lay.bubble), kBubbleRadius, kBubbleRadius);
    painter->fillPath(bubble, DesignColor::accent(palette));
    drawText(*painter, q(user->text), bodyFont(), lay.text, Qt::white);
  } else if (std::holds_alternative<Item::Assistant>(item->kind)) {
    // Same item and width as in rowLayout() above, so this returns the document just measured.
    AnswerDocument& document = answer(*item, content.width());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette;
    context.palette.setColor(QPalette::Text, DesignColor::primary(palette));
    context.clip = QRectF(0, 0, content.width(), lay.height);
    document.documentLayout()->draw(painter, context);
  } else if (const auto* tool = std::get_if<Item::Tool>(&item->kind)) {
    if (!tool->ok)
      drawSpinner(*painter, QRectF(lay.symbol), angle_, DesignColor::secondary(palette));
    else
      painter->drawPixmap(lay.symbol.topLeft(),
                          *tool->ok ? Symbols::pixmap("checkmark.circle.fill", kToolSymbol, successGreen(), ratio)
                                    : Symbols::pixmap(Symbols::filledVariantOr("exclamationmark.circle"), kToolSymbol,
                                                      orange(), ratio));
    drawText(*painter, q(tool->title), toolTitleFont(), lay.title, DesignColor::primary(palette));
    if (tool->detail)
      drawText(*painter, q(*tool->detail), captionFont(), lay.text, DesignColor::secondary(palette), kDetailLines);
  } else if (const auto* card = std::get_if<Item::Confirm>(&item->kind)) {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(lay.card), kCardRadius, kCardRadius);
    QColor fill = DesignColor::withOpacity(DesignColor::quaternary(palette), 0.6);
    fill.setAlphaF(std::min(1.0f, fill.alphaF() * 1.6f));
    painter->fillPath(shape, fill);
    painter->drawPixmap(lay.symbol.topLeft(),
                        Symbols::pixmap("wand.and.sparkles", kToolSymbol, DesignColor::primary(palette), ratio));
    drawText(*painter, q(card->title), cardTitleFont(), lay.title, DesignColor::primary(palette));
    drawText(*painter, q(card->preview), captionFont(), lay.text, DesignColor::secondary(palette), kPreviewLines);
    drawButtons(false);
  } else if (const auto choices = asChoices(item->kind)) {
    drawText(*painter, q(choices->question), questionFont(), lay.text, DesignColor::primary(palette));
    painter->save();
    // Cuts off tiles that run past the content, matching the limit in editorEvent(). The restore
    // below lifts the clip again, since the working spinner is drawn under this area.
    painter->setClipRect(QRect(0, 0, content.width(), lay.height));
    drawButtons(true);
    painter->restore();
  } else if (const auto* error = std::get_if<Item::Error>(&item->kind)) {
    painter->drawPixmap(lay.symbol.topLeft(),
                        Symbols::pixmap("exclamationmark.triangle", lay.symbol.width(), orange(), ratio));
    drawText(*painter, q(error->text), captionFont(), lay.text, orange());
  }

  // The spinner starts 12 below the content and ends at 24, inside the 38 that spacing and tail
  // reserve. It is drawn under the row's own opacity and offset, so it fades in with a new last
  // row.
  if (showsWorking_ && std::size_t(index.row()) + 1 == chat_.items().size())
    drawSpinner(*painter, QRectF(4, lay.height + kSpacing, kSpinnerSide, kSpinnerSide), angle_,
                DesignColor::secondary(palette));
  painter->restore();
}

// A click takes two events: the press notes the button in pressed_, and the release acts only if
// it lands on that same button. Returning false leaves the event to the view.
bool ChatRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
  // The second press of a quick pair arrives as a double click, so without it a fast second click
  // would be lost.
  const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
  const bool release = event->type() == QEvent::MouseButtonRelease;
  if (!press && !release) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const Item* item = itemAt(index.row());
  if (!item) return false;
  const QRect content = contentRect(option.rect, index.row());
  const QPoint at = mouse->position().toPoint() - content.topLeft();
  const Layout lay = rowLayout(*item, content.width(), option.palette);
  int hit = -1;
  // Tiles past the content's width are clipped when painted, so they must not react either.
  for (std::size_t i = 0; i < lay.buttons.size(); ++i)
    if (lay.buttons[i].rect.contains(at) && at.x() < content.width()) hit = int(i);

  if (press) {
    // Clears a press left over from before, also when this one hits no button.
    pressed_.reset();
    if (hit >= 0) pressed_ = std::pair{item->id, hit};
    emit repaintNeeded();
    return hit >= 0;
  }
  // Cleared before acting, so the button is drawn up again even when the release lands elsewhere.
  const auto wasPressed = std::exchange(pressed_, std::nullopt);
  emit repaintNeeded();
  if (hit >= 0 && wasPressed && wasPressed->first == item->id && wasPressed->second == hit) {
    // The this-> is needed because the local bool press hides the method. The button lies in the
    // local layout and so outlives changes the call makes to the chat, but item may not, hence the
    // immediate return.
    this->press(index.row(), lay.buttons[std::size_t(hit)]);
    return true;
  }
  // A link of an answer opens in the browser; only web addresses are followed.
  if (std::holds_alternative<Item::Assistant>(item->kind)) {
    // An answer's text starts at the content's top left, so the point needs no further shift.
    // Links follow the release alone and don't consult pressed_.
    const QString anchor = answer(*item, content.width()).documentLayout()->anchorAt(at);
    if (opensLink(anchor)) {
      QDesktopServices::openUrl(QUrl(anchor));
      return true;
    }
  }
  return false;
}

bool ChatRowDelegate::opensLink(const QString& anchor) {
  const QUrl url(anchor, QUrl::StrictMode);
  // QUrl gives the scheme in lower case, so an address written in capitals passes too. Mail, file
  // and relative links fail on the scheme.
  return url.isValid() && !url.host().isEmpty() &&
         (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// The row is only checked to exist. The confirmation calls carry no row or id, so they settle
// whatever confirmation the chat has pending, and an option is sent as a message with its full
// label. A new role needs a case here and a look in paint().
void ChatRowDelegate::press(int row, const Button& button) {
  const Item* item = itemAt(row);
  if (!item) return;
  switch (button.role) {
    case Button::Role::dont:
      chat_.resolveConfirmation(false);
      break;
    case Button::Role::apply:
      chat_.resolveConfirmation(true);
      break;
    case Button::Role::option:
      chat_.send(button.text.toStdString(), {}, {});
      break;
  }
}

}  // namespace brevanto
