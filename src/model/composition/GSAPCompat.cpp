#include "model/composition/GSAPCompat.h"

#include <memory>
#include <utility>

#include "model/composition/TextPatterns.h"

namespace brevanto {

namespace {

using icu::UnicodeString;
using TextPatterns::compile;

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
  std::unique_ptr<icu::RegexPattern> head = compile(R"(<head\b[^>]*>)", UREGEX_CASE_INSENSITIVE);
  std::unique_ptr<icu::RegexPattern> body = compile(R"(<body\b[^>]*>)", UREGEX_CASE_INSENSITIVE);

  Patterns() {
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
    for (const auto& [pattern, message] : rows) unsupported.push_back({compile(pattern), message});
  }
};

const Patterns& patterns() {
  static const Patterns shared;
  return shared;
}

std::vector<std::string> unsupportedIn(const UnicodeString& text) {
  std::vector<std::string> found;
  for (const auto& row : patterns().unsupported)
    if (TextPatterns::found(*row.pattern, text)) found.emplace_back(row.message);
  return found;
}

}  // namespace

std::vector<std::string> GSAPCompat::unsupportedFeatures(std::string_view html) {
  return unsupportedIn(UnicodeString::fromUTF8(icu::StringPiece(html.data(), static_cast<std::int32_t>(html.size()))));
}

GSAPCompat::Result GSAPCompat::convert(std::string_view html) {
  Result result;
  const UnicodeString given =
      UnicodeString::fromUTF8(icu::StringPiece(html.data(), static_cast<std::int32_t>(html.size())));
  result.unsupported = unsupportedIn(given);
  UnicodeString page;
  std::int32_t from = 0;
  for (const auto& m : TextPatterns::findAll(*patterns().gsapScript, given)) {
    page.append(given, from, m.whole.start - from);
    from = m.whole.end;
    ++result.removedScripts;
  }
  page.append(given, from, given.length() - from);
  if (page.indexOf(UnicodeString::fromUTF8(icu::StringPiece(kMarker.data(), std::int32_t(kMarker.size())))) < 0) {
    const UnicodeString element =
        UnicodeString::fromUTF8("<script " + std::string(kMarker) + ">" + kLayer + "</script>");
    auto at = TextPatterns::findFirst(*patterns().head, page);
    if (!at) at = TextPatterns::findFirst(*patterns().body, page);
    if (at)
      page.insert(at->whole.end, UnicodeString(u"\n") + element + u"\n");
    else
      page.insert(0, element + u"\n");
  }
  page.toUTF8String(result.html);
  return result;
}

}  // namespace brevanto
