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
#include "platform/async/OffMainThread.h"
#include "platform/audio/PcmAudioFile.h"
#include "session/ProjectSession.h"
#include "speech/TranscriptionService.h"
#include "speech/speakers/SpeakerLabeler.h"
#include "tools/ProjectContext.h"
#include "tools/ToolHost.h"
#include "voice/Sarvam.h"
#include "voice/VoiceAudio.h"
#include "voice/VoiceService.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoSpeech = "Sarvam heard no speech.";
constexpr std::string_view kStillTranscribing = "Still transcribing; call get_transcript in a moment.";
constexpr double kSampleRate = VoiceAudio::kUploadSampleRate;

}  // namespace

namespace {

// The client reads its settings on every request, so it keeps them for its life.
std::unique_ptr<VoiceClient> keepingItsSettings(std::unique_ptr<Settings> settings, SecretStore& secrets) {
  struct Owned : VoiceClient {
    Owned(std::unique_ptr<Settings> s, SecretStore& secrets)
        : VoiceClient(VoiceClient::standard(*s, secrets)), settings(std::move(s)) {}
    std::unique_ptr<Settings> settings;
  };
  return std::make_unique<Owned>(std::move(settings), secrets);
}

}  // namespace

VoiceToolServices voiceServices(Settings& settings, SecretStore& secrets) {
  VoiceToolServices services;
  services.settings = [&settings] { return settings.reopened(); };
  services.client = [&settings, &secrets] { return keepingItsSettings(settings.reopened(), secrets); };
  return services;
}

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
    std::string pattern = (fs::temp_directory_path() / "brevanto-sarvam-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw ToolError("Couldn't make a working folder: " + std::string(std::strerror(errno)) + ".");
    path = pattern;
  }
  ~WorkingFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
};

struct Chunking {
  std::vector<float> samples;
  double offsetMs = 0;  // where sample 0 lies on the recording's clock
  std::size_t count = 0;
  std::size_t next = 0;
  std::map<std::size_t, std::vector<Word>> words;
  std::exception_ptr failure;
};

std::size_t clipSamples() { return std::size_t(kSarvamClipMs / 1000 * kSampleRate); }

// One of the lanes that keep clips with the service: each takes the next clip not
// yet sent until none is left or one has failed.
QCoro::Task<> lane(std::shared_ptr<Chunking> state, VoiceClient& client, fs::path folder,
                   std::optional<std::string> language) {
  while (!state->failure && state->next < state->count) {
    const std::size_t i = state->next++;
    try {
      const std::size_t from = i * clipSamples();
      const std::size_t to = std::min(state->samples.size(), from + clipSamples());
      const fs::path clip = folder / ("clip-" + std::to_string(i) + ".wav");
      VoiceAudio::writeClip(clip, std::span<const float>(state->samples).subspan(from, to - from));
      const auto phrases = co_await Sarvam::transcribe(client, clip, language);
      const double offset = state->offsetMs + double(from) / kSampleRate * 1000;
      std::vector<Word> words;
      for (const auto& phrase : phrases)
        for (auto& w : Sarvam::words(phrase, offset)) words.push_back(std::move(w));
      state->words[i] = std::move(words);
      std::error_code ignored;
      fs::remove(clip, ignored);
    } catch (...) {
      if (!state->failure) state->failure = std::current_exception();
    }
  }
}

// The transcript's new words are seen by the project's open session as they are read
// from its own project folder.
void showInEditor(ToolHost& host, const ProjectContext& context) {
  ProjectSession* open = context.projectSession ? context.projectSession.data() : host.session(context.bundle.url);
  if (open) open->setTranscript(TranscriptionService::readTranscript(open->project().url));
}

