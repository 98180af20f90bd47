#pragma once
// Thread: any (a plain value). The person's five answers about the videos they
// make, kept in the creator memory, and the working defaults they imply: the usual
// clean-up and export preset, the aspect of new canvases and the one-line summary
// that heads the assistant's picture of the person.

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"
#include "model/looks/CanvasStyle.h"

namespace brevanto {

// The person's usual clean-up of a take (the creator memory's CreatorMemory::Cleanup).
struct CreatorCleanup {
  bool fillers = false;      // filler words and repeats are removed
  bool pauses = false;       // long pauses are removed
  double minPauseMs = 600;   // the shortest pause that counts as long
  bool earlierTakes = true;  // earlier readings of a line are removed, the last kept

  bool operator==(const CreatorCleanup&) const = default;
  static CreatorCleanup fromJson(const Json& j);  // all four keys required
  Json toJson() const;
};

struct CreatorProfile {
  // Each enumeration lists its cases in the order the survey shows them; the stored
  // text of a case is its name (EnumTable below).
  enum class Making { tutorials, demos, social, lessons, updates, sales };
  enum class Destination { youtube, shorts, linkedin, team, course };
  enum class Appearance { cameraAndScreen, screenOnly, cameraOnly };
  enum class Delivery { script, outline, freestyle };
  enum class Polish { tight, natural, untouched };

  // What a case's survey card shows.
  struct Card {
    std::string_view title;
    std::optional<std::string_view> detail;  // none for Making and Destination
    std::string_view symbol;                 // a symbol name of the design kit
  };
  static Card card(Making m);
  static Card card(Destination d);
  static Card card(Appearance a);
  static Card card(Delivery d);
  static Card card(Polish p);

  // A new profile: nothing made or watched anywhere yet, camera and screen, no
  // prompter, clean but natural edits.
  std::set<Making> making;
  std::set<Destination> destinations;
  Appearance appearance = Appearance::cameraAndScreen;
  Delivery delivery = Delivery::freestyle;
  Polish polish = Polish::natural;

  bool operator==(const CreatorProfile&) const = default;

  // "Profile: makes …; posts to …; <appearance>; <delivery>; likes edits <polish>",
  // cases always in case order; the first two parts only when chosen.
  std::string summary() const;
  // "youtube4K", "small1080" or "universal1080", from where people watch.
  std::string exportPreset() const;
  // vertical for Shorts alone, wide with YouTube or a course platform, else source.
  CanvasStyle::Aspect canvasAspect() const;
  // The clean-up the polish asks for.
  CreatorCleanup cleanup() const;

  // All five keys are required; a text that names no case fails, and a repeated
  // value in a list counts once.
  static CreatorProfile fromJson(const Json& j);
  Json toJson() const;  // lists in case order
};

template <>
struct EnumTable<CreatorProfile::Making> {
  using M = CreatorProfile::Making;
  static constexpr std::array<std::pair<M, std::string_view>, 6> entries{{
      {M::tutorials, "tutorials"},
      {M::demos, "demos"},
      {M::social, "social"},
      {M::lessons, "lessons"},
      {M::updates, "updates"},
      {M::sales, "sales"},
  }};
};

template <>
struct EnumTable<CreatorProfile::Destination> {
  using D = CreatorProfile::Destination;
  static constexpr std::array<std::pair<D, std::string_view>, 5> entries{{
      {D::youtube, "youtube"},
      {D::shorts, "shorts"},
      {D::linkedin, "linkedin"},
      {D::team, "team"},
      {D::course, "course"},
  }};
};

template <>
struct EnumTable<CreatorProfile::Appearance> {
  using A = CreatorProfile::Appearance;
  static constexpr std::array<std::pair<A, std::string_view>, 3> entries{{
      {A::cameraAndScreen, "cameraAndScreen"},
      {A::screenOnly, "screenOnly"},
      {A::cameraOnly, "cameraOnly"},
  }};
};

template <>
struct EnumTable<CreatorProfile::Delivery> {
  using D = CreatorProfile::Delivery;
  static constexpr std::array<std::pair<D, std::string_view>, 3> entries{{
      {D::script, "script"},
      {D::outline, "outline"},
      {D::freestyle, "freestyle"},
  }};
};

template <>
struct EnumTable<CreatorProfile::Polish> {
  using P = CreatorProfile::Polish;
  static constexpr std::array<std::pair<P, std::string_view>, 3> entries{{
      {P::tight, "tight"},
      {P::natural, "natural"},
      {P::untouched, "untouched"},
  }};
};

}  // namespace brevanto
