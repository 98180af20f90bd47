// The linter's findings and verdict on small pages: each rule fires on what it is
// about and not on its look-alikes (comments, atlas addresses, seeded randomness,
// supplied fonts), and the verdict follows the first case that holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Json.h"
#include "model/composition/CompositionCheck.h"
#include "model/composition/GSAPCompat.h"

namespace brevanto {
namespace {

using Verdict = CompositionCheck::Verdict;

// Runs the linter on page text held in memory and checks the findings, the verdict and the root's
// facts it returns. Most pages come from page(), which wraps a fragment in a root and clip that
// raise nothing themselves, so what is reported comes from the fragment. codes() cuts findings
// down to their codes in the order reported, which makes a comparison catch a missing, extra or
// reordered finding. Later tests look at message wording, the JSON form, strict number reading,
// the effect of conversion and the size limit.
std::vector<std::string> codes(const CompositionCheck& check) {
  std::vector<std::string> out;
  for (const auto& f : check.findings) out.push_back(f.code);
  return out;
}

// A root with an id and a length, one clip, and `body` inside it.
std::string page(const std::string& body, const std::string& head = {}) {
  // The clip is there so that no_clips isn't reported in every case, and it ends with the root at
  // 5 s, so it isn't past the end either. It is closed before `body` begins, which makes `body`
  // its sibling under the root.
  return "<html><head>" + head +
         "</head><body><div data-composition-id=\"main\" data-duration=\"5\"><div class=\"clip\" data-start=\"0\" "
         "data-duration=\"5\"></div>" +
         body + "</div></body></html>";
}

TEST(CompositionLint, EachRuleFindsItsProblemAndTheVerdictFollows) {
  struct Case {
    const char* name;
    std::string html;
    std::vector<std::string> codes;
    Verdict verdict;
  };
  // Written out by hand because page() would add a clip, and the case using it is about having
  // none.
  const std::string root = "<div data-composition-id=\"main\" data-duration=\"5\"></div>";
  // A finding doesn't decide the verdict alone. GSAP gives needsConversion, but with media beside
  // it the page needs the worker, and media without a root is invalid because the missing root
  // comes first. Network use and remote resources make a page invalid, while timers, unseeded
  // randomness and unknown fonts are reported and leave it native. One foreign address beside an
  // atlas address is enough for network_access. For a clip's end there is a little slack: 4 +
  // 1.001 = 5.001 passes against 5, and 4 + 2 = 6 doesn't.
  const std::vector<Case> cases = {
      {"empty page", "", {"missing_composition_root"}, Verdict::invalid},
      {"a bare root", root, {"no_clips"}, Verdict::native},
      {"an id not in quotes",
       "<div data-composition-id=main data-duration=\"5\"></div>",
       {"missing_composition_root"},
       Verdict::invalid},
      {"a duration in seconds",
       "<div data-composition-id=\"main\" data-duration=\"5s\"></div>",
       {"root_missing_duration", "no_clips"},
       Verdict::native},
      {"media and no root",
       "<video src=\"a.mp4\"></video>",
       {"missing_composition_root", "media_element"},
       Verdict::invalid},
      {"media and GSAP",
       page("<video></video><script>gsap.to('.a', {x: 1});</script>"),
       {"gsap_not_supported", "media_element"},
       Verdict::needsWorker},
      {"GSAP", page("<script>gsap.timeline();</script>"), {"gsap_not_supported"}, Verdict::needsConversion},
      {"anime unregistered",
       page("<script>anime.animate('.a', {x: 1});</script>"),
       {"anime_not_registered"},
       Verdict::native},
      {"anime registered",
       page("<script>const tl = anime.createTimeline(); window.__bvAnime('main', tl);</script>"),
       {},
       Verdict::native},
      {"unseeded random", page("<script>const x = Math.random();</script>"), {"unseeded_random"}, Verdict::native},
      {"random beside a seed", page("<script>const seed = 4; const x = Math.random();</script>"), {}, Verdict::native},
      {"d3 transition",
       page("<script>d3.select('svg').transition().duration(5);</script>"),
       {"d3_transition"},
       Verdict::native},
      {"d3 transition in a registered seek",
       page("<script>window.__timelines['main'] = {}; d3.select('svg').transition();</script>"),
       {},
       Verdict::native},
      {"fetch", page("<script>fetch('data.json');</script>"), {"network_access"}, Verdict::invalid},
      {"fetch in a comment",
       page("<script>// fetch('data.json')\n/* fetch() */ const a = 1;</script>"),
       {},
       Verdict::native},
      {"only an atlas address",
       page("<script>fetch('https://cdn.jsdelivr.net/npm/world-atlas@2/countries-110m.json');</script>"),
       {},
       Verdict::native},
      {"an atlas and another address",
       page("<script>fetch('https://cdn.jsdelivr.net/npm/world-atlas@2/countries-110m.json'); "
            "const u = 'https://example.com/x';</script>"),
       {"network_access"},
       Verdict::invalid},
      {"a fetch in a script file is not read", page("<script src=\"data.js\"></script>"), {}, Verdict::native},
      {"a timer", page("<script>setTimeout(() => {}, 10);</script>"), {"timer_driven_state"}, Verdict::native},
      {"an endless animation",
       page("", "<style>.a { animation: spin 1s linear infinite; }</style>"),
       {"infinite_animation"},
       Verdict::native},
      {"a remote script",
       page("<script src=\"https://cdn.example.com/lib.js\"></script>"),
       {"remote_resource"},
       Verdict::invalid},
      {"a remote picture in a style",
       page("", "<style>.a { background: url('https://example.com/a.png'); }</style>"),
       {"remote_resource"},
       Verdict::invalid},
      {"the W3C's namespace",
       page("<svg xmlns=\"http://www.w3.org/2000/svg\" href=\"http://www.w3.org/1999/xlink\"></svg>"),
       {},
       Verdict::native},
      {"anime and d3 script tags are supplied",
       page("<script src=\"https://cdn.jsdelivr.net/npm/anime@4/lib/anime.min.js\"></script>"
            "<script src=\"https://cdn.jsdelivr.net/npm/d3@7\"></script>"),
       {},
       Verdict::native},
      {"a backdrop filter",
       page("", "<style>.a { backdrop-filter: blur(4px); }</style>"),
       {"backdrop_filter_overlay"},
       Verdict::native},
      {"an opaque root",
       "<div data-composition-id=\"main\" data-duration=\"5\" style=\"background: #000\"></div>",
       {"opaque_root", "no_clips"},
       Verdict::native},
      {"a transparent root",
       "<div data-composition-id=\"main\" data-duration=\"5\" style=\"background:transparent\"></div>",
       {"no_clips"},
       Verdict::native},
      {"an alias and a generic family",
       page("<p style=\"font-family: Arial;\"></p>",
            "<style>h1 { font-family: 'Helvetica Neue', sans-serif; }</style>"),
       {},
       Verdict::native},
      {"a family with its own face",
       page("", "<style>@font-face { font-family: 'Foo'; src: url(foo.woff2); } h1 { font-family: 'Foo'; }</style>"),
       {},
       Verdict::native},
      {"two unknown families give one finding",
       page("", "<style>h1 { font-family: 'Foo'; } h2 { font-family: Bar; }</style>"),
       {"font_family_without_font_face"},
       Verdict::native},
      {"a clip without a start", page("<p class=\"clip big\"></p>"), {"clip_missing_start"}, Verdict::native},
      {"a clip ending just at the end",
       page("<p class=\"clip\" data-start=\"4\" data-duration=\"1.001\"></p>"),
       {},
       Verdict::native},
      {"a clip ending after it",
       page("<p class=\"clip\" data-start=\"4\" data-duration=\"2\"></p>"),
       {"clip_ends_past_root_duration"},
       Verdict::native},
      {"variables as an object",
       "<html data-composition-variables='{\"id\": \"a\"}'><div data-composition-id=\"main\" "
       "data-duration=\"5\"></div></html>",
       {"no_clips", "bad_variables"},
       Verdict::invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CompositionCheck check = CompositionCheck::lint(c.html);
    // Compared as whole lists, so a case expecting no codes also fails on a finding from an
    // unrelated rule.
    EXPECT_EQ(codes(check), c.codes);
    EXPECT_EQ(check.verdict, c.verdict);
  }
}

TEST(CompositionLint, MessagesNameTheFamilyAndTheClipsNumbers) {
  // Two families are unknown but one finding comes back, naming the first. The name is shown in
  // lower case, and the generic "serif" after it is not counted as a family needing a face.
  const auto fonts = CompositionCheck::lint(
      page("", "<style>h1 { font-family: 'Foo Sans', serif; } h2 { font-family: Bar; }</style>"));
  ASSERT_EQ(fonts.findings.size(), 1U);
  EXPECT_EQ(fonts.findings[0].message,
            "\"foo sans\" isn't a system font and has no @font-face, so another font is used.");
  EXPECT_EQ(fonts.findings[0].severity, CompositionCheck::Severity::warning);

  // The end is start plus duration, 4 + 2 = 6, set against page()'s fixed 5 s.
  const auto clip = CompositionCheck::lint(page("<p class=\"clip\" data-start=\"4\" data-duration=\"2\"></p>"));
  ASSERT_EQ(clip.findings.size(), 1U);
  EXPECT_EQ(clip.findings[0].message, "A clip ends at 6.0 s, after the composition's 5.0 s.");
  // Needs its own root, since page() can't give another length. The clip starts at 5, already past
  // 4.5, and ends at 5 + 0.5 = 5.5. The halves show that the message keeps one decimal and doesn't
  // round to whole seconds.
  const auto half = CompositionCheck::lint(
      "<div data-composition-id=\"m\" data-duration=\"4.5\"><p class=\"clip\" data-start=\"5\" "
      "data-duration=\"0.5\"></p></div>");
  ASSERT_EQ(half.findings.size(), 1U);
  EXPECT_EQ(half.findings[0].message, "A clip ends at 5.5 s, after the composition's 4.5 s.");

  // The finding's JSON form carries its severity as text and reads back alike.
  const auto& f = clip.findings[0];
  EXPECT_EQ(f.toJson().at("severity"), "warning");
  // Findings have to survive the trip through JSON with no field lost, or this equality fails.
  EXPECT_EQ(CompositionCheck::Finding::fromJson(f.toJson()), f);
  // A warning is not an error, so a page with this finding alone has nothing in the error list.
  EXPECT_TRUE(CompositionCheck::errorFindings(clip.findings).empty());
}

TEST(CompositionLint, TheRootsFactsAreReadAsWrittenInQuotes) {
  struct Case {
    const char* name;
    std::string attributes;
    std::optional<double> duration;
    std::optional<std::int64_t> width, height;
  };
  // The whole attribute has to be a number, or the fact is absent; a leading number isn't picked
  // out of "5s" or "1920px". Signs are accepted and kept, so -1080 is reported as it stands.
  // Widths and heights must be whole numbers in form too, which rules out "1080.0".
  // 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds, and it comes back
  // absent instead of wrapped or clamped.
  const std::vector<Case> cases = {
      {"numbers", R"(data-duration="4.5" data-width="1920" data-height="-1080")", 4.5, 1920, -1080},
      {"an exponent", R"(data-duration="1e1" data-width="+7")", 10.0, 7, std::nullopt},
      {"units and fractions", R"(data-duration="5s" data-width="1920px" data-height="1080.0")", std::nullopt,
       std::nullopt, std::nullopt},
      {"a leading space, empty", R"(data-duration=" 5" data-width="")", std::nullopt, std::nullopt, std::nullopt},
      {"beyond 64 bits", R"(data-width="9223372036854775808")", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto check = CompositionCheck::lint("<div data-composition-id=\"m\" " + c.attributes + "></div>");
    // Exact comparison of doubles works here because 4.5 and 10 have exact binary forms.
    EXPECT_EQ(check.durationSeconds, c.duration);
    EXPECT_EQ(check.width, c.width);
    EXPECT_EQ(check.height, c.height);
  }
}

TEST(CompositionLint, AConvertedPageListsWhatTheLayerCannotDoAndIsNotConvertedAgain) {
  // Has both the library's script tag and a call to it, so the conversion must deal with the two
  // for the finding to go.
  const std::string original = page(
      "<script src=\"https://cdn.jsdelivr.net/npm/gsap@3/dist/gsap.min.js\"></script><script>gsap.to('.a', {x: "
      "1});</script>");
  const auto converted = CompositionCheck::lint(GSAPCompat::convert(original).html);
  // Only this one code is ruled out, as the converted page may still carry findings about what the
  // layer can't do.
  for (const auto& f : converted.findings) EXPECT_NE(f.code, "gsap_not_supported");
  EXPECT_NE(converted.verdict, Verdict::needsConversion);
  // The control: the same page unconverted does ask for conversion, so the checks above can't pass
  // merely because GSAP went unnoticed.
  EXPECT_EQ(CompositionCheck::lint(original).verdict, Verdict::needsConversion);
}

TEST(CompositionLint, APageOverFiveMegabytesIsRefusedUnread) {
  // The filler alone is exactly the limit, and the markup page() puts around it takes the text
  // over.
  const std::string huge = page(std::string(CompositionCheck::kLargestPage, 'a'));
  const auto check = CompositionCheck::lint(huge);
  EXPECT_EQ(codes(check), std::vector<std::string>{"page_too_large"});
  EXPECT_EQ(check.verdict, Verdict::invalid);
  // The page does have a root with the id "main", so an absent id shows that the text was refused
  // before being read.
  EXPECT_FALSE(check.compositionID);
}

}  // namespace
}  // namespace brevanto
