#pragma once
// Thread: main. The transcription queue: which take folders are being transcribed,
// which failed and which are done, and who is told when one finishes. The
// application model makes it with nothing queued and installs the finish action.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "model/project/ProjectBundle.h"

namespace brevanto {

class TranscriptionService {
 public:
  struct Working {
    std::string text;
  };
  struct Failed {
    std::string text;
  };
  struct Done {};
  using Status = std::variant<Working, Failed, Done>;

  const std::map<std::filesystem::path, Status>& status() const { return status_; }
  const std::vector<std::filesystem::path>& queue() const { return queue_; }
  bool isRunning() const { return isRunning_; }

  // Queues a take unless its transcript.json already reads as a transcript or it
  // is being transcribed or done (a failed one is queued again). The queue's
  // runner comes with transcription of takes; until then the take waits there.
  void transcribeIfNeeded(const ProjectBundle& take);

  // Told of each take whose transcription has finished.
  std::function<void(const ProjectBundle&)> onFinished;

 private:
  std::map<std::filesystem::path, Status> status_;
  std::vector<std::filesystem::path> queue_;
  bool isRunning_ = false;
};

}  // namespace brevanto
