// decision_model, find_retakes and cut_retakes through the registry's dispatch, on
// settings and keys of the test's own, with a scripted decision service in place of
// the decision model and a take that says its first line twice.
#include <gtest/gtest.h>

#include <QSettings>
#include <QUndoStack>

#include "ToolsFixture.h"
#include "compositor/ProjectFixtures.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "support/FakeDecisionService.h"
#include "support/Words.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::FakeDecisionService;
using Track = ProjectBundle::Track;

// One answer in the service's JSON form. The probability is passed on unchecked, so a test can
// also send a faulty one such as 1.7.
nlohmann::json noul(double p) { return {{"type", "noul"}, {"noul", p}}; }

// Sentences of the given texts from 1 s, each word 200 ms, a second between sentences.
Transcript spoken(const std::vector<std::string>& sentences) {
  Transcript t;
  t.locale = "en-US";
  // For kTwice, five words of 200 ms run from 1.0 to 2.0 s and the pause brings sentence 1 to 3.0
  // s; its six words end at 4.2 s, and the next pause puts sentence 2 at 5.2 s.
  t.words = testing::spokenSentences(sentences, 1000);
  return t;
}

// The first line said twice, then a last one: sentences 0 (from 1.0 s), 1 (from 3.0 s)
// and 2 (from 5.2 s).
const std::vector<std::string> kTwice{"so today we bake bread", "so today we bake bread properly",
                                      "that is all for now"};

// Puts a registry whose decision tools read this fixture's settings and secrets in place of the
// base fixture's. What a test writes to either is what the next tool call finds, so the state can
// change between calls without a new registry.
class DecisionTools : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    // An INI file in the test's folder and, below, a secret backend in memory keep the tests away
    // from the settings and keys of whoever runs them.
    settings = std::make_shared<Settings>(
        std::make_unique<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::IniFormat));
    secrets = std::make_unique<SecretStore>(std::make_unique<MemorySecretBackend>(), *settings);
    DecisionToolServices services;
    // The tools share ownership of the settings through the captured pointer, while the secret
    // store is fetched through the fixture at the time of the call.
    services.settings = [s = settings] { return s; };
    services.secrets = [this] { return secrets.get(); };
    ToolRegistry::Environment e;
    e.families = toolFamilies(host);
    // Replaces this one family and leaves the others as the host gives them. The services are
    // captured by copy because the builder outlives SetUp.
    e.families["decisionTools"] = [this, services](ToolRegistry&) { return decisionTools(host, services); };
    e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
  }

  // Teyo on the scripted service, which answers the retake of the first line with
  // `retake` and every false start with `falseStart`.
  void judgeWith(double retake, double falseStart) {
    settings->set(decision_settings::provider, QStringLiteral("teyo"));
    settings->set(decision_settings::endpoint, QString::fromStdString(service.address()));
    // The key r0-1 asks whether sentence 1 repeats sentence 0; any other key gets the false-start
    // answer. The two numbers are captured by copy since the service answers after this method has
    // returned.
    service.script(FakeDecisionService::answering([=](const std::string& key, const nlohmann::json&) {
      return key == "r0-1" ? noul(retake) : noul(falseStart);
    }));
  }

  // A 10 s take in the library with the sentences and these kept segments.
  fs::path take(const std::vector<std::string>& sentences, std::vector<Timeline::Segment> segments = {}) {
    // The counter gives each take a folder of its own, so a test that loops over cases never meets
    // the edit an earlier case saved.
    const fs::path folder = dir / "Videos" / "Brevanto" / ("Talk " + std::to_string(++takes) + ".brevn");
    const Manifest m = testing::takeManifest(160, 90, {Track::screen, Track::microphone}, 10);
    // Without segments the whole take is kept as one piece, which is why a count of one segment
    // later means that nothing was cut.
    if (segments.empty()) segments = {testing::seg("s1", 0, 10000)};
    testing::writeProject(folder, m, testing::plainEdit(m, std::move(segments)));
    spoken(sentences).save(folder);
    return folder;
  }

  ToolResult ask(const std::string& tool, const fs::path& project, Json more = Json::object()) {
    Json arguments{{"project", project.string()}};
    // A case written with {} holds a null Json, not an empty object, and update would throw on it.
    // Null therefore counts as no further arguments.
    if (more.is_object()) arguments.update(more);
    return call(tool, std::move(arguments), ToolCallContext::agent("tester", false));
  }

  std::shared_ptr<Settings> settings;
  // Built on the settings and declared after them, so it is destroyed first.
  std::unique_ptr<SecretStore> secrets;
  FakeDecisionService service;
  int takes = 0;
};

