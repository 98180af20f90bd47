// The person-swap graphs: the value readers, the output size, the tracking points,
// the Wan Animate graph with its extra passes, interpolation and picture fix, the
// SCAIL graph, and every graph checked against a ComfyUI node catalogue (classes,
// input names, links that reach an output) and run through the flow runner.

#include <cmath>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include <QTest>

#include "generate/ComfyNodeInfo.h"
#include "generate/ComfyServer.h"
#include "generate/FlowRunner.h"
#include "generate/GenerateCenter.h"
#include "generate/PodManager.h"
#include "generate/RemixGraph.h"
#include "generate/SwapNodes.h"
#include "support/GenerationStandIns.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace rg = RemixGraph;
using Size = std::pair<std::int64_t, std::int64_t>;

// Shared by the reader, size, points and runner cases. NaN equals nothing, itself included, so no
// case can expect it back: each expects a fallback value or a refusal.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Fills in the two required files. emplace leaves a key that is already there alone, so a caller's
// own "video" or "image" wins, and a case with neither still builds.
RunValues withFiles(RunValues v = {}) {
  v.emplace("video", "source.mp4");
  v.emplace("image", "character.png");
  return v;
}

// Gives a graph's node ids in number order, so that a whole graph can be compared with a plain
// list. std::stoll throws on an id that isn't a number, which fails the test too.
std::vector<std::string> idsOf(const ApiGraph& g) {
  std::vector<std::string> ids;
  for (const auto& [id, _] : g) ids.push_back(id);
  // Sorted as text, "100" would come before "15"; comparing the numbers puts 15 first, as the
  // expected lists are written.
  std::sort(ids.begin(), ids.end(),
            [](const std::string& a, const std::string& b) { return std::stoll(a) < std::stoll(b); });
  return ids;
}

// Keeps the order it is given, so a list compared with idsOf has to be written in ascending order.
std::vector<std::string> texts(std::initializer_list<int> ids) {
  std::vector<std::string> out;
  for (int id : ids) out.push_back(std::to_string(id));
  return out;
}

// at() throws for a node or input that isn't there, so a misspelt id fails the test instead of
// reading as null. The result refers into the graph, which has to outlive it.
const Json& in(const ApiGraph& g, const std::string& node, const char* input) {
  return g.at(node).at("inputs").at(input);
}

// Turns a refusal into its text, so that one EXPECT_EQ checks both that the builder refused and
// what it said. Only FlowError is caught; another exception escapes and fails the test.
std::string flowMessage(const std::function<void()>& build) {
  try {
    build();
  } catch (const FlowError& e) {
    return e.what();
  }
  // Not a message these tests expect, so a builder that wrongly accepts its values shows up as a
  // mismatch.
  return "no error";
}

// One value goes through all four readers, because they disagree on purpose: "77.5" is a text, the
// integer 78, the number 77.5 and a false flag. The defaults 77 and 16 mark where a reader gave
// up.
TEST(RemixGraphReaders, ReadEachKindAndNeverCastWhatIsntFinite) {
  struct Case {
    const char* name;
    Json value;
    std::optional<std::string> text;
    std::int64_t integer;  // default 77
    double number;         // default 16
    bool flag;
  };
  // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. For " 77" the integer column
  // can't tell a parsed 77 from the default, but the number column's 16 shows that the leading
  // blank was refused. A flag is true for true and for non-zero numbers, infinity included, but
  // not for a text, an array or NaN.
  const Case cases[] = {
      {"a text with blanks", "  9:16 \n", "9:16", 77, 16, false},
      {"a blank text", " \t", std::nullopt, 77, 16, false},
      {"a number", 24, std::nullopt, 24, 24, true},
      {"zero", 0, std::nullopt, 0, 0, false},
      {"half up", 2.5, std::nullopt, 3, 2.5, true},
      {"half down", -2.5, std::nullopt, -3, -2.5, true},
      {"a decimal text", "77.5", "77.5", 78, 77.5, false},
      {"a text with a leading blank", " 77", "77", 77, 16, false},
      {"a text with trailing letters", "77px", "77px", 77, 16, false},
      {"a hexadecimal text", "0x10", "0x10", 77, 16, false},
      {"the text inf", "inf", "inf", 77, 16, false},
      {"the text nan", "nan", "nan", 77, 16, false},
      {"a text beyond a double", "1e999", "1e999", 77, 16, false},
      {"the bool true", true, std::nullopt, 77, 16, true},
      {"the text true", "true", "true", 77, 16, false},
      {"NaN", kNaN, std::nullopt, 77, 16, false},
      {"infinity", kInf, std::nullopt, 77, 16, true},
      {"beyond 64 bits", 1e300, std::nullopt, 77, 1e300, true},
      {"an array", Json::array({1}), std::nullopt, 77, 16, false},
  };
  for (const Case& c : cases) {
    const RunValues v{{"k", c.value}};
    EXPECT_EQ(rg::text("k", v), c.text) << c.name;
    EXPECT_EQ(rg::integer("k", v, 77), c.integer) << c.name;
    EXPECT_EQ(rg::number("k", v, 16), c.number) << c.name;
    EXPECT_EQ(rg::flag("k", v), c.flag) << c.name;
  }
  // An absent key gives the caller's default, here 5 instead of the table's 77.
  EXPECT_EQ(rg::integer("absent", {}, 5), 5);
  // 18446744073709551615 doesn't fit a signed 64-bit integer. Casting it would give -1, so the
  // default has to come back.
  EXPECT_EQ(rg::integer("k", {{"k", Json(std::numeric_limits<std::uint64_t>::max())}}, 5), 5)
      << "an unsigned number past 64 signed bits";
  EXPECT_FALSE(rg::flag("absent", {}));
}

