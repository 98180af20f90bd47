/*
 * Checks the arithmetic a Grade applies to a colour and the form in which it is stored. The tests
 * take the parts one by one, first the look recipes and the adjustments, then colorStage, which
 * joins them with the tables passed in, and bakeCube, which samples that stage on a grid.
 * needsCube and isNeutral are checked because they tell whether that work is needed at all. The
 * JSON tests separate faults that reject a whole grade from a damaged scene match, which is merely
 * dropped. Most expected colours are literal numbers, so a change of formula shows up here as a
 * difference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "foundation/Json.h"
#include "model/looks/Grade.h"

namespace brevanto {
namespace {

// The standard sRGB decoding, kept here so that gains on linear light can be checked without
// relying on the program's own conversion. For 0.5 it gives about 0.2140.
double toLinear(double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); }

// A table of size 2 that maps every colour to one colour.
CubeLUT constantTable(double r, double g, double b) {
  // Size 2 needs 2 x 2 x 2 = 8 entries. As they are equal, the sampled result doesn't depend on
  // the input or on the interpolation, so a test sees only how the table is mixed in.
  CubeLUT t;
  t.size = 2;
  for (int i = 0; i < 8; ++i) t.values.insert(t.values.end(), {float(r), float(g), float(b)});
  return t;
}

// The default tolerance suits expected values written to nine decimals; callers with shorter
// numbers or float data pass a wider one.
void expectColour(const Rgb& got, const Rgb& want, double tolerance = 1e-7) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}

TEST(GradeTest, LookRecipesOnAGridOfColours) {
  // Expected values worked out apart from the program, from the recipes as written.
  struct Case {
    // Each look is tried on the same four colours: a muted one, a strong blue, a red with one
    // component at 1 and one at 0, and a near-white. The extreme ones push several recipes past
    // the range, so the rows also pin the clamping to 0 and 1.
    const char* look;
    Rgb in, out;
  } cases[] = {
      {"warm", {0.5, 0.4, 0.3}, {0.535587400, 0.399087400, 0.262587400}},
      {"warm", {0.05, 0.8, 0.95}, {0.023392060, 0.807742060, 0.865492060}},
      {"warm", {1, 0.1, 0}, {1.000000000, 0.090156200, 0.000000000}},
      {"warm", {0.9, 0.9, 0.85}, {0.956613330, 0.899913330, 0.758163330}},
      {"cool", {0.5, 0.4, 0.3}, {0.458945376, 0.400145376, 0.325665376}},
      {"cool", {0.05, 0.8, 0.95}, {0.058200336, 0.797120336, 1.000000000}},
      {"cool", {1, 0.1, 0}, {0.906942240, 0.103342240, 0.005342240}},
      {"cool", {0.9, 0.9, 0.85}, {0.829159848, 0.899719848, 0.917359848}},
      {"vivid", {0.5, 0.4, 0.3}, {0.536067427, 0.375590156, 0.228318907}},
      {"vivid", {0.05, 0.8, 0.95}, {0.000000000, 0.877529637, 1.000000000}},
      {"vivid", {1, 0.1, 0}, {1.000000000, 0.028505416, 0.000000000}},
      {"vivid", {0.9, 0.9, 0.85}, {0.919768260, 0.919768260, 0.861286827}},
      {"film", {0.5, 0.4, 0.3}, {0.494173264, 0.394620209, 0.288944094}},
      {"film", {0.05, 0.8, 0.95}, {0.138289347, 0.827094826, 0.912726845}},
      {"film", {1, 0.1, 0}, {0.903626860, 0.126089273, 0.064050744}},
      {"film", {0.9, 0.9, 0.85}, {0.936338770, 0.920890946, 0.861514085}},
      {"teal-orange", {0.5, 0.4, 0.3}, {0.493330136, 0.400384523, 0.264683265}},
      {"teal-orange", {0.05, 0.8, 0.95}, {0.001705078, 0.866391259, 0.956864841}},
      {"teal-orange", {1, 0.1, 0}, {1.000000000, 0.083418248, 0.000000000}},
      {"teal-orange", {0.9, 0.9, 0.85}, {0.980782382, 0.938778716, 0.804592968}},
      {"golden", {0.5, 0.4, 0.3}, {0.578187427, 0.418961880, 0.222610784}},
      {"golden", {0.05, 0.8, 0.95}, {0.035091069, 0.851729360, 0.799255944}},
      {"golden", {1, 0.1, 0}, {1.000000000, 0.090959009, 0.000000000}},
      {"golden", {0.9, 0.9, 0.85}, {1.000000000, 0.945537145, 0.670073035}},
      {"moody", {0.5, 0.4, 0.3}, {0.402425438, 0.323773323, 0.249829160}},
      {"moody", {0.05, 0.8, 0.95}, {0.120002162, 0.790637159, 0.911054835}},
      {"moody", {1, 0.1, 0}, {0.869952631, 0.086185215, 0.054698541}},
      {"moody", {0.9, 0.9, 0.85}, {0.922721005, 0.918497484, 0.868998648}},
      {"vintage", {0.5, 0.4, 0.3}, {0.522618356, 0.435772661, 0.329488837}},
      {"vintage", {0.05, 0.8, 0.95}, {0.317633889, 0.775303851, 0.808022286}},
      {"vintage", {1, 0.1, 0}, {0.791405005, 0.217359311, 0.129366880}},
      {"vintage", {0.9, 0.9, 0.85}, {0.916313435, 0.898913435, 0.813883912}},
      {"fade", {0.5, 0.4, 0.3}, {0.526736868, 0.465465506, 0.403361857}},
      {"fade", {0.05, 0.8, 0.95}, {0.263087010, 0.747557807, 0.854894697}},
      {"fade", {1, 0.1, 0}, {0.850737489, 0.257006090, 0.186141175}},
      {"fade", {0.9, 0.9, 0.85}, {0.847280550, 0.847280550, 0.811463530}},
      {"matte", {0.5, 0.4, 0.3}, {0.512588943, 0.426050809, 0.341178343}},
      {"matte", {0.05, 0.8, 0.95}, {0.155189621, 0.773366140, 0.886326919}},
      {"matte", {1, 0.1, 0}, {0.906247459, 0.176360154, 0.102422647}},
      {"matte", {0.9, 0.9, 0.85}, {0.859907015, 0.859907015, 0.822294262}},
      {"pastel", {0.5, 0.4, 0.3}, {0.561518715, 0.489233872, 0.440947164}},
      {"pastel", {0.05, 0.8, 0.95}, {0.344283530, 0.794990409, 0.904720674}},
      {"pastel", {1, 0.1, 0}, {0.827742648, 0.258912907, 0.201667459}},
      {"pastel", {0.9, 0.9, 0.85}, {0.934175813, 0.915900143, 0.913996757}},
      {"cross", {0.5, 0.4, 0.3}, {0.521719341, 0.390394808, 0.342400858}},
      {"cross", {0.05, 0.8, 0.95}, {0.000000000, 0.882212920, 0.808118860}},
      {"cross", {1, 0.1, 0}, {1.000000000, 0.067687326, 0.127900434}},
      {"cross", {0.9, 0.9, 0.85}, {0.967082906, 0.961692160, 0.674888633}},
      {"bw", {0.5, 0.4, 0.3}, {0.401763806, 0.401763806, 0.401763806}},
      {"bw", {0.05, 0.8, 0.95}, {0.670814802, 0.670814802, 0.670814802}},
      {"bw", {1, 0.1, 0}, {0.260793265, 0.260793265, 0.260793265}},
      {"bw", {0.9, 0.9, 0.85}, {0.910856775, 0.910856775, 0.910856775}},
      {"noir", {0.5, 0.4, 0.3}, {0.317773192, 0.317773192, 0.317773192}},
      {"noir", {0.05, 0.8, 0.95}, {0.688273339, 0.688273339, 0.688273339}},
      {"noir", {1, 0.1, 0}, {0.155828739, 0.155828739, 0.155828739}},
      {"noir", {0.9, 0.9, 0.85}, {0.942073830, 0.942073830, 0.942073830}},
      {"sepia", {0.5, 0.4, 0.3}, {0.458324341, 0.405563077, 0.336567579}},
      {"sepia", {0.05, 0.8, 0.95}, {0.737483457, 0.651119708, 0.538182497}},
      {"sepia", {1, 0.1, 0}, {0.310054351, 0.275140401, 0.229483698}},
      {"sepia", {0.9, 0.9, 0.85}, {0.998517278, 0.880732791, 0.726706923}},
      {"daynight", {0.5, 0.4, 0.3}, {0.165904800, 0.169891290, 0.186079469}},
      {"daynight", {0.05, 0.8, 0.95}, {0.131330026, 0.364887487, 0.528341030}},
      {"daynight", {1, 0.1, 0}, {0.246083010, 0.065504265, 0.059702259}},
      {"daynight", {0.9, 0.9, 0.85}, {0.418233497, 0.493301048, 0.611405315}},
      {"technicolor", {0.5, 0.4, 0.3}, {0.572855233, 0.375936654, 0.211233689}},
      {"technicolor", {0.05, 0.8, 0.95}, {0.000000000, 0.888142938, 0.960000000}},
      {"technicolor", {1, 0.1, 0}, {1.000000000, 0.014065686, 0.000000000}},
      {"technicolor", {0.9, 0.9, 0.85}, {0.964137163, 0.918225869, 0.820132201}},
      {"crt", {0.5, 0.4, 0.3}, {0.413811437, 0.281391777, 0.074486059}},
      {"crt", {0.05, 0.8, 0.95}, {0.676655485, 0.460125730, 0.121797987}},
      {"crt", {1, 0.1, 0}, {0.277836625, 0.188928905, 0.050010593}},
      {"crt", {0.9, 0.9, 0.85}, {0.900738291, 0.612502038, 0.162132892}},
  };
  std::set<std::string> seen;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.look) + " " + std::to_string(c.in[0]) + "," + std::to_string(c.in[1]));
    // The look is found by its stored text, so the table also checks those texts. The assertion
    // guards the dereference that follows.
    const auto look = fromText<Grade::Look>(c.look);
    ASSERT_TRUE(look);
    seen.insert(c.look);
    expectColour(Grade::transform(*look, c.in[0], c.in[1], c.in[2]), c.out);
  }
  // The set folds a look's four rows into one name. Its size must equal the list of looks, so a
  // look added without rows here fails the test.
  EXPECT_EQ(seen.size(), Grade::allLooks().size());
  EXPECT_EQ(Grade::allLooks().size(), 18u);
  EXPECT_EQ(Grade::label(Grade::Look::tealOrange), "Teal & orange");
  EXPECT_EQ(Grade::label(Grade::Look::crt), "CRT (amber)");
  EXPECT_FALSE(fromText<Grade::Look>("sunset"));
}

TEST(GradeTest, AdjustmentsFollowTheirFormulas) {
  struct Case {
    // The contrast rows scale the distance from 0.5: at 1 it doubles, so 0.3 becomes 0.1 and 0.9
    // stops at 1, while at -1 it vanishes. Saturation does the same around the colour's luma,
    // which for 0.5, 0.4, 0.3 is 0.2126 x 0.5 + 0.7152 x 0.4 + 0.0722 x 0.3 = 0.41404. At 1 the
    // red becomes 0.41404 + 2 x 0.08596 = 0.58596. In the last row the gain overflows to infinity,
    // and a black component must still come out as 0.
    const char* name;
    Grade grade;
    Rgb in, out;
  } cases[] = {
      // A stop doubles linear light: 0.5 is 0.2140 linear, 0.4281 encodes to 0.6858.
      {"exposure 1", Grade{.exposure = 1}, {0.5, 0.5, 0.5}, {0.685836, 0.685836, 0.685836}},
      {"exposure clamps", Grade{.exposure = 2}, {0.9, 0.9, 0.9}, {1, 1, 1}},
      {"contrast -1", Grade{.contrast = -1}, {0.1, 0.7, 0.9}, {0.5, 0.5, 0.5}},
      {"contrast 1", Grade{.contrast = 1}, {0.3, 0.6, 0.9}, {0.1, 0.7, 1}},
      {"saturation -1", Grade{.saturation = -1}, {0.5, 0.4, 0.3}, {0.41404, 0.41404, 0.41404}},
      {"saturation 1", Grade{.saturation = 1}, {0.5, 0.4, 0.3}, {0.58596, 0.38596, 0.18596}},
      {"a huge exposure stays a colour", Grade{.exposure = 1e6}, {0.5, 0, 1}, {1, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected values are written to five or six decimals, so the tolerance is wider than the
    // default.
    expectColour(c.grade.adjust(c.in[0], c.in[1], c.in[2]), c.out, 1e-5);
  }
  // White balance multiplies linear light.
  const Rgb warm = Grade{.temperature = 1}.adjust(0.5, 0.5, 0.5);
  // Results are decoded back to linear light because the gains are simple factors only there. A
  // temperature of 1 multiplies red by 1.25 and blue by 0.75 and leaves green alone.
  EXPECT_NEAR(toLinear(warm[0]), toLinear(0.5) * 1.25, 1e-9);
  EXPECT_NEAR(toLinear(warm[1]), toLinear(0.5), 1e-9);
  EXPECT_NEAR(toLinear(warm[2]), toLinear(0.5) * 0.75, 1e-9);
  const Rgb magenta = Grade{.tint = 1}.adjust(0.5, 0.5, 0.5);
  // A positive tint leans to magenta by taking green away: at 1 the green light falls to 0.8 of
  // itself.
  EXPECT_NEAR(toLinear(magenta[1]), toLinear(0.5) * 0.8, 1e-9);
  // inf x 0 in the cube's corner: non-finite becomes 0, never NaN.
  for (float v : Grade{.exposure = 1e6, .temperature = -4}.bakeCube(nullptr, nullptr)) ASSERT_TRUE(std::isfinite(v));
}

TEST(GradeTest, ColourStageOrderAndTables) {
  const Rgb in{0.5, 0.4, 0.3};
  // A look at half intensity is the midpoint of the adjusted colour and the look's colour.
  Grade half{.look = Grade::Look::bw, .intensity = 0.5, .contrast = 0.2};
  // The adjustments run before the look, so the recipe is fed the adjusted colour and the blend
  // starts from it too. The contrast of 0.2 makes the adjusted colour differ from the input, so
  // mixing up the two would show.
  const Rgb adjusted = half.adjust(0.5, 0.4, 0.3);
  const Rgb full = Grade::transform(Grade::Look::bw, adjusted[0], adjusted[1], adjusted[2]);
  expectColour(half.colorStage(in, nullptr, nullptr),
               {(adjusted[0] + full[0]) / 2, (adjusted[1] + full[1]) / 2, (adjusted[2] + full[2]) / 2});

  const CubeLUT red = constantTable(1, 0, 0), blue = constantTable(0, 0, 1);
  // An input table wins over the input curve; without it the curve decodes.
  Grade input{.inputLUT = "assets/luts/in.cube", .inputCurve = Grade::InputCurve::dLogMApproximate};
  // The grade holds only the table's path; the loaded table is passed in, the look table as the
  // second argument and the input table as the third. A result of pure red shows that the curve
  // was not applied on top.
  expectColour(input.colorStage(in, nullptr, &red), {1, 0, 0});
  // With no table loaded the path alone doesn't block the curve, so the colour is still decoded.
  expectColour(input.colorStage(in, nullptr, nullptr), approximateDLogM(0.5, 0.4, 0.3));
  // A missing look table leaves the rest of the grade drawn.
  Grade withTable{.exposure = 1, .lut = "assets/luts/missing.cube", .lutAmount = 0.25};
  expectColour(withTable.colorStage(in, nullptr, nullptr), withTable.adjust(0.5, 0.4, 0.3));
  // The table's share is lutAmount: three quarters of the adjusted colour plus a quarter of pure
  // blue, which adds 0.25 to the blue component only. With the table missing, the colour above is
  // not scaled down by 0.75.
  const Rgb e = withTable.adjust(0.5, 0.4, 0.3);
  expectColour(withTable.colorStage(in, &blue, nullptr), {e[0] * 0.75, e[1] * 0.75, e[2] * 0.75 + 0.25});

  // The cube: red index fastest, grid i / 32, the whole stage at each point.
  const auto cube = Grade{.look = Grade::Look::warm}.bakeCube(nullptr, nullptr);
  // Each of the 33 x 33 x 33 = 35937 points has three floats and no alpha, 107811 values in all.
  ASSERT_EQ(cube.size(), 3u * 33 * 33 * 33);
  // Steps 16, 8 and 4 of 32 stand for red 0.5, green 0.25 and blue 0.125. The point's number is 16
  // + 33 x (8 + 33 x 4) = 4636, so its red value is at 13908. Three different steps are used so
  // that swapped axes would give another colour.
  const std::size_t at = 3 * (16 + 33 * (8 + 33 * 4));
  expectColour({cube[at], cube[at + 1], cube[at + 2]}, Grade::transform(Grade::Look::warm, 0.5, 0.25, 0.125), 1e-6);
}

TEST(GradeTest, NeedsCubeAndNeutral) {
  // The two answers are separate: a cube can only map colour to colour, so a vignette or grain
  // makes a grade not neutral without calling for one. A look or table at strength 0 counts as
  // absent. An input table counts by its path and a match by its presence, even though an empty
  // SceneMatch leaves colours unchanged.
  struct Case {
    const char* name;
    Grade grade;
    bool cube, neutral;
  } cases[] = {
      {"new", Grade{}, false, true},
      {"look at 0", Grade{.look = Grade::Look::film, .intensity = 0}, false, true},
      {"look at 0.01", Grade{.look = Grade::Look::film, .intensity = 0.01}, true, false},
      {"table", Grade{.lut = "a.cube"}, true, false},
      {"table at 0", Grade{.lut = "a.cube", .lutAmount = 0}, false, true},
      {"vignette", Grade{.vignette = 0.3}, false, false},
      {"grain", Grade{.grain = 0.2}, false, false},
      {"bloom 0", Grade{.bloom = 0}, false, true},
      {"input curve", Grade{.inputCurve = Grade::InputCurve::dLogMApproximate}, true, false},
      {"input table", Grade{.inputLUT = "in.cube"}, true, false},
      {"tint", Grade{.tint = -0.1}, true, false},
      {"match", Grade{.match = SceneMatch{}}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.grade.needsCube(), c.cube);
    EXPECT_EQ(c.grade.isNeutral(), c.neutral);
  }
}

TEST(GradeTest, JsonKeysWrittenAndRequired) {
  // A new grade writes its plain numbers even at their defaults, because reading requires them,
  // and leaves out the members that are unset.
  const Json fresh = Grade{}.toJson();
  std::set<std::string> keys;
  for (const auto& [k, v] : fresh.items()) keys.insert(k);
  EXPECT_EQ(keys, (std::set<std::string>{"intensity", "exposure", "contrast", "saturation", "temperature", "tint",
                                         "vignette"}));
  EXPECT_EQ(Grade::fromJson(fresh), Grade{});

  // Look, table, curve and match are set together here, so the round trip covers the optional
  // members beside the required numbers.
  Grade full{.look = Grade::Look::tealOrange,
             .intensity = 0.7,
             .grain = 0.2,
             .lut = "assets/luts/a.cube",
             .inputCurve = Grade::InputCurve::dLogMApproximate,
             .match = SceneMatch{{50, 0, 0}, {1, 1.1, 1.1}, {2, 0, -1}, 0.5}};
  const Json j = full.toJson();
  EXPECT_EQ(j["look"], "teal-orange");
  EXPECT_EQ(j["inputCurve"], "d-log-m-approx");
  EXPECT_EQ(j["match"]["amount"], 0.5);
  EXPECT_EQ(Grade::fromJson(j), full);

  // The first text lacks most of the required numbers. The other two have them all and fail only
  // for an unknown look or curve, so those texts are errors and not read as unset.
  for (const char* bad : {R"({"intensity":1})", R"({"look":"sunset","intensity":1,"exposure":0,"contrast":0,
        "saturation":0,"temperature":0,"tint":0,"vignette":0})",
                          R"({"inputCurve":"log","intensity":1,"exposure":0,"contrast":0,
        "saturation":0,"temperature":0,"tint":0,"vignette":0})"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Grade::fromJson(parseJson(bad)), JsonError);
  }
}

TEST(GradeTest, AStoredMatchCountsOnlyWhole) {
  // A grade that decodes serves as the base, and each case replaces only its match.
  Json stored = Grade{.match = SceneMatch{{50, 0, 0}, {1, 1.1, 1.1}, {2, 0, -1}, 0.5}}.toJson();
  struct Case {
    const char* name;
    Json match;
    bool kept;
  };
  // A match is kept when its three arrays hold exactly three numbers each and the amount lies from
  // 0 to 1, both ends included. Anything else leaves the match unset without an exception, so one
  // damaged part doesn't cost the user the rest of the grade.
  const std::vector<Case> cases{
      {"whole", stored["match"], true},
      {"an amount of 1", parseJson(R"({"pivot":[50,0,0],"gain":[1,1,1],"shift":[0,0,0],"amount":1})"), true},
      {"an amount of 0", parseJson(R"({"pivot":[50,0,0],"gain":[1,1,1],"shift":[0,0,0],"amount":0})"), true},
      {"a short array", parseJson(R"({"pivot":[50,0],"gain":[1,1,1],"shift":[0,0,0],"amount":0.5})"), false},
      {"a long array", parseJson(R"({"pivot":[50,0,0,1],"gain":[1,1,1],"shift":[0,0,0],"amount":0.5})"), false},
      {"a word among the numbers", parseJson(R"({"pivot":[50,"a",0],"gain":[1,1,1],"shift":[0,0,0],"amount":0.5})"),
       false},
      {"an amount above 1", parseJson(R"({"pivot":[50,0,0],"gain":[1,1,1],"shift":[0,0,0],"amount":1.5})"), false},
      {"an amount below 0", parseJson(R"({"pivot":[50,0,0],"gain":[1,1,1],"shift":[0,0,0],"amount":-0.1})"), false},
      {"not an object", Json(3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy keeps the base intact for the next case.
    Json j = stored;
    j["match"] = c.match;
    const Grade read = Grade::fromJson(j);
    EXPECT_EQ(read.match.has_value(), c.kept);
    EXPECT_EQ(read.intensity, 1) << "the rest of the grade is read";
  }
}

TEST(GradeTest, SceneMatchAndDroneCurve) {
  // No amount: unchanged; a plain match with identity gains returns the colour.
  expectColour(SceneMatch{}.apply(0.3, 0.6, 0.9), {0.3, 0.6, 0.9});
  // The amount is 1, so the match is fully applied, and only the neutral gains and shifts keep the
  // colour as it was. The wider tolerance leaves room for the rounding on the way.
  expectColour(SceneMatch{{0, 0, 0}, {1, 1, 1}, {0, 0, 0}, 1}.apply(0.3, 0.6, 0.9), {0.3, 0.6, 0.9}, 1e-6);
  // A lightness shift brightens the shadows more than the highlights.
  const SceneMatch lift{{0, 0, 0}, {1, 1, 1}, {10, 0, 0}, 1};
  // The inputs are greys and the shift touches lightness only, so comparing the first component is
  // enough. What is compared is the gain in brightness, not the resulting value.
  EXPECT_GT(lift.apply(0.2, 0.2, 0.2)[0] - 0.2, lift.apply(0.9, 0.9, 0.9)[0] - 0.9);
  // The flat code value of middle grey comes out brighter, black stays near black.
  EXPECT_GT(approximateDLogM(0.4, 0.4, 0.4)[0], 0.4);
  // Only bounds are tested because the curve is an approximation; an input of 0.09 has to end
  // below 0.01.
  EXPECT_LT(approximateDLogM(0.09, 0.09, 0.09)[0], 0.01);
}

}  // namespace
}  // namespace brevanto
