#pragma once
// Thread: main. The state of one open flow form: the values and files the person
// enters for a flow's inputs, the masks painted on first frames, the pieces of a
// reference sheet, the licence and person-consent answers, the run under way with
// its takes and outputs, the flow's earlier results, and the lyrics assistant with
// its lyric-fit report. Every field tells its own signal when it changes (only
// when the new value differs, but for `painting`, `takes` and `fitCache`).

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>

#include "generate/FlowCatalogStore.h"
#include "generate/GenerateCenter.h"
#include "generate/inputs/Ingredients.h"
#include "generate/inputs/MaskCanvas.h"
#include "generate/inputs/MaskFrame.h"
#include "generate/inputs/PersonConsent.h"
#include "generate/inputs/TakeSet.h"
#include "voice/SongWriter.h"
#include "voice/lyrics/LyricChecks.h"

namespace brevanto {

class SecretStore;

class FlowFormModel : public QObject {
  Q_OBJECT
 public:
  enum class LyricsAssist { idle, writing, question, failed, needsKey };
  struct LyricsState {
    LyricsAssist state = LyricsAssist::idle;
    std::string text;  // the question or the failure
    bool operator==(const LyricsState&) const = default;
  };
  struct PaintSession {
    std::string key;
    QImage frame;
    MaskCanvas canvas;
  };
  struct FitCache {
    std::string key;
    CheckReport report;
  };
  using Picture = MaskPicture;
  using Files = std::map<std::string, std::filesystem::path>;
  using Pieces = std::map<Ingredients::Slot, std::filesystem::path>;
  using LyricsWriter =
      std::function<QCoro::Task<SongWriter::Song>(ComfyFlow, RunValues, std::optional<std::string> note)>;

  static constexpr std::string_view kNoGPUKey = "Add your RunPod key to use your own GPU.";
  static constexpr std::string_view kUnreadableKey =
      "Couldn't read your RunPod key: the keyring didn't answer. Unlock it and try again.";
  static constexpr std::string_view kPreparing = "Preparing";
  static constexpr double kNewPodSeconds = 630;
  static constexpr double kLoadSeconds = 240;
  static constexpr std::chrono::hours kStaleScratch{24};

  // What the form reaches beyond the center; tests replace each.
  struct Services {
    Settings* settings = nullptr;    // the licences, consent answer and histories
    SecretStore* secrets = nullptr;  // the GPU key; none: no key
    LyricsWriter lyricsWriter;       // none: the center's song request
    // The picture a mask is painted on: the image itself, or a video's first frame
    // (at most 1280 pixels). Throws when nothing can be read. Off the main thread.
    std::function<Picture(std::filesystem::path)> maskFrame;
    // Lays out the reference sheet; Ingredients::compose when none. Off the main thread.
    std::function<Ingredients::Composed(std::vector<Ingredients::Item>, std::filesystem::path, ComfyFlow, RunValues)>
        compose;
    std::filesystem::path scratch;      // the private folder of masks and sheets; privateWorkFolder() when empty
    std::filesystem::path songLibrary;  // where kept takes go; songLibraryFolder() when empty
    // A finished song job's takes, mastered and ranked; none: loadSongResult, ranked
    // when "songRankTakes" is on.
    std::function<QCoro::Task<SongResult>(std::filesystem::path folder, std::string job)> loadSong;
  };

  FlowFormModel(GenerateCenter& center, ComfyFlow flow, std::optional<std::filesystem::path> project, Services services,
                QObject* parent = nullptr);
  ~FlowFormModel() override;

  GenerateCenter& center() const { return center_; }
  const ComfyFlow& flow() const { return flow_; }
  const std::optional<std::filesystem::path>& project() const { return project_; }