// Each case is sized with both preset tables. Rows where the two sizes are equal are those where
// width and height were taken as given and the presets played no part.
TEST(RemixGraphReaders, OutputSizeByPresetWidthHeightAndAspect) {
  struct Case {
    const char* name;
    RunValues values;
    Size wan, scail;
  };
  // Width and height count only as a pair of finite numbers that fit; one bad half drops both.
  // They are cut, not rounded: 1000.9 gives 1000, unlike the integer reader. The aspect 9:16 turns
  // a wide pair round, 1280 by 720 into 720 by 1280, and leaves 480 by 832 as it is.
  const Case cases[] = {
      {"no size", {}, {832, 480}, {896, 512}},
      {"720p", {{"size", "720p"}}, {1280, 720}, {1280, 704}},
      {"a blank size", {{"size", "  "}}, {832, 480}, {896, 512}},
      {"no such preset", {{"size", "1080p"}}, {832, 480}, {896, 512}},
      {"width and height as numbers", {{"size", "720p"}, {"width", 1000.9}, {"height", 600}}, {1000, 600}, {1000, 600}},
      {"width alone", {{"width", 1000}}, {832, 480}, {896, 512}},
      {"width and height as texts", {{"width", "1000"}, {"height", "600"}}, {832, 480}, {896, 512}},
      {"a width that isn't finite", {{"width", kNaN}, {"height", 600}}, {832, 480}, {896, 512}},
      {"a height past 64 bits", {{"width", 100}, {"height", 1e300}}, {832, 480}, {896, 512}},
      {"9:16 with blanks and 720p", {{"size", "720p"}, {"aspect", " 9:16 "}}, {720, 1280}, {704, 1280}},
      {"9:16 already tall", {{"aspect", "9:16"}, {"width", 480}, {"height", 832}}, {480, 832}, {480, 832}},
      {"16:9 keeps a tall pair", {{"aspect", "16:9"}, {"width", 480}, {"height", 832}}, {480, 832}, {480, 832}},
      {"1:1 changes nothing", {{"aspect", "1:1"}}, {832, 480}, {896, 512}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rg::outputSize(c.values, rg::wanPresets()), c.wan) << c.name;
    EXPECT_EQ(rg::outputSize(c.values, rg::scailPresets()), c.scail) << c.name;
  }
  // The fallbacks in order: the named preset, then the table's 480p, then a fixed 832 by 480.
  // "big" with a table holding only 720p falls through to the last.
  EXPECT_EQ(rg::outputSize({{"size", "720p"}}, {}), (Size{832, 480})) << "no presets at all";
  EXPECT_EQ(rg::outputSize({{"size", "720p"}}, {{"720p", {1, 2}}}), (Size{1, 2}));
  EXPECT_EQ(rg::outputSize({{"size", "big"}}, {{"720p", {1, 2}}}), (Size{832, 480})) << "no 480p preset either";
}

