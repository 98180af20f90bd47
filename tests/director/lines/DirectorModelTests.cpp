// Planning shoots with their lines written by the person's model behind the
// stand-in: what is saved when the model writes, refuses the key, answers garbage or
// is called off; planning again under an id; given lines; writing lines again while
// the plan is changed meanwhile; and the list of saved plans.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <mutex>

#include "LinesTesting.h"
#include "foundation/Files.h"

namespace brevanto {
namespace {

using testing::awaited;
using testing::SseFixture;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

ShootAnswers acme() {
  ShootAnswers a;
  a.product = "Acme";
  a.url = "acme.dev";
  return a;
}

// The log lines of one category while it lives.
class LogCatch {
 public:
  // The category is set and the old lines cleared before the handler goes in, so the first message
  // already meets the right filter. The state is static because Qt takes a plain function with no
  // object attached; for that reason only one LogCatch may live at a time.
  explicit LogCatch(std::string category) {
    std::lock_guard lock(mutex());
    category_() = std::move(category);
    lines().clear();
    previous_ = qInstallMessageHandler(&LogCatch::handle);
  }
  // Puts back the handler that was there before. Until then messages do not reach it, since handle
  // keeps the matching ones and drops the rest.
  ~LogCatch() { qInstallMessageHandler(previous_); }
  // Returns a copy made under the lock, so the caller can read it while other threads go on
  // logging.
  static std::vector<std::string> caught() {
    std::lock_guard lock(mutex());
    return lines();
  }