QCoro::Task<std::string> transcribeWithSarvam(ToolHost& host, ProjectContext context,
                                              std::optional<std::string> language, VoiceToolServices services) {
  const auto& tracks = context.manifest.tracks;
  if (std::ranges::find(tracks, ProjectBundle::Track::microphone) == tracks.end())
    throw ToolError(VoiceAudio::VoiceAudioError::noMicrophone().what());
  std::unique_ptr<VoiceClient> client = services.client();
  std::vector<Word> words = co_await transcribeIndianLanguage(
      *client, context.bundle.fileURL(ProjectBundle::Track::microphone), language, services.sarvamClipsInFlight);
  if (words.empty()) throw ToolError(std::string(kNoSpeech));
  Transcript transcript;
  transcript.locale = language ? Sarvam::languageCode(*language) : "hi-IN";
  transcript.words = std::move(words);
  transcript.source = ProjectBundle::Track::microphone;
  transcript.engine = SpeechEngineID::sarvam;
  const std::size_t count = transcript.words.size();
  std::optional<fs::path> kept;
  try {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    kept = Transcript::setAsideUnreadable(context.bundle.url,
                                          std::chrono::duration_cast<std::chrono::seconds>(now).count());
    transcript.save(context.bundle.url);
  } catch (const std::exception& e) {
    throw ToolError(std::string("Couldn't save the transcript: ") + e.what());
  }
  showInEditor(host, context);
  std::string done = fmt::format("Transcribed {} words with Sarvam.", count);
  if (kept) done += fmt::format(" The unreadable {} was kept as {}.", Transcript::fileName, kept->filename().string());
  co_return done;
}

QCoro::Task<Transcript> waitForTranscription(ToolHost& host, ProjectContext context,
                                             std::chrono::milliseconds timeout) {
  const fs::path folder = context.bundle.url;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto status = host.transcriptionStatus(folder);
    if (status && status->kind == TranscriptionService::Status::Kind::failed)
      throw ToolError(std::string(ProjectText::transcriptionFailed) + status->text);
    if (status && status->kind == TranscriptionService::Status::Kind::done) {
      auto read = [folder] { return TranscriptionService::readTranscript(folder); };
      if (auto transcript = co_await offMainThread(std::move(read))) {
        showInEditor(host, context);
        co_return std::move(*transcript);
      }
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(500));
  }
  throw ToolError(std::string(kStillTranscribing));
}

Json transcriptionAnswer(const Transcript& transcript) {
  const SpeechEngineID id = transcript.engine.value_or(SpeechEngineID::apple);
  return {{"words", std::int64_t(transcript.words.size())},
          {"locale", transcript.locale},
          {"language", transcript.languageLabel()},
          {"engine", std::string(toText(id))},
          {"detected", transcript.detected.value_or(false)}};
}

QCoro::Task<ToolValue> transcribe(ToolHost& host, Json arguments, VoiceToolServices services, ToolCallContext call) {
  ProjectContext context = co_await projectContextOffMain(host, arguments, call);
  const auto& tracks = context.manifest.tracks;
  if (std::ranges::find(tracks, ProjectBundle::Track::microphone) == tracks.end() &&
      std::ranges::find(tracks, ProjectBundle::Track::systemAudio) == tracks.end())
    throw ToolError(std::string(ProjectText::noAudio));
  const auto language = stringArgument(arguments, "language");
  const auto engine = stringArgument(arguments, "engine");
  if (engine == "sarvam") co_return Json(co_await transcribeWithSarvam(host, std::move(context), language, services));

  std::optional<SpeechLanguageChoice> choice;
  if (language) choice = languageChoiceArgument(*language);
  host.transcribe(context.bundle.url, choice);
  const auto wait = arguments.find("wait");
  if (wait != arguments.end() && (wait->is_boolean() || wait->is_number()) && boolArgument(arguments, "wait") == false)
    co_return Json("Transcribing " + (choice ? choice->label() : std::string("in the transcript's language")) + ".");
  const Transcript transcript = co_await waitForTranscription(host, context, std::chrono::seconds(180));
  co_return transcriptionAnswer(transcript);
}

}  // namespace

