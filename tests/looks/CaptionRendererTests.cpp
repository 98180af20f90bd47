// The caption renderer: line breaking, placement, the sizes it refuses or shrinks,
// the colours of the word-following animations as tesseract's word boxes find them,
// the faces of non-Latin scripts, and a sheet of every built-in look to look at.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include "looks/CaptionFonts.h"
#include "looks/CaptionRenderer.h"
#include "support/Ocr.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using Range = CaptionRenderer::Range;

// Draws caption pages with CaptionRenderer and checks the resulting pixels, sizes and positions.
// The usual path is that pageOf makes a timed page, render turns it into a transparent image,
// overBackground lays that on a plain colour, saved writes it as a PNG, and tesseract's word boxes
// tell sample where to measure colours. The tests that draw share this fixture, which sets up a Qt
// application before the first of them, since Qt needs one for fonts. The line-breaking test works
// on bare numbers and does without it.
class CaptionRendererTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureOffscreenApplication(); }
  // GoogleTest makes a new fixture object for each test, so this folder belongs to one test and
  // its files are not carried over to the next.
  testing::ScratchFolder dir;
};

// Each word is spoken for 80 percent of its slot, which leaves a short silence before the next.
// With the defaults, two words run 1000-1240 and 1300-1540 ms, and the page ends at 2000.
CaptionPage pageOf(const std::vector<std::string>& words, double startMs = 1000, double perWordMs = 300) {
  CaptionPage page;
  page.startMs = startMs;
  double at = startMs;
  for (const auto& w : words) {
    page.words.push_back({w, at, at + perWordMs * 0.8});
    at += perWordMs;
  }
  // By now the time stands at the end of the last slot, not of the last word, so the page outlasts
  // that slot by 400 ms.
  page.endMs = at + 400;
  return page;
}

// The caption drawn over a plain background of the canvas's width, as a frame shows it.
QImage overBackground(const CaptionRenderer::Rendered& r, QColor background = QColor(60, 60, 64)) {
  // RGB32 has no transparency, so soft edges are blended into the background here. The caption
  // goes in at 0,0 whatever its origin, so word boxes read from this picture are in the caption
  // image's own coordinates.
  QImage out(r.image.size(), QImage::Format_RGB32);
  out.fill(background);
  QPainter p(&out);
  p.drawImage(0, 0, r.image);
  return out;
}

// A failed save is recorded but does not stop the test; the path comes back so that the call can
// stand directly inside readWords.
std::filesystem::path saved(const QImage& image, const std::filesystem::path& file) {
  EXPECT_TRUE(image.save(QString::fromStdString(file.string())));
  return file;
}

