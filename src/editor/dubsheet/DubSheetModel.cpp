/*
 * Keeps the choices of one project's dub and carries out its steps as calls to the tool registry.
 * The choices come from a dub saved on disk or, failing that, from suggestions that depend on the
 * stored keys; after construction, values are stored through assign(), which emits changed. Apart
 * from translateAgain(), the tool steps go through run(), which clears the error, awaits the tool,
 * reads the dub again and refreshes the credit. The model may be deleted while a coroutine waits,
 * so after a co_await no member may be touched until a QPointer or run()'s result has shown that
 * it still exists.
 */
#include "editor/dubsheet/DubSheetModel.h"

#include <QPointer>

#include "assistant/ToolRegistry.h"
#include "dubbing/DubError.h"
#include "dubbing/DubLanguages.h"
#include "dubbing/DubLineCache.h"
#include "foundation/Joined.h"
#include "foundation/Text.h"
#include "voice/Sarvam.h"
#include "voice/service/VoiceService.h"

namespace brevanto {

namespace {

// A code that isn't in the language table stands for itself, so a sentence built with it still
// names something.
std::string languageName(std::string_view code) {
  const auto l = DubLanguages::language(code);
  return l ? std::string(l->name) : std::string(code);
}

}  // namespace

DubSheetModel::DubSheetModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
  // Consent given in an earlier session is taken over; without a stored value toBool() gives
  // false.
  if (environment_.readSetting) consent_ = environment_.readSetting(voice_settings::cloneConsent).toBool();
  std::vector<std::string> notes;
  const auto saved = DubScript::savedLanguages(environment_.bundle, &notes);
  if (!notes.empty()) error_ = joinedTexts(notes, " ");
  // A saved dub decides the choices, the last in the list if there are several. Suggestions are
  // made only when none is saved.
  if (!saved.empty())
    adopt(saved.back());
  else
    suggestDefaults();
  // Connected last, so the centre's signals can't reach a model that is still being filled.
  // Without a centre the model works, but hears of no progress and no dubs saved elsewhere.
  if (environment_.center) {
    connect(environment_.center, &DubCenter::revisionChanged, this, [this] { reload(); });
    connect(environment_.center, &DubCenter::progressChanged, this, &DubSheetModel::changed);
  }
}

// Emits changed at once for each field that really differs. A method that assigns several fields
// therefore notifies listeners in between, while some fields are new and others still old.
template <class T>
void DubSheetModel::assign(T& field, T value) {
  if (field == value) return;
  field = std::move(value);
  emit changed();
}

// ---- choices ------------------------------------------------------------------------------

void DubSheetModel::chooseLanguage(std::string code) {
  if (code == language_) return;
  // The language has to be stored first: suggestDefaults() and readSaved() both work from
  // language_.
  assign(language_, std::move(code));
  suggestDefaults();
}
void DubSheetModel::setVoiceKind(DubVoiceKind kind) { assign(voiceKind_, kind); }
void DubSheetModel::setSpeaker(std::string id) { assign(speaker_, std::move(id)); }
void DubSheetModel::setElevenVoice(std::string id) { assign(elevenVoice_, std::move(id)); }
void DubSheetModel::setTranslator(DubTranslator translator) { assign(translator_, translator); }
void DubSheetModel::setKeep(std::string text) { assign(keep_, std::move(text)); }
void DubSheetModel::setGender(std::optional<DubGender> gender) { assign(gender_, gender); }
void DubSheetModel::setBackground(DubBackground background) { assign(background_, background); }
// Held in memory only; translate() writes it to the settings when a clone is about to be made.
void DubSheetModel::setConsent(bool consent) { assign(consent_, consent); }

// ---- what follows -------------------------------------------------------------------------

std::string DubSheetModel::spokenLanguage() const { return environment_.transcriptLocale.value_or("en"); }

// Without a hasKey callback the answer is no, so nothing that needs the key is suggested or asked
// for.
bool DubSheetModel::elevenLabsKey() const {
  return environment_.hasKey && environment_.hasKey(keyName(VoiceServiceID::elevenLabs));
}
bool DubSheetModel::sarvamKey() const {
  return environment_.hasKey && environment_.hasKey(keyName(VoiceServiceID::sarvam));
}
bool DubSheetModel::languageModel() const { return environment_.hasLanguageModel && environment_.hasLanguageModel(); }

// Covers a step started here that shows a busy text and a job of the centre for the same project
// and language. A step run without a busy text, such as plan(), counts only through the centre.
bool DubSheetModel::isBusy() const {
  return working_.has_value() || (environment_.center && environment_.center->isRunning(bundle(), language_));
}

std::optional<DubCenter::Progress> DubSheetModel::progress() const {
  if (!environment_.center) return std::nullopt;
  return environment_.center->progressOf(bundle(), language_);
}

