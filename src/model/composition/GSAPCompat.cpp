/*
 * Swaps a page's own GSAP script tags for one inline script built from kLayer, and lists the GSAP
 * features found in the page that are reported as unsupported. convert takes that list from the
 * page as given, then removes the tags, then inserts the inline script unless kMarker is already
 * in the text. The tests are pattern searches over the whole page, so a name inside a comment
 * counts too.
 */
#include "model/composition/GSAPCompat.h"

#include <memory>
#include <utility>

#include "model/composition/TextPatterns.h"

namespace brevanto {

namespace {

using icu::UnicodeString;
using TextPatterns::compile;

// The message points at a string literal, so nothing has to own or free it.
struct Unsupported {
  std::unique_ptr<icu::RegexPattern> pattern;
  const char* message;
};

struct Patterns {
  std::vector<Unsupported> unsupported;
  // The library's own script tags, loaded from a file or the network, with the
  // white space after them.
  std::unique_ptr<icu::RegexPattern> gsapScript =
      compile(R"(<script\b[^>]*\bsrc\s*=\s*["'][^"']*gsap[^"']*["'][^>]*>\s*</script>\s*)", UREGEX_CASE_INSENSITIVE);
  // The word boundary keeps a header element from being taken for the head.
  std::unique_ptr<icu::RegexPattern> head = compile(R"(<head\b[^>]*>)", UREGEX_CASE_INSENSITIVE);
  std::unique_ptr<icu::RegexPattern> body = compile(R"(<body\b[^>]*>)", UREGEX_CASE_INSENSITIVE);

  Patterns() {
    // The order of the rows is the order of the messages in the result.
    const std::pair<const char*, const char*> rows[] = {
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
    // Rows own their patterns and can only be moved, so they are pushed one by one; an initializer
    // list would have to copy them.
    for (const auto& [pattern, message] : rows) unsupported.push_back({compile(pattern), message});
  }
};

const Patterns& patterns() {
  static const Patterns shared;
  return shared;
}

}  // namespace

// A message appears once however often its pattern occurs; a page with no match gives an empty
// list.
std::vector<std::string> GSAPCompat::unsupportedFeatures(std::string_view html) {
  const UnicodeString text = UnicodeString::fromUTF8(icu::StringPiece(html.data(), std::int32_t(html.size())));
  std::vector<std::string> found;
  for (const auto& row : patterns().unsupported)
    if (TextPatterns::found(*row.pattern, text)) found.emplace_back(row.message);
  return found;
}

GSAPCompat::Result GSAPCompat::convert(std::string_view html) {
  Result result;
  // Has to come before the removal: a plugin named only in a script's src, such as
  // gsap/ScrollTrigger.min.js, would be gone afterwards.
  result.unsupported = unsupportedFeatures(html);
  std::string page = TextPatterns::removeAll(*patterns().gsapScript, html, &result.removedScripts);
  // A page that already holds the marker gets no second copy, so converting twice inserts the
  // script once.
  if (page.find(kMarker) == std::string::npos) {
    const std::string element = "<script " + std::string(kMarker) + ">" + kLayer + "</script>";
    // Where the head (else the body) opens, in the page's own bytes.
    const UnicodeString text = UnicodeString::fromUTF8(page);
    auto at = TextPatterns::findFirst(*patterns().head, text);
    if (!at) at = TextPatterns::findFirst(*patterns().body, text);
    if (at) {
      std::string before;
      // The match is in UTF-16 units but the insertion needs bytes, so the text before it is
      // converted and measured: an accented e counts as one unit and two bytes.
      UnicodeString(text, 0, at->whole.end).toUTF8String(before);
      // Directly after the opening tag, so that the layer runs ahead of the scripts that follow
      // there.
      page.insert(before.size(), "\n" + element + "\n");
    } else {
      page.insert(0, element + "\n");
    }
  }
  result.html = std::move(page);
  return result;
}

}  // namespace brevanto