// Points come back as whole pixels, the frame's centre stands in when there is no list, and a
// single bad entry refuses the whole list.
TEST(RemixGraphReaders, PointsAreReadRoundedOrRefused) {
  struct Case {
    const char* name;
    std::optional<Json> points;
    Size frame;
    std::vector<rg::Point> expected;  // empty: refused
  };
  const Json object = Json{{"x", 10}, {"y", 20}, {"label", "face"}};
  // The centre is a whole-number division, so 833 by 481 gives 416, 240. A value that isn't a
  // list, such as the text "416,240", also gives the centre, while a list with a wrong entry is
  // refused. 1e19 is finite but beyond 64 signed bits, about 9.22e18, so it is refused as well.
  const Case cases[] = {
      {"absent", std::nullopt, {832, 480}, {{416, 240}}},
      {"absent, portrait", std::nullopt, {480, 832}, {{240, 416}}},
      {"empty", Json::array(), {832, 480}, {{416, 240}}},
      {"a text", "416,240", {832, 480}, {{416, 240}}},
      {"odd frame", std::nullopt, {833, 481}, {{416, 240}}},
      {"halves away from zero", Json::array({Json::array({416.5, 239.5})}), {832, 480}, {{417, 240}}},
      {"a negative half", Json::array({Json::array({-2.5, 3})}), {832, 480}, {{-3, 3}}},
      {"an object with more members", Json::array({object}), {832, 480}, {{10, 20}}},
      {"two in order", Json::array({Json::array({1, 2}), object}), {832, 480}, {{1, 2}, {10, 20}}},
      {"three numbers", Json::array({Json::array({1, 2, 3})}), {832, 480}, {}},
      {"a pair of texts", Json::array({Json::array({"1", "2"})}), {832, 480}, {}},
      {"an object without y", Json::array({Json{{"x", 1}}}), {832, 480}, {}},
      {"a bare number", Json::array({5}), {832, 480}, {}},
      {"a good one then a bad one", Json::array({Json::array({1, 2}), Json::array({1})}), {832, 480}, {}},
      {"NaN", Json::array({Json::array({kNaN, 2})}), {832, 480}, {}},
      {"infinity", Json::array({Json{{"x", 1}, {"y", -kInf}}}), {832, 480}, {}},
      {"past 64 bits", Json::array({Json::array({1e19, 2})}), {832, 480}, {}},
  };
  for (const Case& c : cases) {
    RunValues v;
    // The key is set only when the case has points; a null stored under it would be a different
    // input from an absent key.
    if (c.points) v["points"] = *c.points;
    if (c.expected.empty()) {
      // An empty expectation means a refusal, which works because an accepted input gives at least
      // one point: an empty list becomes the centre.
      EXPECT_EQ(flowMessage([&] { rg::points(v, c.frame.first, c.frame.second); }),
                "\u201Cpoints\u201D should be pixel points like [[416, 240]].")
          << c.name;
    } else {
      EXPECT_EQ(rg::points(v, c.frame.first, c.frame.second), c.expected) << c.name;
    }
  }
  // The comparison is on the exact text, blanks after colons and commas included, because the
  // graph carries the points as a string and not as JSON.
  EXPECT_EQ(rg::pointsText({{416, 240}, {-3, 7}}), R"([{"x": 416, "y": 240}, {"x": -3, "y": 7}])");
  EXPECT_EQ(rg::pointsText({}), "[]");
}

// Pins the graph built from the two files alone. The later Wan tests check only what an option
// changes, so a changed default should show up here first.
TEST(PersonAnimationGraph, DefaultsFromOnlyTheVideoAndThePicture) {
  const ApiGraph g = rg::wanGraph(withFiles());
  // The full id list, so a node of an optional part (interpolation 400 and 401, picture fix 600
  // and up, extra passes from 1010) that slips into the default graph fails here.
  EXPECT_EQ(idsOf(g), texts({1,  2,  3,  4,  9,   10,  15,  18,  19,  20,  21,  23,  57,  58,
                             60, 62, 63, 99, 100, 101, 107, 108, 145, 212, 230, 274, 275, 276}));
  // The size is written into two nodes, and both have to agree with the centre point checked on
  // node 107: 832 by 480 gives 416, 240.
  for (const char* node : {"212", "62"}) {
    EXPECT_EQ(in(g, node, "width"), 832) << node;
    EXPECT_EQ(in(g, node, "height"), 480) << node;
  }
  EXPECT_EQ(in(g, "62", "length"), 77);
  EXPECT_EQ(in(g, "63", "seed"), 7);
  EXPECT_EQ(in(g, "63", "steps"), 6);
  EXPECT_EQ(in(g, "15", "fps"), 16);
  // A link is a pair of node id and output number: the images come from output 0 of node 230, the
  // audio from output 1 of node 23.
  EXPECT_EQ(in(g, "15", "images"), Json::array({"230", 0}));
  EXPECT_EQ(in(g, "15", "audio"), Json::array({"23", 1}));
  EXPECT_EQ(in(g, "107", "coordinates_positive"), R"([{"x": 416, "y": 240}])");
  EXPECT_EQ(in(g, "145", "file"), "source.mp4");
  EXPECT_EQ(in(g, "10", "image"), "character.png");
  // Nodes 9 and 62 both read the loaded picture. They are the two links the picture fix has to
  // move together.
  EXPECT_EQ(in(g, "9", "image"), Json::array({"10", 0}));
  EXPECT_EQ(in(g, "62", "reference_image"), Json::array({"10", 0}));
  EXPECT_EQ(in(g, "21", "text"), "The character talking to the camera");
  const std::string negative = in(g, "1", "text").get<std::string>();
  // size() counts UTF-8 bytes, not characters. The four Chinese characters compared below take
  // three bytes each, hence the 12.
  EXPECT_EQ(negative.size(), 403u);
  EXPECT_EQ(negative.substr(0, 12), "\u8272\u8C03\u8273\u4E3D") << "the Chinese negative prompt";
  EXPECT_EQ(in(g, "19", "filename_prefix"), "brevanto/remix");
  EXPECT_EQ(in(g, "274", "expand"), 10);
  EXPECT_EQ(in(g, "276", "block_size"), 32);
  EXPECT_EQ(in(g, "60", "shift"), 8);
  EXPECT_EQ(in(g, "18", "strength_model"), 1);
  EXPECT_EQ(in(g, "99", "lora_name"), "WanAnimate_relight_lora_fp16.safetensors");
  EXPECT_EQ(in(g, "20", "unet_name"), "Wan2_2-Animate-14B_fp8_e4m3fn_scaled_KJ.safetensors");
  EXPECT_EQ(in(g, "100", "detect_face"), "enable");
  EXPECT_EQ(in(g, "101", "detect_body"), "enable");
  EXPECT_TRUE(in(g, "10", "image").is_string());
  // The equality checks above can't show this, since a JSON 832 and 832.0 compare equal.
  EXPECT_TRUE(in(g, "62", "width").is_number_integer()) << "whole numbers travel as numbers";

  // Blank texts count as absent and others are trimmed, so "   " brings the default back and " A
  // knight " loses its blanks.
  const ApiGraph blank = rg::wanGraph(withFiles({{"negative", "   "}, {"prompt", " A knight "}}));
  EXPECT_EQ(in(blank, "1", "text"), negative) << "a blank negative prompt is the default";
  EXPECT_EQ(in(blank, "21", "text"), "A knight");
}