bool DubSheetModel::needsClone() const {
  // A stored id counts even when empty.
  return voiceKind_ == DubVoiceKind::myVoice &&
         !(environment_.readSetting && environment_.readSetting(voice_settings::myVoiceID).isValid());
}

// A dub by the automatic translator may have no translated lines to count, so a version ID marks
// it as begun instead.
bool DubSheetModel::started() const {
  return script_ && (script_->translatedLineCount() > 0 ||
                     (script_->translator == DubTranslator::automatic && script_->versionID.has_value()));
}

// One text to compare two sets of choices by. With language te, speaker shubh and no stock voice
// it reads te, the voice kind, shubh, an empty part and so on, parted by bars. Gender and consent
// are left out, as in planArguments(), so changing them leaves the key the same.
std::string DubSheetModel::choicesKey() const {
  return joinedTexts(
      std::vector<std::string>{language_, std::string(toText(voiceKind_)), speaker_, elevenVoice_,
                               std::string(toText(translator_)), keep_, std::string(toText(background_))},
      "|");
}

Json DubSheetModel::planArguments() const {
  // Indexed by the enum's number, so the order must match DubTranslator; a new or moved enumerator
  // needs the same change here.
  static constexpr std::string_view translators[] = {"sarvam", "language_model", "automatic"};
  Json j = {{"project", bundle().string()},
            {"language", language_},
            {"keep", keep_},
            {"background", std::string(toText(background_))},
            {"translator", std::string(translators[int(translator_)])}};
  switch (voiceKind_) {
    case DubVoiceKind::myVoice:
      j["voice"] = "my_voice";
      break;
    case DubVoiceKind::indian:
      j["voice"] = "indian";
      j["voice_id"] = speaker_;
      break;
    case DubVoiceKind::elevenStock: {
      j["voice"] = "eleven_stock";
      j["voice_id"] = elevenVoice_;
      // Stands in while the voices aren't loaded or the chosen id isn't among them.
      std::string name = "ElevenLabs voice";
      for (const auto& v : elevenVoices_)
        if (v.id == elevenVoice_) {
          name = v.name;
          break;
        }
      j["voice_name"] = name;
      break;
    }
  }
  return j;
}

// Nothing can be priced before a script exists. The ids of lines already in the cache go to the
// estimate along with the script.
std::optional<std::vector<DubCost::Item>> DubSheetModel::costItems() const {
  if (!script_) return std::nullopt;
  return DubCost::estimate(*script_, DubLineCache::cachedLineIDs(*script_, bundle()));
}

std::vector<DubCost::Item> DubSheetModel::translationCostItems() const {
  std::vector<DubCost::Item> items;
  // Picked by the start of the item's wording, capitals included, so rewording those items in the
  // estimate would empty this list.
  if (const auto all = costItems())
    for (const auto& item : *all)
      if (item.what.starts_with("Translate")) items.push_back(item);
  return items;
}

// ---- reading and suggesting ---------------------------------------------------------------

void DubSheetModel::reload() { assign(script_, readSaved()); }

// Reading can also change the model: a file that was set aside or can't be read leaves its message
// in error_. Only FileError is caught; other exceptions reach the caller.
std::optional<DubScript> DubSheetModel::readSaved() {
  try {
    auto read = DubScript::load(bundle(), language_);
    if (read.wasSetAside()) assign(error_, std::optional<std::string>(read.note()));
    return std::move(read.content);
  } catch (const FileError& e) {
    assign(error_, std::optional<std::string>(printable(e.what())));
    return std::nullopt;
  }
}

void DubSheetModel::adopt(const DubScript& script) {
  assign(script_, std::optional<DubScript>(script));
  assign(language_, DubLanguages::dubCode(script.targetLanguage));
  assign(voiceKind_, script.voice.kind);
  // Only the id belonging to the dub's voice kind is replaced. The other kind keeps its last
  // choice, ready if the person switches over.
  if (script.voice.kind == DubVoiceKind::indian) assign(speaker_, script.voice.id);
  if (script.voice.kind == DubVoiceKind::elevenStock) assign(elevenVoice_, script.voice.id);
  assign(translator_, script.translator);
  // The list becomes the text of the input field: two terms A and B turn into "A, B".
  assign(keep_, joinedTexts(script.keepAsIs, ", "));
  assign(background_, script.background);
}

