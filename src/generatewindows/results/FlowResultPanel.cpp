/*
 * Lays out a finished result beside the actions for it: a video player, a fitted picture or an
 * audio card on the left, and buttons, notes and a status line on the right. The kind, taken from
 * the file at construction, decides the left side, the wording of the add button and whether sound
 * is looked for. Adding, revealing and choosing a destination go through callbacks in the
 * Environment, while copying is done here by saveCopy. Whether a video has sound of its own is
 * found out asynchronously, so that label can appear after the panel does.
 */
#include "generatewindows/results/FlowResultPanel.h"

#include <QAudioOutput>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QMimeDatabase>
#include <QPainter>
#include <QPointer>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "foundation/Files.h"
#include "foundation/PartialFiles.h"
#include "generatewindows/results/AudioResultView.h"
#include "generatewindows/results/ResultImageView.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

QString plain(const fs::path& path) { return QString::fromStdString(path.string()); }

// The picture result: the picture fitted on a soft rounded fill.
class ImageResult : public QWidget {
 public:
  // The image view fills the whole widget and fits the picture inside itself; the fill painted
  // below shows wherever the picture doesn't reach.
  ImageResult(fs::path file, QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Image result"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    image_ = new ResultImageView(std::move(file), ResultImageView::ContentMode::fit, this);
    layout->addWidget(image_);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::AlternateBase));
    painter.drawRoundedRect(QRectF(rect()), 14, 14);
  }

 private:
  ResultImageView* image_;
};

// The colour is set on the label's own palette, so it is fixed when the label is made.
QLabel* smallLabel(const QString& text, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(DesignFont::caption());
  QPalette colors = label->palette();
  colors.setColor(QPalette::WindowText, color);
  label->setPalette(colors);
  return label;
}

}  // namespace

// ---- the video viewer -------------------------------------------------------------------

VideoResult::VideoResult(fs::path file, QWidget* parent) : QWidget(parent), file_(std::move(file)) {
  // The background is filled from the Window role, which is made black so that the strip under the
  // picture matches the video.
  setAutoFillBackground(true);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  video_ = new QVideoWidget(this);
  column->addWidget(video_, 1);
  auto* controls = new QHBoxLayout;
  controls->setContentsMargins(8, 4, 8, 6);
  auto* play = new QToolButton(this);
  play->setObjectName(QStringLiteral("videoPlay"));
  play->setAccessibleName(QStringLiteral("Play"));
  play->setIcon(QIcon(Symbols::pixmap("play.fill", 14, Qt::white, devicePixelRatioF())));
  play->setAutoRaise(true);
  // White symbols on the black strip: the button draws no face of its own.
  play->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"));
  play_ = play;
  auto* slider = new QSlider(Qt::Horizontal, this);
  slider->setObjectName(QStringLiteral("videoPosition"));
  slider_ = slider;
  controls->addWidget(play);
  controls->addWidget(slider, 1);
  column->addLayout(controls);
  // Called only now because it connects the new player to the video surface, slider and button,
  // which must exist by then.
  setFile(file_);
  connect(play, &QToolButton::clicked, this, [this] {
    // player_ is looked up at each click, so this connection keeps working after setFile has put
    // in another player.
    if (player_->playbackState() == QMediaPlayer::PlayingState)
      player_->pause();
    else
      player_->play();
  });
  // sliderMoved comes only from the user's dragging, not from setValue, so the position updates
  // made in setFile don't seek the player in turn.
  connect(slider, &QSlider::sliderMoved, this, [this](int ms) { player_->setPosition(ms); });
}

VideoResult::~VideoResult() = default;

void VideoResult::setFile(fs::path file) {
  file_ = std::move(file);
  // A new player for each file; the old one goes without being paused first.
  output_ = std::make_unique<QAudioOutput>();
  player_ = std::make_unique<QMediaPlayer>();
  player_->setAudioOutput(output_.get());
  player_->setVideoOutput(video_);
  player_->setSource(QUrl::fromLocalFile(plain(file_)));
  auto* slider = static_cast<QSlider*>(slider_);
  // The slider counts in milliseconds, like the player, so its values pass to and fro without
  // scaling. These connections belong to the player and end with it, so they are made again for
  // each new one.
  connect(player_.get(), &QMediaPlayer::durationChanged, slider, [slider](qint64 ms) { slider->setRange(0, int(ms)); });
  connect(player_.get(), &QMediaPlayer::positionChanged, slider, [slider](qint64 ms) {
    // While the user holds the handle, playback doesn't pull it away.
    if (!slider->isSliderDown()) slider->setValue(int(ms));
  });
  // The icon follows the player's reported state rather than the click, so it also turns back to
  // play when the video ends by itself.
  connect(player_.get(), &QMediaPlayer::playbackStateChanged, play_, [this](QMediaPlayer::PlaybackState state) {
    const bool playing = state == QMediaPlayer::PlayingState;
    play_->setIcon(QIcon(Symbols::pixmap(playing ? "pause.fill" : "play.fill", 14, Qt::white, devicePixelRatioF())));
    play_->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
  });
}

