#include "speech/TranscriptionService.h"

#include <algorithm>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

namespace {

bool hasTranscript(const ProjectBundle& take) {
  try {
    Transcript::fromJson(parseJson(readFile(take.url / std::string(Transcript::fileName))));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void TranscriptionService::transcribeIfNeeded(const ProjectBundle& take) {
  if (hasTranscript(take)) return;
  if (const auto it = status_.find(take.url); it != status_.end() && !std::holds_alternative<Failed>(it->second))
    return;
  if (std::find(queue_.begin(), queue_.end(), take.url) == queue_.end()) queue_.push_back(take.url);
}

}  // namespace brevanto
