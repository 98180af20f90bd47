/*
 * Holds what a person sets up for a voiceover and drives the polishing, voice loading and making
 * that start from it. Setters emit changed() only on a real difference, and the queries for
 * voices, estimates and blockers are worked out afresh from the fields and the environment's
 * functions. A make copies the fields into a request, runs as a coroutine with a stop token and
 * reports stages until it leaves a result or an error. The result's audio path goes into the flow
 * history, from which the next model's constructor finds its last voiceover again.
 */
#include "voice/VoiceoverModel.h"

#include <cmath>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "generate/FlowCatalogStore.h"
#include "generate/writing/film/FilmMaker.h"
#include "log/Log.h"
#include "voice/ElevenLabs.h"
#include "voice/MacVoices.h"
#include "voice/SongWriter.h"
#include "voice/service/VoiceService.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRunPodKey = "runpod.apiKey";
constexpr const char* kElevenLabsKey = "voice.elevenLabs.apiKey";
constexpr const char* kSarvamKey = "voice.sarvam.apiKey";

// A key stored as empty text counts as no key.
bool present(const std::optional<std::string>& key) { return key && !key->empty(); }

// The lines an estimate is made of: the script's, or a typical one-line sample.
std::vector<VoiceScript::Line> estimateLines(const std::string& script) {
  std::vector<VoiceScript::Line> lines = VoiceScript::lines(script);
  // An empty script is priced as one line of 75 words, so every engine still shows a time and
  // price before anything is written.
  if (lines.empty()) {
    VoiceScript::Line sample;
    for (int i = 0; i < 75; ++i) sample.spoken += "word ";
    lines.push_back(std::move(sample));
  }
  return lines;
}

}  // namespace

VoiceoverKeys VoiceoverModel::storedKeys(SecretStore& secrets) {
  // The adoption has to come before the read of the same key; hasRunPodKey below keeps the same
  // order.
  secrets.adopt(kRunPodKey);
  return {present(secrets.string(kRunPodKey)), present(secrets.string(kElevenLabsKey)),
          present(secrets.string(kSarvamKey))};
}

// The functions hold plain pointers to the center, the settings and the secrets, so all three must
// outlive every copy of the environment and any make still running from it.
VoiceoverModel::Environment VoiceoverModel::standardEnvironment(GenerateCenter& center, Settings& settings,
                                                                SecretStore& secrets) {
  Environment environment;
  GenerateCenter* hub = &center;
  environment.openFlow = [hub] { return hub->catalog().flow(std::string(kFlowID)); };
  environment.pod = [hub] { return hub->pods().record(); };
  environment.secureCloud = [hub] { return hub->pods().secureCloud(); };
  environment.job = [hub] { return hub->runner().job(); };
  environment.cancelJob = [hub](std::chrono::milliseconds allowance) { (void)hub->runner().cancel(allowance); };
  Settings* stored = &settings;
  SecretStore* keys = &secrets;
  environment.elevenLabsVoices = [stored, keys]() -> QCoro::Task<std::vector<std::pair<std::string, std::string>>> {
    // A local of the coroutine, so the client stays alive while the request is awaited.
    auto client = std::make_shared<VoiceClient>(VoiceClient::standard(*stored, *keys));
    const std::vector<ElevenLabs::Voice> voices = co_await ElevenLabs::voices(*client);
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& voice : voices) listed.emplace_back(voice.id, voice.name);
    co_return listed;
  };
  environment.make = [hub, stored, keys](VoiceoverRequest request, std::function<void(const std::string&)> stage,
                                         std::stop_token stop) -> QCoro::Task<VoiceoverResult> {
    // The client lives as long as the make.
    auto client = std::make_shared<VoiceClient>(VoiceClient::standard(*stored, *keys));
    VoiceoverMaker::Environment making;
    // Only a plain pointer is handed on; the shared client above stays in this coroutine's frame
    // until the awaited make returns.
    making.client = client.get();
    // Asks the store at call time, so a key saved after the model took its own snapshot of keys is
    // seen here.
    making.hasRunPodKey = [keys] {
      keys->adopt(kRunPodKey);
      return present(keys->string(kRunPodKey));
    };
    making.voiceovers = VoiceoverMaker::standardVoiceovers();
    making.stage = std::move(stage);
    making.stop = stop;
    making.open.flow = [hub](const std::string& id) { return hub->catalog().flow(id); };
    making.open.job = [hub] { return hub->runner().job(); };
    making.open.run = [hub, stop](ComfyFlow flow, RunValues values, std::map<std::string, fs::path> files) {
      // The flow run takes a function rather than a token; it reads the same stop state that
      // cancel() sets.
      return hub->runOnPod(std::move(flow), std::move(values), std::move(files),
                           [stop] { return stop.stop_requested(); });
    };
    // A sibling of the voiceovers folder: ".../Brevanto/Voiceovers" gives ".../Brevanto/Generate".
    making.open.generateFolder = making.voiceovers.parent_path() / "Generate";
    co_return co_await VoiceoverMaker::make(std::move(request), std::move(making));
  };
  environment.settings = stored;
  return environment;
}

