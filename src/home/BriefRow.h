#pragma once
// Thread: main. The row under the start screen's composer: the Ideas chip, the
// brief's chips (Direction, Format, Archive, Length, Shape, Camera, the brand),
// dictation, and the send control (send; steer while the assistant works; stop while
// it works and the box is blank). Its menus are built as they open, from the model
// and the person's directions of that moment. Where the full row does not fit, the
// compact one shows: Ideas and Camera as symbols, no brand chip.

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QMenu;

namespace brevanto {

class ComposerChip;
class HomeModel;
class IdeasButton;

// A round button holding one symbol: filled with the accent (or its own colour).
class RoundButton : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kSide = 26;
  explicit RoundButton(QWidget* parent = nullptr);
  void setLook(std::string symbol, int symbolSize, QColor fill, QColor ink);
  const std::string& symbol() const { return symbol_; }
  QSize sizeHint() const override { return {kSide, kSide}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  int symbolSize_ = 13;
  QColor fill_, ink_;
};

class BriefRow : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::string_view kSendHelp = "Send (Return) · new line (Shift+Return)";
  static constexpr std::string_view kSteerHelp =
      "Steer: it takes this in at its next step (Return) · \u201cstop\u201d stops it";

  explicit BriefRow(HomeModel& model, QWidget* parent = nullptr);

  IdeasButton* ideasButton() const { return ideas_; }
  ComposerChip* directionChip() const { return direction_; }
  ComposerChip* formatChip() const { return format_; }
  ComposerChip* archiveChip() const { return archive_; }
  ComposerChip* lengthChip() const { return length_; }
  ComposerChip* shapeChip() const { return shape_; }
  ComposerChip* cameraChip() const { return camera_; }
  ComposerChip* dictationChip() const { return dictation_; }
  QLabel* brandChip() const { return brand_; }
  RoundButton* sendButton() const { return send_; }
  RoundButton* stopButton() const { return stop_; }
  QMenu* directionMenu() const { return directionMenu_; }
  QMenu* formatMenu() const { return formatMenu_; }
  QMenu* lengthMenu() const { return lengthMenu_; }
  QMenu* shapeMenu() const { return shapeMenu_; }
  bool isCompact() const { return compact_; }

  // Fills each menu as it would open now.
  void rebuildMenus();
  // The chips as the model stands.
  void refresh();
  void followChat();

  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setCompact(bool compact);
  int fullWidth() const;
  void rebuildDirectionMenu();
  void rebuildFormatMenu();
  void rebuildLengthMenu();
  void rebuildShapeMenu();

  HomeModel& model_;
  IdeasButton* ideas_ = nullptr;
  ComposerChip *direction_ = nullptr, *format_ = nullptr, *archive_ = nullptr, *length_ = nullptr, *shape_ = nullptr,
               *camera_ = nullptr, *dictation_ = nullptr;
  QLabel* brand_ = nullptr;
  RoundButton *send_ = nullptr, *stop_ = nullptr;
  QMenu *directionMenu_ = nullptr, *formatMenu_ = nullptr, *lengthMenu_ = nullptr, *shapeMenu_ = nullptr;
  bool compact_ = false;
  std::vector<QMetaObject::Connection> chatLinks_;
};

}  // namespace brevanto
