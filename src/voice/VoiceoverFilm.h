#pragma once
// Thread: main (the film is made on a worker and awaited). A new project narrated by a
// made voiceover: its audio as the microphone track, its script as the film's
// script, and the spoken lines' own timings as the transcript, so captions and the
// edit tools work on it at once.

#include <filesystem>
#include <functional>
#include <string>

#include <QCoro/QCoroTask>

#include "generate/writing/film/FilmMaker.h"
#include "model/project/ProjectBundle.h"
#include "voice/VoiceoverMaker.h"

namespace brevanto {

// `film` names the parent folder, the title, the shape and the stage; its narration
// and an empty script come from the voiceover. Throws FilmMaker's error.
QCoro::Task<ProjectBundle> filmOfVoiceover(VoiceoverResult made, FilmMaker::FilmRequest film);

// The title of a film made from a voiceover in the Flows window: the first 40
// characters of its first spoken line, or "Voiceover" when it has none.
std::string voiceoverFilmTitle(const VoiceoverResult& made);

// The Flows window's film of a voiceover: a tall 1080 by 1920 project on the dark stage
// in `parent` (its links resolved), titled by voiceoverFilmTitle, with the spoken lines
// as its transcript; then `captionsOn` switches its captions on (its outcome is not
// looked at). Whether the film was made: false when making it or writing its
// transcript failed (a project made before the transcript failed stays).
QCoro::Task<bool> makeCaptionedFilm(VoiceoverResult made, std::filesystem::path parent,
                                    std::function<QCoro::Task<>(std::filesystem::path project)> captionsOn);

}  // namespace brevanto
