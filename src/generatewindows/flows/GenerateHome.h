#pragma once
// Thread: main. The flows home: a fixed 1000 × 680 page with the tabs Library,
// Community and Yours, the search field and category chips of the library, "Open
// ComfyUI", the close button, and the pod footer under it all. Ctrl+F searches;
// Escape clears the filters, then closes.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QWidget>

#include "generate/ComfyFlow.h"
#include "generate/CommunityModel.h"
#include "generate/FlowIDs.h"
#include "generate/FlowsLibrary.h"
#include "generatewindows/comfyui/CommunityTab.h"
#include "generatewindows/flows/YoursTab.h"
#include "model/recipes/RecipePlan.h"

class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace brevanto {

class BVButton;
class GenerateCenter;
class PodFooter;
class SecretStore;
class SegmentedControl;
class Settings;

enum class FlowsTab { library, community, yours };

class GenerateHome : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 1000;
  static constexpr int kHeight = 680;
  static constexpr double kRemixSeconds = 111;
  static constexpr std::string_view kRemixID = flow_ids::remixWan;
  static constexpr const char* kComfyWindow = "comfyui";
  static constexpr const char* kSettingsWindow = "settings";
  static constexpr const char* kSettingsTabKey = "settingsTab";
  static constexpr const char* kLockedHelp = "Add your free Hugging Face token in Settings \u203A AI";

  struct Environment {
    std::function<void(const std::string&)> open;  // a flow's form (remix-…, voiceover, a catalogue id)
    std::function<void()> close;
    std::function<void(std::string_view)> openWindow;  // "comfyui", "settings"
    Settings* settings = nullptr;                      // the person's
    SecretStore* secrets = nullptr;                    // the program's
    std::optional<std::vector<ComfyFlow>> flows;       // in place of the catalogue's
    std::optional<std::set<std::string>> lockedIDs;
    CommunityTab::Environment community;
    // The community search's fetcher and key (its own when none), and the import model
    // (the center's when none).
    std::optional<CommunityModel::Environment> communitySearch;
    FlowImportModel* importer = nullptr;
    YoursTab::Environment yours;
    // Runs a recording recipe on the open recording; none: the shelf says where to find them.
    std::function<void(RecordingRecipe)> openRecipe;  // open, openInComfy, settings and secrets are filled in
  };

  GenerateHome(GenerateCenter& center, Environment environment, QWidget* parent = nullptr);
  ~GenerateHome() override;

  // The library logic over the catalogue as it is now and the filters.
  FlowsLibrary library() const;
  FlowsTab tab() const { return tab_; }
  void setTab(FlowsTab tab);
  const std::string& query() const { return query_; }
  void setQuery(const std::string& query);
  const std::optional<ComfyFlow::Category>& category() const { return category_; }
  void setCategory(std::optional<ComfyFlow::Category> category);
  bool soundOnly() const { return soundOnly_; }
  void setSoundOnly(bool on);

  void openInComfy(const std::string& id);
  void importItem(const CommunityItem& item);
  void addToken();
  void clearFilters();
  void closeOrClear();
  std::optional<std::string> estimateText(double seconds) const;
  // "Clear the filters" while a filter is active, else "Close Flows".
  QString closeLabel() const;

  // The actions that need the home itself, given once it is made.
  void setOpenFlow(std::function<void(const std::string&)> open) { environment_.open = std::move(open); }
  void setClose(std::function<void()> close) { environment_.close = std::move(close); }

  QLineEdit* searchField() const { return search_; }
  YoursTab* yoursTab() const { return yours_; }
  CommunityTab* communityTab() const { return community_; }

 private:
  QWidget* buildHeader();
  void buildSearchBox();
  void buildPages();
  QWidget* buildFooter();
  void addShortcuts();
  void rebuildLibrary();
  void refreshHeader();
  QWidget* flowBlock(const std::string& symbol, const QString& title, const std::vector<ComfyFlow>& flows,
                     const std::set<std::string>& locked);
  QWidget* card(const ComfyFlow& flow, const std::set<std::string>& locked);

  FlowImportModel& importer() const;

  GenerateCenter& center_;
  Environment environment_;
  CommunityModel* communityModel_;
  FlowsTab tab_ = FlowsTab::library;
  std::string query_;
  std::optional<ComfyFlow::Category> category_;
  bool soundOnly_ = false;
  SegmentedControl* tabs_ = nullptr;
  QWidget* searchBox_ = nullptr;
  QLineEdit* search_ = nullptr;
  QToolButton* clearSearch_ = nullptr;
  QToolButton* closeButton_ = nullptr;
  QScrollArea* chips_ = nullptr;
  QVBoxLayout* header_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QScrollArea* libraryScroll_ = nullptr;
  CommunityTab* community_ = nullptr;
  YoursTab* yours_ = nullptr;
  PodFooter* footer_ = nullptr;
};

}  // namespace brevanto
