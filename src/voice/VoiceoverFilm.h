#pragma once
// Thread: main (the film is made on a worker and awaited). A new project narrated by a
// made voiceover: its audio as the microphone track, its script as the film's
// script, and the spoken lines' own timings as the transcript, so captions and the
// edit tools work on it at once.

#include <QCoro/QCoroTask>

#include "generate/writing/film/FilmMaker.h"
#include "model/project/ProjectBundle.h"
#include "voice/VoiceoverMaker.h"

namespace brevanto {

// `film` names the parent folder, the title, the shape and the stage; its narration
// and an empty script come from the voiceover. Throws FilmMaker's error.
QCoro::Task<ProjectBundle> filmOfVoiceover(VoiceoverResult made, FilmMaker::FilmRequest film);

}  // namespace brevanto
