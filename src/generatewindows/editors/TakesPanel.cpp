/*
 * Lists the takes of one audio run as rows with a name, a player and a save button, and folds the
 * lyrics away under a toggle. The constructor builds the rows once from its own copy of the take
 * set, so a changed set needs a new panel. Clicks on save go out through the callback given to the
 * constructor. forForm supplies that callback from the form model and swaps the whole panel
 * whenever the model reports other takes.
 */
#include "generatewindows/editors/TakesPanel.h"

#include <memory>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTransform>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "design/TextLabels.h"
#include "generatewindows/editors/RowButton.h"
#include "generatewindows/results/AudioResultView.h"

namespace brevanto {

namespace fs = std::filesystem;

TakesPanel::TakesPanel(TakeSet set, Save save, QWidget* parent)
    : QWidget(parent), set_(std::move(set)), save_(std::move(save)) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(12);

  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  header_ = textLabel(QString::number(static_cast<long long>(set_.takes.size())) + QStringLiteral(" takes"),
                      DesignFont::system(15, QFont::DemiBold));
  head->addWidget(header_, 0, Qt::AlignBaseline);
  // A set without a subtitle still gets the label, empty and hidden, so the pointer is valid in
  // both cases.
  subtitle_ = plainTextLabel(QString::fromStdString(set_.subtitle().value_or("")), DesignFont::body(),
                             DesignColor::secondary(palette()));
  subtitle_->setVisible(set_.subtitle().has_value());
  head->addWidget(subtitle_, 0, Qt::AlignBaseline);
  head->addStretch(1);
  stack->addLayout(head);

  for (std::size_t i = 0; i < set_.takes.size(); ++i) {
    const fs::path take = set_.takes[i];
    const QString name = QString::fromStdString(set_.nameOf(i));
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    QLabel* label = plainTextLabel(name, DesignFont::system(13, QFont::DemiBold));
    label->setFixedWidth(56);
    // names_ and saves_ grow by one entry per take in the same order, so a row number means the
    // same take in both and in set_.takes.
    names_.push_back(label);
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addWidget(new AudioResultView(take, this), 1);
    auto* button = new BVButton(QStringLiteral("Save"), BVButtonStyle::Kind::primary, this);
    button->setAccessibleName(QStringLiteral("Save ") + name);
    // The path is captured by value because the loop variable is gone by the time the button is
    // clicked.
    connect(button, &QAbstractButton::clicked, this, [this, take] {
      if (save_) save_(take);
    });
    saves_.push_back(button);
    row->addWidget(button, 0, Qt::AlignVCenter);
    stack->addLayout(row);
  }

  if (set_.lyrics) {
    auto* button = new RowButton(this);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    chevron_ = new QLabel(button);
    // Without this the labels lying on the button would take the mouse events themselves; the word
    // label below needs it too.
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron_);
    QLabel* word =
        textLabel(QStringLiteral("Lyrics"), DesignFont::system(13, QFont::Medium), DesignColor::secondary(palette()));
    word->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(word);
    lyricsButton_ = button;
    connect(button, &QPushButton::clicked, this, [this] { setShowsLyrics(!showsLyrics_); });
    stack->addWidget(button, 0, Qt::AlignLeft);
    lyricsText_ = plainTextLabel(QString::fromStdString(*set_.lyrics), DesignFont::body(),
                                 DesignColor::secondary(palette()), true);
    lyricsText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lyricsText_->setContentsMargins(16, 0, 0, 0);
    stack->addWidget(lyricsText_);
  }
  stack->addStretch(1);
  // Starting from true makes the next call a real change when there are lyrics: it passes the
  // equality check and so sets the first chevron, the accessible name and the hidden text.
  showsLyrics_ = true;
  setShowsLyrics(false);
}

void TakesPanel::setShowsLyrics(bool shows) {
  if (!lyricsButton_) return;
  if (shows == showsLyrics_) return;
  showsLyrics_ = shows;
  QPixmap symbol = Symbols::pixmap("chevron.right", 11, DesignColor::secondary(palette()), devicePixelRatioF());
  // A quarter turn clockwise while open.
  if (shows && !symbol.isNull()) {
    // The ratio is read before the turn and set again after it, so the rotated chevron keeps its
    // logical size on a scaled display.
    const qreal ratio = symbol.devicePixelRatio();
    symbol = symbol.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
    symbol.setDevicePixelRatio(ratio);
  }
  chevron_->setPixmap(symbol);
  lyricsButton_->setAccessibleName(shows ? QStringLiteral("Hide lyrics") : QStringLiteral("Show lyrics"));
  lyricsText_->setVisible(shows);
}

QWidget* TakesPanel::forForm(FlowFormModel& model, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  // The lambda is copied into the connection, so the pointer to the current panel is shared
  // between the copies. QPointer turns null by itself if the panel is destroyed elsewhere.
  auto shown = std::make_shared<QPointer<QWidget>>();
  const auto update = [holder, layout, form = &model, shown] {
    // Deferred deletion keeps the old panel alive until control is back in the event loop, which
    // matters if the change is raised from within its own save click.
    if (*shown) (*shown)->deleteLater();
    *shown = nullptr;
    holder->setVisible(form->takes().has_value());
    if (!form->takes()) return;
    auto* panel = new TakesPanel(
        *form->takes(), [form](fs::path take) { form->keep(take); }, holder);
    panel->setObjectName(QStringLiteral("takesPanel"));
    layout->addWidget(panel);
    *shown = panel;
  };
  // With the holder as context the connection ends when the holder is destroyed. The direct call
  // after it shows the takes the model already has.
  QObject::connect(&model, &FlowFormModel::takesChanged, holder, update);
  update();
  return holder;
}

}  // namespace brevanto
