#include "editor/GenerateSheet.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "editor/VoiceoverView.h"
#include "generate/results/FlowResultPanel.h"
#include "voice/VoiceoverModel.h"

namespace brevanto {

GenerateSheet::GenerateSheet(Environment environment, QWidget* parent)
    : QDialog(parent), environment_(std::move(environment)) {
  setObjectName(QStringLiteral("generateSheet"));
  setWindowTitle(QStringLiteral("Generate"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  pages_ = new QStackedWidget(this);
  outer->addWidget(pages_);
  homePage_ = new QWidget(pages_);
  pages_->addWidget(homePage_);
  auto* column = new QVBoxLayout(homePage_);
  column_ = column;
  column->setContentsMargins(20, 18, 20, 14);
  column->setSpacing(10);
  if (environment_.home) {
    home_ = environment_.home([this] { reject(); }, environment_.openRecipe);
    column->setContentsMargins(0, 0, 0, 14);
    column->addWidget(home_);
  } else {
    auto* title = new QLabel(QStringLiteral("Generate"));
    title->setFont(DesignFont::headline());
    column->addWidget(title);
  }
  auto* line = new QLabel(QStringLiteral(
      "Pictures, clips, songs and sounds go on the timeline at the playhead: a picture over the whole frame, a "
      "short sound where the playhead is, a long one as the music, a clip over the recording."));
  line->setWordWrap(true);
  line->setFont(DesignFont::body());
  column->addWidget(line);
  addFile_ = new QPushButton(QString::fromUtf8(kAddFileTitle));
  addFile_->setObjectName(QStringLiteral("addFile"));
  column->addWidget(addFile_, 0, Qt::AlignLeft);
  // Without the assistant's tools nothing can be placed.
  addFile_->setEnabled(bool(environment_.addToTimeline));
  if (environment_.makeVoiceover) {
    voiceover_ = new QPushButton(QStringLiteral("Voiceover\u2026"));
    voiceover_->setObjectName(QStringLiteral("openVoiceover"));
    voiceover_->setToolTip(QStringLiteral("A script read in a natural voice, timed for captions."));
    connect(voiceover_, &QPushButton::clicked, this, [this] { openVoiceover(); });
    column->addWidget(voiceover_, 0, Qt::AlignLeft);
  }
  // With the home, its recipes shelf offers them.
  if (environment_.openRecipe && !home_) {
    auto* recipes = new QLabel(QStringLiteral("Recording recipes"));
    recipes->setFont(DesignFont::headline());
    column->addWidget(recipes);
    auto* row = new QHBoxLayout;
    for (const RecordingRecipe recipe : RecordingRecipes::all()) {
      auto* button = new QPushButton(
          QString::fromUtf8(RecordingRecipes::title(recipe).data(), qsizetype(RecordingRecipes::title(recipe).size())) +
          QStringLiteral("\u2026"));
      button->setObjectName(QStringLiteral("recipe-") +
                            QString::fromUtf8(RecordingRecipes::rawValue(recipe).data(),
                                              qsizetype(RecordingRecipes::rawValue(recipe).size())));
      button->setToolTip(QString::fromUtf8(RecordingRecipes::summary(recipe).data(),
                                           qsizetype(RecordingRecipes::summary(recipe).size())));
      connect(button, &QPushButton::clicked, this, [this, recipe] { environment_.openRecipe(recipe); });
      row->addWidget(button);
    }
    row->addStretch(1);
    column->addLayout(row);
  }
  status_ = new QLabel;
  status_->setObjectName(QStringLiteral("generateStatus"));
  status_->setWordWrap(true);
  QPalette secondary = status_->palette();
  secondary.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
  status_->setPalette(secondary);
  column->addWidget(status_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);
  setMinimumWidth(420);

  connect(addFile_, &QPushButton::clicked, this, [this] {
    std::optional<std::filesystem::path> file;
    if (environment_.chooseFile) {
      file = environment_.chooseFile(this);
    } else {
      const QString chosen = QFileDialog::getOpenFileName(this, QString::fromUtf8(kAddFileTitle));
      if (!chosen.isEmpty()) file = std::filesystem::path(chosen.toStdString());
    }
    if (file) showResult(std::move(*file));
  });
}

void GenerateSheet::showResult(std::filesystem::path file) {
  FlowResultPanel::Environment panel;
  if (environment_.addToTimeline) panel.addToTimeline = [this, file] { add(file); };
  panel.reveal = environment_.reveal;
  panel.chooseDestination = environment_.chooseDestination;
  auto* shown = new FlowResultPanel(std::move(file), std::move(panel), this);
  // The panel stands above the status line, in place of the one before.
  const int at = column_->indexOf(status_);
  if (panel_) {
    column_->removeWidget(panel_);
    panel_->hide();
    panel_->deleteLater();
  }
  panel_ = shown;
  column_->insertWidget(at, panel_);
  // The picked file's panel takes the flows home's place: both would not fit a screen.
  if (home_) home_->hide();
  status_->clear();
  setMinimumWidth(640);
  adjustSize();
}

VoiceoverView* GenerateSheet::openVoiceover() {
  if (!environment_.makeVoiceover) return nullptr;
  if (!voiceoverModel_) voiceoverModel_ = environment_.makeVoiceover();
  if (!voiceoverModel_) return nullptr;
  if (voiceoverView_) {
    pages_->removeWidget(voiceoverView_);
    voiceoverView_->deleteLater();
  }
  VoiceoverView::Host host;
  if (environment_.addToTimeline)
    host.addToTimeline = [add = environment_.addToTimeline](VoiceoverResult result) { return add(result.audio); };
  host.makeFilm = environment_.makeFilm;
  if (environment_.keys) host.makeKeys = environment_.keys(VoiceoverView::kMakeCommand);
  host.back = [this] { showHome(); };
  host.openSettings = environment_.openSettings;
  if (environment_.showGPUSetup) host.showGPUSetup = [this] { environment_.showGPUSetup(this); };
  host.reveal = environment_.reveal;
  voiceoverView_ = new VoiceoverView(voiceoverModel_, std::move(host), pages_);
  pages_->addWidget(voiceoverView_);
  pages_->setCurrentWidget(voiceoverView_);
  // The sheet takes the page's own size: the home, whose flows have a fixed size,
  // leaves the stack while the page shows.
  pages_->removeWidget(homePage_);
  homePage_->hide();
  setMinimumWidth(0);
  layout()->activate();
  adjustSize();
  voiceoverView_->setFocus();
  return voiceoverView_;
}

void GenerateSheet::showHome() {
  if (pages_->indexOf(homePage_) < 0) pages_->insertWidget(0, homePage_);
  pages_->setCurrentWidget(homePage_);
  if (voiceoverView_) {
    // The page's flags start afresh next time; its model stays with the sheet.
    pages_->removeWidget(voiceoverView_);
    voiceoverView_->deleteLater();
    voiceoverView_ = nullptr;
  }
  setMinimumWidth(420);
  layout()->activate();
  adjustSize();
}

void GenerateSheet::add(std::filesystem::path file) {
  if (!environment_.addToTimeline) return;
  addFile_->setEnabled(false);
  status_->clear();
  [](QPointer<GenerateSheet> self, QCoro::Task<bool> adding) -> QCoro::Task<> {
    const bool placed = co_await std::move(adding);
    if (!self) co_return;
    self->addFile_->setEnabled(true);
    self->status_->setText(QString::fromUtf8(placed ? kAddedText : kNotAddedText));
    emit self->added(placed);
  }(this, environment_.addToTimeline(std::move(file)));
}

}  // namespace brevanto