TEST(CaptionLinesTest, BreaksIntoOneBalancedOrGreedyLines) {
  struct Case {
    const char* name;
    std::vector<double> widths;
    double spacing, limit;
    // Half-open ranges of word indices: {0, 3} is words 0, 1 and 2.
    std::vector<Range> lines;
  };
  // The limit is inclusive: four tens with three gaps of 2 make exactly 46 and stay on one line.
  // For 10, 10, 10, 40 within 50, the split 30/40 beats 20/50. In the greedy case two words take
  // 22 and three take 34, over 25, so five words cannot go on two lines and are filled in as 2, 2
  // and 1.
  const std::vector<Case> cases = {
      {"no words", {}, 0, 50, {}},
      {"one word wider than the limit", {80}, 0, 50, {{0, 1}}},
      {"a page that fits stays on one line", {10, 10, 10, 10}, 2, 46, {{0, 4}}},
      {"the most balanced split", {10, 10, 10, 40}, 0, 50, {{0, 3}, {3, 4}}},
      {"a tie keeps the longer first line", {10, 5, 10}, 0, 16, {{0, 2}, {2, 3}}},
      {"spacing counts between words only", {20, 20, 20}, 5, 45, {{0, 2}, {2, 3}}},
      {"greedy lines when two do not fit", {10, 10, 10, 10, 10}, 2, 25, {{0, 2}, {2, 4}, {4, 5}}},
      {"a word wider than the limit alone", {10, 100, 10}, 0, 30, {{0, 1}, {1, 2}, {2, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CaptionRenderer::breakLines(c.widths, c.spacing, c.limit), c.lines);
  }
  // Gaps lie between words: 10 + 20 + 30 plus two gaps of 4 is 68. One word has no gap, and an
  // empty range is 0, not a negative gap.
  EXPECT_EQ(CaptionRenderer::lineWidth({10, 20, 30}, {0, 3}, 4), 68);
  EXPECT_EQ(CaptionRenderer::lineWidth({10, 20, 30}, {1, 2}, 4), 20);
  EXPECT_EQ(CaptionRenderer::lineWidth({10, 20, 30}, {2, 2}, 4), 0);
}

TEST_F(CaptionRendererTest, PlacesTheCaptionCentredAtItsHeightAndOnTheCanvas) {
  CaptionLook look = CaptionLook::preset("classic");
  const CaptionPage page = pageOf({"Placed", "where", "the", "look", "says"});
  struct Case {
    double position;
    double width, height;
  };
  // The positions 0 and 1 try the clamp: at 1 the formula gives -h/2, raised to 0, and at 0 it
  // gives 360 - h/2, lowered to 360 - h. The width 641.7 shows that the image is cut to 641 whole
  // pixels while the centre stays at 320.85.
  for (const Case c : {Case{0.84, 1920, 1080}, Case{0.5, 1280, 720}, Case{0.08, 1280, 720}, Case{0.92, 641.7, 360},
                       Case{0.0, 640, 360}, Case{1.0, 640, 360}}) {
    SCOPED_TRACE(testing::describe(QColor()) + std::to_string(c.position) + " " + std::to_string(c.width));
    look.verticalPosition = c.position;
    const auto r = CaptionRenderer::render(page, std::nullopt, look, {}, c.width, c.height);
    ASSERT_TRUE(r);
    const double h = r->image.height();
    EXPECT_EQ(r->image.width(), static_cast<int>(c.width));
    EXPECT_EQ(r->origin.x, 0);
    // Clamping comes before rounding, and the caption's own height counts, so a tall caption is
    // pushed in further than a low one.
    EXPECT_EQ(r->origin.y, std::round(std::clamp((1 - c.position) * c.height - h / 2, 0.0, c.height - h)));
    EXPECT_EQ(r->center.x, c.width / 2);
    EXPECT_EQ(r->center.y, r->origin.y + h / 2);
    // Both columns are inclusive and mirror each other: in an image 1280 wide, a first column of
    // 400 goes with a last of 879. A first column above 0 also means that the columns just
    // outside, read below, exist.
    const auto [lo, hi] = r->contentColumns;
    EXPECT_GT(lo, 0);
    EXPECT_EQ(hi, r->image.width() - 1 - lo);
    // Nothing is drawn outside the content columns.
    for (int y = 0; y < r->image.height(); ++y) {
      ASSERT_EQ(qAlpha(r->image.pixel(lo - 1, y)), 0);
      ASSERT_EQ(qAlpha(r->image.pixel(hi + 1, y)), 0);
    }
  }
}

TEST_F(CaptionRendererTest, DrawsNothingForNoWordsOrATinyCanvas) {
  const CaptionLook look = CaptionLook::preset("bold");
  struct Case {
    const char* name;
    CaptionPage page;
    double width, height;
  };
  const std::vector<Case> cases = {
      {"no words", CaptionPage{0, 1000, {}}, 1280, 720},
      {"a canvas 15 wide", pageOf({"narrow"}), 15, 1000},
      {"a canvas 15 high", pageOf({"low"}), 1000, 15},
      {"a canvas too low for the smallest size", pageOf({"low"}), 1000, 20},
      {"a canvas of no size", pageOf({"nothing"}), 0, 0},
  };
  // The spoken word is given as index 0 even for the page without words, so an index that points
  // at nothing must also end in no picture.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(CaptionRenderer::render(c.page, 0, look, {}, c.width, c.height));
  }
  // From 16 pixels a caption is drawn, at the smallest size.
  EXPECT_TRUE(CaptionRenderer::render(pageOf({"x"}), 0, look, {}, 200, 40));
}

TEST_F(CaptionRendererTest, KeepsTheSmallestSizeAndFitsAnOversizedLookToTheCanvas) {
  const CaptionPage page = pageOf({"Sized", "to", "fit"});
  CaptionLook look = CaptionLook::preset("classic");
  // The size is a share of the canvas height, so on 720 lines this is 10 pixels. The 1e-6 below
  // would be far under one pixel and must come out at the same image size.
  look.size = 10.0 / 720;  // exactly the smallest size
  const auto smallest = CaptionRenderer::render(page, std::nullopt, look, {}, 1280, 720);
  look.size = 1e-6;
  const auto tiny = CaptionRenderer::render(page, std::nullopt, look, {}, 1280, 720);
  ASSERT_TRUE(smallest && tiny);
  EXPECT_EQ(tiny->image.size(), smallest->image.size());

  // A size from edit.json a thousand times too large draws at the largest size that
  // fits the canvas's height, not as a bitmap the size of a building. One word grows
  // until it fills the height; a longer page until one more line would not fit.
  const CaptionPage word = pageOf({"Fit"});
  // 45 times 720 lines would be letters of 32400 pixels, and infinity checks that the fitting does
  // not depend on the size being finite.
  for (double size : {45.0, 1e9, std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(size);
    look.size = size;
    const auto huge = CaptionRenderer::render(word, std::nullopt, look, {}, 1280, 720);
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->image.width(), 1280);
    EXPECT_LE(huge->image.height(), 720);
    // The lower bound matters as much as the upper one: a fallback to some small size would also
    // fit, but would not fill the height.
    EXPECT_GT(huge->image.height(), 715);
    EXPECT_EQ(huge->origin.y, 0);
    const auto longer = CaptionRenderer::render(page, std::nullopt, look, {}, 1280, 720);
    ASSERT_TRUE(longer);
    // Just the upper bound is checked here, because a page of several words grows by whole lines
    // and may stop well short of 720.
    EXPECT_LE(longer->image.height(), 720);
  }
}

// The pixels inside a word's box that differ from the background: their mean
// colour, and the mean of the brightest fifth.
struct Sampled {
  QColor mean, brightest;
  double share = 0;  // of the box's pixels
  std::size_t count = 0;
};
// Works in two ways. Without ofColour it gathers the pixels that stand out from the background;
// with it, those close to that colour, so share then tells how much of the box the colour covers.
Sampled sample(const QImage& frame, const testing::OcrWord& w, QColor background, QColor ofColour = QColor()) {
  std::vector<QColor> found;
  for (int y = w.top; y < w.top + w.height; ++y)
    for (int x = w.left; x < w.left + w.width; ++x) {
      const QColor c = frame.pixelColor(x, y);
      if (ofColour.isValid() ? testing::near(c, ofColour, 40) : !testing::near(c, background, 12)) found.push_back(c);
    }
  Sampled s;
  s.count = found.size();
  // The divisor is at least 1, so an empty box gives a share of 0 and no division by zero.
  s.share = double(found.size()) / std::max(1, w.width * w.height);
  // With nothing found the colours stay invalid and the count 0; going on would divide by zero in
  // mean.
  if (found.empty()) return s;
  auto mean = [](auto begin, auto end) {
    double r = 0, g = 0, b = 0, n = double(end - begin);
    for (auto it = begin; it != end; ++it) r += it->red(), g += it->green(), b += it->blue();
    return QColor(int(r / n), int(g / n), int(b / n));
  };
  s.mean = mean(found.begin(), found.end());
  std::sort(found.begin(), found.end(), [](const QColor& a, const QColor& b) { return a.lightness() > b.lightness(); });
  // Letter edges blend into the background and would pull a plain average towards it, so the
  // lightest fifth stands for the letter's fill. Twelve pixels give 2, and three give 0, raised to
  // 1. This relies on text lighter than its surroundings.
  s.brightest = mean(found.begin(), found.begin() + std::max<std::ptrdiff_t>(1, std::ptrdiff_t(found.size() / 5)));
  return s;
}

// The colour's alpha is dropped, so the result is opaque.
QColor qtColour(const RGBA& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b)); }

