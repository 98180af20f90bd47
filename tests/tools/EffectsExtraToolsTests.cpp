// Emoji pops and reaction stickers on copies of the example project whose words
// were changed to call for them: one undo step each in an open editor, image items
// of the pops' lengths with the popping lanes, and the reactions' model through a
// fake that answers, fails or answers in the wrong shape.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ToolsFixture.h"
#include "looks/EmojiPictures.h"
#include "model/looks/KeyPoint.h"
#include "platform/faces/FaceDetector.h"
#include "support/MediaFiles.h"
#include "support/ServiceStandIn.h"
#include "support/VoiceStandIn.h"
#include "support/Words.h"
#include "tools/ReactionsModel.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::awaitTask;
using testing::ToolsTest;

// Gives the example take's words at these indexes new texts.
void sayInstead(const fs::path& project, const std::map<int, std::string>& texts) {
  // Only the texts change, the words keep their times, so the tests can state exact positions for
  // the new words. An index beyond the last word would not fail but lengthen the list with empty
  // entries, so indexes must be ones the example take has.
  const fs::path file = project / "transcript.json";
  Json transcript = parseJson(readFile(file));
  for (const auto& [i, text] : texts) transcript["words"][static_cast<std::size_t>(i)]["text"] = text;
  writeFileAtomically(file, transcript.dump());
}

// The tool gets the model from a maker and owns it, so results the test wants to see go through
// pointers to the test's own variables, which have to outlive the call. Both pointers may be null.
struct FakeModel : ReactionsModel {
  bool available = true;
  std::optional<Json> answer;  // none: the request fails
  int* asked = nullptr;
  std::string* prompt = nullptr;
  bool isAvailable() const override { return available; }
  QCoro::Task<Json> respond(std::string, std::string p, Json) override {
    // Counted and noted before the failure is thrown, so a request that fails still shows that it
    // was made and with which prompt.
    if (asked) ++*asked;
    if (prompt) *prompt = p;
    if (!answer) throw Error("The model server went away.");
    co_return *answer;
  }
};

// Counts through the tracks in order as if they were one list and gives null past the end. The
// pointer leads into the document passed in, so that document must be kept in a variable for as
// long as the item is used.
const TrackItem* onlyItem(const EditDocument& d, std::size_t index) {
  std::vector<const TrackItem*> items;
  for (const auto& t : d.timeline.tracks)
    for (const auto& i : t.items) items.push_back(&i);
  return index < items.size() ? items[index] : nullptr;
}

std::size_t itemCount(const EditDocument& d) {
  std::size_t n = 0;
  for (const auto& t : d.timeline.tracks) n += t.items.size();
  return n;
}

// Compared as a whole answer, so an extra field next to these two would fail too. A model that
// picks nothing and the style `clean` both end in it.
const Json kNothingChosen{
    {"added", 0}, {"note", "No line in this take clearly calls for a reaction (with room to play before the end)."}};

// Exchanges one family of tools for the same tools with a chosen model and media, and leaves the
// other families as the program has them.
class EffectsExtraTools : public ToolsTest {
 protected:
  ToolResult callWith(ReactionsModelMaker maker, const std::string& name, Json arguments) {
    // The registry is built by the first call and then kept, so the maker and media given then
    // stay in use and a later call's maker is ignored. A test that wants another one has to reset
    // `registry_` before calling.
    if (!registry_) {
      ToolRegistry::Environment e;
      e.families = toolFamilies(host);
      // Assigning under the family's own name replaces the usual tools instead of declaring them
      // twice.
      e.families["effectsExtraTools"] = [this, maker](ToolRegistry& r) {
        return effectsExtraTools(host, maker, &r, {}, media);
      };
      e.resolveProject = [this](const Json& a, const ToolCallContext& call) {
        return resolveProject(host, a, call).url;
      };
      registry_ = std::make_unique<ToolRegistry>(std::move(e));
    }
    return testing::callTool(*registry_, name, std::move(arguments), ToolCallContext::person());
  }

  // KLIPY without a key unless a test gives one; no face in any picture.
  ReactionMedia media = [] {
    ReactionMedia m;
    m.klipy = [] {
      Klipy::Client::Environment e;
      // No key means no GIF search, so a reaction in these tests comes out as a sticker unless the
      // test exchanges the client.
      e.key = [] { return std::optional<std::string>(); };
      return std::make_shared<Klipy::Client>(std::move(e));
    };
    m.checks = Klipy::FrameChecks{};
    return m;
  }();
};

