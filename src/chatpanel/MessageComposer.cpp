#include "chatpanel/MessageComposer.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include "chatpanel/ComposerActions.h"
#include "chatpanel/ComposerChip.h"
#include "chatpanel/PanelButtons.h"
#include "design/DesignTokens.h"
#include "design/Motion.h"
#include "design/Transitions.h"

namespace brevanto {

namespace {

constexpr int kSpacing = 8;
constexpr int kChipSpacing = 4;
constexpr int kRadius = 16;
// A chip comes in from, and goes out to, this much of its size.
constexpr double kChipFromScale = 0.96;

}  // namespace

// ---- the strip ---------------------------------------------------------------------

// The chips in a row, each where the ones before it leave room: a chip's room and its
// look follow its presence, 0 (not there) to 1 (there), so that a chip coming in
// grows and fades in at the end while one going out shrinks and fades where it was
// and those after it slide into its place.
class AttachmentRow : public QWidget {
 public:
  using MakeChip = std::function<AttachmentChip*(const std::filesystem::path&, const QString&)>;

  AttachmentRow(MakeChip make, QWidget* parent = nullptr) : QWidget(parent), make_(std::move(make)) {
    setAutoFillBackground(false);
  }
  QList<AttachmentChip*> liveChips() const {
    QList<AttachmentChip*> chips;
    for (const auto& e : entries_)
      if (!e.leaving) chips.push_back(e.chip);
    return chips;
  }

  // Shows `files` with their labels: new ones come in on the appear spring, those no
  // longer given go out easing out, each at once when `instantly`.
  void show(const std::vector<std::filesystem::path>& files, const std::map<std::filesystem::path, std::string>& labels,
            bool instantly) {
    std::vector<Entry> old = std::move(entries_);
    entries_.clear();
    std::vector<bool> kept(old.size(), false);
    std::vector<std::pair<std::filesystem::path, bool>> oldOrder;  // file, going out
    for (const auto& e : old) oldOrder.emplace_back(e.file, e.leaving);
    for (const auto& file : files) {
      const auto label = labels.find(file);
      const QString text = label == labels.end() ? QString() : QString::fromStdString(label->second);
      const auto at =
          std::find_if(old.begin(), old.end(), [&](const Entry& e) { return !e.leaving && e.file == file; });
      if (at != old.end() && !kept[std::size_t(at - old.begin())]) {
        kept[std::size_t(at - old.begin())] = true;
        Entry entry = std::move(*at);
        const auto written = writtenAt(file);
        if (entry.label != text || entry.written != written) {
          // A new label or a rewritten picture: the same chip anew, wherever its motion is.
          entry.chip->hide();
          entry.chip->deleteLater();
          entry.chip = makeChip(file, text);
          entry.label = text;
          entry.written = written;
        }
        entries_.push_back(std::move(entry));
        continue;
      }
      Entry entry{file, text, writtenAt(file), makeChip(file, text), std::make_unique<AnimatedValue>(0), false};
      entry.presence->moveTo(
          1, Motion::appear, this, [this] { place(); }, instantly);
      entries_.push_back(std::move(entry));
    }
    // Those going out keep their place after the chip that came before them.
    for (std::size_t i = 0; i < old.size(); ++i) {
      if (kept[i]) continue;
      if (instantly) {
        old[i].chip->hide();
        old[i].chip->deleteLater();
        continue;
      }
      auto after = entries_.begin();
      for (std::size_t j = i; j-- > 0;) {
        const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
          return e.file == oldOrder[j].first && e.leaving == oldOrder[j].second;
        });
        if (found != entries_.end()) {
          after = found + 1;
          break;
        }
      }
      Entry entry = std::move(old[i]);
      if (!entry.leaving) {
        entry.leaving = true;
        entry.chip->setAttribute(Qt::WA_TransparentForMouseEvents);
        entry.chip->removeButton()->setFocusPolicy(Qt::NoFocus);
        AttachmentChip* chip = entry.chip;
        entry.presence->moveTo(0, Motion::dismiss, this, [this, chip] { placeOrDrop(chip); });
      }
      entries_.insert(after, std::move(entry));
    }
    place();
  }

 private:
  struct Entry {
    std::filesystem::path file;
    QString label;
    std::filesystem::file_time_type written;  // when the file was last written, as the chip shows it
    AttachmentChip* chip = nullptr;
    std::unique_ptr<AnimatedValue> presence;
    bool leaving = false;
  };

  static std::filesystem::file_time_type writtenAt(const std::filesystem::path& file) {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(file, error);
    return error ? std::filesystem::file_time_type::min() : time;
  }

  AttachmentChip* makeChip(const std::filesystem::path& file, const QString& label) {
    AttachmentChip* chip = make_(file, label);
    chip->setParent(this);
    chip->show();
    return chip;
  }

  // A chip that has gone out is taken away; the others move on.
  void placeOrDrop(AttachmentChip* chip) {
    const auto at = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.chip == chip; });
    if (at != entries_.end() && at->leaving && at->presence->value() <= 0) {
      // The chip's own motion is the one calling: its value is let go of afterwards.
      Entry gone = std::move(*at);
      entries_.erase(at);
      gone.chip->hide();
      gone.chip->deleteLater();
      QTimer::singleShot(0, this, [presence = std::shared_ptr<AnimatedValue>(std::move(gone.presence))] {});
    }
    place();
  }

  void place() {
    double x = 0;
    for (auto& e : entries_) {
      const double presence = e.presence->value();
      e.chip->move(qRound(x), 0);
      if (e.presence->target() >= 1 && std::abs(presence - 1) < 1e-9) {
        if (e.chip->graphicsEffect()) e.chip->setGraphicsEffect(nullptr);  // at rest: no offscreen pass
      } else {
        auto* effect = qobject_cast<RiseEffect*>(e.chip->graphicsEffect());
        if (!effect) {
          effect = new RiseEffect(kChipFromScale, 0, e.chip, RiseEffect::Anchor::centre);
          e.chip->setGraphicsEffect(effect);
        }
        effect->setProgress(presence);
      }
      x += std::max(0.0, presence) * (e.chip->width() + kChipSpacing);
    }
    resize(std::max(0, qRound(x) - kChipSpacing), AttachmentChip::kHeight);
  }

  MakeChip make_;
  std::vector<Entry> entries_;
};