TEST_F(CaptionRendererTest, WordFollowingAnimationsColourTheSpokenWord) {
  const QColor background(60, 60, 64);
  const CaptionPage page = pageOf({"ALPHA", "BRAVO", "CHARLIE", "DELTA"});
  // The second of four words, so that there is one word before it and two after: karaoke and
  // reveal treat the two sides differently.
  const int spoken = 1;
  struct Case {
    const char* preset;
    // What each word's box shows, by its index.
    std::function<void(int index, const Sampled&, const CaptionLook&)> check;
    // How many words tesseract should find; reveal expects 2, as the words after the spoken one
    // are not drawn yet.
    std::size_t wordsRead = 4;
  };
  const std::vector<Case> cases = {
      {"bold",  // activeWord: the spoken word in the accent, the others white
       [&](int i, const Sampled& s, const CaptionLook& look) {
         if (i == spoken)
           EXPECT_TRUE(testing::near(s.brightest, qtColour(look.accentColor), 40)) << testing::describe(s.brightest);
         else
           EXPECT_TRUE(testing::near(s.brightest, Qt::white, 30)) << testing::describe(s.brightest);
       }},
      {"karaoke",  // lit up to the spoken word, dim after it
       [&](int i, const Sampled& s, const CaptionLook&) {
         if (i <= spoken)
           EXPECT_GT(s.brightest.lightness(), 235) << testing::describe(s.brightest);
         else
           EXPECT_LT(s.brightest.lightness(), 190) << testing::describe(s.brightest);
       }},
      {"pill",  // white on an accent pill, the others white with no pill
       [&](int i, const Sampled& s, const CaptionLook&) {
         // For the pill look, sample counts accent pixels, not letters: the pill must cover over
         // 30 percent of the spoken word's box, and the other boxes must hold no accent at all.
         if (i == spoken)
           EXPECT_GT(s.share, 0.3) << s.share;
         else
           EXPECT_EQ(s.count, 0u);
       }},
      {"reveal",  // nothing after the spoken word
       [&](int, const Sampled& s, const CaptionLook&) { EXPECT_GT(s.brightest.lightness(), 235); }, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preset);
    const CaptionLook look = CaptionLook::preset(c.preset);
    const auto r = CaptionRenderer::render(page, spoken, look, {}, 1280, 720);
    ASSERT_TRUE(r);
    const QImage frame = overBackground(*r, background);
    const auto png = saved(frame, dir / (std::string(c.preset) + ".png"));
    testing::saveScreenshot(frame, std::string("caption-spoken-") + c.preset);
    const auto words = testing::readWords(png);
    // Must stop the test on a mismatch: the loop uses a box's place in this list as the word's
    // index in the page, so a missed word would shift the checks that follow.
    ASSERT_EQ(words.size(), c.wordsRead) << testing::joined(words);
    for (std::size_t i = 0; i < words.size(); ++i) {
      SCOPED_TRACE(words[i].text);
      EXPECT_EQ(testing::comparable(words[i].text), testing::comparable(page.words[i].text));
      // The preset is a C string, so it is wrapped to compare its text and not its address.
      const bool pill = std::string(c.preset) == "pill";
      c.check(static_cast<int>(i), sample(frame, words[i], background, pill ? qtColour(look.accentColor) : QColor()),
              look);
    }
    if (std::string(c.preset) == "reveal") {
      // The box keeps its full size while the words appear.
      const auto whole = CaptionRenderer::render(page, 3, look, {}, 1280, 720);
      ASSERT_TRUE(whole);
      EXPECT_EQ(whole->contentColumns, r->contentColumns);
      EXPECT_EQ(whole->image.size(), r->image.size());
    }
  }
}