// The rows run in order on the same settings, and each expects what the earlier ones left behind.
// A row moved or removed changes what the later ones should find.
TEST_F(DecisionTools, TheModelIsChosenArgumentByArgumentAndReportedWithoutKeys) {
  struct Case {
    std::string name;
    Json arguments;
    std::string failure = {};  // empty: it answers
    // What the settings hold after the call, also after a refused one.
    std::string provider = {}, mirnModel = {}, endpoint = {};
    bool ready = false;
    std::string missing = {};
  };
  // For example, the third row stores mirn before its account is refused, so the next rows are
  // answered by mirn without naming a provider. The size then goes from mirn-flash to mirn and
  // stays there through the teyo rows.
  const std::vector<Case> cases{
      {"no arguments only report", {}, "", "ozi", "", "", false, "a Varnex key in Settings \u203A AI"},
      {"a capital letter is no provider", {{"provider", "Ozi"}}, "`provider` is ozi, mirn or teyo.", "ozi"},
      {"the provider stays switched when the account fails",
       {{"provider", "mirn"}, {"mirn_account", "ab-12"}},
       "A Cloudflare account ID is letters and digits.",
       "mirn"},
      {"a size in capitals is the small one",
       {{"mirn_model", "MIRN"}, {"mirn_account", " ab12\u00E9 "}},
       "",
       "mirn",
       "mirn-flash",
       "",
       false,
       "a Cloudflare account ID and Workers AI token in Settings \u203A AI"},
      {"mirn exactly is the large one",
       {{"mirn_model", "mirn"}},
       "",
       "mirn",
       "mirn",
       "",
       false,
       "a Cloudflare account ID and Workers AI token in Settings \u203A AI"},
      {"ftp is no server",
       {{"teyo_endpoint", "ftp://127.0.0.1/v1/firstkeel"}},
       "`teyo_endpoint` is an http(s) URL.",
       "mirn",
       "mirn"},
      {"nor HTTP in capitals",
       {{"teyo_endpoint", "HTTP://127.0.0.1/v1/firstkeel"}},
       "`teyo_endpoint` is an http(s) URL.",
       "mirn",
       "mirn"},
      {"teyo without an endpoint uses this computer's", {{"provider", "teyo"}}, "", "teyo", "mirn", "", true, ""},
      {"a stored address is kept as given",
       {{"teyo_endpoint", " http://127.0.0.1:9/v1/firstkeel "}},
       "",
       "teyo",
       "mirn",
       "http://127.0.0.1:9/v1/firstkeel",
       true,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult result = call("decision_model", c.arguments);
    if (!c.failure.empty()) {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.text, c.failure);
    } else {
      // An assertion that ends the test, because the structured report is dereferenced next.
      ASSERT_TRUE(result.ok) << result.text;
      const Json& report = *result.structured;
      EXPECT_EQ(report.at("provider"), c.provider);
      EXPECT_EQ(report.at("ready"), c.ready);
      EXPECT_EQ(report.at("missing"), c.missing);
      EXPECT_EQ(report.at("can_see_images"), false) << "never teyo, never when not ready";
      EXPECT_EQ(report.at("can_locate"), false);
      if (!c.ready) {
        EXPECT_EQ(report.at("model"), "");
      }
    }
    // The fallback ozi covers the first rows, where no provider has been stored yet.
    EXPECT_EQ(settings->text(decision_settings::provider, "ozi"), c.provider);
    EXPECT_EQ(settings->text(decision_settings::mirnModel, ""), c.mirnModel);
    // Compared only where the row names an address; the other rows leave it out.
    if (!c.endpoint.empty()) {
      EXPECT_EQ(settings->text(decision_settings::endpoint, ""), c.endpoint);
    }
  }
  // Stored by the fourth row. The refused ab-12 of the row before did not get in, and the later
  // rows did not touch it.
  EXPECT_EQ(settings->text(decision_settings::mirnAccount, ""), "ab12\u00E9") << "letters of any script, trimmed";

  // A stored address that does not parse: teyo is not ready.
  settings->set(decision_settings::endpoint, QStringLiteral("not an address"));
  // The bad address went straight into the settings since the tool would have refused it. The
  // report names what is missing and gives an empty endpoint instead of repeating the bad text.
  const ToolResult broken = call("decision_model", Json::object());
  EXPECT_EQ(broken.structured->at("ready"), false);
  EXPECT_EQ(broken.structured->at("missing"), "a valid server address");
  EXPECT_EQ(broken.structured->at("endpoint"), "");

  // Ozi with its key: ready, sees images and locates; the key is never in the answer.
  secrets->set(std::string("vx-secret-123"), secret_keys::varnexApiKey);
  // The same provider lacked its key in the first row; with the key stored, the model is ready and
  // both image abilities turn on.
  const ToolResult ozi = call("decision_model", {{"provider", "ozi"}});
  ASSERT_TRUE(ozi.ok) << ozi.text;
  EXPECT_EQ(ozi.structured->at("ready"), true);
  EXPECT_EQ(ozi.structured->at("can_see_images"), true);
  EXPECT_EQ(ozi.structured->at("can_locate"), true);
  EXPECT_EQ(ozi.text.find("vx-secret-123"), std::string::npos);
}