void DubSheetModel::suggestDefaults() {
  const std::string spoken = spokenLanguage();
  std::vector<std::string> notes;
  DubTranslator translator = DubTranslator::automatic;
  // Tried in order of preference: Sarvam if there is a key and it handles this pair of languages,
  // then the language model, then the automatic dub, which stays the fallback.
  if (sarvamKey() && DubLanguages::sarvamTranslates(spoken, language_)) {
    translator = DubTranslator::sarvam;
    notes.push_back(
        "Sarvam Translate: made for Indian languages, and you can read and fix every line before any speech is paid "
        "for.");
  } else if (languageModel()) {
    translator = DubTranslator::languageModel;
    notes.push_back(
        "Your language model translates (Sarvam covers only English and Indian languages); every line is yours to "
        "review.");
  } else {
    notes.push_back("ElevenLabs Automatic: one upload, the dub comes back whole; there's no line-by-line review.");
  }
  // Stays empty when neither service can speak the language with the keys at hand; the voice kind
  // chosen so far is then left alone.
  std::optional<DubVoiceKind> voice;
  if (elevenLabsKey() && DubLanguages::language(language_)) {
    voice = DubVoiceKind::myVoice;
    notes.push_back("Your own voice, cloned on ElevenLabs, speaking " + languageName(language_) +
                    " through Eleven v4.");
  } else if (sarvamKey() && Sarvam::speaks(DubLanguages::dubCode(language_))) {
    voice = DubVoiceKind::indian;
    notes.push_back("A Sarvam Bulbul voice: a natural Indian accent, and about a third of ElevenLabs' price.");
  }
  assign(translator_, translator);
  if (voice) {
    assign(voiceKind_, *voice);
    if (*voice == DubVoiceKind::indian) assign(speaker_, std::string("shubh"));
  }
  assign(notes_, std::move(notes));
  // Comes after the suggestions so that a saved dub overrides them. Without one the script is
  // emptied, or the previous language's lines and costs would remain.
  if (auto saved = readSaved())
    adopt(*saved);
  else
    assign(script_, std::optional<DubScript>());
}

QCoro::Task<> DubSheetModel::refreshCredit() {
  if (!elevenLabsKey() || !environment_.credit) co_return;
  // Turns null when the model is deleted. Until it is checked, the answer goes into a local of the
  // coroutine, which outlives the model.
  QPointer<DubSheetModel> self(this);
  std::optional<ElevenLabs::Credit> credit;
  try {
    QCoro::Task<ElevenLabs::Credit> asking = environment_.credit();
    credit = co_await std::move(asking);
  } catch (const std::exception&) {
    // No credit line then.
  }
  if (!self) co_return;
  // After a failed request this is empty, so an outdated credit doesn't stay on show.
  assign(credit_, credit);
}

QCoro::Task<> DubSheetModel::loadVoices() {
  // A list once loaded is kept; only an empty one is asked for again.
  if (!elevenLabsKey() || !elevenVoices_.empty() || !environment_.voices) co_return;
  QPointer<DubSheetModel> self(this);
  std::vector<ElevenLabs::Voice> all;
  try {
    QCoro::Task<std::vector<ElevenLabs::Voice>> asking = environment_.voices();
    all = co_await std::move(asking);
  } catch (const std::exception&) {
    // An empty list; asked again next time.
  }
  if (!self) co_return;
  // The person's own clone is dropped from the list, because it is offered as a voice kind of its
  // own.
  const QVariant clone = environment_.readSetting ? environment_.readSetting(voice_settings::myVoiceID) : QVariant();
  std::vector<ElevenLabs::Voice> kept;
  for (auto& v : all)
    if (!clone.isValid() || v.id != clone.toString().toStdString()) kept.push_back(std::move(v));
  assign(elevenVoices_, std::move(kept));
  if (elevenVoice_.empty() && !elevenVoices_.empty()) assign(elevenVoice_, elevenVoices_.front().id);
}

// ---- steps --------------------------------------------------------------------------------

QCoro::Task<bool> DubSheetModel::run(std::string tool, Json arguments, std::optional<std::string> busy, bool* ok) {
  // The returned bool says only whether the model still exists; whether the tool succeeded goes to
  // ok. That pointer aims into the waiting caller's frame, and it may be left unwritten when the
  // result is false.
  QPointer<DubSheetModel> self(this);
  assign(error_, std::optional<std::string>());
  assign(working_, busy);
  ToolResult result;
  if (!environment_.tools) {
    result = ToolResult::failure("The " + tool + " tool isn't available here.");
  } else {
    arguments["project"] = bundle().string();
    QCoro::Task<ToolResult> calling = environment_.tools->call(tool, std::move(arguments), ToolCallContext::person());
    result = co_await std::move(calling);
    if (!self) co_return false;  // the sheet closed meanwhile: its model is gone
  }
  // Another step may have taken the busy line meanwhile; only this step's own goes.
  if (working_ == busy) assign(working_, std::optional<std::string>());
  // Read before the tool's error is stored, since reading may set an error too and the tool's own
  // message should be the one that stays.
  reload();
  if (!result.ok) assign(error_, std::optional<std::string>(result.text));
  *ok = result.ok;
  // The job the tool ran has ended: whether the dub is busy may have changed unseen
  // (the job centre tells only of progress and saved dubs).
  emit changed();
  // Planning asks for the credit only if none is known yet; after the other tools it is read
  // again.
  if (!(tool == "dub_plan" && credit_)) {
    QCoro::Task<> refreshing = refreshCredit();
    co_await std::move(refreshing);
    if (!self) co_return false;
  }
  co_return true;
}

