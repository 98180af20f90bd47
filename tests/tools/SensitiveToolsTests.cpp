// find_sensitive_text and blur_sensitive_text through the registry's dispatch, on a
// small screen movie read by a reader of the test's own: where the scan samples,
// when it reuses its last scan, how a finding maps onto the edit, and the masks.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <set>

#include <QUndoStack>

#include "ToolsFixture.h"
#include "platform/ocr/ScreenTextReader.h"
#include "support/MediaFiles.h"
#include "support/SseStandIn.h"
#include "tools/ScreenTextTools.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Segment = Timeline::Segment;

// A 6.4 s screen of 160 × 90 at 10 frames a second: its left half is dark from 2.3 s
// to 3.2 s, its right half from 4.85 s to 5.15 s, white otherwise.
void writeScreen(const fs::path& file, double seconds = 6.4) {
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=160x90:r=10:d=" + std::to_string(seconds), "-vf",
                   "drawbox=x=0:y=0:w=80:h=90:color=black:t=fill:enable='between(t,2.3,3.2)',"
                   "drawbox=x=80:y=0:w=80:h=90:color=black:t=fill:enable='between(t,4.85,5.15)'",
                   "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string()});
}

struct ReaderCounts {
  std::atomic<int> made{0};
  std::atomic<int> reads{0};
};

// Reads an e-mail address and a phone number while the left half is dark, and a key
// in a tiny box while the right half is.
class FakeReader : public ScreenTextReader {
 public:
  explicit FakeReader(std::shared_ptr<ReaderCounts> counts) : counts_(std::move(counts)) { ++counts_->made; }
  std::vector<ReadLine> lines(const QImage& image) override {
    ++counts_->reads;
    const auto dark = [&](double x) {
      return qGray(image.pixel(static_cast<int>(x * image.width()), image.height() / 2)) < 100;
    };
    std::vector<ReadLine> out;
    if (dark(0.25)) {
      out.push_back({"Contact ada.lovelace@example.com", QRectF(0.1, 0.2, 0.4, 0.05)});
      out.push_back({"Phone +1 (555) 867-5309", QRectF(0.1, 0.6, 0.3, 0.05)});
    }
    if (dark(0.75)) out.push_back({"AKIAXMPLQWERTYZ23456", QRectF(0.7, 0.5, 0.001, 0.001)});
    return out;
  }

 private:
  std::shared_ptr<ReaderCounts> counts_;
};

class SensitiveTools : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    SensitiveText::forgetScans();
    project = demo();
    writeScreen(project / "screen.mov");
    ToolRegistry::Environment e;
    ScreenTextSetup setup;
    setup.scan.workers = 2;
    setup.scan.makeReader = [counts = counts] { return std::make_unique<FakeReader>(counts); };
    setup.model = [] { return LocalModel(LLMProviderSettings{}); };  // no model on this computer
    e.families = {{"sensitiveTools", [this, setup](ToolRegistry&) { return sensitiveTools(host, setup); }}};
    e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
  }

  Json at(Json arguments, const fs::path& folder = {}) const {
    arguments["project"] = (folder.empty() ? project : folder).string();
    if (!arguments.contains("use_model")) arguments["use_model"] = false;
    return arguments;
  }

  Json ok(const std::string& name, Json arguments, const fs::path& folder = {}) {
    const ToolResult r = call(name, at(std::move(arguments), folder));
    EXPECT_TRUE(r.ok) << r.text;
    return r.structured.value_or(Json::object());
  }

  void changeEdit(const std::function<void(EditDocument&)>& change) {
    EditDocument edit = savedEdit(project);
    change(edit);
    edit.save(project);
  }

  std::vector<TrackItem> masks() const {
    std::vector<TrackItem> out;
    for (const TrackItem& item : savedEdit(project).allItems())
      if (item.kind == TrackItem::Kind::mask) out.push_back(item);
    return out;
  }

  static Segment segment(double from, double to) {
    Segment s;
    s.id = "g" + std::to_string(static_cast<int>(from));
    s.sourceStartMs = from;
    s.sourceEndMs = to;
    return s;
  }

  std::shared_ptr<ReaderCounts> counts = std::make_shared<ReaderCounts>();
  fs::path project;
};

