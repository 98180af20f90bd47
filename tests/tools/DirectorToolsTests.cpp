// The Director's planning tools on a Shoots folder of the test's own: formats and
// the questionnaire, plans made from the answers with each answer normalised or
// refused (nothing saved on a refusal), shots changed and read back, the records
// the tools answer with, and the lookup that reads the folder on every call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

#include <QImage>

#include "DirectorToolsFixture.h"
#include "tools/DirectorTools.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

// Calls the planning tools by name through answer() and refusal(), which act as the person, and
// checks both what a tool says and what it leaves in the test's Shoots folder. plan() supplies a
// base set of arguments that a test overrides, and the plan it saves is what the later list and
// update calls work on. The disk is checked through savedFiles() or the JSON files themselves, the
// list the windows use through the fixture's model. Tests that name "latest", or name no shoot,
// depend on which plans were made or stamped before that call.
class DirectorTools : public DirectorToolsTest {
 protected:
  // A plan of the YC launch with nobody writing lines.
  Json plan(Json extra = Json::object()) {
    Json arguments{{"format", "yc-launch"}, {"product", "Acme"}, {"write", "none"}};
    // update() overwrites keys that are already there, so a test can replace a default as well as
    // add to it: passing write as "None" takes the place of "none".
    arguments.update(extra);
    return answer("plan_shoot", std::move(arguments));
  }
  std::size_t savedFiles() const {
    // The folder may not exist until a plan has been saved, and iterating a missing one would
    // throw, so that counts as zero. Entries are counted at the top level only, whatever their
    // names.
    std::error_code error;
    if (!fs::exists(folder, error)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }
  fs::path picture(const std::string& name, const char* format = "PNG") {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    const fs::path file = dir / name;
    // The encoding is passed explicitly, so the file's bytes don't depend on how its name is
    // spelled, as with "Logo.PNG".
    EXPECT_TRUE(image.save(QString::fromStdString(file.string()), format));
    return file;
  }
  fs::path textFile(const std::string& name, const std::string& text) {
    const fs::path file = dir / name;
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before the path is returned.
    std::ofstream(file) << text;
    return file;
  }
};

// Returns a reference into the given array, so the array must outlive the result. An unknown id
// gives a null Json, on which contains() is false; a test that expects a key to be absent should
// therefore also check a value the shot does have.
const Json& shotNamed(const Json& shots, const std::string& id) {
  for (const auto& shot : shots)
    if (shot["id"] == id) return shot;
  static const Json none;
  return none;
}

TEST(DirectorRecords, LengthsAreTenthsAndRecordsWithNumbersThatAreNoNumbersAreNull) {
  // Halves round away from zero in both directions: 2.25 is 22.5 tenths, which goes to 23 and so
  // 2.3, and -2.25 goes to -2.3. Rounding halves to even would give 2.2.
  for (const auto& [seconds, want] :
       std::vector<std::pair<double, double>>{{2.25, 2.3}, {2.24, 2.2}, {-2.25, -2.3}, {0.05, 0.1}, {3, 3}})
    EXPECT_DOUBLE_EQ(director::tenths(seconds), want) << seconds;
  GraphicCue cue;
  cue.templateName = "end-card";
  EXPECT_EQ(recordJson(cue)["template"], "end-card");
  // One number that JSON can't hold turns the whole record null, although its template name is
  // still good. The same goes below for a list in which only the second of two heights is
  // infinite.
  cue.atMs = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(recordJson(cue).is_null());
  ShotSpec spec;
  spec.heightM = std::vector<double>{2, std::numeric_limits<double>::infinity()};
  EXPECT_TRUE(recordJson(spec).is_null());
  // An empty list is a valid record and must not be confused with the null that stands for a
  // failed one.
  EXPECT_EQ(recordJson(Json::array()), Json::array());
}

TEST_F(DirectorTools, FormatsAndTheQuestionnaire) {
  // Without an id the length is accepted but not applied: the first format still reports its own
  // 60 seconds below, not 12.
  const Json all = answer("list_formats", Json{{"seconds", 12}});
  std::vector<std::string> ids;
  for (const auto& f : all["formats"]) ids.push_back(f["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"yc-launch", "walk-talk", "couch-interview", "feature-tour",
                                           "problem-solution", "testimonial", "founder-story"}));
  EXPECT_EQ(all["formats"][0]["seconds"], 60);
  EXPECT_EQ(all["grammar"]["sizes"], Json({"ecu", "cu", "mcu", "ms", "mws", "ws", "ews"}));
  EXPECT_EQ(all["grammar"]["cameras"], Json({"A", "B", "W", "S", "G", "D"}));
  EXPECT_EQ(all["grammar"]["movements"].size(), 16u);

