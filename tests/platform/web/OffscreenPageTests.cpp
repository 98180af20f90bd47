// Composition pages drawn by Chromium offscreen: the page clock, transparency,
// limits, and a page that tries to reach a server on this machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <QApplication>
#include <QImage>

#include "foundation/Error.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/composition/CompositionFonts.h"
#include "model/composition/GSAPCompat.h"
#include "platform/web/OffscreenPage.h"
#include "platform/web/WebTesting.h"
#include "support/ScratchTest.h"

namespace fs = std::filesystem;

namespace brevanto::web {
namespace {

// Loads composition pages into an OffscreenPage and judges them by the pixels of the pictures it
// returns. A test fills in Options first, since size, readable folder, limits, variables and
// scripts go in with the constructor; it then calls load once and frame for each time it wants.
// Pages come from the fixtures folder or are written to the test's scratch folder, some after
// conversion from GSAP. Where the network matters, a CountingServer on this machine shows whether
// a request got through. One test runs the page program as a separate process instead.
const fs::path kPages = BV_FIXTURES_DIR "/compositions";

// The first column of row y that is drawn on, or -1.
int leftEdge(const QImage& picture, int y) {
  // A pixel more than half opaque counts as drawn, so an edge that falls between two columns is
  // reported to within a pixel. The callers allow 1.01 for that.
  for (int x = 0; x < picture.width(); ++x)
    if (qAlpha(picture.pixel(x, y)) > 127) return x;
  return -1;
}

class OffscreenPages : public testing::ScratchTest {
 protected:
  // Qt is started before the test's body constructs its first page.
  void SetUp() override { startQt(); }
  // Returned by value, so a test can change the size or add variables before it builds the page.
  OffscreenPage::Options options(const fs::path& folder) const {
    OffscreenPage::Options o;
    o.width = 64, o.height = 36, o.readFolder = folder;
    return o;
  }
  // A page written for GSAP, converted, written to the scratch folder and loaded at 100 x 60.
  OffscreenPage& converted(const std::string& name, const std::string& html) {
    // The converted text has to be on disk before load reads it, and in dir, the only folder these
    // options name as readable.
    writeFileAtomically(dir / name, GSAPCompat::convert(html).html);
    OffscreenPage::Options o = options(dir);
    o.width = 100, o.height = 60;
    // A second call replaces the page, which ends the reference returned by the first.
    page_ = std::make_unique<OffscreenPage>(o);
    page_->load(dir / name);
    return *page_;
  }
  std::unique_ptr<OffscreenPage> page_;
};

TEST_F(OffscreenPages, EachKindOfPageTimeDrawsTheChosenTimeBackwardsToo) {
  OffscreenPage page(options(kPages));
  const PageInfo info = page.load(kPages / "clock.html");
  EXPECT_EQ(info.id, "clock");
  EXPECT_EQ(info.duration, 1);
  // The times jump backwards and come back to 0.75, so a page that could only play forwards, or
  // that kept something of its last frame, would show the wrong picture.
  for (const double t : {0.75, 0.25, 0.5, 0.0, 0.75}) {
    SCOPED_TRACE(t);
    const QImage picture = page.frame(t);
    ASSERT_EQ(picture.size(), QSize(64, 36));
    picture.save(QString::fromStdString(fmt::format("{}/offscreen-clock-{}.png", BV_BINARY_DIR, t)));
    // At t = 0.75 x is 36: column 40 must be red, and columns 35 and 45 empty.
    const int x = static_cast<int>(48 * t);
    // The CSS animation's box and the canvas's square, both at 48 t.
    EXPECT_EQ(picture.pixel(x + 4, 4), qRgba(255, 0, 0, 255));
    // At t = 0 there is no column to the left to look at.
    if (x > 0) {
      EXPECT_EQ(qAlpha(picture.pixel(x - 1, 4)), 0);
    }
    EXPECT_EQ(qAlpha(picture.pixel(x + 9, 4)), 0);
    EXPECT_EQ(picture.pixel(x + 4, 22), qRgba(0, 255, 0, 255));
    EXPECT_EQ(qAlpha(picture.pixel(x + 9, 22)), 0);
    // The Web Animation's opacity, 1 - t, kept as transparency over nothing.
    EXPECT_NEAR(qAlpha(picture.pixel(60, 13)), 255 * (1 - t), 2);
    // Date.now moved by the page clock: a bar 64 t wide.
    const int bar = static_cast<int>(std::lround(64 * t));
    if (bar > 0) {
      EXPECT_EQ(picture.pixel(bar - 1, 31), qRgba(255, 255, 255, 255));
    }
    // pixel may only be asked for columns inside the picture, hence the guards at both ends of the
    // bar.
    if (bar < 64) {
      EXPECT_EQ(qAlpha(picture.pixel(bar, 31)), 0);
    }
  }
}

TEST_F(OffscreenPages, VariablesReachThePageAsDataNeverMarkup) {
  // The title closes a tag, a string and a call in turn. Pasted into a script it would remove the
  // body and the green bar with it; pasted as markup it would make an element with the id
  // injected.
  const Json variables = {{"barWidth", 40}, {"title", "<i id=\"injected\">x</i>\"); document.body.remove(); ("}};
  auto o = options(kPages);
  // Options holds a pointer, so the variables are declared before the page and outlive it.
  o.variables = &variables;
  OffscreenPage page(o);
  page.load(kPages / "variables.html");
  const QImage picture = page.frame(0);
  picture.save(QString::fromStdString(fmt::format("{}/offscreen-variables.png", BV_BINARY_DIR)));
  // A bar 40 wide ends with column 39. The number arriving intact also shows that the script in
  // the title did not run.
  EXPECT_EQ(picture.pixel(39, 9), qRgba(0, 255, 0, 255));
  EXPECT_EQ(qAlpha(picture.pixel(41, 9)), 0);
  EXPECT_EQ(qAlpha(picture.pixel(60, 4)), 0) << "no markup made from the text";
  // The slot shows the variable's text, long enough to wrap down the page.
  int inked = 0;
  // The text is looked for in rows 20 to 35, below the bar. Any ink counts, however faint, as
  // small letters are mostly soft edges.
  for (int y = 20; y < 36; ++y)
    for (int x = 0; x < 64; ++x) inked += qAlpha(picture.pixel(x, y)) > 0;
  EXPECT_GT(inked, 100);
}

TEST_F(OffscreenPages, APageOfAnotherDesignSizeHasWhatItPaintsFittedUnlessItReflows) {
  // A lower third of a 192 x 108 design drawn upright, 36 x 64: what the page paints
  // (with a margin) fills the width, centred, and stays as low on the page as it was.
  constexpr const char* kPage = R"html(<!doctype html><html><head><style>
    #bar {{ position: absolute; left: 48px; top: 80px; width: 96px; height: 16px; background: #f00; {} }}
  </style></head><body><div data-composition-id="fit" data-width="192" data-height="108" data-duration="1">
  <div id="bar"></div><div id="empty"></div></div></body></html>)html";
  // The page source is a format string, so its CSS braces are doubled and the single pair takes
  // one extra declaration for the bar.
  auto o = options(dir);
  o.width = 36, o.height = 64;
  auto reds = [](const QImage& p) {
    int n = 0;
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x) n += p.pixel(x, y) == qRgba(255, 0, 0, 255);
    return n;
  };
  {
    writeFileAtomically(dir / "fit.html", fmt::format(kPage, ""));
    OffscreenPage page(o);
    page.load(dir / "fit.html");
    const QImage picture = page.frame(0);
    picture.save(QString::fromStdString(fmt::format("{}/offscreen-design-fit.png", BV_BINARY_DIR)));
    // Fitting the whole design would scale by 36 / 192 and leave a bar 18 wide, from column 9 to
    // 27, so the points at 3 and 32 tell the two apart. Row 52 is the bar's middle: 88 of 108 rows
    // is about 52 of 64.
    for (const auto& [x, y] : {std::pair{3, 52}, {18, 52}, {32, 52}}) {
      SCOPED_TRACE(fmt::format("{}, {}", x, y));
      EXPECT_EQ(picture.pixel(x, y), qRgba(255, 0, 0, 255));
    }
    // A bar that is red from 3 to 32 but fits in 36 columns is scaled by 0.31 to 0.375, so it is 5
    // or 6 rows high. Rows 45 and 58 are therefore clear of it.
    for (const auto& [x, y] : {std::pair{18, 45}, {18, 58}, {18, 30}}) {
      SCOPED_TRACE(fmt::format("{}, {}", x, y));
      EXPECT_EQ(qAlpha(picture.pixel(x, y)), 0);
    }
  }
  // Viewport units: the page lays itself out at the render size, unscaled, so the
  // bar lies right of the picture.
  writeFileAtomically(dir / "reflows.html", fmt::format(kPage, "font-size: 2vh;"));
  OffscreenPage page(o);
  page.load(dir / "reflows.html");
  // Unscaled, the bar begins at column 48 of a picture 36 wide. Counting red over the whole
  // picture shows that it wasn't moved in anywhere.
  EXPECT_EQ(reds(page.frame(0)), 0);
}

