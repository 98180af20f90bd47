#pragma once
// Thread: main. The state behind the drone import sheet: the drone cards mounted
// when it opened, the clips a scan of a card, folders or clips found (one row per
// recording, split parts together), the person's answer whether a drone's flat look
// is log, and the import of the chosen clips. Tables and imports go through the
// assistant's own tools (set_drone_lut, import_drone_clips) as the person, so the
// sheet and the assistant share one way of doing them. Its work runs in tasks that
// keep the model alive while they run (when it is owned by a shared pointer), so
// closing the sheet mid-import is safe; a newer scan cancels an older one. Each scan
// and each import is a job on the board, keyed by the model's id: a scan's phases
// (finding the clips, reading posters, finding places) and then its clip count, an
// import's clips brought in of those chosen and then the projects it made, or the
// sentence of the failure. A cancel there stops a scan as the sheet's closing does,
// and an import after the clip it is bringing in.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QObject>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include "director/DroneColor.h"
#include "director/DroneImport.h"
#include "foundation/Jobs.h"

namespace brevanto {

class Settings;
class ToolRegistry;

// Where a drone flew, in words, from its start point.
class PlaceNames {
 public:
  virtual ~PlaceNames() = default;
  // None when nothing is known there or the lookup fails.
  virtual QCoro::Task<std::optional<std::string>> placeName(double latitude, double longitude) = 0;
};

// A Nominatim-compatible service's /reverse: the first item's name and its city
// joined by ", " when both exist and differ, else whichever exists. https only.
class NominatimPlaces final : public PlaceNames {
 public:
  // `base`: "https://host[/path]", the settings' kGeocoderKey.
  explicit NominatimPlaces(QUrl base);
  QCoro::Task<std::optional<std::string>> placeName(double latitude, double longitude) override;
  // The label of a /reverse answer; none when it names nothing.
  static std::optional<std::string> label(const QByteArray& answer);

 private:
  QUrl base_;
};

// The settings key of the geocoder's address; the offline gazetteer when unset.
inline constexpr std::string_view kGeocoderKey = "drone.geocoder";
// The service the settings name (an https address), else the offline gazetteer.
std::shared_ptr<PlaceNames> placeNames(const Settings* settings);

class DroneImportModel : public QObject, public std::enable_shared_from_this<DroneImportModel> {
  Q_OBJECT
 public:
  enum class Phase { failed, empty, scanning, ready, importing };

  // One clip found.
  struct Row {
    DroneImport::Candidate candidate;
    bool selected = false;
    bool convert = false;  // gets the Rec. 709 look
    QImage poster;         // null until made
    std::optional<std::string> place;
    // The path of the first part.
    std::string id() const;
    // Selected when anything shows it is a drone's; converted for log footage, and
    // for a flat look the drone's model was called log.
    static Row make(const DroneImport::Candidate& candidate, const DroneColor::FlatAnswers& answers);
    bool operator==(const Row&) const = default;
  };

  struct Environment {
    // The assistant's tools, called as the person; the LUT and the import need them.
    ToolRegistry* tools = nullptr;
    // Where the flat-look answers are kept.
    Settings* settings = nullptr;
    // Opens a project the import made.
    std::function<void(const std::filesystem::path&)> openProject;
    // The roots of the mounted volumes; QStorageInfo's when empty.
    std::function<std::vector<std::filesystem::path>()> volumes;
    // The person's choice of cards, folders and clips; none when cancelled.
    std::function<std::vector<std::filesystem::path>(const QString& message, const QString& prompt)> chooseSources;
    // One .cube file; none when cancelled.
    std::function<std::optional<std::filesystem::path>(const QString& message, const QString& prompt)> chooseLUT;
    // Place names; the offline gazetteer's when empty.
    std::shared_ptr<PlaceNames> places;
    // Reads a recording's poster; DroneImport::poster off the main thread when empty.
    std::function<QImage(const DroneImport::Candidate&)> poster;
    // Where the scans and imports are listed; the process's board when null.
    JobBoard* board = nullptr;
  };

