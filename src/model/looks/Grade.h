#pragma once
// Thread: any (pure). The colour grade of one picture: a look preset mixed in at an
// intensity, numeric adjustments, film effects, look-up tables, an input transform
// and a shot match. The colour part is baked into a 33-point colour cube once per
// build; the drawing of the grade lives with the looks (looks/GradeLook.h).

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"
#include "model/looks/CubeLUT.h"

namespace brevanto {

using Rgb = std::array<double, 3>;

// A colour match toward a reference shot, worked in CIE L*a*b* (D65).
struct SceneMatch {
  std::array<double, 3> pivot{0, 0, 0}, gain{1, 1, 1}, shift{0, 0, 0};
  double amount = 0;

  bool operator==(const SceneMatch&) const = default;
  static SceneMatch fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;

  // The colour unchanged when the amount is not above 0.
  Rgb apply(double r, double g, double b) const;
  // The changes in plain words joined by ", " ("brighter, warmer (yellower)"), or
  // "already close" when none is large enough to see.
  std::string summary() const;
};

// CIE L*a*b* (D65) of an sRGB-encoded colour.
Rgb srgbToLab(const Rgb& c);

// An approximate decoding of D-Log M drone footage into display colour.
Rgb approximateDLogM(double r, double g, double b);

struct Grade {
  enum class Look {
    warm,
    cool,
    vivid,
    film,
    tealOrange,
    golden,
    moody,
    vintage,
    fade,
    matte,
    pastel,
    cross,
    bw,
    noir,
    sepia,
    dayNight,
    technicolor,
    crt,
  };
  enum class InputCurve { dLogMApproximate };

  static constexpr int kCubeSize = 33;

  std::optional<Look> look{};
  double intensity = 1;
  double exposure = 0;  // stops, applied in linear light
  double contrast = 0;
  double saturation = 0;
  double temperature = 0;
  double tint = 0;
  double vignette = 0;
  std::optional<double> grain{}, bloom{}, aberration{};
  std::optional<std::string> lut{};  // relative to the project folder
  std::optional<double> lutAmount{};
  std::optional<std::string> inputLUT{};
  std::optional<InputCurve> inputCurve{};
  std::optional<SceneMatch> match{};

  bool operator==(const Grade&) const = default;

  // Strict: the seven adjustment keys are required; an unknown look or curve fails.
  static Grade fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;

  static std::string_view label(Look look);
  static const std::vector<Look>& allLooks();

  // Whether the colour stage changes colours (and so a cube is baked).
  bool needsCube() const;
  // Whether drawing the grade changes anything at all.
  bool isNeutral() const;

  // The numeric adjustments on one sRGB-encoded colour.
  Rgb adjust(double r, double g, double b) const;
  // The full-strength recipe of a look on one colour.
  static Rgb transform(Look look, double r, double g, double b);
  // The whole colour stage on one colour, with the tables that loaded.
  Rgb colorStage(Rgb c, const CubeLUT* table, const CubeLUT* input) const;

  // 33^3 RGB triples (red index fastest, then green, then blue), sRGB-encoded in and out.
  std::vector<float> bakeCube(const CubeLUT* table, const CubeLUT* input) const;
  // The blue slices [firstBlue, endBlue) of that cube into their place in `out` (which
  // holds the whole cube), so that slices can be baked side by side.
  void bakeCubeSlices(const CubeLUT* table, const CubeLUT* input, int firstBlue, int endBlue, float* out) const;

 private:
  bool hasInputStage() const;
  Rgb stageAfterAdjusting(Rgb c, const CubeLUT* table) const;
};

template <>
struct EnumTable<Grade::Look> {
  using K = Grade::Look;
  static constexpr std::array<std::pair<K, std::string_view>, 18> entries{{
      {K::warm, "warm"},
      {K::cool, "cool"},
      {K::vivid, "vivid"},
      {K::film, "film"},
      {K::tealOrange, "teal-orange"},
      {K::golden, "golden"},
      {K::moody, "moody"},
      {K::vintage, "vintage"},
      {K::fade, "fade"},
      {K::matte, "matte"},
      {K::pastel, "pastel"},
      {K::cross, "cross"},
      {K::bw, "bw"},
      {K::noir, "noir"},
      {K::sepia, "sepia"},
      {K::dayNight, "daynight"},
      {K::technicolor, "technicolor"},
      {K::crt, "crt"},
  }};
};

template <>
struct EnumTable<Grade::InputCurve> {
  static constexpr std::array<std::pair<Grade::InputCurve, std::string_view>, 1> entries{{
      {Grade::InputCurve::dLogMApproximate, "d-log-m-approx"},
  }};
};

}  // namespace brevanto