TEST_F(OffscreenPages, EveryKindOfAnimationHookFollowsTheSeek) {
  // Without the anime library the page's other hooks still run; its anime band stays empty.
  const std::pair<const char*, fs::path> libraries[] = {{"the anime library the program ships", BV_ANIME_LIBRARY},
                                                        {"a small stand-in for it", kPages / "fake-anime.js"},
                                                        {"without it", {}}};
  for (const auto& [name, library] : libraries) {
    SCOPED_TRACE(name);
    // An empty path stands for no library. It also decides whether pictures are saved, since their
    // names use the library's file name.
    const bool anime = !library.empty();
    auto o = options(kPages);
    o.animeLibrary = library;
    OffscreenPage page(o);
    page.load(kPages / "hooks.html");
    for (const double t : {0.75, 0.25, 0.5}) {
      SCOPED_TRACE(t);
      const QImage picture = page.frame(t);
      if (anime)
        picture.save(QString::fromStdString(
            fmt::format("{}/offscreen-hooks-{}-{}.png", BV_BINARY_DIR, library.stem().string(), t)));
      // The times give bars of 48, 16 and 32, so both the last column of the bar and the one after
      // it lie inside the picture and need no guard.
      const int bar = static_cast<int>(std::lround(64 * t));
      const std::pair<int, QRgb> bands[] = {
          {4, qRgb(255, 0, 0)}, {13, qRgb(0, 255, 0)}, {22, qRgb(0, 0, 255)}, {31, qRgb(255, 255, 255)}};
      for (const auto& [y, colour] : bands) {
        SCOPED_TRACE(y);
        // Column 0 would be the first to be painted if the band moved at all.
        if (y == 13 && !anime) {
          EXPECT_EQ(qAlpha(picture.pixel(0, y)), 0);
          continue;
        }
        EXPECT_EQ(picture.pixel(bar - 1, y), colour);
        EXPECT_EQ(qAlpha(picture.pixel(bar, y)), 0);
      }
    }
  }
}