 private:
  static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
    std::lock_guard lock(mutex());
    // The dot makes the match a whole last part: "x.app" counts as app, "x.webapp" does not. The
    // category pointer may be null and is tested first.
    if (context.category && std::string(context.category).ends_with("." + category_()))
      lines().push_back(message.toStdString());
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::string& category_() {
    static std::string c;
    return c;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  QtMessageHandler previous_;
};

SseFixture refusedKey() {
  SseFixture f;
  f.status = 401;
  f.headers = {{"Content-Type", "application/json"}};
  f.body = R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})";
  return f;
}

// An answer that takes about a second to come.
SseFixture slowAnswer() {
  SseFixture f = SseFixture::chatAnswer(testing::writtenAnswer());
  f.stallAt = 10;
  // The pause is far longer than the 200 and 300 ms timers in the tests below, so those fire while
  // the answer is still under way.
  f.stall = 1500ms;
  return f;
}

TEST(DirectorPlanning, TheModelsLinesAreSavedAndListed) {
  testing::LinesWorld world;
  // The answer comes wrapped in a Markdown code fence, which must not stop the lines from being
  // read.
  world.server.script({SseFixture::chatAnswer("```json\n" + testing::writtenAnswer() + "\n```")});
  const auto model = world.model();
  int changes = 0;
  QObject::connect(model.get(), &DirectorModel::shootsChanged, [&] { ++changes; });
  LogCatch app("app");
  const Shoot saved =
      awaited(model->plan("yc-launch", acme(), std::nullopt, DirectorModel::ModelLines{}, std::nullopt));
  // No id was given, so one is drawn: eight lowercase hex digits.
  EXPECT_EQ(saved.id.size(), 8u);
  EXPECT_EQ(saved.id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(saved.linesBy, "house-model");
  EXPECT_EQ(saved.note, "Assumed a small team.");
  EXPECT_EQ(saved.shots[0].lines, "Hi, I'm Ada. This is Acme.");
  EXPECT_EQ(saved.beats[2].graphic->vars.at("items"), "Cuts\nCaptions");
  // The returned shoot, the listed one and the one on disk must all be equal, and a single plan
  // announces a single change.
  ASSERT_EQ(model->shoots().size(), 1u);
  EXPECT_EQ(model->shoots()[0], saved);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(*Shoot::load(Shoot::fileURL(saved.id, world.folder)), saved);
  EXPECT_EQ(world.server.requests().at(0).header("authorization"), std::string("Bearer ") + testing::kLinesKey);
  ASSERT_EQ(LogCatch::caught().size(), 1u);
  EXPECT_EQ(LogCatch::caught()[0], "Planned shoot " + saved.id + ": yc-launch, 9 shots") << "the format, not the title";
  EXPECT_EQ(model->shoot(saved.id), saved);
}

TEST(DirectorPlanning, ARefusedKeyOrGarbageSavesThePlanWithoutLinesAndSaysWhy) {
  const struct Case {
    const char* name;
    SseFixture answer;
    const char* note;
  } cases[] = {
      {"refused key", refusedKey(),
       "Lines not written: the saved API key was refused. Add a working key in Settings \u203A AI, or write the "
       "lines here."},
      {"garbage", SseFixture::chatAnswer("I can't help with that."),
       "Lines not written: The lines came back unreadable: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LinesWorld world;
    world.server.script({c.answer});
    const auto model = world.model();
    LogCatch ai("ai");
    // A failure of the writer does not fail the plan: it comes back saved, with the reason in its
    // note and no linesBy. writeLines differs and throws.
    const Shoot saved = awaited(model->plan("walk-talk", acme(), std::nullopt, DirectorModel::ModelLines{}, "w1"));
    ASSERT_TRUE(saved.note);
    // Only the start is compared, because after "unreadable: " comes a detail that varies with the
    // answer.
    EXPECT_TRUE(saved.note->starts_with(c.note)) << *saved.note;
    EXPECT_FALSE(saved.linesBy);
    EXPECT_TRUE(saved.shots[0].lines.empty());
    EXPECT_TRUE(Shoot::load(Shoot::fileURL("w1", world.folder)));
    ASSERT_EQ(LogCatch::caught().size(), 1u);
    EXPECT_TRUE(LogCatch::caught()[0].starts_with("Shoot lines failed: ")) << LogCatch::caught()[0];
    if (std::string(c.name) == "refused key") {
      // The provider's own words go to the log, while the note has the readable sentence; the key
      // may appear in neither the log line nor its quoted error.
      EXPECT_NE(LogCatch::caught()[0].find("authentication_error"), std::string::npos) << "the raw error";
      EXPECT_EQ(LogCatch::caught()[0].find(testing::kLinesKey), std::string::npos) << "never the key";
    }
  }
}

TEST(DirectorPlanning, CallingItOffSavesNothing) {
  testing::LinesWorld world;
  world.server.script({slowAnswer()});
  const auto model = world.model();
  std::stop_source stop;
  // The timer needs a running event loop, so it fires while awaited is waiting for the plan, in
  // the middle of the stalled answer.
  QTimer::singleShot(200, [&] { stop.request_stop(); });
  EXPECT_THROW(
      awaited(model->plan("yc-launch", acme(), std::nullopt, DirectorModel::ModelLines{}, "c1", stop.get_token())),
      ShootWriter::Cancelled);
  EXPECT_FALSE(fs::exists(world.folder / "c1.json"));
  EXPECT_TRUE(model->shoots().empty());
}

TEST(DirectorPlanning, PlanningAgainKeepsTheCoachAsStoredWhenSaving) {
  testing::LinesWorld world;
  // The single scripted answer is meant for the second plan; the first is made with NoLines and
  // leaves it unused.
  world.server.script({slowAnswer()});
  const auto model = world.model();
  Shoot first = awaited(model->plan("yc-launch", acme(), std::nullopt, DirectorModel::NoLines{}, "again"));
  first.shots[0].takes.push_back({.project = "/takes/a.brevn", .number = 1});
  first.coach = ShootCoach::fromJson(parseJson(R"({"date":"2026-04-01","gearTicks":["tripod"]})"));
  first.save(world.folder);
  // The take and the coach were saved straight to disk, so the model's list has to be read again
  // to know them.
  model->reload();

  // The person picks a day while the model writes; the new plan keeps that day.
  QTimer::singleShot(300, [&] {
    Shoot meanwhile = *Shoot::load(Shoot::fileURL("again", world.folder));
    meanwhile.coach = ShootCoach::fromJson(parseJson(R"({"date":"2026-05-02","gearTicks":["tripod","lav"]})"));
    meanwhile.save(world.folder);
  });
  ShootAnswers b = acme();
  b.drone = "own";
  const Shoot again = awaited(model->plan("yc-launch", b, std::nullopt, DirectorModel::ModelLines{}, "again"));
  ASSERT_TRUE(again.coach);
  EXPECT_EQ(again.coach->date, "2026-05-02");
  EXPECT_TRUE(std::ranges::all_of(again.shots, [](const ShootShot& x) { return x.takes.empty(); }))
      << "the shots and takes are the new plan's";
  // With acme() alone s01 is the first shot. The drone answer puts an opener before it, so s01
  // moves to index 1.
  EXPECT_EQ(again.shots[0].id, "d-opener");
  EXPECT_EQ(again.shots[1].id, "s01");
  // Planning under an id already in the list replaces that entry rather than adding a second.
  EXPECT_EQ(model->shoots().size(), 1u);

  const Shoot fresh = awaited(model->plan("yc-launch", acme(), std::nullopt, DirectorModel::NoLines{}, "fresh"));
  EXPECT_FALSE(fresh.coach) << "an id no shoot has";
}

TEST(DirectorPlanning, GivenLinesAreTheAgentsAndRefusalsSaveNothing) {
  testing::LinesWorld world;
  const auto model = world.model();
  DirectorModel::GivenLines given;
  given.lines = {{"s01", " Hello. "}};
  // Graphics are keyed by the index of their beat, so the 2 here fills beats[2]; lines are keyed
  // by shot id.
  given.graphics = {{2, {{"items", "One\nTwo"}}}};
  const Shoot s = awaited(model->plan("yc-launch", acme(), std::nullopt, given, "g1"));
  EXPECT_EQ(s.linesBy, "agent");
  EXPECT_EQ(s.note, std::nullopt);
  // Given lines are trimmed when planning, unlike lines set through editShot, which keep their
  // spaces.
  EXPECT_EQ(s.shots[0].lines, "Hello.");
  EXPECT_EQ(s.beats[2].graphic->vars.at("items"), "One\nTwo");
  // Given lines with nothing in them count as no lines, so no writer is recorded.
  const Shoot empty = awaited(model->plan("yc-launch", acme(), std::nullopt, DirectorModel::GivenLines{}, "g2"));
  EXPECT_EQ(empty.linesBy, std::nullopt);
  EXPECT_TRUE(world.server.requests().empty()) << "no model asked";

  EXPECT_THROW(awaited(model->plan("tutorial", acme(), std::nullopt, DirectorModel::NoLines{}, "g3")),
               Shoot::PlanError);
  // The id becomes a file name, so one with path parts is refused; otherwise the plan would land
  // beside the folder, where the check below looks.
  EXPECT_THROW(awaited(model->plan("yc-launch", acme(), std::nullopt, DirectorModel::NoLines{}, "../out")), Error);
  EXPECT_FALSE(fs::exists(world.folder / "g3.json"));
  EXPECT_FALSE(fs::exists(world.folder.parent_path() / "out.json"));
  // Only g1 and g2 are listed; the two refused plans left neither a file nor an entry.
  EXPECT_EQ(model->shoots().size(), 2u);
}

TEST(DirectorPlanning, WritingAgainKeepsWhatWasSavedMeanwhile) {
  testing::LinesWorld world;
  world.server.script({slowAnswer()});
  const auto model = world.model();
  awaited(model->plan("yc-launch", acme(), std::nullopt, DirectorModel::NoLines{}, "re"));
  // Adds a take and a status to the stored shoot while the lines are being written. writeLines
  // must put its lines into the shoot as it stands on disk at the end; saving the copy it started
  // from would lose both.
  QTimer::singleShot(300, [&] {
    Shoot meanwhile = *Shoot::load(Shoot::fileURL("re", world.folder));
    meanwhile.shots[3].takes.push_back({.project = "/takes/t.brevn", .number = 1});
    meanwhile.shots[3].status = ShootShot::Status::recorded;
    meanwhile.save(world.folder);
  });
  const Shoot written = awaited(model->writeLines("re"));
  EXPECT_EQ(written.shots[0].lines, "Hi, I'm Ada. This is Acme.");
  EXPECT_EQ(written.linesBy, "house-model");
  ASSERT_EQ(written.shots[3].takes.size(), 1u) << "the take filmed meanwhile stays";
  EXPECT_EQ(written.shots[3].status, ShootShot::Status::recorded);

  try {
    awaited(model->writeLines("missing"));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "No shoot missing; see list_shoot.");
  }
  world.server.script({refusedKey()});
  // The raw text is kept, so even a rewrite with equal content but other formatting would show.
  const std::string before = readFile(Shoot::fileURL("re", world.folder));
  EXPECT_THROW(awaited(model->writeLines("re")), LLMError) << "the writer's failure as it is";
  EXPECT_EQ(readFile(Shoot::fileURL("re", world.folder)), before) << "the stored shoot untouched";
}

TEST(DirectorPlanning, LookupsAndTheFailureSentence) {
  testing::LinesWorld world;
  const auto model = world.model();
  // Built and saved without the model, whose list therefore does not know it. shoot still finds it
  // by its file, while shoots stays as last read.
  Shoot outside = Shoot::plan("testimonial", acme(), nullptr, "outside");
  outside.save(world.folder);
  EXPECT_TRUE(model->shoot("outside")) << "a plan saved after the list was read";
  EXPECT_TRUE(model->shoots().empty()) << "and not added to the list";
  // Neither an id with path parts nor an empty one finds a shoot.
  EXPECT_FALSE(model->shoot("../Shoots/outside"));
  EXPECT_FALSE(model->shoot(""));
  // A 401 in the error text is turned into advice about the key; an error without it keeps its own
  // words.
  EXPECT_EQ(DirectorModel::linesFailureMessage(Error("Provider error (401): nope")),
            "the saved API key was refused. Add a working key in Settings \u203A AI, or write the lines here.");
  EXPECT_EQ(DirectorModel::linesFailureMessage(Error("Timed out.")), "Timed out.");
  // A new id is drawn again while its file exists.
  std::vector<std::string> draws{"0ABCDEF1-2222", "0abcdef1-3333", "99999999-0000"};
  model->setIDSource([&] {
    // Copied before the erase, which would otherwise destroy or overwrite the string being
    // returned.
    const std::string next = draws.front();
    draws.erase(draws.begin());
    return next;
  });
  const Shoot first = awaited(model->plan("yc-launch", acme(), std::nullopt, DirectorModel::NoLines{}, std::nullopt));
  EXPECT_EQ(first.id, "0abcdef1");
  const Shoot second = awaited(model->plan("walk-talk", acme(), std::nullopt, DirectorModel::NoLines{}, std::nullopt));
  EXPECT_EQ(second.id, "99999999") << "not over the first plan";
  // The first plan's file must still hold its own format, not the walk-talk plan made after it.
  EXPECT_EQ(Shoot::load(Shoot::fileURL("0abcdef1", world.folder))->formatID, "yc-launch");
}

}  // namespace
}  // namespace brevanto
