#pragma once
// Thread: main. The plan screen's coach: a side panel with three tabs over the
// shoot being planned. Locations holds the day, the crew, the drone question and a
// place and time for every setup with the place's card;
// Gear is the packing checklist with its packed count; Call sheet shows the day's
// stops and saves the sheet as PDF or CSV. The tabs never save: each change is one
// write through the plan model, which saves once the person pauses. Only the tab
// shown exists; the gear list and the call sheet are made afresh from the shoot.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QUrl>
#include <QWidget>

#include "director/CallSheet.h"
#include "director/GearPlan.h"
#include "director/LocationCard.h"
#include "director/Shoot.h"
#include "platform/geocode/PlaceSearch.h"

class QAbstractButton;
class QCheckBox;
class QDateEdit;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTime;
class QTimeEdit;
class QVBoxLayout;

namespace brevanto {

class BVButton;
class SegmentedControl;
class ShootPlanModel;

// How the coach reaches outside itself; tests stand in for each.
struct CoachHooks {
  // Asks where to save (the suggested name, PDF or not); none when cancelled.
  using ChooseFile = std::function<std::optional<std::filesystem::path>(const QString& suggested, bool pdf)>;
  using Reveal = std::function<void(const std::filesystem::path&)>;
  using OpenLink = std::function<void(const QUrl&)>;
  ChooseFile choose;
  Reveal reveal;
  OpenLink open;
  // Where a place no catalogue lists is looked for; the offline gazetteer when none.
  std::shared_ptr<PlaceSearch> search;

  // The address as a link the coach opens: http or https with a host, else none.
  // Places a model suggested carry addresses nobody checked.
  static std::optional<QUrl> webLink(std::string_view address);
  // Each hook not given gets the desktop's own: the save dialog, the file
  // manager, the browser.
  CoachHooks withDefaults(QWidget* dialogParent) const;
};

// The sun's path over a place on the shoot day, seen from above: north up, the
// horizon on the rim, the zenith in the centre; the camera's direction, the best
// light and the sun at the planned time.
class SunPathDiagram : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSize = 92;
  explicit SunPathDiagram(LocationCard card, QWidget* parent = nullptr);
  // Where a sun position falls in a drawing of `size`.
  static QPointF point(double azimuth, double elevation, QSizeF size);
  QSize sizeHint() const override { return {kSize, kSize}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  LocationCard card_;
};

// One place on one shoot day: what the place is, the sun's path and times, the best
// light, warnings, the permit and drone rules with their links. Read-only.
class LocationCardView : public QWidget {
  Q_OBJECT
 public:
  LocationCardView(const LocationCard& card, const LocationCatalog* catalog, CoachHooks::OpenLink open,
                   QWidget* parent = nullptr);
  static std::string_view kindSymbol(ShootLocation::Kind kind);
  static std::string_view kindName(ShootLocation::Kind kind);
  // "Park · Grass and the skyline"; whichever part is empty is left out.
  static std::string subtitle(const ShootLocation& place);
  SunPathDiagram* diagram() const { return diagram_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QHBoxLayout* headerRow(const ShootLocation& place);
  QHBoxLayout* sunRow(const LocationCard& card);
  QVBoxLayout* lightTimes(const LocationCard& card);
  QWidget* infoRow(const std::string& text, std::string_view symbol, const QColor& tint,
                   const std::vector<ShootLocation::Link>& links, const char* objectName,
                   const CoachHooks::OpenLink& open);
  SunPathDiagram* diagram_ = nullptr;
};

// A place typed and looked for: Return searches, the first five answers are rows,
// and a click on one hands it on as a typed place of the setup. Every search has a
// number: an answer never replaces that of a later search.
class PlaceSearchField : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::size_t kRowsShown = 5;
  PlaceSearchField(std::shared_ptr<PlaceSearch> search, std::optional<ShootLocation> near, std::string role,
                   std::function<void(const ShootLocation&)> pick, QWidget* parent = nullptr);

  // Searches for what is typed; nothing for a query of blanks.
  void search();
  QLineEdit* queryField() const { return query_; }
  const std::vector<FoundPlace>& results() const { return results_; }
  const std::optional<std::string>& failed() const { return failed_; }
  bool searching() const { return started_ > answered_; }
  const std::vector<QAbstractButton*>& rows() const { return rows_; }

 signals:
  void answered();

