#pragma once
// Thread: main; the export and the check of the written file run on workers of the
// model's own and report through the export's job on the board, whose record the
// model reads on the main thread. The state of the editor's export sheet: the chosen
// preset and options (three of them settings shared by every sheet), what the sheet
// shows (choosing, exporting with its job's progress, done with the file and its
// check, failed with the job's reason), and the
// export run from it: the exporter, subtitle files beside the video, the preset
// remembered in the creator's memory once per export, and the export check.
// Cancelling returns to the options and leaves no file; closing the sheet cancels.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QVariant>

#include "assistant/AgentTool.h"
#include "export/ExportCheck.h"
#include "export/Exporter.h"
#include "foundation/Jobs.h"
#include "memory/MemoryStore.h"
#include "model/edit/EditDocument.h"
#include "model/exportpresets/ExportPreset.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"
#include "model/transcript/Transcript.h"
#include "platform/async/JobWatch.h"

namespace brevanto {

class ToolRegistry;

class ExportSheetModel : public QObject {
  Q_OBJECT
 public:
  static constexpr std::string_view kSubtitlesKey = "exportSubtitles";
  static constexpr std::string_view kLoudnessKey = "exportLoudness";
  static constexpr std::string_view kHalfFrameRateKey = "export30fps";
  static constexpr int kFitChoices[] = {10, 25, 50, 100};
  static constexpr int kDefaultFitMegabytes = 25;
  static constexpr double kDefaultLoudness = -14;
  static constexpr int kHalfFrameRate = 30;

  struct LoudnessChoice {
    double lufs;  // 0: as recorded
    std::string_view title;
  };
  static constexpr LoudnessChoice kLoudnessChoices[] = {
      {-14, "YouTube (\u221214 LUFS)"}, {-16, "Podcast (\u221216 LUFS)"}, {0, "As recorded"}};

  // The timelines for other editors the sheet saves, in its menu's order.
  enum class TimelineFormat { fcpxml, premiere, edl };
  struct TimelineEntry {
    TimelineFormat format;
    std::string_view menuTitle;
    std::string_view suffix;  // after the title, in the suggested name
    bool xmlOnly;             // the save panel offers XML files only
  };
  static constexpr TimelineEntry kTimelineFormats[] = {
      {TimelineFormat::fcpxml, "Final Cut Pro / Resolve (FCPXML)\u2026", ".fcpxml", false},
      {TimelineFormat::premiere, "Premiere Pro (XML)\u2026", " (Premiere).xml", true},
      {TimelineFormat::edl, "EDL (CMX 3600)\u2026", ".edl", false}};
  static constexpr std::string_view kTimelineMenu = "Timeline\u2026";
  static constexpr std::string_view kTimelineHelp =
      "The edit as a timeline for another editor, pointing at the recording's files: nothing is rendered";

  // The Indian languages subtitles can be translated into after an export.
  struct IndianLanguage {
    std::string_view code;
    std::string_view name;
  };
  static constexpr IndianLanguage kIndianLanguages[] = {
      {"hi-IN", "Hindi"},     {"en-IN", "English (India)"}, {"bn-IN", "Bengali"},  {"ta-IN", "Tamil"},
      {"te-IN", "Telugu"},    {"mr-IN", "Marathi"},         {"gu-IN", "Gujarati"}, {"kn-IN", "Kannada"},
      {"ml-IN", "Malayalam"}, {"pa-IN", "Punjabi"},         {"od-IN", "Odia"},     {"as-IN", "Assamese"},
      {"ur-IN", "Urdu"},      {"ne-IN", "Nepali"},          {"sa-IN", "Sanskrit"}, {"kok-IN", "Konkani"},
      {"mai-IN", "Maithili"}, {"mni-IN", "Manipuri"},       {"sd-IN", "Sindhi"},   {"ks-IN", "Kashmiri"},
      {"doi-IN", "Dogri"},    {"brx-IN", "Bodo"},           {"sat-IN", "Santali"}};
  static constexpr std::string_view kExportDubsHelp =
      "Each dubbed video, and one MP4 with your voice and every dub as language-tagged audio tracks (YouTube "
      "multi-language audio)";
  static constexpr std::string_view kIndianSubtitles = "Indian Subtitles\u2026";

  // How far it is, the job's record tells (progress()).
  struct Exporting {
    bool operator==(const Exporting&) const = default;
  };
  struct Done {
    std::filesystem::path file;
    std::int64_t bytes = 0;
    bool operator==(const Done&) const = default;
  };
  struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
  };
  struct Choosing {
    bool operator==(const Choosing&) const = default;
  };
  using Phase = std::variant<Exporting, Done, Failed, Choosing>;