TEST_F(OffscreenPages, TextOnTheBrandColourIsDarkOnALightBrandAndWhiteOnADarkOne) {
  struct Case {
    const char* given;  // nullptr: the page's declared default, a light yellow
    QRgb shown;
  };
  // The change from white to dark text falls between a9a9a9 and AAAAAA. Spaces and a missing # are
  // accepted, while a colour name or five digits are not read as a brand colour and give blue,
  // which is neither of the two text colours.
  for (const Case& c :
       {Case{nullptr, qRgb(0x11, 0x11, 0x11)}, Case{"#FFD400", qRgb(0x11, 0x11, 0x11)},
        Case{" 1a1a2e ", qRgb(255, 255, 255)}, Case{"#a9a9a9", qRgb(255, 255, 255)},
        Case{"#AAAAAA", qRgb(0x11, 0x11, 0x11)}, Case{"red", qRgb(0, 0, 255)}, Case{"#12345", qRgb(0, 0, 255)}}) {
    SCOPED_TRACE(c.given ? c.given : "(declared)");
    // For the declared default the variables are an empty object, not a null pointer, so the page
    // has to fall back by itself.
    const Json variables = c.given ? Json{{"brand-primary", c.given}} : Json::object();
    auto o = options(kPages);
    o.variables = &variables;
    OffscreenPage page(o);
    page.load(kPages / "brand.html");
    EXPECT_EQ(page.frame(0).pixel(32, 18), c.shown);
  }
}

