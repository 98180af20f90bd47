/*
 * Lays out a transcript as read-only text and turns mouse and key input on it into word actions.
 * setText stores the text, and refresh passes it to update with the model's words and timeline.
 * update rebuilds the document only when the string changes, and otherwise repaints just the words
 * whose mark differs. Marks are character formats in the document, while the playing word is an
 * extra selection laid over them. The text's ranges tie words to document positions, so the layout
 * must keep the string's positions. Selections are widened to whole words before they are
 * reported.
 */
#include "editor/TranscriptTextView.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include "design/DesignTokens.h"
#include "editor/EditorModel.h"
#include "model/analysis/Cleanup.h"
#include "model/transcript/SpeechLanguage.h"

namespace brevanto {

namespace {

constexpr double kIndent = 44;

QTextCharFormat textFormat(QFont font, int pixelSize, QFont::Weight weight, const QColor& colour) {
  QTextCharFormat f;
  // The font is the function's own copy, so the application's font is not changed.
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  f.setFont(font);
  f.setForeground(colour);
  return f;
}

QTextCharFormat wordFormat(const QPalette& palette) {
  return textFormat(QApplication::font(), 14, QFont::Normal, DesignColor::primary(palette));
}

// Digits of one width, so that the stamps line up.
QTextCharFormat stampFormat(const QPalette& palette) {
  return textFormat(DesignFont::timecode(), 11, QFont::Medium, DesignColor::tertiary(palette));
}

QTextCharFormat speakerFormat(const QPalette& palette) {
  return textFormat(QApplication::font(), 12, QFont::DemiBold, DesignColor::secondary(palette));
}

QTextCharFormat cutFormat(const QPalette& palette) {
  // Starts from the full word format because setMark replaces a word's format outright; the
  // strike-out alone would lose the font and its size.
  QTextCharFormat f = wordFormat(palette);
  f.setForeground(DesignColor::tertiary(palette));
  f.setFontStrikeOut(true);
  return f;
}

QTextCharFormat suggestedFormat(const QPalette& palette) {
  QTextCharFormat f = wordFormat(palette);
  f.setForeground(DesignColor::secondary(palette));
  f.setUnderlineStyle(QTextCharFormat::DotLine);
  f.setUnderlineColor(DesignColor::tertiary(palette));
  return f;
}

// One tab at the indent, so that a paragraph's first word lines up with its
// following lines.
QTextBlockFormat paragraphFormat(bool rightToLeft) {
  QTextBlockFormat f;
  f.setTabPositions({QTextOption::Tab(kIndent, rightToLeft ? QTextOption::RightTab : QTextOption::LeftTab)});
  if (rightToLeft) {
    f.setRightMargin(kIndent);
    f.setLayoutDirection(Qt::RightToLeft);
    f.setAlignment(Qt::AlignLeading);  // mirrored: the right edge
  } else {
    f.setLeftMargin(kIndent);
  }
  // Pulls the first line back over the margin, 44 - 44 = 0, so the stamp has a column of its own
  // beside the words.
  f.setTextIndent(-kIndent);
  f.setLineHeight(4, QTextBlockFormat::LineDistanceHeight);
  f.setBottomMargin(12);
  return f;
}

// A text fits the words when it has one range per word, in order, inside its string.
bool fits(const TranscriptText& text, const QString& string, std::size_t wordCount) {
  if (text.wordRanges.size() != wordCount) return false;
  std::ptrdiff_t previousEnd = 0;
  for (const auto& r : text.wordRanges) {
    // Ranges may touch but not overlap: after one that ends at 5, the next may start at 5 but not
    // at 4. The end is held against the QString, because document positions count UTF-16 units and
    // not the bytes of the UTF-8 text.
    if (r.location < previousEnd || r.length < 0 || r.end() > string.size()) return false;
    previousEnd = r.end();
  }
  for (const auto& p : text.paragraphs) {
    // update paints stamps and names by position, so both have to end inside the string.
    if (p.firstWord >= wordCount || p.stampRange.end() > string.size()) return false;
    if (p.nameRange && p.nameRange->end() > string.size()) return false;
  }
  return true;
}

}  // namespace

// Returned by reference, so that assigning to it replaces the sound for all views.
std::function<void()>& TranscriptTextView::beep() {
  static std::function<void()> hook = [] { QApplication::beep(); };
  return hook;
}

TranscriptTextView::TranscriptTextView(EditorModel* model, QWidget* parent) : QTextEdit(parent), model_(model) {
  setReadOnly(true);
  // The document is only a picture of the model, and undo belongs to the model's own stack.
  setUndoRedoEnabled(false);
  setAcceptRichText(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::NoFrame);
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QTextEdit::WidgetWidth);
  // Covers changes made by mouse, by key and by code alike.
  connect(this, &QTextEdit::selectionChanged, this, &TranscriptTextView::snapSelection);
  if (model_) {
    // The stored text may still be the one for the earlier words. If it does not fit the new ones,
    // update leaves the view as it is until setText brings the next text.
    connect(model_, &EditorModel::transcriptChanged, this, &TranscriptTextView::refresh);
    connect(model_, &EditorModel::documentChanged, this, &TranscriptTextView::refresh);
    connect(model_, &EditorModel::currentTimeChanged, this, [this](double ms) { highlight(ms, model_->isPlaying()); });
    connect(model_, &EditorModel::isPlayingChanged, this,
            [this](bool playing) { highlight(model_->currentTimeMs(), playing); });
  }
}

