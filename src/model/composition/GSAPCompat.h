#pragma once
// Thread: any (pure). Pages animated with the GSAP library, made to play offline and
// seek exactly: their GSAP script tags go and the program's own stand-in for the
// library goes in; what the stand-in cannot do is listed.

#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

struct GSAPCompat {
  struct Result {
    std::string html;                      // the converted page
    int removedScripts = 0;                // GSAP script tags taken out
    std::vector<std::string> unsupported;  // messages, in the table's order
  };

  // The marker the stand-in's script tag carries.
  static constexpr std::string_view kMarker = "data-brevanto-gsap-compat";
  // The stand-in itself, the script put into converted pages.
  static const char* const kLayer;

  static Result convert(std::string_view html);
  // What the page (as given) uses that the stand-in does not do.
  static std::vector<std::string> unsupportedFeatures(std::string_view html);
};

}  // namespace brevanto