TEST_F(OffscreenPages, APageThatHangsFailsWithinItsLimit) {
  auto o = options(kPages);
  o.frameLimit = std::chrono::milliseconds(600);
  OffscreenPage page(o);
  page.load(kPages / "hangs-late.html");
  // The page must still work at 0.25, so that the failure below comes from the hang at the later
  // time and not from loading.
  EXPECT_NO_THROW(page.frame(0.25));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(page.frame(0.5), Error);
  // Two seconds is over three times the limit of 600 ms, slack enough for a busy machine, and
  // still tells a page that was stopped from one that was waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(OffscreenPages, PagesOutsideTheFolderOrWithoutARootAreRefused) {
  writeFileAtomically(dir / "plain.html", "<html><body><p>no root</p></body></html>");
  {
    OffscreenPage page(options(dir));
    EXPECT_THROW(page.load(dir / "plain.html"), Error);
  }
  OffscreenPage page(options(dir));
  // The same page loads in the clock test, where its folder is the readable one, so here the
  // folder alone is the reason for the refusal.
  EXPECT_THROW(page.load(kPages / "clock.html"), Error);
}

TEST_F(OffscreenPages, NoRequestOfThePageLeavesTheMachineOrReachesALocalServer) {
  CountingServer server;
  std::string html = readFile(kPages / "reaching-out.html");
  // Each round replaces the first PORT left. The digits put in its place can't contain the word,
  // so the loop ends.
  for (std::size_t at; (at = html.find("PORT")) != std::string::npos;)
    html.replace(at, 4, std::to_string(server.port()));
  fs::create_directories(dir / "page");
  writeFileAtomically(dir / "page" / "page.html", html);
  // The picture lies one folder above the page's, in a place that exists but is outside
  // readFolder.
  fs::copy_file(kPages / "green.png", dir / "outside.png");
  OffscreenPage page(options(dir / "page"));
  page.load(dir / "page" / "page.html");
  for (const double t : {0.0, 0.5}) {
    const QImage picture = page.frame(t);
    EXPECT_EQ(picture.pixel(8, 8), qRgba(0, 255, 0, 255)) << "the page stays on its own document, nothing loaded";
  }
  // A request sent late gets time to arrive before the hits are counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server.hits(), 0);
  // Shows that the page did try. Without this, zero hits would also be the result of a page that
  // asked for nothing.
  EXPECT_GT(page.refusedRequests(), 0);
}

