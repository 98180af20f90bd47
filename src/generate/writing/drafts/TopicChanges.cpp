/*
 * Scores each boundary between neighbouring sections by asking the decision model in batches.
 * topicChangeScores walks over the sections, has topicRequest build each batch, and files the
 * answers under the boundary's index in the whole video.
 */
#include "generate/writing/drafts/TopicChanges.h"

#include <algorithm>

#include "foundation/Text.h"

namespace brevanto::ProjectWriter {

namespace {

std::string sectionRef(std::size_t position) { return "`sections[" + std::to_string(position) + "]`"; }

}  // namespace

TopicRequest topicRequest(std::span<const ChapterRules::Section> sections, std::size_t first, std::size_t last) {
  TopicRequest out;
  Json texts = Json::array();
  for (std::size_t i = first; i <= last && i < sections.size(); ++i)
    texts.push_back(std::string(firstCharacters(sections[i].text, kTopicSectionChars)));
  out.context = Json{{"about", std::string(kTopicAbout)}, {"sections", std::move(texts)}};
  for (std::size_t i = first; i < last && i + 1 < sections.size(); ++i) {
    // The key uses the index in the whole video, while the question refers to positions in this
    // request's own texts. With first = 24, boundary 24 has the key "b24" but asks about
    // `sections[0]` and `sections[1]`.
    const std::size_t k = i - first;
    out.questions.emplace("b" + std::to_string(i),
                          DecisionClient::Question::noul("Does the topic change between " + sectionRef(k) + " and " +
                                                         sectionRef(k + 1) + ", so that " + sectionRef(k + 1) +
                                                         " starts a new part a viewer might want to skip to?"));
  }
  return out;
}

QCoro::Task<std::vector<double>> topicChangeScores(std::vector<ChapterRules::Section> sections, DecisionClient client,
                                                   int batch) {
  const std::size_t n = sections.size();
  if (n < 2) co_return std::vector<double>{};
  // A step of at least 1 is needed for the loop below to move forward.
  const std::size_t step = static_cast<std::size_t>(std::max(batch, 1));
  std::vector<double> scores(n - 1, 0.0);
  std::size_t first = 0;
  while (first + 1 < n) {
    // The last section of one request is the first of the next, so no boundary is skipped. 50
    // sections with a batch of 24 give the ranges 0 to 24, 24 to 48 and 48 to 49, which is 24 + 24
    // + 1 = 49 questions.
    const std::size_t last = std::min(n - 1, first + step);
    TopicRequest request = topicRequest(sections, first, last);
    const auto answers = co_await client.ask(std::move(request.context), std::move(request.questions));
    for (std::size_t i = first; i < last; ++i) {
      const auto found = answers.find("b" + std::to_string(i));
      if (found != answers.end()) scores[i] = found->second.value;
    }
    first = last;
  }
  co_return scores;
}

}  // namespace brevanto::ProjectWriter
