#pragma once
// Thread: main. The screen of guided filming: the current shot's framing, lines and
// camera roles, the buttons of where its take stands (record, stop, keep, retake,
// next, watch, skip), Return, R and the right arrow, and every shot of the shoot in
// the session's order on the right. It keeps no filming state: every action is one
// call on the shoot session, and it redraws whenever the session or the recorder
// changes.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "director/ShootSession.h"

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace brevanto {

class BVButton;
class ShotGlyphView;

class ShootingView : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kEndTitle = "Every shot has a take";
  static constexpr const char* kEndNote =
      "Assemble the cut: the kept takes in story order, trimmed to their lines, with the graphics, music and captions.";
  static constexpr const char* kAssembleLabel = "Assemble the cut";

  // Builds the cut of a shoot (the assistant's assemble_shoot tool); `answer` gets the
  // tool's ok and text later, on the main thread. The port may outlive the screen.
  using Answer = std::function<void(bool ok, const std::string& text)>;
  using Assemble = std::function<void(const std::string& shootID, Answer answer)>;

  // `watch` opens a take's recording; `close` closes the sheet; `openProject` opens a
  // new project in the editor.
  ShootingView(ShootSession& session, ShootPorts& ports, std::function<void(const std::filesystem::path&)> watch,
               std::function<void()> close, Assemble assemble = {},
               std::function<void(const std::filesystem::path&)> openProject = {}, QWidget* parent = nullptr);

  // The project an assembly answer names: its "project" text when the tool succeeded
  // and its text is a JSON object with one; none for every other answer.
  static std::optional<std::filesystem::path> assembledProject(bool ok, const std::string& text);

  // Asks for the cut of the session's shoot; nothing without a shoot or while an
  // earlier request runs.
  void assemble();
  bool assembling() const { return assembling_; }
  const std::optional<std::string>& assembleNote() const { return assembleNote_; }

  // ---- what the screen shows ---------------------------------------------------------
  // "Shot 3 of 12 · 2 recorded · 1 kept · 9 to go · you can leave the office"; empty
  // without a shoot.
  static std::string statusLine(const Shoot& shoot, const std::optional<std::string>& shotID, Shoot::QueueOrder order);
  // "3 takes · kept 2", "1 take", "at the couch", "no takes".
  static std::string rowSubtitle(const ShootShot& shot);
  // The lines, else "No lines: a silent shot." for a camera shot, else "No lines yet.".
  static std::string linesText(const ShootShot& shot);
  // "A · Built-in   B · Phone", by letter.
  static std::string rolesText(const std::map<std::string, std::string>& roles);
  // "Record take N" for the current shot's next take.
  static std::string recordLabel(const std::optional<ShootShot>& shot);
  // The buttons of a stage in order, and the hint beside them.
  static std::vector<std::string> stageButtons(const ShootSession::Stage& stage, const std::optional<ShootShot>& shot);
  static std::string stageHint(const ShootSession::Stage& stage);
  // The chips under the title: size, angle, movement, length.
  static std::vector<std::string> framingChips(const ShootShot& shot);
  // The status symbol of a shot in the list.
  static std::string_view statusSymbol(ShootShot::Status status);

  // What a key does in the stage: true when it acted (and the key is taken).
  enum class Key { returnKey, r, right, other };
  bool press(Key key);

  // Draws the screen again from the session and the recorder.
  void refresh();

  // The widgets a walk or a test reaches.
  QLabel* titleLabel() const { return title_; }
  QLabel* statusLabel() const { return status_; }
  QWidget* controls() const { return controls_; }
  QWidget* shotList() const { return list_; }
  QLabel* messageLabel() const { return message_; }
  QLabel* linesLabel() const { return lines_; }
  BVButton* endButton() const { return end_; }
  QWidget* endPanel() const { return endPanel_; }
  BVButton* assembleButton() const { return assemble_; }
  QLabel* endMessageLabel() const { return endMessage_; }
  QLabel* assembleNoteLabel() const { return assembleNoteLabel_; }
  // The control buttons as shown now, in order.
  std::vector<BVButton*> stageButtonWidgets() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLayout* buildHeader();
  QWidget* buildShotPanel();
  QWidget* buildEndPanel();
  QWidget* buildShotList();
  void keep();
  void retake();
  void rebuildControls();
  void rebuildList();
  void rebuildPanel();
  void showAssembling();

  ShootSession& session_;
  ShootPorts& ports_;
  std::function<void(const std::filesystem::path&)> watch_;
  std::function<void()> close_;
  Assemble assembleCut_;
  std::function<void(const std::filesystem::path&)> openProject_;
  bool assembling_ = false;
  std::optional<std::string> assembleNote_;
  BVButton* assemble_ = nullptr;
  QWidget* assembleSpinner_ = nullptr;
  QLabel* assembleNoteLabel_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* status_ = nullptr;
  BVButton* end_ = nullptr;
  BVButton* done_ = nullptr;
  QWidget* panel_ = nullptr;
  QWidget* endPanel_ = nullptr;
  ShotGlyphView* glyph_ = nullptr;
  QLabel* shotTitle_ = nullptr;
  QLabel* chips_ = nullptr;
  QLabel* slate_ = nullptr;
  QLabel* roles_ = nullptr;
  QLabel* lines_ = nullptr;
  QLabel* note_ = nullptr;
  QLabel* framing_ = nullptr;
  QLabel* framingIcon_ = nullptr;
  QLabel* message_ = nullptr;
  QLabel* endMessage_ = nullptr;
  QWidget* controls_ = nullptr;
  QHBoxLayout* controlsRow_ = nullptr;
  QLabel* hint_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* listColumn_ = nullptr;
  std::string shownList_;
  ShootSession::Stage::Kind shownStage_ = ShootSession::Stage::Kind::ready;
  bool recorderWasIdle_ = true;
};

}  // namespace brevanto