// Every pass after the first is a block of nodes that goes on from the images and the frame offset
// of the pass before. The test walks that chain from the first pass to the output.
TEST(PersonAnimationGraph, ExtraPassesChainFromThePreviousImagesAndOffset) {
  struct Case {
    const char* name;
    Json passes;
    int blocks;
  };
  // The first pass is part of the plain graph, so the number of blocks is passes minus one, and
  // anything below 1 counts as one pass. The text "2" works because it reads as a number.
  const Case cases[] = {{"one", 1, 0},      {"zero", 0, 0},  {"minus two", -2, 0},
                        {"text 2", "2", 1}, {"three", 3, 2}, {"twenty", 20, 19}};
  const ApiGraph single = rg::wanGraph(withFiles());
  for (const Case& c : cases) {
    const ApiGraph g = rg::wanGraph(withFiles({{"passes", c.passes}, {"seed", 11}, {"steps", 4}}));
    // Six nodes a block: three passes add 12 and twenty add 114. The count also catches a block
    // too many, which the walk below would not visit.
    EXPECT_EQ(g.size(), single.size() + 6u * c.blocks) << c.name;
    // What the next block must read. With three passes, block 1010 reads 230 and offset output 5
    // of 62, block 1020 reads 1015 and output 5 of 1010, and node 15 ends up reading 1025.
    Json images = Json::array({"230", 0});
    Json offset = Json::array({"62", 5});
    for (int k = 1; k <= c.blocks; ++k) {
      // Block k starts at 1000 + 10k, so twenty passes use 1010 up to the 1190s, clear of the ids
      // of the plain graph and of the optional parts.
      const std::string b = std::to_string(1000 + 10 * k);
      const auto at = [&](int plus) { return std::to_string(1000 + 10 * k + plus); };
      // An ASSERT, because the checks below look inside the block and would throw without it.
      ASSERT_TRUE(g.contains(b)) << c.name << " block " << k;
      EXPECT_EQ(in(g, b, "continue_motion"), images) << c.name << " " << b;
      EXPECT_EQ(in(g, b, "video_frame_offset"), offset) << c.name << " " << b;
      EXPECT_EQ(in(g, b, "reference_image"), Json::array({"10", 0}));
      EXPECT_EQ(in(g, b, "width"), 832);
      EXPECT_EQ(in(g, at(1), "seed"), 11) << "every block repeats the seed";
      EXPECT_EQ(in(g, at(1), "steps"), 4);
      EXPECT_EQ(in(g, at(1), "latent_image"), Json::array({b, 2}));
      EXPECT_EQ(in(g, at(2), "trim_amount"), Json::array({b, 3}));
      EXPECT_EQ(in(g, at(4), "batch_index"), Json::array({b, 4}));
      // The joining node puts the images so far first and this block's after them; swapped, the
      // clip would play out of order.
      EXPECT_EQ(in(g, at(5), "image1"), images);
      EXPECT_EQ(in(g, at(5), "image2"), Json::array({at(4), 0}));
      // Moved on only after this block's checks, since those compare with the state the previous
      // block left.
      images = Json::array({at(5), 0});
      offset = Json::array({b, 5});
    }
    // The output has to read the end of the chain: the last block's joined images, or node 230
    // when there are no blocks.
    EXPECT_EQ(in(g, "15", "images"), images) << c.name;
  }
  EXPECT_EQ(rg::wanGraph(withFiles({{"passes", 0}})), single) << "no pass at all builds one";
  // The limits aren't symmetrical: too few passes are raised to one, as above, but too many are
  // refused and not cut to 20. 21 is the first refused count, and a text is held to the same
  // limit.
  for (const Json& tooMany : {Json(21), Json(1e9), Json("1e9")})
    EXPECT_EQ(flowMessage([&] {
                rg::wanGraph(withFiles({{"passes", tooMany}}));
              }),
              "\u201Cpasses\u201D should be 1 to 20.")
        << tooMany.dump();
}