TEST_F(SensitiveTools, SamplesAtTheClampedIntervalOfTheEdit) {
  struct Case {
    Json interval;  // null: absent
    std::size_t count;
    double sourceFrom, sourceTo;  // of the first finding
  };
  // Every 500 ms the e-mail is seen at 2.5 s and 3 s, every 1000 ms only at 3 s, every
  // 5000 ms not at all; the key only at 5 s, and then from the start to the end.
  const std::vector<Case> cases{
      {100, 3, 2.0, 3.5},  {500, 3, 2.0, 3.5},  {"fast", 3, 2.0, 4.0}, {nullptr, 3, 2.0, 4.0},
      {1000, 3, 2.0, 4.0}, {9000, 1, 0.0, 6.4}, {5000, 1, 0.0, 6.4},
  };
  for (const Case& c : cases) {
    Json arguments = Json::object();
    if (!c.interval.is_null()) arguments["interval_ms"] = c.interval;
    const Json answer = ok("find_sensitive_text", arguments);
    ASSERT_EQ(answer["count"], c.count) << c.interval << answer.dump(1);
    EXPECT_EQ(answer["findings"][0]["source_from"], c.sourceFrom) << c.interval;
    EXPECT_EQ(answer["findings"][0]["source_to"], c.sourceTo) << c.interval;
    EXPECT_EQ(answer["model_used"], false);
    EXPECT_EQ(answer["notes"], Json::array());
  }
  // In time order, then from the top: the address, the phone number, the key.
  const Json answer = ok("find_sensitive_text", {{"interval_ms", 500}});
  std::vector<std::pair<std::string, std::string>> found;
  for (const Json& f : answer["findings"]) found.emplace_back(f["id"], f["kind"]);
  EXPECT_EQ(found,
            (std::vector<std::pair<std::string, std::string>>{{"s1", "email"}, {"s2", "phone"}, {"s3", "api_key"}}));
  EXPECT_EQ(answer.dump().find("ada.lovelace"), std::string::npos) << "the value itself is never returned";
  // Filed with the editing tools, both offered to remote callers; only the blur changes the project.
  for (const std::string name : {"find_sensitive_text", "blur_sensitive_text"}) {
    const AgentTool* tool = registry().tool(name);
    ASSERT_NE(tool, nullptr) << name;
    EXPECT_EQ(tool->toolset, "edit") << name;
    EXPECT_TRUE(tool->remote) << name;
    EXPECT_EQ(tool->readOnly, name == "find_sensitive_text") << name;
  }
}

TEST_F(SensitiveTools, ReusesTheLastScanUntilItsSettingsOrCutsChange) {
  const Json first = ok("find_sensitive_text", {});
  ASSERT_EQ(first["count"], 3);
  EXPECT_GT(counts->made, 0);

  struct Step {
    std::string what;
    std::function<void()> before;
    Json arguments;
    bool scans;
  };
  const fs::path other = demo("Other.brevn");
  writeScreen(other / "screen.mov");
  const std::vector<Step> steps{
      {"the same call", [] {}, Json::object(), false},
      {"a kinds filter alone", [] {}, {{"kinds", {"email"}}}, false},
      {"a speed change keeps the source ranges",
       [&] { changeEdit([](EditDocument& e) { e.timeline.segments[0].speed = 2; }); }, Json::object(), false},
      {"another interval", [] {}, {{"interval_ms", 2000}}, true},
      {"back to the first interval", [] {}, Json::object(), true},
      {"the model asked", [] {}, {{"use_model", true}}, true},
      {"a cut", [&] { changeEdit([](EditDocument& e) { e.timeline.segments[0].sourceEndMs = 6000; }); }, Json::object(),
       true},
      {"the cut again", [] {}, Json::object(), false},
  };
  for (const Step& step : steps) {
    step.before();
    const int made = counts->made;
    ok("find_sensitive_text", step.arguments);
    EXPECT_EQ(counts->made > made, step.scans) << step.what;
  }
  // Another project's scan evicts this one's.
  int made = counts->made;
  ok("find_sensitive_text", {}, other);
  EXPECT_GT(counts->made, made);
  made = counts->made;
  ok("find_sensitive_text", {});
  EXPECT_GT(counts->made, made) << "the first project is read again";
  EXPECT_EQ(SensitiveScanCache::entries().size(), 1u);
  EXPECT_TRUE(SensitiveScanCache::entries().contains(project.string()));
}