 private:
  void answer(std::uint64_t number, std::vector<FoundPlace> found, std::optional<std::string> failure,
              const std::string& query);
  void showResults();
  std::shared_ptr<PlaceSearch> search_;
  std::optional<ShootLocation> near_;
  std::string role_;
  std::function<void(const ShootLocation&)> pick_;
  QLineEdit* query_ = nullptr;
  QLabel* spinner_ = nullptr;
  QLabel* failedLabel_ = nullptr;
  QWidget* list_ = nullptr;
  std::vector<QAbstractButton*> rows_;
  std::vector<FoundPlace> results_;
  std::optional<std::string> failed_;
  std::string lastQuery_;  // as typed, for a found place without a name
  std::uint64_t started_ = 0;
  std::uint64_t answered_ = 0;
};

// The Locations tab: the day, the crew, whether a drone flies, and for every setup
// its place (a card, the time to film there in the place's own clock) or the places
// that suit it.
class ShootLocationsView : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kCrewTip =
      "Everyone on the day, you included: the NPS allows 8 without a permit, the bridge sidewalk 5";
  static constexpr const char* kSuggestTip =
      "The in-app model names places for these setups; everything it says is marked check before you go";
  ShootLocationsView(ShootPlanModel& plan, CoachHooks hooks, QWidget* parent = nullptr);

  // The coach's crew, else the people of the answers (at least one) and the person here.
  static std::int64_t crewShown(const Shoot& shoot);
  // The coach's day, else today.
  static QDate dayShown(const Shoot& shoot);
  // The shoot's city's own catalogue ("San Francisco" for no city at all).
  static std::optional<LocationCatalog> builtInCatalog(const Shoot& shoot);
  // The filmed shots of a setup: camera, B-roll, drone and screen shots of the role.
  static std::int64_t shotCount(const Shoot& shoot, std::string_view role);
  // "Landmark View": every word's first letter upper case, the rest lower case.
  static std::string capitalised(std::string_view role);

  // The writes, each one change of the plan.
  void choose(const ShootLocation& place, std::optional<LandOwner> owner, const std::string& role);
  void pick(const ShootLocation& place, const std::string& role);
  void clearPlace(const std::string& role);
  // The time as the clock at the place shows it.
  void setTime(const QTime& time, const std::string& role);
  void useBestTime(const std::string& role);
  // Asks the model for places of the typed city; its catalogue serves the setups
  // until the city is edited. Nothing while a request runs or without a city.
  void suggest();
  bool suggesting() const { return suggesting_; }
  // What the last request came to: how many places, or why there were none.
  const std::optional<std::string>& message() const { return message_; }

  QDateEdit* dayEdit() const { return day_; }
  QSpinBox* crewBox() const { return crew_; }
  QCheckBox* droneToggle() const { return drone_; }
  QWidget* droneBox() const { return droneBox_; }
  QLineEdit* cityField() const { return city_; }
  QWidget* cityRow() const { return cityRow_; }
  BVButton* suggestButton() const { return suggest_; }
  // The setups as drawn now; their parts are named "setup:<role>", "card:<role>",
  // "time:<role>", "bestTime:<role>", "replace:<role>", "candidate:<role>:<place id>"
  // and "hint:<role>".
  QWidget* setups() const { return setups_; }
  QLabel* airspaceLabel() const { return airspace_; }

 private:
  void updateCoach(const std::function<void(ShootCoach&)>& edit);
  void defaultDay();
  void addDayRow(const Shoot& shoot);
  void addDroneGroup(const Shoot& shoot);
  void addCommercialCard(QVBoxLayout* box);
  void addCityRow(const Shoot& shoot);
  void refresh();
  QWidget* setupBlock(const std::string& role, const LocationCatalog* catalog);
  QHBoxLayout* setupHeader(const std::string& role, const std::vector<ShootLocation>& candidates, bool placed);
  void addPlacedCard(QVBoxLayout* column, const std::string& role, const ShootCoach& coach,
                     const ShootCoach::Placement& placement, const LocationCatalog* catalog);
  QHBoxLayout* filmTimeRow(const std::string& role, const LocationCard& card, const ShootCoach::Placement& placement);
  void addPlaceChoices(QVBoxLayout* column, const std::string& role, const std::vector<ShootLocation>& candidates,
                       const LocationCatalog* catalog);
  QPushButton* candidateRow(const std::string& role, const ShootLocation& place);
  std::optional<LandOwner> ownerOf(const ShootLocation& place) const;
  void suggestionAnswered(const std::string& city, std::optional<LocationCatalog> catalog, const std::string& failure);
  void showSuggesting();
  ShootPlanModel& plan_;
  CoachHooks hooks_;
  // The current catalogue: the city's own, else the one the model suggested.
  std::optional<LocationCatalog> catalog_;
  std::optional<LocationCatalog> generated_;
  bool suggesting_ = false;
  std::optional<std::string> message_;
  QVBoxLayout* column_ = nullptr;
  QDateEdit* day_ = nullptr;
  QSpinBox* crew_ = nullptr;
  QCheckBox* drone_ = nullptr;
  QWidget* droneBox_ = nullptr;
  QLineEdit* city_ = nullptr;
  QWidget* cityRow_ = nullptr;
  BVButton* suggest_ = nullptr;
  QWidget* suggestSpinner_ = nullptr;
  QLabel* messageLabel_ = nullptr;
  QWidget* setups_ = nullptr;
  QLabel* airspace_ = nullptr;
};