// The strip's room in the composer's column: the strip and the space under it, as
// much of them as has opened. Closed, it is hidden.
class AttachmentStripFrame : public QWidget {
 public:
  AttachmentStripFrame(QScrollArea* strip, QWidget* parent = nullptr) : QWidget(parent), strip_(strip) {
    strip_->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(0);
    hide();
  }
  double openness() const { return openness_.value(); }
  // Opens on the appear spring, closes easing out; at once when `instantly`.
  void setOpen(bool open, bool instantly) {
    if (open) show();
    openness_.moveTo(
        open ? 1 : 0, open ? Motion::appear : Motion::dismiss, this, [this] { fit(); }, instantly);
    fit();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    strip_->setGeometry(0, 0, width(), AttachmentChip::kHeight);
  }

 private:
  void fit() {
    const double open = openness_.value();
    setFixedHeight(std::max(0, qRound(open * (AttachmentChip::kHeight + kSpacing))));
    if (open <= 0 && openness_.target() <= 0) hide();
  }

  QScrollArea* strip_;
  AnimatedValue openness_{0};
};

// ---- the field -----------------------------------------------------------------------

ComposerTextField::ComposerTextField(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("composerField"));
  setFrameShape(QFrame::NoFrame);
  setFont(DesignFont::body());
  setPlaceholderText(QString::fromUtf8(kPlaceholder));
  setTabChangesFocus(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  document()->setDocumentMargin(0);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
  // Files dropped here go to the panel, which attaches them.
  setAcceptDrops(false);
  viewport()->setAcceptDrops(false);
  connect(this, &QPlainTextEdit::blockCountChanged, this, &QWidget::updateGeometry);
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          &QWidget::updateGeometry);
}

QSize ComposerTextField::sizeHint() const {
  const QFontMetrics metrics(font());
  const int lines = std::clamp(int(document()->documentLayout()->documentSize().height()), 1, kMostLines);
  const int height = std::max(kMinimumHeight, lines * metrics.lineSpacing() + 8);
  return {200, height};
}

void ComposerTextField::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // The field never breaks a line itself: the composer decides, and puts a line
    // break only at the end of the draft.
    const QKeySequence pressed(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key_Return));
    const bool newLine = newLineKeys_.isEmpty() ? bool(event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))
                                                : newLineKeys_.contains(pressed);
    if (newLine)
      emit newLineRequested();
    else
      emit returnPressed();
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

// ---- the composer --------------------------------------------------------------------

