/*
 * Gives the procedural backdrops their titles and splits them into two lists. The patterns are
 * named by hand, and the abstracts are worked out from them as the remainder, so the two lists
 * cannot overlap. Both are built on first use and returned by reference to storage that lasts for
 * the program.
 */
#include "model/looks/BackdropArtKinds.h"

#include <algorithm>

namespace brevanto {

std::string_view backdropArtTitle(BackdropArt kind) {
  using A = BackdropArt;
  switch (kind) {
    case A::dots:
      return "Dots";
    case A::grid:
      return "Blueprint";
    case A::pinstripe:
      return "Pinstripe";
    case A::checks:
      return "Checks";
    case A::paper:
      return "Paper";
    case A::aurora:
      return "Aurora";
    case A::bloom:
      return "Bloom";
    case A::lagoon:
      return "Lagoon";
    case A::spotlight:
      return "Spotlight";
    case A::sunrise:
      return "Sunrise";
    case A::grain:
      return "Grain";
    case A::mesh:
      return "Mesh";
    case A::silk:
      return "Silk";
    case A::liquid:
      return "Liquid";
    case A::bento:
      return "Bento";
  }
  // Reached only by a value that is none of the cases above.
  return {};
}

const std::vector<BackdropArt>& backdropArtPatterns() {
  using A = BackdropArt;
  static const std::vector<BackdropArt> kinds{A::dots, A::grid, A::pinstripe, A::checks, A::paper, A::bento};
  return kinds;
}

const std::vector<BackdropArt>& backdropArtAbstracts() {
  // A kind added to the enum's table turns up here by itself unless it is also listed in
  // backdropArtPatterns().
  static const std::vector<BackdropArt> kinds = [] {
    std::vector<BackdropArt> out;
    for (BackdropArt k : allCases<BackdropArt>())
      if (std::find(backdropArtPatterns().begin(), backdropArtPatterns().end(), k) == backdropArtPatterns().end())
        out.push_back(k);
    return out;
  }();
  return kinds;
}

}  // namespace brevanto
