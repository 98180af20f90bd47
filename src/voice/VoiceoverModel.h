#pragma once
// Thread: main. The state behind the voiceover page of the generate sheet: the
// script, the engine, language, voice, direction and pace, the own-voice options and
// the seed, the polish and the making with their progress and failures, and the last
// voiceover made. The sheet makes one the first time the page opens and keeps it, so
// leaving the page and coming back shows the same choices. Everything the page shows
// is derived here: the voices per engine and the one in effect, the estimates and
// status texts, what still blocks a voiceover, the make title and the script summary.
//
// Held by shared pointer: a running make keeps its model until the make ends (so the
// folder it writes is never left half-made by a closed page), while a polish answer
// that comes after the model is gone is dropped.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>

#include "generate/FlowIDs.h"
#include "generate/FlowRunner.h"
#include "generate/PodManager.h"
#include "voice/ScriptPolisher.h"
#include "voice/VoiceScript.h"
#include "voice/VoiceoverEngine.h"
#include "voice/VoiceoverMaker.h"

namespace brevanto {

class GenerateCenter;
class SecretStore;
class Settings;

class VoiceoverModel : public QObject, public std::enable_shared_from_this<VoiceoverModel> {
  Q_OBJECT
 public:
  struct Polish {
    enum class Kind { idle, writing, needsKey, failed };
    Kind kind = Kind::idle;
    std::string message;  // failed
    static Polish idle() { return {}; }
    static Polish writing() { return {Kind::writing, {}}; }
    static Polish needsKey() { return {Kind::needsKey, {}}; }
    static Polish failed(std::string text) { return {Kind::failed, std::move(text)}; }
    bool operator==(const Polish&) const = default;
  };

  static constexpr const char* kChangedWhilePolishing =
      "You changed the script while it was polishing, so your version was kept.";
  static constexpr std::string_view kFlowID = flow_ids::voiceover;
  static constexpr const char* kMyVoiceIDKey = "voice.elevenlabs.myVoiceID";
  static constexpr std::chrono::seconds kCancelAllowance{15};

  using Polisher = std::function<QCoro::Task<ScriptPolisher::Polished>(
      std::string script, std::string language, std::string style, std::optional<std::string> change)>;
  using MacVoiceList = std::function<std::vector<VoiceChoice>(const VoiceLanguage&)>;
  // Makes one voiceover, telling each stage; a stop requested through the token ends it.
  using Maker = std::function<QCoro::Task<VoiceoverResult>(
      VoiceoverRequest request, std::function<void(const std::string&)> stage, std::stop_token stop)>;

  // What the model reads and asks of the rest of the program; tests give their own.
  struct Environment {
    // The "voiceover" flow of the catalog, if it has one.
    std::function<std::optional<ComfyFlow>()> openFlow;
    // The running GPU machine and whether new ones go on the secure cloud.
    std::function<std::optional<PodManager::Record>()> pod;
    std::function<bool()> secureCloud;
    // The flow runner's current job, and asking it to cancel within an allowance.
    std::function<std::optional<FlowRunner::Job>()> job;
    std::function<void(std::chrono::milliseconds allowance)> cancelJob;
    // The voices of the person's ElevenLabs account (id and name), in the reply's order.
    std::function<QCoro::Task<std::vector<std::pair<std::string, std::string>>>()> elevenLabsVoices;
    Maker make;
    // Where the result history and the person's voice clone id are kept.
    Settings* settings = nullptr;
    // The time a made voiceover is filed at; the system clock when none.
    std::function<std::chrono::system_clock::time_point()> now;
  };

  // The program's own environment around the generate center (which outlives the
  // model), its settings, secrets and voice services.
  static Environment standardEnvironment(GenerateCenter& center, Settings& settings, SecretStore& secrets);
  // Which keys the secret store holds (RunPod's adopted first).
  static VoiceoverKeys storedKeys(SecretStore& secrets);

  // Starts from the initial choices, with the last voiceover made without a project.
  static std::shared_ptr<VoiceoverModel> create(Environment environment, std::optional<std::filesystem::path> project,
                                                VoiceoverKeys keys);
  ~VoiceoverModel() override;