TEST_F(DecisionTools, DecisionModelIsOnlyForThisComputer) {
  // The last argument marks the agent as coming from afar. The empty fallback below shows that the
  // provider was not stored, unlike the refusals above that come after a setting has been written.
  const ToolResult remote = call("decision_model", {{"provider", "teyo"}}, ToolCallContext::agent("far", true));
  EXPECT_FALSE(remote.ok);
  EXPECT_EQ(settings->text(decision_settings::provider, ""), "");
}

// Nothing is set up here, so the provider falls back to ozi, which has no key. The take itself is
// sound and has a retake in it, so the refusal can only be about the model.
TEST_F(DecisionTools, WithoutAModelNeitherRetakeToolLooksAtTheProject) {
  const fs::path project = take(kTwice);
  for (const char* tool : {"find_retakes", "cut_retakes"}) {
    SCOPED_TRACE(tool);
    const ToolResult result = ask(tool, project);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text,
              "Finding retakes without a script needs a decision model: set up Ozi, Mirn or Teyo in Brevanto "
              "Settings \u203A AI.");
  }
  EXPECT_TRUE(service.requests().empty());
}

// The retake's 0.875 is reported as 0.88, to two decimals, and 1.7 comes back as no more than 1.
// The retake cut runs from the start of sentence 0 to the start of sentence 1, so the pause
// between them goes too.
TEST_F(DecisionTools, FindListsEveryJudgedCutRoundedAndChangesNothing) {
  judgeWith(0.875, 1.7);  // a faulty service's false-start answer is held to 1
  const fs::path project = take(kTwice);
  const EditDocument before = savedEdit(project);
  const ToolResult found = ask("find_retakes", project);
  ASSERT_TRUE(found.ok) << found.text;
  const Json& cuts = found.structured->at("cuts");
  ASSERT_EQ(cuts.size(), 3u) << cuts.dump();
  EXPECT_EQ(cuts[0], (Json{{"kind", "retake"},
                           {"fromSeconds", 1.0},
                           {"toSeconds", 3.0},
                           {"text", "so today we bake bread."},
                           {"probability", 0.88}}));
  for (const auto& cut : cuts) {
    EXPECT_GE(cut.at("probability").get<double>(), 0.0);
    EXPECT_LE(cut.at("probability").get<double>(), 1.0);
  }
  // Finding only reports: the saved edit must equal the one read before the call.
  EXPECT_EQ(savedEdit(project), before);
}

