// Pages written for GSAP made to play offline: the library's script tags go, the
// program's stand-in goes in once (after the head, else the body, else in front),
// and what the stand-in cannot do is named in a fixed order.
#include <gtest/gtest.h>

#include "model/composition/GSAPCompat.h"

namespace brevanto {
namespace {

const std::string kElement = std::string("<script data-brevanto-gsap-compat>") + GSAPCompat::kLayer + "</script>";

TEST(GSAPCompat, EachUnsupportedFeatureIsNamedOnceInTheTablesOrder) {
  const struct {
    const char* page;
    std::vector<std::string> found;
  } cases[] = {
      {"gsap.to('#a', {x: 10})", {}},
      {"tl.to(el, {onRepeat : () => {}})", {"onRepeat callbacks don't run"}},
      {"tl.to(el, {onrepeat: f})", {}},  // letter case counts
      {"gsap.registerPlugin(ScrollTrigger); tl.to(a, {repeatDelay: 1})",
       {"GSAP plugins aren't available", "repeatDelay is ignored"}},
      {"SplitText.create(h); MorphSVGPlugin", {"GSAP plugins aren't available"}},
      {"const Flipper = 1; NoFlip", {}},  // a whole word only
      {"tl.to(a, {keyframes: [{x: 1}]})", {"tween keyframes: aren't supported"}},
      {"tl.to(p, {attr: {fill: 'red', d: 'M0 0'}})", {"attr: tweens of d, points or viewBox aren't supported"}},
      {"tl.to(p, {attr: {fill: 'red'}, x: 1})", {}},
      {"tl.to(h, {text: \"Hi\"}); tl.to(h, {text: {value: 'x'}})", {"text: tweens aren't supported"}},
      {"tl.to(h, {text: 3})", {}},
      {"const q = gsap.quickTo(el, 'x'); gsap.quickSetter(el)", {"quickTo/quickSetter aren't supported"}},
      {"repeatDelay: 1, onRepeat: f, keyframes: []",
       {"onRepeat callbacks don't run", "tween keyframes: aren't supported", "repeatDelay is ignored"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(GSAPCompat::unsupportedFeatures(c.page), c.found);
  }
}

TEST(GSAPCompat, TheLibrarysScriptsGoAndTheStandInComesInOnce) {
  const struct {
    const char* page;
    std::string html;
    int removed;
  } cases[] = {
      {"<html><head><title>x</title></head><body></body></html>",
       "<html><head>\n" + kElement + "\n<title>x</title></head><body></body></html>", 0},
      {"<HEAD lang=\"en\"><script src=\"https://cdn.example/gsap.min.js\"></script>\n  <style></style></HEAD>",
       "<HEAD lang=\"en\">\n" + kElement + "\n<style></style></HEAD>", 1},
      {"<body class=\"b\"><div></div></body>", "<body class=\"b\">\n" + kElement + "\n<div></div></body>", 0},
      {"<div id=\"root\"></div>", kElement + "\n<div id=\"root\"></div>", 0},
      // Single quotes and an upper-case attribute; another library's script stays.
      {"<head></head><script src='lib/gsap.js'></script> <SCRIPT type=\"module\" SRC=\"/x/GSAP/all.js\" ></SCRIPT>"
       "<script src=\"anime.js\"></script>",
       "<head>\n" + kElement + "\n</head><script src=\"anime.js\"></script>", 2},
      // A script with its own code is the page's, even when it names gsap.
      {"<head></head><script src=\"gsap.js\">gsap.to('a', {})</script>",
       "<head>\n" + kElement + "\n</head><script src=\"gsap.js\">gsap.to('a', {})</script>", 0},
      // Converted before: no second stand-in, but a GSAP tag put back is still taken out.
      {"<head><script data-brevanto-gsap-compat>/* */</script><script src=\"gsap.min.js\"></script></head>",
       "<head><script data-brevanto-gsap-compat>/* */</script></head>", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const auto got = GSAPCompat::convert(c.page);
    EXPECT_EQ(got.html, c.html);
    EXPECT_EQ(got.removedScripts, c.removed);
    EXPECT_TRUE(got.unsupported.empty());
  }
  // What is unsupported is read from the page as given, before its scripts go.
  const auto got = GSAPCompat::convert("<script src=\"gsap.js\"></script><script>ScrollTrigger</script>");
  EXPECT_EQ(got.unsupported, std::vector<std::string>{"GSAP plugins aren't available"});
  EXPECT_EQ(GSAPCompat::convert(got.html).html, got.html) << "converting twice changes nothing";
}

TEST(GSAPCompat, ALongRunInADownloadedPageIsReadWithoutOverflowingTheStack) {
  const std::string run(400000, 'a');
  for (const std::string& page : {"attr: {" + run, "<script " + run + ">", "<head " + run}) {
    const auto got = GSAPCompat::convert(page);
    EXPECT_TRUE(got.unsupported.empty());
    EXPECT_EQ(got.removedScripts, 0);
    EXPECT_NE(got.html.find(page.substr(0, 7)), std::string::npos) << "the page is kept";
  }
}

TEST(GSAPCompat, TheStandInNeitherClosesItsScriptTagNorReadsAsAnUnsupportedUse) {
  const std::string layer = GSAPCompat::kLayer;
  std::string lower = layer;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(lower.find("</script"), std::string::npos);
  EXPECT_EQ(lower.find("<!--"), std::string::npos);
  EXPECT_TRUE(GSAPCompat::unsupportedFeatures(layer).empty()) << "its own text reads as no unsupported use";
}

}  // namespace
}  // namespace brevanto
