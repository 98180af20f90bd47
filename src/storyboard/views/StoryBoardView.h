#pragma once
// Thread: main. The storyboard sheet over the editor: the person writes the story
// as beats on the left ("YOUR STORY"), the recording's scenes show on the right (all
// of them as a contact sheet while the story is empty, else the best matches under
// each written beat), and the rough cut along the bottom shows the picks in story
// order with "Make the Edit", which cuts the recording to them in one undo step.
//
// All story data lives in the StoryBoardModel; the sheet keeps only what is about
// focus, the pointer, drags and the cards in flight. Drags inside the sheet carry
// plain text: a scene card its scene's identifier, a beat's number "beat:" and the
// beat's identifier.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QPointer>
#include <QUuid>

#include "storyboard/StoryBoardModel.h"
#include "storyboard/views/SceneCard.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace brevanto {

class ClearScrollArea;
class MiniSpinner;

namespace storyboardsheet {
class BeatRow;
class StripThumb;
class FlightLayer;
class StoryColumn;
}  // namespace storyboardsheet

class StoryBoardView : public QDialog {
  Q_OBJECT
 public:
  using BeatId = QUuid;

  static constexpr const char* kBeatPrefix = "beat:";
  static constexpr int kStoryWidth = 280;
  static constexpr int kStripEndWidth = 64;
  static constexpr int kStripEndHeight = 36;
  static constexpr std::chrono::milliseconds kFlightStart{16};
  static constexpr std::chrono::milliseconds kFlightLength{520};

  // A scene card's thumbnail on its way to the end of the rough-cut strip.
  struct Flight {
    QUuid id;
    StoryBoard::Scene scene;
    QRect from;           // the clicked card, in the sheet's coordinates
    bool landed = false;  // set once it sets off
    double progress = 0;  // 0 where it started, 1 at the strip's end
  };

  // `close` ends the sheet ("Done", Escape and a successful cut call it).
  StoryBoardView(StoryBoardModel& board, std::function<void()> close, SceneFrames frames, QWidget* parent = nullptr);
  ~StoryBoardView() override;

  StoryBoardModel& board() const { return board_; }
  std::optional<BeatId> focusedBeat() const { return focusedBeat_; }
  std::optional<BeatId> litBeat() const { return litBeat_; }
  std::optional<BeatId> dropBeat() const { return dropBeat_; }
  bool dropNewBeat() const { return dropNewBeat_; }
  const std::optional<std::string>& problem() const { return problem_; }
  const std::vector<Flight>& flights() const { return flights_; }
  QRect stripEnd() const { return stripEnd_; }

  // The beat under the pointer: hovering lights it; leaving clears it only while it
  // is still the lit one.
  void lightBeat(const BeatId& beat, bool hovering);
  void setFocusedBeat(std::optional<BeatId> beat);
  void setDropBeat(std::optional<BeatId> beat);
  void setDropNewBeat(bool on);

  // What a plain-text drop does on a beat's row and on the story column; false when
  // it is refused (and nothing changed).
  bool dropOnBeat(const QString& text, const BeatId& beat);
  bool dropOnColumn(const QString& text);
  // Return in a beat's field: a new empty beat after it (at the end when it is
  // gone), focused.
  void insertBeatAfter(const BeatId& beat);
  // Delete in a beat's empty field: removes it and its pick when other beats
  // remain; false when the key belongs to the field.
  bool deleteEmptyBeat(const BeatId& beat);
  // "Add a beat".
  void addBeat();
  // Sends a copy of a card's thumbnail from `from` (sheet coordinates) to the end of
  // the rough-cut strip; nothing under Reduce Motion, from an empty rectangle or
  // before the strip's end is known.
  void launchFlight(const StoryBoard::Scene& scene, const QRect& from);
  // "Make the Edit".
  void makeTheEdit();

  // The texts the sheet shows, for its parts and their tests.
  static QString subtitle(bool loading, std::size_t scenes);
  static QString countText(std::size_t picks, double pickedMs);
  static bool isBlankLine(const std::string& text);
  static QString beatItem(const BeatId& beat);

  QSize sizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 public slots:
  void reject() override;

 private:
  QWidget* buildHeader();
  QWidget* buildStoryColumn();
  QWidget* buildFooter();
  void refreshHeader();
  void refreshRows();
  void refreshRowLooks();
  void refreshPane();
  // The scene pane's content in each of its states; `reused` gathers the cards shown.
  void addProblem(QVBoxLayout* into);
  void fillReading(QWidget* pane, QVBoxLayout* stack);
  void fillContactSheet(QWidget* pane, QVBoxLayout* stack, std::map<std::string, QPointer<SceneCard>>& reused);
  void fillBeatGroups(QWidget* pane, QVBoxLayout* stack, std::map<std::string, QPointer<SceneCard>>& reused,
                      std::vector<QPointer<QWidget>>& groups);
  QHBoxLayout* beatHead(const StoryBoardModel::Beat& beat, std::size_t number, bool nothingMatches);
  QWidget* candidateRow(const StoryBoardModel::Beat& beat, const std::vector<StoryBoard::Ranked>& candidates,
                        std::map<std::string, QPointer<SceneCard>>& reused);
  void refreshStrip();
  void refreshFooter();
  void refreshAll();
  void measureStripEnd();
  SceneCard* card(const std::string& key, const StoryBoard::Scene& scene, std::optional<std::string> why, bool picked,
                  bool dimmed, int order, std::function<void(QRect)> action,
                  std::map<std::string, QPointer<SceneCard>>& reused);
  void setBeats(std::vector<StoryBoardModel::Beat> beats);
  void endSheet();

  StoryBoardModel& board_;
  std::function<void()> close_;
  SceneFrames frames_;

  std::optional<BeatId> focusedBeat_;
  std::optional<std::string> problem_;
  std::optional<BeatId> litBeat_;
  std::optional<BeatId> dropBeat_;
  bool dropNewBeat_ = false;
  std::vector<Flight> flights_;
  QRect stripEnd_;
  bool shownOnce_ = false;

  QWidget* boardWidget_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QCheckBox* library_ = nullptr;
  storyboardsheet::StoryColumn* column_ = nullptr;
  QVBoxLayout* beatList_ = nullptr;
  QLabel* hint_ = nullptr;
  std::map<BeatId, storyboardsheet::BeatRow*> rows_;
  QScrollArea* paneScroll_ = nullptr;
  QWidget* pane_ = nullptr;
  std::map<std::string, QPointer<SceneCard>> cards_;
  std::vector<QPointer<QWidget>> groups_;  // the beat groups shown
  QHBoxLayout* strip_ = nullptr;
  QWidget* stripEndBox_ = nullptr;
  std::map<BeatId, storyboardsheet::StripThumb*> thumbs_;
  QLabel* count_ = nullptr;
  QLabel* problemLabel_ = nullptr;
  QPushButton* make_ = nullptr;
  MiniSpinner* spinner_ = nullptr;
  storyboardsheet::FlightLayer* flightLayer_ = nullptr;
};

}  // namespace brevanto