  const Json walk = answer("list_formats", Json{{"id", "walk-talk"}});
  const Json scaled = answer("list_formats", Json{{"id", "walk-talk"}, {"seconds", 45.0}});
  EXPECT_EQ(scaled["seconds"], 45.0);
  // Asking for another length leaves the teaser as it was; the beats are what change, as the
  // 90-second request shows.
  EXPECT_EQ(scaled["teaser"], walk["teaser"]);
  EXPECT_FALSE(scaled["beats"].empty());
  const Json longer = answer("list_formats", Json{{"id", "walk-talk"}, {"seconds", 90}});
  EXPECT_NE(longer["beats"], walk["beats"]);
  // Written out in the order list_formats returns them, because the refusal lists the ids in that
  // order. "freestyle" isn't among them and is refused like any unknown id.
  const std::string ids7 =
      "yc-launch, walk-talk, couch-interview, feature-tour, problem-solution, testimonial, founder-story.";
  EXPECT_EQ(refusal("list_formats", Json{{"id", "nothing"}}), "No Director format nothing. Ids: " + ids7);
  EXPECT_EQ(refusal("list_formats", Json{{"id", "freestyle"}}), "No Director format freestyle. Ids: " + ids7);

  Json questions = answer("shoot_questions", Json::object())["questions"];
  // The checks below go by position, so a question added or moved shifts their indexes. ASSERT
  // stops the test here before it reads past a shorter list.
  ASSERT_EQ(questions.size(), 15u);
  EXPECT_EQ(questions[0]["key"], "format");
  EXPECT_EQ(questions[1]["default"], "");
  EXPECT_EQ(questions[14]["key"], "teaser");
  EXPECT_EQ(questions[11]["default"], Json::array({"mac"}));
  EXPECT_EQ(questions[9]["options"], Json({1, 2}));
  CreatorBrand brand;
  brand.name = "Brevity";
  // Set between two calls of the same tool: the second question's default was empty and becomes
  // the brand's name, so preferences are read when the tool is called.
  host.memory.preferences.brand = brand;
  questions = answer("shoot_questions", Json::object())["questions"];
  EXPECT_EQ(questions[1]["default"], "Brevity");
}