// Models are made here so that a shared_ptr owns them. make() calls shared_from_this(), which
// throws std::bad_weak_ptr without such an owner, and polishing or loading would find their weak
// pointer empty and drop the answer.
std::shared_ptr<VoiceoverModel> VoiceoverModel::create(Environment environment,
                                                       std::optional<std::filesystem::path> project,
                                                       VoiceoverKeys keys) {
  return std::shared_ptr<VoiceoverModel>(new VoiceoverModel(std::move(environment), std::move(project), keys));
}

VoiceoverModel::VoiceoverModel(Environment environment, std::optional<std::filesystem::path> project,
                               VoiceoverKeys keys)
    : environment_(std::move(environment)), project_(std::move(project)), keys_(keys) {
  polisher = [](std::string script, std::string language, std::string style, std::optional<std::string> change) {
    return ScriptPolisher::polish(std::move(script), std::move(language), std::move(style), std::move(change));
  };
  macVoices = [](const VoiceLanguage& language) { return MacVoices::choices(language.code); };
  // The first engine is suggested for "en-US" from the keys passed in; languageChanged() revisits
  // the choice later. The keys are a snapshot, so the hints built on them don't follow the store
  // by themselves.
  engine_ = suggestedEngine("en-US", keys_.runPod, keys_.sarvam);
  if (environment_.settings) result_ = lastResult(*environment_.settings);
}

VoiceoverModel::~VoiceoverModel() = default;

// Both parameters deduce the same T, so an optional field needs an optional value, as the stage
// report in making() passes. Returning early on an equal value keeps listeners from being told of
// nothing, and from looping when they write back what they just read.
template <typename T>
void VoiceoverModel::assign(T& field, T value) {
  if (field == value) return;
  field = std::move(value);
  emit changed();
}

void VoiceoverModel::setEngine(VoiceoverEngine engine) { assign(engine_, engine); }
void VoiceoverModel::setScript(std::string script) { assign(script_, std::move(script)); }
void VoiceoverModel::setLanguage(VoiceLanguage language) { assign(language_, std::move(language)); }
void VoiceoverModel::setStyle(std::string style) { assign(style_, std::move(style)); }
void VoiceoverModel::setPace(VoiceScript::Pace pace) { assign(pace_, pace); }
void VoiceoverModel::setUseMyVoice(bool on) { assign(useMyVoice_, on); }
void VoiceoverModel::setMyVoice(std::optional<std::filesystem::path> file) { assign(myVoice_, std::move(file)); }
void VoiceoverModel::setConsent(bool on) { assign(consent_, on); }
void VoiceoverModel::setSeed(std::int64_t seed) { assign(seed_, seed); }
void VoiceoverModel::setNote(std::optional<std::string> note) { assign(note_, std::move(note)); }
void VoiceoverModel::setPolish(Polish polish) { assign(polish_, std::move(polish)); }

