/*
 * Computes what a grade does to a colour and bakes that into a cube of floats. A colour passes
 * through the input stage, the adjustments, the scene match, the look and the creative table, in
 * that order, and is clamped at the end; later stages build on what earlier ones left, so the
 * order is part of the result. The bake either runs that whole path for each point or, without an
 * input stage, starts from adjustments worked out once per level. The grade is only read
 * meanwhile. JSON reading and the tests for a grade that does nothing also live here.
 */
#include "model/looks/Grade.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// A huge exposure gives inf, and inf x 0 gives NaN: NaN becomes 0, infinities clamp.
double clamp01(double x) { return std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0); }

// The weights add up to 1, so a grey keeps its own value. It is taken from the components as
// given, without decoding them to linear light first.
double luma(const Rgb& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }

double decodeSrgb(double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); }
double encodeSrgb(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

double curve(double x, double k) { return x - k * std::sin(kTwoPi * x) / kTwoPi; }

void curveAll(Rgb& c, double k) {
  for (double& x : c) x = curve(x, k);
}
// Moves each component away from the luma or towards it: 0 gives grey, 1 changes nothing, and more
// than 1 can leave the range 0 to 1, which the callers clamp later.
void sat(Rgb& c, double s) {
  const double y = luma(c);
  for (double& x : c) x = y + (x - y) * s;
}
// Adds the shadow tint in full at black, the highlight tint in full at white and a blend in
// between. The luma is clamped so that a colour out of range cannot get more than a full tint.
void split(Rgb& c, Rgb shadow, Rgb highlight) {
  const double l = std::clamp(luma(c), 0.0, 1.0);
  for (int i = 0; i < 3; ++i) c[i] += shadow[i] * (1 - l) + highlight[i] * l;
}
void clampAll(Rgb& c) {
  for (double& x : c) x = clamp01(x);
}
void scaleAdd(Rgb& c, double scale, double add) {
  for (double& x : c) x = x * scale + add;
}
// x^p of a component that may have gone below 0: the power of nothing is nothing.
double power(double x, double p) { return x > 0 ? std::pow(x, p) : 0.0; }

// CIE L*a*b* (D65) of an sRGB-encoded colour, and back.
constexpr double kWhite[3] = {0.95047, 1.0, 1.08883};
// The cube root is replaced by a straight line near black, where its slope would grow without
// bound. The inverse compares the cube of its argument with the same limit, so both switch
// branches at the same point.
double labF(double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; }
double labFInverse(double f) { return f * f * f > 216.0 / 24389 ? f * f * f : (116 * f - 16) / (24389.0 / 27); }

// Decodes to linear light, goes to XYZ and divides by the white point, so white comes out at a
// lightness of 100 with the other two components close to 0.
Rgb toLab(const Rgb& c) {
  const double r = decodeSrgb(c[0]), g = decodeSrgb(c[1]), b = decodeSrgb(c[2]);
  const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
  const double fx = labF(x / kWhite[0]), fy = labF(y / kWhite[1]), fz = labF(z / kWhite[2]);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

Rgb fromLab(const Rgb& lab) {
  const double fy = (lab[0] + 16) / 116, fx = fy + lab[1] / 500, fz = fy - lab[2] / 200;
  const double x = labFInverse(fx) * kWhite[0], y = labFInverse(fy) * kWhite[1], z = labFInverse(fz) * kWhite[2];
  const double r = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
  const double g = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
  const double b = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
  // Lab can describe colours that sRGB cannot show. Those are clamped per component here, so a
  // trip to Lab and back is exact, up to rounding, just for colours inside the range.
  return {encodeSrgb(clamp01(r)), encodeSrgb(clamp01(g)), encodeSrgb(clamp01(b))};
}

const auto kSceneMatchFields = std::tuple{
    field("pivot", &SceneMatch::pivot),
    field("gain", &SceneMatch::gain),
    field("shift", &SceneMatch::shift),
    field("amount", &SceneMatch::amount),
};

const auto kGradeFields = std::tuple{
    field("look", &Grade::look),
    field("intensity", &Grade::intensity),
    field("exposure", &Grade::exposure),
    field("contrast", &Grade::contrast),
    field("saturation", &Grade::saturation),
    field("temperature", &Grade::temperature),
    field("tint", &Grade::tint),
    field("vignette", &Grade::vignette),
    field("grain", &Grade::grain),
    field("bloom", &Grade::bloom),
    field("aberration", &Grade::aberration),
    field("lut", &Grade::lut),
    field("lutAmount", &Grade::lutAmount),
    field("inputLUT", &Grade::inputLUT),
    field("inputCurve", &Grade::inputCurve),
    field("match", &Grade::match),
};

// An absent value counts the same as 0.
bool above0(const std::optional<double>& v) { return v && *v > 0; }

}  // namespace

Rgb srgbToLab(const Rgb& c) { return toLab(c); }

SceneMatch SceneMatch::fromJson(const Json& j) { return decodeFields<SceneMatch>(j, kSceneMatchFields); }
Json SceneMatch::toJson() const { return encodeFields(*this, kSceneMatchFields); }
void SceneMatch::writeJson(JsonWriter& out) const { writeFields(out, *this, kSceneMatchFields); }

Rgb SceneMatch::apply(double r, double g, double b) const {
  // Written as a negation so that a NaN amount also returns the colour unchanged.
  if (!(amount > 0)) return {r, g, b};
  const Rgb in{r, g, b};
  const Rgb lab = toLab(in);
  Rgb moved;
  // Scales the distance from the pivot, then shifts. A lightness of 60 with pivot 50, gain 1.2 and
  // shift 5 becomes 50 + 12 + 5 = 67.
  for (int i = 0; i < 3; ++i) moved[i] = pivot[i] + (lab[i] - pivot[i]) * gain[i] + shift[i];
  // A brightening shift is eased off in the highlights, so that bright areas are not all pushed
  // into white. From lightness 60 to 100, measured before the move, up to three quarters of the
  // shift is taken back: of a shift of 8, 5 is left at 80 and 2 at 100.
  if (shift[0] > 0) {
    const double t = std::clamp((lab[0] - 60) / 40, 0.0, 1.0);
    moved[0] -= 0.75 * shift[0] * t * t * (3 - 2 * t);
  }
  moved[0] = std::clamp(moved[0], 0.0, 100.0);
  const Rgb out = fromLab(moved);
  Rgb mixed;
  // The amount mixes the encoded sRGB values, not the Lab ones.
  for (int i = 0; i < 3; ++i) mixed[i] = in[i] + (out[i] - in[i]) * amount;
  return mixed;
}

Rgb approximateDLogM(double r, double g, double b) {
  Rgb c{r, g, b};
  // An input of 0.09 maps to 0, anything lower is held there, and 0.9 maps to about 8, so the
  // result is not limited to 1 yet.
  for (double& x : c) x = std::max(0.0, (std::exp2((x - 0.09) / 0.81 * 8.005624549193879) - 1) * 0.03125);
  sat(c, 1 / 0.65);
  // The saturation step above can push a component below 0, hence the max. The exponential then
  // squeezes the open range below 1: a value of 8 lands just under 1 instead of being cut off.
  for (double& v : c) v = encodeSrgb(clamp01(1 - std::exp(-1.2 * std::max(v, 0.0))));
  return c;
}

// A stored match is used only whole: three finite numbers in each of its arrays and an
// amount from 0 to 1; anything else reads as no match, and the rest of the grade stays.
static std::optional<SceneMatch> storedMatch(const Json& j) {
  try {
    const SceneMatch m = SceneMatch::fromJson(j);
    for (const auto* values : {&m.pivot, &m.gain, &m.shift})
      for (double v : *values)
        if (!std::isfinite(v)) return std::nullopt;
    // The negated range test also turns away NaN, which fails both comparisons.
    if (!(m.amount >= 0 && m.amount <= 1)) return std::nullopt;
    return m;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The match is taken out before the other fields are decoded, because an error in it would
// otherwise fail the whole grade. Errors in the remaining fields still reach the caller. The input
// itself is not altered; the key is erased from a copy.
Grade Grade::fromJson(const Json& j) {
  if (!j.is_object() || !j.contains("match") || j["match"].is_null()) return decodeFields<Grade>(j, kGradeFields);
  Json rest = j;
  rest.erase("match");
  Grade grade = decodeFields<Grade>(rest, kGradeFields);
  grade.match = storedMatch(j["match"]);
  return grade;
}
Json Grade::toJson() const { return encodeFields(*this, kGradeFields); }
void Grade::writeJson(JsonWriter& out) const { writeFields(out, *this, kGradeFields); }

// Indexed by the enumeration's value, so the labels must follow the order in which Look declares
// its cases, and a new look needs its label at the matching place.
std::string_view Grade::label(Look look) {
  static constexpr std::array<std::string_view, 18> labels{
      "Warm",  "Cool",    "Vivid", "Film",          "Teal & orange", "Golden hour",
      "Moody", "Vintage", "Fade",  "Matte",         "Pastel",        "Cross process",
      "B&W",   "Noir",    "Sepia", "Day for night", "Technicolor",   "CRT (amber)",
  };
  return labels[static_cast<std::size_t>(look)];
}

const std::vector<Grade::Look>& Grade::allLooks() {
  static const std::vector<Look> looks = allCases<Look>();
  return looks;
}

// True when some stage of the colour path is set. Vignette, grain, bloom and aberration are not
// part of that path and are tested in isNeutral() instead.
bool Grade::needsCube() const {
  if (look && intensity > 0) return true;
  if (exposure != 0 || contrast != 0 || saturation != 0 || temperature != 0 || tint != 0) return true;
  // An absent amount means full strength, the same reading as in stageAfterAdjusting().
  if (lut && (!lutAmount || *lutAmount > 0)) return true;
  // A match counts by being there, even with an amount of 0.
  return inputLUT || inputCurve || match;
}

bool Grade::isNeutral() const {
  return !needsCube() && !(vignette > 0) && !above0(grain) && !above0(bloom) && !above0(aberration);
}

namespace {

// The adjustments up to the saturation work on each component alone.
double adjustComponent(const Grade& g, int i, double x) {
  if (g.exposure != 0 || g.temperature != 0 || g.tint != 0) {
    // Temperature moves red and blue in opposite directions and tint acts on green alone: at a
    // temperature of 0.4, red is multiplied by 1.1 and blue by 0.9.
    const double factor = i == 0 ? 1 + 0.25 * g.temperature : i == 1 ? 1 - 0.2 * g.tint : 1 - 0.25 * g.temperature;
    // The gain is applied in linear light, where one unit of exposure doubles the value, and the
    // result is encoded again.
    x = encodeSrgb(clamp01(decodeSrgb(x) * factor * std::exp2(g.exposure)));
  }
  // Pivots on 0.5: a contrast of 0.5 takes 0.7 to 0.8 and 0.3 to 0.2.
  if (g.contrast != 0) x = clamp01((x - 0.5) * (1 + g.contrast) + 0.5);
  return x;
}

// Kept apart from adjustComponent() because the luma needs all three components, so this step
// cannot be worked out per level.
void adjustSaturation(const Grade& g, Rgb& c) {
  if (g.saturation == 0) return;
  const double s = 1 + g.saturation;
  const double y = luma(c);
  for (double& x : c) x = clamp01(y + (x - y) * s);
}

}  // namespace

Rgb Grade::adjust(double r, double g, double b) const {
  Rgb c{adjustComponent(*this, 0, r), adjustComponent(*this, 1, g), adjustComponent(*this, 2, b)};
  adjustSaturation(*this, c);
  return c;
}

// Gives the look at full strength; stageAfterAdjusting() mixes it in by the intensity. The order
// of the steps inside each case matters, since most of them do not commute.
Rgb Grade::transform(Look look, double r, double g, double b) {
  Rgb c{r, g, b};
  // The luma of the incoming colour, kept because the cases overwrite the components as they go.
  const double y0 = luma(c);
  switch (look) {
    case Look::warm:
      c[0] *= 1.06, c[2] *= 0.9;
      sat(c, 1.05);
      break;
    case Look::cool:
      c[0] *= 0.92, c[2] *= 1.08;
      sat(c, 0.98);
      break;
    case Look::vivid:
      for (double& x : c) x = y0 + (x - y0) * 1.35;
      clampAll(c);
      curveAll(c, 0.2);
      break;
    case Look::film:
      curveAll(c, 0.3);
      sat(c, 0.9);
      split(c, {-0.02, 0.01, 0.02}, {0.03, 0.01, -0.02});
      // Clamped before the scaling, so that black ends at 0.03 and white at 0.98. An overshoot
      // left in place would go past those lifted ends.
      clampAll(c);
      scaleAdd(c, 0.95, 0.03);
      break;
    case Look::tealOrange:
      curveAll(c, 0.2);
      split(c, {-0.07, 0.02, 0.06}, {0.07, 0.02, -0.07});
      sat(c, 1.1);
      break;
    case Look::golden:
      c[0] *= 1.08, c[1] *= 1.02, c[2] *= 0.85;
      split(c, {0, 0, 0}, {0.06, 0.03, -0.03});
      sat(c, 1.1);
      break;
    case Look::moody:
      for (double& x : c) x = power(x, 1.15);
      sat(c, 0.8);
      split(c, {-0.03, 0, 0.03}, {0.02, 0.01, -0.01});
      clampAll(c);
      curveAll(c, 0.25);
      break;
    case Look::vintage:
      curveAll(c, 0.15);
      sat(c, 0.7);
      split(c, {0.03, 0.01, -0.02}, {0.05, 0.03, -0.04});
      clampAll(c);
      scaleAdd(c, 0.87, 0.08);
      break;
    case Look::fade:
      // Squeezes 0 to 1 into 0.14 to 0.94, which lifts black and lowers white before the
      // flattening curve.
      scaleAdd(c, 0.94 - 0.14, 0.14);
      curveAll(c, -0.1);
      sat(c, 0.85);
      break;
    case Look::matte:
      scaleAdd(c, 0.93 - 0.1, 0.1);
      curveAll(c, 0.1);
      sat(c, 0.95);
      break;
    case Look::pastel:
      scaleAdd(c, 0.92, 0.08);
      sat(c, 0.7);
      clampAll(c);
      for (double& x : c) x = power(x, 0.9);
      split(c, {0, 0, 0}, {0.02, 0, 0.03});
      break;
    case Look::cross:
      c = {curve(c[0], 0.4), curve(c[1], 0.25), 0.12 + c[2] * 0.73};
      split(c, {0, 0, 0.05}, {0.03, 0.04, -0.05});
      sat(c, 1.1);
      break;
    case Look::bw: {
      const double v = curve(clamp01(y0), 0.15);
      c = {v, v, v};
      break;
    }
    case Look::noir: {
      // The steep curve and the power both darken the shadows: a luma of 0.25 falls to about 0.16
      // and then to about 0.12.
      const double v = power(curve(clamp01(y0), 0.55), 1.15);
      c = {v, v, v};
      break;
    }
    case Look::sepia: {
      const double v = curve(clamp01(y0), 0.1);
      c = {v * 1.08 + 0.02, v * 0.95 + 0.02, v * 0.78 + 0.02};
      break;
    }
    case Look::dayNight:
      for (double& x : c) x = power(y0 + (x - y0) * 0.45, 1.35) * 0.62;
      c[0] *= 0.78, c[1] *= 0.92, c[2] *= 1.18;
      break;
    case Look::technicolor:
      for (double& x : c) x = clamp01(y0 + (x - y0) * 1.45);
      curveAll(c, 0.18);
      c[0] *= 1.05, c[2] *= 0.96;
      break;
    case Look::crt: {
      const double v = curve(clamp01(y0), 0.2) * 0.94 + 0.04;
      c = {v, v * 0.68, v * 0.18};
      break;
    }
  }
  clampAll(c);
  return c;
}

bool Grade::hasInputStage() const { return inputLUT || inputCurve; }

Rgb Grade::colorStage(Rgb c, const CubeLUT* table, const CubeLUT* input) const {
  if (hasInputStage()) {
    // A table that was passed in takes precedence over the built-in curve. With an input table
    // named but none passed, and no curve set, the colour goes on unchanged.
    if (input) {
      c = input->sample(c[0], c[1], c[2]);
      // Table entries may lie outside 0 to 1, and the stages after this one expect a colour in
      // range.
      clampAll(c);
    } else if (inputCurve == InputCurve::dLogMApproximate) {
      c = approximateDLogM(c[0], c[1], c[2]);
    }
  }
  return stageAfterAdjusting(adjust(c[0], c[1], c[2]), table);
}

// The shared tail of colorStage() and the per-level path of the bake, so both give the same result
// from here on.
Rgb Grade::stageAfterAdjusting(Rgb c, const CubeLUT* table) const {
  // The match comes before the look, so the look works on the matched colour.
  if (match) c = match->apply(c[0], c[1], c[2]);
  if (look && intensity > 0) {
    const Rgb l = transform(*look, c[0], c[1], c[2]);
    for (int i = 0; i < 3; ++i) c[i] += (l[i] - c[i]) * intensity;
  }
  const double amount = lutAmount.value_or(1);
  // Without a table this step is skipped, even when the grade names one.
  if (table && amount > 0) {
    const Rgb s = table->sample(c[0], c[1], c[2]);
    for (int i = 0; i < 3; ++i) c[i] += (s[i] - c[i]) * amount;
  }
  // What the cube holds stays a colour, whatever the amounts outside their ranges did.
  clampAll(c);
  return c;
}

// Fills the blue slices from firstBlue up to, but not including, endBlue. The pointer is to the
// start of the whole cube, not of the slice range, so calls with separate ranges write separate
// parts of one buffer.
void Grade::bakeCubeSlices(const CubeLUT* table, const CubeLUT* input, int firstBlue, int endBlue, float* out) const {
  constexpr int n = kCubeSize;
  // Without an input stage every point starts from grid levels, and the adjustments
  // up to the saturation take each level alone: those are worked once per level.
  std::array<std::array<double, n>, 3> levels{};
  // An input table mixes the components, so with an input stage the adjustments no longer start
  // from grid levels and each point takes the full path.
  const bool byLevels = !hasInputStage();
  if (byLevels)
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < n; ++k) levels[i][k] = adjustComponent(*this, i, k / 32.0);
  // Skips the slices before firstBlue at three floats a point. The loops then run with red fastest
  // and blue slowest, the layout CubeLUT::values uses.
  std::size_t at = 3 * static_cast<std::size_t>(n) * n * firstBlue;
  for (int b = firstBlue; b < endBlue; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        Rgb c;
        if (byLevels) {
          c = {levels[0][r], levels[1][g], levels[2][b]};
          adjustSaturation(*this, c);
          c = stageAfterAdjusting(c, table);
        } else {
          c = colorStage({r / 32.0, g / 32.0, b / 32.0}, table, input);
        }
        for (double v : c) out[at++] = static_cast<float>(v);
      }
}

std::vector<float> Grade::bakeCube(const CubeLUT* table, const CubeLUT* input) const {
  std::vector<float> out(3 * kCubeSize * kCubeSize * kCubeSize);
  bakeCubeSlices(table, input, 0, kCubeSize, out.data());
  return out;
}

}  // namespace brevanto
