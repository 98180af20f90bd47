#pragma once
// Thread: main. The state and the steps of the editor's Dub sheet: the target
// language, who speaks, who translates, the terms kept as they are and the
// background; the saved dub of that language as it is on disk; the ElevenLabs
// credit and stock voices; and the steps (plan, clone, translate, make, export,
// fix or redo a line), each run as a dub tool through the tool registry as the
// person ("you"), exactly as the assistant and outside agents run them. After
// every tool call the dub is read again from disk, so the sheet shows what is
// stored. A step that ends after the sheet (and so its model) is gone changes
// nothing.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariant>

#include "dubbing/DubCenter.h"
#include "dubbing/DubCost.h"
#include "dubbing/DubScript.h"
#include "foundation/Json.h"
#include "voice/ElevenLabs.h"

namespace brevanto {

class ToolRegistry;
struct ToolResult;

enum class DubGender { male, female };

class DubSheetModel : public QObject {
  Q_OBJECT
 public:
  struct Environment {
    std::filesystem::path bundle;
    // The open transcript's language; none without a transcript.
    std::optional<std::string> transcriptLocale;
    // Where every step runs; none: a step fails with a sentence.
    ToolRegistry* tools = nullptr;
    // The program's dub jobs: what runs, its progress and the revision of saved dubs.
    DubCenter* center = nullptr;
    std::function<QVariant(std::string_view key)> readSetting;
    std::function<void(std::string_view key, const QVariant& value)> writeSetting;
    // Whether the secret store holds a non-empty text under the name.
    std::function<bool(std::string_view keyName)> hasKey;
    // Whether a language model is set up for the dub's text.
    std::function<bool()> hasLanguageModel;
    // The ElevenLabs credit and voices (only asked with a key stored); they throw on failure.
    std::function<QCoro::Task<ElevenLabs::Credit>()> credit;
    std::function<QCoro::Task<std::vector<ElevenLabs::Voice>>()> voices;
  };

  explicit DubSheetModel(Environment environment, QObject* parent = nullptr);

  // ---- the choices and what was read --------------------------------------------
  const std::string& language() const { return language_; }
  DubVoiceKind voiceKind() const { return voiceKind_; }
  const std::string& speaker() const { return speaker_; }
  const std::vector<ElevenLabs::Voice>& elevenVoices() const { return elevenVoices_; }
  const std::string& elevenVoice() const { return elevenVoice_; }
  DubTranslator translator() const { return translator_; }
  const std::string& keep() const { return keep_; }
  std::optional<DubGender> gender() const { return gender_; }
  DubBackground background() const { return background_; }
  bool consent() const { return consent_; }
  const std::optional<DubScript>& script() const { return script_; }
  const std::optional<ElevenLabs::Credit>& credit() const { return credit_; }
  const std::vector<std::string>& notes() const { return notes_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<std::string>& working() const { return working_; }
  const std::optional<std::string>& finished() const { return finished_; }

  // The person picks another language: the choices are suggested for it again
  // (a dub saved in it wins).
  void chooseLanguage(std::string code);
  void setVoiceKind(DubVoiceKind kind);
  void setSpeaker(std::string id);
  void setElevenVoice(std::string id);
  void setTranslator(DubTranslator translator);
  void setKeep(std::string text);
  void setGender(std::optional<DubGender> gender);
  void setBackground(DubBackground background);
  void setConsent(bool consent);

  // ---- what follows from them ----------------------------------------------------
  const std::filesystem::path& bundle() const { return environment_.bundle; }
  // The transcript's language, "en" without a transcript.
  std::string spokenLanguage() const;
  bool elevenLabsKey() const;
  bool sarvamKey() const;
  bool languageModel() const;
  bool isBusy() const;
  std::optional<DubCenter::Progress> progress() const;
  bool needsClone() const;
  bool started() const;
  std::string choicesKey() const;
  Json planArguments() const;
  std::optional<std::vector<DubCost::Item>> costItems() const;
  std::vector<DubCost::Item> translationCostItems() const;

  // ---- steps ------------------------------------------------------------------------
  void reload();
  // The saved dub of the language; a dub.json that could not be read is told of
  // as the sheet's error.
  std::optional<DubScript> readSaved();
  void adopt(const DubScript& script);
  void suggestDefaults();
  QCoro::Task<> refreshCredit();
  QCoro::Task<> loadVoices();
  QCoro::Task<> plan();
  QCoro::Task<> translate();
  QCoro::Task<> makeDub();
  QCoro::Task<> exportDub();
  QCoro::Task<> updateLine(int line, std::optional<std::string> text, std::optional<double> pace, bool shorten);
  QCoro::Task<> redoLine(int line, bool freshTake);
  // Every line not edited by hand translated again; the result is not looked at.
  QCoro::Task<> translateAgain();
  // Stops the job of this project and language after the line in progress.
  void stop();

 signals:
  // Any of the values above changed.
  void changed();

 private:
  // Runs a tool as the person with the project added; the busy text shows meanwhile.
  // False when the model went away while it ran.
  QCoro::Task<bool> run(std::string tool, Json arguments, std::optional<std::string> busy, bool* ok);
  template <class T>
  void assign(T& field, T value);

  Environment environment_;
  std::string language_ = "te";
  DubVoiceKind voiceKind_ = DubVoiceKind::myVoice;
  std::string speaker_ = "shubh";
  std::vector<ElevenLabs::Voice> elevenVoices_;
  std::string elevenVoice_;
  DubTranslator translator_ = DubTranslator::sarvam;
  std::string keep_;
  std::optional<DubGender> gender_;
  DubBackground background_ = DubBackground::kept;
  bool consent_ = false;
  std::optional<DubScript> script_;
  std::optional<ElevenLabs::Credit> credit_;
  std::vector<std::string> notes_;
  std::optional<std::string> error_, working_, finished_;
};

}  // namespace brevanto
