// The frame tools: stills as images under a byte budget, the times look_at_frames
// and review_frames draw, what the edit shows at a moment, the screening under a
// scripted decision model (batches, two requests at a time, thresholds, the face
// test), and both tools on copies of the example project.
#include <chrono>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>
#include <QImage>

#include "compositor/ProjectFixtures.h"
#include "support/FakeDecisionService.h"
#include "tools/FrameReview.h"
#include "tools/ToolsFixture.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;
using FrameReview::Flag;
using FrameReview::Issue;
using FrameReview::Moment;

// ToolImage::frames accepts this type though it is local to the test, so it works on whatever has
// these members: ms for the label and jpeg for the bytes.
struct Still {
  double ms = 0;
  QByteArray jpeg;
};

// The bytes are filler and no real picture, which is enough where just their number counts. Stills
// are one second apart, starting at firstMs.
std::vector<Still> stillsOf(const std::vector<qsizetype>& sizes, double firstMs = 0) {
  std::vector<Still> out;
  for (std::size_t i = 0; i < sizes.size(); ++i) out.push_back({firstMs + 1000.0 * i, QByteArray(sizes[i], 'j')});
  return out;
}

// ---- images under the budget ------------------------------------------------------------

TEST(ToolImageFrames, KeepTheFirstStillsWhileTheirBytesFit) {
  struct Case {
    const char* name;
    std::vector<qsizetype> sizes;
    std::size_t kept;
  };
  // The stills kept are an unbroken run from the first one. In the fourth case 2.5 + 4 million
  // bytes pass the budget of 6 million, and the third still is dropped although 2.5 + 0.1 million
  // would fit. The budget itself is still allowed: 3 × 2 million keeps three, and one byte more
  // keeps two.
  const std::vector<Case> cases{
      {"nothing rendered", {}, 0},
      {"a first still over the budget", {6'000'001, 10}, 0},
      {"three that fit", {2'500'000, 3'000'000, 400'000}, 3},
      {"the second passes it: the small third is left out too", {2'500'000, 4'000'000, 100'000}, 1},
      {"exactly the budget", {2'000'000, 2'000'000, 2'000'000}, 3},
      {"one byte over", {2'000'000, 2'000'000, 2'000'001}, 2},
  };
  for (const auto& c : cases) {
    const auto stills = stillsOf(c.sizes);
    const auto images = ToolImage::frames(stills, ToolImage::kFrameBudgetBytes);
    ASSERT_EQ(images.size(), c.kept) << c.name;
    for (std::size_t i = 0; i < images.size(); ++i) {
      // The data is as long as the JPEG that went in, so the budget counts raw bytes. The longer
      // base64 form is made later, when a result is written out.
      EXPECT_EQ(images[i].data.size(), static_cast<std::size_t>(c.sizes[i])) << c.name;
      EXPECT_EQ(images[i].mimeType, "image/jpeg") << c.name;
    }
  }
}

// The stills come back in the order given, not sorted by time, and at one byte each they stay well
// under the budget of 100. The label cuts 12345 ms to one decimal of a second.
TEST(ToolImageFrames, LabelEachStillWithItsEditTime) {
  const std::vector<Still> stills{{12345, "a"}, {0, "b"}, {99'950, "c"}};
  const auto images = ToolImage::frames(stills, 100);
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0].label, "frame at 12.3 s");
  EXPECT_EQ(images[1].label, "frame at 0.0 s");
  EXPECT_EQ(images[2].data, "c");
}

TEST(ToolImageFrames, ResultsCarryImagesAsMcpContentWithoutLabelsAndAsRestListsWithThem) {
  ToolResult plain{true, "done", Json{{"message", "done"}}, {}};
  EXPECT_EQ(plain.mcpContent(), Json::parse(R"([{"type":"text","text":"done"}])"));
  EXPECT_TRUE(plain.imageList().empty());

  // The image holds the raw bytes abc, and both output forms encode them to YWJj. The MCP list
  // puts the text first and the images after it, without the label; the REST list has just the
  // images and keeps the label.
  ToolResult withImages{true, "{}", Json::object(), {{"abc", "image/jpeg", "frame at 1.0 s"}}};
  const Json content = withImages.mcpContent();
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(content[1], (Json{{"type", "image"}, {"data", "YWJj"}, {"mimeType", "image/jpeg"}}));
  EXPECT_EQ(withImages.imageList(),
            (Json::array({{{"data", "YWJj"}, {"mimeType", "image/jpeg"}, {"label", "frame at 1.0 s"}}})));
}

// ---- what the edit shows at a moment -------------------------------------------------------

TrackItem overlay(std::string title, TrackItem::Kind kind, double startMs, double durationMs, Box box = Box::full()) {
  TrackItem item;
  // The id has to be made before the next line moves the title away. An untitled item is named
  // after its start, such as x2000, so two untitled items in one document need different starts.
  item.id = title.empty() ? "x" + std::to_string(static_cast<int>(startMs)) : title;
  item.title = std::move(title);
  item.kind = kind;
  item.anchor = Anchor::output(startMs);
  item.durationMs = durationMs;
  item.box = box;
  return item;
}

// One segment shows the source from 0 to 10 s, so times in the edit and in the source are the
// same. The layout is set on the segment itself, and without items there is no overlay track at
// all.
EditDocument tenSeconds(std::vector<TrackItem> items = {}, SegmentLayout layout = SegmentLayout::pip) {
  EditDocument document;
  document.timeline = timelineOf({seg("s1", 0, 10'000)});
  document.timeline.segments[0].layout = layout;
  if (!items.empty()) document.timeline.tracks.push_back(track("t1", Track::Kind::overlay, std::move(items)));
  return document;
}

TEST(FrameMoment, ShowsTheCameraOnlyWhereTheTakeHasOneAndTheLayoutShowsIt) {
  struct Case {
    const char* name;
    EditDocument document;
    bool hasCamera;
    bool visible;
  };
  // These two edits have no segments, so there is no segment layout to read and the canvas default
  // decides. When that is not set either, the layout counts as pip and the camera shows.
  EditDocument emptyScreen;
  emptyScreen.canvas.defaultLayout = SegmentLayout::screen;
  EditDocument emptyDefault;
  const std::vector<Case> cases{
      {"pip with a camera", tenSeconds(), true, true},
      {"screen layout with a camera", tenSeconds({}, SegmentLayout::screen), true, false},
      {"facecam with a camera", tenSeconds({}, SegmentLayout::facecam), true, true},
      {"pip without a camera track", tenSeconds(), false, false},
      {"empty edit, default layout screen", emptyScreen, true, false},
      {"empty edit, no default layout (pip)", emptyDefault, true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FrameReview::moment(1000, c.document, c.hasCamera).cameraVisible, c.visible) << c.name;
}

TEST(FrameMoment, ListsTheOverlayItemsShowingAndTheBoxesThatDoNotFillTheFrame) {
  // The music and the blur run for the whole edit but appear in none of the expected lists: audio
  // and masks do not count as graphics. Boxes that cover the full frame are left out of the boxes,
  // though their items are still listed by title.
  std::vector<TrackItem> items{
      overlay("Card", TrackItem::Kind::image, 2000, 1000),
      overlay("Clip", TrackItem::Kind::video, 3000, 500, Box{0.5, 0.5, 1, 0.5}),
      overlay("Music", TrackItem::Kind::audio, 0, 10'000),
      overlay("Blur", TrackItem::Kind::mask, 0, 10'000),
      overlay("Lower third", TrackItem::Kind::composition, 2500, 100, Box{0.3, 0.8, 0.4, 0.2}),
  };
  // Its own duration would end it at 9100. With fillsEdit it lasts to the end of the edit, which
  // is why it still shows at 9990.
  TrackItem filling = overlay("Tint", TrackItem::Kind::image, 9000, 100);
  filling.fillsEdit = true;
  items.push_back(filling);
  const EditDocument document = tenSeconds(items);

  struct Case {
    double ms;
    std::vector<std::string> graphics;
    std::size_t boxes;
  };
  // An item shows from its start up to and including its end. The card covers 2000 to 3000, so it
  // is there at 2000 and still there at 3000, next to the clip that begins then. At 3600 the clip,
  // which ended at 3500, is gone.
  const std::vector<Case> cases{
      {1999, {}, 0},
      {2000, {"Card"}, 0},  // starts exactly then
      {2550, {"Card", "Lower third"}, 1},
      {3000, {"Card", "Clip"}, 1},  // the card ends exactly as the clip starts
      {3600, {}, 0},
      {9990, {"Tint"}, 0},  // to the edit's end
  };
  for (const auto& c : cases) {
    const Moment m = FrameReview::moment(c.ms, document, true);
    EXPECT_EQ(m.graphics, c.graphics) << c.ms;
    EXPECT_EQ(m.boxes.size(), c.boxes) << c.ms;
    EXPECT_EQ(m.ms, c.ms);
  }
  EXPECT_EQ(FrameReview::moment(3000, document, true).boxes.front(), (Box{0.5, 0.5, 1, 0.5}));
  // The starts come in the order of the items, not by time: 2500 follows 3000. Code that needs
  // them sorted has to do that itself.
  EXPECT_EQ(FrameReview::graphicStarts(document), (std::vector<double>{2000, 3000, 2500, 9000}));
}

// The list of graphics is left out when there are none, but untitled graphics still count: two
// empty titles leave just the comma between them.
TEST(FrameMoment, SummarisesWhatTheModelIsToldOfAMoment) {
  EXPECT_EQ((Moment{12345, true, false, {"Logo", "Lower third"}, {}}).summary(),
            "at 12.3 s; camera visible; no captions; graphics: Logo, Lower third");
  EXPECT_EQ((Moment{0, false, true, {}, {}}).summary(), "at 0.0 s; no camera; captions on");
  EXPECT_EQ((Moment{500, false, false, {"", ""}, {}}).summary(), "at 0.5 s; no camera; no captions; graphics: , ");
}

TEST(FrameFlags, OrderByTimeThenIssueAndReportTwoDecimals) {
  // The input is out of order on purpose. At 2000 the blank frame comes before the cut-off text
  // although its probability is lower, because the order looks at time and then at the issue, and
  // not at the probability.
  std::vector<Flag> flags{
      {2000, Issue::textCutOff, 0.875}, {2000, Issue::blankFrame, 0.7}, {1000, Issue::graphicsOverlap, 1}};
  std::sort(flags.begin(), flags.end(), FrameReview::flagOrder);
  EXPECT_EQ(flags[0].issue, Issue::graphicsOverlap);
  EXPECT_EQ(flags[1].issue, Issue::blankFrame);
  EXPECT_EQ(flags[2].issue, Issue::textCutOff);
  EXPECT_EQ(flags[2].json(), (Json{{"issue", "text_cut_off"},
                                   {"what", "Text is cut off or outside the 90 % safe area"},
                                   {"probability", 0.88}}));
  EXPECT_EQ(flags[1].json()["probability"], 0.7);
  // An issue's name has to match in full and in case. Prefixes, plurals and the empty string give
  // no issue, so a misspelt answer can't turn into a flag.
  for (const char* text : {"Blank_frame", "blank_frames", "blank", ""}) EXPECT_FALSE(fromText<Issue>(text)) << text;
  EXPECT_EQ(fromText<Issue>("graphic_over_face"), Issue::graphicOverFace);
}

// ---- questions and answers -------------------------------------------------------------------

std::vector<std::string> keys(const std::map<std::string, DecisionQuestion>& questions) {
  // A std::map is walked in key order, so the expected lists have to be written alphabetically,
  // with f2.face before f2.face_covered.
  std::vector<std::string> out;
  for (const auto& [key, q] : questions) out.push_back(key);
  return out;
}

TEST(FrameQuestions, AskOnlyWhatCanBeThere) {
  struct Case {
    const char* name;
    Moment moment;
    bool asksFace;
    std::vector<std::string> keys;
  };
  // The blank-frame question is asked in all five cases. The face box needs both a visible camera
  // and a caller that asks for faces. Captions or a graphic add the three questions on overlap,
  // cut-off text and hard-to-read text, and a graphic together with the camera adds the one on a
  // covered face.
  const std::vector<Case> cases{
      {"nothing overlaid, no camera", {1000, false, false, {}, {}}, true, {"f2.blank_frame"}},
      {"nothing overlaid, camera, Ozi", {1000, true, false, {}, {}}, true, {"f2.blank_frame", "f2.face"}},
      {"nothing overlaid, camera, Mirn", {1000, true, false, {}, {}}, false, {"f2.blank_frame"}},
      {"captions, no camera",
       {1000, false, true, {}, {}},
       true,
       {"f2.blank_frame", "f2.graphics_overlap", "f2.text_cut_off", "f2.text_hard_to_read"}},
      {"a graphic and the camera",
       {1000, true, false, {"Logo"}, {}},
       true,
       {"f2.blank_frame", "f2.face", "f2.face_covered", "f2.graphics_overlap", "f2.text_cut_off",
        "f2.text_hard_to_read"}},
  };
  for (const auto& c : cases) EXPECT_EQ(keys(FrameReview::questions(c.moment, 2, c.asksFace)), c.keys) << c.name;

  // The number given is used twice, as the prefix of the key and as the picture's name in the
  // instructions. Both must stay the same, or an answer would be matched to another still than the
  // one the model looked at.
  const auto asked = FrameReview::questions({1000, true, false, {"Logo"}, {}}, 3, true);
  EXPECT_EQ(asked.at("f3.blank_frame").instructions,
            "`frame_3` is blank, all black or a single flat colour, or visibly broken (glitched, half-drawn, a missing "
            "picture).");
  EXPECT_EQ(asked.at("f3.face").kind, DecisionQuestion::Kind::box);
  EXPECT_EQ(asked.at("f3.face").instructions, "the speaker's face in the camera picture in `frame_3`");
  EXPECT_EQ(asked.at("f3.face_covered").instructions,
            "In `frame_3`, a caption, title or overlaid graphic covers part of the speaker's face.");
}

DecisionAnswer yesNo(double value) {
  DecisionAnswer a;
  a.value = value;
  return a;
}
// An answer may carry a box without a confidence. The value then falls to 0 while the confidence
// stays empty, and the flags below treat such a face as not found.
DecisionAnswer face(DecisionBox box, std::optional<double> confidence) {
  DecisionAnswer a;
  a.box = box;
  a.confidence = confidence;
  a.value = confidence.value_or(0);
  return a;
}

TEST(FrameAnswers, FlagFromThresholdsAndTheFaceUnderAGraphic) {
  // A DecisionBox is given by its top left corner and its size, a Box by its centre and its size.
  // The face reaches from 0 to 0.5 in height. The box fifth is centred on 0.05 and reaches from 0
  // to 0.1, covering 0.1 / 0.5 = 0.2 of the face; less reaches to 0.098 and covers 0.196.
  const DecisionBox faceBox{0, 0, 1, 0.5};  // area 0.5
  const Box fifth{0.5, 0.05, 1, 0.1};       // covers 0.1 of it: exactly a fifth
  const Box less{0.5, 0.049, 1, 0.098};
  const Box touching{0.5, 0.75, 1, 0.5};  // starts where the face ends
  // The keys are the numbers in the answer ids, counted from 1, and not times: f2 leads to the
  // moment at 2000.
  std::map<int, Moment> moments{{1, {1000, true, false, {"A"}, {fifth}}},
                                {2, {2000, true, false, {"B"}, {less}}},
                                {3, {3000, true, false, {"C"}, {touching}}},
                                {4, {4000, true, false, {}, {}}}};
  struct Case {
    const char* name;
    std::map<std::string, DecisionAnswer> answers;
    std::vector<Flag> flags;
    std::size_t faces;
  };
  // The limits belong to the side that flags: 0.7 and a covered share of exactly 0.2 do, 0.69 and
  // 0.196 don't. A face that can be used is reported even where it raises no flag. One with too
  // little confidence, no confidence or no area is left out of both results. Ids with a wrong
  // prefix, a malformed number, an unknown frame or an unknown issue are skipped without an error.
  const std::vector<Case> cases{
      {"0.7 flags, 0.69 does not",
       {{"f1.blank_frame", yesNo(0.7)}, {"f2.text_cut_off", yesNo(0.69)}},
       {{1000, Issue::blankFrame, 0.7}},
       0},
      {"a fifth of the face covered", {{"f1.face", face(faceBox, 0.8)}}, {{1000, Issue::graphicOverFace, 0.8}}, 1},
      {"less than a fifth", {{"f2.face", face(faceBox, 0.8)}}, {}, 1},
      {"boxes sharing an edge", {{"f3.face", face(faceBox, 0.9)}}, {}, 1},
      {"no graphic boxes", {{"f4.face", face(faceBox, 0.9)}}, {}, 1},
      {"a face at 0.49 is ignored", {{"f1.face", face(faceBox, 0.49)}}, {}, 0},
      {"a face without confidence", {{"f1.face", face(faceBox, std::nullopt)}}, {}, 0},
      {"a face without area", {{"f1.face", face({0.2, 0.2, 0, 0.3}, 0.9)}}, {}, 0},
      {"ids that name nothing",
       {{"f0.blank_frame", yesNo(1)},
        {"g1.blank_frame", yesNo(1)},
        {"f1", yesNo(1)},
        {"f1.", yesNo(1)},
        {"f.blank_frame", yesNo(1)},
        {"f1x.blank_frame", yesNo(1)},
        {"f9.blank_frame", yesNo(1)},
        {"f1.graphic_overlap", yesNo(1)}},
       {},
       0},
      {"issues of one frame in order",
       {{"f1.text_cut_off", yesNo(0.9)}, {"f1.blank_frame", yesNo(0.95)}},
       {{1000, Issue::blankFrame, 0.95}, {1000, Issue::textCutOff, 0.9}},
       0},
  };
  for (const auto& c : cases) {
    const auto found = FrameReview::flags(c.answers, moments);
    EXPECT_EQ(found.flags, c.flags) << c.name;
    EXPECT_EQ(found.faces.size(), c.faces) << c.name;
  }
  // The comparison is exact, because the share is tested against the limit of a fifth: a result a
  // hair below 0.2 would lose the flag expected above.
  EXPECT_EQ(FrameReview::faceShareCovered(faceBox, fifth), 0.2);
  EXPECT_EQ(FrameReview::faceShareCovered(faceBox, touching), 0);
}

// ---- sampled times -----------------------------------------------------------------------------

TEST(FrameSamples, GridAndGraphicStartsClampedThinnedAndPicked) {
  struct Case {
    const char* name;
    std::vector<double> starts;
    double span, every;
    std::vector<double> times;
  };
  // A graphic is sampled 300 ms after its start, so 3000 gives 3300. 3750 gives 4050, only 50 ms
  // from the grid time 4000, and is dropped. 9800 gives 10,100, past the span, and is dropped too.
  // A step of 100 is raised to 250. With a span of 4020 the grid time 4000 is moved back to 3980,
  // 40 ms before the end.
  const std::vector<Case> cases{
      {"a graphic at 3 s", {3000}, 10'000, 2000, {0, 2000, 3300, 4000, 6000, 8000}},
      {"a graphic sample closer than 150 ms to the grid", {3750}, 10'000, 2000, {0, 2000, 4000, 6000, 8000}},
      {"a step under 250 ms", {}, 1000, 100, {0, 250, 500, 750}},
      {"a graphic sample past the span", {9800}, 10'000, 5000, {0, 5000}},
      {"the last grid time clamped before the end", {}, 4020, 2000, {0, 2000, 3980}},
      {"nothing to sample", {}, 0, 2000, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(FrameReview::sampleTimes(c.starts, 90, c.span, c.every), c.times) << c.name;
}

TEST(FrameSamples, PickNinetyEvenlyFromALongEditWithoutListingIt) {
  const auto tenMinutes = FrameReview::sampleTimes({}, 90, 600'000, 2000);
  ASSERT_EQ(tenMinutes.size(), 90u);
  // Ten minutes at 2 s make 300 grid times, and whole-number division spreads 90 picks over them:
  // pick 1 is grid time 300 / 90 = 3, at 6000 ms, and pick 89 is grid time 296, at 592,000 ms. The
  // first is kept, the last is not.
  for (std::size_t i = 0; i < 90; ++i) EXPECT_EQ(tenMinutes[i], static_cast<double>(i * 300 / 90) * 2000) << i;

  // A month at the smallest step: ten million samples, counted and picked.
  const double month = 30.0 * 24 * 3600 * 1000;
  // The step of 1 ms is raised to 250 ms, so a month of 2,592,000,000 ms has 10,368,000 grid
  // times. Building that list just to keep 90 of them would cost a great deal of memory and time.
  const auto picked = FrameReview::sampleTimes({1000}, 90, month, 1);
  ASSERT_EQ(picked.size(), 90u);
  EXPECT_EQ(picked.front(), 0);
  EXPECT_TRUE(std::is_sorted(picked.begin(), picked.end()));
  EXPECT_LT(picked.back(), month);
}

TEST(FrameSamples, EvenTimesAndTheWorstFlaggedTimes) {
  // The span is cut into equal parts and the middle of each is taken: 12,000 / 6 = 2000, so the
  // first time is 1000 and the last 11,000. This keeps the picks off the very start and end.
  EXPECT_EQ(FrameReview::evenTimes(6, 12'000), (std::vector<double>{1000, 3000, 5000, 7000, 9000, 11'000}));
  EXPECT_TRUE(FrameReview::evenTimes(0, 12'000).empty());
  EXPECT_TRUE(FrameReview::evenTimes(6, 0).empty());

  // Four times tie at 0.75 for the last three places: the earlier ones win.
  const std::vector<Flag> flags{
      {0, Issue::blankFrame, 0.71},    {0, Issue::textCutOff, 0.99},    {1000, Issue::blankFrame, 0.72},
      {3000, Issue::blankFrame, 0.75}, {5000, Issue::blankFrame, 0.75}, {5000, Issue::textCutOff, 0.71},
      {6000, Issue::blankFrame, 0.76}, {7000, Issue::blankFrame, 0.77}, {8000, Issue::blankFrame, 0.75},
      {9000, Issue::blankFrame, 0.75},
  };
  // A time counts once, with its highest probability: 0 ranks by 0.99 and not by 0.71. After 0,
  // 7000 and 6000, three places are left for the four times at 0.75, so 9000 drops out, and 1000
  // with 0.72 is too low. The result is put back in time order.
  EXPECT_EQ(FrameReview::worstTimes(flags, 6), (std::vector<double>{0, 3000, 5000, 6000, 7000, 8000}));
  EXPECT_EQ(FrameReview::worstTimes(flags, 0), std::vector<double>{});
}

// ---- screening under a scripted decision model --------------------------------------------

std::vector<FrameGrab::Frame> frames(int count) {
  std::vector<FrameGrab::Frame> out;
  // The bytes differ from still to still, jpeg0, jpeg1 and so on, and the times are one second
  // apart, so the time of a flag tells which still it came from.
  for (int i = 0; i < count; ++i) out.push_back({1000.0 * i, QByteArray("jpeg") + QByteArray::number(i), 64, 36});
  return out;
}

std::map<double, Moment> momentsOf(const std::vector<FrameGrab::Frame>& frames, bool camera) {
  std::map<double, Moment> out;
  // The key is the very same double as the still's ms, so a lookup by that time matches exactly.
  // Captions are on, which brings in the questions about text even without a graphic.
  for (const auto& f : frames) out[f.ms] = Moment{f.ms, camera, true, {}, {}};
  return out;
}

// The client takes just the address of the service, so the service has to be running for as long
// as the client is in use.
DecisionClient clientAt(const FakeDecisionService& service, DecisionProvider provider) {
  DecisionClient client;
  client.apiKey = "k";
  client.model = "m";
  client.provider = provider;
  client.endpoint = QUrl(QString::fromStdString(service.address()));
  return client;
}

// The pictures are under images in one form of the request body and under assets in another,
// depending on the provider. A body with neither counts as 0.
std::size_t imagesIn(const DecisionRequest& request) {
  if (request.body.contains("images")) return request.body["images"].size();
  return request.body.value("assets", Json::object()).size();
}

class FrameScreening : public ScratchTest {
 protected:
  void SetUp() override { ensureOffscreenApplication(); }
};

TEST_F(FrameScreening, SendsFourStillsARequestTwoAtATime) {
  FakeDecisionService service;
  service.script(FakeDecisionService::answering(
      [](const std::string& key, const nlohmann::json&) -> nlohmann::json {
        // A null answer stands for none, so just the second still of a request can be flagged. The
        // delay of 150 ms keeps a request open long enough for the next one to overlap it, which
        // the count of requests at once depends on.
        if (key == "f2.text_cut_off") return {{"type", "noul"}, {"noul", 0.9}};
        return nullptr;
      },
      std::chrono::milliseconds(150)));
  const auto stills = frames(9);
  const auto result =
      awaitTask(FrameReview::screen(stills, momentsOf(stills, false), clientAt(service, DecisionProvider::mirn)));
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Two requests are open at the same time and may arrive in either order, so the sizes are
  // compared without regard to it. Nine stills make 4 + 4 + 1.
  std::multiset<std::size_t> sizes;
  for (const auto& r : requests) sizes.insert(imagesIn(r));
  EXPECT_EQ(sizes, (std::multiset<std::size_t>{4, 4, 1}));
  EXPECT_EQ(service.mostAtOnce(), 2);
  EXPECT_EQ(result.failed, 0);
  // Frame 2 of the first and of the second request.
  EXPECT_EQ(result.flags, (std::vector<Flag>{{1000, Issue::textCutOff, 0.9}, {5000, Issue::textCutOff, 0.9}}));
  for (const auto& r : requests) {
    const Json& state = r.body.at("state");
    EXPECT_EQ(state.at("about"), std::string(FrameReview::kAbout));
    EXPECT_EQ(state.at("frame_1_edit").get<std::string>().substr(0, 3), "at ");
    // Searching for .face also rules out .face_covered.
    for (const auto& key : r.questionKeys()) EXPECT_EQ(key.find(".face"), std::string::npos) << key;  // Mirn
  }
}

TEST_F(FrameScreening, AFailedRequestIsCountedAndTheOthersStillFlag) {
  FakeDecisionService service;
  const auto answering = FakeDecisionService::answering([](const std::string& key, const nlohmann::json&) {
    if (key.ends_with(".blank_frame")) return nlohmann::json{{"type", "noul"}, {"noul", 0.8}};
    if (key.ends_with(".face"))
      return nlohmann::json{{"type", "box"},
                            {"box", {{"left", 0.4}, {"right", 0.6}, {"top", 0.1}, {"bottom", 0.4}}},
                            {"confidence", 0.9}};
    return nlohmann::json();
  });
  // The index counts requests from 0, so the second one to arrive gets the error and the others go
  // on to the scripted answers.
  service.script([answering](const DecisionRequest& request, int index) {
    if (index == 1) return DecisionReply{500, {}, "down", {}};
    return answering(request, index);
  });
  const auto stills = frames(12);
  const auto result =
      awaitTask(FrameReview::screen(stills, momentsOf(stills, true), clientAt(service, DecisionProvider::ozi)));
  // Twelve stills make three requests, and the failed one is not sent again. Its four stills are
  // lost, which leaves 8 with a blank-frame flag and a face each. The moments hold no graphic
  // boxes, so the faces add no flags.
  EXPECT_EQ(service.requests().size(), 3u);
  EXPECT_EQ(result.failed, 1);
  EXPECT_EQ(result.flags.size(), 8u);
  EXPECT_EQ(result.faces.size(), 8u);
  EXPECT_TRUE(std::is_sorted(result.flags.begin(), result.flags.end(), FrameReview::flagOrder));
  // The service gives the edges of the box, and the result holds its corner and size: 0.6 - 0.4 =
  // 0.2 wide and 0.4 - 0.1 = 0.3 high. The sizes come from a subtraction of doubles, so they are
  // compared with a tolerance.
  const DecisionBox& first = result.faces.begin()->second;
  EXPECT_EQ(first.x, 0.4);
  EXPECT_EQ(first.y, 0.1);
  EXPECT_NEAR(first.width, 0.2, 1e-9);
  EXPECT_NEAR(first.height, 0.3, 1e-9);
}

TEST_F(FrameScreening, NoStillsMakeNoRequest) {
  FakeDecisionService service;
  const auto result = awaitTask(FrameReview::screen({}, {}, clientAt(service, DecisionProvider::ozi)));
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(result.flags.empty());
  EXPECT_EQ(result.failed, 0);
}

// ---- the tools on the example project --------------------------------------------------------

class FrameTools : public ToolsTest {
 protected:
  // A 6.4 s take in the library: a plain 1280 × 720 screen with the camera in its
  // bubble.
  fs::path take() {
    // The lengths have to agree: 192 frames at 30 a second are 6.4 s, the length in the manifest
    // and that of the one segment. The times expected in the tests below rest on it.
    const fs::path folder = dir / "Videos" / "Brevanto" / "Take.brevn";
    fs::create_directories(folder);
    makeMovie(folder / "screen.mov", solidSource("203040", 1280, 720), 192);
    makeMovie(folder / "camera.mov", solidSource("c06030", 160, 120), 192);
    const Manifest m = takeManifest(1280, 720, {ProjectBundle::Track::screen, ProjectBundle::Track::camera}, 6.4);
    EditDocument d = plainEdit(m, {seg("s1", 0, 6400)});
    d.canvas.defaultLayout = SegmentLayout::pip;
    writeProject(folder, m, d);
    return folder;
  }

  // The frame family with review_frames screening through this service (none: no
  // decision model set up).
  void useDecisions(const FakeDecisionService* service, DecisionProvider provider = DecisionProvider::ozi) {
    ToolRegistry::Environment e;
    // The other tool families stay as they are and just frameTools is replaced, so the tests can
    // still open sessions and look up design_layout. The client is captured by value, because the
    // lambda outlives this method.
    e.families = toolFamilies(host);
    std::optional<DecisionClient> client;
    if (service) client = clientAt(*service, provider);
    e.families["frameTools"] = [this, client](ToolRegistry&) { return frameTools(host, [client] { return client; }); };
    e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    // This swaps the registry the calls go through, so it has to run before the call it is meant
    // for, and tool pointers taken from the old registry are no longer valid after it.
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
  }

  // The extra arguments are merged over the project, so a case that names its own project would
  // replace the one given here.
  ToolResult look(const fs::path& project, Json more) {
    Json arguments = {{"project", project.string()}};
    arguments.update(more);
    return call("look_at_frames", arguments, ToolCallContext::assistant());
  }
  ToolResult review(const fs::path& project, Json more = Json::object()) {
    Json arguments = {{"project", project.string()}};
    arguments.update(more);
    return call("review_frames", arguments, ToolCallContext::assistant());
  }

  static std::vector<double> times(const ToolResult& result, const char* key = "frames") {
    std::vector<double> out;
    for (const auto& f : result.structured->at(key)) out.push_back(f.at("t").get<double>());
    return out;
  }
  // The side is measured on the decoded picture and not read from the answer, so it also shows
  // that the bytes are a JPEG that can be opened.
  static int longestSide(const ToolImage& image) {
    const QImage picture = QImage::fromData(QByteArray::fromStdString(image.data), "JPG");
    return std::max(picture.width(), picture.height());
  }
};

TEST_F(FrameTools, AreTheFrameFamilyWithTheirFlags) {
  const auto tools = frameTools(host);
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0].name, "look_at_frames");
  // Looking is open to remote callers and reviewing is not, since reviewing sends frames to
  // another service. The refusal itself is tested further down.
  EXPECT_TRUE(tools[0].remote);
  EXPECT_EQ(tools[1].name, "review_frames");
  EXPECT_FALSE(tools[1].remote);
  for (const auto& tool : tools) {
    EXPECT_TRUE(tool.readOnly);
    EXPECT_FALSE(tool.confirm);
    EXPECT_EQ(tool.toolset, "core");
    EXPECT_TRUE(tool.required.empty());
  }
  EXPECT_EQ(tools[0].properties.at("times"), (Json{{"type", "array"},
                                                   {"items", {{"type", "number"}}},
                                                   {"description", "Edited-video times in seconds (max 12)"}}));
  // Another tool's description sends the model to look_at_frames by name, so renaming the tool
  // means changing that text as well.
  const AgentTool* design = registry().tool("design_layout");
  ASSERT_NE(design, nullptr);
  EXPECT_NE(design->description.find("Look at the result with look_at_frames and adjust by calling again"),
            std::string::npos);
}

TEST_F(FrameTools, LookAtFramesDrawsTheTimesAsked) {
  const fs::path project = take();
  struct Case {
    const char* name;
    Json arguments;
    std::vector<double> times;
    int side;
    std::optional<std::string> note;
  };
  // Entries that aren't numbers are skipped. 100 is held to the end at 6.4, 1 and 1.01 become one
  // time, and the result is sorted. Steps below 0.25 s are raised to it, and times are reported in
  // tenths: 0.25 shows as 0.3, and the twelfth, 2.75, as 2.8. In the last case the range is held
  // to 6 to 6.4, which has room for 6 and 6.25. Up to four pictures come at 1280 here, seven and
  // twelve at 960.
  const std::vector<Case> cases{
      {"numbers among other things", {{"times", {1, "two", 2.5}}}, {1, 2.5}, 1280, std::nullopt},
      {"a step across the edit", {{"times", Json::array()}, {"every_seconds", 2}}, {0, 2, 4, 6}, 1280, std::nullopt},
      {"a step between two times, the end included",
       {{"every_seconds", 2}, {"from_s", 2}, {"to_s", 6}},
       {2, 4, 6},
       1280,
       std::nullopt},
      {"past the end and 10 ms apart", {{"times", {100, 1, 1.01}}}, {1, 6.4}, 1280, std::nullopt},
      {"a step under 0.25 s, held to it",
       {{"every_seconds", 0.1}},
       {0, 0.3, 0.5, 0.8, 1, 1.3, 1.5, 1.8, 2, 2.3, 2.5, 2.8},
       960,
       "Only the first 12 times were rendered."},
      {"seven times", {{"times", {0, 1, 2, 3, 4, 5, 6}}}, {0, 1, 2, 3, 4, 5, 6}, 960, std::nullopt},
      {"a step of no size beyond a double's range",
       {{"every_seconds", 1e-300}, {"from_s", 6}, {"to_s", 1e308}},
       {6, 6.3},
       1280,
       std::nullopt},
  };
  for (const auto& c : cases) {
    const ToolResult result = look(project, c.arguments);
    ASSERT_TRUE(result.ok) << c.name << ": " << result.text;
    EXPECT_EQ(times(result), c.times) << c.name;
    ASSERT_EQ(result.images.size(), c.times.size()) << c.name;
    EXPECT_EQ(longestSide(result.images.front()), c.side) << c.name;
    EXPECT_EQ(result.structured->at("length_s"), 6.4);
    // The image number counts from 1, so the last frame's number equals the number of pictures.
    EXPECT_EQ(result.structured->at("frames").back().at("image"), static_cast<int>(c.times.size()));
    const std::string size = result.structured->at("size");
    EXPECT_TRUE(std::regex_match(size, std::regex(std::to_string(c.side) + "\u00D7\\d+"))) << size;
    if (c.note)
      EXPECT_EQ(result.structured->value("note", ""), *c.note) << c.name;
    else
      EXPECT_FALSE(result.structured->contains("note")) << c.name;
  }
  // The end of the edit is itself a time that can be drawn; it is not moved back or refused.
  EXPECT_EQ(look(project, {{"times", {6.4}}}).images.front().label, "frame at 6.4 s");
}

TEST_F(FrameTools, LookAtFramesCountsTheStepsOfAYearLongEditWithoutListingThem) {
  const fs::path project = take();
  EditDocument edit = savedEdit(project);
  // The source length has to grow with the segment, which would otherwise reach past the end of
  // its source. The movies stay 6.4 s long, and the twelve times drawn, up to 2.75 s, lie within
  // them.
  edit.timeline.sourceDurationMs = Timeline::longestMs;
  edit.timeline.segments = {seg("s1", 0, Timeline::longestMs)};
  edit.save(project);
  // A step every 0.25 s over a year is 126 million times; only the first 12 are drawn.
  const ToolResult result = look(project, {{"every_seconds", 0.25}});
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.structured->at("length_s"), Timeline::longestMs / 1000);
  EXPECT_EQ(result.images.size(), 12u);
  EXPECT_EQ(times(result).back(), 2.8);
  EXPECT_EQ(result.structured->value("note", ""), "Only the first 12 times were rendered.");
}

TEST_F(FrameTools, LookAtFramesRefusesWithoutTimes) {
  const fs::path project = take();
  // None of these leaves a time to draw: there is no step or one that isn't above 0, no number in
  // the list, a range that ends before it starts, or one wholly outside the edit. A bound far out
  // of range is refused here with the same message, while a far end after a good start is just
  // held to the edit.
  for (const Json& arguments :
       {Json::object(), Json{{"every_seconds", 0}}, Json{{"every_seconds", -1}}, Json{{"times", {"one"}}},
        Json{{"every_seconds", 1}, {"from_s", 10}, {"to_s", 5}}, Json{{"every_seconds", 1}, {"from_s", 1e308}},
        Json{{"every_seconds", 1}, {"to_s", -1e308}}}) {
    const ToolResult result = look(project, arguments);
    EXPECT_FALSE(result.ok) << arguments.dump();
    EXPECT_EQ(result.text, "Give `times` (seconds in the edited video) or `every_seconds`.") << arguments.dump();
  }
}

TEST_F(FrameTools, LookAtFramesOfAnEmptyEditAndInASession) {
  const fs::path project = take();
  EditDocument edit = savedEdit(project);
  // The full edit is kept before its segments are cleared and saved back before the session
  // begins. Without that the session's draft would be empty too, and there would be no frame to
  // show at 1 s.
  const EditDocument kept = edit;
  edit.timeline.segments.clear();
  edit.save(project);
  ToolResult empty = look(project, {{"times", {1}}});
  ASSERT_TRUE(empty.ok) << empty.text;
  EXPECT_TRUE(empty.images.empty());
  // An empty edit is a successful answer with empty lists, not a refusal, even though a time was
  // asked for.
  EXPECT_EQ(empty.structured->at("frames"), Json::array());
  EXPECT_EQ(empty.structured->at("size"), "");
  EXPECT_EQ(empty.structured->at("length_s"), 0);

  kept.save(project);
  ASSERT_TRUE(
      call("begin_edit_session", {{"project", project.string()}, {"title", "Look"}}, ToolCallContext::assistant()).ok);
  const ToolResult inSession = look(project, {{"times", {1}}});
  ASSERT_TRUE(inSession.ok) << inSession.text;
  EXPECT_EQ(inSession.structured->value("note", ""), "These show the session's draft.");
}

TEST_F(FrameTools, ReviewFramesIsRefusedToRemoteCallersBeforeTheProject) {
  const AgentTool* tool = registry().tool("review_frames");
  ASSERT_NE(tool, nullptr);
  // The path leads nowhere, so looking up the project first would fail with a different message.
  // Getting the remote refusal proves that it comes first.
  const Json arguments = {{"project", "/no/such/project.brevn"}};
  std::string error;
  try {
    // The tool is run directly because it reports the refusal by throwing. Through the registry,
    // as in the last check, the same call comes back as a result that isn't ok.
    awaitTask(tool->run(arguments, ToolCallContext::agent("check", true)));
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "review_frames sends frames to the decision model's service, so it only runs on this computer.");
  EXPECT_FALSE(call("review_frames", arguments, ToolCallContext::agent("check", true)).ok);
}

TEST_F(FrameTools, ReviewFramesWithoutAModelReturnsSixEvenStills) {
  const fs::path project = take();
  // Two ways of having no usable model are tried: a client is set up but its provider isn't one
  // that can see images, and there is no client at all. Both must give the same answer, and the
  // service must get no request.
  for (const DecisionProvider provider : {DecisionProvider::teyo, DecisionProvider::ozi}) {
    FakeDecisionService service;
    useDecisions(provider == DecisionProvider::teyo ? &service : nullptr, provider);
    const ToolResult result = review(project, {{"from_s", 0.4}, {"to_s", 6.4}});
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.structured->at("screened"), false);
    // The range is 6 s long, so the six parts are 1 s each and their middles begin at 0.4 + 0.5 =
    // 0.9.
    EXPECT_EQ(times(result), (std::vector<double>{0.9, 1.9, 2.9, 3.9, 4.9, 5.9}));
    ASSERT_EQ(result.images.size(), 6u);
    EXPECT_EQ(longestSide(result.images[0]), 960);
    EXPECT_EQ(result.structured->at("note"),
              "No decision model that can see images (Settings \u203A AI), so nothing was screened: these are 6 evenly "
              "spaced frames. Look at them yourself, and use look_at_frames for moments you changed.");
    EXPECT_TRUE(service.requests().empty());
  }
  // The edit is 6.4 s long. One range has no length, one starts after the end and one ends before
  // 0.
  for (const Json& span : {Json{{"from_s", 5}, {"to_s", 5}}, Json{{"from_s", 7}}, Json{{"to_s", -1}}}) {
    const ToolResult refused = review(project, span);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "Nothing to review between those times.") << span.dump();
  }
}

TEST_F(FrameTools, ReviewFramesFlagsTheScreenedStillsAndAttachesTheWorst) {
  const fs::path project = take();
  EditDocument edit = savedEdit(project);
  // The box is given by its centre, so the card covers 0.3 to 0.7 across and 0.05 to 0.35 down.
  // The scripted face, 0.4 to 0.6 by 0.1 to 0.3, lies wholly inside it, well over the fifth needed
  // for a flag.
  TrackItem card = overlay("Card", TrackItem::Kind::image, 3000, 1000, Box{0.5, 0.2, 0.4, 0.3});
  fs::create_directories(project / "assets");
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(Qt::white);
  ASSERT_TRUE(picture.save(QString::fromStdString((project / "assets" / "card.png").string())));
  card.file = "assets/card.png";
  edit.timeline.tracks.push_back(track("t1", Track::Kind::overlay, {card}));
  edit.save(project);

  FakeDecisionService service;
  // Every still looks a little blank and shows the face; where the card shows, two
  // graphics overlap and the face lies under the card.
  service.script(FakeDecisionService::answering([](const std::string& key, const nlohmann::json& question) {
    if (key.ends_with(".blank_frame")) return nlohmann::json{{"type", "noul"}, {"noul", 0.75}};
    // This question is asked just where something is overlaid, so the answer reaches the card's
    // stills and no others, without the script having to look at the time.
    if (key.ends_with(".graphics_overlap")) return nlohmann::json{{"type", "noul"}, {"noul", 0.95}};
    if (key.ends_with(".face"))
      return nlohmann::json{{"type", "box"},
                            {"box", {{"left", 0.4}, {"right", 0.6}, {"top", 0.1}, {"bottom", 0.3}}},
                            {"confidence", 0.8}};
    (void)question;
    return nlohmann::json();
  }));
  useDecisions(&service);
  // The step of 0.2 s is raised to 0.5 s, a higher floor than the 0.25 s of look_at_frames. The
  // grid gives 13 stills, and the sample 300 ms into the card is 200 ms from the nearest of them,
  // far enough to be kept.
  const ToolResult result = review(project, {{"every_seconds", 0.2}});
  ASSERT_TRUE(result.ok) << result.text;
  const Json& value = *result.structured;
  EXPECT_EQ(value.at("screened"), true);
  EXPECT_EQ(value.at("every_seconds"), 0.5);
  EXPECT_EQ(value.at("threshold"), 0.7);
  // 0, 0.5 … 6 s and 3.3 s, 14 stills: four requests.
  EXPECT_EQ(value.at("checked"), 14);
  EXPECT_EQ(service.requests().size(), 4u);
  EXPECT_LE(service.mostAtOnce(), 2);
  const Json& flagged = value.at("flagged");
  ASSERT_EQ(flagged.size(), 14u);
  std::vector<double> withImages;
  for (const auto& entry : flagged) {
    EXPECT_TRUE(entry.contains("face"));
    if (entry.contains("image")) withImages.push_back(entry.at("t"));
  }
  // The card's stills (3, 3.3, 3.5 and 4 s) are the most certain: overlap at 0.95.
  const Json& card3 = flagged.at(6);
  // Six stills from 0 to 2.5 s come before this one. Its issues are gathered in one entry, in the
  // order of the issue and not of the probability: graphic_over_face has 0.8 but stands before the
  // overlap with 0.95.
  EXPECT_EQ(card3.at("t"), 3);
  EXPECT_EQ(card3.at("issues").size(), 3u);
  EXPECT_EQ(card3.at("issues")[0].at("issue"), "blank_frame");
  EXPECT_EQ(card3.at("issues")[1].at("issue"), "graphic_over_face");
  EXPECT_EQ(card3.at("issues")[2].at("issue"), "graphics_overlap");
  // The face is reported by its centre, as the edit's boxes are: (0.4 + 0.6) / 2 = 0.5 across and
  // (0.1 + 0.3) / 2 = 0.2 down. It can be compared with the card's box directly.
  EXPECT_EQ(card3.at("face"), (Json{{"x", 0.5}, {"y", 0.2}, {"w", 0.2}, {"h", 0.2}}));
  ASSERT_EQ(result.images.size(), 6u);
  // The card's four stills take the first places with 0.95. The other ten tie at 0.75, and the
  // earliest two, 0 and 0.5, fill the six. The pictures are attached in time order, so the third
  // one is the still at 3 s.
  EXPECT_EQ(withImages, (std::vector<double>{0, 0.5, 3, 3.3, 3.5, 4}));
  EXPECT_EQ(result.images[2].label, "frame at 3.0 s");
  EXPECT_EQ(value.at("note"), "Images attached for the 6 most certain; use look_at_frames for the rest.");

  const ToolResult bare = review(project, {{"attach_images", false}, {"to_s", 2}});
  ASSERT_TRUE(bare.ok) << bare.text;
  EXPECT_TRUE(bare.images.empty());
  // Without a step asked for, 2 s is used. The flags are still listed when pictures are turned
  // off, and the note about attached pictures is gone.
  EXPECT_EQ(bare.structured->at("every_seconds"), 2);
  for (const auto& entry : bare.structured->at("flagged")) EXPECT_FALSE(entry.contains("image"));
  EXPECT_FALSE(bare.structured->contains("note"));
}

TEST_F(FrameTools, ReviewFramesCountsFailedRequestsAndSaysNothingWasFlagged) {
  const fs::path project = take();
  FakeDecisionService service;
  service.script([](const DecisionRequest&, int index) {
    // The default step gives four stills, which fit into one request, and that is the one that
    // fails. They still count as checked, so the note is where the caller learns that nothing was
    // really screened.
    if (index == 0) return DecisionReply{500, {}, "down", {}};
    return DecisionReply{200, {{"Content-Type", "application/json"}}, R"({"answers":{}})", {}};
  });
  useDecisions(&service, DecisionProvider::mirn);
  ASSERT_TRUE(
      call("begin_edit_session", {{"project", project.string()}, {"title", "Review"}}, ToolCallContext::assistant())
          .ok);
  const ToolResult result = review(project);
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.structured->at("checked"), 4);  // 0, 2, 4 and 6 s
  EXPECT_EQ(result.structured->at("flagged"), Json::array());
  // The note is put together from separate sentences in a fixed order: the outcome, the failed
  // requests, and then the draft, which is there because a session was opened above.
  EXPECT_EQ(result.structured->at("note"),
            "Nothing flagged. Spot-check moments you changed with look_at_frames. 1 decision request(s) failed; those "
            "frames weren't checked. This reviewed the session's draft.");
  EXPECT_TRUE(result.images.empty());
}

}  // namespace
}  // namespace brevanto::testing
