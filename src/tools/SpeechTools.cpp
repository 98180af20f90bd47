// Transcribing a recording again: on this computer through the transcription
// queue, or with Sarvam's cloud speech-to-text (25 s clips, at most three with the
// service at once), which suits Hinglish.
#include "tools/SpeechTools.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <span>

#include <fmt/format.h>
#include <QCoro/QCoroTimer>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Text.h"
#include "model/analysis/Cleanup.h"
#include "platform/async/OffMainThread.h"
#include "platform/audio/PcmAudioFile.h"
#include "session/ProjectSession.h"
#include "speech/AppleSpeechEngine.h"
#include "speech/Transcriber.h"
#include "speech/TranscriptionService.h"
#include "speech/models/IndicModelStore.h"
#include "speech/speakers/SpeakerLabeler.h"
#include "tools/ProjectContext.h"
#include "tools/ToolHost.h"
#include "voice/Sarvam.h"
#include "voice/VoiceAudio.h"
#include "voice/service/VoiceService.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoSpeech = "Sarvam heard no speech.";
constexpr std::string_view kStillTranscribing = "Still transcribing; call get_transcript in a moment.";
constexpr std::string_view kNoIndianModel =
    "The Indian-language speech model isn't installed (Settings \u203A Speech).";
constexpr std::string_view kChoices =
    "language: an Indian code (te, hi, ta\u2026) or tag (te-IN), a system locale (en-US), \"auto\" (detect among the "
    "Indian languages, else this computer's language), or \"device\" (this computer's language).";
// Held as a double so that the divisions between sample counts and seconds below keep their
// fractions.
constexpr double kSampleRate = VoiceAudio::kUploadSampleRate;

}  // namespace

namespace {

// The client reads its settings on every request, so it keeps them for its life.
std::unique_ptr<VoiceClient> keepingItsSettings(std::unique_ptr<Settings> settings, SecretStore& secrets) {
  // The base is built first, from `*s`, and only then does the pointer move into the member.
  // Moving a unique_ptr leaves the Settings object at its address, so references the base took to
  // it stay valid.
  struct Owned : VoiceClient {
    Owned(std::unique_ptr<Settings> s, SecretStore& secrets)
        : VoiceClient(VoiceClient::standard(*s, secrets)), settings(std::move(s)) {}
    std::unique_ptr<Settings> settings;
  };
  return std::make_unique<Owned>(std::move(settings), secrets);
}

}  // namespace

// Both functions capture by reference, so `settings` and `secrets` must outlive the returned
// services and copies of them. Settings are reopened on each call, which gives each client a
// Settings object of its own.
VoiceToolServices voiceServices(Settings& settings, SecretStore& secrets) {
  VoiceToolServices services;
  services.settings = [&settings] { return settings.reopened(); };
  services.client = [&settings, &secrets] { return keepingItsSettings(settings.reopened(), secrets); };
  return services;
}

// Fills in only the functions that are empty and leaves the ones given, so a caller can supply
// either one alone.
VoiceToolServices completeVoiceServices(VoiceToolServices services) {
  if (!services.settings) services.settings = [] { return Settings::standard(); };
  if (!services.client)
    services.client = [] { return keepingItsSettings(Settings::standard(), SecretStore::shared()); };
  return services;
}

