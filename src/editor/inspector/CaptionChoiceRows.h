#pragma once
// Thread: main. The inspector's rows under "Captions": captions on and off, the look, and
// the overrides on top of it (key words, font, size, position, words per caption,
// entrance, colours), each returnable to the look's own. Every mutation needs the
// edit to have captions, except switching them on and the reset.

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "editor/inspector/BoundControls.h"
#include "editor/inspector/InspectorSection.h"
#include "model/looks/CaptionStyle.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace brevanto {

class CaptionGallery;
class SegmentedControl;
class SwatchRow;

namespace CaptionRows {

inline constexpr const char* kNotReady = "Captions come from the transcript, which isn't ready yet.";

// The style shown: the stored one, else preset "classic" at size 1 with no overrides.
CaptionStyle shown(const std::optional<CaptionStyle>& stored);
// Whether "Reset to the look's own" shows: any override but emphasis counts.
bool showsReset(const CaptionStyle& style);
// The position picker's choice: none ("Auto") while a free height is set.
std::optional<CaptionStyle::Position> shownPosition(const CaptionStyle& style);
// Whether the look's animation has an accent colour to choose.
bool showsAccent(const CaptionLook& look);
// "None", "Fade", ... "Slide up", "Blur in".
QString entranceName(CaptionLook::Entrance entrance);
// "Look's own (Fade)": the entrance of the preset's own look.
QString ownEntranceLabel(const std::string& preset);
// The words-per-caption choices and their texts ("1 at a time", "Up to 3").
inline constexpr int kWordCounts[] = {1, 2, 3, 4, 6};
QString wordsLabel(int count);

}  // namespace CaptionRows

class CaptionChoiceRows : public InspectorSection {
  Q_OBJECT
 public:
  // `fonts`: the caption fonts the Font picker offers after "The look's own".
  CaptionChoiceRows(InspectorEditor editor, std::vector<CaptionFont> fonts, QWidget* parent = nullptr);

  // Shows the stored style (none: captions off) and whether the transcript has words.
  void show(const std::optional<CaptionStyle>& stored, bool transcriptReady);

  QCheckBox* showCaptions() const { return showCaptions_; }
  CaptionGallery* gallery() const { return gallery_; }
  QCheckBox* emphasis() const { return emphasis_; }
  QComboBox* font() const { return font_; }
  SliderRow* size() const { return size_; }
  SegmentedControl* position() const { return position_; }
  QComboBox* words() const { return words_; }
  QComboBox* entrance() const { return entrance_; }
  SwatchRow* textColor() const { return textColor_; }
  SwatchRow* accentColor() const { return accentColor_; }
  QPushButton* resetButton() const { return reset_; }

 private:
  void editCaptions(const QString& action, const std::function<void(CaptionStyle&)>& change);

  InspectorEditor editor_;
  std::vector<CaptionFont> fonts_;
  QWidget* rows_ = nullptr;
  QCheckBox* showCaptions_ = nullptr;
  CaptionGallery* gallery_ = nullptr;
  QCheckBox* emphasis_ = nullptr;
  QComboBox* font_ = nullptr;
  SliderRow* size_ = nullptr;
  SegmentedControl* position_ = nullptr;
  QComboBox* words_ = nullptr;
  QComboBox* entrance_ = nullptr;
  SwatchRow* textColor_ = nullptr;
  SwatchRow* accentColor_ = nullptr;
  QPushButton* reset_ = nullptr;
};

}  // namespace brevanto
