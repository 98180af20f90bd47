#include "model/analysis/TakeMoments.h"

namespace brevanto {

std::vector<KeepRange> TakeMoments::labels() const {
  std::vector<KeepRange> out;
  if (hook) out.push_back({hook->words, std::string(hookLabel)});
  for (const auto& phrase : keyPhrases) out.push_back({phrase.words, std::string(keyPhraseLabel)});
  return out;
}

}  // namespace brevanto
