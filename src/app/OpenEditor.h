#pragma once
// Thread: main. What the program reaches of a project's open editor window: its
// session (with the edit loaded or still loading), where its playhead stands, a
// selection it is asked to make, and the transcription queue's status it shows.
// The window hands this over when it opens and takes it back when it closes.

#include <functional>
#include <optional>
#include <string>

#include <QPointer>

#include "session/ProjectSession.h"
#include "speech/TranscriptionService.h"

namespace brevanto {

struct OpenEditor {
  // Whoever stands for the window: the editor counts as closed once it is gone.
  QPointer<QObject> window;
  QPointer<ProjectSession> session;
  std::function<double()> playheadMs;
  std::function<void(const std::string& itemId)> select;
  std::function<void()> rebuild;
  std::function<void(const std::optional<TranscriptionService::Status>&)> showTranscription;
};

}  // namespace brevanto