// No settings, no stored entry and an empty entry all read as no clone.
std::optional<std::string> VoiceoverModel::myVoiceID() const {
  if (!environment_.settings || !environment_.settings->contains(kMyVoiceIDKey)) return std::nullopt;
  const std::string id = environment_.settings->text(kMyVoiceIDKey, "");
  if (id.empty()) return std::nullopt;
  return id;
}

std::vector<VoiceChoice> VoiceoverModel::voices(VoiceoverEngine engine) const {
  switch (engine) {
    case VoiceoverEngine::mac:
      return macVoices ? macVoices(language_) : std::vector<VoiceChoice>{};
    case VoiceoverEngine::elevenLabs: {
      // Works on a copy, so the clone is never stored among the fetched voices. It goes to the
      // front only when the list lacks its id: before the voices are loaded it may be the single
      // choice, and chosenVoice() then falls back to it.
      std::vector<VoiceChoice> list = elevenLabsVoices_;
      if (const auto mine = myVoiceID();
          mine && std::none_of(list.begin(), list.end(), [&](const VoiceChoice& v) { return v.id == *mine; }))
        list.insert(list.begin(), VoiceChoice{*mine, "My voice", "Your ElevenLabs clone", true});
      return list;
    }
    case VoiceoverEngine::sarvam:
      return VoiceChoice::sarvamVoices();
    case VoiceoverEngine::open: {
      const std::optional<ComfyFlow> flow = environment_.openFlow ? environment_.openFlow() : std::nullopt;
      return VoiceChoice::openVoices(flow ? &*flow : nullptr);
    }
  }
  return {};
}

// A stored pick counts only while it is offered, but it is not erased when it isn't. A voice
// picked for one language gives way to a fallback after a language switch and comes back when the
// first language does.
std::optional<std::string> VoiceoverModel::chosenVoice(VoiceoverEngine engine) const {
  const std::vector<VoiceChoice> offered = voices(engine);
  if (const auto stored = voices_.find(engine); stored != voices_.end()) {
    if (std::any_of(offered.begin(), offered.end(), [&](const VoiceChoice& v) { return v.id == stored->second; }))
      return stored->second;
  }
  if (offered.empty()) return std::nullopt;
  if (engine == VoiceoverEngine::mac) {
    // The person's own voice is never picked for them.
    for (const VoiceChoice& v : offered)
      if (!v.isMine) return v.id;
    // Every offered voice is the person's own. The empty id is still a value, unlike the nullopt
    // for an empty list, so blocker() lets the make go ahead without a named voice.
    return std::string();
  }
  return offered.front().id;
}

// Gives currency, seconds of work and price, from the line count, character count and reading time
// at the chosen pace. Nothing is requested from a service, so it can be called on every change.
VoiceoverEstimate VoiceoverModel::estimate(VoiceoverEngine engine) const {
  const std::vector<VoiceScript::Line> lines = estimateLines(script_);
  const double count = double(lines.size());
  const double characters = double(VoiceScript::characterCount(lines));
  const double reading = VoiceScript::estimatedSeconds(lines, pace_);
  VoiceoverEstimate estimate;
  switch (engine) {
    case VoiceoverEngine::mac:
      // 60 s of reading takes 3 s here; short scripts are held at 1 s.
      estimate = {VoiceoverEstimate::Currency::free, std::max(reading / 20, 1.0), 0};
      break;
    case VoiceoverEngine::elevenLabs:
      // Four lines with 2,000 characters come to 8 s and 0.20 USD.
      estimate = {VoiceoverEstimate::Currency::usd, count * 1.5 + 2, characters / 1000 * 0.1};
      break;
    case VoiceoverEngine::sarvam:
      // The same 2,000 characters come to 6 INR.
      estimate = {VoiceoverEstimate::Currency::inr, count * 1.5 + 2, characters / 10000 * 30};
      break;
    case VoiceoverEngine::open: {
      const std::optional<PodManager::Record> pod = environment_.pod ? environment_.pod() : std::nullopt;
      // Without a pod this is false too, so a missing machine adds both the loading and the
      // starting time below.
      const bool loaded = pod && std::find(pod->loaded.begin(), pod->loaded.end(), kFlowID) != pod->loaded.end();
      // A running pod's own rate wins. Otherwise the rate follows the secure cloud setting, which
      // counts as on when the environment doesn't provide it.
      const double rate =
          pod ? pod->ratePerHour : ((environment_.secureCloud ? environment_.secureCloud() : true) ? 0.59 : 0.44);
      // With 60 s of reading in four lines this is 18 + 24 = 42 s. No pod makes it 42 + 120 + 390
      // = 552 s, about 0.09 USD at 0.59 an hour.
      double seconds = reading * 0.3 + std::max(count, 1.0) * 6;
      if (!loaded) seconds += 120;
      if (!pod) seconds += 390;
      estimate = {VoiceoverEstimate::Currency::usd, seconds, seconds / 3600 * rate};
      break;
    }
  }
  return estimate;
}

