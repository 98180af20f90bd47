#pragma once
// Thread: main. One clip of the drone import sheet: its checkbox, poster, name with
// a tag when nothing showed it is a drone's, a line of its facts, the colour
// profile's pill with the flight height, place and slow-motion badges, and the
// switch that gives log footage the Rec. 709 look. It changes nothing itself: a
// click asks the sheet's model through the two actions.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "director/DroneImportModel.h"

class QCheckBox;
class QLabel;

namespace brevanto {

namespace DroneClipTexts {
// The clip's length, whole frames per second, size, model, parts joined and bytes,
// joined by " · ".
std::string summary(const DroneImport::Candidate& candidate);
// "D-Log M", "D-Log M → Rec. 709" while converting, "Looks flat" ...
std::string pill(DroneProfile profile, bool converting);
struct Badge {
  std::string symbol;
  std::string text;
  bool operator==(const Badge&) const = default;
};
// Flight height, place and slowed, each when known.
std::vector<Badge> badges(const DroneImportModel::Row& row);
// "marked as drone" or "not recognised" for a clip without evidence; none otherwise.
std::optional<std::string> tag(const DroneImportModel::Row& row);
// Log and flat-looking footage have the switch.
bool hasSwitch(DroneProfile profile);
}  // namespace DroneClipTexts

class DroneClipRow : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::string_view kSwitch = "Convert to Rec. 709";
  DroneClipRow(std::function<void()> toggle, std::function<void(bool)> setConvert, QWidget* parent = nullptr);
  void show(const DroneImportModel::Row& row);
  QCheckBox* checkBox() const { return check_; }
  QCheckBox* convertSwitch() const { return convert_; }
  QString badgeText() const;
  // Fades the row in after `delayMs`, along the sheet's curve (an ease-out under
  // Reduce Motion, else its spring).
  void arrive(int delayMs, bool reduceMotion);
  double arrival() const { return arrival_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::function<void()> toggle_;
  std::function<void(bool)> setConvert_;
  QCheckBox* check_ = nullptr;
  QLabel* poster_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* tag_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* pill_ = nullptr;
  QWidget* badges_ = nullptr;
  QString badgeText_;
  std::vector<DroneClipTexts::Badge> shownBadges_;
  QCheckBox* convert_ = nullptr;
  bool hovering_ = false;
  bool selected_ = true;
  double arrival_ = 1;  // how far the row has faded in
  void applyOpacity();
};

}  // namespace brevanto