TEST_F(DecisionTools, CutRetakesThresholdsAndKindsDecideWhatIsCut) {
  struct Case {
    std::string name;
    double retake, falseStart;
    Json arguments;
    std::string emptyText;  // empty: the retake is cut
  };
  // The threshold is 0.75 unless a number is given, and a number is held between 0.5 and 0.95. So
  // 0.3 becomes 0.5 and lets 0.6 through, while 0.99 becomes 0.95 and stops 0.9. In floating point
  // 0.57 times 100 falls just under 57, so the percentage has to be rounded, not cut off.
  const std::vector<Case> cases{
      {"the default threshold cuts a sure retake", 0.8, 0, {}, ""},
      {"0.3 is held to 0.5", 0.6, 0, {{"min_probability", 0.3}}, ""},
      {"0.99 is held to 0.95", 0.9, 0, {{"min_probability", 0.99}}, "No retakes or false starts left to cut at 95 %."},
      {"a threshold as text is the default",
       0.6,
       0,
       {{"min_probability", "0.3"}},
       "No retakes or false starts left to cut at 75 %."},
      {"0.57 shows as 57 %", 0.5, 0, {{"min_probability", 0.57}}, "No retakes or false starts left to cut at 57 %."},
      {"false starts left out leave nothing",
       0,
       0.9,
       {{"false_starts", false}},
       "No retakes or false starts left to cut at 75 %."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    judgeWith(c.retake, c.falseStart);
    const fs::path project = take(kTwice);
    const ToolResult result = ask("cut_retakes", project, c.arguments);
    ASSERT_TRUE(result.ok) << result.text;
    // Nothing to cut is still a success; the text gives the threshold that was used, after it was
    // held to its range.
    if (!c.emptyText.empty()) {
      EXPECT_EQ(result.text, c.emptyText);
      EXPECT_EQ(savedEdit(project).timeline.segments.size(), 1u);
      continue;
    }
    ASSERT_TRUE(result.structured->contains("cut")) << result.text;
    EXPECT_EQ(result.structured->at("applied"), 1);
    EXPECT_EQ(result.structured->at("cut").size(), 1u);
    EXPECT_EQ(result.structured->at("cut")[0].at("kind"), "retake");
    // Both retake values that are cut have at most two decimals, so rounding leaves them equal.
    EXPECT_EQ(result.structured->at("cut")[0].at("probability"), c.retake);
    // No kept segment may overlap 1.2 to 3.0 s. Pieces of 0 to 1000 and 3000 to 10000 ms pass, the
    // uncut 0 to 10000 ms fails, and the cut may begin up to 200 ms into the first sentence.
    for (const auto& s : savedEdit(project).timeline.segments)
      EXPECT_FALSE(s.sourceStartMs < 3000 && s.sourceEndMs > 1200) << "the first attempt still plays";
  }
}

TEST_F(DecisionTools, AStretchCutByHandIsListedButNotCutAgain) {
  judgeWith(0.9, 0);
  // The gap from 1.0 to 3.2 s already covers the whole retake from 1.0 to 3.0 s. Its 0.9 is above
  // the threshold of 0.75, so only the earlier cut by hand can keep it from being cut.
  const fs::path project = take(kTwice, {testing::seg("s1", 0, 1000), testing::seg("s2", 3200, 10000)});
  const ToolResult found = ask("find_retakes", project);
  ASSERT_TRUE(found.ok) << found.text;
  EXPECT_EQ(found.structured->at("cuts")[0].at("kind"), "retake");
  const ToolResult cut = ask("cut_retakes", project);
  ASSERT_TRUE(cut.ok) << cut.text;
  EXPECT_EQ(cut.text, "No retakes or false starts left to cut at 75 %.");
}

TEST_F(DecisionTools, CutsAreOneUndoStepInTheOpenEditor) {
  judgeWith(0.9, 0.9);
  const fs::path project = take(kTwice);
  QUndoStack undo;
  // The stack is declared before the editor and so outlives it.
  const auto editor = openedEditor(project, undo);
  const auto before = editor->document()->timeline.segments;
  const ToolResult result = ask("cut_retakes", project);
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_GE(result.structured->at("cut").size(), 2u) << "the retake and a false start";
  // At least two stretches were cut, yet the stack holds one step, so a single undo must bring
  // back all the segments.
  EXPECT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.undoText(), "Cut Retakes");
  EXPECT_NE(editor->document()->timeline.segments, before);
  undo.undo();
  EXPECT_EQ(editor->document()->timeline.segments, before);
}

}  // namespace
}  // namespace brevanto