TEST(PersonAnimationGraph, InterpolationPictureFixAspectAndFailures) {
  // Interpolation goes after the last pass: it reads 1015, the end of the one extra block that two
  // passes give, and the output then reads 401. The frame rate doubles with it, 24 to 48, which
  // keeps the clip's length and its sound in step.
  const ApiGraph smooth = rg::wanGraph(withFiles({{"interpolate", true}, {"passes", 2}, {"fps", 24}}));
  EXPECT_EQ(in(smooth, "401", "images"), Json::array({"1015", 0}));
  EXPECT_EQ(in(smooth, "401", "interp_model"), Json::array({"400", 0}));
  EXPECT_EQ(in(smooth, "400", "model_name"), "film_net_fp16.safetensors");
  EXPECT_EQ(in(smooth, "15", "images"), Json::array({"401", 0}));
  EXPECT_EQ(in(smooth, "15", "fps"), 48);
  for (const Json& on : {Json(true), Json(1)})
    EXPECT_TRUE(rg::wanGraph(withFiles({{"interpolate", on}})).contains("401")) << on.dump();
  // The option goes by the flag reader's rules, so the text "true" leaves it off although it looks
  // like yes.
  for (const Json& off : {Json("true"), Json(0), Json(false)})
    EXPECT_FALSE(rg::wanGraph(withFiles({{"interpolate", off}})).contains("400")) << off.dump();

  const ApiGraph full = rg::wanGraph(withFiles({{"make_full_body", true}}));
  for (int id = 600; id <= 602; ++id) EXPECT_TRUE(full.contains(std::to_string(id))) << id;
  for (int id = 610; id <= 622; ++id) EXPECT_TRUE(full.contains(std::to_string(id))) << id;
  // The fix must read the loader itself. If this link were moved to 622 with the others, the graph
  // would feed on its own result.
  EXPECT_EQ(in(full, "612", "image"), Json::array({"10", 0})) << "the fix reads the loaded picture";
  EXPECT_EQ(in(full, "9", "image"), Json::array({"622", 0}));
  EXPECT_EQ(in(full, "62", "reference_image"), Json::array({"622", 0}));
  EXPECT_EQ(in(full, "10", "image"), "character.png");
  EXPECT_FALSE(rg::wanGraph(withFiles({{"make_full_body", "yes"}})).contains("622"));

  const ApiGraph tall = rg::wanGraph(withFiles({{"aspect", "9:16"}, {"size", "720p"}}));
  for (const char* node : {"212", "62"}) {
    EXPECT_EQ(in(tall, node, "width"), 720) << node;
    EXPECT_EQ(in(tall, node, "height"), 1280) << node;
  }
  // The default point is taken after the aspect has turned the frame: half of 720 by 1280, not of
  // 1280 by 720.
  EXPECT_EQ(in(tall, "107", "coordinates_positive"), R"([{"x": 360, "y": 640}])");

  // The values hold a missing video and a points text together; the missing file is the one
  // reported.
  EXPECT_EQ(flowMessage([] {
              rg::wanGraph({{"image", "a.png"}, {"points", "bad"}});
            }),
            "The flow needs \u201Cvideo\u201D.");
  // A blank text or a number is no file name, so both count as missing. With both files absent,
  // the video is named first.
  EXPECT_EQ(flowMessage([] { rg::wanGraph({{"video", " "}}); }), "The flow needs \u201Cvideo\u201D.");
  EXPECT_EQ(flowMessage([] { rg::wanGraph({{"video", "v.mp4"}, {"image", 3}}); }), "The flow needs \u201Cimage\u201D.");
  EXPECT_EQ(flowMessage([] {
              rg::wanGraph(withFiles({{"points", Json::array({Json::array({1, 2, 3})})}}));
            }),
            "\u201Cpoints\u201D should be pixel points like [[416, 240]].");
}