std::optional<std::string> VoiceoverModel::engineProblem(VoiceoverEngine engine) const {
  // Language comes before setup, since a key would not help an engine that can't speak it.
  // engineStatus() keeps the same order with shorter words.
  if (!supports(engine, language_.code)) return "Doesn't speak " + language_.name;
  return setupHint(engine, keys_);
}

std::optional<std::string> VoiceoverModel::engineStatus(VoiceoverEngine engine) const {
  if (!supports(engine, language_.code)) return "No " + language_.name;
  if (!setupHint(engine, keys_)) return std::nullopt;
  return std::string(engine == VoiceoverEngine::open ? "Needs your GPU" : "Needs your key");
}

// Returns the first unmet condition in the order a person would fix them. make() refuses to start
// while there is one, so a new requirement added here also guards the make.
std::optional<std::string> VoiceoverModel::blocker() const {
  if (VoiceScript::lines(script_).empty()) return "Add a script";
  if (auto problem = engineProblem(engine_)) return problem;
  if (!chosenVoice(engine_))
    return std::string(engine_ == VoiceoverEngine::elevenLabs ? "Clone your voice first" : "Pick a voice");
  // The recording and consent matter to the open engine alone; a switch left on doesn't block the
  // others.
  if (engine_ == VoiceoverEngine::open && useMyVoice_) {
    if (!myVoice_) return "Add your recording";
    if (!consent_) return "Confirm it's your voice";
  }
  return std::nullopt;
}

std::string VoiceoverModel::makeTitle() const {
  const VoiceoverEstimate e = estimate(engine_);
  if (e.currency == VoiceoverEstimate::Currency::free) return "Make voiceover";
  return "Make voiceover \u00B7 " + e.priceLabel();
}

std::optional<std::string> VoiceoverModel::scriptSummary() const {
  const std::vector<VoiceScript::Line> lines = VoiceScript::lines(script_);
  if (lines.empty()) return std::nullopt;
  const long seconds = std::lround(VoiceScript::estimatedSeconds(lines, pace_));
  return std::to_string(lines.size()) + (lines.size() == 1 ? " line" : " lines") + " \u00B7 \u2248 " +
         std::to_string(seconds) + " s";
}

std::optional<FlowRunner::Job> VoiceoverModel::runningJob() const {
  if (engine_ != VoiceoverEngine::open || !environment_.job) return std::nullopt;
  std::optional<FlowRunner::Job> job = environment_.job();
  // A job that has ended is reported as none.
  if (job && !job->underWay()) return std::nullopt;
  return job;
}

// Compares with the stored pick, not with chosenVoice(), so picking the voice that was only a
// fallback still records it. Looking it up first avoids the empty entry that operator[] would
// insert.
void VoiceoverModel::choose(std::string voiceID) {
  const auto found = voices_.find(engine_);
  if (found != voices_.end() && found->second == voiceID) return;
  voices_[engine_] = std::move(voiceID);
  emit changed();
}