// A page written for GSAP, converted: its tweens play on the page's own time, in
// any order of seeks, with the library's eases, positions, staggers and repeats,
// and without the library's script ever being asked for.
TEST_F(OffscreenPages, AConvertedGsapPagePlaysItsTweensAtEachSeek) {
  // One box of 4 x 4 pixels per row, 14 rows in 56 of the page's 60 pixels. The last five share
  // the class s, so a single staggered tween moves them all.
  const char* rows[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "s0", "s1", "s2", "s3", "s4"};
  std::string boxes;
  for (int r = 0; r < 14; ++r)
    boxes += fmt::format("<div class=\"b{}\" id=\"{}\" style=\"top:{}px\"></div>", r >= 9 ? " s" : "", rows[r], r * 4);
  const std::string page =
      "<!doctype html><html><head><script src=\"https://cdn.jsdelivr.net/npm/gsap@3/dist/gsap.min.js\"></script>"
      "<style>body{margin:0}#root{position:absolute;left:0;top:0;width:100px;height:60px}"
      ".b{position:absolute;left:0;width:4px;height:4px;background:#f00}</style></head><body>"
      "<div id=\"root\" data-composition-id=\"g\" data-duration=\"2\">" +
      boxes +
      "</div><script>"
      "const tl = gsap.timeline({paused: true});"
      "tl.to('#a', {x: 48, duration: 1, ease: 'none'}, 0);"
      "tl.to('#b', {x: 48, duration: 1, ease: 'steps(4)'}, 0);"
      "tl.to('#c', {x: 48, duration: 1, ease: 'Power3.easeInOut'}, 0);"
      "tl.to('#d', {x: 48, duration: 1, ease: 'wobbly'}, 0);"
      "const pair = gsap.timeline();"
      "pair.to('#e', {x: 48, duration: 1, ease: 'none'}).to('#f', {x: 48, duration: 1, ease: 'none'}, '<0.2');"
      "tl.add(pair, 0);"
      "gsap.from('#g', {x: 48, duration: 1, ease: 'none'});"
      "tl.to('#h', {x: 48, duration: 0.5, repeat: 1, yoyo: true, ease: 'none'}, 0);"
      "const o = {v: 0};"
      "tl.to(o, {v: 48, duration: 1, ease: 'none', onUpdate() {"
      "  document.getElementById('i').style.left = o.v + 'px'; }}, 0);"
      "tl.to('.s', {x: 40, duration: 1, ease: 'none', stagger: {each: 0.1, from: 'center'}}, 0);"
      "window.__timelines = window.__timelines || {}; window.__timelines.main = tl;"
      "</script></body></html>";
  // The page is converted before it is loaded, so the gsap calls in its script run without the
  // library it names.
  OffscreenPage& renderer = converted("gsap.html", page);

  const auto clamp = [](double t) { return std::clamp(t, 0.0, 1.0); };
  // The left edge, in pixels, that each row should have at time t, worked out apart from the page.
  // p is the progress of a tween of one second that starts at 0.
  const auto expected = [&](int row, double t) {
    const double p = clamp(t);
    switch (row) {
      case 0:
      case 4:
      case 8:
        return 48 * p;  // linear, on a nested timeline too
      case 1:
        // At t = 0.6, floor(2.4) is 2, so the box stands at 24 until the next step at 0.75.
        return 48 * std::min(1.0, std::floor(4 * p) / 4);  // steps(4)
      case 2:
        // The curve is of the fourth power although it is called 3: at 0.3 it gives 48 * 8 *
        // 0.0081, about 3.1.
        return 48 * (p < 0.5 ? 8 * std::pow(p, 4) : 1 - 8 * std::pow(1 - p, 4));  // the old name of power3.inOut
      case 3:
        return 48 * (1 - (1 - p) * (1 - p));  // unknown: power1.out
      case 5:
        // At t = 0.3 this box has been moving for 0.1 s and is at 4.8, while row e is at 14.4.
        return 48 * clamp(t - 0.2);  // "<0.2": with the one before, later
      case 6:
        // This tween is added to no timeline, so the row also checks that a loose one follows the
        // seek.
        return 48 * (1 - p);  // from
      case 7:
        // Half a second out and half a second back: 28.8 at 0.3, 38.4 at 0.6 on the way home.
        return t < 0.5 ? 96 * t : t < 1 ? 96 * (1 - t) : 0;  // yoyo, back home after
      default: {
        // The delay is 0.1 s for each place away from the third box. At t = 0.3 the five boxes
        // stand at 4, 8, 12, 8 and 4.
        const double starts[] = {0.2, 0.1, 0, 0.1, 0.2};  // from the centre, 0.1 s apart
        return 40 * clamp(t - starts[row - 9]);
      }
    }
  };
  // 1.5 lies past the end of the tweens and must show their end state. The return to 0.3 then has
  // to undo it.
  for (const double t : {0.0, 0.3, 0.6, 0.9, 1.5, 0.3}) {
    SCOPED_TRACE(t);
    const QImage picture = renderer.frame(t);
    picture.save(QString::fromStdString(fmt::format("{}/offscreen-gsap-{}.png", BV_BINARY_DIR, t)));
    for (int row = 0; row < 14; ++row) {
      SCOPED_TRACE(rows[row]);
      // The middle of a row is read, two pixels down, so a neighbour's box can't be mistaken for
      // this one.
      EXPECT_NEAR(leftEdge(picture, row * 4 + 2), expected(row, t), 1.01);
    }
  }
  EXPECT_EQ(renderer.refusedRequests(), 0) << "the library's script tag is gone";
}