TEST_F(EffectsExtraTools, EmojiPopsSitOnAlternateSidesAndReplaceTheEarlierOnesInOneStep) {
  const fs::path project = demo();
  // `idea!` carries a mark that the pop's name must not have: the answer below says `idea at 4 s`.
  sayInstead(project, {{4, "fast"}, {11, "idea!"}});
  EditorModel editor(ProjectBundle{project});
  QUndoStack undo;
  editor.setUndoStack(&undo);
  editor.load();
  ASSERT_TRUE(editor.document());
  // Listed among the host's editors, the document is changed in place and through the undo stack.
  // Without this line the call would work on the saved file and the stack would stay empty.
  host.editors[project] = &editor;

  const ToolResult added = call("add_emoji_pops", {{"project", project.string()}, {"every_seconds", 2}});
  ASSERT_TRUE(added.ok) << added.text;
  EXPECT_EQ(*added.structured, (Json{{"added", 2}, {"pops", {"fast at 1 s", "idea at 4 s"}}}));
  // Two pops but a single step, so one undo takes the whole call back.
  EXPECT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.undoText(), "Emoji Pops");
  const EditDocument& d = *editor.document();
  ASSERT_EQ(itemCount(d), 2u);
  const TrackItem* first = onlyItem(d, 0);
  EXPECT_EQ(first->kind, TrackItem::Kind::image);
  EXPECT_EQ(first->title, "Emoji \u00B7 fast");
  EXPECT_EQ(first->file, "assets/emoji-high_voltage.png");
  EXPECT_EQ(first->anchor, Anchor::source(1570)) << "pinned to the word";
  EXPECT_EQ(first->durationMs, 1300);
  EXPECT_EQ(first->fit, TrackItem::Fit::cover);
  EXPECT_EQ(first->keyframes, KeyPoint::popKeyframes(1300));
  EXPECT_FALSE(first->credit.value_or("").empty());
  // The picture is copied into the project byte for byte, so the edit needs nothing from outside
  // its own folder.
  EXPECT_EQ(readFile(project / first->file), *emojiPicture("high_voltage"));
  // A 16:9 canvas: the first pop on the right, the second on the left.
  EXPECT_DOUBLE_EQ(first->box.x, 0.905);
  EXPECT_DOUBLE_EQ(first->box.w, 0.11);
  EXPECT_NEAR(first->box.h, 0.1956, 1e-4);
  EXPECT_NEAR(first->box.y, 0.2289, 1e-4);
  EXPECT_DOUBLE_EQ(onlyItem(d, 1)->box.x, 0.095);

  // Again with one: the earlier pops are replaced, not added to, in one more step.
  ASSERT_TRUE(call("add_emoji_pops", {{"project", project.string()}, {"every_seconds", 2}, {"max", 1}}).ok);
  EXPECT_EQ(itemCount(*editor.document()), 1u);
  EXPECT_EQ(undo.count(), 2);

  // remove takes them out in a step of its own; with nothing left to remove it
  // answers the same, and the edit, unchanged, records no further step.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const ToolResult removed = call("add_emoji_pops", {{"project", project.string()}, {"remove", true}});
    ASSERT_TRUE(removed.ok) << removed.text;
    EXPECT_EQ(*removed.structured, (Json{{"removed", true}}));
    EXPECT_EQ(itemCount(*editor.document()), 0u);
    EXPECT_EQ(undo.undoText(), "Remove Emoji");
    EXPECT_EQ(undo.count(), 3);
  }
  // Undoing the removal brings back the single pop of the call with `max` 1, not the two that call
  // had replaced.
  undo.undo();
  EXPECT_EQ(itemCount(*editor.document()), 1u);
}

TEST_F(EffectsExtraTools, EmojiPopsWithNoWordLeaveTheEarlierOnes) {
  const fs::path project = demo();
  sayInstead(project, {{4, "fast"}, {11, "idea"}});
  ASSERT_TRUE(call("add_emoji_pops", {{"project", project.string()}, {"every_seconds", 2}}).ok);
  ASSERT_EQ(itemCount(savedEdit(project)), 2u);
  // The words that earned the two pops are gone, so this call finds none. It must then leave the
  // old pops alone rather than clear them first and put nothing in their place.
  sayInstead(project, {{4, "slow"}, {11, "plan"}});
  const ToolResult none = call("add_emoji_pops", {{"project", project.string()}});
  ASSERT_TRUE(none.ok) << none.text;
  EXPECT_EQ(*none.structured, (Json{{"added", 0}, {"note", "No words in this take call for an emoji."}}));
  EXPECT_EQ(itemCount(savedEdit(project)), 2u);
}

