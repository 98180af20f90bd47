#pragma once
// Thread: main. The takes of one audio run side by side: a header with how many and
// the style and tempo, one row per take with its name, a player and "Save", and the
// lyrics behind a disclosure button.

#include <filesystem>
#include <functional>
#include <vector>

#include <QWidget>

#include "generate/inputs/TakeSet.h"
#include "generatewindows/form/FlowFormModel.h"

class QAbstractButton;
class QLabel;

namespace brevanto {

class TakesPanel : public QWidget {
  Q_OBJECT
 public:
  using Save = std::function<void(std::filesystem::path)>;

  TakesPanel(TakeSet set, Save save, QWidget* parent = nullptr);
  // A panel that shows the form's takes while it holds some, saving through its keep.
  static QWidget* forForm(FlowFormModel& model, QWidget* parent = nullptr);

  const TakeSet& set() const { return set_; }
  std::size_t rowCount() const { return saves_.size(); }
  QAbstractButton* saveButton(std::size_t row) const { return saves_.at(row); }
  QLabel* nameLabel(std::size_t row) const { return names_.at(row); }
  QLabel* header() const { return header_; }
  QLabel* subtitle() const { return subtitle_; }
  QAbstractButton* lyricsButton() const { return lyricsButton_; }
  QLabel* lyricsText() const { return lyricsText_; }
  bool showsLyrics() const { return showsLyrics_; }
  void setShowsLyrics(bool shows);

 private:
  TakeSet set_;
  Save save_;
  bool showsLyrics_ = false;
  QLabel* header_ = nullptr;
  QLabel* subtitle_ = nullptr;
  std::vector<QLabel*> names_;
  std::vector<QAbstractButton*> saves_;
  QAbstractButton* lyricsButton_ = nullptr;
  QLabel* chevron_ = nullptr;
  QLabel* lyricsText_ = nullptr;
};

}  // namespace brevanto