namespace {

// A working folder in the temporary folder, removed with this.
struct WorkingFolder {
  fs::path path;
  // Made by mkdtemp: private to the person (0700), and never a folder someone else
  // made under the same name first.
  WorkingFolder() {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string, and
    // `path` can be set only after the call has succeeded.
    std::string pattern = (fs::temp_directory_path() / "brevanto-sarvam-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw ToolError("Couldn't make a working folder: " + std::string(std::strerror(errno)) + ".");
    path = pattern;
  }
  ~WorkingFolder() {
    // The error-code form is used because an exception leaving a destructor, above all while
    // another one is in flight, would end the program.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  // A copy would remove the same folder a second time, possibly while the other one is still using
  // it.
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
};

// The state the lanes share while one recording is transcribed. `next` is the first clip not yet
// taken, `words` is keyed by clip number because clips finish in no fixed order, and `failure`
// holds the first error. It has no lock, so the lanes must take turns on one thread.
struct Chunking {
  std::vector<float> samples;
  double offsetMs = 0;  // where sample 0 lies on the recording's clock
  std::size_t count = 0;
  std::size_t next = 0;
  std::map<std::size_t, std::vector<Word>> words;
  std::exception_ptr failure;
};

// Clip length in samples. Both the clip's cut and its time offset derive from this, so it must
// agree with the step in sarvamClipStarts, which decides how many clips there are.
std::size_t clipSamples() { return std::size_t(kSarvamClipMs / 1000 * kSampleRate); }

// One of the lanes that keep clips with the service: each takes the next clip not
// yet sent until none is left or one has failed.
QCoro::Task<> lane(std::shared_ptr<Chunking> state, VoiceClient& client, fs::path folder,
                   std::optional<std::string> language) {
  // A failure in one lane stops the others at their next turn here; a clip already with the
  // service is still awaited.
  while (!state->failure && state->next < state->count) {
    // The clip is claimed before the first suspension, so two lanes can't send the same one.
    const std::size_t i = state->next++;
    try {
      const std::size_t from = i * clipSamples();
      // The last clip is usually shorter: 60 s of sound in 25 s clips gives a third clip from 50 s
      // to 60 s.
      const std::size_t to = std::min(state->samples.size(), from + clipSamples());
      const fs::path clip = folder / ("clip-" + std::to_string(i) + ".wav");
      VoiceAudio::writeClip(clip, std::span<const float>(state->samples).subspan(from, to - from));
      const auto phrases = co_await Sarvam::transcribe(client, clip, language);
      // Moves the clip's times onto the recording's clock. With a track that starts at 1200 ms,
      // clip 2 begins at 50000 ms of samples and its offset is 51200 ms.
      const double offset = state->offsetMs + double(from) / kSampleRate * 1000;
      std::vector<Word> words;
      for (const auto& phrase : phrases)
        for (auto& w : Sarvam::words(phrase, offset)) words.push_back(std::move(w));
      state->words[i] = std::move(words);
      std::error_code ignored;
      // Each clip is deleted once its words are in, which keeps few files on disk at a time. After
      // a failure the file stays until WorkingFolder removes the folder.
      fs::remove(clip, ignored);
    } catch (...) {
      // Errors are stored instead of thrown so that transcribeIndianLanguage can let the other
      // lanes finish before it reports one. Later errors don't replace the first.
      if (!state->failure) state->failure = std::current_exception();
    }
  }
}

// The transcript's new words are seen by the project's open session as they are read
// from its own project folder.
void showInEditor(ToolHost& host, const ProjectContext& context) {
  ProjectSession* open = context.projectSession ? context.projectSession.data() : host.session(context.bundle.url);
  // Reads the transcript back from disk, so callers must have saved it first. Without an open
  // session nothing happens.
  if (open) open->setTranscript(TranscriptionService::readTranscript(open->project().url));
}

}  // namespace

// Transcribes the microphone track through the cloud, saves the result over the project's
// transcript and refreshes an open editor. Until the words have arrived nothing is written, so a
// failed or empty transcription leaves the earlier transcript as it was.
QCoro::Task<std::string> transcribeWithSarvam(ToolHost& host, ProjectContext context,
                                              std::optional<std::string> language, VoiceToolServices services,
                                              bool engineMarked) {
  const auto& tracks = context.manifest.tracks;
  if (std::ranges::find(tracks, ProjectBundle::Track::microphone) == tracks.end())
    throw ToolError(VoiceAudio::VoiceAudioError::noMicrophone().what());
  // Owned by this coroutine's frame, because the lanes hold a plain reference to the client while
  // they wait.
  std::unique_ptr<VoiceClient> client = services.client();
  std::vector<Word> words = co_await transcribeIndianLanguage(
      *client, context.bundle.fileURL(ProjectBundle::Track::microphone), language, services.sarvamClipsInFlight);
  if (words.empty()) throw ToolError(std::string(kNoSpeech));
  Transcript transcript;
  // Without a language the transcript is marked as Hindi, while the empty choice itself is what
  // the lanes pass to the service.
  transcript.locale = language ? Sarvam::languageCode(*language) : "hi-IN";
  transcript.words = std::move(words);
  transcript.source = ProjectBundle::Track::microphone;
  if (engineMarked) transcript.engine = SpeechEngineID::sarvam;
  // As every transcription does, keeps the earlier transcript's speakers on the new words.
  if (const auto earlier = TranscriptionService::readTranscript(context.bundle.url))
    transcript = transcript.withSpeakersOf(*earlier);
  const std::size_t count = transcript.words.size();
  std::optional<fs::path> kept;
  try {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Must come before the save, which would otherwise overwrite an unreadable transcript that is
    // to be kept. The time in seconds is passed along, and a returned path is named in the answer.
    kept = Transcript::setAsideUnreadable(context.bundle.url,
                                          std::chrono::duration_cast<std::chrono::seconds>(now).count());
    transcript.save(context.bundle.url);
  } catch (const std::exception& e) {
    throw ToolError(std::string("Couldn't save the transcript: ") + e.what());
  }
  // Comes after the save because the editor loads the transcript from the project folder.
  showInEditor(host, context);
  std::string done = fmt::format("Transcribed {} words with Sarvam.", count);
  if (kept) done += fmt::format(" The unreadable {} was kept as {}.", Transcript::fileName, kept->filename().string());
  co_return done;
}

namespace {

// Polls the host's status twice a second until the words can be read, the transcription fails or
// the time is up. The context is taken by value so that it lives as long as the coroutine.
QCoro::Task<Transcript> waitForTranscription(ToolHost& host, ProjectContext context,
                                             std::chrono::milliseconds timeout) {
  const fs::path folder = context.bundle.url;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto status = host.transcriptionStatus(folder);
    // A failure ends the wait at once with its reason, instead of using up the timeout.
    if (status && status->kind == TranscriptionService::Status::Kind::failed)
      throw ToolError(std::string(ProjectText::transcriptionFailed) + status->text);
    if (status && status->kind == TranscriptionService::Status::Kind::done) {
      auto read = [folder] { return TranscriptionService::readTranscript(folder); };
      // A finished status alone isn't enough: if the transcript can't be read yet, the loop sleeps
      // and tries again until the deadline.
      if (auto transcript = co_await offMainThread(std::move(read))) {
        showInEditor(host, context);
        co_return std::move(*transcript);
      }
    }
    // Suspends the coroutine rather than blocking the thread, so the event loop keeps running
    // between polls.
    co_await QCoro::sleepFor(std::chrono::milliseconds(500));
  }
  // Only the waiting ends here. Nothing is cancelled, which is why the message points to
  // get_transcript.
  throw ToolError(std::string(kStillTranscribing));
}

Json transcriptionAnswer(const Transcript& transcript) {
  // A transcript that names no engine is reported as apple, and one without a `detected` mark as
  // not detected.
  const SpeechEngineID id = transcript.engine.value_or(SpeechEngineID::apple);
  return {{"words", std::int64_t(transcript.words.size())},
          {"locale", transcript.locale},
          {"language", transcript.languageLabel()},
          {"engine", std::string(toText(id))},
          {"detected", transcript.detected.value_or(false)}};
}

// The Indian-language model's folder: the transcription service's, else the one in
// the program's support folder; none where neither is known.
std::optional<fs::path> indianModelFolder(ToolHost& host) {
  if (const auto* speech = host.speechEnvironment(); speech && !speech->router.indicModelFolder.empty())
    return speech->router.indicModelFolder;
  if (const fs::path support = host.supportFolder(); !support.empty()) return IndicModelStore::directory(support);
  return std::nullopt;
}

// The model's download address as the person's settings and this build give it.
std::optional<QUrl> manifestAddress(const VoiceToolServices& services) {
  std::optional<std::string> setting;
  if (services.settings)
    if (const auto settings = services.settings()) {
      const QVariant stored = settings->value(IndicModelStore::manifestURLKey);
      // A stored value that isn't a string counts as no setting, as does a missing settings
      // object. IndicModelStore::manifestURL then receives an empty option and decides the
      // address.
      if (stored.typeId() == QMetaType::QString) setting = stored.toString().toStdString();
    }
  return IndicModelStore::manifestURL(setting);
}

// The order matters: the identifier is dereferenced without a check, so the device and automatic
// choices have to be ruled out first.
std::string storedChoice(const SpeechLanguageChoice& choice) {
  if (choice.isDevice()) return "device";
  if (choice.isAutomatic()) return "auto";
  return *choice.languageIdentifier();
}

QCoro::Task<ToolValue> speechLanguages(ToolHost& host, VoiceToolServices services) {
  const auto folder = indianModelFolder(host);
  // The model lookup and the list of system locales are gathered together on a worker, which keeps
  // both off the main thread. `folder` is captured by value for that reason.
  QCoro::Task<std::pair<std::optional<IndicModelStore::Installed>, std::vector<std::string>>> looking =
      offMainThread([folder] {
        std::optional<IndicModelStore::Installed> installed;
        if (folder) installed = IndicModelStore::installed(*folder);
        return std::pair(std::move(installed), AppleSpeechEngine::supportedLocales());
      });
  const auto [installed, locales] = co_await std::move(looking);

  Json model = {{"installed", installed.has_value()}, {"download_configured", manifestAddress(services).has_value()}};
  if (installed) {
    // These details are added only for an installed model; otherwise `installed` is false and the
    // keys are absent. `version` can be missing even when the model is there.
    model["build"] = installed->build == IndicModelStore::Build::fp16 ? "fp16" : "pal8";
    model["bytes"] = installed->bytes;
    if (installed->version) model["version"] = *installed->version;
  }
  Json indian = Json::array();
  // One model serves the whole list, so `ready` has the same value in each entry, while `fillers`
  // depends on the language.
  for (const SpeechLanguage& language : SpeechLanguage::all())
    indian.push_back({{"code", language.code},
                      {"tag", language.code + "-IN"},
                      {"name", language.name},
                      {"native", language.nativeName},
                      {"script", std::string(toText(language.script))},
                      {"right_to_left", language.script == SpeechScript::arabic},
                      {"engine", "indicconformer"},
                      {"ready", installed.has_value()},
                      {"fillers", Cleanup::supports(language.code)}});
  const auto* speech = host.speechEnvironment();
  // Without a speech environment, or without a function that gives the current choice, the default
  // is reported as this computer's language.
  const SpeechLanguageChoice choice =
      speech && speech->currentChoice ? speech->currentChoice() : SpeechLanguageChoice::device();
  co_return Json{{"default", storedChoice(choice)},
                 {"indian", std::move(indian)},
                 {"apple", locales},
                 {"indian_model", std::move(model)},
                 {"choices", std::string(kChoices)}};
}

QCoro::Task<ToolValue> detectSpokenLanguage(ToolHost& host, Json arguments, ToolCallContext call) {
  const ProjectContext context = co_await projectContextOffMain(host, arguments, call);
  const auto folder = indianModelFolder(host);
  const auto* speech = host.speechEnvironment();
  // The function is copied out of the environment so the worker runs its own copy, and it stays
  // empty when there is no environment.
  std::function<LanguageDetection(const fs::path&)> detect;
  if (speech) detect = speech->router.detectLanguage;
  QCoro::Task<bool> checking = offMainThread([folder] { return folder && IndicModelStore::isComplete(*folder); });
  // An incomplete model and a missing detector give the same sentence. This is settled before the
  // tracks are looked at, so a project without sound also gets the model error first.
  if (!co_await std::move(checking) || !detect) throw ToolError(std::string(kNoIndianModel));
  const auto& tracks = context.manifest.tracks;
  // The microphone is preferred and system audio is used only when the project has no microphone
  // track.
  fs::path audio;
  if (std::ranges::find(tracks, ProjectBundle::Track::microphone) != tracks.end())
    audio = context.bundle.fileURL(ProjectBundle::Track::microphone);
  else if (std::ranges::find(tracks, ProjectBundle::Track::systemAudio) != tracks.end())
    audio = context.bundle.fileURL(ProjectBundle::Track::systemAudio);
  else
    throw ToolError(std::string(Transcriber::TranscriberError::noAudioSentence));
  QCoro::Task<LanguageDetection> detecting = offMainThread([detect, audio] { return detect(audio); });
  const LanguageDetection detection = co_await std::move(detecting);
  Json scores = Json::array();
  // Passes on at most the first three scores, in the order the detection gave them.
  for (std::size_t i = 0; i < detection.scores.size() && i < 3; ++i) scores.push_back(detection.scores[i]);
  Json answer = {{"scores", std::move(scores)}};
  if (detection.language) {
    answer["language"] = detection.language->code;
    answer["tag"] = detection.language->code + "-IN";
    answer["name"] = detection.language->name;
    answer["engine"] = "indicconformer";
  } else {
    // The key is kept with a null value, so a caller can tell that no language was recognised from
    // an answer without the key.
    answer["language"] = nullptr;
    answer["engine"] = "apple";
  }
  co_return answer;
}

QCoro::Task<ToolValue> transcribe(ToolHost& host, Json arguments, VoiceToolServices services, ToolCallContext call) {
  ProjectContext context = co_await projectContextOffMain(host, arguments, call);
  const auto& tracks = context.manifest.tracks;
  if (std::ranges::find(tracks, ProjectBundle::Track::microphone) == tracks.end() &&
      std::ranges::find(tracks, ProjectBundle::Track::systemAudio) == tracks.end())
    throw ToolError(std::string(ProjectText::noAudio));
  const auto language = stringArgument(arguments, "language");
  const auto engine = stringArgument(arguments, "engine");
  // The cloud path returns here and never looks at `wait`. It also needs a microphone track,
  // although the check above accepts system audio alone. Other engine values, or none, go on to
  // the transcription on this computer.
  if (engine == "sarvam") co_return Json(co_await transcribeWithSarvam(host, std::move(context), language, services));

  std::optional<SpeechLanguageChoice> choice;
  // An invalid language code throws here, before a transcription is started. Left out, the choice
  // stays empty and the host receives no language.
  if (language) choice = languageChoiceArgument(*language);
  host.transcribe(context.bundle.url, choice);
  const auto wait = arguments.find("wait");
  // Only a boolean or a number is read as an answer to `wait`, so the text "false" still waits.
  if (wait != arguments.end() && (wait->is_boolean() || wait->is_number()) && boolArgument(arguments, "wait") == false)
    co_return Json("Transcribing " + (choice ? choice->label() : std::string("in the transcript's language")) + ".");
  // The 180 seconds match the three minutes promised in the tool's `wait` parameter.
  const Transcript transcript = co_await waitForTranscription(host, context, std::chrono::seconds(180));
  co_return transcriptionAnswer(transcript);
}

}  // namespace

// Turns the caller's text into a choice: blank text or "device", then the automatic words, then
// bare Indian codes, then anything shaped like a locale. The words are tested before the pattern,
// which would refuse "auto" and "device" for having more than three letters.
SpeechLanguageChoice languageChoiceArgument(const std::string& text) {
  std::string trimmed = text;
  // Blank text is erased whole here. The second erase then starts at 0, because npos + 1 wraps to
  // zero, and does nothing to the empty string.
  trimmed.erase(
      0, trimmed.find_first_not_of(" \t") == std::string::npos ? trimmed.size() : trimmed.find_first_not_of(" \t"));
  trimmed.erase(trimmed.find_last_not_of(" \t") + 1);
  if (trimmed.empty() || trimmed == "device") return SpeechLanguageChoice::device();
  if (trimmed == "auto" || trimmed == "automatic" || trimmed == "detect") return SpeechLanguageChoice::automatic();
  // A bare code such as "te" becomes "te-IN". Text with a hyphen or underscore already names its
  // region and goes on to the pattern unchanged.
  if (SpeechLanguage::find(trimmed) && trimmed.find_first_of("-_") == std::string::npos)
    return SpeechLanguageChoice::language(trimmed + "-IN");
  // Two or three letters, then any number of parts with 2 to 8 letters or digits after a hyphen or
  // underscore: "en-US" and "zh-Hant-TW" match, "english" doesn't. Only the shape is checked, not
  // whether an engine knows the language. Static, so the pattern is compiled once.
  static const std::regex locale("[A-Za-z]{2,3}([-_][A-Za-z0-9]{2,8})*");
  if (std::regex_match(trimmed, locale)) return SpeechLanguageChoice::language(trimmed);
  throw ToolError("\u201C" + printable(text) + "\u201D isn't a language code. See speech_languages.");
}

std::vector<double> sarvamClipStarts(double durationMs) {
  std::vector<double> starts;
  // An infinite duration would keep the loop below from ending. Zero or a negative duration gives
  // no clips.
  if (!std::isfinite(durationMs)) return starts;
  // With 25 s clips, 60 s gives starts at 0, 25000 and 50000 ms. The comparison is strict, so
  // exactly 50 s gives two clips and no empty third.
  for (double at = 0; at < durationMs; at += kSarvamClipMs) starts.push_back(at);
  return starts;
}

// Joins the words in clip order, whatever order the clips finished in: if clip 1 came back before
// clip 0, clip 0 still leads. A clip with no entry is skipped.
std::vector<Word> chunkWords(const std::map<std::size_t, std::vector<Word>>& chunks, std::size_t count) {
  std::vector<Word> words;
  for (std::size_t i = 0; i < count; ++i)
    if (const auto it = chunks.find(i); it != chunks.end())
      words.insert(words.end(), it->second.begin(), it->second.end());
  return words;
}

QCoro::Task<std::vector<Word>> transcribeIndianLanguage(VoiceClient& client, fs::path microphone,
                                                        std::optional<std::string> language, int inFlight) {
  // Shared ownership lets the lanes and this coroutine use the same state, and each lane keeps it
  // alive for as long as it runs.
  auto state = std::make_shared<Chunking>();
  SpeakerLabeler::Samples samples;
  try {
    // Named: a temporary in the awaited expression does not survive GCC 12's suspension.
    auto load = [microphone] { return SpeakerLabeler::loadSamples(microphone); };
    samples = co_await offMainThread(std::move(load));
  } catch (const std::exception&) {
    // Whatever stops the samples from loading is reported as a missing microphone, so the original
    // reason isn't passed on.
    throw ToolError(VoiceAudio::VoiceAudioError::noMicrophone().what());
  }
  state->samples = std::move(samples.samples);
  state->offsetMs = samples.startSeconds * 1000;
  // No samples means no clips: the lanes end at once and the result is an empty list, which
  // transcribeWithSarvam reports as no speech.
  state->count = sarvamClipStarts(double(state->samples.size()) / kSampleRate * 1000).size();
  // Declared before the lanes, so it is destroyed after them and the clips' folder outlasts the
  // tasks that write to it.
  WorkingFolder folder;
  std::vector<QCoro::Task<>> lanes;
  // A QCoro task starts running when it is called, so the lanes overlap from here on. At least one
  // is made, since a limit of 0 would otherwise send nothing and look like silence.
  for (int i = 0; i < std::max(1, inFlight); ++i) lanes.push_back(lane(state, client, folder.path, language));
  // The lanes are awaited to the last before an error is thrown, because they still use the client
  // and the folder until they end.
  for (auto& l : lanes) co_await l;
  if (state->failure) std::rethrow_exception(state->failure);
  co_return chunkWords(state->words, state->count);
}

std::vector<AgentTool> speechTools(ToolHost& host, VoiceToolServices services) {
  // Completed once, before the run functions copy it, so both tools that use the services get
  // functions they can call.
  services = completeVoiceServices(std::move(services));
  ToolHost* h = &host;
  std::vector<AgentTool> tools;

  AgentTool languages;
  languages.name = "speech_languages";
  languages.title = "Speech languages";
  languages.description =
      "Languages a recording can be transcribed in on this computer and the engine for each: the system's recogniser "
      "(English and the other languages it has a model for) or IndicConformer (22 Indian languages: Assamese, "
      "Bengali, Bodo, Dogri, Gujarati, Hindi, Kannada, Kashmiri, Konkani, Maithili, Malayalam, Manipuri, Marathi, "
      "Nepali, Odia, Punjabi, Sanskrit, Santali, Sindhi, Tamil, Telugu, Urdu). Also the default (Settings \u203A "
      "Speech) and whether the Indian-language model is installed.";
  languages.declare({});
  languages.readOnly = true;
  languages.remote = true;
  languages.run = [h, services](Json) { return speechLanguages(*h, services); };
  tools.push_back(std::move(languages));

  AgentTool detect;
  detect.name = "detect_spoken_language";
  detect.title = "Detect the spoken language";
  detect.description =
      "Which Indian language is spoken in the first 15 s of a recording (on this computer), with the top scores. "
      "`language` null means none of the 22 is clearly spoken (English, say), and `auto` would use this computer's "
      "language. Needs the Indian-language model.";
  detect.declare({param::project()});
  detect.readOnly = true;
  detect.remote = true;
  detect.run = [h](Json arguments, ToolCallContext call) {
    return detectSpokenLanguage(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(detect));

  AgentTool tool;
  tool.name = "transcribe";
  tool.openWorld = true;
  // Sarvam's cloud engine costs the person; every other engine runs on this computer.
  tool.consent = ToolConsent::when({ToolConsent::Reach::spends}, [](const Json& arguments) {
    // No text means no consent is asked for. The comparison must stay the same as the one in
    // `transcribe`, or the cloud could be used without the question.
    if (stringArgument(arguments, "engine") != "sarvam") return std::optional<std::string>();
    return std::optional<std::string>(
        "Sends the recording's sound to Sarvam's cloud to be transcribed, with your Sarvam key: it costs you.");
  });
  tool.title = "Transcribe in a language";
  tool.description =
      "Transcribe (or transcribe again) a recording in `language`, replacing its transcript once the new one is "
      "ready; captions, cutting by words and cleanup then use it. On this computer: Indian languages with "
      "IndicConformer (no punctuation yet; captions break on pauses), everything else with the system's recogniser. "
      "Without `language` it uses the transcript's own language and engine, or the default. engine sarvam sends the "
      "audio to Sarvam's cloud with the person's key (costs them, so ask first); use it only for Hinglish "
      "code-mixing (leave out `language`). See speech_languages.";
  // Any engine but sarvam transcribes on this computer, and only a `wait` given as
  // false answers before the words are ready.
  tool.declare({
      param::project(),
      param::string("language", "te, hi-IN, en-US\u2026, \"auto\" or \"device\""),
      param::string("engine", "Default on_device").suggesting({"on_device", "sarvam"}),
      param::boolean("wait", "Wait for the words (up to 3 minutes)").defaultsTo(true),
  });
  tool.remote = true;
  // Services are copied into the coroutine, so the call doesn't depend on this closure while it
  // waits.
  tool.run = [h, services](Json arguments, ToolCallContext call) {
    return transcribe(*h, std::move(arguments), services, std::move(call));
  };
  tools.push_back(std::move(tool));
  return tools;
}

}  // namespace brevanto
