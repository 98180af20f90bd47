/*
 * Puts a piece of text on the clipboard at a press and shows for a moment that it happened. The
 * button holds its own text, and one flag decides both its symbol and its colour. The snippet
 * block pairs a read-only text with such a button and a note; setSnippet fills all three, and the
 * block takes the height its text needs as its width or its layout changes.
 */
#include "settings/CopyButton.h"

#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "settings/SettingsForm.h"

namespace brevanto {

CopyButton::CopyButton(QString text, QWidget* parent) : QToolButton(parent), text_(std::move(text)) {
  setObjectName(QStringLiteral("copyButton"));
  setToolTip(QStringLiteral("Copy"));
  setAccessibleName(QStringLiteral("Copy"));
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setIconSize(QSize(14, 14));
  setFixedSize(22, 22);
  // Single-shot, so the checkmark goes back once and the timer then rests until the next press.
  reset_.setSingleShot(true);
  reset_.setInterval(kCheckmarkMs);
  connect(&reset_, &QTimer::timeout, this, [this] {
    copied_ = false;
    showFace();
  });
  connect(this, &QToolButton::clicked, this, &CopyButton::copy);
  showFace();
}

QString CopyButton::face() const { return copied_ ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"); }

void CopyButton::copy() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text_);
  copied_ = true;
  showFace();
  // Starting a running timer begins its wait again: presses at 0 and 800 ms keep the checkmark
  // until 2000 ms, not 1200.
  reset_.start();
}

// The icon is a pixmap drawn for one ink and one screen scale, so a change of copied_ shows only
// once this has run.
void CopyButton::showFace() {
  const QString name = face();
  setProperty("symbol", name);
  const QColor ink = copied_ ? DesignColor::success() : DesignColor::secondary(palette());
  setIcon(QIcon(Symbols::pixmap(name.toStdString(), 14, ink, devicePixelRatioF())));
}

SnippetView::SnippetView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("snippet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* block = new QFrame(this);
  block->setObjectName(QStringLiteral("snippetBlock"));
  const QColor fill = DesignColor::withOpacity(DesignColor::quaternary(palette()), 0.5);
  block->setStyleSheet(
      QStringLiteral("QFrame#snippetBlock { background: %1; border-radius: 8px; }").arg(fill.name(QColor::HexArgb)));
  auto* row = new QHBoxLayout(block);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(8);
  text_ = new QTextEdit(block);
  text_->setObjectName(QStringLiteral("snippetText"));
  text_->setReadOnly(true);
  text_->setFrameShape(QFrame::NoFrame);
  text_->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
  text_->setAcceptRichText(false);
  text_->setLineWrapMode(QTextEdit::WidgetWidth);
  // Addresses are long words: they break where the line ends.
  text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(11);
  text_->setFont(mono);
  text_->document()->setDocumentMargin(0);
  row->addWidget(text_, 1);
  copy_ = new CopyButton({}, block);
  row->addWidget(copy_, 0, Qt::AlignTop);
  column->addWidget(block);
  note_ = SettingsForm::caption({}, this);
  note_->setObjectName(QStringLiteral("snippetNote"));
  column->addWidget(note_);
  // The block is as tall as its text at the width it is given.
  text_->installEventFilter(this);
  connect(text_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          &SnippetView::fitHeight);
}

bool SnippetView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == text_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) fitHeight();
  return QWidget::eventFilter(watched, event);
}

// The wrap width has to be set before the size is read, since the height depends on where the
// lines break. A layout 41.3 high rounds up to 42, so the last line is not clipped.
void SnippetView::fitHeight() {
  QTextDocument* document = text_->document();
  document->setTextWidth(text_->viewport()->width());
  const int height = static_cast<int>(std::ceil(document->size().height())) + 2 * text_->frameWidth();
  // Setting the height resizes the text and so comes back here through eventFilter; the second
  // pass finds the same height and ends there.
  if (text_->height() != height) text_->setFixedHeight(height);
}

void SnippetView::setSnippet(const QString& text, const QString& note) {
  // Setting the same text again would drop the person's selection, so an unchanged one is left
  // alone.
  if (text_->toPlainText() != text) text_->setPlainText(text);
  fitHeight();
  copy_->setText(text);
  note_->setText(note);
}

QString SnippetView::text() const { return text_->toPlainText(); }

QString SnippetView::note() const { return note_->text(); }

}  // namespace brevanto