// The take has two words that call for an emoji, so a count can only be 1 or 2. The case with
// 1e300 therefore shows that a huge number is brought into range without failing, but not the
// limit of 20 itself. A gap given as text is ignored, and 20 s leaves room for one pop.
TEST_F(EffectsExtraTools, EmojiPopsLimits) {
  struct Case {
    const char* name;
    Json arguments;
    std::size_t pops;
  };
  const std::vector<Case> cases{
      {"the default gap of 20 s leaves one", Json::object(), 1},
      {"max 0 is 1", {{"max", 0}, {"every_seconds", 2}}, 1},
      {"max -3 is 1", {{"max", -3}, {"every_seconds", 2}}, 1},
      {"max 1e300 is 20", {{"max", 1e300}, {"every_seconds", 2}}, 2},
      {"every 0.5 s is 2 s", {{"every_seconds", 0.5}}, 2},
      {"every as text is the default", {{"every_seconds", "2"}}, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own copy of the project, so a count can't include pops from the case
    // before.
    const fs::path project = demo("E" + std::to_string(n++) + ".brevn");
    sayInstead(project, {{4, "fast"}, {11, "idea"}});
    Json arguments = c.arguments;
    arguments["project"] = project.string();
    const ToolResult r = call("add_emoji_pops", arguments);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(itemCount(savedEdit(project)), c.pops);
  }
}

// An empty list of picks is a proper answer and is respected, so nothing is added. A failed
// request or an answer without picks hands over to the rules, which find the facepalm in the
// changed words. The last case still carries a pick, and only because the model is unavailable
// must it go unused, with no request made.
TEST_F(EffectsExtraTools, ReactionsFromTheModelOrTheRules) {
  struct Case {
    const char* name;
    bool available;
    std::optional<Json> answer;
    std::string expectedFile;  // none planned when empty
    int asked;
  };
  const Json dead = parseJson(R"({"picks":[{"sentence":0,"reaction":"dead","confidence":90}]})");
  const std::vector<Case> cases{
      {"the model's pick", true, dead, "assets/reaction-skull.png", 1},
      {"the model picks none", true, parseJson(R"({"picks":[]})"), "", 1},
      {"the model fails: the rules", true, std::nullopt, "assets/reaction-person_facepalming.png", 1},
      {"an answer of another shape: the rules", true, parseJson(R"({"sentences":[0]})"),
       "assets/reaction-person_facepalming.png", 1},
      {"no model: the rules", false, dead, "assets/reaction-person_facepalming.png", 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path project = demo("Take" + std::to_string(++n) + ".brevn");
    sayInstead(project, {{4, "Oops,"}, {5, "I"}, {6, "broke"}, {7, "it!"}});
    int asked = 0;
    // The maker below refers to this round's variables. A registry kept from the round before
    // would still hold that round's maker, with references to variables that are gone.
    registry_.reset();
    const ToolResult added = callWith(
        [&] {
          auto m = std::make_unique<FakeModel>();
          // All three are set on the new model before it is handed over, since the tool owns it
          // afterwards and the test has no other way to reach it.
          m->available = c.available, m->answer = c.answer, m->asked = &asked;
          return m;
        },
        "add_reactions", {{"project", project.string()}});
    ASSERT_TRUE(added.ok) << added.text;
    EXPECT_EQ(asked, c.asked);
    if (c.expectedFile.empty()) {
      EXPECT_EQ(*added.structured, kNothingChosen);
      continue;
    }
    const EditDocument saved = savedEdit(project);
    ASSERT_EQ(itemCount(saved), 1u);
    const TrackItem* sticker = onlyItem(saved, 0);
    EXPECT_EQ(sticker->file, c.expectedFile);
    // The anchor is in the recording's time, 3,040 - 150 = 2,890 ms, so the sticker stays with the
    // word when the edit around it changes.
    EXPECT_EQ(sticker->anchor, Anchor::source(3040 - 150)) << "just before the line's last word ends";
    EXPECT_EQ(sticker->durationMs, 1500);
    EXPECT_EQ(sticker->keyframes, KeyPoint::popKeyframes(1500));
    EXPECT_TRUE(sticker->title.starts_with("Reaction \u00b7 ")) << sticker->title;
    EXPECT_EQ(sticker->fit, TrackItem::Fit::cover);
    EXPECT_TRUE(fs::is_regular_file(project / sticker->file));
    EXPECT_EQ(added.structured->at("added"), 1);
    // The line is the whole sentence from the take's first word on, with the changed words in
    // their places, not just the part that set off the reaction.
    EXPECT_EQ(added.structured->at("reactions")[0].at("line"), "Hi, this is a Oops, I broke it!");
  }
  // Style clean plans nothing.
  const fs::path clean = demo("Clean.brevn");
  sayInstead(clean, {{4, "Oops,"}, {5, "I"}, {6, "broke"}, {7, "it!"}});
  // The loop's last maker is still in the kept registry, so it has to go before a new one can take
  // effect.
  registry_.reset();
  const ToolResult none = callWith([] { return std::make_unique<FakeModel>(); }, "add_reactions",
                                   {{"project", clean.string()}, {"style", "clean"}});
  EXPECT_EQ(*none.structured, kNothingChosen);
}

// Every reaction item of the edit, by title.
std::vector<const TrackItem*> reactionItems(const EditDocument& d) {
  // Recognises reactions by the start of their titles alone, which is also how the tool must find
  // the items to replace. The pointers lead into the document given, so it must not be a temporary
  // if they are used later.
  std::vector<const TrackItem*> out;
  for (const auto& t : d.timeline.tracks)
    for (const auto& i : t.items)
      if (i.title.starts_with("Reaction \u00b7 ")) out.push_back(&i);
  return out;
}

TEST_F(EffectsExtraTools, ReactionsReplaceTheirSetAndRemoveClearsThem) {
  const fs::path project = demo();
  sayInstead(project, {{4, "Oops,"}, {5, "I"}, {6, "broke"}, {7, "it!"}});
  // With the model unavailable the rules decide, so each call here picks the same single reaction.
  const auto rules = [] {
    auto m = std::make_unique<FakeModel>();
    m->available = false;
    return m;
  };
  const Json sticker{{"project", project.string()}, {"source", "sticker"}};
  ASSERT_TRUE(callWith(rules, "add_reactions", sticker).ok);
  // An item of the person's own under the reactions' title goes with them.
  EditDocument own = savedEdit(project);
  // Copied out before the push below, which may move the track's items and leave a pointer to the
  // old one dangling. The copy gets an id of its own so that the two items stay apart.
  TrackItem mine = *reactionItems(own).front();
  mine.id = own.timeline.nextItemID();
  mine.title = "Reaction \u00b7 mine";
  own.timeline.tracks.front().items.push_back(mine);
  // No editor is open on this project, so the tools read the edit from this file and see the added
  // item.
  writeFileAtomically(project / "edit.json", own.toJson().dump());
  const ToolResult again = callWith(rules, "add_reactions", sticker);
  ASSERT_TRUE(again.ok) << again.text;
  EditDocument saved = savedEdit(project);
  ASSERT_EQ(reactionItems(saved).size(), 1u) << "a second call leaves one set";
  EXPECT_EQ(reactionItems(saved).front()->title, "Reaction \u00b7 facepalm");

  // Style clean clears them and answers the note.
  EXPECT_EQ(*callWith(rules, "add_reactions", {{"project", project.string()}, {"style", "clean"}}).structured,
            kNothingChosen);
  EXPECT_TRUE(reactionItems(savedEdit(project)).empty());
  ASSERT_TRUE(callWith(rules, "add_reactions", sticker).ok);
  // Here the answer is a number of items removed, unlike the emoji pops' plain true.
  EXPECT_EQ(*callWith(rules, "add_reactions", {{"project", project.string()}, {"remove", true}}).structured,
            (Json{{"removed", 1}}));
  // Nothing left to remove: no change at all.
  const std::string before = readFile(project / "edit.json");
  // A `remove` of 1 counts as true. Comparing the file's text before and after shows that a
  // removal with nothing to do doesn't even alter the saved edit.
  EXPECT_EQ(*callWith(rules, "add_reactions", {{"project", project.string()}, {"remove", 1}}).structured,
            (Json{{"removed", 0}}));
  EXPECT_EQ(readFile(project / "edit.json"), before);
}

// Width and height are shares of the canvas's own sides, so a square of width 0.15 is 0.15 * 16 /
// 9 = 0.2667 high on a wide canvas and 0.15 * 9 / 16 = 0.0844 on a vertical one. The middle's
// height follows: half of that, plus 0.04 scaled the same way, plus 0.08, giving 0.2844 and
// 0.1447.
TEST_F(EffectsExtraTools, StickersSitHighBesideTheHeadSquareOnEveryCanvas) {
  struct Case {
    CanvasStyle::Aspect aspect;
    double h, y;
  };
  const Case cases[] = {{CanvasStyle::Aspect::wide, 0.15 * 16 / 9, 0.5 * 0.15 * 16 / 9 + 0.04 * 16 / 9 + 0.08},
                        {CanvasStyle::Aspect::vertical, 0.15 * 9 / 16, 0.5 * 0.15 * 9 / 16 + 0.04 * 9 / 16 + 0.08}};
  int n = 0;
  for (const auto& c : cases) {
    const fs::path project = demo("Canvas" + std::to_string(++n) + ".brevn");
    sayInstead(project, {{4, "Oops,"}, {5, "I"}, {6, "broke"}, {7, "it!"}});
    EditDocument edit = savedEdit(project);
    // The canvas has to be saved before the call, since the sticker's box is worked out from it
    // when the sticker is placed.
    edit.canvas.aspect = c.aspect;
    writeFileAtomically(project / "edit.json", edit.toJson().dump());
    registry_.reset();
    ASSERT_TRUE(callWith({}, "add_reactions", {{"project", project.string()}, {"source", "sticker"}}).ok);
    const EditDocument saved = savedEdit(project);
    ASSERT_EQ(reactionItems(saved).size(), 1u);
    const Box box = reactionItems(saved).front()->box;
    // 0.115 is 0.04 plus half of 0.15. Across the canvas the numbers don't depend on its shape, so
    // both cases share them and they are compared exactly.
    EXPECT_EQ(box.x, 0.115) << "the first moment's sticker sits left";
    EXPECT_EQ(box.w, 0.15);
    // The canvas is whole pixels, so its shape is near the aspect's, not exactly it.
    EXPECT_NEAR(box.h, c.h, 1e-4);
    EXPECT_NEAR(box.y, c.y, 1e-4);
  }
}

// A short MP4 as KLIPY serves its GIFs.
std::string gifMovie(const fs::path& folder) {
  // Ten frames at ten a second make exactly one second, short enough that a three-second reaction
  // has to repeat it.
  const fs::path file = folder / "gif.mp4";
  testing::ffmpeg(
      {"-f", "lavfi", "-i", "color=c=0x30a050:s=320x240:r=10", "-frames:v", "10", "-c:v", "mpeg4", file.string()});
  return readFile(file);
}

// The search and the report of use go to one local service and the movie to another over TLS,
// while the face's position is set by the test. A face right of the middle sends the GIF left; one
// at the middle or left of it sends the GIF right. An empty search result ends in a sticker, not
// in a failure.
TEST_F(EffectsExtraTools, GifsAwayFromTheFaceOrStickersWhenKlipyHasNone) {
  testing::VoiceStandIn standIn;
  const std::string base = standIn.baseURL();
  const std::string movie = gifMovie(dir);
  // The GIF's file over https, as KLIPY's files come.
  testing::ServiceStandIn files;
  testing::TlsAnswer mp4;
  mp4.headers = {{"Content-Type", "video/mp4"}};
  mp4.body = movie;
  files.answer("/files/77.mp4", mp4);
  // The search handler holds this by reference, so each case switches the results on or off
  // without a new handler.
  bool results = true;
  standIn.answer("gifs/search", [&](const testing::VoiceRequest&) {
    Json list = Json::array();
    if (results)
      list.push_back(
          {{"id", 77},
           {"slug", "facepalm-77"},
           {"title", "facepalm cat"},
           {"file", {{"md", {{"mp4", {{"url", files.address("/files/77.mp4")}, {"width", 480}, {"height", 360}}}}}}}});
    return testing::VoiceAnswer{200, "application/json", Json{{"data", {{"data", list}}}}.dump()};
  });
  standIn.answer("share/facepalm-77", [](const testing::VoiceRequest&) { return testing::VoiceAnswer{}; });
  media.klipy = [&] {
    Klipy::Client::Environment e;
    e.key = [] { return std::optional<std::string>("k"); };
    e.baseURL = [base] { return base + "/api/v1/"; };
    e.cacheFolder = dir / "klipy";
    return std::make_shared<Klipy::Client>(std::move(e));
  };
  // Answers with one face whose middle is at `x`: for 0.7 the box runs from 0.6 to 0.8. The
  // picture itself is not looked at.
  struct FaceAt : FaceDetector {
    std::optional<double> x;  // none: no face
    std::vector<DetectedFace> faces(const QImage&) override {
      if (!x) return {};
      return {{QRectF(*x - 0.1, 0.3, 0.2, 0.4), {}, {}, {}}};
    }
  };
  auto faces = std::make_shared<FaceAt>();
  // The same detector is handed out each time, so setting its `x` in the loop reaches the tool.
  media.faces = [faces] { return faces; };
  struct Case {
    const char* name;
    bool results;
    std::optional<double> faceX;
    std::string expected;  // the GIF's corner, or "sticker"
  };
  const Case cases[] = {{"a face right of the middle", true, 0.7, "topLeft"},
                        {"a face left of the middle", true, 0.3, "topRight"},
                        {"a face at the middle", true, 0.5, "topRight"},
                        {"no face: the first moment top left", true, std::nullopt, "topLeft"},
                        {"no results: a sticker", false, 0.7, "sticker"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path project = demo("Gif" + std::to_string(++n) + ".brevn");
    sayInstead(project, {{4, "Oops,"}, {5, "I"}, {6, "broke"}, {7, "it!"}});
    // The example take has no camera, and without a picture there is nothing to look for a face
    // in. 210 frames at 30 a second make seven seconds.
    testing::ffmpeg({"-f", "lavfi", "-i", "color=c=0x806040:s=320x200:r=30", "-frames:v", "210", "-c:v", "mpeg4",
                     (project / "camera.mov").string()});
    results = c.results;
    faces->x = c.faceX;
    // Drops the registry of the round before, so each case starts with freshly made tools, a new
    // client and a new reading of `media`.
    registry_.reset();
    const ToolResult r = callWith({}, "add_reactions", {{"project", project.string()}});
    ASSERT_TRUE(r.ok) << r.text;
    const EditDocument saved = savedEdit(project);
    const auto items = reactionItems(saved);
    ASSERT_EQ(items.size(), 1u);
    const Json& record = r.structured->at("reactions").at(0);
    if (c.expected == "sticker") {
      EXPECT_EQ(record.at("sticker"), "person_facepalming");
      EXPECT_EQ(items[0]->kind, TrackItem::Kind::image);
      continue;
    }
    // The confidence of 85 is the one the rules give a facepalm, the same as in the test of the
    // failed answer below; no model is given here.
    EXPECT_EQ(record, (Json{{"reaction", "facepalm"},
                            {"gif", "facepalm cat"},
                            {"query", "facepalm"},
                            {"confidence", 85},
                            {"line", "Hi, this is a Oops, I broke it!"}}));
    EXPECT_EQ(items[0]->credit, "GIF via KLIPY");
    EXPECT_TRUE(items[0]->loops);
    EXPECT_EQ(items[0]->durationMs, 3000) << "a one-second GIF loops for its three seconds";
    EXPECT_EQ(items[0]->anchor, Anchor::source(3040 - 150));
    // Both sides are true or false, so one line checks both corners: a middle left of 0.5 must go
    // with `topLeft`, and any other with `topRight`.
    EXPECT_EQ(items[0]->box.x < 0.5, c.expected == "topLeft") << items[0]->box.x;
  }
  EXPECT_FALSE(standIn.requestsTo("share/facepalm-77").empty()) << "the use is reported";
}

// Calls the detection directly rather than through the tool, because the log line can only be seen
// there. The moment covers words 0 to 2, the first and last of the sentence. The prompt is there
// to compare although the request failed, since the fake notes it first.
TEST_F(EffectsExtraTools, AFailedAnswerFallsBackWithTheLogLine) {
  std::vector<Word> words{testing::word("Oops,", 0, 300), testing::word("my", 400, 600),
                          testing::word("bad!", 700, 900)};
  FakeModel model;
  std::string prompt;
  model.prompt = &prompt;
  std::vector<std::string> lines;
  const auto moments =
      awaitTask(detectReactions(words, &model, [&](const std::string& line) { lines.push_back(line); }));
  EXPECT_EQ(moments, (std::vector<Reactions::Moment>{{Reactions::Kind::facepalm, {0, 2}, 85}}));
  EXPECT_EQ(lines, std::vector<std::string>{"Reactions fell back to rules: The model server went away."});
  EXPECT_EQ(prompt, "Numbered sentences:\n[0] Oops, my bad!");
  // No words: the model is not asked.
  int asked = 0;
  model.asked = &asked;
  // The model is still available and would fail if asked, so the empty result together with a
  // count of 0 shows that an empty take ends before any request.
  EXPECT_TRUE(awaitTask(detectReactions({}, &model, [](const std::string&) {})).empty());
  EXPECT_EQ(asked, 0);
}

TEST_F(EffectsExtraTools, FindGesturesSaysWhyItFindsNone) {
  const fs::path project = demo();
  ToolResult found = call("find_gestures", {{"project", project.string()}});
  EXPECT_FALSE(found.ok);
  EXPECT_EQ(found.text, "This take has no camera.");
  // Text under a movie's name: the file is there, so the first reason no longer applies, and the
  // refusal must name the file that can't be read.
  writeFileAtomically(project / "camera.mov", "not a movie");
  found = call("find_gestures", {{"project", project.string()}});
  EXPECT_FALSE(found.ok);
  EXPECT_THAT(found.text, ::testing::HasSubstr("camera.mov"));
}

// A hand pointing up wherever the middle of the picture is light.
struct LightMeansPointing : HandPoseDetector {
  std::vector<GestureFinder::HandJoints> hands(const VideoFrame& frame) override {
    // Steps half the rows down and half the pixels across, at four bytes a pixel, to the middle
    // pixel. The film is grey, so its first byte is enough, and 128 lies well between the dark 20
    // and the light 230.
    const std::uint8_t* centre = frame.pixels + frame.bytesPerRow * (frame.height / 2) + 4 * (frame.width / 2);
    if (centre[0] <= 128) return {};
    GestureFinder::HandJoints h;
    h.wrist = {0.5, 0.8};
    for (std::size_t i = 0; i < 5; ++i) {
      const double x = 0.4 + 0.05 * static_cast<double>(i);
      h.fingers[i].middle = {x, 0.7};
      // Heights grow downwards. The second finger's tip at 0.6 is above its middle joint at 0.7
      // and away from the wrist at 0.8, so it is stretched out. The other tips at 0.71 are a
      // little below their joints, so they count as folded and the hand reads as pointing.
      h.fingers[i].tip = {x, i == 1 ? 0.6 : 0.71};
    }
    return {h};
  }
};

// Gives the gesture tools a detector driven by the film's brightness and puts a recorder in place
// of the graphics tool. The callout tool calls that recorder through the same registry, so the
// tests see the exact arguments it passes on.
class GestureTools : public ToolsTest {
 protected:
  std::vector<Json> compositions;  // the arguments add_composition was called with
  bool refuseCompositions = false;

  ToolResult run(const std::string& name, Json arguments) {
    if (!registry_) {
      ToolRegistry::Environment e;
      e.families = toolFamilies(host);
      e.families["effectsExtraTools"] = [this](ToolRegistry& r) {
        return effectsExtraTools(host, {}, &r, [] { return std::make_shared<LightMeansPointing>(); });
      };
      // Takes the place of the whole family, so no real graphic is built and add_composition is
      // the family's only tool here.
      e.families["compositionTools"] = [this](ToolRegistry&) {
        AgentTool add;
        add.name = "add_composition";
        add.title = "Add a graphic";
        add.description = "Stands in for the graphics tool.";
        add.properties = {{"project", projectProperty()},      {"template", {{"type", "string"}}},
                          {"output_ms", {{"type", "number"}}}, {"duration_ms", {{"type", "number"}}},
                          {"title", {{"type", "string"}}},     {"variables", {{"type", "object"}}}};
        add.run = [this](Json asked) { return addComposition(std::move(asked)); };
        return std::vector<AgentTool>{add};
      };
      e.resolveProject = [this](const Json& a, const ToolCallContext& call) {
        return resolveProject(host, a, call).url;
      };
      registry_ = std::make_unique<ToolRegistry>(std::move(e));
    }
    return testing::callTool(*registry_, name, std::move(arguments), ToolCallContext::person());
  }

  QCoro::Task<ToolValue> addComposition(Json asked) {
    // Recorded before the refusal, so a refused call still leaves its arguments in the list.
    compositions.push_back(asked);
    if (refuseCompositions) throw ToolError("No room for it.");
    co_return Json("Added.");
  }

  // The example take with a camera: light (a pointing hand) from 1 to 3 s, and from
  // 7 to 9 s, after the part the edit keeps.
  fs::path takeWithCamera() {
    const fs::path project = demo();
    // The light stretches end at 2.99 and 8.99 s so that the frames at 3 and 9 s are dark again
    // and the stretches don't reach into the next second.
    testing::ffmpeg({"-f", "lavfi", "-i",
                     "color=c=black:s=640x360:r=30:d=10,format=gray,geq=lum='if(between(T,1,2.99)+between(T,7,8.99),"
                     "230,20)'",
                     "-c:v", "libx264", "-g", "30", "-pix_fmt", "yuv420p", (project / "camera.mov").string()});
    return project;
  }
};

// The film has two light stretches but the second lies in the part the edit leaves out, so only
// one gesture is listed. Frames are looked at four times a second, so the last light one is at
// 2.75 s, and the 1.75 s from the first become 1.8 when rounded. `fingers` must be absent for a
// pointing hand.
TEST_F(GestureTools, FoundGesturesCarryTheirWordsAndEditTimes) {
  const fs::path project = takeWithCamera();
  const ToolResult found = run("find_gestures", {{"project", project.string()}});
  ASSERT_TRUE(found.ok) << found.text;
  const Json answer = *found.structured;
  ASSERT_EQ(answer["gestures"].size(), 1u) << answer.dump();
  const Json& first = answer["gestures"][0];
  EXPECT_EQ(first["index"], 0);
  EXPECT_EQ(first["kind"], "point");
  EXPECT_EQ(first["from_s"], 1.0);
  EXPECT_EQ(first["seconds"], 1.8);  // 1,000 to 2,750 ms
  EXPECT_EQ(first["words"], "this is a short demo");
  EXPECT_FALSE(first.contains("fingers"));
  EXPECT_TRUE(first["x"].is_number_integer());
  EXPECT_EQ(answer["next"], "add_gesture_callouts with the indexes to place (or all).");
}

TEST_F(GestureTools, CalloutsGoThroughTheGraphicsToolOnceEach) {
  const fs::path project = takeWithCamera();
  const Json listed = *run("find_gestures", {{"project", project.string()}}).structured;
  ASSERT_EQ(listed["gestures"].size(), 1u);
  // Repeats and unknown indexes count for nothing.
  const ToolResult placed = run("add_gesture_callouts", {{"project", project.string()}, {"indexes", {3, 0, 0}}});
  ASSERT_TRUE(placed.ok) << placed.text;
  // Gestures cut from the edit take a place but get no graphic.
  std::vector<std::string> labels;
  // The expected labels are built from the listing itself, with the time in the edit cut to whole
  // seconds, so a gesture without such a time is expected to be missing from the answer.
  for (const auto& g : listed["gestures"])
    if (g.contains("output_s"))
      labels.push_back(fmt::format("point at {} s", static_cast<int>(g["output_s"].get<double>())));
  EXPECT_EQ((*placed.structured)["added"], labels.size());
  EXPECT_EQ((*placed.structured)["callouts"], Json(labels));
  ASSERT_EQ(compositions.size(), labels.size());
  // Without a recorded call there is no first one to look at, and reading it would be out of
  // bounds.
  if (compositions.empty()) return;
  const Json& first = compositions[0];
  EXPECT_EQ(first["template"], "callout");
  // 900 ms longer than the 1,750 ms for which the hand was seen.
  EXPECT_EQ(first["duration_ms"], 2650);
  EXPECT_EQ(first["title"], "Gesture: this is a short demo");
  EXPECT_EQ(first["variables"]["text"], "this is a short demo");
  EXPECT_TRUE(first["variables"]["x"].is_number_integer());
  EXPECT_EQ(first["project"], project.string());

  // A refused graphic is left out of the answer without a word.
  compositions.clear();
  refuseCompositions = true;
  const ToolResult refused = run("add_gesture_callouts", {{"project", project.string()}});
  ASSERT_TRUE(refused.ok) << refused.text;
  EXPECT_EQ((*refused.structured)["added"], 0);
  EXPECT_EQ((*refused.structured)["callouts"], Json::array());
}

// Where the hand stands on the frame when the take's sizes are missing or broken:
// a camera size with a zero side is taken as unknown (the output's size), and a
// frame of no size still gives whole percentages inside the frame.
TEST_F(GestureTools, AHandIsPlacedOnTheFrameWhateverSizesTheTakeRecorded) {
  const fs::path project = takeWithCamera();
  const Manifest original = Manifest::load(project);
  // Writes a manifest with the given sizes over the take's own and returns the hand's x and y as
  // found with it. It starts from the original each time, so no size from an earlier case is left
  // over. A search that fails or finds nothing returns null, which the checks below don't accept
  // as a place.
  const auto placeWith = [&](std::optional<Manifest::Size> camera, Manifest::Size screen) {
    Manifest m = original;
    m.cameraSize = camera;
    m.screenSize = screen;
    m.write(project);
    const ToolResult found = run("find_gestures", {{"project", project.string()}});
    EXPECT_TRUE(found.ok) << found.text;
    if (!found.ok || found.structured->at("gestures").empty()) return Json();
    const Json& g = found.structured->at("gestures")[0];
    return Json::array({g["x"], g["y"]});
  };
  const Manifest::Size screen = original.screenSize;
  // The place found with no camera size at all is the measure for the cases with a zero side,
  // which must give exactly the same numbers.
  const Json unknown = placeWith(std::nullopt, screen);
  ASSERT_TRUE(unknown.is_array());
  struct Case {
    const char* name;
    std::optional<Manifest::Size> camera;
  };
  for (const Case& c : {Case{"no width", Manifest::Size{0, 360}}, Case{"no height", Manifest::Size{640, 0}},
                        Case{"neither side", Manifest::Size{0, 0}}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(placeWith(c.camera, screen), unknown);
  }
  for (const Case& c : {Case{"no screen size, no camera size", std::nullopt},
                        Case{"no screen size, a camera size", Manifest::Size{640, 360}}}) {
    SCOPED_TRACE(c.name);
    // With a screen of no size the frame has no shape to work with, and a division by it could
    // give something that is not a number. So only the form is checked here: two whole numbers
    // from 3 to 97.
    const Json at = placeWith(c.camera, Manifest::Size{0, 0});
    ASSERT_TRUE(at.is_array());
    for (const Json& v : at) {
      ASSERT_TRUE(v.is_number_integer()) << at.dump();
      EXPECT_GE(v.get<int>(), 3);
      EXPECT_LE(v.get<int>(), 97);
    }
  }
}

}  // namespace
}  // namespace brevanto
