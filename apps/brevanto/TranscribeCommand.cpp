// brevanto transcribe MEDIA [--locale L]: the words of a recording, as a transcript.
#include <cstdio>
#include <optional>
#include <string>

#include "Commands.h"
#include "app/Folders.h"
#include "memory/MemoryStore.h"
#include "speech/Transcriber.h"
#include "model/transcript/Transcript.h"

namespace brevanto::cli {

int transcribe(const std::vector<std::string>& args) {
  const std::string usage = "Usage: brevanto transcribe MEDIA [--locale L]";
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


  Transcript transcript;
  try {
    // Progress goes to stderr, so that stdout holds the transcript alone.
    Transcriber::Environment environment;
    environment.memoryFile = MemoryStore::fileURL(applicationSupportFolder());
    auto result = Transcriber::transcribe(
        *media, locale, [](const std::string& sentence) { std::fprintf(stderr, "%s\n", sentence.c_str()); }, {},
        environment);
    transcript.locale = std::move(result.locale);
    transcript.words = std::move(result.words);
    transcript.source = ProjectBundle::Track::microphone;
    transcript.engine = SpeechEngineID::apple;
    const std::string text = dumpForTerminal(transcript.toJson(), false) + "\n";
    std::fputs(text.c_str(), stdout);
  } catch (const Error& e) {
    return fail(e.what());
  }
  return 0;
}

}  // namespace brevanto::cli
