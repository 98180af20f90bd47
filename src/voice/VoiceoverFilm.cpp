#include "voice/VoiceoverFilm.h"

#include "model/transcript/Transcript.h"
#include "platform/async/OffMainThread.h"

namespace brevanto {

QCoro::Task<ProjectBundle> filmOfVoiceover(VoiceoverResult made, FilmMaker::FilmRequest film) {
  film.narration = made.audio;
  if (film.markdown.empty()) film.markdown = made.script;
  auto make = [film] { return FilmMaker::makeFilm(film); };
  QCoro::Task<ProjectBundle> making = offMainThread(std::move(make));
  const ProjectBundle bundle = co_await std::move(making);
  // The lines' own timings are the film's words: the narration starts the film.
  Transcript transcript;
  transcript.version = 1;
  transcript.locale = made.language;
  transcript.words = VoiceScript::words(made.timing.lines);
  transcript.source = ProjectBundle::Track::microphone;
  transcript.save(bundle.url);
  co_return bundle;
}

}  // namespace brevanto