  // What the sheet reads of the open project.
  struct Project {
    ProjectBundle bundle;
    std::optional<Manifest> manifest;
    std::optional<EditDocument> document;
    std::optional<Transcript> transcript;
    // The canvas of the built composition; absent until the edit has been built.
    std::optional<ExportSize> canvas;
  };

  // One export as the exporter takes it: copies, so later edits change nothing.
  struct Request {
    ProjectBundle bundle;
    Manifest manifest;
    EditDocument document;
    ExportPreset preset;
    ExportPlan plan;
    bool finestCutout = false;
    std::optional<double> loudnessTarget;
    std::filesystem::path destination;
  };
  // Renders a request into its destination (on a worker), telling progress from 0
  // to 1, and gives the file with the items it left out; throws ExportError
  // (cancelled once `stop` asks) or another Error.
  using Renderer =
      std::function<ExportedProject(const Request&, const std::function<void(double)>& progress, std::stop_token stop)>;
  // Checks the file a request wrote (on a worker), with or without subtitle files
  // beside it; throws ExportError (cancelled) once `stop` asks.
  using Checker = std::function<ExportCheck(const Request&, const std::filesystem::path& file,
                                            const Transcript* transcript, bool subtitles, std::stop_token stop)>;

  struct Environment {
    // The open project as it is now.
    std::function<Project()> project;
    // The shared settings; either may be empty (nothing kept).
    std::function<QVariant(std::string_view key)> readSetting;
    std::function<void(std::string_view key, const QVariant& value)> writeSetting;
    MemoryStore* memory = nullptr;
    // The percentage on the program's launcher icon; none clears it.
    std::function<void(std::optional<int> percent)> badge;
    // The exporter's project export when empty.
    Renderer render;
    // ExportCheck::run when empty.
    Checker check;
    // The tools the done view's dubs and translated subtitles run; none: not offered.
    ToolRegistry* tools = nullptr;
    // Whether the secret store holds a non-empty key of that name.
    std::function<bool(std::string_view keyName)> hasKey;
    // Shows files in the file manager, all selected at once.
    std::function<void(const std::vector<std::filesystem::path>& files)> revealFiles;
    // Where each export is listed as a job (kind "export"); null: the process's board.
    JobBoard* board = nullptr;
  };

  static constexpr std::string_view kJobKind = "export";
  static constexpr std::string_view kRenderingPhase = "rendering";
  static constexpr std::string_view kCheckingPhase = "checking";

  explicit ExportSheetModel(Environment environment, QObject* parent = nullptr);
  // Cancels a running export or check, clears the badge and waits for the workers.
  ~ExportSheetModel() override;

  // Reads the open project again (its plan, manifest, edit and transcript).
  void refreshProject();
  const Project& project() const { return project_; }

  // ---- options ------------------------------------------------------------------

  const ExportPreset& preset() const { return preset_; }
  void setPreset(ExportPreset preset);
  int fitMegabytes() const { return fitMegabytes_; }
  // The size picker: the size, and the fit-under preset with it.
  void chooseFitSize(int megabytes);
  bool finestCutout() const { return finestCutout_; }
  void setFinestCutout(bool on);
  bool writesSubtitles() const { return writesSubtitles_; }
  void setWritesSubtitles(bool on);
  double loudness() const { return loudness_; }
  void setLoudness(double lufs);
  bool halfFrameRate() const { return halfFrameRate_; }
  void setHalfFrameRate(bool on);

  // Which options the form shows: the cut-out for a camera bubble with a
  // background, 30 fps for recordings faster than that, subtitles for a
  // transcript with words.
  bool showsFinestCutout() const;
  bool showsHalfFrameRate() const;
  bool showsSubtitles() const;

  // The plan of a preset for the open project; none until it has been built.
  std::optional<ExportPlan> plan(const ExportPreset& preset) const;
  // "H.264 · 1920×1080 · ≈ 12 MB", or the codec alone without a plan.
  std::string presetDetail(const ExportPreset& preset) const;
  // The chosen preset's plan note, when it has one.
  std::optional<std::string> planNote() const;
  // "Exporting 1080p, plays everywhere…": the preset's title in lower case.
  static std::string exportingLine(const ExportPreset& preset);
  // The name the save panel suggests: the project's title with ".mp4" or ".mov".
  std::string suggestedFileName() const;
  bool savesQuickTime() const { return preset_.container() == ExportContainer::quickTime; }

  // ---- timelines for other editors ------------------------------------------------

