#pragma once
// Thread: any (pure; only the caller's ask of the decision model waits). The judged
// half of the review of an edit: whether the opening gives a reason to keep
// watching, whether on-screen text fits what is said, and whether each long silence
// is a deliberate beat or dead air. Builds one batch of questions with a small
// context, turns the answers into findings with a probability, and merges them with
// the rule findings.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "assistant/decisions/DecisionQuestion.h"
#include "assistant/review/TimelineCheck.h"
#include "foundation/Json.h"

namespace brevanto {

struct TimelineJudge {
  struct TextItem {
    std::string id;
    std::string title;
    std::string text;
    double fromMs = 0;  // span in edit ms
    double toMs = 0;
    bool operator==(const TextItem&) const = default;
  };
  struct Request {
    std::optional<std::string> opening;
    std::vector<TextItem> texts;
    std::vector<TimelineCheck::Pause> pauses;
    Json context;
    std::map<std::string, DecisionQuestion> questions;
  };
  static constexpr double kOpeningMs = 8000;

  static Request request(const EditDocument& document, const std::vector<Word>& words);
  static std::optional<std::string> openingSpeech(const std::vector<TimelineCheck::SpokenWord>& words);
  static std::vector<TextItem> onScreenTexts(const Timeline& timeline);
  static std::pair<std::string, std::string> speechAround(int index,
                                                          const std::vector<TimelineCheck::SpokenWord>& words, int n);
  static std::vector<TimelineFinding> findings(const std::map<std::string, DecisionAnswer>& answers,
                                               const std::vector<TextItem>& texts,
                                               const std::vector<TimelineCheck::Pause>& pauses);
  static std::vector<TimelineFinding> merge(std::vector<TimelineFinding> rules, std::vector<TimelineFinding> judged,
                                            const std::vector<TimelineCheck::Pause>& pauses,
                                            const std::set<std::string>& answered);
};

}  // namespace brevanto