// A scan answered from the cache for a recording that is no longer there would
// place a blur where the old recording's text was.
TEST_F(SensitiveTools, ARecordingReplacedOrDeletedSinceTheScanIsScannedAgain) {
  ASSERT_EQ(ok("find_sensitive_text", {})["count"], 3);
  const fs::path blank = project / "blank.mov";
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=160x90:r=10:d=6.4", "-c:v", "libx264", "-preset", "ultrafast",
                   "-pix_fmt", "yuv420p", blank.string()});
  fs::rename(blank, project / "screen.mov");
  const int made = counts->made;
  const Json replaced = ok("find_sensitive_text", {});
  EXPECT_GT(counts->made, made) << "the new recording is read";
  EXPECT_EQ(replaced["count"], 0) << replaced.dump(1);

  fs::remove(project / "screen.mov");
  EXPECT_EQ(call("find_sensitive_text", at({})).text, "Couldn't read the screen recording, so nothing was checked.");
  EXPECT_EQ(call("blur_sensitive_text", at({{"ids", {"s1"}}})).text,
            "Couldn't read the screen recording, so nothing was checked.");
  EXPECT_TRUE(masks().empty());
}

// Reads a line no pattern knows, for the model to judge.
class NameReader : public ScreenTextReader {
 public:
  std::vector<ReadLine> lines(const QImage&) override {
    return {{"Jane Doe, 12 Elm Street", QRectF(0.1, 0.2, 0.4, 0.05)}};
  }
};

TEST_F(SensitiveTools, ABatchTheModelCouldNotAnswerIsNoted) {
  testing::SseStandIn server;
  server.script({testing::SseFixture::chatAnswer("not JSON")});
  LLMProviderSettings local;
  local.preset = LLMProviderPreset::thisMac;
  local.baseURL = server.address("/v1");
  ScreenTextSetup setup;
  setup.scan.workers = 1;
  setup.scan.makeReader = [] { return std::make_unique<NameReader>(); };
  setup.model = [local] { return LocalModel(local); };
  ToolRegistry::Environment e;
  e.families = {{"sensitiveTools", [this, setup](ToolRegistry&) { return sensitiveTools(host, setup); }}};
  e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
    return resolveProject(host, arguments, call).url;
  };
  registry_ = std::make_unique<ToolRegistry>(std::move(e));
  const Json answer = ok("find_sensitive_text", {{"use_model", true}, {"interval_ms", 5000}});
  EXPECT_EQ(answer["model_used"], true);
  EXPECT_EQ(answer["count"], 0);
  EXPECT_EQ(answer["notes"], Json({"The on-device model skipped 1 batch(es) of lines."}));
  EXPECT_EQ(server.requests().size(), 1u) << "one batch, asked once";
  EXPECT_EQ(registry().tool("blur_sensitive_text")->parameter("use_model")->text,
            "Use the on-device model if a scan is needed");
}

TEST_F(SensitiveTools, AScreenThatCannotBeReadIsNeverReportedAsClean) {
  {
    std::ofstream broken(project / "screen.mov", std::ios::trunc);
    broken << "not a movie";
  }
  for (const std::string tool : {"find_sensitive_text", "blur_sensitive_text"}) {
    const ToolResult r = call(tool, at({}));
    EXPECT_FALSE(r.ok) << tool;
    EXPECT_EQ(r.text, "Couldn't read the screen recording, so nothing was checked.") << tool;
  }
  EXPECT_TRUE(SensitiveScanCache::entries().empty());
  fs::remove(project / "screen.mov");
  EXPECT_EQ(call("find_sensitive_text", at({})).text, "Couldn't read the screen recording, so nothing was checked.");
  EXPECT_TRUE(masks().empty());

  // A screen movie shorter than the take: the frames after its end are noted.
  writeScreen(project / "screen.mov", 2.5);
  const Json answer = ok("find_sensitive_text", {});
  EXPECT_EQ(answer["notes"], Json({"4 of 7 sampled frames couldn't be read."})) << answer.dump(1);

  // An edit without segments has nothing to sample.
  changeEdit([](EditDocument& e) { e.timeline.segments.clear(); });
  for (const std::string tool : {"find_sensitive_text", "blur_sensitive_text"})
    EXPECT_EQ(call(tool, at({{"interval_ms", 700}})).text, "The edit is empty.") << tool;
}