// CSS properties of a converted page: opacity with visibility, a colour, a length
// given as a number, a set at its time and relative values one after another.
TEST_F(OffscreenPages, AConvertedGsapPageTweensCssValuesAndSetsAtTheirTimes) {
  const std::string page =
      "<!doctype html><html><head><script src=\"gsap.min.js\"></script><style>body{margin:0}"
      "#root{position:absolute;inset:0}div>div{position:absolute;width:10px;height:10px;background:#f00}</style>"
      "</head><body><div id=\"root\" data-composition-id=\"css\" data-duration=\"2\">"
      "<div id=\"o\" style=\"left:0;top:0\"></div><div id=\"c\" style=\"left:20px;top:0\"></div>"
      "<div id=\"w\" style=\"left:0;top:20px\"></div><div id=\"s\" style=\"left:0;top:40px\"></div>"
      "<div id=\"r\" style=\"left:0;top:50px\"></div><div id=\"n\" style=\"left:0;top:30px\"></div></div><script>"
      "const tl = gsap.timeline({defaults: {ease: 'none', duration: 1}});"
      "tl.fromTo('#o', {autoAlpha: 0}, {autoAlpha: 1}, 0)"
      "  .to('#c', {backgroundColor: '#0000ff'}, 0)"
      "  .to('#w', {width: 40}, 0)"
      "  .set('#s', {x: 50}, 0.5)"
      "  .to('#r', {x: '+=20'}, 0).to('#r', {x: '+=20'});"
      // Three warnings, shown as the width of #n: 10 px each.
      "gsap.registerPlugin({}); gsap.timeline({yoyo: true}); tl.to('#missing', {x: 1}, 0);"
      "addEventListener('hf-seek', () => { document.getElementById('n').style.width = "
      "  10 * gsap.__warnings.size + 'px'; });"
      "</script></body></html>";
  OffscreenPage& renderer = converted("css.html", page);
  for (const double t : {0.0, 0.5, 1.0, 1.5, 0.25}) {
    SCOPED_TRACE(t);
    const QImage picture = renderer.frame(t);
    // The tweens starting at 0 last one second, so their values hold from there on though the page
    // lasts two.
    const double p = std::min(t, 1.0);
    EXPECT_NEAR(qAlpha(picture.pixel(5, 5)), 255 * p, 8) << "autoAlpha";
    const QRgb colour = picture.pixel(25, 5);
    EXPECT_NEAR(qRed(colour), 255 * (1 - p), 8);
    EXPECT_NEAR(qBlue(colour), 255 * p, 8);
    // The widths at these times are 10, 25, 40, 40 and 17.5. They stay well away from 21 and 31,
    // where soft edges could make the answer doubtful.
    EXPECT_EQ(qAlpha(picture.pixel(20, 25)) > 127, 10 + 30 * p > 21) << "a width of " << 10 + 30 * p;
    EXPECT_EQ(qAlpha(picture.pixel(30, 25)) > 127, 10 + 30 * p > 31) << "a width of " << 10 + 30 * p;
    // The frame at exactly 0.5 already shows the new position, and the later seek to 0.25 has to
    // take it back.
    EXPECT_EQ(leftEdge(picture, 45), t >= 0.5 ? 50 : 0) << "set at 0.5 s";
    // The second tween is given no position, so it starts at the timeline's end, 1 s, from where
    // the first one left off: at 1.5 the box is at 30.
    EXPECT_NEAR(leftEdge(picture, 55), 20 * std::min(t, 2.0), 1.01) << "+=20, then +=20 from there";
    // Three warnings make the bar 30 wide. With two it would stop at 20 and miss column 25; with
    // four it would reach 40 and cover column 35.
    EXPECT_TRUE(qAlpha(picture.pixel(25, 35)) > 127 && qAlpha(picture.pixel(35, 35)) == 0)
        << "plugins, timeline yoyo and a target that matches nothing are warned of";
  }
}