// setLanguage() doesn't call this, so it must be called after it. An engine that speaks the new
// language is kept, even if another would be suggested.
void VoiceoverModel::languageChanged() {
  if (!supports(engine_, language_.code)) setEngine(suggestedEngine(language_.code, keys_.runPod, keys_.sarvam));
}

QCoro::Task<> VoiceoverModel::loadElevenLabsVoices() {
  if (!keys_.elevenLabs || !elevenLabsVoices_.empty() || !environment_.elevenLabsVoices) co_return;
  const std::weak_ptr<VoiceoverModel> weak = weak_from_this();
  // The copy keeps the function and its captures alive in this coroutine's frame, even if the
  // model goes away during the wait.
  auto fetch = environment_.elevenLabsVoices;
  std::vector<std::pair<std::string, std::string>> fetched;
  try {
    fetched = co_await fetch();
  } catch (const std::exception&) {
    co_return;  // nothing shown; the next call tries again
  }
  const std::shared_ptr<VoiceoverModel> self = weak.lock();
  // Two calls can both pass the first check while the list is empty; the first answer to arrive
  // stays. An empty answer leaves the list empty, so a later call asks again.
  if (!self || !self->elevenLabsVoices_.empty()) co_return;
  const std::optional<std::string> mine = self->myVoiceID();
  std::vector<VoiceChoice> list;
  for (auto& [id, name] : fetched) list.push_back({id, name, "ElevenLabs voice", mine && id == *mine});
  self->assign(self->elevenLabsVoices_, std::move(list));
}

void VoiceoverModel::polish(std::optional<std::string> change) {
  if (polish_.kind == Polish::Kind::writing) return;
  if (trimWhitespace(script_).empty()) return;
  // Cleared before setPolish(), whose signal then covers both changes.
  polishNote_.reset();
  setPolish(Polish::writing());
  // Everything is passed by value with only a weak model, so the polishing neither keeps the model
  // alive nor reads fields that change meanwhile.
  polishing(weak_from_this(), polisher, script_, language_.name, style_, std::move(change));
}

QCoro::Task<> VoiceoverModel::polishing(std::weak_ptr<VoiceoverModel> model, Polisher polisher, std::string script,
                                        std::string language, std::string style, std::optional<std::string> change) {
  std::optional<ScriptPolisher::Polished> answer;
  std::optional<Polish> failure;
  try {
    // The script is copied rather than moved because it is compared with the model's script after
    // the wait.
    answer = co_await polisher(script, std::move(language), std::move(style), std::move(change));
  } catch (const SongWriter::WriterError& e) {
    failure = e.kind() == SongWriter::WriterError::Kind::noModel ? Polish::needsKey() : Polish::failed(e.what());
  } catch (const std::exception& e) {
    failure = Polish::failed(e.what());
  }
  const std::shared_ptr<VoiceoverModel> self = model.lock();
  if (!self) co_return;  // the page and its model are gone
  if (failure) {
    self->setPolish(std::move(*failure));
    co_return;
  }
  // The answer replaces the script only if it still equals the text that was sent. If the person
  // typed meanwhile, their text stays and the note says so.
  if (self->script_ == script) {
    self->script_ = answer->script;
    self->polishNote_ = answer->note.empty() ? std::nullopt : std::optional<std::string>(answer->note);
  } else {
    self->polishNote_ = kChangedWhilePolishing;
  }
  // The fields are set directly rather than through the setters, so listeners get one signal with
  // script, note and state already in agreement.
  self->polish_ = Polish::idle();
  emit self->changed();
}