QCoro::Task<> DubSheetModel::plan() {
  // A stock voice without an id can't be planned; loadVoices() fills in the first one once the
  // list arrives.
  if (voiceKind_ == DubVoiceKind::elevenStock && elevenVoice_.empty()) co_return;
  bool ok = false;
  QCoro::Task<bool> running = run("dub_plan", planArguments(), std::nullopt, &ok);
  co_await std::move(running);
}

QCoro::Task<> DubSheetModel::translate() {
  QPointer<DubSheetModel> self(this);
  if (needsClone()) {
    // Without consent the method stops here, before any tool is called.
    if (!consent_) {
      assign(error_, std::optional<std::string>(DubError::cloneConsent().what()));
      co_return;
    }
    if (environment_.writeSetting) environment_.writeSetting(voice_settings::cloneConsent, true);
    bool ok = false;
    QCoro::Task<bool> cloning = run("clone_my_voice", Json::object(), "Making your voice clone\u2026", &ok);
    if (!co_await std::move(cloning) || !ok) co_return;
    QCoro::Task<> planning = plan();
    co_await std::move(planning);
    if (!self) co_return;
  }
  // The automatic dub has no separate translation step, so this goes straight on to making it.
  if (translator_ == DubTranslator::automatic) {
    QCoro::Task<> making = makeDub();
    co_await std::move(making);
    co_return;
  }
  Json arguments = {{"language", language_}};
  if (gender_) arguments["gender"] = *gender_ == DubGender::male ? "male" : "female";
  bool ok = false;
  QCoro::Task<bool> running = run("dub_translate", std::move(arguments), "Translating\u2026", &ok);
  co_await std::move(running);
}

QCoro::Task<> DubSheetModel::makeDub() {
  bool ok = false;
  // Copied because the person may pick another language while the tool runs; the closing message
  // must name the one that was made.
  const std::string code = language_;
  QCoro::Task<bool> running =
      run("dub_generate", Json{{"language", code}, {"open", true}}, "Making the dub\u2026", &ok);
  if (!co_await std::move(running) || !ok) co_return;
  assign(finished_, std::optional<std::string>("The " + languageName(code) +
                                               " dub is open as its own version. Your original is under Versions."));
}

QCoro::Task<> DubSheetModel::exportDub() {
  bool ok = false;
  QCoro::Task<bool> running =
      run("export_dub", Json{{"languages", language_}}, "Exporting the dub and the multi-language MP4\u2026", &ok);
  if (!co_await std::move(running) || !ok) co_return;
  assign(finished_, std::optional<std::string>("Exported to the Exports folder: the dubbed video, its subtitles, and "
                                               "one MP4 with every language as an audio track."));
}

QCoro::Task<> DubSheetModel::updateLine(int line, std::optional<std::string> text, std::optional<double> pace,
                                        bool shorten) {
  Json arguments = {{"language", language_}, {"line", line}};
  if (text) arguments["text"] = *text;
  if (pace) arguments["pace"] = *pace;
  if (shorten) arguments["shorten"] = true;
  bool ok = false;
  // Only shortening shows a busy text; changes of text or pace run without one.
  QCoro::Task<bool> running = run("dub_update_line", std::move(arguments),
                                  shorten ? std::optional<std::string>("Shortening\u2026") : std::nullopt, &ok);
  co_await std::move(running);
}

QCoro::Task<> DubSheetModel::redoLine(int line, bool freshTake) {
  bool ok = false;
  QCoro::Task<bool> running =
      run("dub_regenerate_line", Json{{"language", language_}, {"line", line}, {"fresh_take", freshTake}},
          "Redoing line " + std::to_string(line + 1) + "\u2026", &ok);
  co_await std::move(running);
}

QCoro::Task<> DubSheetModel::translateAgain() {
  if (!environment_.tools) co_return;
  QPointer<DubSheetModel> self(this);
  QCoro::Task<ToolResult> calling = environment_.tools->call(
      "dub_translate", Json{{"project", bundle().string()}, {"language", language_}, {"again", true}},
      ToolCallContext::person());
  co_await std::move(calling);
  if (!self) co_return;
  reload();
}

void DubSheetModel::stop() {
  if (environment_.center) environment_.center->cancel(bundle(), language_);
}

}  // namespace brevanto
