#pragma once
// Thread: main. The instant versions card over the player: while the take's three
// versions are being made a small capsule says so; afterwards a card offers the
// newest "Instant · Clean", "Kinetic" and "Story" versions as tiles. Clicking one
// makes it the edit as one undo step and plays it from the start; the person can
// switch, go back to the edit from before the first pick, keep the one watched or
// hide the card (hidden for the project until instant versions are made again).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QFont>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "model/edit/EditVersion.h"

class QLabel;
class QPushButton;
class QHBoxLayout;
class QUndoStack;

namespace brevanto {

class EditorModel;

// The setting that hides the card for a project: "instantVersions.closed:" and the
// bundle's path with "%", "/" and "\" escaped, so that the settings file's group
// separators can never make two projects share one flag.
std::string instantVersionsClosedKey(const std::filesystem::path& bundle);

// "Clean" 0, "Kinetic" 1, "Story" 2, anything else 3.
int instantKindNumber(std::string_view title);
// The description a tile shows under its title.
std::string instantTileDescription(int kind, const EditVersion& version);
// The narrowest text width at which a tile's description takes at most two lines.
int instantTileTextWidth(const std::string& description);
QFont tileTitleFont();
QFont tileDescriptionFont();

// The cards over the player: always dark, on a translucent rounded plate.
QPalette darkCardPalette(QPalette palette);
void paintCardPlate(QWidget* widget, double radius);
// Of a project's versions (newest first), the newest of each kind, in kind order.
std::vector<EditVersion> newestInstantVersions(const std::vector<EditVersion>& versions);

class InstantVersionsCard : public QWidget {
  Q_OBJECT
 public:
  struct Environment {
    std::function<QVariant(std::string_view key)> readSetting;
    std::function<void(std::string_view key, const QVariant& value)> writeSetting;
    // Whether the project's instant versions are being made now.
    std::function<bool(const std::string& path)> building;
    // Records that the person picked a version (kind, value, project); may be empty.
    std::function<void(const std::string& kind, const std::string& value, const std::filesystem::path& project)>
        recordSignal;
    // Whether motion is reduced: the card then only fades.
    bool reduceMotion = false;
  };

  InstantVersionsCard(EditorModel& model, QUndoStack* undo, Environment environment, QWidget* parent = nullptr);

  // What it shows now.
  enum class Shows { nothing, capsule, card };
  Shows shows() const { return shows_; }
  const std::vector<EditVersion>& versions() const { return versions_; }
  const std::optional<std::string>& picked() const { return picked_; }
  bool closed() const;

  void load();
  void watch(const EditVersion& version, const std::string& title);
  void backToMyEdit();
  void hide();
  // The project's mark changed (the application tells every card).
  void buildingChanged(const std::string& path);
  // Places the card at the bottom-left of its parent.
  void place();

  QPushButton* tileButton(int index) const;
  QPushButton* backButton() const { return back_; }
  QPushButton* keepButton() const { return keep_; }
  QPushButton* closeButton() const { return close_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::string path() const;
  void refresh();
  void rebuildTiles();
  void updateFooter();
  void fadeIn();

  QPointer<EditorModel> model_;
  QPointer<QUndoStack> undo_;
  Environment environment_;
  std::vector<EditVersion> versions_;
  std::optional<std::string> picked_;
  std::optional<std::optional<EditDocument>> original_;  // set at the first pick
  Shows shows_ = Shows::nothing;

  QWidget* capsule_ = nullptr;
  QWidget* card_ = nullptr;
  QHBoxLayout* tiles_ = nullptr;
  std::vector<QPushButton*> tileButtons_;
  QLabel* line_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* keep_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace brevanto