void VoiceoverModel::make() {
  if (making_) return;
  if (blocker()) return;
  const std::optional<std::string> voice = chosenVoice(engine_);
  if (!voice || !environment_.make) return;
  error_.reset();
  note_.reset();
  stage_ = "Preparing";
  VoiceoverRequest request;
  request.engine = engine_;
  request.script = script_;
  request.voice = *voice;
  request.style = style_;
  request.language = language_;
  request.pace = pace_;
  // The recording goes into the request only with the switch on and consent given; otherwise the
  // open engine gets the chosen voice alone.
  if (engine_ == VoiceoverEngine::open && useMyVoice_ && consent_) request.myVoice = myVoice_;
  request.seed = seed_;
  // Set before the signal and before the coroutine starts: a listener calling make() again is
  // turned away, and a make that ends at once clears the flag after it was set, not before.
  making_ = true;
  // A stop source can't be reset once stopped, so each make gets its own; reusing it would cancel
  // the next make immediately.
  stop_ = std::stop_source();
  emit changed();
  making(shared_from_this(), std::move(request));
}

QCoro::Task<> VoiceoverModel::making(std::shared_ptr<VoiceoverModel> self, VoiceoverRequest request) {
  // `self` keeps the model until the make ends; the stage reports hold it weakly.
  std::weak_ptr<VoiceoverModel> weak = self;
  auto stage = [weak](const std::string& text) {
    if (auto model = weak.lock()) model->assign(model->stage_, std::optional<std::string>(text));
  };
  const std::stop_token stop = self->stop_.get_token();
  std::optional<VoiceoverResult> made;
  std::optional<std::string> failure;
  try {
    made = co_await self->environment_.make(std::move(request), stage, stop);
  } catch (const VoiceoverError& e) {
    // After a stop, whatever exception ends the make is taken as the cancelling and shows no
    // error.
    if (e.which() != VoiceoverError::Case::cancelled && !stop.stop_requested()) failure = e.what();
  } catch (const std::exception& e) {
    if (!stop.stop_requested()) failure = e.what();
  }
  // Depends on the result alone: a make that finished although a stop came late is still kept and
  // recorded.
  if (made) {
    self->result_ = *made;
    if (self->environment_.settings) {
      const auto at = self->environment_.now ? self->environment_.now() : std::chrono::system_clock::now();
      // Only the audio path is recorded; lastResult() finds the rest through the voiceover.json in
      // the same folder.
      FlowResultHistory{*self->environment_.settings}.add({made->audio}, std::string(kFlowID), self->project_, at);
    }
  }
  // Also clears the error when there was no failure. All end states are set before the single
  // signal.
  self->error_ = failure;
  self->stage_.reset();
  self->making_ = false;
  emit self->changed();
}

// Only asks for the stop: making_ stays true until the coroutine ends, so a new make() is refused
// until then. For the open engine the runner's job is cancelled as well, with the allowance given
// in milliseconds.
void VoiceoverModel::cancel() {
  if (making_) stop_.request_stop();
  if (engine_ == VoiceoverEngine::open && environment_.cancelJob)
    environment_.cancelJob(std::chrono::duration_cast<std::chrono::milliseconds>(kCancelAllowance));
}

std::optional<VoiceoverResult> VoiceoverModel::lastResult(Settings& settings) {
  const std::vector<FlowResultHistory::Entry> entries =
      FlowResultHistory{settings}.entries(std::string(kFlowID), std::nullopt);
  if (entries.empty()) return std::nullopt;
  // The first entry's ".../<folder>/voiceover.m4a" leads to ".../<folder>/voiceover.json".
  const fs::path file = fs::path(entries.front().path).parent_path() / "voiceover.json";
  try {
    auto read = readOwnFile<VoiceoverResult>(file, VoiceoverResult::ownFile, VoiceoverResult::decode);
    if (read.wasSetAside()) qCWarning(Log::app()).noquote() << QString::fromStdString(read.note());
    return std::move(read.content);
  } catch (const FileError& e) {
    // Shown as no voiceover; the file is left as it is.
    qCWarning(Log::app()).noquote() << QString::fromStdString(printable(e.what()));
    return std::nullopt;
  }
}

}  // namespace brevanto