  const RunValues& values() const { return values_; }
  void setValues(RunValues values);
  void setValue(const std::string& key, Json value);
  const Files& files() const { return files_; }
  const std::optional<std::string>& stage() const { return stage_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::vector<std::filesystem::path>& outputs() const { return outputs_; }
  const std::map<std::string, MaskCanvas>& masks() const { return masks_; }
  const std::map<std::string, QImage>& maskFrames() const { return maskFrames_; }
  const std::optional<PaintSession>& painting() const { return painting_; }
  void setPainting(std::optional<PaintSession> session);
  const std::vector<FlowResultHistory::Entry>& history() const { return history_; }
  const std::optional<std::filesystem::path>& shown() const { return shown_; }
  void setShown(std::optional<std::filesystem::path> shown);
  const std::optional<TakeSet>& takes() const { return takes_; }
  void setTakes(std::optional<TakeSet> takes);
  const std::optional<std::string>& keptNote() const { return keptNote_; }
  const LyricsState& lyricsAssist() const { return lyricsAssist_; }
  void setLyricsAssist(LyricsState state);
  const std::optional<SongWriter::Song>& lastSong() const { return lastSong_; }
  const std::optional<FitCache>& fitCache() const { return fitCache_; }
  bool licenceAccepted() const { return licenceAccepted_; }
  void setLicenceAccepted(bool accepted);
  // Records the flow's licence as accepted by the person, and the form's answer.
  void acceptLicence();
  SecretStore* secrets() const { return services_.secrets; }
  // Whether the keyring holds a GPU key that is not empty (spaces count as one).
  bool hasGPUKey() const;
  const Pieces& pieces() const { return pieces_; }
  const std::map<Ingredients::Slot, std::string>& pieceLabels() const { return pieceLabels_; }
  void setPieceLabel(Ingredients::Slot slot, std::string label);
  const std::string& sound() const { return sound_; }
  void setSound(std::string sound);
  bool personAgreed() const { return personAgreed_; }
  bool running() const { return running_; }

  // ---- pieces, consent, files and masks ----------------------------------------------
  void setPiece(std::optional<std::filesystem::path> file, Ingredients::Slot slot);
  void agreePerson();
  std::vector<Ingredients::Item> pieceItems() const;
  std::string promptPreview() const;
  void setFile(std::optional<std::filesystem::path> file, const std::string& key);
  // Reads the source's first frame off the main thread and opens the painter.
  void paintMask(const ComfyFlow::Input& input);
  // The painted mask becomes the input's file, kept with its canvas and frame.
  void saveMask(const MaskCanvas& canvas);
  std::optional<std::string> missingStep() const;
  bool isMissing(const ComfyFlow::Input& input) const;
  static std::string missingText(const ComfyFlow::Input& input);
  std::string outputSummary() const;

  // ---- running, takes and results ----------------------------------------------------
  std::string makeLabel() const;
  void make();
  // Stops the run under way: its own job only, or only the wait before there is one.
  void cancelRun();
  void record(const std::vector<std::filesystem::path>& files);
  void keep(const std::filesystem::path& take);

  // ---- song options and lyrics --------------------------------------------------------
  std::optional<std::string> text(const std::string& key) const;
  bool isUntouched(const std::string& key) const;
  void writeLyrics(const std::string& lyricsKey, std::optional<std::string> note);
  void applySong(const SongWriter::Song& song, const std::string& lyricsKey);
  std::optional<std::pair<std::string, LyricChecks::Input>> checkInput(const std::string& lyricsKey) const;
  std::optional<CheckReport> fitReport(const std::string& lyricsKey) const;
  // Runs the lyric checks off the main thread when the check key changed, after
  // `debounce` once a report is on show; a stop asked of `stop` drops the report.
  QCoro::Task<> refreshFit(std::string lyricsKey, std::chrono::milliseconds debounce, std::stop_token stop = {});
  std::vector<SongWriter::GlossLine> glosses(const std::string& lyricsKey) const;
  std::vector<std::string> options(const ComfyFlow::Input& input) const;
  void keepTraditionValid();

  // The files this form wrote into the private folder and still keeps.
  std::vector<std::filesystem::path> scratchFiles() const { return *scratchFiles_; }

 signals:
  void valuesChanged();
  void filesChanged();
  void stageChanged();
  void errorChanged();
  void outputsChanged();
  void masksChanged();
  void maskFramesChanged();
  void paintingChanged();
  void historyChanged();
  void shownChanged();
  void takesChanged();
  void keptNoteChanged();
  void lyricsAssistChanged();
  void lastSongChanged();
  void fitCacheChanged();
  void licenceAcceptedChanged();
  void piecesChanged();
  void pieceLabelsChanged();
  void soundChanged();
  void personAgreedChanged();
  void runningChanged();

 private:
  static QCoro::Task<> runTask(QPointer<FlowFormModel> self, GenerateCenter* center, ComfyFlow flow, RunValues values,
                               Files files, std::vector<Ingredients::Item> pieces, std::string sound,
                               std::stop_token stop, std::shared_ptr<std::vector<std::filesystem::path>> scratch,
                               std::filesystem::path folder, Services services);
  static QCoro::Task<> keepTask(QPointer<FlowFormModel> self, TakeSet set, std::filesystem::path take,
                                std::size_t index);
  static QCoro::Task<> lyricsTask(QPointer<FlowFormModel> self, LyricsWriter writer, ComfyFlow flow, RunValues values,
                                  std::optional<std::string> note, std::string lyricsKey);
  static QCoro::Task<> paintTask(QPointer<FlowFormModel> self, std::function<Picture(std::filesystem::path)> read,
                                 std::filesystem::path source, std::string key);
  void setFiles(Files files);
  void setStage(std::optional<std::string> stage);
  void setError(std::optional<std::string> error);
  void setOutputs(std::vector<std::filesystem::path> outputs);
  void setMasks(std::map<std::string, MaskCanvas> masks);
  void setMaskFrames(std::map<std::string, QImage> frames);
  void setHistory(std::vector<FlowResultHistory::Entry> history);
  void setKeptNote(std::optional<std::string> note);
  void setLastSong(std::optional<SongWriter::Song> song);
  void setFitCache(std::optional<FitCache> cache);
  void setPieces(Pieces pieces);
  void setPersonAgreed(bool agreed);
  void setRunning(bool running);
  void forgetScratch(const std::filesystem::path& file);
  std::filesystem::path scratchFolder() const;

  GenerateCenter& center_;
  const ComfyFlow flow_;
  const std::optional<std::filesystem::path> project_;
  Services services_;
  std::unique_ptr<Settings> ownSettings_;

  RunValues values_;
  Files files_;
  std::optional<std::string> stage_;
  std::optional<std::string> error_;
  std::vector<std::filesystem::path> outputs_;
  std::map<std::string, MaskCanvas> masks_;
  std::map<std::string, QImage> maskFrames_;
  std::optional<PaintSession> painting_;
  std::vector<FlowResultHistory::Entry> history_;
  std::optional<std::filesystem::path> shown_;
  std::optional<TakeSet> takes_;
  std::optional<std::string> keptNote_;
  LyricsState lyricsAssist_;
  std::optional<SongWriter::Song> lastSong_;
  std::optional<FitCache> fitCache_;
  bool licenceAccepted_ = false;
  Pieces pieces_;
  std::map<Ingredients::Slot, std::string> pieceLabels_;
  std::string sound_;
  bool personAgreed_ = false;
  bool running_ = false;
  bool keeping_ = false;
  std::stop_source runStop_;
  std::shared_ptr<std::vector<std::filesystem::path>> scratchFiles_ =
      std::make_shared<std::vector<std::filesystem::path>>();
};

}  // namespace brevanto