TEST_F(CaptionRendererTest, EmphasisTakesTheAccentButThePillsSpokenWordStaysWhite) {
  const QColor background(60, 60, 64);
  const CaptionPage page = pageOf({"ONE", "TWO", "THREE"});
  const CaptionLook line = CaptionLook::preset("classic");
  const CaptionLook pill = CaptionLook::preset("pill");
  const auto lined = CaptionRenderer::render(page, std::nullopt, line, {2}, 1280, 720);
  // Word 2 is both spoken and emphasised here, so the two colour rules meet on the same word.
  const auto pilled = CaptionRenderer::render(page, 2, pill, {2}, 1280, 720);
  ASSERT_TRUE(lined && pilled);
  const QImage a = overBackground(*lined, background), b = overBackground(*pilled, background);
  const auto words = testing::readWords({saved(a, dir / "a.png"), saved(b, dir / "b.png")});
  ASSERT_EQ(words[0].size(), 3u) << testing::joined(words[0]);
  ASSERT_EQ(words[1].size(), 3u) << testing::joined(words[1]);
  EXPECT_TRUE(testing::near(sample(a, words[0][2], background).brightest, qtColour(line.accentColor), 40));
  EXPECT_TRUE(testing::near(sample(a, words[0][0], background).brightest, Qt::white, 30));
  // On the accent pill the emphasised spoken word is white, not accent on accent.
  const Sampled onPill = sample(b, words[1][2], background, Qt::white);
  EXPECT_GT(onPill.share, 0.05);
  // The two shares belong together: white found in the box is the lettering, and the accent
  // covering over 30 percent is the pill behind it.
  EXPECT_GT(sample(b, words[1][2], background, qtColour(pill.accentColor)).share, 0.3);
}

