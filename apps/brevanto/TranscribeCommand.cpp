// brevanto transcribe MEDIA [--locale L]: the words of a recording, as a transcript.
// brevanto transcribe PROJECT.brevn [--locale L]: the project's microphone (else its
// system sound) transcribed into its transcript.json, as the editor does it.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>

#include "CommandApplication.h"
#include "Commands.h"
#include "app/Folders.h"
#include "app/SpeechSetup.h"
#include "config/Settings.h"
#include "log/ApplicationId.h"
#include "memory/MemoryStore.h"
#include "model/transcript/Transcript.h"
#include "speech/AppleSpeechEngine.h"
#include "speech/Transcriber.h"
#include "speech/TranscriptionService.h"
#include "speech/models/WhisperModelStore.h"

namespace brevanto::cli {

namespace {

void printTranscript(const Transcript& transcript) {
  const std::string text = dumpForTerminal(transcript.toJson(), false) + "\n";
  std::fputs(text.c_str(), stdout);
}

int transcribeMedia(const std::string& media, const std::optional<std::string>& locale) {
  try {
    // Progress goes to stderr, so that stdout holds the transcript alone.
    Transcriber::Environment environment;
    environment.memoryFile = MemoryStore::fileURL(applicationSupportFolder());
    environment.memoryBudgetBytes = transcriptionMemoryBudget(*Settings::standard());
    // This computer's recogniser as the transcription queue runs it: whisper.cpp when
    // its model is installed for the language.
    AppleSpeechEngine engine(environment, WhisperModelStore::directory(applicationSupportFolder()));
    auto result = engine.transcribe(
        media, locale, [](const std::string& sentence) { std::fprintf(stderr, "%s\n", sentence.c_str()); }, {});
    Transcript transcript;
    transcript.locale = std::move(result.locale);
    transcript.words = std::move(result.words);
    transcript.source = ProjectBundle::Track::microphone;
    transcript.engine = SpeechEngineID::apple;
    printTranscript(transcript);
  } catch (const Error& e) {
    return fail(e.what());
  }
  return 0;
}

// Through the transcription queue the editor uses, with the person's speech
// settings: the same track, engine, language and times, saved the same way.
int transcribeProject(const std::string& path, const std::optional<std::string>& locale) {
  ProjectBundle bundle;
  try {
    bundle = openProject(path).bundle;
  } catch (const Error& e) {
    return fail(e.what());
  }

  // The queue's log lines stay off the terminal (QT_LOGGING_RULES can bring them
  // back): its progress and its failure are said below, once.
  QLoggingCategory::setFilterRules(QString::fromUtf8(kApplicationId.data(), qsizetype(kApplicationId.size())) +
                                   QStringLiteral(".*=false"));
  const CommandApplication application;
  const auto settings = Settings::standard();
  TranscriptionService service(speechSetup(*settings, applicationSupportFolder(), cacheFolder()).transcription);

  std::optional<TranscriptionService::Status> end;
  std::string lastLine;
  QEventLoop loop;
  QObject::connect(&service, &TranscriptionService::statusChanged, &loop, [&](const QString&) {
    const auto status = service.status(bundle.url);
    if (!status) return;
    if (status->kind != TranscriptionService::Status::Kind::working) {
      end = status;
      loop.quit();
    } else if (status->text != lastLine && status->text != TranscriptionService::waitingStatus) {
      lastLine = status->text;
      std::fprintf(stderr, "%s\n", printable(lastLine).c_str());
    }
  });
  service.transcribe(bundle.url, locale ? std::optional(SpeechLanguageChoice::language(*locale)) : std::nullopt);
  if (!end) loop.exec();

  if (end->kind == TranscriptionService::Status::Kind::failed) return fail(end->text);
  const auto saved = TranscriptionService::readTranscript(bundle.url);
  if (!saved) return fail("The transcript was saved but could not be read back.");
  printTranscript(*saved);
  return 0;
}

}  // namespace

int transcribe(const std::vector<std::string>& args) {
  const std::string usage = "Usage: brevanto transcribe MEDIA|PROJECT.brevn [--locale L]";
  std::optional<std::string> media;
  std::optional<std::string> locale;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--locale") {
      if (locale || i + 1 >= args.size() || args[i + 1].empty()) return fail(usage);
      locale = args[++i];
    } else if (media || args[i].empty() || args[i].starts_with("--")) {
      return fail(usage);
    } else {
      media = args[i];
    }
  }
  if (!media) return fail(usage);

  std::error_code ec;
  if (std::filesystem::is_directory(*media, ec)) return transcribeProject(*media, locale);
  return transcribeMedia(*media, locale);
}

}  // namespace brevanto::cli