  static const TimelineEntry& timelineEntry(TimelineFormat format);
  // The name the save panel suggests for a timeline; none while the project's
  // manifest or edit is still loading (nothing is saved then).
  std::optional<std::string> suggestedTimelineName(TimelineFormat format) const;
  // Writes the edit as the format's timeline to the file (replacing one there, in one
  // rename) and sets the status line: "Saved NAME." with what the format leaves out,
  // or why it could not be written, the earlier file kept. Nothing while loading.
  void saveTimeline(TimelineFormat format, const std::filesystem::path& file);
  // The status line beside the Timeline… menu; absent until something was saved.
  const std::optional<std::string>& extraStatus() const { return extraStatus_; }

  // ---- after an export: dubs and translated subtitles -----------------------------

  // The done view's section shows with a key of either voice service, its Indian
  // Subtitles… menu only with Sarvam's. Both are read afresh on each call. Each
  // control needs its tool in the registry.
  bool showsExtras() const;
  bool showsIndianSubtitles() const;
  // The names of the project's dubs made into versions, read from its dub folder
  // (a code not in the dub table as itself); none (also without export_dub): no
  // Export Dubs button.
  std::vector<std::string> dubbedLanguages() const;
  // A tool started here runs: the section's controls wait, a spinner turns.
  bool extraWorking() const { return extraWorking_; }
  // Export Dubs: each dub and the multi-language MP4, through export_dub.
  void exportDubs();
  // One language of Indian Subtitles…, through translate_subtitles with Sarvam.
  void writeIndianSubtitles(const IndianLanguage& language);
  // Runs a tool as the assistant does with the status line shown meanwhile; then
  // "Saved NAME" with every file it names shown in the file manager, or the tool's
  // sentence. A tool still running when the sheet closes still finishes.
  void runTool(std::string name, Json arguments, std::string status);
  // The files a tool's answer names: its "files", else its one "file".
  static std::vector<std::string> savedFiles(const std::optional<Json>& structured);

  // ---- running ------------------------------------------------------------------

  const Phase& phase() const { return phase_; }
  // The record of the running or last export's job, as the board last told it on
  // this thread.
  const std::optional<Job>& job() const { return record_; }
  // The rendering's fraction from its job's record; 0 until it is known.
  double progress() const;
  // The check's sentences, the items the render left out first; absent while it runs.
  const std::optional<std::vector<std::string>>& checkProblems() const { return checkProblems_; }
  // An estimate of the rendering time left, once the rendering has moved.
  std::optional<double> secondsLeft() const;

  // Starts exporting to the file (the person confirmed replacing one that is there).
  // False, with nothing changed, while the project is not ready or an export runs.
  bool startExport(const std::filesystem::path& destination);
  // Stops the running export; it returns to the options once it has stopped.
  void cancel();
  // From a failure back to the options, the choices as they were.
  void back();
  // The sheet goes away: cancels a running export or check and clears the badge.
  void close();

 signals:
  // Any option or the project changed.
  void optionsChanged();
  // The phase changed (also its progress) or the check finished.
  void phaseChanged();
  // A tool of the done view started or ended (the status line changed).
  void extrasChanged();

 private:
  void setPhase(Phase phase);
  // A newer record of the export's job: its progress, or where a cancelled or failed
  // export goes.
  void read(const Job& record);
  // After the renderer wrote the `file`, which is then checked; the items the render
  // left out come first among the check's sentences.
  void finish(const Request& request, const std::filesystem::path& file, std::vector<std::string> leftOut,
              std::int64_t bytes, bool subtitles, std::optional<Transcript> transcript);
  void storeSetting(std::string_view key, const QVariant& value);
  // The project's title as file names take it (a ":" of a time of day made ".").
  std::string fileTitle() const;
  void setBadge(std::optional<int> percent);

  Environment environment_;
  Project project_;
  ExportPreset preset_ = ExportPreset::Kind::universal1080;
  int fitMegabytes_ = kDefaultFitMegabytes;
  bool finestCutout_ = false;
  bool writesSubtitles_ = false;
  double loudness_ = kDefaultLoudness;
  bool halfFrameRate_ = false;
  Phase phase_ = Choosing{};
  std::optional<std::vector<std::string>> checkProblems_;
  std::optional<std::string> extraStatus_;
  bool extraWorking_ = false;
  bool badgeShown_ = false;
  bool closed_ = false;  // the sheet went away: nothing shows on the badge any more

  // The running or last export's job: rendering, then checking its file; the workers
  // report through it and take their cancel from it. What the sheet shows of it is
  // its record as the watch brought it.
  std::shared_ptr<JobHandle> job_;
  std::optional<Job> record_;
  std::optional<std::pair<std::chrono::steady_clock::time_point, double>> firstReport_;
  std::optional<std::chrono::steady_clock::time_point> lastReportTime_;
  QThreadPool workers_;
  // Last: gone first, with the records still queued for this model.
  std::unique_ptr<JobWatch> watch_;
};

}  // namespace brevanto