// The same options as for the Wan graph where SCAIL has them, with its own presets and node ids.
TEST(ScailGraph, DefaultsSizesInterpolationAndPictureFix) {
  const ApiGraph g = rg::scailGraph(withFiles());
  EXPECT_EQ(idsOf(g), texts({3,   4,   6,   7,   9,   11,  18,  19,  27,  30,  75,  76,  95,
                             114, 154, 155, 156, 191, 193, 196, 197, 198, 201, 202, 215, 318}));
  // SCAIL's own 480p preset, 896 by 512, where the Wan graph has 832 by 480.
  for (const char* node : {"156", "114"}) {
    EXPECT_EQ(in(g, node, "width"), 896) << node;
    EXPECT_EQ(in(g, node, "height"), 512) << node;
  }
  EXPECT_EQ(in(g, "114", "length"), 77);
  EXPECT_EQ(in(g, "19", "noise_seed"), 7);
  EXPECT_EQ(in(g, "18", "steps"), 6);
  EXPECT_EQ(in(g, "18", "model"), Json::array({"11", 0})) << "the scheduler reads the model before its shift";
  EXPECT_EQ(in(g, "19", "model"), Json::array({"95", 0}));
  // Output 1 of the sampler node, not output 0. Both are valid links, so the catalogue check
  // further down would not notice a mix-up.
  EXPECT_EQ(in(g, "6", "samples"), Json::array({"19", 1}));
  EXPECT_EQ(in(g, "4", "text"), "");
  EXPECT_EQ(in(g, "3", "text"), "The character");
  EXPECT_EQ(in(g, "201", "fps"), 16);
  EXPECT_EQ(in(g, "201", "images"), Json::array({"6", 0}));
  EXPECT_EQ(in(g, "202", "filename_prefix"), "brevanto/scail");
  EXPECT_EQ(in(g, "11", "strength_model"), 0.8);
  EXPECT_EQ(in(g, "95", "shift"), 5);
  EXPECT_EQ(in(g, "196", "detection_threshold"), 0.5);
  EXPECT_EQ(in(g, "198", "images"), Json::array({"30", 0}));
  EXPECT_EQ(in(g, "196", "images"), Json::array({"156", 0}));

  struct SizeCase {
    const char* name;
    RunValues values;
    Size size;
  };
  // An unknown preset such as 1080p falls back to this graph's 480p size and isn't refused.
  const SizeCase sizes[] = {{"720p 9:16", {{"size", "720p"}, {"aspect", "9:16"}}, {704, 1280}},
                            {"720p", {{"size", "720p"}}, {1280, 704}},
                            {"1080p", {{"size", "1080p"}}, {896, 512}}};
  for (const SizeCase& c : sizes) {
    const ApiGraph sized = rg::scailGraph(withFiles(c.values));
    for (const char* node : {"156", "114"}) {
      EXPECT_EQ(in(sized, node, "width"), c.size.first) << c.name << " " << node;
      EXPECT_EQ(in(sized, node, "height"), c.size.second) << c.name << " " << node;
    }
  }

  // Without passes the interpolation reads node 6 directly; 25 frames a second become 50.
  const ApiGraph smooth = rg::scailGraph(withFiles({{"interpolate", true}, {"fps", 25}}));
  EXPECT_EQ(in(smooth, "401", "images"), Json::array({"6", 0}));
  EXPECT_EQ(in(smooth, "201", "images"), Json::array({"401", 0}));
  EXPECT_EQ(in(smooth, "201", "fps"), 50);

  const ApiGraph tidy = rg::scailGraph(withFiles({{"tidy_photo", true}}));
  for (int id = 610; id <= 622; ++id) EXPECT_TRUE(tidy.contains(std::to_string(id))) << id;
  for (const char* node : {"198", "76", "114"}) {
    // The three nodes that read the picture each name that input differently.
    const char* input = std::string(node) == "198" ? "images" : std::string(node) == "76" ? "image" : "reference_image";
    EXPECT_EQ(in(tidy, node, input), Json::array({"622", 0})) << node;
  }
  // The loader stays in the graph even though these three inputs now read 622.
  EXPECT_TRUE(tidy.contains("30"));

  // The whole graph is compared, so neither value may leave a trace in it. The second check uses a
  // pass count that the Wan builder refuses, which shows that it isn't even checked here.
  EXPECT_EQ(rg::scailGraph(withFiles({{"passes", 3}, {"points", Json::array({Json::array({1, 2})})}})), g)
      << "passes and points are not SCAIL's";
  EXPECT_EQ(rg::scailGraph(withFiles({{"passes", 1e9}, {"points", "bad"}})), g);
  EXPECT_EQ(flowMessage([] { rg::scailGraph({{"video", "v.mp4"}}); }), "The flow needs \u201Cimage\u201D.");
}

// ---- against a node catalogue ---------------------------------------------------------

// Every link [id, index] names a node of the graph and one of its class's outputs.
std::vector<std::string> brokenLinks(const ApiGraph& g, const Json& info) {
  // One line for each broken link, so a failed comparison with an empty list prints them all at
  // once.
  std::vector<std::string> out;
  for (const auto& [id, node] : g)
    for (const auto& [input, value] : node.at("inputs").items()) {
      // An input is either a plain value or a link, and only an array of two that starts with a
      // text is taken as a link. Other values are skipped.
      if (!value.is_array() || value.size() != 2 || !value[0].is_string()) continue;
      const std::string from = value[0].get<std::string>();
      const auto source = g.find(from);
      // Without the source node there is no class to look up, so the output check below is skipped
      // for this link.
      if (source == g.end()) {
        out.push_back(id + "." + input + " names no node " + from);
        continue;
      }
      // at() throws when the catalogue lacks the class, so an unknown class stops the test here.
      const Json& outputs = info.at(source->second.at("class_type").get<std::string>()).at("output");
      // The kind is checked first because get() throws on a value that isn't a number. A class
      // with three outputs takes 0 to 2; 3 is reported.
      if (!value[1].is_number_integer() || value[1].get<int>() < 0 || value[1].get<std::size_t>() >= outputs.size())
        out.push_back(id + "." + input + " reads output " + value[1].dump() + " of " + from);
    }
  return out;
}

