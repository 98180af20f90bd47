#pragma once
// Thread: main. The one sheet through which a person plans and edits a shoot. It
// remembers only the id of the shoot it shows and looks the shoot up again each
// time the saved plans change: the plan screen while the plan is found, else "This
// shoot is gone" for a shoot that was opened (or a format the program doesn't
// know), else the questions that plan a new shoot of the format; a plan made there
// opens in the same sheet. The sheet owns no shoot data.

#include <functional>
#include <optional>
#include <string>

#include <QDialog>

#include "director/views/ShootPlanView.h"
#include "director/views/ShootQuestionnaire.h"
#include "director/views/ShootingView.h"

class QStackedLayout;

namespace brevanto {

class DirectorModel;

class DirectorSheet : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* kGoneTitle = "This shoot is gone";
  static constexpr const char* kGoneLine = "It was deleted.";
  static constexpr int kLeastWidth = 980, kLeastHeight = 680;

  // What the sheet opens with: a new plan of a format, or a saved shoot.
  struct Start {
    enum class Kind { format, shoot };
    Kind kind;
    std::string id;
    // "format-" or "shoot-" followed by the id.
    std::string identity() const;
    bool operator==(const Start&) const = default;
  };

  enum class Screen { questionnaire, plan, shooting, gone };
  // Which screen shows, first match winning: guided filming while the session films
  // the shoot shown; its plan while the store finds it; gone for a shoot start or a
  // format the program doesn't know; else the questions for the format.
  static Screen screenFor(const Start& start, const std::optional<std::string>& shootID, bool shootFound,
                          bool filmed = false);

  DirectorSheet(Start start, ShootPlanView::Services services, ShootQuestionnaire::Services questions,
                std::function<void()> close, QWidget* parent = nullptr);

  const Start& start() const { return start_; }
  Screen screen() const { return screen_; }
  const std::optional<std::string>& shootID() const { return shootID_; }
  ShootPlanView* planView() const { return plan_; }
  ShootingView* shootingView() const { return shooting_; }
  QWidget* goneView() const { return gone_; }
  ShootQuestionnaire* questionnaire() const { return questions_; }

 signals:
  void screenChanged();

 private:
  void choose();
  void closeSheet();

  Start start_;
  ShootPlanView::Services services_;
  ShootQuestionnaire::Services questionServices_;
  std::function<void()> close_;
  std::optional<std::string> shootID_;
  Screen screen_ = Screen::gone;
  bool closing_ = false;
  QStackedLayout* stack_ = nullptr;
  ShootPlanView* plan_ = nullptr;
  QWidget* gone_ = nullptr;
  ShootQuestionnaire* questions_ = nullptr;
  ShootingView* shooting_ = nullptr;
};

}  // namespace brevanto
