/*
 * Turns a finished voiceover into a film project and gives it a transcript built from the line
 * timings instead of from listening to the audio. makeCaptionedFilm fills in the request, awaits
 * filmOfVoiceover, which makes the project on a worker and then saves the transcript, and last
 * calls the captions step.
 */
#include "voice/VoiceoverFilm.h"

#include <optional>
#include <system_error>

#include "foundation/Text.h"
#include "model/transcript/Transcript.h"
#include "platform/async/OffMainThread.h"

namespace brevanto {

QCoro::Task<ProjectBundle> filmOfVoiceover(VoiceoverResult made, FilmMaker::FilmRequest film) {
  film.narration = made.audio;
  if (film.markdown.empty()) film.markdown = made.script;
  // The closure holds its own copy of the request, so the worker shares nothing with this
  // coroutine.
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

std::string voiceoverFilmTitle(const VoiceoverResult& made) {
  if (made.timing.lines.empty()) return "Voiceover";
  return std::string(firstCharacters(made.timing.lines.front().text, 40));
}

QCoro::Task<bool> makeCaptionedFilm(VoiceoverResult made, std::filesystem::path parent,
                                    std::function<QCoro::Task<>(std::filesystem::path project)> captionsOn) {
  FilmMaker::FilmRequest film;
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(parent, error);
  film.parent = error ? parent : resolved;
  // Title and script are taken here because `made` is moved away in the call below.
  film.title = voiceoverFilmTitle(made);
  film.markdown = made.script;
  film.shape = FilmMaker::Shape::vertical;
  film.stage = FilmMaker::Colour{0.035, 0.035, 0.04};
  std::optional<ProjectBundle> bundle;
  try {
    QCoro::Task<ProjectBundle> making = filmOfVoiceover(std::move(made), std::move(film));
    bundle = co_await std::move(making);
  } catch (const std::exception&) {
    co_return false;
  }
  // An empty function is allowed and skips the step.
  if (captionsOn) {
    try {
      co_await captionsOn(bundle->url);
    } catch (const std::exception&) {
      // The film is made; captions the person can switch on themselves.
    }
  }
  co_return true;
}

}  // namespace brevanto
