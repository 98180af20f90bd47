// `brevanto voiceover SCRIPT.txt [--engine E] [--language L] [--voice V]`: a
// voiceover made from a script as the Generate sheet makes it: each stage on
// standard error, the finished folder (audio, voiceover.json, captions) on
// standard output.
#include <cstdio>

#include <fmt/format.h>
#include <QEventLoop>
#include <QTimer>

#include "CommandLineTools.h"
#include "Commands.h"
#include "StopOnSignals.h"
#include "app/Folders.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "generate/PodManager.h"
#include "voice/VoiceoverMaker.h"
#include "voice/service/VoiceService.h"

namespace brevanto::cli {

namespace {

constexpr std::string_view kUsage =
    "Usage: brevanto voiceover SCRIPT.txt [--engine open|mac|elevenlabs|sarvam] [--language L] [--voice V]";

int makeVoiceover(const std::vector<std::string>& args) {
  std::optional<std::string> script, engine, language, voice;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::optional<std::string>* option = args[i] == "--engine"     ? &engine
                                         : args[i] == "--language" ? &language
                                         : args[i] == "--voice"    ? &voice
                                                                   : nullptr;
    if (option) {
      if (*option || i + 1 >= args.size()) return fail(std::string(kUsage));
      *option = args[++i];
    } else if (script || args[i].empty() || args[i].starts_with("--")) {
      return fail(std::string(kUsage));
    } else {
      script = args[i];
    }
  }
  if (!script) return fail(std::string(kUsage));

  VoiceoverRequest request;
  if (engine) {
    const auto chosen = voiceoverEngineFromRaw(*engine);
    if (!chosen)
      return fail(fmt::format("There is no voiceover engine \"{}\". Choose open, mac, elevenlabs or sarvam.",
                              printable(*engine)));
    request.engine = *chosen;
  }
  if (language) {
    const VoiceLanguage& found = VoiceLanguage::find(*language);
    if (found.name != *language && found.code != *language && VoiceLanguage::baseCode(found.code) != *language)
      return fail(fmt::format("Voiceovers aren't made in \"{}\". Give a language such as en-US, hi-IN or German.",
                              printable(*language)));
    request.language = found;
  }
  request.voice = voice.value_or("");
  try {
    request.script = readFile(*script);
  } catch (const Error& e) {
    return fail(e.what());
  }
  if (request.voice.empty() && request.engine == VoiceoverEngine::sarvam) request.voice = "shubh";
  const auto settings = Settings::standard();
  SecretStore& secrets = SecretStore::shared();
  if (request.voice.empty() && request.engine == VoiceoverEngine::elevenLabs)
    request.voice = settings->text(voice_settings::myVoiceID, "");
  if (request.voice.empty() && request.engine == VoiceoverEngine::elevenLabs)
    return fail("Give the ElevenLabs voice with --voice (no voice of your own is cloned yet).");

  VoiceClient client(VoiceClient::standard(*settings, secrets));
  VoiceoverMaker::Environment environment;
  environment.client = &client;
  environment.hasRunPodKey = [&secrets] {
    const auto key = secrets.string(secret_keys::runpodApiKey);
    return key && !key->empty();
  };
  environment.voiceovers = VoiceoverMaker::standardVoiceovers();
  // The open voice runs the catalog's "voiceover" flow on the ComfyUI server the
  // settings name (this computer's when none).
  std::unique_ptr<PodManager> pods;
  std::unique_ptr<GenerateCenter> center;
  if (request.engine == VoiceoverEngine::open) {
    const std::filesystem::path support = applicationSupportFolder();
    ComfyServer server;
    try {
      server = ComfyServer::local(*settings);
    } catch (const Error& e) {
      return fail(e.what());
    }
    pods = std::make_unique<PodManager>(
        support / PodManager::kStateFile, [] { return std::optional<std::string>(); },
        std::vector<std::chrono::seconds>{}, nullptr, [] { return false; });
    const auto token = secrets.string(secret_keys::huggingFaceToken);
    center = std::make_unique<GenerateCenter>(*pods, token && !token->empty(), support, settings.get());
    environment.open = VoiceoverMaker::openVoice(*center, server, generateRoot(support));
  }
  environment.stage = [](const std::string& stage) { std::fprintf(stderr, "%s\n", stage.c_str()); };
  // Ctrl+C stops the make before its next line, and its folders go with it.
  std::stop_source stop;
  const cli::StopOnSignals stopping(stop);
  environment.stop = stop.get_token();
  // A refusal ends the make before it ever waits: the loop runs only when it does.
  std::optional<VoiceoverResult> result;
  std::optional<std::string> failure;
  bool done = false;
  QEventLoop loop;
  auto task = [](VoiceoverRequest asked, VoiceoverMaker::Environment e, std::optional<VoiceoverResult>& out,
                 std::optional<std::string>& failed, bool& finished, QEventLoop& waiting) -> QCoro::Task<> {
    try {
      out = co_await VoiceoverMaker::make(std::move(asked), std::move(e));
    } catch (const std::exception& error) {
      failed = error.what();
    }
    finished = true;
    waiting.quit();
  }(request, environment, result, failure, done, loop);
  // A stop also cancels the flow job under way; the program ends only once the server
  // was asked to drop its prompt (at most 15 s).
  QTimer cancelling;
  bool withdrawing = false;
  QEventLoop withdrawn;
  if (center) {
    cancelling.setInterval(100);
    QObject::connect(&cancelling, &QTimer::timeout, [&] {
      if (!stop.stop_requested() || !center->runner().job() || !center->runner().job()->underWay()) return;
      withdrawing = true;
      [](FlowRunner& runner, bool& busy, QEventLoop& waiting) -> QCoro::Task<> {
        co_await runner.cancel(std::chrono::seconds(15));
        busy = false;
        waiting.quit();
      }(center->runner(), withdrawing, withdrawn);
    });
    cancelling.start();
  }
  if (!done) loop.exec();
  cancelling.stop();
  if (withdrawing) withdrawn.exec();
  if (failure) return fail(*failure);
  std::printf("%s\n", result->audio.parent_path().c_str());
  return 0;
}

}  // namespace

int voiceover(const std::vector<std::string>& args) { return makeApplication(makeVoiceover, args); }

}  // namespace brevanto::cli
