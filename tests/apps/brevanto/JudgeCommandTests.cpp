// brevanto retakes and brevanto highlights on a small talk with a retake, against a
// scripted decision service, and without one.
#include <gtest/gtest.h>

#include "RunProgram.h"
#include "compositor/ProjectFixtures.h"
#include "model/transcript/Transcript.h"
#include "support/FakeDecisionService.h"
#include "support/Timelines.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::FakeDecisionService;

// Settings of its own and no keyring.
class JudgeCommands : public testing::CommandTest {
 protected:
  // Each call starts a new process, but they all share the folders under dir, so what one run
  // saves there the next one finds: a `decisions use` call holds for the later calls of the same
  // test. The bus address names a path under dir where this fixture sets up no bus.
  testing::ProgramRun brevanto(std::vector<std::string> args) const {
    args.insert(args.begin(), BV_PROGRAM);
    const std::map<std::string, std::string> environment{
        {"XDG_CONFIG_HOME", (dir / "config").string()},
        {"XDG_DATA_HOME", (dir / "data").string()},
        {"HOME", dir.string()},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()}};
    return testing::StartedProgram(args, environment, {}).wait(std::chrono::minutes(2));
  }

  // Six sentences of a minute's talk, the first said again in the second.
  fs::path talk() const {
    const fs::path folder = dir / "Shelf.brevn";
    const Manifest m =
        testing::takeManifest(160, 90, {ProjectBundle::Track::screen, ProjectBundle::Track::microphone}, 60);
    // One segment from 0 to 60000 ms keeps the whole 60 s take, so no word below falls in a cut.
    testing::writeProject(folder, m, testing::plainEdit(m, {testing::seg("s1", 0, 60000)}));
    const std::vector<std::string> sentences{"so today we build a shelf.",
                                             "so today we build a bookshelf from pine boards.",
                                             "first you measure the wall twice with a tape.",
                                             "then you cut every board to the same length.",
                                             "sand the edges until they feel smooth.",
                                             "that is the whole trick."};
    Transcript t;
    t.locale = "en-US";
    // Words start 400 ms apart and last 350 ms; a sentence's end adds 1500 ms. The first sentence
    // has six words, from 500 to 2850 ms, and the second starts at 4400. The last word ends at
    // 25950 ms, well inside the take.
    double at = 500;
    for (const auto& sentence : sentences) {
      std::size_t from = 0;
      while (from < sentence.size()) {
        // For the last word find gives npos, which min turns into the sentence's size; from then
        // passes the size and the loop ends.
        const std::size_t end = std::min(sentence.find(' ', from), sentence.size());
        t.words.push_back(Word{sentence.substr(from, end - from), at, at + 350, std::nullopt, std::nullopt});
        at += 400;
        from = end + 1;
      }
      at += 1500;
    }
    t.save(folder);
    return folder;
  }
};

TEST_F(JudgeCommands, RetakesAndHighlightsComeFromTheDecisionModel) {
  const fs::path project = talk();
  // This run must come before `decisions use`, whose settings would stay for it.
  const auto none = brevanto({"retakes", project.string()});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("No decision model is set up"), std::string::npos) << none.err;

  FakeDecisionService service;
  // Keys count sentences from 0: "r0-1" pairs the first two, and "c2-5" runs from "first you
  // measure" to the end. Every hook gets the same 2, so the clarity of 3 against 1 is what puts
  // "c2-5" first.
  service.script(FakeDecisionService::answering([](const std::string& key, const nlohmann::json&) -> nlohmann::json {
    if (key == "r0-1") return {{"type", "noul"}, {"noul", 0.9}};
    if (key[0] == 'f') return {{"type", "noul"}, {"noul", 0.1}};
    if (key[0] == 'c') return {{"type", "score"}, {"score", key == "c2-5" ? 3 : 1}};
    if (key[0] == 'h') return {{"type", "score"}, {"score", 2}};
    return nullptr;  // no payoff rated
  }));
  ASSERT_EQ(brevanto({"decisions", "use", "teyo", "--endpoint", service.address()}).status, 0);

  const auto retakes = brevanto({"retakes", project.string()});
  ASSERT_EQ(retakes.status, 0) << retakes.err;
  EXPECT_NE(retakes.out.find("retake      0.90  \"so today we build a shelf.\""), std::string::npos) << retakes.out;
  EXPECT_NE(retakes.out.find("falseStart  0.10"), std::string::npos) << retakes.out;
  // Counted before highlights runs, since its own requests would add to the number.
  EXPECT_EQ(service.requests().size(), 1u) << "six sentences are one window";

  const auto best = brevanto({"highlights", project.string(), "--count", "1"});
  ASSERT_EQ(best.status, 0) << best.err;
  EXPECT_EQ(std::count(best.out.begin(), best.out.end(), '\n'), 1) << best.out;
  // The scripted ratings come back as thirds: hook 2 of 3 is 0.67, clarity 3 of 3 is 1.00, and the
  // unrated payoff counts as 0.00.
  EXPECT_NE(best.out.find("score 0.55  hook 0.67  clarity 1.00  payoff 0.00  \"first you measure the wall"),
            std::string::npos)
      << best.out;
  // A model is set up by now, so status 2 here comes from the negative count.
  EXPECT_EQ(brevanto({"highlights", project.string(), "--count", "-1"}).status, 2);
}

}  // namespace
}  // namespace brevanto
