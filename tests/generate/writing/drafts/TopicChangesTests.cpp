// Topic changes between neighbouring sections, asked of a scripted decision service.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assistant/decisions/DecisionTesting.h"
#include "generate/writing/drafts/TopicChanges.h"
#include "support/FakeDecisionService.h"

namespace brevanto {
namespace {

using testing::FakeDecisionService;
using testing::runTask;

DecisionClient clientAt(const FakeDecisionService& service) { return testing::decisionClientAt(service); }

// Each text carries its index, so a test can tell from a request's body which sections were sent.
std::vector<ChapterRules::Section> sectionsOf(std::size_t count) {
  std::vector<ChapterRules::Section> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back({i * 20000.0, "words of section " + std::to_string(i)});
  return out;
}

// Boundary i scores i / 100, except that boundaries divisible by 5 go unanswered.
FakeDecisionService::Script scoredByKey() {
  return FakeDecisionService::answering([](const std::string& key, const nlohmann::json&) -> nlohmann::json {
    // Keys are "b" followed by the boundary's number, so "b7" scores 0.07.
    const int boundary = std::stoi(key.substr(1));
    // A null answer stands for a question left unanswered, which must end up as a score of 0.0
    // rather than an error.
    if (boundary % 5 == 0) return nullptr;
    return {{"type", "noul"}, {"noul", boundary / 100.0}};
  });
}

// Builds the expected wording. The positions are those inside one request's own sections array,
// which differ from the video's section numbers after the first request.
std::string question(int first, int second) {
  const auto r = [](int p) { return "`sections[" + std::to_string(p) + "]`"; };
  return "Does the topic change between " + r(first) + " and " + r(second) + ", so that " + r(second) +
         " starts a new part a viewer might want to skip to?";
}

// The batch size counts questions, and a request needs one section more than it has questions.
// With three sections and a batch of 1, section 1 goes out twice: as the end of b0 and as the
// beginning of b1.
TEST(TopicChanges, RequestsCoverEveryBoundaryAndShareTheirLastSection) {
  const struct {
    std::size_t sections;
    int batch;
    std::vector<std::vector<std::string>> keys;  // of each request, ascending as text
    std::vector<std::size_t> sectionsSent;
  } cases[] = {
      {0, 24, {}, {}},
      {1, 24, {}, {}},
      {2, 24, {{"b0"}}, {2}},
      {3, 0, {{"b0"}, {"b1"}}, {2, 2}},  // a batch of 0 counts as 1
      {3, -4, {{"b0"}, {"b1"}}, {2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sections) + " sections, batch " + std::to_string(c.batch));
    FakeDecisionService service;
    service.script(scoredByKey());
    const auto scores = runTask(ProjectWriter::topicChangeScores(sectionsOf(c.sections), clientAt(service), c.batch));
    // The test for fewer than two sections keeps the unsigned subtraction from wrapping around at
    // 0.
    EXPECT_EQ(scores.size(), c.sections < 2 ? 0 : c.sections - 1);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), c.keys.size());
    for (std::size_t r = 0; r < requests.size(); ++r) {
      EXPECT_EQ(requests[r].questionKeys(), c.keys[r]);
      EXPECT_EQ(requests[r].body["state"]["sections"].size(), c.sectionsSent[r]);
    }
  }

  // 25 sections: one request of 24 questions.
  FakeDecisionService one;
  one.script(scoredByKey());
  // No batch size is passed here, so this and the next test also pin the default of 24 questions.
  EXPECT_EQ(runTask(ProjectWriter::topicChangeScores(sectionsOf(25), clientAt(one))).size(), 24u);
  ASSERT_EQ(one.requests().size(), 1u);
  EXPECT_EQ(one.requests()[0].questionKeys().size(), 24u);
  EXPECT_EQ(one.requests()[0].body["state"]["sections"].size(), 25u);
}

TEST(TopicChanges, TwentySixSectionsTakeTwoRequestsAndTheSecondNamesItsOwnPositions) {
  // 26 sections have 25 boundaries, one more than fits in a request, so b24 goes alone into a
  // second one.
  auto sections = sectionsOf(26);
  sections[3].text = std::string(1000, 'x');
  sections[4].text = std::string(899, 'y') + "\u00e9\u00e9";  // 901 characters, 1 803 bytes
  FakeDecisionService service;
  service.script(scoredByKey());
  const auto scores = runTask(ProjectWriter::topicChangeScores(sections, clientAt(service)));
  ASSERT_EQ(scores.size(), 25u);
  for (std::size_t i = 0; i < scores.size(); ++i) EXPECT_DOUBLE_EQ(scores[i], i % 5 == 0 ? 0.0 : i / 100.0) << i;

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto& first = requests[0].body;
  EXPECT_EQ(first["state"]["about"],
            "The transcript of a video, in consecutive sections split at pauses. We're choosing YouTube chapters.");
  ASSERT_EQ(first["state"]["sections"].size(), 25u);
  EXPECT_EQ(first["state"]["sections"][3], std::string(900, 'x'));
  // Text is cut at 900 characters, not bytes. The 899 letters and one whole é remain, and the
  // two-byte é isn't split into invalid UTF-8.
  EXPECT_EQ(first["state"]["sections"][4], std::string(899, 'y') + "\u00e9");
  EXPECT_EQ(requests[0].questionKeys().size(), 24u);
  EXPECT_EQ(first["questions"]["b2"]["instructions"], question(2, 3));
  EXPECT_EQ(first["questions"]["b2"]["type"], "noul");
  EXPECT_EQ(first["questions"]["b23"]["instructions"], question(23, 24));

  const auto& second = requests[1].body;
  // Section 24 closes the first request and opens this one, because boundary 24 can't be judged
  // without it.
  EXPECT_EQ(second["state"]["sections"], (nlohmann::json{"words of section 24", "words of section 25"}));
  EXPECT_EQ(requests[1].questionKeys(), (std::vector<std::string>{"b24"}));
  // The key keeps the number across the whole video, which puts the score in the right place,
  // while the wording counts from 0 again.
  EXPECT_EQ(second["questions"]["b24"]["instructions"], question(0, 1));
  EXPECT_EQ(service.mostAtOnce(), 1) << "requests go one after another";
}

TEST(TopicChanges, AFailedRequestEndsTheScoringWithItsError) {
  FakeDecisionService service;
  service.script([](const testing::DecisionRequest&, int index) {
    testing::DecisionReply reply;
    if (index == 0) {
      // Only b0 of this request's 24 questions is answered. The missing ones don't stop the
      // scoring, so the second request is still sent.
      reply.body = R"({"answers": {"b0": {"type": "noul", "noul": 0.9}}})";
    } else {
      reply.status = 401;
      reply.body = R"({"error": "bad key"})";
    }
    return reply;
  });
  EXPECT_THROW(runTask(ProjectWriter::topicChangeScores(sectionsOf(30), clientAt(service))), std::exception);
  // 30 sections have 29 boundaries and need two requests, of 24 and 5 questions. A count of two
  // therefore also shows that the refused one wasn't sent again.
  EXPECT_EQ(service.requests().size(), 2u) << "nothing is asked after the failure";
}

}  // namespace
}  // namespace brevanto