TEST(SensitiveFindingSpans, FollowTheSegmentsOfTheEdit) {
  SensitiveText::Finding f;
  f.fromMs = 2000;
  f.toMs = 3000;
  const auto seg = [](double from, double to, double speed = 1, bool reversed = false, bool freeze = false) {
    Segment s;
    s.sourceStartMs = from;
    s.sourceEndMs = to;
    s.speed = speed;
    if (reversed) s.reversed = true;
    if (freeze) s.freeze = true;
    return s;
  };
  using Spans = std::vector<std::pair<double, double>>;
  struct Case {
    std::string what;
    std::vector<Segment> segments;
    Spans spans;
  };
  const std::vector<Case> cases{
      {"one whole segment", {seg(0, 6000)}, {{2000, 3000}}},
      {"cut away entirely", {seg(0, 1500), seg(3500, 6000)}, {}},
      {"touching a cut only at its edge", {seg(0, 2000), seg(3000, 6000)}, {}},
      {"shown in two stretches", {seg(2500, 6000), seg(0, 2200)}, {{0, 500}, {5500, 5700}}},
      {"twice as fast", {seg(1000, 5000, 2)}, {{500, 1000}}},
      {"reversed", {seg(0, 4000, 1, true)}, {{1000, 2000}}},
      {"a freeze inside it, whole", {seg(0, 1000), seg(2500, 3500, 1, false, true)}, {{1000, 2000}}},
      {"a freeze touching its end", {seg(3000, 3400, 1, false, true)}, {{0, 400}}},
  };
  for (const Case& c : cases) EXPECT_EQ(SensitiveText::outputSpans(f, c.segments), c.spans) << c.what;
}

TEST_F(SensitiveTools, FindingsTellWhenTheyShowInTheEdit) {
  // The take from 2.5 s, then its start: the address (seen at 2.5 s, so from 1.5 s to
  // 3.5 s of the take) shows at the edit's start and again at its end.
  changeEdit([](EditDocument& e) { e.timeline.segments = {segment(2500, 6400), segment(0, 2200)}; });
  const Json answer = ok("find_sensitive_text", {{"kinds", {"email"}}});
  ASSERT_EQ(answer["count"], 1) << answer.dump(1);
  const Json& email = answer["findings"][0];
  EXPECT_EQ(email["source_from"], 1.5);
  EXPECT_EQ(email["source_to"], 3.5);
  EXPECT_EQ(email["from"], 0);
  EXPECT_EQ(email["to"], 6.1);
  EXPECT_EQ(email["source"], "pattern");
  EXPECT_EQ(email["preview"], "a…@example.com");
  // Its box, centre and size in shares of the screen, grown by the padding.
  EXPECT_NEAR(email["box"]["x"].get<double>(), 0.3, 0.001);
  EXPECT_NEAR(email["box"]["y"].get<double>(), 0.225, 0.001);
  EXPECT_NEAR(email["box"]["w"].get<double>(), 0.412, 0.001);
  EXPECT_GT(email["box"]["h"].get<double>(), 0.05);
}

TEST_F(SensitiveTools, BlursTheChosenFindingsInOneUndoStep) {
  struct Case {
    Json arguments;
    std::size_t added;
    std::string message;
  };
  const std::vector<Case> cases{
      {Json::object(), 3, ""},
      {{{"kinds", {"email", "card"}}}, 1, ""},
      {{{"ids", {"s3"}}}, 1, ""},
      {{{"ids", {"s99"}}}, 0, "No findings match those ids/kinds."},
      {{{"ids", Json::array()}}, 0, "No findings match those ids/kinds."},
      {{{"ids", {1, 2}}}, 0, "No findings match those ids/kinds."},
      {{{"kinds", {"nonsense"}}}, 0, "No findings match those ids/kinds."},
  };
  ok("find_sensitive_text", {});
  const EditDocument original = savedEdit(project);
  for (const Case& c : cases) {
    original.save(project);
    const Json answer = ok("blur_sensitive_text", c.arguments);
    EXPECT_EQ(answer["added"], c.added) << c.arguments << answer.dump(1);
    EXPECT_EQ(masks().size(), c.added) << c.arguments;
    if (!c.message.empty()) {
      EXPECT_EQ(answer["message"], c.message) << c.arguments;
    }
  }
  EXPECT_EQ(counts->made > 0, true);

  // In an open editor, one undo takes every mask of the call away.
  original.save(project);
  QUndoStack undo;
  const auto editor = openedEditor(project, undo);
  const Json answer = ok("blur_sensitive_text", {});
  ASSERT_EQ(answer["added"], 3);
  EXPECT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.undoText(), "Blur Sensitive Text");
  const auto inEditor = [&] {
    std::size_t n = 0;
    for (const TrackItem& item : editor->document()->allItems()) n += item.kind == TrackItem::Kind::mask;
    return n;
  };
  EXPECT_EQ(inEditor(), 3u);
  undo.undo();
  EXPECT_EQ(inEditor(), 0u);
}