void TranscriptTextView::setText(TranscriptText text) {
  // Stored even when the transcript or the document is not there yet; a later model signal then
  // lays it out through refresh.
  pending_ = std::move(text);
  refresh();
}

void TranscriptTextView::refresh() {
  if (!model_ || !pending_) return;
  const auto& transcript = model_->transcript();
  const auto& document = model_->document();
  if (!transcript || !document) return;
  update(*pending_, transcript->words, document->timeline, transcript->locale);
  // The layout or the timeline may have changed under the highlight, so it is worked out again for
  // the current time.
  highlight(model_->currentTimeMs(), model_->isPlaying());
}

std::set<std::size_t> TranscriptTextView::suggestedWords(const std::vector<Word>& words,
                                                         const std::string& locale) const {
  // Analyses the words it is given and not the stored hits, but leaves out those marked as cut in
  // the last update.
  auto hits = Cleanup::fillers(words, locale);
  const auto stutters = Cleanup::stutters(words, locale);
  hits.insert(hits.end(), stutters.begin(), stutters.end());
  return uncut(hits, words.size());
}

std::set<std::size_t> TranscriptTextView::uncut(const std::vector<CleanupHit>& hits, std::size_t wordCount) const {
  std::set<std::size_t> suggested;
  // A hit includes its start and not its end: 3 to 5 gives words 3 and 4. The loop is held between
  // 0 and the word count, a word beyond cut_ counts as kept, and the set joins hits that overlap.
  for (const auto& hit : hits)
    for (int i = std::max(hit.from, 0); i < hit.to && std::size_t(i) < wordCount; ++i)
      if (std::size_t(i) >= cut_.size() || !cut_[std::size_t(i)]) suggested.insert(std::size_t(i));
  return suggested;
}