// The one node that writes a file, and its prefix.
std::vector<std::string> prefixes(const ApiGraph& g) {
  // Collects every match, so comparing with a list of one also proves that the graph saves exactly
  // one video.
  std::vector<std::string> out;
  for (const auto& [_, node] : g)
    if (node.at("class_type") == "SaveVideo") out.push_back(node.at("inputs").at("filename_prefix").get<std::string>());
  return out;
}

TEST(RemixGraphCatalogue, EveryGraphBuiltHasKnownClassesLinksThatReachAndItsPrefix) {
  const Json info = testing::swapNodeCatalogue();
  struct Case {
    const char* name;
    const char* builder;
    RunValues values;
  };
  // Chosen so that the optional parts are wired up at least once, some of them together: extra
  // passes, interpolation, both picture fixes, given points and the turned aspect.
  const Case cases[] = {
      {"wan defaults", "remix-wan", {}},
      {"wan three passes, smooth, full body",
       "remix-wan",
       {{"passes", 3}, {"interpolate", true}, {"make_full_body", true}, {"size", "720p"}}},
      {"wan tidy photo, two points",
       "remix-wan",
       {{"tidy_photo", 1}, {"points", Json::parse("[[1,2],{\"x\":3,\"y\":4}]")}}},
      {"scail defaults", "remix-scail", {}},
      {"scail smooth, tidy, 9:16", "remix-scail", {{"interpolate", true}, {"tidy_photo", true}, {"aspect", "9:16"}}},
  };
  for (const Case& c : cases) {
    // Built through the table by name, the way a flow names its builder, so the table's entries
    // are tested along with the graphs.
    const ApiGraph g = rg::builders().at(c.builder)(withFiles(c.values));
    EXPECT_EQ(ComfyServer::graphProblems(g, info), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(brokenLinks(g, info), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(prefixes(g),
              std::vector<std::string>{std::string(c.builder) == "remix-wan" ? "brevanto/remix" : "brevanto/scail"})
        << c.name;
  }
  EXPECT_EQ(rg::builders().size(), 2u);
  // The addresses are compared: an equal copy would not do, since the two could drift apart.
  EXPECT_EQ(&ComfyFlow::builders(), &rg::builders()) << "the flow engine's table is this one";
}

// A minimal flow that leaves its graph to the named builder. The name is pasted into the JSON as
// it is, so it must not hold quotes or backslashes. Only the video and the picture are required;
// the prompt and the points may be left out.
ComfyFlow swapFlow(const std::string& builder) {
  return ComfyFlow::fromJson(parseJson(R"({"id": ")" + builder + R"(", "title": "Swap", "summary": "s",
    "category": "remix", "symbol": "person", "licence": {"name": "Apache 2.0"}, "modelSets": [], "output": "video",
    "estimatedSeconds": 300, "builder": ")" +
                                       builder + R"(",
    "inputs": [{"key": "video", "label": "Video", "kind": "video"},
               {"key": "image", "label": "Character", "kind": "image"},
               {"key": "prompt", "label": "Prompt", "kind": "text", "required": false},
               {"key": "points", "label": "Person", "kind": "points", "required": false}]})"));
}

// Takes both graphs the whole way: files uploaded, graph built and checked against the server's
// catalogue, queued and followed to the end.
TEST(RemixGraphCatalogue, ASwapFlowRunsThroughTheRunnersGraphCheckOnTheServer) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  testing::ServiceStandIn service;
  testing::ComfyRunScript script;
  script.objectInfo = testing::swapNodeCatalogue();
  // Keyed by the node that saves the video, 19 in the Wan graph and 202 in SCAIL's, so that one
  // script serves both runs.
  script.outputs = parseJson(R"({"19": {"images": [{"filename": "remix_00001.mp4", "subfolder": "brevanto",
                                                   "type": "output"}]},
                                 "202": {"images": [{"filename": "scail_00001.mp4", "subfolder": "brevanto",
                                                    "type": "output"}]}})");
  script.files = {{"remix_00001.mp4", "VIDEO"}, {"scail_00001.mp4", "VIDEO"}};
  testing::scriptComfyRuns(service, "/pod", script);
  const auto write = [&](const char* name) {
    // The stream is a temporary, closed at the end of its statement, so the file is complete on
    // disk before a runner reads it.
    const auto file = dir / name;
    std::ofstream(file) << name;
    return file;
  };
  const auto video = write("take.mp4");
  const auto picture = write("knight.png");
  for (const std::string builder : {"remix-wan", "remix-scail"}) {
    // A fresh runner each time, so the second builder can't pass on the job the first one left
    // behind.
    FlowRunner runner;
    runner.setApplicationSupport(dir / "support");
    runner.setPollInterval(std::chrono::milliseconds(20));
    ComfyServer server;
    server.url = QUrl(QString::fromStdString(service.address("/pod")));
    runner.start(swapFlow(builder), {{"prompt", "A knight"}}, {{"video", video}, {"image", picture}}, server);
    // qWaitFor keeps the event loop turning, which the runner needs to get on. The ASSERT also
    // guards the job read on the next line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runner.job() && runner.job()->ended(); }, 20000)) << builder;
    // A failed job has ended too, so the phase is checked on its own, with the job's message to
    // say why.
    EXPECT_EQ(runner.job()->phase, FlowRunner::Job::Phase::done) << builder << ": " << runner.job()->message;
  }
  const auto prompts = service.requestsTo("/pod/prompt");
  // An ASSERT, since the two bodies are read by index below. They are in the order of the loop:
  // Wan first, then SCAIL.
  ASSERT_EQ(prompts.size(), 2u) << "each graph passed the check and was queued";
  const Json wan = parseJson(prompts[0].body)["prompt"];
  const Json scail = parseJson(prompts[1].body)["prompt"];
  EXPECT_EQ(wan["145"]["inputs"]["file"], "take.mp4") << "the uploaded names reach the loaders";
  EXPECT_EQ(wan["10"]["inputs"]["image"], "knight.png");
  EXPECT_EQ(wan["21"]["inputs"]["text"], "A knight");
  EXPECT_EQ(wan["19"]["inputs"]["filename_prefix"], "brevanto/remix");
  EXPECT_EQ(scail["155"]["inputs"]["file"], "take.mp4");
  EXPECT_EQ(scail["202"]["inputs"]["filename_prefix"], "brevanto/scail");
}

