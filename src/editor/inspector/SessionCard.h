#pragma once
// Thread: main. The card on the editor window while an agent edits the project in a
// reviewable session: the session's title, who works and how many steps wait, the
// first lines of what the draft changes, and Discard and Apply. It shows nothing
// without a session and for the instant versions' own scratch session. Apply lands
// the draft as one undo step; when that fails the card stays with the sentence.
// It springs in when a session opens and fades out when the session is applied or
// closed elsewhere; Discard takes it away at once.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "model/edit/EditSession.h"

class QLabel;
class QAbstractButton;
class QVBoxLayout;

namespace brevanto {

class BVButton;
class MiniSpinner;

class SessionCard : public QWidget {
  Q_OBJECT
 public:
  struct Environment {
    // The session open under the project's key, if any.
    std::function<std::optional<EditSession>()> session;
    // Drops the session (the project is not touched).
    std::function<void()> discard;
    // Lands the draft and closes the session; returns the sentence, throws Error.
    std::function<std::string()> apply;
    // Whether motion is reduced: the card then only fades.
    bool reduceMotion = false;
    // The card it sits beside (null when that one is hidden): to its right when
    // there is room, else above it.
    std::function<QRect()> beside;
  };

  static constexpr const char* kInstantAgent = "Instant versions";
  static constexpr int kWidest = 460;
  static constexpr std::size_t kLinesShown = 5;

  // "Assistant · 3 steps, not applied yet".
  static std::string stepsLine(const EditSession& session);
  // The change lines shown and, with more than five, "and N more".
  static std::vector<std::string> shownChanges(const std::vector<std::string>& changes);
  static std::optional<std::string> moreLine(const std::vector<std::string>& changes);

  SessionCard(Environment environment, QWidget* parent = nullptr);

  // Reads the session again (the application tells every card of each change).
  void refresh();
  // Places the card at the bottom-left of its parent, beside the other card.
  void place();

  bool shows() const { return shows_; }
  MiniSpinner* spinner() const { return spinner_; }
  QLabel* title() const { return title_; }
  QLabel* steps() const { return steps_; }
  QAbstractButton* discardButton() const;
  QAbstractButton* applyButton() const;
  QLabel* failure() const { return failure_; }
  // The change lines shown, the "and N more" line last when there is one.
  std::vector<QString> changeTexts() const;

 signals:
  void shownChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyNow();
  void appear();

  Environment environment_;
  bool shows_ = false;
  bool discarding_ = false;
  MiniSpinner* spinner_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* steps_ = nullptr;
  BVButton* discard_ = nullptr;
  BVButton* apply_ = nullptr;
  QWidget* changes_ = nullptr;
  QVBoxLayout* changeColumn_ = nullptr;
  std::vector<QLabel*> changeLabels_;
  QLabel* failure_ = nullptr;
  std::optional<std::string> failed_;  // the last apply's sentence, until the session changes
  std::optional<EditSession> shown_;
};

}  // namespace brevanto
