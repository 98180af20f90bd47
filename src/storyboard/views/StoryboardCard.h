#pragma once
// Thread: main. The card that shows a project's proposed video plan in the editor's
// chat: the title, the plan's shape (kept and target length, canvas, tone), the
// quoted hook, the beats in playing order, the end card and the music wish, with
// "Change…" and "Approve". It shows only a plan that waits for the person; once a
// plan it saw approved has been built it shows the mascot and "Your edit is ready"
// for a few seconds; otherwise it is hidden and takes no room.
//
// Approving stores the plan as approved through the card's plan store and then hands
// over to its owner (who asks the assistant to build it); when the store fails the
// card says so and hands nothing over. Changing hands its owner the start of a
// sentence for the message box.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "model/plans/VideoPlan.h"

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace brevanto {

class PlanTable;

class StoryboardCard : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::string_view kPlanFile = VideoPlan::fileName;
  static constexpr const char* kChangeText = "Change the storyboard: ";
  static constexpr const char* kReady = "Your edit is ready";
  static constexpr const char* kStoreFailed = "Couldn't approve the storyboard: ";
  static constexpr std::chrono::seconds kCelebration{6};

  // Runs `run` after `delay` unless `context` is gone by then.
  using Scheduler = std::function<void(std::chrono::milliseconds delay, QObject* context, std::function<void()> run)>;

  // Where the card finds and keeps its project's plan. Every part may be left empty.
  struct Plans {
    // The project's bundle folder; throws when the project does not resolve.
    // Empty: the project's folder itself, when it is a folder.
    std::function<std::filesystem::path(const std::filesystem::path& project)> resolve;
    // The bundle's plan, or none. Empty: plan.json read afresh each time.
    std::function<std::optional<VideoPlan>(const std::filesystem::path& bundle)> read;
    // Stores a plan for the bundle; throws when it cannot. Empty: plan.json written.
    std::function<void(const VideoPlan& plan, const std::filesystem::path& bundle)> store;
    // Calls `changed` with a bundle's path whenever its stored plan changes, for as
    // long as `context` lives. Empty: the card looks again only on reload().
    std::function<void(QObject* context, std::function<void(const std::string& bundlePath)> changed)> watch;
    // The wait of the celebration. Empty: a timer.
    Scheduler after;

    // Reading and storing through a plan table (which must outlive the card).
    static Plans through(PlanTable& table);
  };

  StoryboardCard(std::optional<std::filesystem::path> project, std::function<void()> approved,
                 std::function<void(const std::string&)> change, Plans plans = {}, QWidget* parent = nullptr);

  // The storyboard shown: the project's plan while it is proposed, else none.
  const std::optional<Storyboard>& storyboard() const { return storyboard_; }
  bool celebrating() const { return celebrating_; }
  // The failure of the last approval, empty when it was stored.
  const QString& problem() const { return problem_; }
  QAbstractButton* approveButton() const { return approve_; }
  QAbstractButton* changeButton() const { return change_; }
  QWidget* celebrationRow() const { return celebration_; }

  // Looks at the project's plan again (a tool may have written it); rebuilds only
  // when what the card shows changed.
  void reload();
  // Marks the shown plan approved, as the Approve button does.
  void approve();

  // Whether the project's plan waits for the person's approval, as a card made with
  // these plans would find it.
  static bool waitsForApproval(const std::filesystem::path& project, Plans plans);

  // The shape line of a plan: "12.5 s of 60 s", then the canvas and the tone when set.
  static QString shapeText(const VideoPlan& plan);
  // A range as the card shows it: "1:02.3–1:15.0".
  static QString rangeText(const PlanRange& range);
  // The details line of a row: its ranges, then what shows on screen.
  static QString detailsText(const std::vector<PlanRange>& ranges, const std::optional<PlanOnScreen>& onScreen);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  static Plans withDefaults(Plans plans);
  void rebuild();
  void buildStoryboard(const VideoPlan& plan);
  void buildCelebration();
  // Shows the failure of the last approval under the buttons.
  void showProblem();
  void celebrate();
  std::optional<std::filesystem::path> bundle();

  std::optional<std::filesystem::path> project_;
  std::function<void()> approved_;
  std::function<void(const std::string&)> changeAction_;
  Plans plans_;
  std::optional<std::filesystem::path> bundle_;
  // The plan shown, while it is proposed.
  std::optional<VideoPlan> plan_;
  std::optional<Storyboard> storyboard_;
  // The status of the project's plan when the card last looked (none: no plan);
  // unset before the first look, which starts nothing.
  std::optional<std::optional<VideoPlan::Status>> seen_;
  bool celebrating_ = false;
  int celebrationRound_ = 0;
  QString problem_;
  bool reloading_ = false;
  bool reloadAgain_ = false;
  QVBoxLayout* column_ = nullptr;
  QWidget* card_ = nullptr;
  QLabel* problemLabel_ = nullptr;
  QWidget* celebration_ = nullptr;
  // The storyboard fading away, until it has gone.
  QPointer<QWidget> leaving_;
  QAbstractButton* approve_ = nullptr;
  QAbstractButton* change_ = nullptr;
};

}  // namespace brevanto