TEST_F(DirectorTools, ARefusedPlanSavesNothing) {
  const fs::path pdf = textFile("deck.pdf", "%PDF-1.4\n");
  const fs::path fakePng = textFile("fake.png", "not a picture at all");
  // A real picture's first bytes, then far more than a logo may hold (sparse).
  const fs::path huge = picture("huge.png");
  // The size is one byte over the limit, the smallest that must be refused. The file is made just
  // as the logos accepted in other tests are, so its length is what makes the difference.
  fs::resize_file(huge, director::kLargestImageBytes + 1);
  // Each case has one fault to be named, except the first, where a blank format is reported ahead
  // of an unknown setting. A missing path and a folder get the same sentence; a wrong type, false
  // contents and excess size share another. A backer's logo is held to the same rule as the plan's
  // own.
  const struct Case {
    Json arguments;
    std::string sentence;
  } cases[] = {
      {{{"format", "  "}, {"product", "Acme"}, {"setting", "moon"}}, "Pass `format`."},
      {{{"format", "yc-launch"}, {"setting", "Couch"}},
       "setting is one of couch, office, cafe, street, park, landmark, home."},
      {{{"format", "yc-launch"}, {"drone", "yes"}}, "drone is one of none, own, stock, pilot."},
      {{{"format", "yc-launch"}, {"logo", (dir / "none.png").string()}},
       "No readable file at " + (dir / "none.png").string() + "."},
      {{{"format", "yc-launch"}, {"logo", dir.string()}}, "No readable file at " + dir.string() + "."},
      {{{"format", "yc-launch"}, {"logo", pdf.string()}}, "deck.pdf isn't an image (png, jpg, heic, gif, webp, svg)."},
      {{{"format", "yc-launch"}, {"logo", fakePng.string()}},
       "fake.png isn't an image (png, jpg, heic, gif, webp, svg)."},
      {{{"format", "yc-launch"}, {"logo", huge.string()}}, "huge.png isn't an image (png, jpg, heic, gif, webp, svg)."},
      {{{"format", "yc-launch"}, {"backers", Json::array({{{"name", "Fund"}, {"logo", pdf.string()}}})}},
       "deck.pdf isn't an image (png, jpg, heic, gif, webp, svg)."},
      {{{"format", "walk"}, {"product", "Acme"}, {"write", "none"}},
       "walk isn't a Director format. Formats: yc-launch, walk-talk, couch-interview, feature-tour, "
       "problem-solution, testimonial, founder-story."},
      {{{"format", "yc-launch"}, {"product", " "}, {"write", "none"}},
       "Say what you're launching (the product's name)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    Json arguments = c.arguments;
    // Supplies a product where the case has none, so that its absence can't be the reason for the
    // refusal. The case with a blank product keeps it, since the key is there.
    if (!arguments.contains("product")) arguments["product"] = "Acme";
    EXPECT_EQ(refusal("plan_shoot", arguments), c.sentence);
  }
  // Only some non-empty sentence is required here; refusal() itself checks that the call failed.
  EXPECT_NE(refusal("plan_shoot",
                    Json{{"format", "yc-launch"}, {"product", "Acme"}, {"write", "none"}, {"shoot", "../elsewhere"}}),
            "");
  // A remote agent learns nothing of this computer's files from a logo, real or not.
  const fs::path logo = picture("logo.png");
  for (const Json& arguments : {Json{{"logo", logo.string()}}, Json{{"logo", (dir / "none.png").string()}},
                                Json{{"backers", Json::array({{{"name", "Fund"}, {"logo", logo.string()}}})}}}) {
    // The underscore keeps this variable from hiding the fixture's call(), which is needed two
    // lines down.
    Json call_ = Json{{"format", "yc-launch"}, {"product", "Acme"}, {"write", "none"}};
    call_.update(arguments);
    // Goes through call() directly because refusal() would act as the person. A real file, a
    // missing one and a backer's logo must give the same text, as a difference would tell the
    // caller whether the file exists.
    const ToolResult result = call("plan_shoot", call_, ToolCallContext::agent("test", true));
    EXPECT_FALSE(result.ok) << arguments.dump();
    EXPECT_EQ(result.text, "Remote callers can't hand in logo files; leave out `logo`.");
  }
  // Checked after every refusal above, on disk and in the model, since a plan could reach one
  // without the other.
  EXPECT_EQ(savedFiles(), 0u);
  EXPECT_TRUE(model->shoots().empty());
}

TEST_F(DirectorTools, ThePlansAnswersAreNormalised) {
  const fs::path logo = picture("Logo.PNG");
  const fs::path jpeg = picture("fund.jpeg", "JPEG");
  const char* home = std::getenv("HOME");
  // Copied before HOME is changed, because setenv may invalidate the pointer getenv returned.
  const std::string oldHome = home ? home : "";
  // The home folder becomes the test's own, so "~/Logo.PNG" has to expand to the picture made
  // above.
  setenv("HOME", dir.c_str(), 1);
  const Json first = plan({{"logo", "~/Logo.PNG"},
                           {"devices", {"iphone", "camera"}},
                           {"names", {"Ada", "Bo", "Cy"}},
                           {"backers", Json::array({{{"name", "Fund"}, {"logo", jpeg.string()}},
                                                    {{"name", " "}, {"logo", jpeg.string()}},
                                                    {{"name", "Angel"}}})}});
  // Put back before the checks, so an ASSERT that ends the test early can't leave the changed home
  // to the tests after it.
  setenv("HOME", oldHome.c_str(), 1);
  const Json& a = first["answers"];
  EXPECT_EQ(a["logo"], logo.string());
  // An unknown device is dropped and the known one kept. In the second plan nothing known remains
  // of the list, and the default, mac, takes its place.
  EXPECT_EQ(a["devices"], Json({"iphone"}));
  // No number of people was passed, so it comes from the three names. An explicit 0 in the second
  // plan is raised to 1.
  EXPECT_EQ(a["people"], 3);
  EXPECT_EQ(a["teaser"], true);
  EXPECT_EQ(a["setting"], "couch");
  // Three backers go in and two come out: the one with a blank name is dropped although its logo
  // is good, and Angel stays without a logo.
  ASSERT_EQ(a["backers"].size(), 2u);
  EXPECT_EQ(a["backers"][0]["logo"], jpeg.string());
  // The logo may be left out or be null. contains() has to come first, because a const Json must
  // not be indexed by a key it lacks.
  EXPECT_FALSE(a["backers"][1].contains("logo") && !a["backers"][1]["logo"].is_null());
  EXPECT_EQ(first["lines_by"], nullptr);
  EXPECT_EQ(first["format"], "yc-launch");
  EXPECT_EQ(first["prompter_style"], "lines");
  EXPECT_FALSE(first["teaser"].empty());
  EXPECT_TRUE(first.contains("shots"));
  EXPECT_FALSE(first.contains("shooting_order"));

  const Json second = plan({{"devices", {"camera"}}, {"people", 0}, {"teaser", false}});
  EXPECT_EQ(second["answers"]["devices"], Json({"mac"}));
  EXPECT_EQ(second["answers"]["people"], 1);
  EXPECT_EQ(second["teaser"], Json::array());
  // Both plans are for the same format and product, so an id made from those alone would have the
  // second overwrite the first.
  EXPECT_NE(second["id"], first["id"]);
  EXPECT_EQ(savedFiles(), 2u);
  // The new plan is in the list the windows show at once.
  EXPECT_EQ(model->shoots().size(), 2u);
  EXPECT_TRUE(model->shoot(second["id"].get<std::string>()));
  EXPECT_TRUE(std::ranges::any_of(model->shoots(), [&](const Shoot& s) { return s.id == second["id"]; }));
}

TEST_F(DirectorTools, WhoWritesTheLines) {
  // Own lines are the agent's; graphic words are kept only under whole numbers.
  const Json own =
      answer("plan_shoot", Json{{"format", "yc-launch"},
                                {"product", "Acme"},
                                {"write", "none"},
                                {"lines", {{"s01", "Hi, I'm Ada."}, {"s02", 7}}},
                                {"graphics", {{"2", {{"items", "Cuts"}}}, {"x", {{"items", "No"}}}, {"3", "words"}}}});
  // The call is made as the person and with write "none", yet lines handed in are credited to the
  // agent. The 7 given for s02 is no text, so that shot's line stays empty and the plan still
  // succeeds.
  EXPECT_EQ(own["lines_by"], "agent");
  EXPECT_EQ(shotNamed(own["shots"], "s01")["lines"], "Hi, I'm Ada.");
  EXPECT_EQ(shotNamed(own["shots"], "s02")["lines"], "");
  // The key "2" counts beats from zero, so its words land in beats[2].
  EXPECT_EQ(own["beats"][2]["graphic"]["vars"].value("items", ""), "Cuts");

  // An empty object counts as none given; "None" is not "none", so the model is asked
  // (here there is none, and the plan says so).
  const Json nobody = plan({{"lines", Json::object()}});
  EXPECT_EQ(nobody["lines_by"], nullptr);
  EXPECT_EQ(nobody["note"], nullptr);
  const Json asked = plan({{"write", "None"}});
  // The fixture's modelSettings() gives no settings, so asking the model fails. The plan is still
  // made, and the failure is told in its note instead of as a refusal.
  ASSERT_TRUE(asked["note"].is_string());
  EXPECT_TRUE(asked["note"].get<std::string>().starts_with("Lines not written: ")) << asked["note"];

  // A shoot id no plan has yet becomes the new plan's.
  const Json named = plan({{"shoot", "launch-day"}});
  EXPECT_EQ(named["id"], "launch-day");
  EXPECT_TRUE(fs::exists(folder / "launch-day.json"));
}

TEST_F(DirectorTools, ShotRecordsAndOrders) {
  const Json story = plan({{"url", "acme.dev"}});
  const Json& shots = story["shots"];
  ASSERT_EQ(shots.size(), 9u);
  // The features beat's callout goes to its first shot only.
  EXPECT_TRUE(shotNamed(shots, "s04").contains("graphic"));
  EXPECT_FALSE(shotNamed(shots, "s05").contains("graphic"));
  EXPECT_EQ(shotNamed(shots, "s05")["start"], 26);
  EXPECT_EQ(shotNamed(shots, "s01")["device"], "mac");
  EXPECT_EQ(shotNamed(shots, "s07")["device"], "screen");
  EXPECT_EQ(shotNamed(shots, "s01")["status"], "pending");
  EXPECT_EQ(shotNamed(shots, "s01")["beat"], "hook");
  EXPECT_TRUE(shotNamed(shots, "s01")["spec"].is_object());

  // The order decides the key as well as the sequence: "shooting" answers with shooting_order and
  // no shots, and story order the other way round.
  const Json shooting = answer("list_shoot", Json{{"shoot", story["id"]}, {"order", "shooting"}});
  EXPECT_FALSE(shooting.contains("shots"));
  ASSERT_TRUE(shooting["shooting_order"].is_array());
  EXPECT_EQ(shooting["shooting_order"][0]["location"], "couch");
  // An unknown order is read as story here, while next_shot reads one as shooting order.
  for (const char* order : {"story", "sideways"})
    EXPECT_TRUE(answer("list_shoot", Json{{"shoot", "latest"}, {"order", order}}).contains("shots"));

  // A drone shot: its move, how it plays and its flight data.
  const Json aerial = plan({{"drone", "own"}});
  // Without this flag the loop would pass on a plan that has no drone shot at all.
  bool sawDrone = false;
  for (const auto& shot : aerial["shots"])
    if (shot["source"] == "drone") {
      sawDrone = true;
      EXPECT_TRUE(shot["drone"]["move"].is_string());
      EXPECT_TRUE(shot["drone"]["plays"] == "over the beat's start" || shot["drone"]["plays"] == "its own time");
    }
  EXPECT_TRUE(sawDrone);
}

TEST_F(DirectorTools, TheShootACallNamesIsReadFromTheFolderEachTime) {
  EXPECT_EQ(refusal("list_shoot", Json{{"shoot", "latest"}}), "No shoots yet; make one with director(action: plan).");
  // With no shoots, that is said before the blank shot is noticed; once a shoot exists, the same
  // blank shot is answered with "Pass `shot`."
  EXPECT_EQ(refusal("update_shot", Json{{"shot", " "}}), "No shoots yet; make one with director(action: plan).");
  EXPECT_EQ(answer("list_shoot", Json::object()), Json({{"shoots", Json::array()}}));

  plan({{"shoot", "older"}});
  plan({{"shoot", "newer"}});
  // Stamped a year apart, as if saved then; "other" as another program writes it.
  const auto backdate = [this](const std::string& from, const std::string& to, const char* when) {
    // The whole text is read before the file is opened for writing, so a shoot can be rewritten
    // under its own name. Writing goes past the model, as another program's would.
    Json document = parseJson(readFile(folder / (from + ".json")));
    document["id"] = to;
    document["updated"] = when;
    std::ofstream(folder / (to + ".json")) << document.dump(2);
  };
  backdate("older", "older", "2020-01-01T00:00:00Z");
  backdate("newer", "newer", "2021-01-01T00:00:00Z");
  EXPECT_EQ(answer("list_shoot", Json{{"shoot", "latest"}})["id"], "newer");
  // Only the exact word "latest" is special; any other spelling is looked up as an id.
  EXPECT_EQ(refusal("list_shoot", Json{{"shoot", "Latest"}}), "No shoot Latest; see director(action: list).");
  EXPECT_EQ(refusal("list_shoot", Json{{"shoot", "../older"}}), "No shoot ../older; see director(action: list).");

  // A plan written by another program is found on the next call.
  backdate("older", "elsewhere", "2022-01-01T00:00:00Z");
  const Json listed = answer("list_shoot", Json::object());
  ASSERT_EQ(listed["shoots"].size(), 3u);
  // Newest first by the stored date: 2022 comes before 2021 and 2020. In this listing "shots" is a
  // count, not the shots themselves.
  EXPECT_EQ(listed["shoots"][0]["id"], "elsewhere");
  EXPECT_EQ(listed["shoots"][0]["shots"], 9);
  EXPECT_EQ(listed["shoots"][0]["updated"], "2022-01-01T00:00:00Z");

  // The stored document itself, with its dates as text; a string "true" is no Boolean.
  const Json document = answer("list_shoot", Json{{"shoot", "older"}, {"json", true}});
  EXPECT_EQ(document, parseJson(Shoot::load(folder / "older.json")->encoded()));
  EXPECT_TRUE(document["updated"].is_string());
  // The key "problems" tells the tool's own answer from the stored document, so finding it shows
  // that the text "true" didn't switch to the document.
  EXPECT_TRUE(answer("list_shoot", Json{{"shoot", "older"}, {"json", "true"}}).contains("problems"));
  EXPECT_TRUE(answer("list_shoot", Json{{"shoot", "older"}, {"json", false}}).contains("problems"));

  // A change stamps the shoot, which is then the newest.
  answer("update_shot", Json{{"shoot", "older"}, {"shot", "s01"}, {"note", "Smile"}});
  // The change is stamped with the present time, which moves "older" from 2020 past "elsewhere" in
  // 2022. The model's list must follow without being reloaded by the test.
  EXPECT_EQ(answer("list_shoot", Json{{"shoot", "latest"}})["id"], "older");
  EXPECT_EQ(model->shoots().front().id, "older");
}

TEST_F(DirectorTools, AShotIsChangedAndReadBackOrRefusedWithNothingSaved) {
  plan({{"shoot", "launch"}});
  // Kept as raw text, so that even a new date stamp written by a refused change would show up in
  // the comparison below.
  const std::string before = readFile(folder / "launch.json");
  // Most cases name no shoot, which means the latest one, here "launch". The infinite length is
  // refused outright, unlike a finite one that is merely too short.
  const struct Case {
    Json arguments;
    std::string sentence;
  } refusals[] = {
      {{{"shot", "s01"}},
       "Nothing to change: pass lines, seconds, size, angle, eyeline, movement, support, camera, layout, location, "
       "words or note."},
      {{{"lines", "x"}}, "Pass `shot`."},
      {{{"shot", " "}, {"lines", "x"}}, "Pass `shot`."},
      {{{"shot", "s01"}, {"size", "MS"}}, "size is one of ecu, cu, mcu, ms, mws, ws, ews."},
      {{{"shot", "s01"}, {"angle", "low"}},
       "low isn't a angle. Use one of: eye, slightly-low, high, profile, three-quarter, ots, pov, top-down."},
      {{{"shot", "s01"}, {"seconds", std::numeric_limits<double>::infinity()}},
       "inf isn't a seconds. Use one of: a number from 0.5 to 3600."},
      {{{"shot", "s99"}, {"note", "x"}}, "No shot s99 in this shoot; see director(action: list)."},
      {{{"shoot", "gone"}, {"shot", "s01"}, {"note", "x"}}, "No shoot gone; see director(action: list)."},
  };
  for (const auto& c : refusals) {
    // Names the failing case; the infinite length appears as null, since JSON has no way to write
    // it.
    SCOPED_TRACE(c.arguments.dump());
    EXPECT_EQ(refusal("update_shot", c.arguments), c.sentence);
  }
  EXPECT_EQ(readFile(folder / "launch.json"), before);

  Json changed = answer("update_shot", Json{{"shot", "s04"}, {"size", "ms"}, {"seconds", 0.2}, {"lines", " Cuts. "}});
  // 0.2 is below the least length of 0.5 and is raised to it rather than refused. The lines keep
  // their outer spaces.
  EXPECT_EQ(changed["shot"]["seconds"], 0.5);
  EXPECT_EQ(changed["shot"]["lines"], " Cuts. ");
  EXPECT_EQ(changed["shot"]["spec"]["size"], "ms");
  EXPECT_TRUE(changed["problems"].is_array());
  const Shoot saved = *Shoot::load(folder / "launch.json");
  EXPECT_EQ(saved.linesBy, "person");
  // s05 wasn't in the call, yet its stored length is held to 9.5, which with s04's 0.5 makes 10
  // seconds. The star unwraps the optional length, not the iterator.
  EXPECT_EQ(*std::ranges::find(saved.shots, "s05", &ShootShot::id)->seconds, 9.5);
  // Empty text is a change in its own right and clears the line, rather than counting as nothing
  // to change. The lines remain the person's afterwards.
  changed = answer("update_shot", Json{{"shot", "s04"}, {"lines", ""}});
  EXPECT_EQ(changed["shot"]["lines"], "");
  EXPECT_EQ(Shoot::load(folder / "launch.json")->linesBy, "person");
}

TEST_F(DirectorTools, AHostWithoutShootPlansRefusesThem) {
  // Only the host's pointer is cleared; the model still exists. Tools that need no saved plans,
  // such as list_formats, must go on working.
  host.shootPlans = nullptr;
  EXPECT_EQ(refusal("list_shoot", Json::object()), "Shoot plans aren't kept here.");
  EXPECT_TRUE(answer("list_formats", Json::object()).contains("formats"));
}

}  // namespace
}  // namespace brevanto::testing
