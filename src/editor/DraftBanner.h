#pragma once
// Thread: main. The strip above the player of a draft: a project the film tools
// made with a stand-in on camera. It says what the draft is and offers the two next
// steps, each an assistant tool run in the person's name: record the take with the
// script in the teleprompter's pill, and re-time the draft onto a take recorded
// since (the menu lists the six newest camera takes that are no drafts themselves).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "library/ProjectSummary.h"

class QLabel;
class QMenu;
class QToolButton;

namespace brevanto {

class ToolRegistry;

namespace DraftBannerRules {

inline constexpr int kMostTakes = 6;
inline constexpr std::string_view kDefaultText =
    "A stand-in is on camera. Record your take, then re-time the draft to it.";
inline constexpr std::string_view kNoTakesText = "No recording since this draft";
inline constexpr std::string_view kRetimeTitle = "Retime to a take";
inline constexpr std::string_view kRetimingTitle = "Re-timing\u2026";
inline constexpr std::string_view kRecordTitle = "Record the take";

// The takes the draft can be re-timed to: other projects recorded after the draft
// (a draft whose manifest does not read counts as older than all), with a camera,
// that are no drafts themselves, newest first, at most six.
std::vector<ProjectSummary> recentTakes(const std::filesystem::path& draft,
                                        const std::vector<ProjectSummary>& projects);
// "Name · 2:05"; a length that is not a finite number shows the name alone.
std::string takeLabel(const ProjectSummary& take);

}  // namespace DraftBannerRules

class DraftBanner : public QWidget {
  Q_OBJECT
 public:
  struct Environment {
    // The library's projects as last scanned.
    std::function<std::vector<ProjectSummary>()> projects;
    ToolRegistry* tools = nullptr;
    // Puts the recorder on stage for the take.
    std::function<void()> stageRecorder;
    // Opens a project in its editor; empty: a re-timed take is not opened.
    std::function<void(const std::filesystem::path&)> openProject;
  };

  DraftBanner(std::filesystem::path draft, Environment environment, QWidget* parent = nullptr);

  bool isWorking() const { return working_; }
  const std::optional<QString>& message() const { return message_; }
  QToolButton* recordButton() const { return record_; }
  QToolButton* retimeButton() const { return retime_; }
  QMenu* retimeMenu() const { return menu_; }

  // "Record the take" and a take chosen in the menu; each runs its tool.
  void recordTake();
  void retimeTo(const ProjectSummary& take);
  // Fills the menu as it opens.
  void fillMenu();

 signals:
  // A tool call ended (tests wait for it).
  void callEnded();

 private:
  void setWorking(bool working);
  void setMessage(std::optional<QString> message);

  std::filesystem::path draft_;
  Environment environment_;
  bool working_ = false;
  std::optional<QString> message_;
  QLabel* text_ = nullptr;
  QToolButton* record_ = nullptr;
  QToolButton* retime_ = nullptr;
  QMenu* menu_ = nullptr;
};

}  // namespace brevanto
