#pragma once
// Thread: main (the questions go one request after another on the caller's event
// loop). How clearly the topic changes at each boundary between two neighbouring
// sections of the edited transcript, as the decision model judges it.

#include <map>
#include <span>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/decisions/DecisionClient.h"
#include "foundation/Json.h"
#include "generate/writing/ChapterRules.h"

namespace brevanto::ProjectWriter {

// Questions in one decision request.
inline constexpr int kTopicQuestionsPerRequest = 24;
// Characters of each section's text the decision model reads.
inline constexpr std::size_t kTopicSectionChars = 900;
inline constexpr std::string_view kTopicAbout =
    "The transcript of a video, in consecutive sections split at pauses. We're choosing YouTube chapters.";

struct TopicRequest {
  Json context;                                               // "about" and the request's "sections" texts
  std::map<std::string, DecisionClient::Question> questions;  // "b<boundary>" for each boundary asked
};

// The request asking the boundaries between sections first .. last (inclusive,
// first < last), each boundary keyed by its index in the whole video.
TopicRequest topicRequest(std::span<const ChapterRules::Section> sections, std::size_t first, std::size_t last);

// One score per boundary (sections.size() - 1 of them; none for fewer than two
// sections, without asking): the probability the topic changes there, 0 where the
// model gave no answer. At most `batch` questions per request (less than 1 counts
// as 1), neighbouring requests sharing a section; a failed request's error is
// thrown and the scores of earlier ones dropped with it.
QCoro::Task<std::vector<double>> topicChangeScores(std::vector<ChapterRules::Section> sections, DecisionClient client,
                                                   int batch = kTopicQuestionsPerRequest);

}  // namespace brevanto::ProjectWriter