TEST_F(SensitiveTools, StaleIdsAreRefusedRatherThanMaskingOtherText) {
  ok("find_sensitive_text", {{"interval_ms", 500}});
  // Under other settings the scan numbers its findings afresh: s1 may be other text.
  struct Case {
    std::string what;
    Json arguments;
  };
  const std::vector<Case> stale{
      {"another interval", {{"ids", {"s1"}}, {"interval_ms", 5000}}},
      {"the model asked", {{"ids", {"s1"}}, {"interval_ms", 500}, {"use_model", true}}},
  };
  for (const Case& c : stale) {
    ok("find_sensitive_text", {{"interval_ms", 500}});
    const ToolResult r = call("blur_sensitive_text", at(c.arguments));
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.text,
              "The edit or the scan settings changed since find_sensitive_text; call it again and pass its new ids.")
        << c.what;
    EXPECT_TRUE(masks().empty()) << c.what;
  }
  ok("find_sensitive_text", {{"interval_ms", 500}});
  changeEdit([](EditDocument& e) { e.timeline.segments[0].sourceStartMs = 100; });
  EXPECT_FALSE(call("blur_sensitive_text", at({{"ids", {"s1"}}, {"interval_ms", 500}})).ok) << "a cut";

  // Found again, the new ids are taken.
  const Json found = ok("find_sensitive_text", {{"interval_ms", 500}});
  ASSERT_EQ(found["findings"][1]["kind"], "phone");
  const Json answer = ok("blur_sensitive_text", {{"ids", {"s2"}}, {"interval_ms", 500}});
  EXPECT_EQ(answer["added"], 1);
  EXPECT_EQ(answer["findings"], Json({"s2"}));
  ASSERT_EQ(masks().size(), 1u);
  EXPECT_EQ(masks()[0].title, "Blur (phone)");
}

TEST_F(SensitiveTools, MasksTakeTheStyleAndCoverTheTextFully) {
  struct Case {
    Json style;
    MaskStyle expected;
    std::string title;
  };
  const std::vector<Case> cases{
      {"pixelate", MaskStyle::pixelate, "Pixelate (api_key)"},
      {"blur", MaskStyle::blur, "Blur (api_key)"},
      {nullptr, MaskStyle::blur, "Blur (api_key)"},
      // Any style but pixelate blurs: dim is a spotlight's, not a mask's.
      {"dim", MaskStyle::blur, "Blur (api_key)"},
      {"sharp", MaskStyle::blur, "Blur (api_key)"},
  };
  const EditDocument original = savedEdit(project);
  for (const Case& c : cases) {
    original.save(project);
    Json arguments = {{"kinds", {"api_key"}}};
    if (!c.style.is_null()) arguments["style"] = c.style;
    ASSERT_EQ(ok("blur_sensitive_text", arguments)["added"], 1) << c.style;
    const TrackItem mask = masks().at(0);
    EXPECT_EQ(mask.maskStyle, c.expected) << c.style;
    EXPECT_EQ(mask.title, c.title) << c.style;
    // The key's box is a speck: the mask is still a fiftieth of the canvas each way.
    EXPECT_DOUBLE_EQ(mask.box.w, 0.02);
    EXPECT_DOUBLE_EQ(mask.box.h, 0.02);
    EXPECT_GT(mask.box.x, 0.5);
    EXPECT_EQ(mask.fit, TrackItem::Fit::cover);
    EXPECT_EQ(mask.opacity, 1);
    // Covered from the first moment the key may show (4 s) to the last (6 s), the
    // fades outside that.
    EXPECT_EQ(mask.anchor, Anchor::output(4000 - 120));
    EXPECT_EQ(mask.durationMs, 120 + 2000 + 120);
  }

  // The key (from 4 s to 6 s of the take) in two stretches: 1.1 s of it, then 120 ms
  // (from 5.88 s), which is still masked for 200 ms.
  original.save(project);
  changeEdit([](EditDocument& e) { e.timeline.segments = {segment(0, 5100), segment(5880, 6400)}; });
  ASSERT_EQ(ok("blur_sensitive_text", {{"kinds", {"api_key"}}})["added"], 2);
  std::multiset<double> covered;
  for (const TrackItem& mask : masks()) covered.insert(mask.durationMs - mask.fadeInMs - mask.fadeOutMs);
  EXPECT_EQ(covered, (std::multiset<double>{200, 1100}));
  original.save(project);
  changeEdit([](EditDocument& e) { e.timeline.segments = {segment(2500, 6400), segment(0, 2200)}; });
  EXPECT_EQ(ok("blur_sensitive_text", {{"kinds", {"email"}}})["added"], 2);

  // The address and the phone number show at once: each mask on a track of its own.
  original.save(project);
  ASSERT_EQ(ok("blur_sensitive_text", {{"kinds", {"email", "phone"}}})["added"], 2);
  std::set<std::size_t> tracks;
  const EditDocument saved = savedEdit(project);
  for (std::size_t t = 0; t < saved.timeline.tracks.size(); ++t)
    for (const TrackItem& item : saved.timeline.tracks[t].items)
      if (item.kind == TrackItem::Kind::mask) tracks.insert(t);
  EXPECT_EQ(tracks.size(), 2u);
}

