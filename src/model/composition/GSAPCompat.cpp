#include "model/composition/GSAPCompat.h"

#include <regex>
#include <utility>

namespace brevanto {

namespace {

struct Unsupported {
  std::regex pattern;
  const char* message;
};

const std::vector<Unsupported>& table() {
  static const std::vector<Unsupported> rows = [] {
    const std::pair<const char*, const char*> raw[] = {
        {R"(\bonRepeat\s*:)", "onRepeat callbacks don't run"},
        {R"(\b(SplitText|ScrollTrigger|MotionPathPlugin|DrawSVGPlugin|MorphSVGPlugin|TextPlugin|CustomEase|Flip|)"
         R"(Physics2DPlugin|ScrambleTextPlugin)\b)",
         "GSAP plugins aren't available"},
        {R"(\bkeyframes\s*:)", "tween keyframes: aren't supported"},
        {R"(\battr\s*:\s*\{[^}]*\b(d|points|viewBox)\s*:)", "attr: tweens of d, points or viewBox aren't supported"},
        {R"(\btext\s*:\s*[{"'])", "text: tweens aren't supported"},
        {R"(\brepeatDelay\s*:)", "repeatDelay is ignored"},
        {R"(\bquick(To|Setter)\b)", "quickTo/quickSetter aren't supported"},
    };
    std::vector<Unsupported> out;
    for (const auto& [pattern, message] : raw) out.push_back({std::regex(pattern), message});
    return out;
  }();
  return rows;
}

// The library's own script tags, loaded from a file or the network, with the white
// space after them.
const std::regex& gsapScript() {
  static const std::regex r(R"(<script\b[^>]*\bsrc\s*=\s*["'][^"']*gsap[^"']*["'][^>]*>\s*</script>\s*)",
                            std::regex::icase);
  return r;
}

}  // namespace

std::vector<std::string> GSAPCompat::unsupportedFeatures(std::string_view html) {
  std::vector<std::string> found;
  for (const auto& row : table())
    if (std::regex_search(html.begin(), html.end(), row.pattern)) found.emplace_back(row.message);
  return found;
}

GSAPCompat::Result GSAPCompat::convert(std::string_view html) {
  Result result;
  result.unsupported = unsupportedFeatures(html);
  std::string page;
  page.reserve(html.size());
  auto from = html.begin();
  for (std::cregex_iterator it(html.begin(), html.end(), gsapScript()), end; it != end; ++it) {
    page.append(from, (*it)[0].first);
    from = (*it)[0].second;
    ++result.removedScripts;
  }
  page.append(from, html.end());
  if (page.find(kMarker) == std::string::npos) {
    const std::string element = "<script " + std::string(kMarker) + ">" + kLayer + "</script>";
    static const std::regex head(R"(<head\b[^>]*>)", std::regex::icase), body(R"(<body\b[^>]*>)", std::regex::icase);
    std::cmatch m;
    if (std::regex_search(page.c_str(), m, head) || std::regex_search(page.c_str(), m, body)) {
      const auto at = static_cast<std::size_t>(m.position(0) + m.length(0));
      page.insert(at, "\n" + element + "\n");
    } else {
      page.insert(0, element + "\n");
    }
  }
  result.html = std::move(page);
  return result;
}

}  // namespace brevanto