MessageComposer::MessageComposer(ChatModel& chat, Parts parts, QWidget* parent)
    : QWidget(parent), chat_(chat), parts_(std::move(parts)) {
  setObjectName(QStringLiteral("composer"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 8);
  // The strip's room holds the space under it, so that it opens and closes whole.
  column->setSpacing(0);

  strip_ = new QScrollArea;
  strip_->setObjectName(QStringLiteral("attachmentStrip"));
  strip_->setFrameShape(QFrame::NoFrame);
  strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip_->setWidgetResizable(false);
  strip_->setFixedHeight(AttachmentChip::kHeight);
  strip_->viewport()->setAutoFillBackground(false);
  chipRow_ = new AttachmentRow([this](const std::filesystem::path& file, const QString& label) {
    auto* chip = new AttachmentChip(file, label);
    connect(chip, &AttachmentChip::removeRequested, this,
            [this](const std::filesystem::path& f) { ComposerActions::removeAttachment(chat_, f); });
    return chip;
  });
  strip_->setWidget(chipRow_);
  chipRow_->setAutoFillBackground(false);  // the scroll area turned it on
  stripFrame_ = new AttachmentStripFrame(strip_);
  column->addWidget(stripFrame_);

  field_ = new ComposerTextField;
  field_->setNewLineKeys(parts_.newLineKeys);
  field_->installEventFilter(this);
  column->addWidget(field_);
  column->addSpacing(kSpacing);

  controls_ = new QHBoxLayout;
  controls_->setSpacing(kSpacing);
  attach_ = new ComposerChip({}, "paperclip");
  attach_->setObjectName(QStringLiteral("attach"));
  attach_->setToolTip(QString::fromUtf8(kAttachTip));
  attach_->setAccessibleName(QStringLiteral("Attach"));
  attach_->setFocusPolicy(Qt::StrongFocus);
  controls_->addWidget(attach_);
  for (ComposerChip* ideas : {parts_.ideasWide, parts_.ideasCompact}) {
    if (!ideas) continue;
    ideas->setFocusPolicy(Qt::StrongFocus);
    controls_->addWidget(ideas);
  }
  if (parts_.ideasCompact) parts_.ideasCompact->hide();
  if (parts_.references) {
    reference_ = new ReferenceMenuButton(*parts_.references, [this](const std::string& r) { insertReference(r); });
    controls_->addWidget(reference_);
  }
  model_ = new ModelMenuButton(chat_, parts_.availableModels, parts_.openSettings);
  controls_->addWidget(model_);
  autoApply_ = new ComposerChip(QString::fromUtf8(kAutoApply), "circle");
  autoApply_->setObjectName(QStringLiteral("autoApply"));
  autoApply_->setToolTip(QString::fromUtf8(kAutoApplyTip));
  autoApply_->setFocusPolicy(Qt::StrongFocus);
  controls_->addWidget(autoApply_);
  controls_->addStretch(1);
  send_ = new SendButton;
  send_->setObjectName(QStringLiteral("send"));
  controls_->addWidget(send_);
  column->addLayout(controls_);

  connect(attach_, &QAbstractButton::clicked, this, &MessageComposer::attachRequested);
  connect(autoApply_, &QAbstractButton::clicked, this,
          [this] { chat_.setApplyWithoutAsking(!chat_.applyWithoutAsking()); });
  connect(send_, &QAbstractButton::clicked, this, [this] {
    if (send_->face() == ComposerActions::SendButton::stop)
      chat_.stop();
    else
      sendDraft();
  });
  connect(field_, &ComposerTextField::returnPressed, this, &MessageComposer::sendDraft);
  connect(field_, &ComposerTextField::newLineRequested, this, [this] {
    chat_.setComposerDraft(chat_.composerDraft() + "\n");
    field_->moveCursor(QTextCursor::End);
  });
  connect(field_, &QPlainTextEdit::textChanged, this, [this] {
    if (!syncing_) chat_.setComposerDraft(field_->toPlainText().toStdString());
  });

  connect(&chat_, &ChatModel::composerDraftChanged, this, &MessageComposer::syncDraft);
  connect(&chat_, &ChatModel::composerAttachmentsChanged, this, &MessageComposer::syncChips);
  connect(&chat_, &ChatModel::attachmentLabelsChanged, this, &MessageComposer::syncChips);
  connect(&chat_, &ChatModel::isWorkingChanged, this, &MessageComposer::syncSend);
  // The model's name decides whether the wide row fits.
  connect(&chat_, &ChatModel::modelChoiceChanged, this, &MessageComposer::fitRow);
  connect(&chat_, &ChatModel::applyWithoutAskingChanged, this, [this] {
    autoApply_->setOn(chat_.applyWithoutAsking());
    autoApply_->setSymbol(chat_.applyWithoutAsking() ? "checkmark.circle.fill" : "circle");
  });
  syncDraft();
  sending_ = true;  // what is attached already is there from the start
  syncChips();
  sending_ = false;
  autoApply_->setOn(chat_.applyWithoutAsking());
  autoApply_->setSymbol(chat_.applyWithoutAsking() ? "checkmark.circle.fill" : "circle");
}

QList<AttachmentChip*> MessageComposer::chips() const { return chipRow_->liveChips(); }

double MessageComposer::stripOpenness() const { return stripFrame_->openness(); }

void MessageComposer::syncDraft() {
  const QString draft = QString::fromStdString(chat_.composerDraft());
  if (field_->toPlainText() != draft) {
    syncing_ = true;
    field_->setPlainText(draft);
    field_->moveCursor(QTextCursor::End);
    syncing_ = false;
  }
  syncSend();
}

void MessageComposer::syncChips() {
  chipRow_->show(chat_.composerAttachments(), chat_.attachmentLabels(), sending_);
  stripFrame_->setOpen(!chat_.composerAttachments().empty(), sending_);
  syncSend();
}

void MessageComposer::syncSend() { send_->setFace(ComposerActions::sendButton(chat_)); }

void MessageComposer::sendDraft() {
  // A sent message's files leave with it: the strip empties at once.
  sending_ = true;
  ComposerActions::sendDraft(chat_);
  sending_ = false;
}

void MessageComposer::insertReference(const std::string& reference) {
  ComposerActions::insertReference(chat_, reference);
  focusField();
}

bool MessageComposer::attach(const std::vector<std::filesystem::path>& files) {
  if (!ComposerActions::attach(chat_, files)) return false;
  focusField();
  return true;
}

void MessageComposer::focusField() {
  field_->setFocus(Qt::OtherFocusReason);
  field_->moveCursor(QTextCursor::End);
}

void MessageComposer::fitRow() {
  const QMargins margins = layout()->contentsMargins();
  const int room = width() - margins.left() - margins.right();
  // The wide row's width: every control at its wide size, the name on the model chip.
  const QFontMetrics metrics(DesignFont::caption());
  int wide = attach_->sizeHint().width() + autoApply_->sizeHint().width() + send_->sizeHint().width();
  wide += 2 * ComposerChip::kPadding +
          metrics.horizontalAdvance(QString::fromStdString(chat_.modelTitle()) + QStringLiteral(" \u25BE"));
  if (parts_.ideasWide) wide += parts_.ideasWide->sizeHint().width() + kSpacing;
  if (reference_) wide += reference_->sizeHint().width() + kSpacing;
  wide += 4 * kSpacing;
  const bool compact = wide > room;
  if (compact == compact_ && model_->showsName() == !compact) return;
  compact_ = compact;
  model_->setShowsName(!compact);
  if (parts_.ideasWide && parts_.ideasCompact) {
    parts_.ideasWide->setVisible(!compact);
    parts_.ideasCompact->setVisible(compact);
  }
}

QSize MessageComposer::minimumSizeHint() const {
  constexpr int kNarrowest = 160;
  return {kNarrowest, QWidget::minimumSizeHint().height()};
}

void MessageComposer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitRow();
}

void MessageComposer::mousePressEvent(QMouseEvent* event) {
  // A click on the box outside its controls goes to the field.
  focusField();
  QWidget::mousePressEvent(event);
}

bool MessageComposer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  return QWidget::eventFilter(watched, event);
}

void MessageComposer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& colours = palette();
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(box, kRadius, kRadius);
  QColor fill = DesignColor::withOpacity(DesignColor::quaternary(colours), 0.35);
  fill.setAlphaF(std::min(1.0f, fill.alphaF() * 2.0f));
  painter.fillPath(shape, fill);
  const bool focused = field_->hasFocus();
  painter.setPen(QPen(focused ? DesignColor::withOpacity(DesignColor::accent(colours), 0.6)
                              : DesignColor::withOpacity(DesignColor::primary(colours), 0.1),
                      1));
  painter.drawPath(shape);
}

}  // namespace brevanto