TEST_F(SensitiveTools, FlagsFindingsTheCanvasMovesAndFillsTheWidthWhenItFollowsTheCursor) {
  const EditDocument original = savedEdit(project);
  struct Case {
    std::string what;
    std::function<void(EditDocument&)> change;
    Json zoomed, moved;  // null: no such key
    bool fills;
  };
  const auto keyOnlySegment = [](EditDocument& e, std::optional<SegmentLayout> layout) {
    e.timeline.segments = {segment(0, 4000), segment(4000, 6400)};  // the key from 4 s
    e.timeline.segments[1].layout = layout;
  };
  const std::vector<Case> cases{
      {"as it is", [](EditDocument&) {}, nullptr, nullptr, false},
      {"a zoom over the address",
       [](EditDocument& e) {
         Timeline::Zoom z;
         z.sourceStartMs = 2500;
         z.sourceEndMs = 3000;
         z.scale = 2;
         e.timeline.zooms.push_back(z);
       },
       {"s1", "s2"},
       nullptr,
       false},
      {"side by side where the key shows",
       [&](EditDocument& e) { keyOnlySegment(e, SegmentLayout::split); },
       nullptr,
       {"s3"},
       false},
      {"the camera alone where the key shows",
       [&](EditDocument& e) { keyOnlySegment(e, SegmentLayout::camera); },
       nullptr,
       {"s3"},
       false},
      {"the bubble where the key shows", [&](EditDocument& e) { keyOnlySegment(e, SegmentLayout::pip); }, nullptr,
       nullptr, false},
      {"the screen alone where the key shows", [&](EditDocument& e) { keyOnlySegment(e, SegmentLayout::screen); },
       nullptr, nullptr, false},
      {"a canvas that follows the cursor", [](EditDocument& e) { e.canvas.screenFit = CanvasStyle::ScreenFit::fill; },
       nullptr, nullptr, true},
  };
  for (const Case& c : cases) {
    original.save(project);
    changeEdit(c.change);
    const Json answer = ok("blur_sensitive_text", {});
    ASSERT_EQ(answer["added"], 3) << c.what << answer.dump(1);
    EXPECT_EQ(answer.value("zoomed", Json()), c.zoomed) << c.what;
    EXPECT_EQ(answer.contains("note"), !c.zoomed.is_null()) << c.what;
    EXPECT_EQ(answer.value("moved", Json()), c.moved) << c.what;
    EXPECT_EQ(answer.contains("moved_note"), !c.moved.is_null()) << c.what;
    EXPECT_EQ(answer.contains("fill_canvas"), c.fills) << c.what;
    for (const TrackItem& mask : masks()) {
      if (c.fills) {
        EXPECT_EQ(mask.box.x, 0.5) << c.what;
        EXPECT_EQ(mask.box.w, 1) << c.what;
      } else {
        EXPECT_LT(mask.box.w, 1) << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace brevanto