// The Gear tab: the packing list in groups; a click ticks or unticks an item.
class ShootGearView : public QWidget {
  Q_OBJECT
 public:
  explicit ShootGearView(ShootPlanModel& plan, QWidget* parent = nullptr);

  // "3 of 12 packed".
  static std::string countText(const GearPlan& plan);
  // The heading of a group as shown, in capitals.
  static std::string heading(GearPlan::Group group);
  // The coach's ticks with the id ticked or, when already ticked, unticked.
  static std::vector<std::string> toggled(std::vector<std::string> ticks, const std::string& id);

  void toggle(const std::string& id);
  QLabel* countLabel() const { return count_; }
  QProgressBar* bar() const { return bar_; }
  // The item rows by id, in the order shown.
  const std::vector<std::pair<std::string, QAbstractButton*>>& rows() const { return rows_; }
  std::vector<std::string> headings() const;

 private:
  void rebuild();
  ShootPlanModel& plan_;
  QVBoxLayout* column_ = nullptr;
  QLabel* count_ = nullptr;
  QLabel* where_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QWidget* groups_ = nullptr;
  std::vector<std::pair<std::string, QAbstractButton*>> rows_;
  std::vector<QLabel*> headings_;
};

// The Call sheet tab: the day's stops, and the sheet saved as PDF or CSV.
class CallSheetTab : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kNotSaved = "Not saved: ";

  CallSheetTab(Shoot shoot, CoachHooks hooks, QWidget* parent = nullptr);

  // "Call sheet · Launch 1-2- studio · 2026-05-14.pdf", the name call_sheet writes too.
  static QString suggestedName(const CallSheet& sheet, bool pdf);
  // "3 shots · 6:12 PM golden".
  static std::string stopLine(const CallSheet::Stop& stop);
  // Writes the sheet to the file whole, or leaves an earlier file as it was; the
  // message to show.
  static std::string save(const CallSheet& sheet, bool pdf, const std::filesystem::path& file);

  void exportSheet(bool pdf);
  const std::optional<std::string>& message() const { return message_; }
  BVButton* pdfButton() const { return pdf_; }
  BVButton* csvButton() const { return csvButton_; }
  QLabel* messageLabel() const { return messageLabel_; }
  QLabel* errorLabel() const { return error_; }
  int stopCount() const { return stops_; }

 private:
  Shoot shoot_;
  std::optional<CallSheet> sheet_;
  CoachHooks hooks_;
  std::optional<std::string> message_;
  BVButton* pdf_ = nullptr;
  BVButton* csvButton_ = nullptr;
  QLabel* messageLabel_ = nullptr;
  QLabel* error_ = nullptr;
  int stops_ = 0;
};

class ShootCoachPanel : public QWidget {
  Q_OBJECT
 public:
  enum class Tab { locations, gear, sheet };
  static constexpr int kMinWidth = 340, kIdealWidth = 390, kMaxWidth = 480;
  static std::string_view title(Tab tab);
  // Exactly one of "Locations", "Gear" and "Call sheet"; any other text is none.
  static std::optional<Tab> tabNamed(std::string_view text);

  explicit ShootCoachPanel(ShootPlanModel& plan, QWidget* parent = nullptr);

  Tab tab() const { return tab_; }
  void setTab(Tab tab);
  SegmentedControl* picker() const { return picker_; }
  // The view of the tab shown.
  QWidget* content() const { return content_; }
  // How the tabs ask for a file, show it and open links (tests stand in for them).
  void setHooks(CoachHooks hooks);

 private:
  void showTab();
  ShootPlanModel& plan_;
  Tab tab_ = Tab::locations;
  SegmentedControl* picker_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  CoachHooks hooks_;
};

}  // namespace brevanto