void TranscriptTextView::update(const TranscriptText& text, const std::vector<Word>& words, const Timeline& timeline,
                                const std::string& locale) {
  // Before the first layout text_ is empty, which counts as a change.
  const bool textChanged = !text_ || text_->string != text.string;
  const bool timelineChanged = !timeline_ || !(*timeline_ == timeline);
  // Spares the analysis and the repaint when a signal came for something that does not concern the
  // text.
  if (!textChanged && !timelineChanged && words == words_ && locale == locale_) return;
  const QString string = QString::fromStdString(text.string);
  // A text laid out from other words would mark and select the wrong ones.
  if (!fits(text, string, words.size())) return;

  const bool wordsChanged = textChanged || words != words_;
  // Copies only what changed: a cut or a restore brings only a new timeline.
  if (textChanged) text_ = text;
  if (wordsChanged) words_ = words;
  if (timelineChanged) timeline_ = timeline;
  // Worked out on every update from the midpoint, the same rule as the panel's isCut, so that the
  // strike-through and the bar's buttons agree.
  cut_.assign(words.size(), false);
  for (std::size_t i = 0; i < words.size(); ++i)
    cut_[i] = !timeline.outputMs((words[i].startMs + words[i].endMs) / 2).has_value();
  // The hits depend on the words alone: a cut or a restore reuses them.
  if (wordsChanged || locale != locale_) {
    hits_ = Cleanup::fillers(words, locale);
    const auto stutters = Cleanup::stutters(words, locale);
    hits_.insert(hits_.end(), stutters.begin(), stutters.end());
    locale_ = locale;
  }
  // Depends on the cuts as well as the hits, so it is renewed even when the hits are reused: a
  // restored filler gets its suggestion mark back.
  const auto suggested = uncut(hits_, words.size());

  const QPalette pal = palette();
  QTextCursor cursor(document());
  // Groups the edits, so that the layout is brought up to date once and not for each word.
  cursor.beginEditBlock();
  if (textChanged) {
    // Without this the edits would send selectionChanged and run snapSelection on a half-built
    // text. The selection is reported after the block instead.
    const QSignalBlocker block(this);
    setPlainText(string);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    // Decided once from the whole text, so all paragraphs run the same way.
    const bool rightToLeft = detectScript(text.string) == SpeechScript::arabic;
    all.setBlockFormat(paragraphFormat(rightToLeft));
    // Goes on before the stamps and names, which then replace it in their own ranges.
    all.setCharFormat(wordFormat(pal));
    const auto paint = [&](TranscriptText::Range r, const QTextCharFormat& f) {
      QTextCursor c(document());
      c.setPosition(int(r.location));
      c.setPosition(int(r.end()), QTextCursor::KeepAnchor);
      c.setCharFormat(f);
    };
    const auto stamp = stampFormat(pal);
    const auto speaker = speakerFormat(pal);
    for (const auto& p : text.paragraphs) {
      paint(p.stampRange, stamp);
      if (p.nameRange) paint(*p.nameRange, speaker);
    }
    // A speaker's name is a line of its own above the paragraph's stamp: laid out in
    // the paragraph's block, the stamp below it would start at the words' indent.
    // The name becomes a block of its own, its line separator the block break, so
    // every position in the document stays the text's.
    for (const auto& p : text.paragraphs) {
      if (!p.nameRange) continue;
      QTextCursor c(document());
      // Selects the one character after the name. If the name ends at 6, the separator at 6 is
      // removed and a block break takes its place, so what followed still starts at 7.
      c.setPosition(int(p.nameRange->end()));
      c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
      QTextBlockFormat name = paragraphFormat(rightToLeft);
      // A name has no stamp beside it, so it needs neither the hanging indent nor the margin;
      // direction and alignment stay those of the paragraph.
      name.setTextIndent(0);
      name.setLeftMargin(0);
      name.setRightMargin(0);
      name.setBottomMargin(2);
      // Read before the name's format goes on, so that the block inserted below keeps the indent
      // of the words.
      const QTextBlockFormat body = c.blockFormat();
      c.removeSelectedText();
      c.setBlockFormat(name);
      c.insertBlock(body, stamp);
    }
    QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    frame.setLeftMargin(7);
    frame.setRightMargin(7);
    frame.setTopMargin(12);
    frame.setBottomMargin(12);
    document()->rootFrame()->setFrameFormat(frame);
    // The whole text has just been painted plain. Old marks left here would make setMark skip
    // words that still need painting.
    marks_.assign(words.size(), Mark::plain);
    current_.reset();
    isNewHighlightNeeded_ = true;
    setExtraSelections({});
  } else if (wordsChanged) {
    marks_.resize(words.size(), Mark::plain);
  }
  // Only words whose mark changed are touched: a cut costs the words it cuts.
  for (std::size_t i = 0; i < words.size(); ++i)
    setMark(i, cut_[i] ? Mark::cut : suggested.count(i) ? Mark::suggested : Mark::plain);
  cursor.endEditBlock();
  if (textChanged) {
    // Old positions mean nothing in the new text, so the caret goes to the start. The report then
    // tells listeners of a selection that was lost while signals were blocked.
    QTextCursor caret(document());
    caret.setPosition(0);
    setTextCursor(caret);
    reportSelection();
  }
}

void TranscriptTextView::setMark(std::size_t word, Mark mark) {
  if (marks_[word] == mark) return;
  marks_[word] = mark;
  const QPalette pal = palette();
  const auto r = text_->wordRanges[word];
  QTextCursor c(document());
  c.setPosition(int(r.location));
  c.setPosition(int(r.end()), QTextCursor::KeepAnchor);
  // Replaces the format and does not merge it, so a word going from cut to plain also loses its
  // strike-out.
  c.setCharFormat(mark == Mark::cut         ? cutFormat(pal)
                  : mark == Mark::suggested ? suggestedFormat(pal)
                                            : wordFormat(pal));
}