  static constexpr std::string_view kNoClips =
      "No drone clips there: no DJI names, .SRT or .LRF files. Choose the clips themselves to bring them in as drone "
      "footage.";
  static constexpr std::string_view kChooseMessage =
      "Choose a drone's SD card, a folder of drone clips, or the clips themselves";
  static constexpr std::string_view kChoosePrompt = "Look for Clips";
  static constexpr std::string_view kLUTMessage = "Choose DJI's D-Log M to Rec. 709 LUT (.cube)";
  static constexpr std::string_view kLUTPrompt = "Add LUT";
  static constexpr std::size_t kMostPlaces = 30;

  static constexpr std::string_view kScanKind = "drone-scan";
  static constexpr std::string_view kImportKind = "drone-import";
  static constexpr std::string_view kFindingPhase = "finding clips";
  static constexpr std::string_view kPostersPhase = "reading posters";
  static constexpr std::string_view kPlacesPhase = "finding places";
  static constexpr std::string_view kImportingPhase = "importing";
  static constexpr std::string_view kScanStopped = "The scan was stopped.";
  static constexpr std::string_view kImportStopped = "The import was stopped.";

  explicit DroneImportModel(Environment environment, QObject* parent = nullptr);

  const QUuid& id() const { return id_; }
  const std::vector<Row>& rows() const { return rows_; }
  Phase phase() const { return phase_; }
  // The message of the failed phase; empty otherwise.
  const std::string& failure() const { return failure_; }
  bool isScanning() const { return phase_ == Phase::scanning; }
  const std::optional<std::string>& folderName() const { return folderName_; }
  const std::vector<std::filesystem::path>& cards() const { return cards_; }
  int revision() const { return revision_; }
  int imported() const { return imported_; }

  std::vector<Row> selectedRows() const;
  // Selected flat-looking clips whose drone model was never asked about.
  std::vector<Row> flatQuestionRows() const;
  std::vector<Row> convertingRows() const;
  // A converting clip's drone has no stored table.
  bool needsLUT() const;
  // The first model among the converting clips.
  std::optional<std::string> lutModel() const;
  // The message of the table's file dialog.
  QString lutMessage() const;

  // Volumes whose "DCIM" holds a "DJI_…" or "…MEDIA" entry (any case).
  static bool isDroneCard(const std::filesystem::path& volume);
  std::vector<std::filesystem::path> droneCards() const;

  void choose();
  void scan(const std::vector<std::filesystem::path>& sources);
  // Stops a running scan where it is (the sheet closing); rows read so far stay.
  void cancelScan();
  void toggle(const std::string& rowId);
  void setConvert(const std::string& rowId, bool convert);
  void selectAll(bool selected);
  void answer(bool isLog);
  void addLUT();
  // Imports the selected clips; `done` runs only when no clip failed.
  void importSelected(std::function<void()> done);

  // A scan, a table's storing or an import runs.
  bool working() const { return running_ > 0; }

 signals:
  void rowsChanged();
  void phaseChanged();
  void folderNameChanged();
  void cardsChanged();
  void revisionChanged();
  void importedChanged();
  void workEnded();
  // Kept for views that only show whether a scan runs.
  void scanningChanged();

 private:
  void setPhase(Phase phase, std::string failure = {});
  void setImported(int imported);
  void bumpRevision();
  JobBoard& board() const;
  QCoro::Task<> runScan(std::vector<std::filesystem::path> sources, JobHandle job);
  QCoro::Task<> runLUT(std::filesystem::path file);
  QCoro::Task<> runImport(std::vector<Row> rows, std::function<void()> done, JobHandle job);

  Environment environment_;
  QUuid id_ = QUuid::createUuid();
  std::vector<Row> rows_;
  Phase phase_ = Phase::empty;
  std::string failure_;
  std::optional<std::string> folderName_;
  std::vector<std::filesystem::path> cards_;
  int revision_ = 0;
  int imported_ = 0;
  std::uint64_t scanJob_ = 0;  // the newest scan's job on the board
  int running_ = 0;
  // Counts one task of the model as running for its life, keeping the model alive
  // when a shared pointer owns it, and says when it ends.
  class Running {
   public:
    explicit Running(DroneImportModel& model);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    std::shared_ptr<DroneImportModel> keep_;
    DroneImportModel& model_;
  };
};

}  // namespace brevanto
