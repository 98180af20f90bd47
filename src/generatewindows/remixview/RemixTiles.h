#pragma once
// Thread: main. The small views of the Remix page: the picture of one side of the
// comparison, the result panel (the looping pair under a before-and-after wipe, with
// the actions that can follow a result), a character picture's tile and an earlier
// result's thumbnail. None changes the model: every change goes through an action.

#include <filesystem>
#include <functional>
#include <optional>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "generatewindows/remixpage/RemixModel.h"
#include "generatewindows/remixview/LoopingPair.h"
#include "generatewindows/views/GeneratePress.h"

class QLabel;
class QToolButton;

namespace brevanto {

class BVButton;
class WipeCompare;

// Black, then a still picture (fitted), then the player's latest picture (fitted).
class FramePicture : public QWidget {
  Q_OBJECT
 public:
  explicit FramePicture(QWidget* parent = nullptr);
  void setStill(QImage still);
  // Follows the player's pictures (none: the still alone); the last one is dropped.
  void setPlayer(LoopPlayer* player);
  const QImage& still() const { return still_; }
  const QImage& shown() const { return frame_; }
  LoopPlayer* player() const { return player_; }
  // The rectangle an image of that size takes when fitted into `area`.
  static QRectF fitted(QSizeF image, QRectF area);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage still_;
  QImage frame_;
  QPointer<LoopPlayer> player_;
  QMetaObject::Connection follow_;
};

class ResultPanel : public QWidget {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> addToTimeline;  // empty: no "Add to timeline"
    std::function<void()> save;
    std::function<void()> tryAgain;
    std::function<void()> makeLonger;
  };
  static constexpr const char* kAddToTimeline = "Add to timeline";
  static constexpr const char* kSave = "Save\u2026";
  static constexpr const char* kTryAgain = "Try again";
  static constexpr const char* kTryAgainHelp = "Same settings, a new seed";
  static constexpr const char* kMakeLonger = "Make longer";
  static constexpr const char* kMakeLongerHelp = "About 4.5 s more";

  ResultPanel(RemixModel::Result result, QImage before, Actions actions, std::unique_ptr<LoopingPair> players,
              QWidget* parent = nullptr);

  const RemixModel::Result& result() const { return result_; }
  // Another result (or the same with another before picture): the pair starts again
  // when its output differs.
  void setResult(RemixModel::Result result, QImage before);
  void setNote(const QString& note);
  void setActions(Actions actions);
  LoopingPair& players() const { return *players_; }
  WipeCompare* wipe() const { return wipe_; }
  FramePicture* beforePicture() const { return beforeSide_; }
  FramePicture* afterPicture() const { return afterSide_; }
  // The buttons' titles in their order, as shown.
  QStringList buttonTitles() const;
  QLabel* noteLabel() const { return note_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void follow();
  void play();
  RemixModel::Result result_;
  Actions actions_;
  std::unique_ptr<LoopingPair> players_;
  FramePicture* beforeSide_;
  FramePicture* afterSide_;
  WipeCompare* wipe_;
  BVButton* add_;
  BVButton* save_;
  BVButton* tryAgain_;
  BVButton* longer_;
  QLabel* note_;
};

// One character picture, filled and clipped, with a remove button while hovered.
class CharacterTile : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kAccessibleName = "Character picture";
  static constexpr const char* kRemoveName = "Remove this character";
  CharacterTile(QImage image, std::function<void()> remove, QWidget* parent = nullptr);
  bool hovering() const { return hovering_; }
  QToolButton* removeButton() const { return remove_; }
  void setHovering(bool hovering);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage image_;
  QToolButton* remove_;
  bool hovering_ = false;
};

// An earlier result: its first frame, 72 × 44, with the accent border when chosen.
class HistoryThumb : public GeneratePressButton {
  Q_OBJECT
 public:
  using FirstFrame = std::function<QCoro::Task<QImage>(std::filesystem::path)>;
  HistoryThumb(std::filesystem::path url, bool selected, FirstFrame firstFrame, QWidget* parent = nullptr);
  bool selected() const { return selected_; }
  void setSelected(bool selected);
  const QImage& frame() const { return frame_; }
  const std::filesystem::path& url() const { return url_; }
  QSize sizeHint() const override { return {72, 44}; }

 protected:
  void paintLabel(QPainter& painter, const QRect& rect) override;

 private:
  std::filesystem::path url_;
  bool selected_;
  QImage frame_;
};

}  // namespace brevanto