void TranscriptTextView::highlight(double outputMs, bool scroll) {
  if (!text_ || !timeline_) return;
  // The model's time is output time, while words carry times of the recording, so it is mapped
  // back first.
  const auto position = timeline_->sourcePosition(outputMs);
  const double sourceMs = position ? position->sourceMs : 0;
  std::optional<std::size_t> playing;
  // The last word starting at or before the time (the words are in time order).
  const auto after =
      std::upper_bound(words_.begin(), words_.end(), sourceMs, [](double t, const Word& w) { return t < w.startMs; });
  if (after != words_.begin()) {
    // The word before the first later one is the candidate. With starts at 0, 500 and 900 and a
    // time of 600, the third word is found and k is 1. It counts as playing until kHighlightTailMs
    // past its end.
    const auto k = std::size_t(after - words_.begin()) - 1;
    if (sourceMs <= words_[k].endMs + kHighlightTailMs) playing = k;
  }
  if (!playing) {
    // Redraws only when there is a highlight to remove, so further time signals in a pause cost
    // nothing.
    if (current_) {
      current_.reset();
      showHighlight();
    }
    isNewHighlightNeeded_ = false;
    return;
  }
  // Many time signals fall within one word. Stopping here also lets a scroll made by hand stand
  // until the next word.
  if (current_ == playing && !isNewHighlightNeeded_) return;
  isNewHighlightNeeded_ = false;
  current_ = playing;
  showHighlight();
  // The callers pass whether playback is running, so a seek while paused marks the word without
  // moving the text.
  if (scroll) scrollToWord(*playing);
}

void TranscriptTextView::showHighlight() {
  QList<ExtraSelection> selections;
  if (current_ && *current_ < text_->wordRanges.size()) {
    const auto r = text_->wordRanges[*current_];
    ExtraSelection s;
    s.cursor = QTextCursor(document());
    s.cursor.setPosition(int(r.location));
    s.cursor.setPosition(int(r.end()), QTextCursor::KeepAnchor);
    s.format.setBackground(DesignColor::withOpacity(DesignColor::accent(palette()), 0.25));
    selections.push_back(s);
  }
  // An empty list takes the highlight away, and the formats beneath need no repair.
  setExtraSelections(selections);
}

void TranscriptTextView::scrollToWord(std::size_t word) {
  const auto r = text_->wordRanges[word];
  QTextCursor c(document());
  c.setPosition(int(r.location));
  // Given in viewport coordinates, so it can be compared with the visible area and the difference
  // added to the scroll bar.
  QRect rect = cursorRect(c);
  c.setPosition(int(r.end()));
  rect = rect.united(cursorRect(c));
  const QRect visible = viewport()->rect();
  if (visible.adjusted(0, kScrollMargin, 0, -kScrollMargin).contains(rect)) return;
  // Moves a third of the height further than needed, so that the next words are in view too. In a
  // view 300 high, a word ending at 330 asks for 430 and scrolls on by about 130.
  const int grow = visible.height() / 3;
  const QRect wanted = rect.adjusted(0, -grow, 0, grow);
  auto* bar = verticalScrollBar();
  if (wanted.top() < visible.top())
    bar->setValue(bar->value() + wanted.top() - visible.top());
  else if (wanted.bottom() > visible.bottom())
    bar->setValue(bar->value() + wanted.bottom() - visible.bottom());
}

void TranscriptTextView::click(std::ptrdiff_t character) {
  if (!text_ || !timeline_ || !model_) return;
  const auto word = text_->wordIndex(character);
  if (!word || *word >= words_.size()) return;
  // A cut word has no place in the output to jump to. Selecting it instead makes the panel offer
  // Restore.
  if (cut_[*word]) {
    const auto r = text_->wordRanges[*word];
    QTextCursor c(document());
    c.setPosition(int(r.location));
    c.setPosition(int(r.end()), QTextCursor::KeepAnchor);
    setTextCursor(c);
    return;
  }
  if (const auto ms = timeline_->outputMs(words_[*word].startMs)) model_->seek(*ms);
}