// The same bad values go to the runner and to the generate center, and both have to give the
// builder's own message before any work starts.
TEST(RemixGraphCatalogue, ValuesTheBuilderRefusesFailBeforeAnythingIsSent) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  testing::ServiceStandIn service;
  testing::ComfyRunScript script;
  script.objectInfo = testing::swapNodeCatalogue();
  testing::scriptComfyRuns(service, "/pod", script);
  const auto video = dir / "take.mp4";
  const auto picture = dir / "knight.png";
  // Both files really exist, so a refusal can only be about the values.
  std::ofstream(video) << "v";
  std::ofstream(picture) << "p";
  const ComfyFlow flow = swapFlow("remix-wan");
  struct Case {
    const char* name;
    RunValues values;
    std::string message;
  };
  const Case cases[] = {
      {"a point of three numbers",
       {{"points", Json::parse("[[1, 2, 3]]")}},
       "\u201Cpoints\u201D should be pixel points like [[416, 240]]."},
      {"a point that isn't finite",
       {{"points", Json::array({Json::array({kNaN, 1})})}},
       "\u201Cpoints\u201D should be pixel points like [[416, 240]]."},
      {"too many passes", {{"passes", 500}}, "\u201Cpasses\u201D should be 1 to 20."},
  };
  for (const Case& c : cases) {
    FlowRunner runner;
    runner.setApplicationSupport(dir / "support");
    ComfyServer server;
    server.url = QUrl(QString::fromStdString(service.address("/pod")));
    // start() throws straight away, so there is no event loop to wait on and no job left to look
    // at.
    EXPECT_EQ(flowMessage([&] {
                runner.start(flow, c.values, {{"video", video}, {"image", picture}}, server);
              }),
              c.message)
        << c.name;
    EXPECT_FALSE(runner.job()) << c.name << ": no job was started";

    // The generate center refuses them before it asks for a pod.
    PodManager pods{dir / "pod.json", {}, {}, nullptr, [] { return false; }};
    GenerateCenter center{pods, false, dir / "support"};
    // The center reports a refusal differently: nothing is thrown, and the outcome holds the
    // message as a text.
    const auto outcome = testing::runTask(
        center.run(flow, c.values, {{"video", video}, {"image", picture}}, std::vector<std::string>{}));
    // std::get throws when the outcome holds something else, so the kind is settled first.
    ASSERT_TRUE(std::holds_alternative<std::string>(outcome)) << c.name;
    EXPECT_EQ(std::get<std::string>(outcome), c.message) << c.name;
    EXPECT_FALSE(pods.isStarting()) << c.name;
  }
  // Looked at once after the loop, so it covers all three cases.
  EXPECT_TRUE(service.requestsTo("/pod").empty()) << "nothing uploaded, nothing asked";
}

}  // namespace
}  // namespace brevanto