SpeechLanguageChoice languageChoiceArgument(const std::string& text) {
  std::string trimmed = text;
  trimmed.erase(
      0, trimmed.find_first_not_of(" \t") == std::string::npos ? trimmed.size() : trimmed.find_first_not_of(" \t"));
  trimmed.erase(trimmed.find_last_not_of(" \t") + 1);
  if (trimmed.empty() || trimmed == "device") return SpeechLanguageChoice::device();
  if (trimmed == "auto" || trimmed == "automatic" || trimmed == "detect") return SpeechLanguageChoice::automatic();
  if (SpeechLanguage::find(trimmed) && trimmed.find_first_of("-_") == std::string::npos)
    return SpeechLanguageChoice::language(trimmed + "-IN");
  static const std::regex locale("[A-Za-z]{2,3}([-_][A-Za-z0-9]{2,8})*");
  if (std::regex_match(trimmed, locale)) return SpeechLanguageChoice::language(trimmed);
  throw ToolError("\u201C" + printable(text) + "\u201D isn't a language code. See speech_languages.");
}

std::vector<Word> chunkWords(const std::map<std::size_t, std::vector<Word>>& chunks, std::size_t count) {
  std::vector<Word> words;
  for (std::size_t i = 0; i < count; ++i)
    if (const auto it = chunks.find(i); it != chunks.end())
      words.insert(words.end(), it->second.begin(), it->second.end());
  return words;
}

QCoro::Task<std::vector<Word>> transcribeIndianLanguage(VoiceClient& client, fs::path microphone,
                                                        std::optional<std::string> language, int inFlight) {
  auto state = std::make_shared<Chunking>();
  SpeakerLabeler::Samples samples;
  try {
    // Named: a temporary in the awaited expression does not survive GCC 12's suspension.
    auto load = [microphone] { return SpeakerLabeler::loadSamples(microphone); };
    samples = co_await offMainThread(std::move(load));
  } catch (const std::exception&) {
    throw ToolError(VoiceAudio::VoiceAudioError::noMicrophone().what());
  }
  state->samples = std::move(samples.samples);
  state->offsetMs = samples.startSeconds * 1000;
  state->count = (state->samples.size() + clipSamples() - 1) / clipSamples();
  WorkingFolder folder;
  std::vector<QCoro::Task<>> lanes;
  for (int i = 0; i < std::max(1, inFlight); ++i) lanes.push_back(lane(state, client, folder.path, language));
  for (auto& l : lanes) co_await l;
  if (state->failure) std::rethrow_exception(state->failure);
  co_return chunkWords(state->words, state->count);
}

std::vector<AgentTool> speechTools(ToolHost& host, VoiceToolServices services) {
  services = completeVoiceServices(std::move(services));
  ToolHost* h = &host;
  AgentTool tool;
  tool.name = "transcribe";
  tool.title = "Transcribe in a language";
  tool.description =
      "Transcribe (or transcribe again) a recording in `language`, replacing its transcript once the new one is "
      "ready; captions, cutting by words and cleanup then use it. On this computer: Indian languages with "
      "IndicConformer, everything else with the system's recogniser. Without `language` it uses the transcript's "
      "own language, or the default. engine sarvam sends the audio to Sarvam's cloud with the person's key (costs "
      "them, so ask first); use it only for Hinglish code-mixing (leave out `language`).";
  // Any engine but sarvam transcribes on this computer, and only a `wait` given as
  // false answers before the words are ready.
  tool.declare({
      param::project(),
      param::string("language", "te, hi-IN, en-US\u2026, \"auto\" or \"device\""),
      param::string("engine", "Default on_device", {"on_device", "sarvam"}).defaultsTo("on_device"),
      param::boolean("wait", "Wait for the words (default true, up to 3 minutes)").defaultsTo(true),
  });
  tool.remote = true;
  tool.run = [h, services](Json arguments, ToolCallContext call) {
    return transcribe(*h, std::move(arguments), services, std::move(call));
  };
  return {std::move(tool)};
}

}  // namespace brevanto
