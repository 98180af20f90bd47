#pragma once
// Thread: main. The inspector's "Music and sound" block: the edit's music with its
// volume and ducking, "Add Music…" when there is none, and every other item of the
// edit with where it starts in the edited video and a remove button. Each control
// finds its item again by id at every change, so one removed elsewhere changes
// nothing; a volume drag is one undo step.

#include <functional>
#include <string>
#include <vector>

#include "editor/inspector/BoundControls.h"
#include "editor/inspector/InspectorSection.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace brevanto {

// The other items' rows, painted: an edit may list hundreds. A click on a row's
// remove symbol tells its id.
class MediaRows : public QWidget {
  Q_OBJECT
 public:
  struct Row {
    std::string id, title, detail;
    bool operator==(const Row&) const = default;
  };
  static constexpr int kRowHeight = 26;
  explicit MediaRows(QWidget* parent = nullptr);
  void setRows(std::vector<Row> rows);
  const std::vector<Row>& rows() const { return rows_; }
  // Where a row's remove symbol is.
  QRect removeArea(std::size_t row) const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 signals:
  void removeClicked(const std::string& id);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  std::vector<Row> rows_;
};

class MediaSection : public InspectorSection {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Music and sound";
  static constexpr const char* kVolumeAction = "Music Volume";
  static constexpr const char* kDuckingAction = "Music Ducking";

  // `addMusic` opens the music browser.
  MediaSection(InspectorEditor editor, std::function<void()> addMusic, QWidget* parent = nullptr);

  // "clip at 1:01.2" (the kind's word and where it starts in the edit), or "cut"
  // when it starts where the edit has cut or at or after its end.
  static std::string detail(const TrackItem& item, const Timeline& timeline);
  // The kind's word: "clip", "image", "sound", "graphic", "mask".
  static const char* kindWord(TrackItem::Kind kind);

  void show(const EditDocument& document);

  // What it shows, for tests.
  QLabel* musicTitle() const { return musicTitle_; }
  QLabel* credit() const { return credit_; }
  SliderRow* volume() const { return volume_; }
  QCheckBox* ducking() const { return ducking_; }
  QToolButton* removeMusicButton() const { return removeMusic_; }
  QPushButton* addMusicButton() const { return addMusic_; }
  using Row = MediaRows::Row;
  const std::vector<Row>& rows() const { return list_->rows(); }
  MediaRows* list() const { return list_; }

 private:
  InspectorEditor editor_;
  std::string musicId_;
  QWidget* music_ = nullptr;
  QLabel* musicTitle_ = nullptr;
  QLabel* credit_ = nullptr;
  SliderRow* volume_ = nullptr;
  QCheckBox* ducking_ = nullptr;
  QToolButton* removeMusic_ = nullptr;
  QPushButton* addMusic_ = nullptr;
  MediaRows* list_ = nullptr;
};

}  // namespace brevanto