TEST_F(CaptionRendererTest, ScriptsGetTheirBoldNotoFaceAndReadBack) {
  for (const auto& [script, family] : {std::pair{SpeechScript::arabic, "Noto Sans Arabic"},
                                       std::pair{SpeechScript::devanagari, "Noto Sans Devanagari"},
                                       std::pair{SpeechScript::tamil, "Noto Sans Tamil"}}) {
    SCOPED_TRACE(family);
    const auto font = scriptFont(script, 48);
    ASSERT_TRUE(font);
    // QFontInfo reports the face Qt really uses, not the one asked for, so a silent substitute
    // would fail here.
    EXPECT_EQ(QFontInfo(*font).family().toStdString(), family);
    EXPECT_EQ(QFontInfo(*font).styleName().toStdString(), "Bold");
    EXPECT_EQ(font->pixelSize(), 48);
  }
  EXPECT_FALSE(scriptFont(SpeechScript::latin, 48));
  // Names must match in full: one letter short or a trailing space gives no font, not the nearest
  // one.
  for (const char* missing : {"NotoSansArabic-Bol", "Poppins-ExtraBold", "", "NotoSansArabic-Bold "}) {
    SCOPED_TRACE(missing);
    EXPECT_FALSE(fontByPostScriptName(missing, 48));
  }

  struct Case {
    std::vector<std::string> words;
    const char* language;
  };
  const CaptionLook look = CaptionLook::preset("classic");
  for (const Case& c : {Case{{"नमस्ते", "दुनिया"}, "hin"}, Case{{"مرحبا", "بالعالم"}, "ara"}}) {
    SCOPED_TRACE(c.language);
    const CaptionPage page = pageOf(c.words);
    const auto r = CaptionRenderer::render(page, std::nullopt, look, {}, 1280, 720);
    ASSERT_TRUE(r);
    const QImage frame = overBackground(*r);
    testing::saveScreenshot(frame, std::string("caption-script-") + c.language);
    const auto words = testing::readWords(saved(frame, dir / (std::string(c.language) + ".png")), c.language);
    ASSERT_EQ(words.size(), 2u) << testing::joined(words);
    // The text is compared exactly, without the comparable() step of the Latin words, so wrongly
    // shaped or ordered letters show up as a different reading.
    EXPECT_EQ(words[0].text, c.words[0]);
    EXPECT_EQ(words[1].text, c.words[1]);
    // Arabic runs right to left: its first word stands at the line's right end.
    if (std::string(c.language) == "ara")
      EXPECT_GT(words[0].left, words[1].left + words[1].width);
    else
      EXPECT_LT(words[0].left + words[0].width, words[1].left);
  }
}