// Fonts and map data come from the program's resources, never the network: a page
// asking for Helvetica draws with a supplied face, and one fetching a world atlas
// gets it from the page itself and draws from it before its picture.
TEST_F(OffscreenPages, FontsAndAtlasDataReachThePageWithoutTheNetwork) {
  // Both pages need the supplied faces or the map data, so without the resources there is nothing
  // to test.
  if (CompositionFonts::suppliedFamilies().empty()) GTEST_SKIP() << "the program's resources are not built";
  CountingServer server;
  // The probe's colour tells how far the page got: red if the script never answered, blue if no
  // loaded face is called helvetica, green if one is. waitUntil is given the promise so that the
  // picture is taken after the fonts are ready.
  const std::string fonts = R"html(<html><body><div data-composition-id="f" data-duration="1">
<p id="t" style="font-family: Helvetica, sans-serif; font-size: 20px">Hello</p>
<div id="probe" style="position:absolute;left:0;top:0;width:64px;height:36px;background:rgb(255,0,0)"></div></div>
<script>
window.addEventListener('hf-seek', (e) => e.detail.waitUntil(document.fonts.ready.then(() => {
  const loaded = [...document.fonts].some((f) => f.family.replace(/["']/g, '') === 'helvetica' && f.status === 'loaded');
  document.getElementById('probe').style.background = loaded ? 'rgb(0,255,0)' : 'rgb(0,0,255)';
})));
</script></body></html>)html";
  // Blue means d3 ran but the atlas hasn't arrived, yellow that it arrived with 100 countries or
  // fewer, and green that it is complete enough. The stylesheet and the second fetch point at the
  // counting server, which must not hear of them.
  const std::string maps = fmt::format(R"html(<html><body><div data-composition-id="m" data-duration="1">
<div id="probe" style="position:absolute;left:0;top:0;width:64px;height:36px;background:rgb(255,0,0)"></div></div>
<link rel="stylesheet" href="http://127.0.0.1:{}/fonts.css">
<script>
d3.select('#probe').style('background', 'rgb(0,0,255)');
fetch('https://cdn.jsdelivr.net/npm/world-atlas@2/countries-110m.json?v=1').then((r) => r.json()).then((t) => {{
  const n = topojson.feature(t, t.objects.countries).features.length;
  d3.select('#probe').style('background', n > 100 ? 'rgb(0,255,0)' : 'rgb(255,255,0)');
}});
fetch('http://127.0.0.1:{}/other.json').catch(() => {{}});
</script></body></html>)html",
                                       server.port(), server.port());
  writeFileAtomically(dir / "fonts.html", fonts);
  writeFileAtomically(dir / "maps.html", maps);
  {
    OffscreenPage::Options o = options(dir);
    // The font script is made from the page's own text, so it has to be built from the same string
    // that was written to disk.
    o.fontScript = CompositionFonts::styleScript(CompositionFonts::css(fonts));
    OffscreenPage page(o);
    page.load(dir / "fonts.html");
    EXPECT_EQ(page.frame(0.5).pixel(32, 18), qRgba(0, 255, 0, 255)) << "a face named helvetica loaded";
  }
  {
    OffscreenPage::Options o = options(dir);
    const auto script = CompositionD3::script(maps);
    // The result may be empty and is read just below, so the test stops here if there is none.
    ASSERT_TRUE(script);
    o.mapScript = *script;
    OffscreenPage page(o);
    page.load(dir / "maps.html");
    EXPECT_EQ(page.frame(0).pixel(32, 18), qRgba(0, 255, 0, 255)) << "the atlas answered and drawn from";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server.hits(), 0);
}  // namespace brevanto::web

// The page program on a graphic that holds still: every frame is the first
// picture, written once and linked for the frames after it.
TEST_F(OffscreenPages, AHeldGraphicIsWrittenAsOnePicture) {
  writeFileAtomically(dir / "held.html",
                      "<div data-composition-id=\"held\" data-duration=\"1\" style=\"width:64px;height:36px;"
                      "background:rgb(0,128,255)\"></div>");
  // The paths are quoted for the shell, and what the program writes to its error stream goes to a
  // file, so that a failed run can show its reason.
  const std::string command = fmt::format(
      "'{}/apps/brevanto/brevanto-web' render-composition '{}' --size 64x36 --fps 30 --duration 0.5 "
      "--out '{}' 2>'{}'",
      BV_BINARY_DIR, (dir / "held.html").string(), (dir / "frames").string(), (dir / "errors.txt").string());
  ASSERT_EQ(std::system(command.c_str()), 0) << readFile(dir / "errors.txt");
  std::set<std::uintmax_t> pictures;
  std::size_t frames = 0;
  for (const auto& entry : fs::directory_iterator(dir / "frames")) {
    ++frames;
    struct stat info {};
    // Names linked to one file share its inode number, so the set's size is the number of separate
    // pictures. Inode numbers can be compared here because the frames lie in one folder.
    ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
    pictures.insert(info.st_ino);
  }
  // Half a second at 30 frames a second makes 15, numbered from 0, so the last one is frame 14.
  EXPECT_EQ(frames, 15U);
  EXPECT_EQ(pictures.size(), 1U) << "one file, linked for every frame";
  const QImage last(QString::fromStdString((dir / "frames" / "frame-00014.png").string()));
  EXPECT_EQ(last.pixel(32, 18), qRgb(0, 128, 255));
}

// What a page reports of itself: its id, length and design size, a fractional size
// cut to whole pixels; a page that draws with WebGL is pictured once while loading.
TEST_F(OffscreenPages, APageReportsItsSizeInWholePixelsAndAWebGlPageIsWarmedUp) {
  writeFileAtomically(dir / "sized.html",
                      "<div data-composition-id=\"s\" data-duration=\"2\" data-width=\"1280.7\" "
                      "data-height=\"720\"></div>");
  // The root turns green only at the second seek, and the test asks for one frame. A green picture
  // therefore proves that load had already made a seek of its own.
  writeFileAtomically(dir / "gl.html", R"html(<div data-composition-id="gl" data-duration="1"
  style="width:64px;height:36px;background:rgb(255,0,0)"></div>
<script>
// A context of WebGL; the root turns green from the second seek on.
const gl = document.createElement('canvas').getContext("webgl");
let seeks = 0;
const root = document.querySelector('[data-composition-id]');
window.__timelines.gl = { seek(t) { if (++seeks >= 2) root.style.background = 'rgb(0,255,0)'; } };
</script>)html");
  OffscreenPage sized(options(dir));
  // The size reported is the page's own design size, not the 64 x 36 it is drawn at. 1280.7 is cut
  // to 1280, where rounding would give 1281.
  const PageInfo info = sized.load(dir / "sized.html");
  EXPECT_EQ(info.id, "s");
  EXPECT_EQ(info.duration, 2);
  EXPECT_EQ(info.width, 1280);
  EXPECT_EQ(info.height, 720);
  OffscreenPage gl(options(dir));
  gl.load(dir / "gl.html");
  EXPECT_EQ(gl.frame(0.5).pixel(32, 18), qRgba(0, 255, 0, 255)) << "the warm-up's seek came first";
}

}  // namespace
}  // namespace brevanto::web
