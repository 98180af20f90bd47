#pragma once
// Thread: main. The card that shows a project's storyboard (its video plan in
// plan.json): the title, the quoted hook, the beats in playing order, the music
// wish and the end card, with "Approve" and "Change…". Without a project, or with
// no readable plan, it is hidden and takes no room. It only reads the plan; what
// approving does is its owner's action.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "model/plans/VideoPlan.h"

class QAbstractButton;
class QVBoxLayout;

namespace brevanto {

class StoryboardCard : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::string_view kPlanFile = VideoPlan::fileName;
  static constexpr const char* kChangeText = "Change the storyboard: ";

  StoryboardCard(std::optional<std::filesystem::path> project, std::function<void()> approved,
                 std::function<void(const std::string&)> change, QWidget* parent = nullptr);

  // The project's storyboard, or none when the project has no readable plan.
  static std::optional<Storyboard> load(const std::filesystem::path& project);

  const std::optional<Storyboard>& storyboard() const { return storyboard_; }
  QAbstractButton* approveButton() const { return approve_; }
  QAbstractButton* changeButton() const { return change_; }
  // Reads the plan again (a tool may have written it); rebuilds only when it changed.
  void reload();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();

  std::optional<std::filesystem::path> project_;
  std::function<void()> approved_;
  std::function<void(const std::string&)> changeAction_;
  std::optional<Storyboard> storyboard_;
  QVBoxLayout* column_ = nullptr;
  QWidget* card_ = nullptr;
  QAbstractButton* approve_ = nullptr;
  QAbstractButton* change_ = nullptr;
};

}  // namespace brevanto