  // ---- state (every setter tells `changed` only when the value changes) ----------
  const std::optional<std::filesystem::path>& project() const { return project_; }
  VoiceoverEngine engine() const { return engine_; }
  void setEngine(VoiceoverEngine engine);
  const std::string& script() const { return script_; }
  void setScript(std::string script);
  const VoiceLanguage& language() const { return language_; }
  void setLanguage(VoiceLanguage language);
  const std::map<VoiceoverEngine, std::string>& voices() const { return voices_; }
  const std::string& style() const { return style_; }
  void setStyle(std::string style);
  VoiceScript::Pace pace() const { return pace_; }
  void setPace(VoiceScript::Pace pace);
  bool useMyVoice() const { return useMyVoice_; }
  void setUseMyVoice(bool on);
  const std::optional<std::filesystem::path>& myVoice() const { return myVoice_; }
  void setMyVoice(std::optional<std::filesystem::path> file);
  bool consent() const { return consent_; }
  void setConsent(bool on);
  std::int64_t seed() const { return seed_; }
  void setSeed(std::int64_t seed);
  const Polish& polishState() const { return polish_; }
  const std::optional<std::string>& polishNote() const { return polishNote_; }
  const std::optional<std::string>& stage() const { return stage_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<VoiceoverResult>& result() const { return result_; }
  const std::optional<std::string>& note() const { return note_; }
  void setNote(std::optional<std::string> note);
  const VoiceoverKeys& keys() const { return keys_; }
  const std::vector<VoiceChoice>& elevenLabsVoices() const { return elevenLabsVoices_; }
  // A make is running (its task is present).
  bool isMaking() const { return making_; }

  // Replaceable: the polish function and this computer's voices for a language.
  Polisher polisher;
  MacVoiceList macVoices;

  // ---- derived ----------------------------------------------------------------
  std::vector<VoiceChoice> voices(VoiceoverEngine engine) const;
  std::optional<std::string> chosenVoice(VoiceoverEngine engine) const;
  VoiceoverEstimate estimate(VoiceoverEngine engine) const;
  std::optional<std::string> engineProblem(VoiceoverEngine engine) const;
  std::optional<std::string> engineStatus(VoiceoverEngine engine) const;
  std::optional<std::string> blocker() const;
  std::string makeTitle() const;
  std::optional<std::string> scriptSummary() const;
  // The flow runner's job while it is under way, for the making's progress line.
  std::optional<FlowRunner::Job> runningJob() const;

  // ---- operations ---------------------------------------------------------------
  // The choice of the current engine.
  void choose(std::string voiceID);
  // After the language changed: an engine that can't speak it gives way to the suggested one.
  void languageChanged();
  // With an ElevenLabs key and no voices yet, fetches the account's voices; a failure
  // changes nothing and the next call tries again.
  QCoro::Task<> loadElevenLabsVoices();
  // Starts a polish unless one is writing or the script is blank.
  void polish(std::optional<std::string> change = std::nullopt);
  // Starts a make when nothing blocks it and none is running; a second one is ignored.
  void make();
  // Stops the running make (it ends at its next stop point); with the open engine the
  // GPU job is asked to stop too, even when nothing was being made.
  void cancel();
  // The last voiceover filed without a project, read from its "voiceover.json".
  static std::optional<VoiceoverResult> lastResult(Settings& settings);

 signals:
  void changed();

 private:
  VoiceoverModel(Environment environment, std::optional<std::filesystem::path> project, VoiceoverKeys keys);
  template <typename T>
  void assign(T& field, T value);
  void setPolish(Polish polish);
  std::optional<std::string> myVoiceID() const;
  static QCoro::Task<> polishing(std::weak_ptr<VoiceoverModel> model, Polisher polisher, std::string script,
                                 std::string language, std::string style, std::optional<std::string> change);
  static QCoro::Task<> making(std::shared_ptr<VoiceoverModel> model, VoiceoverRequest request);

  Environment environment_;
  std::optional<std::filesystem::path> project_;
  VoiceoverEngine engine_ = VoiceoverEngine::mac;
  std::string script_;
  VoiceLanguage language_ = VoiceLanguage::all().front();
  std::map<VoiceoverEngine, std::string> voices_;
  std::string style_ = "warm, confident";
  VoiceScript::Pace pace_ = VoiceScript::Pace::natural;
  bool useMyVoice_ = false;
  std::optional<std::filesystem::path> myVoice_;
  bool consent_ = false;
  std::int64_t seed_ = 7;
  Polish polish_;
  std::optional<std::string> polishNote_;
  std::optional<std::string> stage_;
  std::optional<std::string> error_;
  std::optional<VoiceoverResult> result_;
  std::optional<std::string> note_;
  VoiceoverKeys keys_;
  std::vector<VoiceChoice> elevenLabsVoices_;
  bool making_ = false;
  std::stop_source stop_;
};

}  // namespace brevanto