TEST_F(CaptionRendererTest, AMissingScriptFaceFallsBackToTheLooksFont) {
  const CaptionPage page = pageOf({"مرحبا", "بالعالم"});
  const CaptionLook look = CaptionLook::preset("classic");
  std::vector<SpeechScript> asked;
  // Stands in for the font lookup, through render's last argument: it notes each script asked for
  // and finds none.
  const auto missing = [&](SpeechScript s, int) -> std::optional<QFont> {
    asked.push_back(s);
    return std::nullopt;
  };
  const auto fallback = CaptionRenderer::render(page, std::nullopt, look, {}, 1280, 720, missing);
  const auto own = CaptionRenderer::render(page, std::nullopt, look, {}, 1280, 720);
  ASSERT_TRUE(fallback && own);
  EXPECT_EQ(asked.front(), SpeechScript::arabic);
  // If the images were equal, the missing face would have made no difference, and the test would
  // not show that a fallback took place.
  EXPECT_NE(fallback->image, own->image);
  // Still drawn, right to left, in whatever face the look's font falls back to.
  std::size_t drawn = 0;
  for (int y = 0; y < fallback->image.height(); ++y)
    for (int x = 0; x < fallback->image.width(); ++x) drawn += qAlpha(fallback->image.pixel(x, y)) > 128;
  EXPECT_GT(drawn, 500u);
}

TEST_F(CaptionRendererTest, LooksTakeTheirFontOrNotoSansAtTheirWeight) {
  struct Case {
    const char* preset;
    const char* family;
    const char* style;
  };
  // Fonts the looks name but Debian does not ship fall back to Noto Sans.
  for (const Case& c : {Case{"classic", "Noto Sans", "Bold"}, Case{"minimal", "Noto Sans", "Regular"},
                        Case{"comic", "Noto Sans", "Bold"}, Case{"reveal", "DejaVu Sans Mono", "Book"},
                        Case{"karaoke", "Noto Sans", "Bold"}}) {
    SCOPED_TRACE(c.preset);
    // The resolved face is checked again, so the weight must survive the fallback: minimal stays
    // Regular while classic stays Bold.
    const QFontInfo info(CaptionRenderer::font(CaptionLook::preset(c.preset), 40));
    EXPECT_EQ(info.family().toStdString(), c.family);
    EXPECT_EQ(info.styleName().toStdString(), c.style);
  }
}

// Every built-in look on one sheet (the spoken word is the second), over a band
// of the example screen's colours, for a person to look at.
TEST_F(CaptionRendererTest, SheetOfEveryLook) {
  const CaptionPage page = pageOf({"Every", "look", "drawn", "here", "today"});
  const int width = 960, band = 150;
  const auto& looks = CaptionLook::builtIn();
  QImage sheet(width, band * static_cast<int>(looks.size()), QImage::Format_RGB32);
  QPainter p(&sheet);
  int row = 0;
  for (const auto& look : looks) {
    SCOPED_TRACE(look.id);
    const QRect area(0, row * band, width, band);
    const QColor bars[] = {QColor(220, 30, 20), QColor(20, 200, 20),  QColor(250, 230, 0),
                           QColor(20, 20, 240), QColor(250, 40, 250), QColor(0, 230, 250)};
    // Each bar is one pixel wider than its sixth, which covers the gap that whole-number division
    // can leave at other sheet widths.
    for (int i = 0; i < 6; ++i) p.fillRect(QRect(i * width / 6, row * band, width / 6 + 1, band), bars[i]);
    CaptionLook centred = look;
    centred.verticalPosition = 0.5;
    // Drawn for a canvas of 450 lines, three times the band, since letter sizes follow the canvas
    // height and would be tiny at 150. The image alone is then pasted into the band, so it has to
    // be at most 150 high.
    const auto r = CaptionRenderer::render(page, 1, centred, {}, width, band * 3);
    ASSERT_TRUE(r);
    ASSERT_LE(r->image.height(), band);
    // The renderer's origin is not used; the image is centred by its height, so one 100 high
    // starts 25 pixels below the band's top.
    p.drawImage(0, row * band + (band - r->image.height()) / 2, r->image);
    p.setPen(Qt::black);
    p.drawText(area.adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(look.id));
    ++row;
  }
  // Painting ends before the sheet is handed on to be saved.
  p.end();
  testing::saveScreenshot(sheet, "caption-looks");
}

}  // namespace
}  // namespace brevanto