std::optional<std::ptrdiff_t> TranscriptTextView::glyphAt(QPoint point) const {
  // This gives the nearest gap between characters, even for a point in empty space. The characters
  // on both sides of it are therefore tested against their own boxes, and a click beyond a line's
  // end finds none.
  const int p = cursorForPosition(point).position();
  // The layout knows nothing of scrolling, so the offsets are added to get document coordinates.
  const QPointF at = QPointF(point) + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
  for (int q : {p - 1, p}) {
    // The count includes the separator that ends the document, which is not a character to click.
    if (q < 0 || q >= document()->characterCount() - 1) continue;
    const QTextBlock block = document()->findBlock(q);
    const QTextLayout* layout = block.layout();
    if (!layout) continue;
    const int inBlock = q - block.position();
    const QTextLine line = layout->lineForTextPosition(inBlock);
    if (!line.isValid() || inBlock >= line.textStart() + line.textLength()) continue;
    const double x1 = line.cursorToX(inBlock);
    const double x2 = line.cursorToX(inBlock + 1);
    // In right-to-left text the next cursor position lies to the left, so the smaller x and the
    // absolute width are needed for a proper box.
    const QRectF glyph =
        QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height()).translated(layout->position());
    if (glyph.contains(at)) return q;
  }
  return std::nullopt;
}

void TranscriptTextView::mousePressEvent(QMouseEvent* event) {
  // Taken before the base class handles the press, which may change the selection.
  const QTextCursor c = textCursor();
  pressSelection_ = {c.selectionStart(), c.selectionEnd()};
  pressClicks_ = 1;
  QTextEdit::mousePressEvent(event);
}

void TranscriptTextView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Keeps the release of a double click from being taken for a click on a word.
  pressClicks_ = 2;
  QTextEdit::mouseDoubleClickEvent(event);
}

void TranscriptTextView::mouseReleaseEvent(QMouseEvent* event) {
  QTextEdit::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || pressClicks_ != 1) return;
  pressClicks_ = 0;
  // A selection that is the same as before the press was not made by a drag, so the release still
  // counts as a click.
  const QTextCursor c = textCursor();
  // A press that selected text (a drag) is a selection, not a click.
  if (c.hasSelection() && std::pair{c.selectionStart(), c.selectionEnd()} != pressSelection_) return;
  if (const auto glyph = glyphAt(event->position().toPoint())) click(*glyph);
}

bool TranscriptTextView::event(QEvent* event) {
  // Accepting this event makes Qt deliver the key to keyPressEvent, even when a shortcut of the
  // window uses the same key.
  if (event->type() == QEvent::ShortcutOverride) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
      case Qt::Key_Backspace:
      case Qt::Key_Delete:
        event->accept();
        return true;
      default:
        break;
    }
  }
  return QTextEdit::event(event);
}

void TranscriptTextView::keyPressEvent(QKeyEvent* event) {
  const bool selected = textCursor().hasSelection();
  const auto run = [&](const std::function<void()>& action) {
    // With nothing selected there is nothing to act on, so it beeps; an action that is not set is
    // passed over in silence.
    if (!selected)
      beep()();
    else if (action)
      action();
  };
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      run(onCorrect);
      return;
    case Qt::Key_Space:
      // Playback needs no selection, so this does not go through run.
      if (model_) model_->togglePlayback();
      return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      run(onCut);
      return;
    default:
      QTextEdit::keyPressEvent(event);
  }
}

void TranscriptTextView::snapSelection() {
  // The setTextCursor below sends selectionChanged again; the flag keeps that from starting a
  // second round.
  if (snapping_) return;
  QTextCursor c = textCursor();
  if (text_ && c.hasSelection()) {
    const auto span = text_->wordRange({c.selectionStart(), c.selectionEnd() - c.selectionStart()});
    if (span) {
      // Widens the selection to the outer edges of the span: words at 10 to 15 and 16 to 20 make
      // it 10 to 20, even if it began at 12.
      const auto from = int(text_->wordRanges[span->first].location);
      const auto to = int(text_->wordRanges[span->last].end());
      if (from != c.selectionStart() || to != c.selectionEnd()) {
        // Keeps the anchor on the side where it was, so that a selection being drawn backwards
        // goes on growing in that direction.
        const bool forward = c.anchor() <= c.position();
        c.setPosition(forward ? from : to);
        c.setPosition(forward ? to : from, QTextCursor::KeepAnchor);
        snapping_ = true;
        setTextCursor(c);
        snapping_ = false;
      }
    }
  }
  reportSelection();
}

void TranscriptTextView::reportSelection() {
  std::optional<TranscriptText::WordSpan> span;
  const QTextCursor c = textCursor();
  if (text_ && c.hasSelection()) span = text_->wordRange({c.selectionStart(), c.selectionEnd() - c.selectionStart()});
  // A drag within one word changes the selection many times but not the span, so listeners hear
  // only of a new span.
  if (span == selection_) return;
  selection_ = span;
  emit wordSelectionChanged(span);
}

}  // namespace brevanto