void VideoResult::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Paused rather than stopped, so a video shown again goes on from where it was.
  if (player_) player_->pause();
}

// ---- the panel --------------------------------------------------------------------------

std::optional<std::string> FlowResultPanel::saveCopy(const fs::path& result, const fs::path& destination) {
  // Nothing returned means success, and a text is the reason for failure. Saving onto the result
  // itself counts as done, without copying the file over itself.
  if (samePlace(result, destination)) return std::nullopt;  // the result is already there
  std::error_code failed;
  // The error code keeps this check from throwing. A destination that can't be looked at counts as
  // no folder, and the copy is tried.
  if (fs::is_directory(destination, failed))
    return "There's a folder named " + destination.filename().string() + " there; choose another name.";
  try {
    // Errors from the copy become text here, so the caller needs no handler of its own.
    copyFileAtomically(result, destination);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

QString FlowResultPanel::saveFilter(const fs::path& file) {
  // Only the extension decides and the file isn't opened: "Clip.MP4" is looked up as "file.mp4".
  const QString extension = QString::fromStdString(file.extension().string()).toLower();
  const QMimeType type =
      QMimeDatabase().mimeTypeForFile(QStringLiteral("file") + extension, QMimeDatabase::MatchExtension);
  // An unknown extension yields the database's default type, which says nothing useful about the
  // file, so the filter admits everything.
  if (extension.isEmpty() || !type.isValid() || type.isDefault()) return QStringLiteral("All files (*)");
  return type.filterString();
}

FlowResultPanel::FlowResultPanel(fs::path file, Environment environment, QWidget* parent)
    : QWidget(parent), file_(std::move(file)), environment_(std::move(environment)), kind_(resultKind(file_)) {
  setObjectName(QStringLiteral("flowResultPanel"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(24);
  // Video and picture get a fixed height. Any other kind falls to the audio card, which sets its
  // own height and is followed by the file's name.
  if (kind_ == ResultKind::video) {
    result_ = new VideoResult(file_, this);
    result_->setFixedHeight(kResultHeight);
  } else if (kind_ == ResultKind::image) {
    result_ = new ImageResult(file_, this);
    result_->setFixedHeight(kResultHeight);
  } else {
    result_ = new QWidget(this);
    auto* column = new QVBoxLayout(result_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new AudioResultView(file_, result_));
    auto* name =
        smallLabel(QString::fromStdString(file_.filename().string()), DesignColor::tertiary(palette()), result_);
    name->setObjectName(QStringLiteral("resultName"));
    column->addWidget(name);
    column->addStretch(1);
  }
  row->addWidget(result_, 1, Qt::AlignTop);

  auto* actions = new QWidget(this);
  actions->setFixedWidth(kActionsWidth);
  auto* column = new QVBoxLayout(actions);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  // Without this callback the button isn't made at all, so actions() holds three buttons or two,
  // in the order shown.
  if (environment_.addToTimeline) {
    auto* add = new BVButton(QString::fromUtf8(kind_ == ResultKind::image ? kAddPicture : kAddToTimeline),
                             BVButtonStyle::Kind::primary, actions);
    add->setObjectName(QStringLiteral("resultAdd"));
    connect(add, &QAbstractButton::clicked, this, [this] { environment_.addToTimeline(); });
    column->addWidget(add, 0, Qt::AlignLeft);
    actions_.push_back(add);
  }
  auto* save = new BVButton(QString::fromUtf8(kSave), BVButtonStyle::Kind::secondary, actions);
  save->setObjectName(QStringLiteral("resultSave"));
  connect(save, &QAbstractButton::clicked, this, &FlowResultPanel::save);
  column->addWidget(save, 0, Qt::AlignLeft);
  actions_.push_back(save);
  auto* show = new BVButton(QString::fromUtf8(kShow), BVButtonStyle::Kind::secondary, actions);
  show->setObjectName(QStringLiteral("resultShow"));
  // The button is there even when no reveal callback was given; a click then does nothing.
  connect(show, &QAbstractButton::clicked, this, [this] {
    if (environment_.reveal) environment_.reveal(file_);
  });
  column->addWidget(show, 0, Qt::AlignLeft);
  actions_.push_back(show);

  // Made for every kind of result, since checkSound sets its visibility without asking whether it
  // exists.
  ownSound_ = new QWidget(actions);
  ownSound_->setObjectName(QStringLiteral("ownSound"));
  auto* soundRow = new QHBoxLayout(ownSound_);
  soundRow->setContentsMargins(0, 4, 0, 0);
  soundRow->setSpacing(4);
  auto* speaker = new QLabel(ownSound_);
  speaker->setPixmap(
      Symbols::pixmap("speaker.wave.2.fill", 11, DesignColor::secondary(palette()), devicePixelRatioF()));
  soundRow->addWidget(speaker);
  soundRow->addWidget(smallLabel(QString::fromUtf8(kOwnSound), DesignColor::secondary(palette()), ownSound_));
  soundRow->addStretch(1);
  column->addWidget(ownSound_);
  if (environment_.note) {
    auto* note = smallLabel(QString::fromStdString(*environment_.note), DesignColor::secondary(palette()), actions);
    note->setObjectName(QStringLiteral("resultNote"));
    note->setWordWrap(true);
    column->addWidget(note);
  }
  // Starts empty and hidden, taking no room in the column until a save fails.
  status_ = smallLabel({}, DesignColor::secondary(palette()), actions);
  status_->setObjectName(QStringLiteral("resultStatus"));
  status_->setWordWrap(true);
  status_->hide();
  column->addWidget(status_);
  column->addStretch(1);
  row->addWidget(actions, 0, Qt::AlignTop);
  // Shows what is already known about the sound at once; the check started next may correct it.
  ownSound_->setVisible(showsOwnSound());
  checkSound();
}

// A finished check settles the answer. Before that, a video whose sound isn't known yet counts as
// silent, so the label may appear later but isn't promised too early.
bool FlowResultPanel::showsOwnSound() const {
  if (checkedSound_) return *checkedSound_;
  return knownOwnSound(file_).value_or(false) && kind_ == ResultKind::video;
}

std::vector<BVButton*> FlowResultPanel::actions() const { return actions_; }

void FlowResultPanel::checkSound() {
  if (kind_ != ResultKind::video) {
    // Pictures and audio are settled at once, without reading the file and without emitting
    // soundChecked.
    checkedSound_ = false;
    ownSound_->setVisible(false);
    return;
  }
  // The panel can be deleted while the check runs: the QPointer is tested after the wait, before
  // any member is touched. The values come in as parameters, which live in the coroutine's frame,
  // unlike a lambda's captures.
  [](QPointer<FlowResultPanel> self, QCoro::Task<bool> checking) -> QCoro::Task<> {
    const bool sound = co_await std::move(checking);
    if (!self) co_return;
    self->checkedSound_ = sound;
    self->ownSound_->setVisible(sound);
    emit self->soundChecked();
  }(this, hasOwnSound(file_));
}

void FlowResultPanel::save() {
  std::optional<fs::path> destination;
  // Only the name is proposed, without the folder the result lies in.
  const fs::path proposed = file_.filename();
  // A chooser given by the environment replaces the system dialog and gets the same name and
  // filter; returning nothing means cancelled.
  if (environment_.chooseDestination) {
    destination = environment_.chooseDestination(this, proposed, saveFilter(file_));
  } else {
    const QString chosen =
        QFileDialog::getSaveFileName(this, QString::fromUtf8(kSave), plain(proposed), saveFilter(file_));
    if (!chosen.isEmpty()) destination = fs::path(chosen.toStdString());
  }
  // Cancelling leaves an earlier failure message standing and emits nothing.
  if (!destination) return;
  const std::optional<std::string> failure = saveCopy(file_, *destination);
  // Only a failure is told: the dialog has closed, and nothing else would show it.
  status_->setText(failure ? QStringLiteral("The copy wasn't saved: ") + QString::fromStdString(*failure) : QString());
  // A successful save also hides the message of a failed one before it.
  status_->setVisible(bool(failure));
  emit saved(!failure);
}

}  // namespace brevanto
