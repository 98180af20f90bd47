#pragma once
// Thread: any (plain values). The camera angles of a multi-camera edit, stored in the
// edit under "multicam": from which source time which angle shows (optionally with
// a second angle in the frame), per-angle colour gains and per-angle sync offsets.
// Without the record the take is edited as one camera and "camera.mov" shows
// throughout.

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

struct Manifest;

struct Multicam {
  // How a camera and its partner share the frame.
  enum class Pair { sideBySide, inset };

  // A cut: from sourceMs on, `camera` shows (with `partner` in the same frame).
  struct Switch {
    double sourceMs = 0;
    std::string camera;
    std::optional<std::string> partner;
    std::optional<Pair> pair;  // only together with a partner

    bool operator==(const Switch&) const = default;
    static Switch fromJson(const Json& j);
    Json toJson() const;
    void writeJson(JsonWriter& out) const;
  };

  // Channel gains that bring an angle's colour to the main camera's (1 = unchanged).
  struct ColorFix {
    double red = 1;
    double green = 1;
    double blue = 1;

    bool operator==(const ColorFix&) const = default;
    static ColorFix fromJson(const Json& j);
    Json toJson() const;
    void writeJson(JsonWriter& out) const;

    // A mean colour: red, green, blue.
    using Mean = std::array<double, 3>;
    // Gains from the mean colours of the main camera and of an angle taken at the
    // same moments: main / angle per channel (the angle's mean at least 0.02),
    // held to 0.6...1.6.
    static ColorFix matching(const Mean& main, const Mean& angle);
  };

  // A stretch of recording time in seconds during which a camera sent no frames.
  struct Stall {
    double start = 0;
    double end = 0;
    bool operator==(const Stall&) const = default;
  };

  // One camera angle of the take, as the recording manifest lists it (not stored).
  struct Angle {
    std::string file;
    bool isMain = false;
    bool isDeskView = false;
    std::vector<Stall> stalls;
    bool operator==(const Angle&) const = default;
  };

  // The angle shown over a stretch of source time.
  struct CameraRun {
    double fromMs = 0;
    double toMs = 0;
    std::string camera;
    bool operator==(const CameraRun&) const = default;
  };

  // The second angle in the frame over a stretch of source time.
  struct PartnerRun {
    double fromMs = 0;
    double toMs = 0;
    std::optional<std::string> partner;
    bool operator==(const PartnerRun&) const = default;
  };

  // The timings of automatic switching, in seconds.
  struct AutoCutPreset {
    std::string name;
    double minShotSeconds = 0;   // least time since the last cut at a sentence or pause
    double mainHoldSeconds = 0;  // least time on the main camera before cutting away
    double awayHoldSeconds = 0;  // least time away before coming back; the planned cut-away
    bool operator==(const AutoCutPreset&) const = default;

    // "calm", "lively" or "tutorial" (exact case); nothing for any other name.
    static std::optional<AutoCutPreset> named(std::string_view name);
  };
  static constexpr std::string_view defaultPreset = "calm";

  std::vector<Switch> switches;           // ascending sourceMs
  std::map<std::string, ColorFix> color;  // by angle file name
  // Sync shift of an angle file in ms. A new record holds an empty map; a stored
  // record without the key reads as absent, and absent and empty stay distinct.
  std::optional<std::map<std::string, double>> offsets = std::map<std::string, double>{};

  bool operator==(const Multicam&) const = default;
  static Multicam fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;

  // The file of the main camera, shown where no cut says otherwise.
  static constexpr std::string_view mainFile = "camera.mov";

  // The shot in effect at a source time: the last cut at or before it, else the
  // main camera alone.
  Switch shot(double atMs) const;
  std::string camera(double atMs) const;
  // The angles shown over [fromMs, toMs), as consecutive runs; empty unless from < to.
  std::vector<CameraRun> cameraRuns(double fromMs, double toMs) const;
  // The second angles in the frame over [fromMs, toMs), as consecutive runs.
  std::vector<PartnerRun> shotRuns(double fromMs, double toMs) const;
  // The sync shift in ms to apply to an angle file; never for the main camera, nor
  // one that is not a finite number (0 then).
  double offset(std::string_view file) const;

  // Cuts to `camera` at atMs until the next cut or, with untilMs, until then and
  // back to what showed there before. A partner equal to the camera is dropped;
  // a partner without a pair is shown side by side. Cuts that repeat the shot in
  // effect are dropped, so the list stays ascending and without repeats.
  void switchAngle(double atMs, const std::string& camera, std::optional<double> untilMs = std::nullopt,
                   std::optional<std::string> partner = std::nullopt, std::optional<Pair> pair = std::nullopt);

  // The take's angles from its manifest, main camera first; the single main camera
  // when the manifest lists none but recorded a camera track.
  static std::vector<Angle> angles(const Manifest& manifest);
  // The camera every other one is shifted against and colour-matched to: mainFile
  // when the take has it (the picture shown where no cut says otherwise, whatever
  // camera the list flags as main), else the list's main camera (else its first);
  // mainFile for a take that lists no cameras.
  static std::string referenceFile(const Manifest& manifest);

  // The words that make an automatic cut go to the Desk View.
  static const std::set<std::string, std::less<>>& deskCueWords();
};

template <>
struct EnumTable<Multicam::Pair> {
  static constexpr std::array<std::pair<Multicam::Pair, std::string_view>, 2> entries{{
      {Multicam::Pair::sideBySide, "sideBySide"},
      {Multicam::Pair::inset, "inset"},
  }};
};

}  // namespace brevanto
